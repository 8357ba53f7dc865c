// Radiometric data records (generic, RADARSAT and ALOS layouts) and the
// radiometric compensation record.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

// The noise table runs from 136 to 4231, exactly the end of the record, and must be read in full
// although num_samples says 106.
TEST(CeosRadiometric, GenericLayoutAlwaysHas256NoiseValues) {
  using R = radiometric_data_rec;
  const std::vector<LayoutField<R>> layout = {
      CEOS_I(12, 4, seq_num),       CEOS_I(16, 4, num_fields),   CEOS_I(20, 8, set_size),
      CEOS_A(28, 4, chan_ind),      CEOS_A(32, 4, spare1),       CEOS_A(36, 24, table_desig),
      CEOS_I(60, 8, num_samples),   CEOS_A(68, 16, sample_type), CEOS_F(84, 16, cal_coef[0]),
      CEOS_F(100, 16, cal_coef[1]), CEOS_F(116, 16, cal_coef[2])};
  CeosRecordBuilder r = blank_record(4232, 50);
  put_layout(r, layout); // num_samples is 106, not 256
  r.A(132, 4, "9999");
  // Steps of a quarter are exact both in two decimals and in binary, so the values can be compared
  // with EXPECT_EQ. The last one is -83.75.
  for (int k = 0; k < 256; ++k)
    r.F(136 + 16 * k, 16, -20.0 - k / 4.0, 2);
  auto q = filled_record<R>();
  Code_RADDR(r.data(), &q, 1);
  expect_layout(q, layout);
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(q.noise[k], -20.0 - k / 4.0) << k;
  // The round trip compares whole structures as bytes, which works because both start zero-filled,
  // padding included.
  expect_reencodes_identically<R>(r, Code_RADDR);
}

TEST(CeosRadiometric, RadarsatTableMovesTheFieldsAfterIt) {
  using R = rsi_radiometric_rec;
  // `stored` is the lut_count the decoder must report. It can be -1: a negative count is kept as
  // read but brings no table entries.
  struct Case {
    int count;
    std::size_t length;
    int stored;
  };
  const Case cases[] = {{512, 9860, 512},        {2, 1700, 2}, {0, 1700, 0}, {-1, 1700, -1},
                        {4000, 0, CEOS_MAX_LUT},  // beyond the table's capacity
                        {400, 88 + 16 * 10, 10}}; // beyond the record
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    // blank_record subtracts the 12 header bytes from the length, so a length of 0 would wrap
    // around to a huge fill. The record is built with at least 12 bytes and set_length then puts
    // the wanted value, 0 included, into the header.
    CeosRecordBuilder r = blank_record(std::max<std::size_t>(c.length, 12), 50);
    r.set_length(c.length);
    r.I(12, 4, 1).I(60, 8, c.count).A(68, 16, "GAIN TABLE").I(84, 4, 16);
    const int n = c.stored > 0 ? c.stored : 0;
    for (int k = 0; k < n; ++k)
      r.F(88 + 16 * k, 16, 1000.0 + k, 1);
    // The tail starts after the stored entries: at 8280 with 512, at 120 with 2, and at 88 with
    // either 0 or -1.
    const std::size_t p = 88 + 16 * static_cast<std::size_t>(n);
    // r.size() is the buffer size, not the header length. The guard skips the 1580-byte tail when
    // a table filled to CEOS_MAX_LUT leaves no room for it; the same condition guards the checks
    // below.
    if (p + 1580 <= r.size()) {
      r.A(p, 4, "SP2").F(p + 4, 16, 1.5).F(p + 20, 16, 2.5).F(p + 36, 16, 48.75).F(p + 52, 16, 4.5);
      r.A(p + 68, 1512, "REST OF THE RECORD");
    }
    auto q = filled_record<R>('#');
    Code_RSI_RADDR(r.data(), &q, 1);
    EXPECT_EQ(q.lut_count, c.stored);
    EXPECT_EQ(q.samp_inc, 16);
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(q.lut[k], 1000.0 + k) << k;
    if (p + 1580 <= r.size()) {
      EXPECT_STREQ(q.spare2, "SP2 ");
      EXPECT_EQ(q.lut_tail[2], 48.75); // the offset: 8316-8331 with 512 entries, 156 with 2
      EXPECT_EQ(std::string(q.spare3, 18), "REST OF THE RECORD");
    }
  }
  CeosRecordBuilder r = blank_record(9860, 50);
  r.I(60, 8, 512);
  // The position is given as a plain number here, so a mistake in the formula used by the loop
  // above cannot hide itself on both sides.
  r.F(8316, 16, 48.75);
  auto q = filled_record<R>();
  Code_RSI_RADDR(r.data(), &q, 1);
  EXPECT_EQ(q.lut_tail[2], 48.75);
  expect_reencodes_identically<R>(r, Code_RSI_RADDR);
}

