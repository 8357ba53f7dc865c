// DEM assembly: the overlap geometry, the directory walk over DEM and
// non-DEM files, the mosaic "built_dem" judged by gdalinfo, the single-file
// and list forms of the argument, and the chunk of a large DEM.

#include "terrain_correct.h"

#include "../match/match_fixtures.h"
#include "caplib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

TEST(DemOverlapGeometry, SegmentsAndPolygon) {
  const struct {
    double a[8];
    int crosses;
  } segments[] = {
      {{0, 0, 10, 0, 5, -1, 5, 1}, 1},   // a plain crossing
      {{0, 0, 10, 0, 11, -1, 11, 1}, 0}, // beyond the end of AB
      {{0, 0, 10, 0, 5, 1, 6, 2}, 0},    // both above
      {{0, 0, 10, 10, 0, 10, 10, 0}, 1}, // diagonals of a square
      {{0, 0, 0, 0, 0, -1, 0, 1}, 0},    // AB is a point
      {{0, 0, 10, 0, 3, 0, 7, 0}, 0},    // collinear
      {{0, 0, 10, 0, 10, -1, 10, 1}, 1}, // through the end point
      {{5, 5, -5, 5, 0, 0, 0, 9}, 1},    // AB pointing left
  };
  for (const auto &c : segments)
    EXPECT_EQ(lineSegmentsIntersect(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.a[6], c.a[7]),
              c.crosses)
        << c.a[0] << "," << c.a[1] << " " << c.a[2] << "," << c.a[3] << " x " << c.a[4] << ","
        << c.a[5] << " " << c.a[6] << "," << c.a[7];

  // A rotated quadrilateral, closed.
  const double xp[5] = {0, 10, 12, 2, 0}, yp[5] = {0, 2, 12, 10, 0};
  const struct {
    double x, y;
    int inside;
  } points[] = {{6, 6, 1},  {1, 1, 1},    {-1, 5, 0},  {11, 1, 0},
                {6, 12, 0}, {11.2, 9, 1}, {11.6, 9, 0}};
  for (const auto &p : points)
    EXPECT_EQ(pnpoly(xp, yp, p.x, p.y) != 0, p.inside != 0) << p.x << "," << p.y;
}

class DemTree : public ::testing::Test {
protected:
  TempDir dir{"qor_demtree_"};
  match_test::Scene scene;
  MetaPtr sar;
  double cx = 0, cy = 0;
  int zone = 0;
  bool north = true;

  void SetUp() override {
    scene.lines = 200;
    scene.samples = 200;
    sar = match_test::sar_record(scene);
    double lat, lon;
    meta_get_latLon(sar.get(), 100, 100, 0.0, &lat, &lon);
    zone = utm_zone(lon);
    north = lat >= 0;
    latLon2UTM_zone(lat, lon, 0.0, zone, &cx, &cy);
  }

  // A DEM (or another image) of size x size pixels of 30 m centred at an
  // easting/northing of a zone.
  void dem_at(const std::string &base, int z, double x, double y, int size,
              image_data_type_t kind = DEM) {
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    geocode_test::write_utm_product(
        base, z, north, x - size * 15.0, y + size * 15.0, 30.0, size, size, 1,
        [](int, int l, int s) { return static_cast<float>(100 + l + s); }, "", kind);
  }
};

