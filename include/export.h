#ifndef QOR_EXPORT_H
#define QOR_EXPORT_H
// Export of internal products (".img" + ".meta") to image and GIS formats:
// the dispatcher, the raster image writer (GeoTIFF, TIFF, JPEG, PGM, PNG),
// byte scaling and line writers, output file initialisers and palettes,
// GeoTIFF georeferencing and the InSAR and DEM metadata texts.
//
// Output lists are a count and a heap array of heap texts (MALLOC/STRDUP);
// the caller releases each text and then the array with FREE. Every failure
// ends the process through qorPrintError; a file that was being written when
// the failure happened is removed first.
#include <cstdint>
#include <cstdio>
#include <string>

#include "qor_meta.h"

struct FloatImage;

#include <gsl/gsl_histogram.h>
#include <jpeglib.h>
#include <png.h>

struct tiff;
typedef struct tiff TIFF;
struct gtiff;
typedef struct gtiff GTIF;

// Output format of the export. Scoped: the import's input format codes use
// some of the same names, and libtiff's handle type is called TIFF.
enum class export_format_t : int {
  ENVI = 1,
  ESRI = 2,
  GEOTIFF = 3,
  TIFF = 4,
  JPEG = 5,
  PGM = 6,
  PNG = 7,
  PNG_ALPHA = 8, // PNG with black transparent
  PNG_GE = 9,    // RGBA PNG
  KML = 10,      // nothing is written
  POLSARPRO = 11,
  HDF5 = 12,
  NETCDF = 13
};

// Byte-scaling method.
enum sample_mapping_t : int {
  TRUNCATE = 1,
  MINMAX = 2,
  MINMAX_MEDIAN = 3,
  SIGMA = 4, // mean +- 2 standard deviations, clamped to minimum and maximum
  HISTOGRAM_EQUALIZE = 5,
  NONE = 6 // samples written unchanged
};

// Statistics of one output channel; all zero until gathered. The raster
// writer owns the histograms.
struct channel_stats_t {
  double min;
  double max;
  double mean;
  double standard_deviation;
  gsl_histogram *hist;
  gsl_histogram_pdf *hist_pdf;
};

// ---- projection texts (export_formats_common.cpp) -----------------------------
// The projection of a map-projected record as its PROJ definition and as
// ESRI well-known text; both empty when PROJ has no definition for it (no
// projection block, a projection or datum the projection library does not
// transform). UTM takes its hemisphere from the block's hemisphere letter.
struct ProjectionTexts {
  std::string proj4;
  std::string esri_wkt;
};
ProjectionTexts projection_texts(const meta_parameters *meta);

// ---- dispatcher (export_dispatch.cpp) ----------------------------------------
// Always returns 0; failures end the process. band_names: null for all bands
// or an array of 50 slots (unused slots null).
int qor_export_bands(export_format_t format, sample_mapping_t sample_mapping, int rgb,
                     int true_color, int false_color, const char *look_up_table_name,
                     const char *in_base_name, const char *output_name, char **band_names,
                     int *noutputs, char ***output_names);
int qor_export(export_format_t format, sample_mapping_t sample_mapping, const char *in_base_name,
               const char *output_name);
int qor_export_with_lut(export_format_t format, sample_mapping_t sample_mapping,
                        const char *look_up_table_name, const char *in_base_name,
                        const char *output_name);
void write_insar_rgb(export_format_t format, const char *meta_name, const char *data_name,
                     const char *output_name);

// ---- InSAR and DEM texts (insar_dem_texts.cpp) ---------------------------------
// New texts (FREE): the XML document for gdal_metadata 0, the metadata item
// list of TIFF tag 42112 otherwise. The block must exist.
char *get_insar_xml_string(const meta_parameters *meta, int gdal_metadata);
char *get_dem_xml_string(const meta_parameters *meta, int gdal_metadata);
int should_write_insar_xml_meta(const meta_parameters *meta);
int should_write_dem_xml_meta(const meta_parameters *meta);
int should_write_insar_rgb(const char *band_list);
void write_insar_xml_to_file(const char *file_name, const char *text);
void write_dem_xml_to_file(const char *file_name, const char *text);

// ---- raster image writer (export_band_image.cpp) ---------------------------------
void export_band_image(const char *meta_name, const char *data_name, const char *output_name,
                       sample_mapping_t sample_mapping, char **band_names, int rgb, int true_color,
                       int false_color, const char *look_up_table_name, export_format_t format,
                       int *noutputs, char ***output_names);

// ---- byte scaling (byte_scaling.cpp) ----------------------------------------------
// NaN never reaches an integer: it scales to 0.
unsigned char pixel_float2byte(float value, sample_mapping_t sample_mapping, float min_sample,
                               float max_sample, const gsl_histogram *hist,
                               const gsl_histogram_pdf *hist_pdf, float no_data_value);
// The same for n values at once (one call for a line).
void pixels_float2byte(const float *values, unsigned char *bytes, int n,
                       sample_mapping_t sample_mapping, float min_sample, float max_sample,
                       const gsl_histogram *hist, const gsl_histogram_pdf *hist_pdf,
                       float no_data_value);
