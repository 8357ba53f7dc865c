// BandedFloatImage: bands of one size addressed as (band, x, y).

#include "raster_test_util.h"

#include "banded_float_image.h"

#include <csignal>

using raster_test::RasterTest;

class BandedFloatImageTest : public RasterTest {};

TEST_F(BandedFloatImageTest, BandsPixelsAndSizes) {
  BandedFloatImage *img = banded_float_image_new(3, 10, 20);
  EXPECT_EQ(banded_float_image_get_size_x(img), 10);
  EXPECT_EQ(banded_float_image_get_size_y(img), 20);
  banded_float_image_set_pixel(img, 2, 9, 19, 4.5f);
  EXPECT_EQ(banded_float_image_get_pixel(img, 2, 9, 19), 4.5f);
  // The same position in another band must stay at zero, so a write can't spill over between
  // bands.
  EXPECT_EQ(banded_float_image_get_pixel(img, 1, 9, 19), 0.0f);
  EXPECT_EQ(float_image_get_pixel(banded_float_image_get_band(img, 2), 9, 19), 4.5f);
  // With three bands the valid indices are 0 to 2, so 3 is the first one past the end.
  RASTER_EXPECT_ABORT(banded_float_image_get_pixel(img, 3, 0, 0), "check failed");
  RASTER_EXPECT_ABORT(banded_float_image_get_band(img, -1), "check failed");

  BandedFloatImage *valued = banded_float_image_new_with_value(2, 9, 9, 3.0f);
  // Scaling 9 x 9 by 3 gives 3 x 3 for each band, which makes (2, 2) the last pixel. A constant
  // image must keep its value.
  BandedFloatImage *scaled = banded_float_image_new_from_model_scaled(valued, 3);
  EXPECT_EQ(scaled->nbands, 2);
  EXPECT_EQ(banded_float_image_get_size_x(scaled), 3);
  EXPECT_FLOAT_EQ(banded_float_image_get_pixel(scaled, 1, 2, 2), 3.0f);
  // An image without bands can be made and freed, but it has no band to take a size from: scaling
  // exits with its own message and asking for the width aborts.
  BandedFloatImage *empty = banded_float_image_new(0, 1, 1);
  RASTER_EXPECT_EXIT(banded_float_image_new_from_model_scaled(empty, 3), testing::ExitedWithCode(1),
                     "banded_float_image_new_from_model_scaled: No bands!");
  RASTER_EXPECT_ABORT(banded_float_image_get_size_x(empty), "check failed");
  for (BandedFloatImage *b : {img, valued, scaled, empty})
    banded_float_image_free(b);
}

TEST_F(BandedFloatImageTest, BandsOfAnotherSizeAreCaughtAtTheNextAccess) {
  BandedFloatImage *img = banded_float_image_new(3, 4, 4);
  float_image_free(img->images[1]);
  // The new band is 4 wide but only 3 high. The old one is freed first, as nothing else would
  // point to it after the assignment.
  img->images[1] = float_image_new(4, 3);
  // The access is to band 0, yet the fault lies in band 1: an access compares the sizes of other
  // bands too.
  RASTER_EXPECT_EXIT(banded_float_image_get_pixel(img, 0, 0, 0), testing::ExitedWithCode(1),
                     "BandedFloatImage y consistency check failed!band #1 size=3: band0_size=4");
  float_image_free(img->images[1]);
  // Band 1 gets its proper size back so that band 2 is the only one that disagrees in the next
  // check.
  img->images[1] = float_image_new(4, 4);
  float_image_free(img->images[2]);
  img->images[2] = float_image_new(2, 4);
  RASTER_EXPECT_EXIT(banded_float_image_set_pixel(img, 0, 0, 0, 1.0f), testing::ExitedWithCode(1),
                     "BandedFloatImage x consistency check failed!band #2 size=2: band0_size=4");
  banded_float_image_free(img);
}

TEST_F(BandedFloatImageTest, StoreWritesTheBandsInOrder) {
  qor_test::MetaPtr meta_record = qor_test::make_record(1, 2, 3, REAL32);
  meta_parameters *meta = meta_record.get();
  const std::string file = path("stack.img");
  meta_write(meta, file.c_str());
  BandedFloatImage *img = banded_float_image_new(3, 2, 1);
  // The six values 0, 1, 10, 11, 20 and 21 all differ, so a pixel stored in the wrong place shows
  // up.
  for (int b = 0; b < 3; b++)
    for (int x = 0; x < 2; x++)
      banded_float_image_set_pixel(img, b, x, 0, static_cast<float>(b * 10 + x));
  // The 44 bytes, terminator included, exceed the 24 of the image, so the size check below fails
  // if the old file isn't cut off.
  raster_test::write_bytes(file, "old contents that are longer than the image", 44);
  EXPECT_EQ(banded_float_image_store(img, file.c_str()), 1);
  const auto bytes = raster_test::read_bytes(file);
  ASSERT_EQ(bytes.size(), 24u);
  for (int i = 0; i < 6; i++) {
    float v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    // The file holds the floats in the opposite byte order to the host's, so each is swapped
    // before comparing.
    swap32(&v);
    // Whole bands follow one another: i = 3 is band 1, x = 1, and must read 11.
    EXPECT_EQ(v, static_cast<float>((i / 2) * 10 + i % 2));
  }
  banded_float_image_free(img);
}

TEST_F(BandedFloatImageTest, JpegPreviewOfOneBandIsGrey) {
  BandedFloatImage *img = banded_float_image_new(1, 8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      banded_float_image_set_pixel(img, 0, x, y, static_cast<float>(x * 8 + y));
  const std::string jpeg = path("grey.jpg");
  banded_float_image_export_as_jpeg(img, jpeg.c_str());
  banded_float_image_free(img);
  // Decoded by an independent decoder: three equal channels.
  const std::string ppm = path("grey.ppm");
  // Needs the djpeg program on the path. It writes a P6 header only for colour output, so the
  // header check also shows that the JPEG isn't stored as single-channel grey.
  ASSERT_EQ(std::system(("djpeg -pnm -outfile " + ppm + " " + jpeg).c_str()), 0);
  const auto bytes = raster_test::read_bytes(ppm);
  const std::string header = "P6\n8 8\n255\n";
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
  ASSERT_EQ(bytes.size(), header.size() + 8 * 8 * 3);
  int spread = 0;
  for (size_t p = header.size(); p < bytes.size(); p += 3) {
    // JPEG is lossy, so the channels may differ slightly after decoding.
    EXPECT_NEAR(bytes[p], bytes[p + 1], 2);
    EXPECT_NEAR(bytes[p], bytes[p + 2], 2);
    spread = std::max(spread, static_cast<int>(bytes[p]));
  }
  // The pixels put in reach only 63, so a brightest sample above 200 shows that the export
  // stretches the values.
  EXPECT_GT(spread, 200);
}
