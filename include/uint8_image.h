#ifndef QOR_UINT8_IMAGE_H
#define QOR_UINT8_IMAGE_H

// UInt8Image: the byte counterpart of FloatImage, on the same tiled layout
// (tiled_image.h) with one byte per pixel and without reference counting:
// the creator releases it with uint8_image_free. Byte images up to
// 4096 x 4096 stay in memory.
//
// Operations marked "not offered" abort when called.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <gsl/gsl_histogram.h>
#include <gsl/gsl_matrix_float.h>

#include "float_image.h"
#include "tiled_image.h"

struct meta_parameters;
struct meta_stats;

struct UInt8Image : TiledImage<uint8_t> {};

// ---- creation -----------------------------------------------------------------------

UInt8Image *uint8_image_new(ssize_t size_x, ssize_t size_y);
UInt8Image *uint8_image_new_subimage(UInt8Image *model, ssize_t x, ssize_t y, ssize_t size_x,
                                     ssize_t size_y);
// Raw bytes starting offset bytes after the stream's current position; the
// stream's file must hold offset + size_x * size_y bytes.
UInt8Image *uint8_image_new_from_file_pointer(ssize_t size_x, ssize_t size_y, FILE *file_pointer,
                                              int64_t offset);
UInt8Image *uint8_image_new_from_file(ssize_t size_x, ssize_t size_y, const char *file,
                                      int64_t offset);
// Band `band` (from 0) of an internal .img file described by meta.
UInt8Image *uint8_image_band_new_from_metadata(meta_parameters *meta, int band, const char *file);
UInt8Image *uint8_image_new_from_metadata(meta_parameters *meta, const char *file);
// Not offered.
UInt8Image *uint_image_new_with_value(ssize_t size_x, ssize_t size_y, uint8_t value);
UInt8Image *uint8_image_new_from_memory(ssize_t size_x, ssize_t size_y, const uint8_t *buffer);
UInt8Image *uint8_image_copy(UInt8Image *model);
UInt8Image *uint8_image_new_from_model_scaled(UInt8Image *model, ssize_t scale_factor);
UInt8Image *uint8_image_new_from_file_scaled(ssize_t size_x, ssize_t size_y,
                                             ssize_t original_size_x, ssize_t original_size_y,
                                             const char *file, int64_t offset);

// ---- access ---------------------------------------------------------------------------

uint8_t uint8_image_get_pixel(UInt8Image *self, ssize_t x, ssize_t y);
void uint8_image_set_pixel(UInt8Image *self, ssize_t x, ssize_t y, uint8_t value);
void uint8_image_get_region(UInt8Image *self, ssize_t x, ssize_t y, ssize_t size_x, ssize_t size_y,
                            uint8_t *buffer);
void uint8_image_get_row(UInt8Image *self, size_t row, uint8_t *buffer);
uint8_t uint8_image_get_pixel_with_reflection(UInt8Image *self, ssize_t x, ssize_t y);
// Nearest (0) or bilinear (1, not rounded to a byte); bicubic (2) ends the
// process with a message.
double uint8_image_sample(UInt8Image *self, double x, double y, resample_method_t sample_method);
// Not offered.
void uint8_image_set_region(UInt8Image *self, size_t x, size_t y, size_t size_x, size_t size_y,
                            const uint8_t *buffer);
size_t uint8_image_get_cache_size(UInt8Image *self);
void uint8_image_set_cache_size(UInt8Image *self, size_t size);
float uint8_image_apply_kernel(UInt8Image *self, ssize_t x, ssize_t y, gsl_matrix_float *kernel);

// ---- statistics and comparison ------------------------------------------------------

// With use_mask non-zero the bytes equal to mask_value are left out; a fully
// masked image ends the process with "Image did not contain any valid data!".
void uint8_image_statistics(UInt8Image *self, uint8_t *min, uint8_t *max, double *mean,
                            double *standard_deviation, int use_mask, uint8_t mask_value);
// Over one band of a band-stacked image; 1 when no byte counted.
int uint8_image_band_statistics(UInt8Image *self, meta_stats *stats, int line_count, int band,
                                int use_mask, uint8_t mask_value);
void uint8_image_approximate_statistics(UInt8Image *self, ssize_t stride, double *mean,
                                        double *standard_deviation, int use_mask,
                                        uint8_t mask_value);
// 1 when the sizes agree and every byte is equal.
int uint8_image_equals(UInt8Image *self, UInt8Image *other);
void uint8_image_flip_y(UInt8Image *self);
void uint8_image_flip_x(UInt8Image *self);
// Not offered.
void uint8_image_statistics_with_mask_interval(UInt8Image *self, uint8_t *min, uint8_t *max,
                                               double *mean, double *standard_deviation,
                                               double interval_start, double interval_end);
void uint8_image_approximate_statistics_with_mask_interval(UInt8Image *self, ssize_t stride,
                                                           double *mean, double *standard_deviation,
                                                           double interval_start,
                                                           double interval_end);
gsl_histogram *uint8_image_gsl_histogram(UInt8Image *self, double min, double max, size_t num_bins);
int uint8_image_export_as_jpeg(UInt8Image *self, const char *file, ssize_t max_dimension);

// ---- files, serialisation, release ---------------------------------------------------

// Each row written as size_x raw bytes whatever meta's data type; returns 0.
int uint8_image_band_store(UInt8Image *self, const char *file, meta_parameters *meta, int append);
int uint8_image_store(UInt8Image *self, const char *file);
void uint8_image_freeze(UInt8Image *self, FILE *file_pointer);
UInt8Image *uint8_image_thaw(FILE *file_pointer);
void uint8_image_free(UInt8Image *self);

#endif // QOR_UINT8_IMAGE_H