TEST_F(DemTree, WalkFindsTheOverlappingDemsOnly) {
  const std::string root = dir / "dems";
  dem_at(root + "/cover", zone, cx, cy, 1200);                           // holds the whole scene
  dem_at(root + "/sub/deeper/inside", zone, cx, cy, 20);                 // wholly inside the scene
  dem_at(root + "/outside", zone, cx + 200000, cy, 100);                 // same zone, far away
  dem_at(root + "/sub/far_zone", (zone + 1) % 60 + 1, 500000, cy, 3000); // two zones away
  dem_at(root + "/sub/amplitude", zone, cx, cy, 100, AMPLITUDE_IMAGE);
  qor_test::write_text(root + "/readme.txt", "not a DEM\n");
  // A link back up the tree: not followed.
  ASSERT_EQ(symlink("..", (root + "/sub/loop").c_str()), 0);

  int seen = 0;
  char **list = find_overlapping_dems_dir(sar.get(), root.c_str(), &seen);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> found;
  for (int i = 0; list[i] && list[i][0]; ++i)
    found.emplace_back(list[i]);
  free_dem_list(list);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{root + "/cover.img", root + "/sub/deeper/inside.img"}));
  EXPECT_EQ(seen, 5);

  // The mosaic of the two, in the scene's UTM zone, judged by gdalinfo.
  char *built = build_dem(sar.get(), root.c_str(), dir.path().c_str());
  ASSERT_STREQ(built, (dir / "built_dem").c_str());
  FREE(built);
  MetaPtr bm(meta_read((dir / "built_dem.meta").c_str()));
  ASSERT_NE(bm->projection, nullptr);
  EXPECT_EQ(bm->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(bm->projection->param.utm.zone, zone);
  meta_write_envi_header((dir / "built_dem.hdr").c_str(), bm.get());
  const std::string info = dir / "gdalinfo.txt";
  ASSERT_EQ(geocode_test::run_tool({"gdalinfo", "-stats", dir / "built_dem.img"}, "", info), 0);
  std::ifstream in(info);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("UTM zone " + std::to_string(zone)), std::string::npos) << text;
  EXPECT_NE(text.find("Size is " + std::to_string(bm->general->sample_count) + ", " +
                      std::to_string(bm->general->line_count)),
            std::string::npos)
      << text;
  // Heights of the cover DEM (100 + line + sample) over the scene's box.
  const auto at = text.find("STATISTICS_MINIMUM=");
  ASSERT_NE(at, std::string::npos) << text;
  const double minimum = std::stod(text.substr(at + 19));
  EXPECT_GE(minimum, 100.0);
  EXPECT_LT(minimum, 2500.0);
}

TEST_F(DemTree, WalkStopsAtItsDepthLimit) {
  std::string deep = dir / "deep", shallow;
  for (int level = 1; level <= QOR_DEM_WALK_MAX_DEPTH + 2; ++level) {
    deep += "/d";
    if (level == QOR_DEM_WALK_MAX_DEPTH)
      shallow = deep;
  }
  dem_at(shallow + "/reached", zone, cx, cy, 20);
  dem_at(deep + "/too_deep", zone, cx, cy, 20);
  int seen = 0;
  char **list = find_overlapping_dems_dir(sar.get(), (dir / "deep").c_str(), &seen);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list[0]), shallow + "/reached.img");
  EXPECT_EQ(list[1][0], '\0');
  EXPECT_EQ(seen, 1);
  free_dem_list(list);
}

TEST_F(DemTree, TooManyOverlappingDemsAreDropped) {
  const std::string root = dir / "many";
  for (int k = 0; k < 102; ++k)
    dem_at(root + "/d" + std::to_string(k), zone, cx, cy, 4);
  int seen = 0;
  char **list = find_overlapping_dems_dir(sar.get(), root.c_str(), &seen);
  ASSERT_NE(list, nullptr);
  int count = 0;
  while (list[count])
    ++count;
  EXPECT_EQ(count, QOR_MAX_DEMS);
  EXPECT_NE(list[QOR_MAX_DEMS - 1][0], '\0');
  EXPECT_EQ(seen, 102);
  free_dem_list(list);
}

TEST_F(DemTree, ArgumentForms) {
  // One DEM file, named with an upper-case extension or with none.
  dem_at(dir / "one", zone, cx, cy, 50);
  std::filesystem::copy_file(dir / "one.img", dir / "UPPER.TIF");
  for (const std::string &name : {dir / "UPPER.TIF", dir / "one"}) {
    char *dem = build_dem(sar.get(), name.c_str(), dir.path().c_str());
    EXPECT_EQ(dem, name);
    FREE(dem);
  }
  EXPECT_FATAL(build_dem(sar.get(), (dir / "nothing").c_str(), ""), "DEM not found: ");
  // A list of directories, none of which holds an overlapping DEM.
  dem_at(dir / "a/outside", zone, cx + 300000, cy, 10);
  qor_test::write_text(dir / "list.txt", dir / "a" + "\r\n" + dir / "empty" + "\n");
  EXPECT_FATAL(build_dem(sar.get(), (dir / "list.txt").c_str(), ""), "DEM not found: ");
}

