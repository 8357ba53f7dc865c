// Platform position and attitude records: the orbit as equally spaced
// position/velocity samples and the attitude as a list of points.

#include "ceos_records.h"

#include "caplib.h"

#include <climits>

#include "ceos_coding_internal.h"

using qor_ceos_detail::clip_count;
using qor_ceos_detail::FieldCoder;

namespace {
// Size of one attitude point: its last field starts at 106 and is 14 wide, which makes 120.
constexpr long kPointBytes = 120;
// Must equal the width of the spare text that Code_ATDR converts after the points.
constexpr long kAttitudeSpare = 640;
} // namespace

// One list of fields serves both directions, so a changed offset affects reading and writing
// alike. Offsets count from the start of the record.
int Code_PPDR(unsigned char *bf, platform_pos_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<32>(12, q->orbit_desig);
  c.Fs<16>(44, 16, q->orbit_elem);
  c.I<4>(140, q->num_points);
  c.I<4>(144, q->year);
  c.I<4>(148, q->month);
  c.I<4>(152, q->day);
  c.I<4>(156, q->day_of_year);
  c.F<22>(160, q->sec_of_day);
  c.F<22>(182, q->interval);
  c.A<64>(204, q->ref_coord);
  c.F<22>(268, q->hour_angle);
  c.F<16>(290, q->pos_err_along);
  c.F<16>(306, q->pos_err_cross);
  c.F<16>(322, q->pos_err_radial);
  c.F<16>(338, q->vel_err_along);
  c.F<16>(354, q->vel_err_cross);
  c.F<16>(370, q->vel_err_radial);
  // Each point is six values of 22 characters, 132 bytes in all, so point 2 starts at 386 + 264 =
  // 650. The count is cut to the structure and to the record.
  const int n = clip_count(q->num_points, CEOS_MAX_PPDR_POINTS, 386, 132, bf);
  if (c.decoding())
    q->num_points = static_cast<short>(n);
  for (int k = 0; k < n; ++k)
    c.Fs<22>(386 + 132L * k, 22, q->pos_vel[k]);
  return 0;
}

// Converts one point, with offsets relative to its own start, and returns its size so that
// Code_ATDR can step to the next. The next pointer is left to the caller.
int Code_ATVR(unsigned char *bf, attitude_point_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(0, q->day_of_year);
  c.I<8>(4, q->msec_of_day);
  c.I<4>(12, q->pitch_flag);
  c.I<4>(16, q->roll_flag);
  c.I<4>(20, q->yaw_flag);
  c.F<14>(24, q->pitch);
  c.F<14>(38, q->roll);
  c.F<14>(52, q->yaw);
  c.I<4>(66, q->pitch_rate_flag);
  c.I<4>(70, q->roll_rate_flag);
  c.I<4>(74, q->yaw_rate_flag);
  c.F<14>(78, q->pitch_rate);
  c.F<14>(92, q->roll_rate);
  c.F<14>(106, q->yaw_rate);
  return static_cast<int>(kPointBytes);
}

// Decoding allocates one list node for each point, which free_attitude_points releases later. With
// no points, q->points is not written and keeps the caller's value.
int Code_ATDR(unsigned char *bf, attitude_data_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->num_points);
  // Points must lie inside the record and leave room for the spare text.
  const int n = clip_count(q->num_points, SHRT_MAX, 16, kPointBytes, bf, kAttitudeSpare);
  // The limit of SHRT_MAX above keeps this cast from changing the count.
  if (c.decoding())
    q->num_points = static_cast<short>(n);
  long pos = 16;
  if (dir == 1) {
    attitude_point_rec *last = nullptr;
    // Keeping the last node lets each point be appended directly, so the list has the order of the
    // record.
    for (int k = 0; k < n; ++k) {
      auto *point = static_cast<attitude_point_rec *>(CALLOC(1, sizeof(attitude_point_rec)));
      pos += Code_ATVR(bf + pos, point, dir);
      point->next = nullptr;
      if (last)
        last->next = point;
      else
        q->points = point;
      last = point;
    }
  } else {
    // Encoding walks the caller's list (never past its end).
    attitude_point_rec *point = q->points;
    for (int k = 0; k < n && point; ++k, point = point->next)
      pos += Code_ATVR(bf + pos, point, dir);
  }
  // The spare text follows the points the count names.
  c.A<640>(16 + kPointBytes * (n > 0 ? n : 0), q->spare);
  return 0;
}

// Reads each next pointer before its node is freed. Clearing the head makes a second call
// harmless, and an empty list is accepted.
void free_attitude_points(attitude_data_rec *q) {
  attitude_point_rec *point = q->points;
  while (point) {
    attitude_point_rec *next = point->next;
    FREE(point);
    point = next;
  }
  q->points = nullptr;
}
