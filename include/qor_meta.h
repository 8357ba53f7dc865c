#ifndef QOR_QOR_META_H
#define QOR_QOR_META_H

// The metadata record of one image and everything that reads, writes,
// translates and locates it (metadata, geolocation and CEOS services form
// one library, qor_meta).

#include "qor.h"
#include "qor_proj_types.h"

// ---- the record -----------------------------------------------------------

#include <cmath>
#include <limits>

// Unset markers: a field that holds no known value carries the marker of its
// type (tested with meta_is_valid_string/char/int/double).
inline constexpr const char META_UNSET_STRING[] = "???";
inline constexpr char META_UNSET_CHAR = '?';
inline constexpr int META_UNSET_INT = -999999999;
inline constexpr double META_UNSET_DOUBLE = std::numeric_limits<double>::quiet_NaN();

// A no-data value that is NaN itself (GDAL's "nan", usual for float DEMs) is
// told from an unset one by the sign of the NaN: the unset marker has none,
// this one is negative, and the ".meta" writes it as "-nan".
inline float meta_nan_no_data() {
  return -std::numeric_limits<float>::quiet_NaN();
}
inline bool meta_no_data_is_nan(double value) {
  return std::isnan(value) && std::signbit(value);
}

// Version of the metadata layout that raw_init sets and meta_write writes.
inline constexpr double META_VERSION = 3.5;

// Sample type of the ".img" raster. Codes 1 to 5 are real types, 6 to 10 their
// complex counterparts in the same order. The fixed underlying type lets a
// field hold the unset marker.
enum data_type_t : int {
  QOR_BYTE = 1,
  INTEGER16 = 2,
  INTEGER32 = 3,
  REAL32 = 4,
  REAL64 = 5,
  COMPLEX_BYTE = 6,
  COMPLEX_INTEGER16 = 7,
  COMPLEX_INTEGER32 = 8,
  COMPLEX_REAL32 = 9,
  COMPLEX_REAL64 = 10
};

// What an image holds.
enum image_data_type_t : int {
  RAW_IMAGE = 1,
  COMPLEX_IMAGE = 2,
  AMPLITUDE_IMAGE = 3,
  PHASE_IMAGE = 4,
  POWER_IMAGE = 5,
  SIGMA_IMAGE = 6,
  GAMMA_IMAGE = 7,
  BETA_IMAGE = 8,
  INTERFEROGRAM = 9,
  UNWRAPPED_PHASE = 10,
  COHERENCE_IMAGE = 11,
  INSAR_STACK = 12,
  GEOREFERENCED_IMAGE = 13,
  GEOCODED_IMAGE = 14,
  POLARIMETRIC_IMAGE = 15,
  POLARIMETRIC_SEGMENTATION = 16,
  POLARIMETRIC_DECOMPOSITION = 17,
  POLARIMETRIC_PARAMETER = 18,
  POLARIMETRIC_C2_MATRIX = 19,
  POLARIMETRIC_C3_MATRIX = 20,
  POLARIMETRIC_C4_MATRIX = 21,
  POLARIMETRIC_T3_MATRIX = 22,
  POLARIMETRIC_T4_MATRIX = 23,
  POLARIMETRIC_S2_MATRIX = 24,
  POLARIMETRIC_STOKES_MATRIX = 25,
  LUT_IMAGE = 26,
  ELEVATION = 27,
  DEM = 28,
  INCIDENCE_ANGLE = 29,
  LAYOVER_MASK = 30,
  IMAGE = 31,
  BROWSE_IMAGE = 32,
  SIMULATED_IMAGE = 33,
  MASK = 34,
  IMAGE_LAYER_STACK = 35,
  RGB_STACK = 36,
  MOSAIC = 37
};

// Radiometry of the samples.
enum radiometry_t : int {
  r_AMP = 1,
  r_SIGMA = 2,
  r_BETA = 3,
  r_GAMMA = 4,
  r_SIGMA_DB = 5,
  r_BETA_DB = 6,
  r_GAMMA_DB = 7,
  r_POWER = 8
};

