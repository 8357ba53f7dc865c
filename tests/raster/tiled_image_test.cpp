// The tiled engine behind FloatImage and UInt8Image: the tiling rule, the
// tile file and first-in-first-out eviction.

#include "raster_test_util.h"

#include "float_image.h"
#include "uint8_image.h"

#include <sys/stat.h>

#include <csignal>

using raster_test::RasterTest;

namespace {

// Checks how an image is cut into square tiles, when tiles move between the cache and the tile
// file, and how long that file lives. Each case gives the image size, then the expected tile side,
// cache slots and tile counts. An image whose larger side squared fits the 16777216-byte cache
// stays one tile without a file; a larger one gets a file and a queue of loaded tiles. The tests
// read the image's own fields and the file on disk, so they depend on both layouts.
struct TilingCase {
  ssize_t size_x, size_y;
  size_t tile_size, slots, tiles_x, tiles_y;
  bool tiled;
};

// Works for both image types because they share these field names. Sizes and areas count pixels,
// except cache_space, which counts bytes.
template <typename Image> void expect_tiling(const Image *img, const TilingCase &c) {
  SCOPED_TRACE(testing::Message() << c.size_x << "x" << c.size_y);
  EXPECT_EQ(img->tile_size, c.tile_size);
  EXPECT_EQ(img->cache_size_in_tiles, c.slots);
  EXPECT_EQ(img->tile_count_x, c.tiles_x);
  EXPECT_EQ(img->tile_count_y, c.tiles_y);
  EXPECT_EQ(img->tile_count, c.tiles_x * c.tiles_y);
  EXPECT_EQ(img->tile_area, c.tile_size * c.tile_size);
  EXPECT_EQ(img->tile_file != nullptr, c.tiled);
  EXPECT_EQ(img->tile_queue != nullptr, c.tiled);
  if (!c.tiled) {
    EXPECT_EQ(img->tile_addresses[0], img->cache);
    EXPECT_EQ(img->cache_area, c.tile_size * c.tile_size);
  } else {
    EXPECT_EQ(img->cache_space, 16777216u);
  }
}

} // namespace

class TilingTest : public RasterTest {};

TEST_F(TilingTest, FloatTilingTable) {
  // 2048 x 2048 floats fill the cache exactly, and one more column forces tiling, even at height
  // 1. For side 836 a tile takes 836 * 836 * 4 = 2795584 bytes, so 6 fit, and 2049 / 836 rounds up
  // to 3 tiles. For side 69, 16777216 / 19044 rounds down to 880 slots.
  const TilingCase cases[] = {
      {2048, 2048, 2048, 1, 1, 1, false},      {100, 2000, 2000, 1, 1, 1, false},
      {2049, 1, 836, 6, 3, 1, true},           {4096, 4096, 512, 16, 8, 8, true},
      {10000, 10000, 209, 96, 48, 48, true},   {30000, 5000, 69, 880, 435, 73, true},
      {524288, 1, 4, 262144, 131072, 1, true},
  };
  for (const auto &c : cases) {
    FloatImage *img = float_image_new(c.size_x, c.size_y);
    expect_tiling(img, c);
    if (c.size_x == 4096) {
      struct stat info;
      ASSERT_EQ(stat(img->tile_file_name->c_str(), &info), 0);
      // 64 tiles of 512 * 512 * 4 bytes: the file has its full length as soon as the image is
      // created.
      EXPECT_EQ(info.st_size, 67108864);
    }
    float_image_free(img);
  }
}

TEST_F(TilingTest, ByteTilingTable) {
  // At one byte a pixel the single-tile limit is a side of 4096 instead of 2048.
  const TilingCase cases[] = {
      {4096, 4096, 4096, 1, 1, 1, false},
      {4097, 1, 1672, 6, 3, 1, true},
      {10000, 10000, 836, 24, 12, 12, true},
  };
  for (const auto &c : cases) {
    UInt8Image *img = uint8_image_new(c.size_x, c.size_y);
    expect_tiling(img, c);
    uint8_image_free(img);
  }
}

TEST_F(TilingTest, SizesTheCacheCannotHoldAreRefused) {
  // Float: the tile side would fall below 4; byte: below 1 (no division by 0).
  RASTER_EXPECT_ABORT(float_image_new(524289, 1), "check failed: tile_size >= minimum");
  RASTER_EXPECT_ABORT(uint8_image_new(1, 8388609), "check failed: tile_size >= minimum");
  RASTER_EXPECT_ABORT(float_image_new(0, 5), "check failed: size_x >= 1");
}

