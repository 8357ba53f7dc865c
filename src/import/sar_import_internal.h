#ifndef QOR_IMPORT_SAR_IMPORT_INTERNAL_H
#define QOR_IMPORT_SAR_IMPORT_INTERNAL_H

// Shared by the TerraSAR-X and RADARSAT-2 imports: data file names taken
// from a product's annotation, and the check of a detected or complex
// 16-bit GeoTIFF layer.

#include <string>

#include "qor_meta.h"

typedef struct tiff TIFF;

namespace qor_sar_import {

// The annotation: the input name when that file exists, else the name with
// ".xml".
std::string annotation_name(const char *in_name);

// The data file `relative` (a name from the annotation) in the annotation's
// folder. A name that leaves the folder (absolute, or with a ".." part) ends
// the process.
std::string product_file(const std::string &annotation, const std::string &relative);

// Opens a layer's GeoTIFF and checks its keys, its size against the record
// and its samples (16-bit integers, `samples_per_pixel` per pixel); every
// problem ends the process with the texts of the product imports.
TIFF *open_layer_tiff(const std::string &file, const meta_parameters *meta, int samples_per_pixel,
                      std::string *citation);

} // namespace qor_sar_import

#endif // QOR_IMPORT_SAR_IMPORT_INTERNAL_H