// Which per-sensor parameter record of a calibration block is in use.
enum cal_type : int {
  unknown_cal = 0,
  qor_cal = 1,
  qor_scansar_cal = 2,
  esa_cal = 3,
  rsat_cal = 4,
  alos_cal = 5,
  tsx_cal = 6,
  r2_cal = 7,
  uavsar_cal = 8
};

// Which parameter record of a Doppler block is in use.
enum doppler_type : int { unknown_doppler = 0, tsx_doppler = 1, radarsat2_doppler = 2 };

// General block: every record has one.
struct meta_general {
  char basename[256];         // file name of the image
  char sensor[256];           // imaging satellite
  char sensor_name[256];      // imaging sensor
  char mode[25];              // imaging mode
  char receiving_station[25]; // downlinking ground station
  char processor[256];        // name and version of the processor
  data_type_t data_type;      // samples of the ".img" file
  image_data_type_t image_data_type;
  radiometry_t radiometry;
  char acquisition_date[256];
  int orbit;
  char orbit_direction; // 'A' ascending, 'D' descending
  int frame;            // -1 where frames do not apply
  int band_count;
  char bands[1024]; // comma-separated band names
  int line_count;   // lines per band
  int sample_count; // samples per line
  int start_line;   // relative to the original image
  int start_sample;
  double line_scaling;   // scale relative to the original image, y
  double sample_scaling; // ... x
  double x_pixel_size;   // metres (degrees for lat/long pseudo projection)
  double y_pixel_size;
  double center_latitude;
  double center_longitude;
  double re_major; // earth axes, metres
  double re_minor;
  double bit_error_rate;
  int missing_lines;
  float no_data; // value of a pixel without data
};

// SAR imaging block.
struct meta_sar {
  char image_type;     // 'S' slant, 'G' ground, 'P' map projected, 'R' georeferenced
  char look_direction; // 'R' right, 'L' left
  int azimuth_look_count;
  int range_look_count;
  int deskewed; // 1 when moved to zero Doppler
  int original_line_count;
  int original_sample_count;
  double line_increment;
  double sample_increment;
  double range_time_per_pixel;    // s
  double azimuth_time_per_pixel;  // s
  double slant_shift;             // m
  double time_shift;              // s
  double slant_range_first_pixel; // m
  double wavelength;              // m
  double prf;                     // Hz
  double earth_radius;            // at scene centre, m
  double earth_radius_pp;         // used during level-0 processing, m
  double satellite_height;        // from the earth's centre, m
  char satellite_binary_time[256];
  char satellite_clock_time[256];
  double range_doppler_coefficients[3]; // Hz, Hz/pixel, Hz/pixel^2
  double azimuth_doppler_coefficients[3];
  double azimuth_processing_bandwidth; // Hz
  double chirp_rate;                   // Hz/s
  double pulse_duration;               // s
  double range_sampling_rate;          // Hz
  char polarization[15];
  int multilook; // 1 when multilooked
  double pitch;  // degrees
  double roll;
  double yaw;
  double incid_a[6]; // incidence angle transformation coefficients
  double heading_angle;
};

// Optical imaging block.
struct meta_optical {
  char pointing_direction[15];
  double off_nadir_angle;   // degrees
  char correction_level[5]; // "N", "R", "G" or "D"
  double cloud_percentage;
  double sun_azimuth_angle;
  double sun_elevation_angle;
};

// Thermal block (never written to ".meta" files).
struct meta_thermal {
  double band_gain;
  double band_gain_change;
  int day;
};

// Map projection block.
struct meta_projection {
  projection_type_t type;
  double startX; // projection coordinate of the top-left corner
  double startY;
  double perX; // projection coordinate step per pixel
  double perY;
  char units[12]; // "meters", "seconds", "degrees"
  char hem;       // 'N' or 'S'
  spheroid_type_t spheroid;
  double re_major;
  double re_minor;
  datum_type_t datum;
  double height; // height of the projection surface, m
  project_parameters_t param;
};
typedef meta_projection proj_parameters; // legacy name of the same block

