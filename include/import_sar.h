#ifndef QOR_IMPORT_SAR_H
#define QOR_IMPORT_SAR_H

// Imports of TerraSAR-X, RADARSAT-2, AirSAR and UAVSAR radar products and of
// BIL and GridFloat elevation models into the internal product (".img" +
// ".meta"). Every import ends the process on a failure (qorPrintError or the
// file wrappers' exit codes); none returns a result.

#include "qor_meta.h"

// ---- TerraSAR-X and RADARSAT-2 ---------------------------------------------------

// A level-1 TerraSAR-X product (the annotation XML, or its name without
// ".xml"): complex COSAR layers become "AMP-<pol>,PHASE-<pol>" bands,
// detected GeoTIFF layers one band per polarisation, calibrated by the
// radiometry (r_AMP ... r_POWER). With amp_only only the first layer's
// amplitude is imported, as the band "AMP".
void import_terrasar(const char *in_name, radiometry_t radiometry, const char *out_base,
                     int amp_only);

// A RADARSAT-2 complex product (product.xml, or its name without ".xml"):
// every polarisation becomes an amplitude and a phase band. Radiometries
// other than r_AMP give a warning and amplitude.
void import_radarsat2(const char *in_name, radiometry_t radiometry, const char *out_base,
                      int amp_only);

// ---- AirSAR ------------------------------------------------------------------------

// The scene's main header text (base name + "_meta.airsar").
struct airsar_general {
  char scene_id[255];
  char flight_line[255];
  char acquisition_date[25];
  char processing_date[25];
  char radar_projection[32];
  double width, length; // km
  double range_pixel_spacing, azimuth_pixel_spacing;
  double corner1_lat, corner1_lon, corner2_lat, corner2_lon;
  double corner3_lat, corner3_lon, corner4_lat, corner4_lon;
  double c_bandwidth, l_bandwidth, p_bandwidth; // MHz
  char mode[12];
  int c_pol, l_pol, p_pol;
  int c_cross_track, l_cross_track;
  int c_along_track, l_along_track;
  char baseline[10];
  char band1[10], band2[10], band3[10];
  char format1[25], format2[25], format3[30];
};

// Calibration header of a data file.
struct airsar_cal_header {
  double scale_factor;
  double amp_cal_hh, amp_cal_hv, amp_cal_vh, amp_cal_vv;
  double phase_cal_hh, phase_cal_hv, phase_cal_vh, phase_cal_vv;
  double noise_hh, noise_hv, noise_vv;
  int corr_offset_hh, corr_offset_hv, corr_offset_vv;
  int corr_bytes;
};

// Readers of the headers: new zeroed records (FREE). read_airsar_general cuts
// `name` in place at its first "_meta.airsar" when that file exists (the
// caller keeps the base name), else reads name + "_meta.airsar". The in-file
// header readers check the offsets the general header gives against the
// file before reading a region.
airsar_general *read_airsar_general(char *name);
airsar_header *read_airsar_header(const char *dataFile);
airsar_param_header *read_airsar_params(const char *dataFile);
airsar_dem_header *read_airsar_dem(const char *dataFile);
airsar_cal_header *read_airsar_cal(const char *dataFile);

// The metadata record of one AirSAR data file (meta_free), with the main
// header `metaFile` (the scene's base name or main header name, may be null
// with `flag` set); null when an interferometric scene has no DEM file.
meta_parameters *import_airsar_meta(const char *dataFile, const char *metaFile, int flag);

// Imports every band and mode the main header announces into out_base +
// "_<band>.img" (polarimetric), "_<band>_dem.img", "_<band>_vv.img" and
// "_<band>_coh.img" (interferometric). `in_name` may be cut to the base name.
void import_airsar(char *in_name, radiometry_t radiometry, const char *out_base);

// XML metadata of every data file the main header announces.
void read_meta_airsar(char *in_name, const char *out_base);

// ---- UAVSAR ------------------------------------------------------------------------

uavsar_type_t uavsar_type_name_to_enum(const char *type_name);
// Data type of the annotation ("PolSAR" or "InSAR" as written, "RPI" as
// "InSAR"): a new 25-byte text (FREE).
char *check_data_type(const char *inFileName);
// The product names of a comma-separated list ("ALL" expanded for the data type): a new array
// of at least 5 (PolSAR) or 9 (InSAR) new texts, the first `*num_product` of
// them the names, and a null entry after them all (free each text and the
// array with FREE).
char **get_uavsar_products(const char *product_list, const char *data_type, int *num_product);
// 1 when the file the annotation line names (relative to `dir`) exists;
// `file` gets that name (new text, FREE).
int check_file(const char *dir, const char *line, char **file);
// The data files of one product kind: new arrays of six entries (file
// names, element names, sample kinds: 0 real, 1 complex) and their count.
void get_uavsar_file_names(const char *dataFile, uavsar_type_t type, char ***pDataName,
                           char ***pElement, int **pDataType, int *nBands);
void free_uavsar_file_names(char **dataName, char **element, int *dataType);

void import_uavsar(const char *inFileName, int line, int sample, int width, int height,
                   radiometry_t radiometry, const char *data_type, const char *outBaseName);
void import_uavsar_ext(const char *inFileName, int line, int sample, int width, int height,
                       radiometry_t radiometry, int firstBandOnly, const char *data_type,
                       const char *outBaseName);
void read_meta_uavsar(const char *inFileName, const char *outBaseName);
int sign(char byteBuf);

// The amplitude of an MLC or GRD product; with both scale factors given it
// is imported under out_base + "_unscale" and resampled by them into
// out_base.
void ingest_uavsar_polsar_amp(const char *annFile, const char *outBaseName, const char *uavsar_type,
                              double *range_scale, double *azimuth_scale);

// ---- BIL and GridFloat elevation models ---------------------------------------------

meta_parameters *read_meta_bil_ext(const char *inBaseName, int *ncols, int *nrows);
meta_parameters *read_meta_bil(const char *inBaseName);
meta_parameters *read_meta_gridfloat_ext(const char *inBaseName, int *ncols, int *nrows);
meta_parameters *read_meta_gridfloat(const char *inBaseName);
void import_bil(const char *inBaseName, const char *outBaseName);
void import_gridfloat(const char *inBaseName, const char *outBaseName);

#endif // QOR_IMPORT_SAR_H
