#ifndef QOR_RASTER_FLOAT_IMAGE_INTERNAL_H
#define QOR_RASTER_FLOAT_IMAGE_INTERNAL_H

// What the float image's creators share inside the raster library.

#include "float_image.h"

// A new FloatImage of size_x x size_y pixels by the tiling rule, with its
// cache, tile table and (for a tiled image) queue and tile file, reference
// count 1 and no pixel written: a single tile starts zeroed, a tile file
// empty. Sizes below 1 abort.
FloatImage *initialize_float_image_structure(ssize_t size_x, ssize_t size_y);

#endif // QOR_RASTER_FLOAT_IMAGE_INTERNAL_H