// Coordinate transformation of ALOS products.
struct meta_transform {
  char type[10]; // "slant" or "ground"
  double source_pixel_size;
  double target_pixel_size;
  int parameter_count; // coefficients in use, at most 25
  double x[25];        // line/sample to longitude
  double y[25];        // line/sample to latitude
  double origin_pixel;
  double origin_line;
  double l[25]; // latitude/longitude to line
  double s[25]; // latitude/longitude to sample
  double origin_lat;
  double origin_lon;
  double map2ls_a[10]; // map coordinates to sample
  double map2ls_b[10]; // map coordinates to line
  double incid_a[6];
  int use_reverse_transform;
};

// AirSAR geocoding parameters.
struct meta_airsar {
  double scale_factor;
  double gps_altitude;  // m
  double lat_peg_point; // degrees
  double lon_peg_point;
  double head_peg_point;
  double along_track_offset; // S0, m
  double cross_track_offset; // C0, m
  double elevation_increment;
  double elevation_offset;
};

// UAVSAR geocoding parameters.
struct meta_uavsar {
  char id[256]; // file name
  double scale_factor;
  double gps_altitude;
  double lat_peg_point;
  double lon_peg_point;
  double head_peg_point;
  double along_track_offset;
  double cross_track_offset;
};

// Statistics of one band.
struct meta_stats {
  char band_id[64];
  double min;
  double max;
  double mean;
  double rmse;
  double std_deviation;
  double mask; // value ignored while taking the statistics
};

// Image statistics; band_stats follows the header in the same allocation.
struct meta_statistics {
  int band_count;
  meta_stats band_stats[];
};

// A satellite position and velocity (earth-fixed unless said otherwise).
struct stateVector {
  vector pos; // m
  vector vel; // m/s
};

// One state vector and its time relative to the image start (s).
struct state_loc {
  double time;
  stateVector vec;
};

// State vectors over the image; vecs follows the header in the same
// allocation.
struct meta_state_vectors {
  int year;      // year of the image start
  int julDay;    // day of year of the image start, 1-based
  double second; // second of the day of the image start
  int vector_count;
  int num; // equal to vector_count
  state_loc vecs[];
};

// Image corner coordinates, degrees.
struct meta_location {
  double lat_start_near_range;
  double lon_start_near_range;
  double lat_start_far_range;
  double lon_start_far_range;
  double lat_end_near_range;
  double lon_end_near_range;
  double lat_end_far_range;
  double lon_end_far_range;
};

// Per-sensor calibration parameter records.
struct qor_cal_params {
  double a0, a1, a2; // calibration coefficients
  double noise[256]; // noise vector
  int sample_count;  // samples per line
};

struct qor_scansar_cal_params {
  double a0, a1, a2;
  double noise[256];
};

struct esa_cal_params {
  double k;         // absolute calibration coefficient
  double ref_incid; // reference incidence angle
};

struct rsat_cal_params {
  double lut[1024]; // output scaling look-up table
  int n;            // entries in use, at most 1024
  int samp_inc;     // sampling increment between entries
  double a3;        // linear scaling offset
  int slc;          // 1 when SLC
  int focus;        // 1 when processed by FOCUS
};

struct alos_cal_params {
  double cf_hh, cf_hv, cf_vh, cf_vv; // NaN where none applies
};

struct tsx_cal_params {
  double k; // calibration factor
};

struct r2_cal_params {
  int num_elements; // gain coefficients in use, at most 8192
  double a_beta[8192];
  double a_gamma[8192];
  double a_sigma[8192];
  double b; // constant offset
  int slc;  // 1 when SLC
};

struct uavsar_cal_params {
  double semi_major;              // m
  double slant_range_first_pixel; // m
  double range_spacing;           // m per bin
  double azimuth_spacing;         // m
  double pitch;                   // degrees
  double steering_angle;          // degrees
  double altitude;                // m
  double terrain_height;          // m
};

// Calibration block; only the pointer that matches type is used.
struct meta_calibration {
  cal_type type;
  qor_cal_params *qor;
  qor_scansar_cal_params *qor_scansar;
  esa_cal_params *esa;
  rsat_cal_params *rsat;
  alos_cal_params *alos;
  tsx_cal_params *tsx;
  r2_cal_params *r2;
  uavsar_cal_params *uavsar;
};