TEST(CeosRadiometric, AlosLayoutSplitsRealAndImaginaryParts) {
  using R = alos_radiometric_rec;
  std::vector<LayoutField<R>> layout = {CEOS_I(12, 4, seq_num), CEOS_I(16, 4, num_fields),
                                        CEOS_F(20, 16, cal_factor)};
  // Each element: real part then imaginary part, 36 to 291 without gaps.
  const std::vector<LayoutField<R>> matrices = {
      CEOS_F(36, 16, dt_re[0]),  CEOS_F(52, 16, dt_im[0]),  CEOS_F(68, 16, dt_re[1]),
      CEOS_F(84, 16, dt_im[1]),  CEOS_F(100, 16, dt_re[2]), CEOS_F(116, 16, dt_im[2]),
      CEOS_F(132, 16, dt_re[3]), CEOS_F(148, 16, dt_im[3]), CEOS_F(164, 16, dr_re[0]),
      CEOS_F(180, 16, dr_im[0]), CEOS_F(196, 16, dr_re[1]), CEOS_F(212, 16, dr_im[1]),
      CEOS_F(228, 16, dr_re[2]), CEOS_F(244, 16, dr_im[2]), CEOS_F(260, 16, dr_re[3]),
      CEOS_F(276, 16, dr_im[3])};
  // Appending keeps the indexes running, so dt_re[0] is entry 3 with 3.5 and dr_im[3] entry 18
  // with 18.5. No two elements share a value, and a swapped real and imaginary part would show.
  layout.insert(layout.end(), matrices.begin(), matrices.end());
  CeosRecordBuilder r = blank_record(8192, 50);
  put_layout(r, layout);
  auto q = filled_record<R>();
  Code_ARDR(r.data(), &q, 1);
  expect_layout(q, layout);

  // A() puts the number at the left of its field with blanks behind it, unlike the right-justified
  // F(). The decoder must accept this form too and replace the 2.5 read before.
  r.A(20, 16, "-83.0");
  Code_ARDR(r.data(), &q, 1);
  EXPECT_EQ(q.cal_factor, -83.0);
  expect_reencodes_identically<R>(r, Code_ARDR);
}

TEST(CeosRadiometricCompensation, SetsStandWhereTheLayoutPutsThem) {
  using R = radiometric_comp_rec;
  struct Case {
    int count;
    std::size_t length;
    int stored;
  };
  // Four sets of 4200 bytes after the first 36 make 16836, the full record. The last case declares
  // four but ends at 12636, after the third.
  const Case cases[] = {{4, 16836, 4},
                        {2, 16836, 2},
                        {0, 16836, 0},
                        {100, 0, CEOS_MAX_COMP_SETS}, // beyond the structure
                        {4, 36 + 4200 * 3, 3}};       // beyond the record
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    CeosRecordBuilder r = blank_record(16920, 51);
    r.set_length(c.length);
    r.I(12, 4, 1).I(16, 4, 1).I(20, 8, c.count).I(28, 8, 4200);
    // All four sets are written whatever the count, so a decoder that read too many would
    // overwrite the '#' bytes checked below.
    for (int i = 0; i < 4; ++i) {
      const std::size_t b = 36 + 4200 * static_cast<std::size_t>(i);
      r.A(b, 8, "SET" + std::to_string(i)).A(b + 8, 32, "DESCRIPTOR OF SET " + std::to_string(i));
      r.I(b + 40, 4, 10 + i).I(b + 44, 4, 20 + i).I(b + 48, 8, 30 + i);
      // The last 35 bytes of a set hold the beam type at 4165 and two reals at 4168 and 4184,
      // ending exactly at 4200, where the next set begins.
      r.A(b + 4165, 3, " S" + std::to_string(i + 5)).F(b + 4168, 16, 20.5 + i);
      r.F(b + 4184, 16, 40.5 + i);
    }
    auto q = filled_record<R>('#');
    Code_RCDR(r.data(), &q, 1);
    EXPECT_EQ(q.num_sets, c.stored);
    const auto untouched = filled_record<R>('#');
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      if (i < c.stored) {
        EXPECT_EQ(std::string(q.set_desig[i]), "SET" + std::to_string(i) + "    ");
        EXPECT_EQ(std::string(q.set_desc[i]).substr(0, 19),
                  "DESCRIPTOR OF SET " + std::to_string(i));
        EXPECT_EQ(q.num_comp_recs[i], 10 + i);
        EXPECT_EQ(q.comp_seq[i], 20 + i);
        EXPECT_EQ(q.table_size[i], 30 + i);
        EXPECT_EQ(std::string(q.beam_type[i]), " S" + std::to_string(i + 5));
        EXPECT_EQ(q.set_value1[i], 20.5 + i);
        EXPECT_EQ(q.set_value2[i], 40.5 + i);
      } else {
        EXPECT_EQ(q.table_size[i], untouched.table_size[i]);
        EXPECT_EQ(q.beam_type[i][0], '#');
      }
    }
  }
  // The fourth set's beam type is the A3 at 16801-16803 (the third set's at 12601).
  CeosRecordBuilder r = blank_record(16836, 51);
  // Plain positions check the set arithmetic independently: 36 + 3 * 4200 + 4165 = 16801, and one
  // set less gives 12601.
  r.I(20, 8, 4).A(16801, 3, " S7").A(12601, 3, " S6");
  auto q = filled_record<R>();
  Code_RCDR(r.data(), &q, 1);
  EXPECT_STREQ(q.beam_type[3], " S7");
  EXPECT_STREQ(q.beam_type[2], " S6");
  expect_reencodes_identically<R>(r, Code_RCDR);
}

} // namespace
