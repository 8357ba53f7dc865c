#ifndef QOR_GEOLOCATE_H
#define QOR_GEOLOCATE_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// SAR geolocation, projection dispatch and local image geometries.
//
// Record-level functions (meta_get_latLon, meta_get_lineSamp,
// latLon2timeSlant, corners) take and give latitudes and longitudes in
// degrees; the projection dispatch (proj_to_latlon, latlon_to_proj) works in
// radians and metres like the projection functions beneath it. A pixel
// (yLine, xSample) is zero-based and fractional and refers to the stored
// image; heights are metres above the ellipsoid; times are seconds after the
// state-vector reference instant; slant ranges metres; Doppler Hz.

// ---- SAR geolocation ---------------------------------------------------------

// Latitude and longitude (degrees) of a pixel at a height. 0 on success;
// non-zero when the geometry of the record cannot place the pixel (failed
// range-Doppler solution, failed projection), with the outputs untouched.
// A record without any usable geometry ends the process.
int meta_get_latLon(const meta_parameters *meta, double yLine, double xSample, double height,
                    double *lat, double *lon);

// Pixel of a latitude and longitude (degrees) at a height. 0 when found; 1
// with the image centre when not. May record in the transform block whether
// the reverse polynomials are used.
int meta_get_lineSamp(meta_parameters *meta, double lat, double lon, double height, double *yLine,
                      double *xSample);

// Tolerance (pixels) of the iterative pixel search; default 0.2.
void meta_set_lineSamp_tolerance(double tolerance);
double meta_get_lineSamp_tolerance(void);

// One iterative search of meta_get_lineSamp for the pixel of a latitude and
// longitude (degrees) at a height, by steepest descent of the squared
// distance from the start pixel (line, sample) until a step moves less than
// a tenth of the tolerance (pixels). 0 with the pixel found; 1 (outputs
// untouched) when a pixel on the way cannot be located, the descent stalls
// or 1000 steps do not settle it.
int meta_get_lineSamp_imp(const meta_parameters *meta, double lat, double lon, double height,
                          double line, double sample, double tolerance, double *yLine,
                          double *xSample);

// Azimuth time, slant range and (when doppler is not null) Doppler of a
// pixel.
void meta_get_timeSlantDop(meta_parameters *meta, double yLine, double xSample, double *time,
                           double *slant, double *doppler);

// Latitude and longitude (degrees) of the point seen at a time, slant range
// and Doppler, at a height. 0, or the non-zero status of the range-Doppler
// solution with the outputs untouched.
int meta_timeSlantDop2latLon(const meta_parameters *meta, double time, double slant, double dop,
                             double elev, double *lat, double *lon);

// Zero-Doppler time and slant range of a point (degrees) at height 0, and its
// Doppler when doppler is not null.
void latLon2timeSlant(const meta_parameters *meta, double lat, double lon, double *time,
                      double *slant, double *doppler);

// Fills (creating it when missing) and returns the record's location block
// with the four outer image corners.
meta_location *meta_get_corner_coords(meta_parameters *meta);

// Extremes of latitude and longitude over the four corner pixels (the
// antimeridian is not considered).
void meta_get_bounding_box(const meta_parameters *meta, double *plat_min, double *plat_max,
                           double *plon_min, double *plon_max);

// Ground-range sample to slant-range sample of the same point on one line,
// and back.
double map_gr2sr(const meta_parameters *meta, double line, double sample);
double map_slant_to_ground(const meta_parameters *meta, double line, double sample);

// Reverse polynomial coefficients (latitude/longitude to sample and to line)
// of the transform block, or null.
const double *get_a_coeffs(const meta_parameters *meta);
const double *get_b_coeffs(const meta_parameters *meta);

// 1 when the first parameter_count coefficients of the named array are all
// set, or when the record or its transform block is missing.
int is_valid_map2s_transform(const meta_parameters *meta);
int is_valid_map2l_transform(const meta_parameters *meta);
int is_valid_ll2l_transform(const meta_parameters *meta);
int is_valid_ll2s_transform(const meta_parameters *meta);

// Length of a - b.
double dist(vector a, vector b);

// ---- projection dispatch --------------------------------------------------------

// "No height" at the projection functions is QOR_PROJ_NO_HEIGHT (-100000).

// Map coordinates of a projection block to WGS84 latitude and longitude
// (radians) and height. Returns 1 on success and 0 when the point cannot be
// transformed (PROJ error, state plane coordinates). When z is not -100000
// the height is written to *height (which may be null).
int proj_to_latlon(const meta_projection *proj, double x, double y, double z, double *lat,
                   double *lon, double *height);

// Latitude and longitude (radians) and height to map coordinates of a
// projection block. The look direction ('R' right) matters only for the
// ScanSAR frame. Returns 1 on success, 0 on a PROJ transformation error.
int latlon_to_proj(const meta_projection *proj, char look_dir, double lat, double lon,
                   double height, double *x, double *y, double *z);

// ---- ScanSAR along-track/cross-track frame ------------------------------------

// Map coordinates of a ScanSAR record to latitude and longitude in degrees.
void scan_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                    double *lon, double *height_out);
// Rotation angles of the frame from an inertial state vector (rlocal is the
// caller's).
void atct_init(meta_projection *proj, stateVector st);
// The same from the orbit of a CEOS product.
void atct_init_from_leader(const char *leaderName, meta_projection *proj);

// ---- airborne peg-point, ALOS and corner geometries -------------------------

// Full-resolution sample x and line y to latitude and longitude (degrees).
void airsar_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                      double *lon);
void uavsar_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                      double *lon);
void alos_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                    double *lon, double *height_out);
void location_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                        double *lon, double *height_out);

// ---- UTM and equirectangular helpers ------------------------------------------

// UTM parameters (WGS84 zone of the longitude) for a point in degrees.
void fill_in_utm(double lat, double lon, proj_utm *utm);
// WGS84 UTM easting and northing of a point (degrees) in a given zone.
void latLon2UTM_zone(double lat, double lon, double height, int zone, double *x, double *y);
void latLon2UTM(double lat, double lon, double height, double *x, double *y);
// Map coordinates of a point (degrees) in the projection of a projection
// parameter file (required).
void latLon2proj(double lat, double lon, double height, const char *projFile, double *x, double *y);
// Inverse WGS84 UTM of a zone, out in degrees; the result of the inverse.
int UTM2latLon(double x, double y, double height, int zone, double *lat, double *lon);
// Inverse WGS84 equirectangular (all parameters 0), out in degrees.
void EQR2latLon(double x, double y, double *lat, double *lon);

// Converts every angle field of the type's parameter record between degrees
// and radians in place (NaN fields stay).
void to_radians(projection_type_t pt, project_parameters_t *pps);
void to_degrees(projection_type_t pt, project_parameters_t *pps);

#endif // QOR_GEOLOCATE_H