TEST_F(TilingTest, ValuesWrittenToMoreTilesThanTheCacheHoldsReadBack) {
  // 2049 x 2049: 3 x 3 tiles of 836, 6 slots.
  FloatImage *img = float_image_new(2049, 2049);
  ASSERT_EQ(img->cache_size_in_tiles, 6u);
  auto value = [](ssize_t x, ssize_t y) { return static_cast<float>(x * 3 + y * 7 % 1000); };
  // The first and last pixel of each of the three tiles along an axis. Writing the bottom tile row
  // evicts the top one, so reading from the top again has to fetch tiles from the file.
  const ssize_t points[] = {0, 835, 836, 1671, 1672, 2048};
  for (ssize_t y : points)
    for (ssize_t x : points)
      float_image_set_pixel(img, x, y, value(x, y));
  for (ssize_t y : points)
    for (ssize_t x : points)
      EXPECT_EQ(float_image_get_pixel(img, x, y), value(x, y)) << x << "," << y;
  float_image_free(img);
}

TEST_F(TilingTest, EvictionIsFirstInFirstOutByLoading) {
  FloatImage *img = float_image_new(2049, 2049); // tiles 0..8, 6 slots
  // Tiles are numbered row by row, so tile 4 starts at pixel (836, 836). These six writes fill the
  // slots in the order 0..5.
  for (int t = 0; t < 6; t++)
    float_image_set_pixel(img, (t % 3) * 836, (t / 3) * 836, static_cast<float>(t + 1));
  // Reading tile 0 again does not make it the newest: the next load evicts it.
  EXPECT_EQ(float_image_get_pixel(img, 0, 0), 1.0f);
  float_image_get_pixel(img, 0, 1672); // tile 6
  EXPECT_EQ(img->tile_addresses[0], nullptr);
  EXPECT_NE(img->tile_addresses[1], nullptr);
  EXPECT_EQ(img->tile_queue->size(), 6u);
  // The newest tile sits at the front of the queue, so the next one to evict is at the back.
  EXPECT_EQ(img->tile_queue->front(), 6u);
  // The evicted tile went back to the file with its value.
  EXPECT_EQ(float_image_get_pixel(img, 0, 0), 1.0f);
  // Reloading tile 0 needed a slot, and tile 1 was by then the oldest.
  EXPECT_EQ(img->tile_addresses[1], nullptr);
  float_image_free(img);
}

TEST_F(TilingTest, TileFilesAreNamedCreatedExclusivelyAndRemovedOnRelease) {
  const std::string prefix = ".float_image_tile_file_" + std::to_string(getpid()) + "_";
  // Plant a file and a link under the next names a tiled image could take.
  FloatImage *probe = float_image_new(2049, 1);
  const std::string probe_name = probe->tile_file_name->substr(dir_.path().string().size() + 1);
  ASSERT_EQ(probe_name.rfind(prefix, 0), 0u);
  // The name ends in a counter, so the number after the probe's is the next one tried. Creating
  // another tiled image between here and img would shift it and miss the planted names.
  const unsigned long next = std::stoul(probe_name.substr(prefix.size())) + 1;
  float_image_free(probe);
  EXPECT_TRUE(files_starting_with(".float_image_tile_file_").empty());

  const std::string planted = path(prefix + std::to_string(next));
  const std::string target = path("victim");
  raster_test::write_bytes(target, "keep", 4);
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  raster_test::write_bytes(path(prefix + std::to_string(next + 1)), "mine", 4);

  FloatImage *img = float_image_new_with_value(2049, 1, 5.0f);
  // The link holds next and the plain file next + 1, so both are passed over.
  EXPECT_EQ(*img->tile_file_name, path(prefix + std::to_string(next + 2)));
  struct stat info;
  ASSERT_EQ(stat(img->tile_file_name->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Whole tiles are stored, three across and one down, although the image is only one pixel high.
  EXPECT_EQ(info.st_size, 3 * 836 * 836 * 4);
  EXPECT_EQ(raster_test::read_bytes(target), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(float_image_get_pixel(img, 2048, 0), 5.0f);
  float_image_free(img);
  EXPECT_NE(stat(path(prefix + std::to_string(next + 2)).c_str(), &info), 0);
  // Releasing the image must also leave the link's target as it was.
  EXPECT_EQ(raster_test::read_bytes(target), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));

  // Single-tile images touch no file.
  FloatImage *small = float_image_new(10, 10);
  EXPECT_EQ(small->tile_file_name, nullptr);
  float_image_free(small);
}

TEST_F(TilingTest, ReferenceCountingReleasesOnTheLastUnref) {
  FloatImage *img = float_image_new(2049, 3);
  // A copy, since the name is still needed after the last unref has released the image.
  const std::string name = *img->tile_file_name;
  EXPECT_EQ(float_image_ref(img), img);
  EXPECT_EQ(img->reference_count, 2);
  float_image_unref(img);
  struct stat info;
  // One reference remains, so the tile file must still exist.
  EXPECT_EQ(stat(name.c_str(), &info), 0);
  float_image_unref(img);
  EXPECT_NE(stat(name.c_str(), &info), 0);
}
