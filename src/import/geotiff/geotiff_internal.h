#ifndef QOR_IMPORT_GEOTIFF_INTERNAL_H
#define QOR_IMPORT_GEOTIFF_INTERNAL_H

// Geo-key access and the projection step shared by the GeoTIFF readers.

#include "geotiff_import.h"

#include <geotiff.h>

#include <map>
#include <optional>
#include <string>

// A SHORT geo key, or nothing when the file lacks it.
std::optional<int> geokey_short(GTIF *gtif, int key);
// A DOUBLE geo key (first value), or nothing.
std::optional<double> geokey_double(GTIF *gtif, int key);
// An ASCII geo key, or nothing.
std::optional<std::string> geokey_ascii(GTIF *gtif, int key);

// The citation: GTCitationGeoKey, else PCSCitationGeoKey.
std::optional<std::string> geotiff_citation(GTIF *gtif);

// Ends the process with the reason when the file is in spherical ("Web" or
// "Pseudo") Mercator, which the system does not place.
void refuse_spherical_mercator(GTIF *gtif);

// Metres per unit of an EPSG linear unit code (9001 to 9006); 0 for others.
double linear_unit_to_metres(int units);

// The projection step of a map-projected file: fills the block (type, start,
// pixel sizes, units, hemisphere, datum, parameters) from the keys. tie holds
// the six tie-point values, scale the three pixel scales.
void geotiff_map_projection(GTIF *gtif, const double *tie, const double *scale, short raster_type,
                            short linear_units, meta_projection *proj);
// The projection step of a geographic file (type, units, datum, spheroid).
void geotiff_geographic_projection(GTIF *gtif, const double *tie, meta_projection *proj);

// A projected coordinate system of PROJ's EPSG database in the terms of the
// geo keys: the coordinate transformation code, the parameter values by
// geo-key number (lengths in the file's unit, angles in degrees) and the
// datum.
struct EpsgProjection {
  int transformation = -1;
  std::map<int, double> keys;
  datum_type_t datum = UNKNOWN_DATUM;
};
// Looks the code up; false when PROJ does not know it or its method is not
// one the system handles. unit_metres: metres per unit of the file's
// linear unit.
bool epsg_projection(int code, double unit_metres, EpsgProjection &out);

// Prints the layout of a TIFF the system cannot read and ends the process
// (the raster import's report adds the colour map).
[[noreturn]] void report_unsupported_tiff(TIFF *tiff, const char *file, short sample_format,
                                          short bits_per_sample, short planar_config,
                                          short num_bands, int is_palette, bool with_colormap);

#endif // QOR_IMPORT_GEOTIFF_INTERNAL_H
