// UInt8Image: the byte counterpart of FloatImage.

#include "raster_test_util.h"

#include "uint8_image.h"

#include <cmath>
#include <csignal>

using raster_test::RasterTest;

namespace {

// Writes the values as a raw file and loads it from offset 0, row by row, so `values` needs at
// least w * h entries. The caller frees the image.
UInt8Image *bytes_image(const std::string &file, ssize_t w, ssize_t h,
                        const std::vector<uint8_t> &values) {
  raster_test::write_bytes(file, values.data(), values.size());
  return uint8_image_new_from_file(w, h, file.c_str(), 0);
}

} // namespace

class UInt8ImageTest : public RasterTest {};

TEST_F(UInt8ImageTest, SamplingIsNotRoundedAndBicubicIsRefused) {
  UInt8Image *img = bytes_image(path("q.raw"), 2, 2, {1, 2, 3, 4});
  // Halfway between all four pixels, bilinear gives their mean, 10 / 4 = 2.5, although the pixels
  // are bytes.
  EXPECT_EQ(uint8_image_sample(img, 0.5, 0.5, RESAMPLE_BILINEAR), 2.5);
  // Both halves round up, so the nearest pixel is (1, 1).
  EXPECT_EQ(uint8_image_sample(img, 0.5, 0.5, RESAMPLE_NEAREST_NEIGHBOR), 4.0);
  // Exactly on the last column, where there is no right-hand neighbour to blend with.
  EXPECT_EQ(uint8_image_sample(img, 1.0, 0.0, RESAMPLE_BILINEAR), 2.0);
  RASTER_EXPECT_EXIT(uint8_image_sample(img, 0.0, 0.0, RESAMPLE_BICUBIC),
                     testing::ExitedWithCode(1),
                     "BICUBIC resampling for BYTE data is not supported");
  // Column 2 is one past the end. This aborts, unlike the unsupported method above, which exits
  // with status 1.
  RASTER_EXPECT_ABORT(uint8_image_get_pixel(img, 2, 0), "check failed");
  uint8_image_free(img);
}

TEST_F(UInt8ImageTest, TiledBytesReadFromAFileAtAnOffset) {
  // 4097 x 3 at offset 5: tiled (tile side 1672), the last column padded.
  std::vector<uint8_t> data(5 + 4097 * 3);
  // The pattern wraps modulo 256, and neighbouring pixels differ by 7, so reading from an offset
  // one byte out would change every pixel. The five leading bytes stay 0.
  for (size_t i = 5; i < data.size(); i++)
    data[i] = static_cast<uint8_t>((i - 5) * 7);
  raster_test::write_bytes(path("big.raw"), data.data(), data.size());
  UInt8Image *img = uint8_image_new_from_file(4097, 3, path("big.raw").c_str(), 5);
  // Without a tile file the checks below would not exercise tiling at all.
  ASSERT_NE(img->tile_file, nullptr);
  // The columns lie on both sides of the tile borders at 1672 and 3344, plus the first and last
  // column of the image.
  for (ssize_t y = 0; y < 3; y++)
    for (ssize_t x : {0, 1671, 1672, 3343, 3344, 4096})
      EXPECT_EQ(uint8_image_get_pixel(img, x, y), static_cast<uint8_t>((y * 4097 + x) * 7));
  // Needs one pixel from each of two tiles: 184 and 191 give 187.5.
  EXPECT_EQ(uint8_image_sample(img, 1671.5, 1.0, RESAMPLE_BILINEAR),
            (uint8_image_get_pixel(img, 1671, 1) + uint8_image_get_pixel(img, 1672, 1)) / 2.0);
  // The subimage starts at (1600, 1) and crosses the tile border at 1672; its pixel (99, 1) is
  // pixel (1699, 2) of the parent.
  UInt8Image *sub = uint8_image_new_subimage(img, 1600, 1, 100, 2);
  EXPECT_EQ(uint8_image_get_pixel(sub, 99, 1), uint8_image_get_pixel(img, 1699, 2));
  // Reflection does not repeat the edge pixel, so -1 maps to 1 and not to 0.
  EXPECT_EQ(uint8_image_get_pixel_with_reflection(sub, -1, -1), uint8_image_get_pixel(sub, 1, 1));
  uint8_image_free(sub);

  FILE *fp = std::tmpfile();
  uint8_image_freeze(img, fp);
  // Tiles are stored whole: 4097 columns need three of them, each 1672 x 1672 bytes although the
  // image has only 3 rows.
  EXPECT_EQ(std::ftell(fp), 44 + 3 * 1672 * 1672);
  // Thawing reads from the stream's current position, which is at the end after the freeze.
  std::rewind(fp);
  UInt8Image *thawed = uint8_image_thaw(fp);
  std::fclose(fp);
  EXPECT_EQ(uint8_image_equals(thawed, img), 1);
  uint8_image_free(thawed);
  uint8_image_free(img);

  // One byte short of offset + size_x * size_y: refused before reading.
  data.pop_back();
  // Leaves 12295 bytes where 5 + 4097 * 3 = 12296 are needed.
  raster_test::write_bytes(path("short.raw"), data.data(), data.size());
  RASTER_EXPECT_ABORT(uint8_image_new_from_file(4097, 3, path("short.raw").c_str(), 5),
                      "check failed: file_size >= offset");
  RASTER_EXPECT_EXIT(uint8_image_new_from_file(1, 1, path("none.raw").c_str(), 0),
                     testing::ExitedWithCode(1), "Couldn't stat file");
}

