#ifndef QOR_FLOAT_IMAGE_H
#define QOR_FLOAT_IMAGE_H

// FloatImage: a raster of 32-bit floats of any size behind a 16 MiB tile
// cache (see tiled_image.h), with reference counting, file input and output,
// sampling, kernels, statistics and quick-look exports.
//
// Sizes and pixel coordinates are signed. Programming errors (sizes below 1,
// indices or regions outside the image, a non-positive reference count, bad
// kernels) end the process through an always-on check that aborts; errors
// that input can cause end it through qorPrintError (exit status 1).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <gsl/gsl_histogram.h>
#include <gsl/gsl_matrix_float.h>

#include "tiled_image.h"

struct meta_parameters;
struct meta_stats;

// Image resampling methods (also declared by libqor_proj.h).
#ifndef QOR_RESAMPLE_METHOD_T_DEFINED
#define QOR_RESAMPLE_METHOD_T_DEFINED
enum resample_method_t : int {
  RESAMPLE_NEAREST_NEIGHBOR = 0,
  RESAMPLE_BILINEAR = 1,
  RESAMPLE_BICUBIC = 2
};
#endif

// How the floats of a raw file are stored.
enum float_image_byte_order_t : int {
  FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN = 1, // host order, nothing reversed
  FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN = 2
};

struct FloatImage : TiledImage<float> {
  int reference_count; // 1 at creation
};

// ---- creation (reference count 1) ------------------------------------------

FloatImage *float_image_new(ssize_t size_x, ssize_t size_y);
FloatImage *float_image_new_with_value(ssize_t size_x, ssize_t size_y, float value);
// Pixel (x, y) takes buffer[y * size_x + x]; the caller keeps the buffer.
FloatImage *float_image_new_from_memory(ssize_t size_x, ssize_t size_y, const float *buffer);
FloatImage *float_image_copy(FloatImage *model);
FloatImage *float_image_new_subimage(FloatImage *model, ssize_t x, ssize_t y, ssize_t size_x,
                                     ssize_t size_y);

// ---- pixel and region access -------------------------------------------------

// An index outside the image ends the process with a message.
float float_image_get_pixel(FloatImage *self, ssize_t x, ssize_t y);
void float_image_set_pixel(FloatImage *self, ssize_t x, ssize_t y, float value);
// Copies the region into buffer (size_x * size_y floats, row by row).
void float_image_get_region(FloatImage *self, ssize_t x, ssize_t y, ssize_t size_x, ssize_t size_y,
                            float *buffer);
void float_image_get_row(FloatImage *self, size_t row, float *buffer);
// Coordinates mirrored at the edges: -1 reads 1, size reads size - 2.
float float_image_get_pixel_with_reflection(FloatImage *self, ssize_t x, ssize_t y);
// Not offered: each call aborts.
void float_image_set_region(FloatImage *self, size_t x, size_t y, size_t size_x, size_t size_y,
                            const float *buffer);
size_t float_image_get_cache_size(FloatImage *self);
void float_image_set_cache_size(FloatImage *self, size_t size);

// ---- life cycle ------------------------------------------------------------------

FloatImage *float_image_ref(FloatImage *self);
void float_image_unref(FloatImage *self);
// Releases the image whatever its count and deletes its tile file.
void float_image_free(FloatImage *self);

// ---- files and serialisation --------------------------------------------------

// Raw floats, size_y rows of size_x, starting offset bytes after the
// stream's current position; the stream is left after the data.
FloatImage *float_image_new_from_file_pointer(ssize_t size_x, ssize_t size_y, FILE *file_pointer,
                                              int64_t offset, float_image_byte_order_t byte_order);
// A missing or unreadable file ends the process with a message.
FloatImage *float_image_new_from_file(ssize_t size_x, ssize_t size_y, const char *file,
                                      int64_t offset, float_image_byte_order_t byte_order);
// Reduced bilinearly from a raw file of original_size_x * original_size_y
// floats; both new sizes must be smaller than the original ones.
FloatImage *float_image_new_from_file_scaled(ssize_t size_x, ssize_t size_y,
                                             ssize_t original_size_x, ssize_t original_size_y,
                                             const char *file, int64_t offset,
                                             float_image_byte_order_t byte_order);
