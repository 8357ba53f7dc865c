// FloatImage: creation, pixel and region access, reference counting.

#include "float_image.h"

#include "float_image_internal.h"
#include "tiled_image_impl.h"

// The zeroing allocation gives every field a defined start before tiled_init sets up the tiles.
// The count of 1 belongs to the caller. Pixel values are not set here, so both creators below fill
// the image right afterwards.
FloatImage *initialize_float_image_structure(ssize_t size_x, ssize_t size_y) {
  auto *self = static_cast<FloatImage *>(CALLOC(1, sizeof(FloatImage)));
  tiled_init(*self, size_x, size_y);
  self->reference_count = 1;
  return self;
}

namespace {

// A zero image filled pixel by pixel from get(x, y), column by column.
template <typename Get> FloatImage *new_filled(ssize_t size_x, ssize_t size_y, Get get) {
  // Starts from a complete zero image, so each float_image_set_pixel call works on tiles that are
  // already filled.
  FloatImage *self = float_image_new(size_x, size_y);
  for (ssize_t x = 0; x < size_x; x++)
    for (ssize_t y = 0; y < size_y; y++)
      float_image_set_pixel(self, x, y, get(x, y));
  return self;
}

} // namespace

FloatImage *float_image_new(ssize_t size_x, ssize_t size_y) {
  FloatImage *self = initialize_float_image_structure(size_x, size_y);
  tiled_fill<float>(*self, 0.0f);
  return self;
}

FloatImage *float_image_new_with_value(ssize_t size_x, ssize_t size_y, float value) {
  FloatImage *self = initialize_float_image_structure(size_x, size_y);
  tiled_fill(*self, value);
  return self;
}

FloatImage *float_image_new_from_memory(ssize_t size_x, ssize_t size_y, const float *buffer) {
  RASTER_CHECK(size_x >= 1 && size_y >= 1);
  RASTER_CHECK(buffer != nullptr);
  // The buffer is row by row with size_x values per row: for size_x = 4, pixel (1, 2) is
  // buffer[9]. The values are copied, so the caller keeps the buffer.
  return new_filled(size_x, size_y, [&](ssize_t x, ssize_t y) { return buffer[y * size_x + x]; });
}

// The copy has its own tiles and a reference count of 1, whatever the count of the model is.
FloatImage *float_image_copy(FloatImage *model) {
  RASTER_CHECK(model != nullptr && model->reference_count > 0);
  FloatImage *self =
      float_image_new(static_cast<ssize_t>(model->size_x), static_cast<ssize_t>(model->size_y));
  // The region has the size of the new image, so offset 0, 0 covers the whole model.
  tiled_copy_region(*self, *model, 0, 0);
  return self;
}

FloatImage *float_image_new_subimage(FloatImage *model, ssize_t x, ssize_t y, ssize_t size_x,
                                     ssize_t size_y) {
  RASTER_CHECK(model != nullptr && model->reference_count > 0);
  // Negative offsets have to be refused before the casts below, which would turn them into huge
  // unsigned numbers.
  RASTER_CHECK(x >= 0 && y >= 0 && size_x >= 1 && size_y >= 1);
  // The end is exclusive: in a model 100 wide, x = 90 with size_x = 10 still fits and size_x = 11
  // does not.
  RASTER_CHECK(static_cast<size_t>(x + size_x) <= model->size_x);
  RASTER_CHECK(static_cast<size_t>(y + size_y) <= model->size_y);
  FloatImage *self = float_image_new(size_x, size_y);
  tiled_copy_region(*self, *model, static_cast<size_t>(x), static_cast<size_t>(y));
  return self;
}

float float_image_get_pixel(FloatImage *self, ssize_t x, ssize_t y) {
  // The sizes are converted to signed so that a negative index compares as negative. The failure
  // report is kept out of the normal path because this runs once per pixel.
  const ssize_t sx = static_cast<ssize_t>(self->size_x);
  const ssize_t sy = static_cast<ssize_t>(self->size_y);
  if (x < 0 || x >= sx) [[unlikely]]
    require_function(__FILE__, __LINE__, 0, "x >= 0 && x < (ssize_t) self->size_x",
                     "%d >= 0 && %d < %d\nInvalid pixel index in the x dimension\n",
                     static_cast<int>(x), static_cast<int>(x), static_cast<int>(sx));
  if (y < 0 || y >= sy) [[unlikely]]
    require_function(__FILE__, __LINE__, 0, "y >= 0 && y < (ssize_t) self->size_y",
                     "%d >= 0 && %d < %d\nInvalid pixel index in the y dimension\n",
                     static_cast<int>(y), static_cast<int>(y), static_cast<int>(sy));
  return *tiled_cell(*self, static_cast<size_t>(x), static_cast<size_t>(y));
}

void float_image_set_pixel(FloatImage *self, ssize_t x, ssize_t y, float value) {
  // The sign is tested first, so the cast only sees values that it preserves.
  RASTER_CHECK(x >= 0 && static_cast<size_t>(x) < self->size_x);
  RASTER_CHECK(y >= 0 && static_cast<size_t>(y) < self->size_y);
  *tiled_cell(*self, static_cast<size_t>(x), static_cast<size_t>(y)) = value;
}

void float_image_get_region(FloatImage *self, ssize_t x, ssize_t y, ssize_t size_x, ssize_t size_y,
                            float *buffer) {
  RASTER_CHECK(self->reference_count > 0);
  tiled_get_region(*self, x, y, size_x, size_y, buffer);
}

// A row is a region one pixel high, so the buffer needs room for size_x values.
void float_image_get_row(FloatImage *self, size_t row, float *buffer) {
  float_image_get_region(self, 0, static_cast<ssize_t>(row), static_cast<ssize_t>(self->size_x), 1,
                         buffer);
}

// Accepts indices outside the image by mapping each one separately; the result still goes through
// the range checks of float_image_get_pixel.
float float_image_get_pixel_with_reflection(FloatImage *self, ssize_t x, ssize_t y) {
  return float_image_get_pixel(self, reflect_coordinate(x, self->size_x),
                               reflect_coordinate(y, self->size_y));
}

void float_image_set_region(FloatImage *, size_t, size_t, size_t, size_t, const float *) {
  raster_check_failed(__FILE__, __LINE__, "float_image_set_region is not implemented");
}

size_t float_image_get_cache_size(FloatImage *) {
  raster_check_failed(__FILE__, __LINE__, "float_image_get_cache_size is not implemented");
}

void float_image_set_cache_size(FloatImage *, size_t) {
  raster_check_failed(__FILE__, __LINE__, "float_image_set_cache_size is not implemented");
}

// Every call needs a matching float_image_unref. An image whose count has already reached 0 cannot
// be revived.
FloatImage *float_image_ref(FloatImage *self) {
  RASTER_CHECK(self->reference_count > 0);
  self->reference_count++;
  return self;
}

// The call that drops the last reference frees the image, and the pointer must not be used
// afterwards.
void float_image_unref(FloatImage *self) {
  RASTER_CHECK(self->reference_count > 0);
  if (--self->reference_count == 0)
    float_image_free(self);
}

// Frees at once without looking at the reference count, so other holders would be left with a dead
// pointer; shared images go through float_image_unref. Null is accepted and ignored.
void float_image_free(FloatImage *self) {
  if (!self)
    return;
  // The tile storage is reached through the structure, so it has to go first.
  tiled_release(*self, true);
  FREE(self);
}