TEST_F(UInt8ImageTest, StatisticsEqualityAndFlips) {
  UInt8Image *img = bytes_image(path("s.raw"), 2, 2, {0, 0, 10, 20});
  uint8_t min, max;
  double mean, sd;
  // The last two arguments mask the value 0, leaving 10 and 20. Their squared deviations sum to 50
  // and are divided by n - 1 = 1, hence the sqrt(50) below.
  uint8_image_statistics(img, &min, &max, &mean, &sd, 1, 0);
  EXPECT_EQ(min, 10);
  EXPECT_EQ(max, 20);
  EXPECT_DOUBLE_EQ(mean, 15.0);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(50.0));
  meta_stats stats{};
  EXPECT_EQ(uint8_image_band_statistics(img, &stats, 1, 1, 1, 0), 0); // row 1 only
  EXPECT_DOUBLE_EQ(stats.mean, 15.0);
  // A fully masked band is reported through the return value, whereas uint8_image_statistics()
  // ends the process, as the one-pixel image shows.
  EXPECT_EQ(uint8_image_band_statistics(img, &stats, 1, 0, 1, 0), 1); // row 0: all masked
  UInt8Image *zero = bytes_image(path("z.raw"), 1, 1, {0});
  RASTER_EXPECT_EXIT(uint8_image_statistics(zero, &min, &max, &mean, &sd, 1, 0),
                     testing::ExitedWithCode(1), "Image did not contain any valid data!");
  uint8_image_free(zero);

  std::vector<uint8_t> a(15), b(15);
  for (size_t i = 0; i < 15; i++)
    a[i] = b[i] = static_cast<uint8_t>(i);
  b[14] = 99; // last row differs
  UInt8Image *ia = bytes_image(path("a.raw"), 3, 5, a);
  UInt8Image *ia2 = bytes_image(path("a2.raw"), 3, 5, a);
  UInt8Image *ib = bytes_image(path("b.raw"), 3, 5, b);
  // The equality checks come first because the flips below change the image in place.
  EXPECT_EQ(uint8_image_equals(ia, ia2), 1);
  EXPECT_EQ(uint8_image_equals(ia, ib), 0);
  uint8_image_flip_y(ia);
  // The last row, 12 13 14, is now on top; the horizontal flip then brings 14 to the front.
  EXPECT_EQ(uint8_image_get_pixel(ia, 0, 0), 12);
  uint8_image_flip_x(ia);
  EXPECT_EQ(uint8_image_get_pixel(ia, 0, 0), 14);
  for (UInt8Image *i : {img, ia, ia2, ib})
    uint8_image_free(i);
}

TEST_F(UInt8ImageTest, BandsLoadAndStoreAsRawBytes) {
  qor_test::MetaPtr meta_record = qor_test::make_record(2, 3, 2, QOR_BYTE);
  meta_parameters *meta = meta_record.get();
  const std::string img = path("b.img");
  meta_write(meta, img.c_str());
  const std::vector<uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  raster_test::write_bytes(img, stored.data(), stored.size());
  // A band is 2 x 3 = 6 bytes, so band 1 starts at the seventh byte.
  UInt8Image *band1 = uint8_image_band_new_from_metadata(meta, 1, img.c_str());
  EXPECT_EQ(uint8_image_get_pixel(band1, 0, 0), 7);
  EXPECT_EQ(uint8_image_get_pixel(band1, 2, 1), 12);
  // Both bands are loaded before either is stored, since the stores overwrite the file they came
  // from.
  UInt8Image *band0 = uint8_image_new_from_metadata(meta, img.c_str());
  EXPECT_EQ(uint8_image_band_store(band1, img.c_str(), meta, 0), 0);
  // The second store has to leave the first one's bytes in place for the full swap to appear.
  EXPECT_EQ(uint8_image_band_store(band0, img.c_str(), meta, 1), 0);
  const std::vector<uint8_t> swapped = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  const auto bytes = raster_test::read_bytes(img);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), swapped);
  // The record now claims 4 samples a line against the image's 3.
  meta->general->sample_count = 4;
  RASTER_EXPECT_EXIT(uint8_image_band_store(band0, img.c_str(), meta, 0),
                     testing::ExitedWithCode(1), "Inconsistency between metadata and image!");
  uint8_image_free(band0);
  uint8_image_free(band1);
}
