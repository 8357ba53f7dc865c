#ifndef QOR_QOR_GEOCODE_H
#define QOR_QOR_GEOCODE_H

// Geocoding: the geocoder and mosaicker qor_mosaic, its entry points, the
// options, defaults and checks of the projection parameters, the EGM96 geoid
// and the geocoder's output-to-input mapping model.
//
// Every entry returns 0 on success and ends the process (qorPrintError) on a
// failure. Findings that the force flag may override are warnings when it is
// set and fatal errors otherwise.

#include "libqor_proj.h"
#include "qor_meta.h"

// ---- the geocoder -------------------------------------------------------------

// Geocodes (or resamples, or mosaics) the NULL-terminated list of internal
// products into one output product in the given projection. Unset members of
// pps are filled from the first input. pixel_size: negative or NaN takes the
// inputs' own, 0 is fatal. The box limits outside -90..90 / -180..180 leave
// that side open. overlap: "MINIMUM", "MAXIMUM", "OVERLAY" ("AVERAGE" and
// "NEAR RANGE" fall back to overlay), any case.
int qor_mosaic(project_parameters_t *pps, projection_type_t proj_type, int force,
               resample_method_t resample_method, double average_height, datum_type_t datum,
               spheroid_type_t spheroid, double pixel_size, int multiband, int band_num,
               char **in_base_names, const char *out_base_name, float background, double lat_min,
               double lat_max, double lon_min, double lon_max, const char *overlap,
               int save_line_sample_mapping);

// Whether the geocoder adds the EGM96 geoid to the heights of a DEM input
// (on by default). The workflow turns it off where it moves a DEM between
// grids for its own use, so that the geoid is added only where the
// configuration asks for it. Returns the previous setting.
int qor_geocode_set_dem_geoid(int add);

// One input, bands chosen explicitly (multiband non-zero: all of them).
int qor_geocode_ext(project_parameters_t *pps, projection_type_t proj_type, int force,
                    resample_method_t resample_method, double average_height, datum_type_t datum,
                    double pixel_size, int multiband, int band_num, const char *in_base_name,
                    const char *out_base_name, float background, int save_line_sample_mapping);
// One input; band_id names one band, or is none, empty or "all" for every band.
int qor_geocode(project_parameters_t *pps, projection_type_t proj_type, int force,
                resample_method_t resample_method, double average_height, datum_type_t datum,
                double pixel_size, const char *band_id, const char *in_base_name,
                const char *out_base_name, float background, int save_line_sample_mapping);
// UTM, zone and origin from the scene centre.
int qor_geocode_utm(resample_method_t resample_method, double average_height, datum_type_t datum,
                    double pixel_size, const char *band_id, const char *in_base_name,
                    const char *out_base_name, float background);
// Projection (and possibly datum) from a projection parameter file.
int qor_geocode_from_proj_file(const char *projection_file, int force,
                               resample_method_t resample_method, double average_height,
                               datum_type_t datum, double pixel_size, const char *band_id,
                               const char *in_base_name, const char *out_base_name,
                               float background);

// ---- projection helpers of the geocoder ----------------------------------------

// The latitude/longitude pseudo projection in degrees: x = longitude, y =
// latitude (the point forms take and give radians on the geographic side).
// Always return 1.
int project_lat_long_pseudo(project_parameters_t *pps, double lat, double lon, double height,
                            double *x, double *y, double *z, datum_type_t datum);
int project_lat_long_pseudo_inv(project_parameters_t *pps, double x, double y, double z,
                                double *lat, double *lon, double *height, datum_type_t datum);
int project_lat_long_pseudo_arr(project_parameters_t *pps, double *lat, double *lon, double *height,
                                double **projX, double **projY, double **projZ, long length,
                                datum_type_t datum);
int project_lat_long_pseudo_inv_arr(project_parameters_t *pps, double *x, double *y, double *z,
                                    double **lat, double **lon, double **height, long length,
                                    datum_type_t datum);

// The projection functions of a type (any out pointer may be null); a type
// without functions ends the process.
void determine_projection_fns(int projection_type, project_fn_t *project,
                              project_arr_fn_t *project_arr, project_inv_fn_t *project_inv,
                              project_arr_inv_fn_t *project_arr_inv);

// Extremes of the four corner latitudes and longitudes of a location block.
void location_minmax(const meta_location *loc, double *min_lat, double *max_lat, double *min_lon,
                     double *max_lon);

// Summary text of a projection (static buffer, overwritten by the next call);
// datum may be null.
const char *proj_info_as_string(projection_type_t projection_type, project_parameters_t *pps,
                                datum_type_t *datum);

// ---- options, defaults and checks ------------------------------------------------

// Takes the projection, datum, band, height, pixel-size, resampling, force
// and logging options out of the arguments. band_id: a buffer of at least 256
// characters (a longer band name is cut). None when the projection is
// incomplete.
project_parameters_t *get_geocode_options(int *argc, char **argv[], projection_type_t *proj_type,
                                          double *height, double *pixel_size, datum_type_t *datum,
                                          spheroid_type_t *spheroid,
                                          resample_method_t *resample_method, int *force_flag,
                                          char *band_id);
void sanity_check(projection_type_t proj_type, project_parameters_t *pps);
void apply_defaults(projection_type_t proj_type, project_parameters_t *pps, meta_parameters *meta,
                    double *average_height, double *pixel_size);
void check_parameters(projection_type_t proj_type, datum_type_t datum, project_parameters_t *pps,
                      meta_parameters *meta, int force);
// Zone of a longitude in degrees: (lon + 180) / 6 + 1, truncated, with 180
// degrees itself in zone 60.
int qor_calc_utm_zone(double lon);
double zone_to_central_meridian(int zone);
const char *geocode_projection_options_help(void);

// ---- geoid --------------------------------------------------------------------

// EGM96 undulation (metres) at a latitude and longitude in degrees; 0 with a
// message for an illegal position. A missing or short grid file is fatal.
float get_geoid_height(double lat, double lon);
void test_geoid(void);
// Copy of a DEM with the undulation added to every valid height.
int geoid_correct(const char *in_base_name, const char *out_base_name);

// ---- the mapping model ------------------------------------------------------------

// Control points of one input: output map coordinates and input positions on
// a full grid and on the sparse grid of its even rows and columns.
struct mapping_grid {
  int grid_size;
  int mapping_count;
  double *x_proj;
  double *y_proj;
  double *x_pix;
  double *y_pix;
  int sparse_grid_size;
  int sparse_mapping_count;
  double *sparse_x_proj;
  double *sparse_y_proj;
  double *sparse_x_pix;
  double *sparse_y_pix;
};

// Modelled input sample and line at an output map position.
double reverse_map_x(mapping_grid *grid, double x, double y);
double reverse_map_y(mapping_grid *grid, double x, double y);
// 1 when (line, sample) comes back within 0.15 pixel through latitude and
// longitude.
int symmetry_test(meta_parameters *meta, double line, double sample, double height);
void print_large_error_blurb(int force);

#endif // QOR_QOR_GEOCODE_H
