// Slant-range UAVSAR products placed on the ground: annotations written by
// numpy (tests/data/uavsar/slant_annotation.py) with approximate corners of
// the flat peg geometry; the record's corners at the annotation's terrain
// height, its scene centre and its date are judged against them.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_temp_dir.h"

namespace {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;
template <typename T> using Owned = std::unique_ptr<T, decltype(&std::free)>;

// Runs Debian's python3 on the annotation script (no shell).
bool write_annotation(const std::string &path, const std::string &kind) {
  std::string script = std::string(QOR_TEST_DATA_DIR) + "/uavsar/slant_annotation.py";
  std::string python = "/usr/bin/python3";
  std::string out = path, k = kind;
  char *argv[] = {python.data(), script.data(), out.data(), k.data(), nullptr};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Great-circle distance in metres.
double metres(double lat1, double lon1, double lat2, double lon2) {
  const double d2r = M_PI / 180.0;
  const double dlat = (lat2 - lat1) * d2r, dlon = (lon2 - lon1) * d2r;
  const double h =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(lat1 * d2r) * std::cos(lat2 * d2r) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * 6371000.0 * std::asin(std::sqrt(h));
}

struct Expected {
  double terrain;
  double corner[4][2]; // upper left, upper right, lower left, lower right
  double centre[2];
};

// Corners and terrain height as the annotation states them, the centre as
// the script wrote it beside.
template <typename Record> Expected expected_of(const Record *r, const std::string &ann) {
  Expected e{};
  e.terrain = r->terrain_height;
  const double c[4][2] = {{r->lat_upper_left, r->lon_upper_left},
                          {r->lat_upper_right, r->lon_upper_right},
                          {r->lat_lower_left, r->lon_lower_left},
                          {r->lat_lower_right, r->lon_lower_right}};
  for (int i = 0; i < 4; ++i)
    e.corner[i][0] = c[i][0], e.corner[i][1] = c[i][1];
  std::ifstream in(ann + ".expect");
  in >> e.centre[0] >> e.centre[1];
  return e;
}

void expect_placed_like_annotation(meta_parameters *meta, const Expected &e) {
  const meta_general *g = meta->general;
  ASSERT_EQ(meta->sar->image_type, 'S');
  const double pixel[4][2] = {{0.0, 0.0},
                              {0.0, g->sample_count - 1.0},
                              {g->line_count - 1.0, 0.0},
                              {g->line_count - 1.0, g->sample_count - 1.0}};
  for (int i = 0; i < 4; ++i) {
    double lat = NAN, lon = NAN;
    ASSERT_EQ(meta_get_latLon(meta, pixel[i][0], pixel[i][1], e.terrain, &lat, &lon), 0);
    EXPECT_LT(metres(lat, lon, e.corner[i][0], e.corner[i][1]), 100.0) << "corner " << i;
    // The pixel search finds the corner back.
    double line = NAN, sample = NAN;
    ASSERT_EQ(meta_get_lineSamp(meta, lat, lon, e.terrain, &line, &sample), 0);
    EXPECT_NEAR(line, pixel[i][0], 0.05);
    EXPECT_NEAR(sample, pixel[i][1], 0.05);
  }
  ASSERT_TRUE(meta_is_valid_double(g->center_latitude));
  ASSERT_TRUE(meta_is_valid_double(g->center_longitude));
  EXPECT_LT(metres(g->center_latitude, g->center_longitude, e.centre[0], e.centre[1]), 100.0);
}

TEST(UavsarSlantGeometry, InsarCornersCentreAndDateOfBothAnnotationVersions) {
  qor_test::TempDir dir;
  struct Case {
    const char *kind;
    uavsar_type_t type;
  } cases[] = {{"insar2", INSAR_AMP}, {"insar2", INSAR_UNW}, {"insar1", INSAR_INT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string ann = dir / (std::string(c.kind) + ".ann");
    ASSERT_TRUE(write_annotation(ann, c.kind));
    Owned<uavsar_insar> r(read_uavsar_insar_params(ann.c_str(), c.type), &std::free);
    EXPECT_STREQ(r->acquisition_date, "17-Jun-2009 19:00:24 UTC, 01-Jul-2009 18:55:10 UTC");
    Meta meta(uavsar_insar2meta(r.get()));
    EXPECT_STREQ(meta->general->acquisition_date,
                 "17-Jun-2009 19:00:24 UTC, 01-Jul-2009 18:55:10 UTC");
    EXPECT_DOUBLE_EQ(meta->uavsar->gps_altitude, 12495.0);
    expect_placed_like_annotation(meta.get(), expected_of(r.get(), ann));
  }
}

TEST(UavsarSlantGeometry, RightLookingPolsarMlc) {
  qor_test::TempDir dir;
  const std::string ann = dir / "polsar.ann";
  ASSERT_TRUE(write_annotation(ann, "polsar"));
  Owned<uavsar_polsar> r(read_uavsar_polsar_params(ann.c_str(), POLSAR_MLC), &std::free);
  Meta meta(uavsar_polsar2meta(r.get()));
  EXPECT_EQ(meta->sar->look_direction, 'R');
  expect_placed_like_annotation(meta.get(), expected_of(r.get(), ann));
}

TEST(UavsarSlantGeometry, RangeShorterThanTheAltitudeHasNoPosition) {
  qor_test::TempDir dir;
  const std::string ann = dir / "insar2.ann";
  ASSERT_TRUE(write_annotation(ann, "insar2"));
  Owned<uavsar_insar> r(read_uavsar_insar_params(ann.c_str(), INSAR_COR), &std::free);
  Meta meta(uavsar_insar2meta(r.get()));
  double lat = 1.5, lon = 2.5;
  // 13450 m of slant range do not reach 13995 m below the platform.
  EXPECT_EQ(meta_get_latLon(meta.get(), 0.0, 0.0, -1500.0, &lat, &lon), 1);
  EXPECT_EQ(lat, 1.5);
  EXPECT_EQ(lon, 2.5);
  // Without the altitude the slant range places nothing.
  meta->uavsar->gps_altitude = META_UNSET_DOUBLE;
  EXPECT_EQ(meta_get_latLon(meta.get(), 10.0, 10.0, 0.0, &lat, &lon), 1);
}

} // namespace