int get_sample_size(const meta_parameters *meta);
// The whole image of a byte, int16, int32, real32 or real64 product as stored
// (line_count x sample_count samples from the start of the file), new (FREE).
void *get_image_data(const meta_parameters *meta, const char *file_name);
// The statistics and byte-scaling bounds of an image for a method: MINMAX
// exact (bounds = minimum and maximum), SIGMA from every stride-th pixel
// (mean -+ 2 sigma), HISTOGRAM_EQUALIZE exact with a new 256-bin histogram
// (gsl_histogram_free) between the bounds; other methods change nothing.
// min_sample and max_sample are in/out; max below min on entry is fatal.
void get_statistics(FloatImage *fi, sample_mapping_t sample_mapping, int sampling_stride,
                    float *mean, float *standard_deviation, float *min_sample, float *max_sample,
                    float *lower_bound, float *upper_bound, gsl_histogram **hist,
                    float no_data_value);
unsigned char averaging_kernel(const unsigned char *pixels, int width, int height, int kernel_size,
                               int row, int column);
// Shrinks a width x height byte image in place by an odd kernel.
void average_unsigned_char_pixels(unsigned char *pixels, int *width, int *height, int kernel_size);
void scale_unsigned_char_image_dimensions(unsigned char *pixels, int max_large_dimension,
                                          int *width, int *height);
// New array (FREE) of count bytes stretched between mean -+ 3 sigma.
unsigned char *map_floats_to_unsigned_bytes(const float *data, long count);

// ---- line writers (tiff_lines.cpp, jpeg_lines.cpp, png_lines.cpp, pgm_lines.cpp) --
void write_tiff_byte2byte(TIFF *otif, unsigned char *byte_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, int sample_count, int row);
void write_tiff_float2float(TIFF *otif, const float *float_line, int row);
void write_tiff_float2int(TIFF *otif, const float *float_line, int row, int sample_count);
void write_tiff_float2byte(TIFF *otif, const float *float_line, channel_stats_t stats,
                           sample_mapping_t sample_mapping, float no_data, int row,
                           int sample_count);
void write_tiff_byte2lut(TIFF *otif, const unsigned char *byte_line, int row, int sample_count,
                         const char *look_up_table_name);
void write_tiff_float2lut(TIFF *otif, const float *float_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, float no_data, int row, int sample_count,
                          const char *look_up_table_name);
void write_rgb_tiff_byte2byte(TIFF *otif, const unsigned char *red, const unsigned char *green,
                              const unsigned char *blue, int row, int sample_count);
void write_rgb_tiff_float2float(TIFF *otif, const float *red, const float *green, const float *blue,
                                int row, int sample_count);
void write_rgb_tiff_float2byte(TIFF *otif, const float *red, const float *green, const float *blue,
                               channel_stats_t red_stats, channel_stats_t green_stats,
                               channel_stats_t blue_stats, sample_mapping_t sample_mapping,
                               float no_data, int row, int sample_count);

void write_jpeg_byte2byte(FILE *ojpeg, unsigned char *byte_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, jpeg_compress_struct *cinfo,
                          int sample_count);
void write_jpeg_float2byte(FILE *ojpeg, const float *float_line, jpeg_compress_struct *cinfo,
                           channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                           int sample_count);
void write_rgb_jpeg_byte2byte(FILE *ojpeg, const unsigned char *red, const unsigned char *green,
                              const unsigned char *blue, jpeg_compress_struct *cinfo,
                              int sample_count);
void write_jpeg_byte2lut(FILE *ojpeg, const unsigned char *byte_line, jpeg_compress_struct *cinfo,
                         int sample_count, const char *look_up_table_name);
void write_rgb_jpeg_float2byte(FILE *ojpeg, const float *red, const float *green, const float *blue,
                               jpeg_compress_struct *cinfo, channel_stats_t red_stats,
                               channel_stats_t green_stats, channel_stats_t blue_stats,
                               sample_mapping_t sample_mapping, float no_data, int sample_count);
void write_jpeg_float2lut(FILE *ojpeg, const float *float_line, jpeg_compress_struct *cinfo,
                          channel_stats_t stats, sample_mapping_t sample_mapping, float no_data,
                          int sample_count, const char *look_up_table_name);

void write_png_byte2byte(FILE *opng, unsigned char *byte_line, channel_stats_t stats,
                         sample_mapping_t sample_mapping, png_structp png_ptr, png_infop info_ptr,
                         int sample_count);
void write_png_byte2rgbalpha(FILE *opng, unsigned char *byte_line, channel_stats_t stats,
                             sample_mapping_t sample_mapping, png_structp png_ptr,
                             png_infop info_ptr, int sample_count);
void write_png_float2byte(FILE *opng, const float *float_line, png_structp png_ptr,
                          png_infop info_ptr, channel_stats_t stats,
                          sample_mapping_t sample_mapping, float no_data, int sample_count);
// Order relied on by the focusing processor.
void write_rgb_png_byte2byte(FILE *opng, const unsigned char *red, const unsigned char *green,
                             const unsigned char *blue, png_structp png_ptr, png_infop info_ptr,
                             int sample_count);
