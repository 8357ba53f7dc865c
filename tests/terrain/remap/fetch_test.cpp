// The block-cached pixel fetcher: values, margins, the background outside
// the image and beyond the table, eviction, and where its block store lives.

#include "../../raster/raster_product.h"
#include "pixel_fetch.h"
#include "qor.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using qor_test::TempDir;

namespace {

constexpr float kBackground = -7.5f;

struct Image {
  qor_test::MetaPtr meta;
  FILE *fp = nullptr;
  ~Image() {
    if (fp)
      std::fclose(fp);
  }
};

// An image whose pixel (x, y) holds y * samples + x + 1.
void make_image(const TempDir &dir, int lines, int samples, Image *image) {
  image->meta = qor_test::make_record(lines, samples);
  std::vector<float> v(static_cast<size_t>(lines) * samples);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(i + 1);
  qor_test::write_product(dir / "image", image->meta.get(), v);
  image->fp = std::fopen((dir / "image.img").c_str(), "rb");
}

int occupied(const FetchRec *r) {
  int n = 0;
  for (long i = 0; i < static_cast<long>(r->table_width) * r->table_height; ++i)
    n += r->table[i] != nullptr;
  return n;
}

// Restores the temporary directory and $TMPDIR of the process.
struct TmpSettings {
  std::string dir = get_qor_tmp_dir();
  std::string env = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  bool had_env = std::getenv("TMPDIR") != nullptr;
  ~TmpSettings() {
    set_qor_tmp_dir(dir.c_str());
    if (had_env)
      setenv("TMPDIR", env.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
};

} // namespace

TEST(PixelFetch, ValuesMarginsAndTheBackground) {
  TempDir dir;
  Image image;
  make_image(dir, 300, 300, &image);
  set_background(kBackground);
  FetchRec *r = createFetchRec(image.fp, image.meta.get());
  EXPECT_EQ(r->blocks_x, 2);
  EXPECT_EQ(r->blocks_y, 2);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 299, 299), 299.0f * 300 + 300);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 17, 260), 260.0f * 300 + 18);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 300, 300), kBackground); // the block's margin
  EXPECT_EQ(r->resident, 3);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 512, 0), kBackground); // the background block
  EXPECT_EQ(r->resident, 3);

  // A whole 256 x 256 area outside the image: no block read.
  for (int y = -300; y < -44; ++y)
    for (int x = -600; x < -344; ++x)
      ASSERT_FLOAT_EQ(fetchPixelValue(r, x, y), kBackground);
  EXPECT_EQ(r->resident, 3);

  // Far beyond the table's reach: the background, the table untouched.
  const int before = occupied(r);
  for (int p : {1000000, -1000000})
    for (auto [x, y] : {std::pair{p, 0}, {0, p}, {p, p}, {p, -p}})
      EXPECT_FLOAT_EQ(fetchPixelValue(r, x, y), kBackground);
  EXPECT_EQ(occupied(r), before);

  // read_line pads with the background.
  std::vector<float> line(310);
  read_line(r, 2, line.data(), 310);
  EXPECT_FLOAT_EQ(line[0], 601.0f);
  EXPECT_FLOAT_EQ(line[299], 900.0f);
  EXPECT_FLOAT_EQ(line[305], kBackground);
  read_line(r, 300, line.data(), 310);
  EXPECT_FLOAT_EQ(line[0], kBackground);
  EXPECT_EQ(cacheMiss(r, -1, 5), r->background_block);
  killFetchRec(r);
}

TEST(PixelFetch, TheHundredAndTwentyFirstBlockEvictsOne) {
  TempDir dir;
  Image image;
  make_image(dir, 1, 121 * 256, &image);
  set_background(kBackground);
  FetchRec *r = createFetchRec(image.fp, image.meta.get());
  for (int k = 0; k < 120; ++k)
    ASSERT_FLOAT_EQ(fetchPixelValue(r, 256 * k + 3, 0), 256.0f * k + 4);
  EXPECT_EQ(r->resident, 120);
  EXPECT_EQ(occupied(r), 120);
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 256 * 120 + 3, 0), 256.0f * 120 + 4);
  EXPECT_EQ(r->resident, 120);
  EXPECT_EQ(occupied(r), 120);
  // The evicted block is read again when asked for.
  EXPECT_FLOAT_EQ(fetchPixelValue(r, 5, 0), 6.0f);
  EXPECT_EQ(r->resident, 120);
  killFetchRec(r);
}

TEST(PixelFetch, BlockStoreIsPrivateAndNeverInTheWorkingDirectory) {
  TempDir dir, sys_tmp, work;
  TmpSettings restore;
  Image image;
  make_image(dir, 10, 10, &image);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(work.path());

  // A temporary directory set for the process holds the store.
  set_qor_tmp_dir(dir.path().c_str());
  FetchRec *a = createFetchRec(image.fp, image.meta.get());
  EXPECT_EQ(std::string(a->store_name).rfind(dir.path().string() + "/remap_", 0), 0u)
      << a->store_name;
  struct stat st;
  ASSERT_EQ(stat(a->store_name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Without one: $TMPDIR; two fetchers never share a store.
  set_qor_tmp_dir(".");
  setenv("TMPDIR", sys_tmp.path().c_str(), 1);
  FetchRec *b = createFetchRec(image.fp, image.meta.get());
  FetchRec *c = createFetchRec(image.fp, image.meta.get());
  EXPECT_EQ(std::string(b->store_name).rfind(sys_tmp.path().string() + "/remap_", 0), 0u)
      << b->store_name;
  EXPECT_STRNE(b->store_name, c->store_name);
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
  const std::string b_name = b->store_name;
  killFetchRec(a);
  killFetchRec(b);
  killFetchRec(c);
  EXPECT_FALSE(fileExists(b_name.c_str()));
  std::filesystem::current_path(cwd);
}
