#ifndef QOR_TERRAIN_DEM_SEARCH_H
#define QOR_TERRAIN_DEM_SEARCH_H

// The search for the DEMs of a terrain correction, apart from their mosaic.

#include "qor_meta.h"

#include <string>
#include <vector>

// The DEMs under a directory (searched recursively) or under the directories
// that a list file names, one a line, whose footprint overlaps the SAR
// image (at most QOR_MAX_DEMS). Ends the process when none is found.
std::vector<std::string> overlapping_dems(meta_parameters *meta_sar, const char *dem_arg);

#endif // QOR_TERRAIN_DEM_SEARCH_H