// Band `band` (from 0) of an internal .img file described by meta; decibel
// radiometries (r_SIGMA_DB, r_BETA_DB, r_GAMMA_DB) are turned into power.
FloatImage *float_image_band_new_from_metadata(meta_parameters *meta, int band, const char *file);
FloatImage *float_image_new_from_metadata(meta_parameters *meta, const char *file);
// Writes the image as one band of file in meta's data type; append non-zero
// adds it at the end, 0 creates the file. Returns 0.
int float_image_band_store(FloatImage *self, const char *file, meta_parameters *meta, int append);
// Writes the image as the only band of file, using the metadata stored under
// that name (write the metadata first). Returns 0.
int float_image_store(FloatImage *self, const char *file);
// The serialised form: ten 32-bit geometry words, a tiled flag and the tiles.
void float_image_freeze(FloatImage *self, FILE *file_pointer);
FloatImage *float_image_thaw(FILE *file_pointer);

// ---- sampling, kernels, statistics ----------------------------------------------

// 0 <= x <= size_x - 1 and 0 <= y <= size_y - 1.
float float_image_sample(FloatImage *self, float x, float y, resample_method_t sample_method);
// Weighted sum of the neighbourhood of (x, y) under a square kernel of odd
// side; element (j, i) weighs the pixel at (x + j - half, y + i - half).
float float_image_apply_kernel(FloatImage *self, ssize_t x, ssize_t y, gsl_matrix_float *kernel);
// Each output pixel the mean of the scale_factor-wide window (odd factor).
FloatImage *float_image_new_from_model_scaled(FloatImage *model, ssize_t scale_factor);
// Minimum, maximum, mean and sample standard deviation of the finite pixels
// that do not equal mask (NaN: nothing masked). No valid pixel ends the
// process with "Image did not contain any valid data!".
void float_image_statistics(FloatImage *self, float *min, float *max, float *mean,
                            float *standard_deviation, float mask);
// The same over the rows band * line_count .. (band + 1) * line_count - 1,
// into stats; 1 when no pixel counted or a result does not fit a float.
int float_image_band_statistics(FloatImage *self, meta_stats *stats, int line_count, int band,
                                float mask);
// Leaves out interval_start <= v <= interval_end.
void float_image_statistics_with_mask_interval(FloatImage *self, float *min, float *max,
                                               float *mean, float *standard_deviation,
                                               double interval_start, double interval_end);
// From every stride-th pixel in both directions.
void float_image_approximate_statistics(FloatImage *self, ssize_t stride, float *mean,
                                        float *standard_deviation, float mask);
// Not offered: each call aborts.
void float_image_approximate_statistics_with_mask_interval(FloatImage *self, ssize_t stride,
                                                           float *mean, float *standard_deviation,
                                                           double interval_start,
                                                           double interval_end);
// A new histogram of num_bins uniform bins from min to max (release with
// gsl_histogram_free).
gsl_histogram *float_image_gsl_histogram(FloatImage *self, float min, float max, size_t num_bins);
// 1 when the sizes agree and every pixel pair is equal by gsl_fcmp(epsilon).
int float_image_equals(FloatImage *self, FloatImage *other, float epsilon);
void float_image_flip_y(FloatImage *self);
void float_image_flip_x(FloatImage *self);

// ---- quick looks ------------------------------------------------------------------

// Reduced greyscale JPEG (mean +- 2 standard deviations stretched to 0..255);
// 1 when the JPEG library reported an error, else 0.
int float_image_export_as_jpeg(FloatImage *self, const char *file, ssize_t max_dimension,
                               double mask);
void float_image_export_as_jpeg_with_mask_interval(FloatImage *self, const char *file,
                                                   ssize_t max_dimension, double interval_start,
                                                   double interval_end);
// Reduced greyscale TIFF; returns 0.
int float_image_export_as_tiff(FloatImage *self, const char *file, ssize_t max_dimension,
                               double mask);
// One text line per column ("%5.3f" values); images below 256 x 256 only.
int float_image_export_as_csv(FloatImage *self, const char *file);

#endif // QOR_FLOAT_IMAGE_H
