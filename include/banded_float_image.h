#ifndef QOR_BANDED_FLOAT_IMAGE_H
#define QOR_BANDED_FLOAT_IMAGE_H

// BandedFloatImage: several FloatImages of one size as the bands of one
// image, addressed as (band, x, y). The banded image owns its bands. Every
// access checks that all bands still have band 0's size (a mismatch ends the
// process with a message); fetch a band once with banded_float_image_get_band
// to avoid that cost per pixel.

#include <sys/types.h>

#include "float_image.h"

struct BandedFloatImage {
  int nbands;
  FloatImage **images; // band i is images[i]
};

BandedFloatImage *banded_float_image_new(int nbands, ssize_t size_x, ssize_t size_y);
BandedFloatImage *banded_float_image_new_with_value(int nbands, ssize_t size_x, ssize_t size_y,
                                                    float value);
BandedFloatImage *banded_float_image_new_from_model_scaled(BandedFloatImage *model,
                                                           ssize_t scale_factor);
void banded_float_image_free(BandedFloatImage *self);

float banded_float_image_get_pixel(BandedFloatImage *self, int band, ssize_t x, ssize_t y);
void banded_float_image_set_pixel(BandedFloatImage *self, int band, ssize_t x, ssize_t y,
                                  float value);
// The band itself (owned by the banded image, not to be freed).
FloatImage *banded_float_image_get_band(BandedFloatImage *self, int band);
int banded_float_image_get_size_x(BandedFloatImage *self);
int banded_float_image_get_size_y(BandedFloatImage *self);

// Stores every band into file (band 0 creates it, the others are appended),
// using the metadata stored under that name; 1 when all bands were stored.
int banded_float_image_store(BandedFloatImage *self, const char *file);
// RGB preview: bands 0, 1, 2 (fewer bands repeat the last ones), each band's
// mean +- 2 standard deviations stretched to 0..255.
void banded_float_image_export_as_jpeg(BandedFloatImage *self, const char *file);

#endif // QOR_BANDED_FLOAT_IMAGE_H
