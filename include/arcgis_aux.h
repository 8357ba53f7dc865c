#ifndef QOR_ARCGIS_AUX_H
#define QOR_ARCGIS_AUX_H

// GeoTIFF file names and the ArcGIS / IMAGINE ".aux" side files that carry
// the map projection of some GeoTIFFs (a binary file in IMAGINE's
// hierarchical file architecture: a header, a tree of nodes and a data
// dictionary). The node readers read four node types by their fixed layout;
// all values in the file are little-endian.

#include <glib.h>

#include <cstdint>

#include "qor_meta.h"

// Projection numbers of "Eprj_ProParameters" that the system reads.
#define ARCGIS_UTM 1
#define ARCGIS_ALBERS_EQUAL_AREA 3
#define ARCGIS_LAMBERT_CONFORMAL_CONIC 4
#define ARCGIS_POLAR_STEREOGRAPHIC 6
#define ARCGIS_LAMBERT_AZIMUTHAL_EQUAL_AREA 11

// Records filled by the node readers; every field starts unset ("???", NaN,
// -999999999 for the projection number and zone, 0 for the kinds).
struct arcgis_pro_parameters {
  int32_t proNumber;
  int32_t proZone;
  double proParams[15];
  int16_t proType; // projection kind
  char proExeName[64];
  char proName[70];
  char proSpheroidName[64];
  double a; // semi-major axis
  double b; // semi-minor axis
  double eSquared;
  double radius;
};

struct arcgis_datum {
  char datumname[64];
  char gridname[64];
  int32_t type; // datum kind
  double params[7];
};

struct arcgis_map_info {
  char proName[64];
  double upperLeftCenter_x;
  double upperLeftCenter_y;
  double lowerRightCenter_x;
  double lowerRightCenter_y;
  double pixelSize_width;
  double pixelSize_height;
  char units[64];
};

struct arcgis_eimg_map_information {
  char projection[64];
  char units[64];
};

// The first existing name among base + ".tif", ".tiff", ".TIF", ".TIFF" and
// base itself (a new string the caller frees with g_string_free(s, TRUE)),
// or null.
GString *find_geotiff_name(const char *basename);
// The first existing side file among base + ".tif.aux", ".tiff.aux", ".aux",
// ".TIF.AUX", ".TIFF.AUX", ".AUX", or null; base is a GeoTIFF name without
// its extension.
GString *find_arcgis_geotiff_aux_name(const char *basename);

// Central meridian (degrees) of a UTM zone: (zone - 1) * 6 - 177.
double utm_zone_to_central_meridian(int zone);
// Hemisphere and zone of a WGS 84 UTM code (326zz, 327zz); any code above
// 32660 outside 32701..32760 ends the process.
void utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(short pcs,
                                                                                  char *hem,
                                                                                  int *zone);

// 1 when the GeoTIFF's citation begins with "IMAGINE GeoTIFF Support" and its
// side file names a supported projection; 0 otherwise (never a message).
int isArcgisGeotiff(const char *inFile);
// Fills the projection block from the GeoTIFF's side file: 0 when filled,
// -1 when the side file is missing or incomplete (the block is then
// untouched). A GeoTIFF that cannot be found or opened ends the process.
int readArcgisAuxProjectionParameters(const char *inFile, meta_projection *proj);

// Node readers (each opens the side file, checks its header and dictionary,
// finds the node and reads it).
int getArcgisProjType(const char *auxFile);
void getArcgisProjParameters(const char *auxFile, arcgis_pro_parameters *proParams);
void getArcgisDatumParameters(const char *auxFile, arcgis_datum *datum);
void getArcgisMapInfo(const char *auxFile, arcgis_map_info *mapInfo);
void getArcgisEimg_MapInformation(const char *auxFile, arcgis_eimg_map_information *mapInfo);

// Spheroid of an IMAGINE spheroid name (by prefix); unknown names warn and
// give WGS84_SPHEROID.
spheroid_type_t arcgisSpheroidName2spheroid(const char *sphereName);

#endif // QOR_ARCGIS_AUX_H
