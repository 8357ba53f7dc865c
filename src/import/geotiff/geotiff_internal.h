#ifndef QOR_IMPORT_GEOTIFF_INTERNAL_H
#define QOR_IMPORT_GEOTIFF_INTERNAL_H

// Geo-key access and the projection step shared by the GeoTIFF readers.

#include "geotiff_import.h"

#include <geotiff.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

// A SHORT geo key, or nothing when the file lacks it.
std::optional<int> geokey_short(GTIF *gtif, int key);
// A DOUBLE geo key (first value), or nothing.
std::optional<double> geokey_double(GTIF *gtif, int key);
// An ASCII geo key, or nothing.
std::optional<std::string> geokey_ascii(GTIF *gtif, int key);

// The citation: GTCitationGeoKey, else PCSCitationGeoKey.
std::optional<std::string> geotiff_citation(GTIF *gtif);

// Whether a citation is an IMAGINE one ("IMAGINE GeoTIFF Support" at its
// start, in any case: writers differ).
bool is_imagine_citation(std::string_view citation);

// The value of "<key> = " in a citation, the key found in any case, up to
// the end of its line or a '|' (blanks trimmed); nothing without the key.
std::optional<std::string> citation_value(std::string_view citation, std::string_view key);

// Ends the process with the reason, naming the file, when it is in
// spherical ("Web" or "Pseudo") Mercator or in the geostationary view,
// which the system does not place.
void refuse_unsupported_projection(GTIF *gtif);

// Metres per unit of an EPSG linear unit code (9001 to 9006); 0 for others.
double linear_unit_to_metres(int units);

// The unit of the map coordinates (tie point and pixel scale) of a
// map-projected file: ProjLinearUnitsGeoKey's (or, without the key, that of
// the system's EPSG code), except where an IMAGINE citation names another
// ("Units = international_feet" beside metre keys or a metric EPSG code):
// that one, with a warning, as GDAL reads such files. A unit the citation
// names that is none of 9001 to 9006 ends the process with the conflict.
short geotiff_coordinate_units(GTIF *gtif, short linear_units);

// Greenwich longitude (degrees) of the prime meridian the file's longitudes
// count from: GeogPrimeMeridianGeoKey or GeogPrimeMeridianLongGeoKey, 0 for
// Greenwich or without them.
double geotiff_prime_meridian(GTIF *gtif);

// The projection step of a map-projected file: fills the block (type, start,
// pixel sizes, units, hemisphere, datum, parameters) from the keys. tie holds
// the six tie-point values, scale the three pixel scales; linear_units is
// the unit of the parameter keys, coordinate_units that of the tie point and
// scale (geotiff_coordinate_units).
void geotiff_map_projection(GTIF *gtif, const double *tie, const double *scale, short raster_type,
                            short linear_units, short coordinate_units, meta_projection *proj);
// The projection step of a geographic file (type, units, datum, spheroid).
void geotiff_geographic_projection(GTIF *gtif, const double *tie, meta_projection *proj);

// A geodetic datum of PROJ's EPSG database in the record's terms.
struct EpsgDatum {
  datum_type_t datum = UNKNOWN_DATUM; // UNKNOWN_DATUM: the record holds none for it
  std::string name;                   // the datum's name
  std::string ellipsoid;              // its ellipsoid's name
  int code = 0;                       // the datum's EPSG code
  double prime_meridian = 0.0;        // of the geographic system, degrees east of Greenwich
};
// The datum of a geographic system's code (GeographicTypeGeoKey) or a datum
// code (GeogGeodeticDatumGeoKey, datum_code true); false when PROJ does not
// know the code. Datums other than those the record names count as WGS 84
// only on the GRS 1980 or WGS 84 ellipsoid (ETRS89, GDA94, ...: within a
// metre or two); any other stays UNKNOWN_DATUM.
bool epsg_datum(int code, bool datum_code, EpsgDatum &out);
// The axes and name of an EPSG ellipsoid code; false when PROJ does not
// know it.
bool epsg_ellipsoid(int code, double &semi_major, double &semi_minor, std::string &name);
// Greenwich longitude (degrees) of an EPSG prime meridian code; false when
// PROJ does not know it.
bool epsg_prime_meridian(int code, double &degrees);
// The datum as the refusal names it: "name" (EPSG:code, ellipsoid name).
std::string epsg_datum_text(const EpsgDatum &datum);
// Ends the process: the file's datum (what) has no value in the record, and
// taking it for another would move the image without a word. The message
// names the file being read (GeotiffInReading).
[[noreturn]] void refuse_datum(const std::string &what);

// The GeoTIFF whose keys are being read, for the refusals that name it;
// set for the lifetime of the object.
class GeotiffInReading {
public:
  explicit GeotiffInReading(const char *file);
  ~GeotiffInReading();
  GeotiffInReading(const GeotiffInReading &) = delete;
  GeotiffInReading &operator=(const GeotiffInReading &) = delete;
  // The file's name with a line end, or nothing outside a reading.
  static std::string line();

private:
  std::string previous_;
};

// A projected coordinate system of PROJ's EPSG database in the terms of the
// geo keys: the coordinate transformation code, the parameter values by
// geo-key number (lengths in the file's unit, angles in degrees from the
// system's own prime meridian), the datum and that prime meridian.
struct EpsgProjection {
  int transformation = -1;
  std::map<int, double> keys;
  datum_type_t datum = UNKNOWN_DATUM;
  double prime_meridian = 0.0; // degrees east of Greenwich
};
// Metres per unit of the axes of a projected system's EPSG code; 0 when
// PROJ does not know the code as a projected system.
double epsg_projected_unit(int code);
// Looks the code up; false when PROJ does not know it or its method is not
// one the system handles. unit_metres: metres per unit of the file's
// linear unit. A system on a datum the record cannot hold ends the process
// (refuse_datum).
bool epsg_projection(int code, double unit_metres, EpsgProjection &out);

// Prints the layout of a TIFF the system cannot read and ends the process
// (the raster import's report adds the colour map).
[[noreturn]] void report_unsupported_tiff(TIFF *tiff, const char *file, short sample_format,
                                          short bits_per_sample, short planar_config,
                                          short num_bands, int is_palette, bool with_colormap);

#endif // QOR_IMPORT_GEOTIFF_INTERNAL_H
