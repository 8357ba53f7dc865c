// FloatImage creation, pixel and region access.

#include "raster_test_util.h"

#include "float_image.h"

#include <csignal>
#include <numeric>

using raster_test::RasterTest;

class FloatImageTest : public RasterTest {};

TEST_F(FloatImageTest, CreatorsFillAsAsked) {
  FloatImage *value = float_image_new_with_value(3, 2, 7.5f);
  for (ssize_t y = 0; y < 2; y++)
    for (ssize_t x = 0; x < 3; x++)
      EXPECT_EQ(float_image_get_pixel(value, x, y), 7.5f);
  // Padding cells of the single square tile are set too.
  EXPECT_EQ(value->cache[value->tile_area - 1], 7.5f);

  const float b[] = {0, 1, 2, 3, 4, 5};
  FloatImage *memory = float_image_new_from_memory(3, 2, b);
  // Memory is read row by row: (2, 1) is element 1 * 3 + 2 = 5.
  EXPECT_EQ(float_image_get_pixel(memory, 2, 1), b[5]);
  EXPECT_EQ(float_image_get_pixel(memory, 1, 0), b[1]);

  FloatImage *copy = float_image_copy(memory);
  EXPECT_EQ(float_image_equals(copy, memory, 0.0f), 1);
  // The arguments are the left column, top row, width and height, so this takes the last two
  // pixels of row 1, holding 4 and 5.
  FloatImage *sub = float_image_new_subimage(memory, 1, 1, 2, 1);
  EXPECT_EQ(sub->size_x, 2u);
  EXPECT_EQ(float_image_get_pixel(sub, 0, 0), 4.0f);
  EXPECT_EQ(float_image_get_pixel(sub, 1, 0), 5.0f);
  // Columns 2 and 3 are asked for, but the last one is 2. A subimage that sticks out is refused,
  // not cut.
  RASTER_EXPECT_ABORT(float_image_new_subimage(memory, 2, 0, 2, 1), "check failed");
  for (FloatImage *img : {value, memory, copy, sub})
    float_image_free(img);
}

TEST_F(FloatImageTest, TiledValueImageAndCopiesAcrossTiles) {
  FloatImage *img = float_image_new_with_value(2100, 30, -2.0f);
  // This is the last pixel of the image, so a copy that stops short in either direction loses it.
  float_image_set_pixel(img, 2099, 29, 9.0f);
  float_image_set_pixel(img, 900, 3, 4.0f);
  // The cut starts at column 800 and ends exactly at the right edge, 800 + 1300 = 2100. Column
  // 2099 becomes 1299 and column 900 becomes 100.
  FloatImage *sub = float_image_new_subimage(img, 800, 0, 1300, 30);
  EXPECT_EQ(float_image_get_pixel(sub, 1299, 29), 9.0f);
  EXPECT_EQ(float_image_get_pixel(sub, 100, 3), 4.0f);
  EXPECT_EQ(float_image_get_pixel(sub, 0, 0), -2.0f);
  FloatImage *copy = float_image_copy(img);
  EXPECT_EQ(float_image_equals(copy, img, 0.0f), 1);
  float_image_free(sub);
  float_image_free(copy);
  float_image_free(img);
}

TEST_F(FloatImageTest, RegionsRowsAndReflection) {
  std::vector<float> values(2050 * 4);
  // Pixel (x, y) holds y * 2050 + x. The largest value, 8199, is exact in a float, so the
  // comparisons below need no tolerance.
  std::iota(values.begin(), values.end(), 0.0f);
  FloatImage *img = float_image_new_from_memory(2050, 4, values.data());
  std::vector<float> region(1000 * 2);
  float_image_get_region(img, 700, 2, 1000, 2, region.data()); // spans two tiles
  // The region buffer is packed with its own width of 1000, while the source rows are 2050 apart.
  for (size_t r = 0; r < 2; r++)
    for (size_t c = 0; c < 1000; c++)
      ASSERT_EQ(region[r * 1000 + c], values[(2 + r) * 2050 + 700 + c]);
  std::vector<float> row(2050);
  float_image_get_row(img, 3, row.data());
  EXPECT_EQ(row.back(), values.back());

  // Reflection turns about the edge pixel without repeating it: -1 becomes 1, and 2050, one past
  // the last column 2049, becomes 2048.
  EXPECT_EQ(float_image_get_pixel_with_reflection(img, -1, 0), float_image_get_pixel(img, 1, 0));
  EXPECT_EQ(float_image_get_pixel_with_reflection(img, 2050, 0),
            float_image_get_pixel(img, 2048, 0));
  // Row 4 is one past the last row 3 and mirrors to row 2.
  EXPECT_EQ(float_image_get_pixel_with_reflection(img, 3, 4), float_image_get_pixel(img, 3, 2));
  // 1100 + 1000 = 2100 is beyond the width of 2050.
  RASTER_EXPECT_ABORT(float_image_get_region(img, 1100, 0, 1000, 1, region.data()), "check failed");
  float_image_free(img);
}

TEST_F(FloatImageTest, IndicesOutsideTheImageEndTheProcess) {
  FloatImage *img = float_image_new(4, 3);
  // A bad read exits with code 1, and the text shows the failed condition with its numbers filled
  // in.
  RASTER_EXPECT_EXIT(float_image_get_pixel(img, 4, 0), testing::ExitedWithCode(1),
                     "4 >= 0 && 4 < 4\nInvalid pixel index in the x dimension");
  RASTER_EXPECT_EXIT(float_image_get_pixel(img, 0, -1), testing::ExitedWithCode(1),
                     "-1 >= 0 && -1 < 3\nInvalid pixel index in the y dimension");
  // A bad write aborts instead of exiting with code 1, so the two need different macros.
  RASTER_EXPECT_ABORT(float_image_set_pixel(img, 0, 3, 1.0f), "check failed");
  // More than one image length outside stays outside.
  RASTER_EXPECT_EXIT(float_image_get_pixel_with_reflection(img, 9, 0), testing::ExitedWithCode(1),
                     "Invalid pixel index in the x dimension");
  RASTER_EXPECT_ABORT(float_image_set_region(img, 0, 0, 1, 1, nullptr), "not implemented");
  // The count is forced to 0 to show that a reference cannot be taken on an image without owners.
  // It must go back to 1 before the free below, which expects an image with one owner.
  img->reference_count = 0;
  RASTER_EXPECT_ABORT(float_image_ref(img), "reference_count > 0");
  img->reference_count = 1;
  float_image_free(img);
}
