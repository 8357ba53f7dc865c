// Platform position and attitude records.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

using R = platform_pos_rec;

const std::vector<LayoutField<R>> fixed_part = {
    CEOS_A(12, 32, orbit_desig),    CEOS_F(44, 16, orbit_elem[0]),   CEOS_F(124, 16, orbit_elem[5]),
    CEOS_I(144, 4, year),           CEOS_I(148, 4, month),           CEOS_I(152, 4, day),
    CEOS_I(156, 4, day_of_year),    CEOS_F(160, 22, sec_of_day),     CEOS_F(182, 22, interval),
    CEOS_A(204, 64, ref_coord),     CEOS_F(268, 22, hour_angle),     CEOS_F(290, 16, pos_err_along),
    CEOS_F(306, 16, pos_err_cross), CEOS_F(322, 16, pos_err_radial), CEOS_F(338, 16, vel_err_along),
    CEOS_F(354, 16, vel_err_cross), CEOS_F(370, 16, vel_err_radial)};

// A platform position record with `count` in its count field and 130 data
// points of value 1000k + j written (more than any count below uses).
CeosRecordBuilder ppdr_record(int count, std::size_t length) {
  CeosRecordBuilder r = blank_record(std::max<std::size_t>(length, 12), 30);
  r.set_length(length);
  put_layout(r, fixed_part);
  r.I(140, 4, count);
  for (int k = 0; k < 120; ++k)
    for (int j = 0; j < 6; ++j)
      r.F(386 + 132 * k + 22 * j, 22, 1000.0 * k + j, 3);
  return r;
}

TEST(CeosPlatformPosition, PointsAreCountedAndClipped) {
  struct Case {
    int count;
    std::size_t length; // header length (0: none)
    int stored;         // the count after decoding; also the points read
  };
  const Case cases[] = {
      {2, 4680, 2}, // exactly 386-649
      {0, 4680, 0},
      {-3, 4680, -3},
      {15, 4680, 15},                 // a full orbit record
      {500, 0, CEOS_MAX_PPDR_POINTS}, // beyond the structure
      {30, 386 + 132 * 5, 5},         // beyond the record's own length
      {30, 386 + 132 * 5 + 131, 5},   // a point cut by the record end is not read
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    CeosRecordBuilder r = ppdr_record(c.count, c.length);
    auto q = filled_record<R>('#');
    Code_PPDR(r.data(), &q, 1);
    expect_layout(q, fixed_part);
    EXPECT_EQ(q.num_points, c.stored);
    const auto untouched = filled_record<R>('#');
    for (int k = 0; k < CEOS_MAX_PPDR_POINTS; ++k)
      for (int j = 0; j < 6; ++j)
        if (k < c.stored)
          EXPECT_EQ(q.pos_vel[k][j], 1000.0 * k + j);
        else
          ASSERT_EQ(0, std::memcmp(&q.pos_vel[k][j], &untouched.pos_vel[k][j], sizeof(double)));
  }
  CeosRecordBuilder r = ppdr_record(15, 4680);
  expect_reencodes_identically<R>(r, Code_PPDR);
}

using A = attitude_data_rec;

// An attitude record of `count` points, point k carrying values from k.
CeosRecordBuilder atdr_record(int count, int points_written, std::size_t length) {
  CeosRecordBuilder r = blank_record(length, 40);
  r.I(12, 4, count);
  for (int k = 0; k < points_written; ++k) {
    const std::size_t p = 16 + 120 * static_cast<std::size_t>(k);
    r.I(p, 4, 100 + k).I(p + 4, 8, 3600000 + k).I(p + 12, 4, 1).I(p + 16, 4, 2).I(p + 20, 4, 3);
    r.F(p + 24, 14, 0.25 + k, 4).F(p + 38, 14, -0.5 - k, 4).F(p + 52, 14, 1.75 + k, 4);
    r.I(p + 66, 4, 4).I(p + 70, 4, 5).I(p + 74, 4, 6);
    r.F(p + 78, 14, 0.001 * k, 4).F(p + 92, 14, 0.002, 4).F(p + 106, 14, -0.003, 4);
  }
  const std::size_t spare = 16 + 120 * static_cast<std::size_t>(count > 0 ? count : 0);
  if (spare + 640 <= length)
    r.A(spare, 640, "SPARE AFTER THE POINTS");
  return r;
}

void expect_points(const A &q, int count) {
  int k = 0;
  for (const attitude_point_rec *p = q.points; p; p = p->next, ++k) {
    ASSERT_LT(k, count);
    EXPECT_EQ(p->day_of_year, 100 + k);
    EXPECT_EQ(p->msec_of_day, 3600000 + k);
    EXPECT_EQ(p->yaw_flag, 3);
    EXPECT_EQ(p->pitch, 0.25 + k);
    EXPECT_EQ(p->roll, -0.5 - k);
    EXPECT_EQ(p->yaw, 1.75 + k);
    EXPECT_EQ(p->yaw_rate_flag, 6);
    EXPECT_EQ(p->pitch_rate, 0.001 * k);
    EXPECT_EQ(p->yaw_rate, -0.003);
  }
  EXPECT_EQ(k, count);
}

TEST(CeosAttitude, PointsFormAListInRecordOrder) {
  CeosRecordBuilder r = atdr_record(3, 3, 1016);
  // The first point's yaw is the field at 68-81.
  EXPECT_EQ(r.text(68, 14), "        1.7500");
  A q{};
  Code_ATDR(r.data(), &q, 1);
  EXPECT_EQ(q.num_points, 3);
  expect_points(q, 3);
  EXPECT_EQ(std::string(q.spare, 22), "SPARE AFTER THE POINTS"); // from 376

  // Encoding writes the list back where it was read.
  CeosRecordBuilder copy = blank_record(1016, 40);
  Code_ATDR(copy.data(), &q, 0);
  EXPECT_EQ(copy.text(68, 14), "1.75000000000 ");
  EXPECT_EQ(copy.text(376, 22), "SPARE AFTER THE POINTS");
  A again{};
  Code_ATDR(copy.data(), &again, 1);
  expect_points(again, 3);
  free_attitude_points(&again);
  free_attitude_points(&q);
  EXPECT_EQ(q.points, nullptr);
}

TEST(CeosAttitude, NoPointsLeavesTheListAlone) {
  for (int count : {0, -2}) {
    CeosRecordBuilder r = atdr_record(count, 0, 700);
    attitude_point_rec sentinel{};
    A q{};
    q.points = &sentinel;
    Code_ATDR(r.data(), &q, 1);
    EXPECT_EQ(q.points, &sentinel);
    EXPECT_EQ(q.num_points, count);
    EXPECT_EQ(std::string(q.spare, 22), "SPARE AFTER THE POINTS"); // from 16
  }
}

TEST(CeosAttitude, HostileCountsStayInsideTheRecord) {
  // The count says 9999 points, the record holds 4.
  CeosRecordBuilder r = atdr_record(9999, 4, 16 + 120 * 4);
  A q{};
  Code_ATDR(r.data(), &q, 1);
  EXPECT_EQ(q.num_points, 4);
  expect_points(q, 4);
  free_attitude_points(&q);

  // Without a header length the points end where the smallest buffer leaves
  // room for the spare text.
  CeosRecordBuilder bare(0, 40);
  bare.I(12, 4, 9999);
  A b{};
  Code_ATDR(bare.data(), &b, 1);
  EXPECT_EQ(b.num_points, (CEOS_MIN_RECORD_BUFFER - 16 - 640) / 120);
  free_attitude_points(&b);
}

} // namespace