// One TerraSAR-X Doppler estimate.
struct tsx_doppler_t {
  double time;             // relative to the first estimate, s
  double first_range_time; // s
  double reference_time;   // s
  int poly_degree;
  double *coefficient; // poly_degree + 1 values, lowest order first
};

struct tsx_doppler_params {
  int year;
  int julDay;
  double second;
  int doppler_count;
  tsx_doppler_t *dop; // doppler_count estimates
};

struct radarsat2_doppler_params {
  double ref_time_centroid;
  double ref_time_rate;
  int doppler_count;
  double *centroid;         // doppler_count coefficients
  double *rate;             // doppler_count coefficients
  double time_first_sample; // s
};

// Doppler estimate block.
struct meta_doppler {
  doppler_type type;
  tsx_doppler_params *tsx;
  radarsat2_doppler_params *r2;
};

struct meta_rgb {
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// Indexed RGB colour map.
struct meta_colormap {
  char look_up_table[256];
  char band_id[255];
  int num_elements;
  meta_rgb *rgb; // num_elements entries
};

// Interferometry block.
struct meta_insar {
  char processor[256]; // "ROIPAC", "GAMMA"
  char master_image[256];
  char slave_image[256];
  char master_acquisition_date[256];
  char slave_acquisition_date[256];
  double center_look_angle;
  char center_look_angle_units[256];
  double doppler;
  char doppler_units[256];
  double doppler_rate;
  char doppler_rate_units[256];
  double baseline_length;
  char baseline_length_units[256];
  double baseline_parallel;
  char baseline_parallel_units[256];
  double baseline_parallel_rate;
  char baseline_parallel_rate_units[256];
  double baseline_perpendicular;
  char baseline_perpendicular_units[256];
  double baseline_perpendicular_rate;
  char baseline_perpendicular_rate_units[256];
  int baseline_temporal; // days
  char baseline_temporal_units[256];
  double baseline_critical;
  char baseline_critical_units[256];
};

// DEM description block.
struct meta_dem {
  char source[25];
  char format[25];
  char tiles[25];
  double min_value;
  double max_value;
  double mean_value;
  double standard_deviation;
  char unit_type[25];
  double no_data;
};

// Per-pixel latitude and longitude, line after line.
struct meta_latlon {
  float *lat;
  float *lon;
};

// Legacy blocks: null in every record the system creates.
struct geo_parameters {
  char type; // 'S', 'G' or 'P'
  proj_parameters *proj;
  char lookDir;
  int deskew;
  double xPix, yPix;
  double rngPixTime, azPixTime;
  double timeShift;
  double slantShift;
  double slantFirst;
  double wavelen;
  double dopRange[3];
  double dopAz[3];
};

struct ifm_parameters {
  double er; // local earth radius, m
  double ht; // satellite height from the earth's centre, m
  int nLooks;
  int orig_nLines;
  int orig_nSamples;
};

struct extra_info {
  char sensor[256];
  char mode[25];
  char processor[256];
  int orbit;
  double bitErrorRate;
  char satBinTime[256];
  char satClkTime[256];
  double prf;
};

// The metadata record of one image. It owns every block its pointers from
// general to latlon reach; an absent block is a null pointer.
struct meta_parameters {
  double meta_version;
  meta_general *general;
  meta_sar *sar;
  meta_optical *optical;
  meta_thermal *thermal;
  meta_projection *projection;
  meta_transform *transform;
  meta_airsar *airsar;
  meta_uavsar *uavsar;
  meta_statistics *stats;
  meta_state_vectors *state_vectors;
  meta_location *location;
  meta_calibration *calibration;
  meta_colormap *colormap;
  meta_doppler *doppler;
  meta_insar *insar;
  meta_dem *dem;
  meta_latlon *latlon;
  meta_state_vectors *stVec; // legacy; null
  geo_parameters *geo;       // legacy; null
  ifm_parameters *ifm;       // legacy; null
  extra_info *info;          // legacy; null
};

// Block constructors: each returns a new block holding the start values.
meta_general *meta_general_init(void);
meta_sar *meta_sar_init(void);
meta_optical *meta_optical_init(void);
meta_thermal *meta_thermal_init(void);
meta_projection *meta_projection_init(void);
meta_transform *meta_transform_init(void);
meta_calibration *meta_calibration_init(void);
meta_doppler *meta_doppler_init(void);
meta_airsar *meta_airsar_init(void);
meta_uavsar *meta_uavsar_init(void);
meta_dem *meta_dem_init(void);
meta_state_vectors *meta_state_vectors_init(int vector_count);
meta_statistics *meta_statistics_init(int band_count);
meta_colormap *meta_colormap_init(void);
meta_location *meta_location_init(void);
meta_insar *meta_insar_init(void);
meta_latlon *meta_latlon_init(int line_count, int sample_count);

// Whole records.
meta_parameters *raw_init(void);
meta_parameters *meta_init(const char *file_name);
void meta_free(meta_parameters *meta);
meta_parameters *meta_copy(const meta_parameters *src);

// Tests of the unset markers.
int meta_is_valid_char(char value);
int meta_is_valid_string(const char *text);
int meta_is_valid_int(int value);
int meta_is_valid_double(double value);

// Small queries.
int is_map_projected(const meta_parameters *meta);
int is_lat_lon_pseudo(const meta_parameters *meta);
int meta_polar2complex(int data_type);
int meta_complex2polar(int data_type);

// Fatal error of the metadata library: message to standard error, exit 1.
[[noreturn]] void err_die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Registry pairing base names with legacy DDR records.
struct DDR; // the LAS data descriptor record
struct meta_ddr_struct {
  char base_name[1024]; // empty: free slot
  meta_parameters *meta;
  DDR *ddr;
};
inline constexpr int NUM_META_DDR_STRUCTS = 10;
extern meta_ddr_struct meta_ddr_structs[NUM_META_DDR_STRUCTS];
void add_meta_ddr_struct(const char *name, meta_parameters *meta, DDR *ddr);
int get_meta_ddr_struct_index(const char *name);

// Records of the product importers that the foreign-metadata translators read.
#include "import_records.h"

// ---- the native ".meta" writer ---------------------------------------------

// Nonzero: every meta_write also writes an ENVI header (".hdr") beside it.
extern int dump_envi_header;

void meta_write(const meta_parameters *meta, const char *file_name);
void meta_write_old(const meta_parameters *meta, const char *file_name);

// Line composer and value formatters of the ".meta" text.
void meta_put_string(FILE *meta_file, const char *key, const char *value, const char *comment);
void meta_put_double(FILE *meta_file, const char *key, double value, const char *comment);
void meta_put_double_lf(FILE *meta_file, const char *key, double value, int decimals,
                        const char *comment);
void meta_put_int(FILE *meta_file, const char *key, int value, const char *comment);
void meta_put_char(FILE *meta_file, const char *key, char value, const char *comment);

// Keyword texts of the record's enumerations: a new 256-byte text that the
// caller releases with FREE ("???" for a value without keyword).
char *data_type2str(int data_type);
char *image_data_type2str(int image_data_type);
char *radiometry2str(int radiometry);
char *proj2str(int projection_type);

int is_empty(const char *text);

// Writes the ENVI header that belongs beside the ".meta" file of file_name.
// Provided by the ENVI header module; meta_write calls it while
// dump_envi_header is set (envi.h).
void meta_write_envi_header(const char *file_name, meta_parameters *meta);

// ---------------------------------------------------------------------------

#include "ceos.h"
#include "meta_read.h"
#include "raster_lines.h"
#include "meta_legacy.h"
#include "las.h"
#include "iso_meta.h"
#include "envi.h"
#include "xml_util.h"
#include "meta_xml.h"
#include "product_recognize.h"
#include "date_time.h"
#include "orbit.h"
#include "rd_geolocate.h"
#include "sar_geometry.h"
#include "libqor_proj.h"
#include "geolocate.h"
#include "qor_tiff.h"
#include "meta_translators.h"
#include "meta_translators_air.h"

#endif // QOR_QOR_META_H