void write_png_byte2lut(FILE *opng, const unsigned char *byte_line, png_structp png_ptr,
                        png_infop info_ptr, int sample_count, const char *look_up_table_name);
void write_rgb_png_float2byte(FILE *opng, const float *red, const float *green, const float *blue,
                              png_structp png_ptr, png_infop info_ptr, channel_stats_t red_stats,
                              channel_stats_t green_stats, channel_stats_t blue_stats,
                              sample_mapping_t sample_mapping, float no_data, int sample_count);
void write_png_float2lut(FILE *opng, const float *float_line, png_structp png_ptr,
                         png_infop info_ptr, channel_stats_t stats, sample_mapping_t sample_mapping,
                         float no_data, int sample_count, const char *look_up_table_name);

void write_pgm_byte2byte(FILE *opgm, unsigned char *byte_line, channel_stats_t stats,
                         sample_mapping_t sample_mapping, int sample_count);
void write_pgm_float2byte(FILE *opgm, const float *float_line, channel_stats_t stats,
                          sample_mapping_t sample_mapping, float no_data, int sample_count);

// ---- output files and palettes (tiff_output.cpp, jpeg_output.cpp, png_output.cpp,
// pgm_output.cpp, palettes.cpp, export_texts.cpp) ----------------------------------
// A TIFF palette: red, green and blue arrays of 256 entries in one block.
void initialize_tiff_file(TIFF **otif, GTIF **ogtif, const char *output_file_name,
                          const char *metadata_file_name, int is_geotiff,
                          sample_mapping_t sample_mapping, int rgb, int *palette_color_tiff,
                          char **band_names, const char *look_up_table_name, int is_colormap);
void initialize_jpeg_file(const char *output_file_name, const meta_parameters *meta, FILE **ojpeg,
                          jpeg_compress_struct *cinfo, int rgb);
void initialize_png_file_ext(const char *output_file_name, const meta_parameters *meta, FILE **opng,
                             png_structp *png_ptr, png_infop *info_ptr, int rgb, int png_flag);
void initialize_png_file(const char *output_file_name, const meta_parameters *meta, FILE **opng,
                         png_structp *png_ptr, png_infop *info_ptr, int rgb);
void initialize_pgm_file(const char *output_file_name, const meta_parameters *meta, FILE **opgm);
void finalize_tiff_file(TIFF *otif, GTIF *ogtif, int is_geotiff);
void finalize_jpeg_file(FILE *ojpeg, jpeg_compress_struct *cinfo);
void finalize_png_file(FILE *opng, png_structp png_ptr, png_infop info_ptr);
void finalize_ppm_file(FILE *oppm);
// Palettes have 256 entries (what an 8-bit TIFF colour map holds); the
// return value is the number of table entries (highest index + 1).
int lut_to_tiff_palette(unsigned short **colors, int map_size, const char *look_up_table_name);
int meta_colormap_to_tiff_palette(unsigned short **colors, int *byte_image,
                                  const meta_colormap *colormap);
void dump_palette_tiff_color_map(const unsigned short *colors, int map_size);
void colormap_to_lut_file(const meta_colormap *colormap, const char *lut_file);
const char *format2str(export_format_t format);
const char *sample_mapping2string(sample_mapping_t sample_mapping);
int multiband(const char *format, char **band_names, int num_bands);

// ---- GeoTIFF georeferencing (geotiff_keys.cpp) ---------------------------------
GTIF *write_tags_for_geotiff(TIFF *otif, const char *metadata_file_name, int rgb, char **band_names,
                             int palette_color_tiff);
int is_slant_range(const meta_parameters *meta);
int UTM_2_PCS(short *pcs, datum_type_t datum, int zone, char hem);
int albers_2_pcs(const meta_projection *proj, short *pcs);
void write_datum_key(GTIF *ogtif, datum_type_t datum);
void write_spheroid_key(GTIF *ogtif, spheroid_type_t spheroid, double re_major, double re_minor);
char *datum_2_string(char *datum_str, datum_type_t datum);
char *pcs_2_string(char *pcs_str, short pcs);
char *gcs_2_string(char *gcs_str, short gcs);
// The reference spheroid closest to the given axes (metres), by
// spheroid_diff_from_axis over Bessel, Clarke 1866 and 1880, GEM 6, GEM 10C,
// GRS 1980, International 1924 and 1967, WGS 72, WGS 84 and Hughes.
spheroid_type_t axis2spheroid(double re_major, double re_minor);
// A non-negative distance between the given axes and the spheroid's own:
// the axes' differences and the two ellipses' point-by-point distance over a
// quarter. Negative or too large axes fail an assertion; a spheroid without
// reference axes is fatal.
double spheroid_diff_from_axis(spheroid_type_t spheroid, double n_semi_major, double n_semi_minor);
// Appends the band list to the citation, which has room for 2048 characters.
void append_band_names(char **band_names, int rgb, char *citation, int palette_color_tiff);

#endif // QOR_EXPORT_H