TEST_F(DemTree, NeighbourZonesAcrossTheAntimeridian) {
  // A scene straddling 180 degrees (zone 60) and a DEM east of it (zone 1).
  MetaPtr scene180 = qor_test::make_record(100, 100);
  scene180->location = meta_location_init();
  meta_location *l = scene180->location;
  l->lat_start_near_range = 50.0, l->lon_start_near_range = 179.7;
  l->lat_start_far_range = 50.0, l->lon_start_far_range = -179.7;
  l->lat_end_near_range = 50.5, l->lon_end_near_range = 179.7;
  l->lat_end_far_range = 50.5, l->lon_end_far_range = -179.7;
  scene180->general->center_latitude = 50.25;
  scene180->general->center_longitude = 179.9;
  double x, y;
  latLon2UTM_zone(50.25, -179.85, 0.0, 1, &x, &y);
  dem_at(dir / "east", 1, x, y, 200);
  MetaPtr dem(meta_read((dir / "east.meta").c_str()));
  EXPECT_EQ(dem_overlaps_sar(dem.get(), scene180.get()), 1);
  // The same DEM two zones further east never overlaps.
  dem_at(dir / "east3", 3, 500000, y, 200);
  MetaPtr dem3(meta_read((dir / "east3.meta").c_str()));
  EXPECT_EQ(dem_overlaps_sar(dem3.get(), scene180.get()), 0);
}

TEST_F(DemTree, ChunkOfALargeDem) {
  // A 4000 x 4000 DEM (sparse file) around the scene: the part under it is
  // cut out; a DEM of about the scene's size is used whole, and so is one
  // that no corner of the scene falls into.
  // A short scene (the orbit's lines are 375 m apart).
  match_test::Scene short_scene;
  short_scene.lines = 30;
  short_scene.samples = 200;
  MetaPtr shorter = match_test::sar_record(short_scene);
  match_test::write_dem(dir / "small", shorter.get(), 2000.0);
  MetaPtr small(meta_read((dir / "small.meta").c_str()));

  MetaPtr big = qor_test::make_record(4000, 4000, 1, REAL32);
  big->general->x_pixel_size = big->general->y_pixel_size = 30.0;
  big->projection = meta_projection_init();
  *big->projection = *small->projection;
  big->projection->startX = cx - 60000;
  big->projection->startY = cy + 60000;
  big->general->image_data_type = DEM;
  meta_write(big.get(), (dir / "big.meta").c_str());
  { std::ofstream((dir / "big.img").c_str()); }
  ASSERT_EQ(truncate((dir / "big.img").c_str(), 4000LL * 4000 * 4), 0);
  MetaPtr bm(meta_read((dir / "big.meta").c_str()));
  ASSERT_EQ(get_dem_chunk((dir / "big").c_str(), (dir / "chunk").c_str(), bm.get(), shorter.get()),
            1);
  MetaPtr chunk(meta_read((dir / "chunk.meta").c_str()));
  EXPECT_GT(chunk->general->line_count, 1600);
  EXPECT_LT(chunk->general->line_count, 4000);
  EXPECT_GT(chunk->general->sample_count, 400);
  EXPECT_LT(chunk->general->sample_count, 4000);

  EXPECT_EQ(
      get_dem_chunk((dir / "small").c_str(), (dir / "c2").c_str(), small.get(), shorter.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "c2.img"));
  bm->projection->startX = cx + 500000;
  EXPECT_EQ(get_dem_chunk((dir / "big").c_str(), (dir / "c3").c_str(), bm.get(), shorter.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "c3.img"));
}

} // namespace
