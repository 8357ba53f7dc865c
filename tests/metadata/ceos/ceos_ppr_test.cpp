// Processing parameter record: fixed fields and the five counted groups.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

using R = processing_param_rec;

// Offsets count from zero at the start of the record. Most arrays are listed by their first and
// last element only, which also pins the stride: texts1[0] at 27 and texts1[9] at 99 are nine
// steps of 8 apart. The table serves both to write a record and to check the decoded one. The five
// counts at 927, 1107, 2228, 2704 and 4882 and the groups after them are not in it, so each test
// sets its own.
const std::vector<LayoutField<R>> fixed_fields = {
    CEOS_I(12, 4, seq_num),       CEOS_A(20, 3, text1),         CEOS_I(23, 4, int1),
    CEOS_A(27, 8, texts1[0]),     CEOS_A(99, 8, texts1[9]),     CEOS_A(107, 21, times[0]),
    CEOS_A(149, 21, times[2]),    CEOS_A(170, 21, times[3]),    CEOS_A(212, 21, times[5]),
    CEOS_F(233, 16, reals1[0]),   CEOS_F(377, 16, reals1[9]),   CEOS_I(393, 4, int2),
    CEOS_I(397, 8, ints1[0]),     CEOS_I(413, 8, ints1[2]),     CEOS_F(421, 16, reals2[0]),
    CEOS_F(437, 16, reals2[1]),   CEOS_I(453, 8, ints2[0]),     CEOS_I(525, 8, ints2[9]),
    CEOS_A(533, 10, text2),       CEOS_A(543, 9, text3),        CEOS_A(552, 8, text4),
    CEOS_A(560, 12, text5),       CEOS_F(572, 16, reals3[0]),   CEOS_F(812, 16, reals3[15]),
    CEOS_I(828, 4, int3),         CEOS_A(832, 5, text6),        CEOS_F(837, 16, reals4[0]),
    CEOS_F(869, 16, reals4[2]),   CEOS_A(885, 11, text7),       CEOS_I(896, 4, ints3[0]),
    CEOS_I(900, 4, ints3[1]),     CEOS_A(904, 3, text8),        CEOS_F(907, 16, real1),
    CEOS_I(923, 4, int4),         CEOS_F(2171, 16, reals5[0]),  CEOS_F(2187, 16, reals5[1]),
    CEOS_A(2203, 9, text9),       CEOS_F(2212, 16, real2),      CEOS_I(2552, 8, int5),
    CEOS_F(2560, 16, reals6[0]),  CEOS_F(2688, 16, reals6[8]),  CEOS_I(4628, 4, int6),
    CEOS_F(4632, 16, real3),      CEOS_F(4648, 16, sat_height), CEOS_F(4664, 16, reals7[0]),
    CEOS_F(4744, 16, reals7[5]),  CEOS_A(4760, 12, text10),     CEOS_F(4772, 22, reals8[0]),
    CEOS_F(4860, 22, reals8[4]),  CEOS_F(7226, 16, real4),      CEOS_A(7242, 3, text11),
    CEOS_A(7245, 8, text12),      CEOS_A(7253, 20, text13),     CEOS_A(7273, 10, text14),
    CEOS_A(7283, 20, text15),     CEOS_A(7303, 3, text16),      CEOS_A(7306, 15, text17),
    CEOS_A(7321, 4, text18),      CEOS_A(7325, 8, text19),      CEOS_F(7333, 16, reals9[0]),
    CEOS_F(7349, 16, reals9[1]),  CEOS_A(7365, 3, text20),      CEOS_A(7368, 16, text21),
    CEOS_F(7384, 22, reals10[0]), CEOS_F(7450, 22, reals10[3]), CEOS_A(7472, 3, text22),
    CEOS_A(7475, 4, text23),      CEOS_A(7479, 21, text24),     CEOS_I(7500, 4, int7),
    CEOS_F(7504, 16, real5),      CEOS_A(7520, 12, text25)};

// Every group's room is filled with entries (entry k of a group carries k in
// its values); the counts are set by the caller.
CeosRecordBuilder ppr_record(std::size_t length) {
  // The buffer keeps its full 16920 bytes whatever length the header declares. Entries past a
  // short declared length therefore still hold plausible values, and a decoder that ignored the
  // length would be caught.
  CeosRecordBuilder r = blank_record(16920, 120);
  r.set_length(length);
  put_layout(r, fixed_fields);
  // A beam entry takes 3 + 9 + 16 + 16 = 44 bytes, so four of them fill 931 up to 1107, where the
  // next count starts.
  for (int k = 0; k < 4; ++k) {
    const std::size_t p = 931 + 44 * static_cast<std::size_t>(k);
    r.A(p, 3, "S" + std::to_string(k)).A(p + 3, 9, "BEAM " + std::to_string(k));
    r.F(p + 12, 16, 20.5 + k).F(p + 28, 16, 0.25 * k);
  }
  // Each of these groups has room for 20 entries and ends exactly where the next field begins:
  // 1111 + 20 * 53 = 2171, 2232 + 20 * 16 = 2552, 2708 + 20 * 96 = 4628 and 4886 + 20 * 117 =
  // 7226.
  for (int k = 0; k < 20; ++k) {
    const std::size_t s2 = 1111 + 53 * static_cast<std::size_t>(k);
    r.A(s2, 21, "SET2 " + std::to_string(k));
    for (int j = 0; j < 4; ++j)
      r.I(s2 + 21 + 8 * j, 8, 100 * k + j);
    for (int j = 0; j < 4; ++j)
      r.I(2232 + 16 * static_cast<std::size_t>(k) + 4 * j, 4, 10 * k + j);
    for (int j = 0; j < 6; ++j)
      r.F(2708 + 96 * static_cast<std::size_t>(k) + 16 * j, 16, 1000.0 * k + j);
    const std::size_t g = 4886 + 117 * static_cast<std::size_t>(k);
    r.A(g, 21, "SRGR " + std::to_string(k));
    // Only coefficient 0 gets the large term. Entry 3 holds 850003, 3.5, 4, 4.5, 5 and 5.5.
    for (int j = 0; j < 6; ++j)
      r.F(g + 21 + 16 * j, 16, 850000.0 * (j == 0) + k + 0.5 * j, 2);
  }
  return r;
}

TEST(CeosProcessingParameters, FixedFieldsStandWhateverTheCounts) {
  for (int count : {0, 2, 20}) {
    CeosRecordBuilder r = ppr_record(7532);
    // Beams have room for 4 entries only. Decoding stores a clipped count, so a 20 here could not
    // come back as the same bytes when the record is encoded again.
    r.I(927, 4, count > 4 ? 4 : count).I(1107, 4, count).I(2228, 4, count);
    r.I(2704, 4, count).I(4882, 4, count);
    auto q = filled_record<R>();
    Code_PPR(r.data(), &q, 1);
    expect_layout(q, fixed_fields);
    expect_reencodes_identically<R>(r, Code_PPR);
  }
}

TEST(CeosProcessingParameters, GroupsAreCountedAndClipped) {
  struct Case {
    int beams, sets2, sets3, doppler, srgr; // counts in the record
    std::size_t length;
    int beams_read, sets2_read, sets3_read, doppler_read, srgr_read;
  };
  // A negative count is kept as it stands and reads no entries. In the last case the length is
  // 4886 + 351 = 5237, so three srgr entries fit, while the other groups end before 4882 and stay
  // complete.
  const Case cases[] = {
      {2, 2, 2, 2, 2, 7532, 2, 2, 2, 2, 2},
      {0, -1, 0, 0, 0, 7532, 0, -1, 0, 0, 0},
      {4, 20, 20, 20, 20, 7532, 4, 20, 20, 20, 20},
      {9, 99, 500, 21, 9999, 7532, 4, 20, 20, 20, 20},       // beyond every group's room
      {4, 20, 20, 20, 20, 4886 + 117 * 3, 4, 20, 20, 20, 3}, // the record ends inside srgr
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.srgr);
    CeosRecordBuilder r = ppr_record(c.length);
    r.I(927, 4, c.beams).I(1107, 4, c.sets2).I(2228, 4, c.sets3).I(2704, 4, c.doppler);
    r.I(4882, 4, c.srgr);
    // Prefilling with '#' makes an entry the decoder did not write recognisable afterwards.
    auto q = filled_record<R>('#');
    Code_PPR(r.data(), &q, 1);
    EXPECT_EQ(q.num_beams, c.beams_read);
    EXPECT_EQ(q.num_sets2, c.sets2_read);
    EXPECT_EQ(q.num_sets3, c.sets3_read);
    EXPECT_EQ(q.num_doppler, c.doppler_read);
    EXPECT_EQ(q.num_srgr, c.srgr_read);
    const auto untouched = filled_record<R>('#');
    for (int k = 0; k < CEOS_MAX_PPR_BEAMS; ++k) {
      if (k < c.beams_read) {
        // Decoded text keeps the blanks that pad it to the field width, 3 characters here and 9
        // for beam_text.
        EXPECT_EQ(std::string(q.beams[k].beam_type), "S" + std::to_string(k) + " ");
        EXPECT_EQ(std::string(q.beams[k].beam_text), "BEAM " + std::to_string(k) + "   ");
        EXPECT_EQ(q.beams[k].incid_angle, 20.5 + k);
        EXPECT_EQ(q.beams[k].beam_real, 0.25 * k);
      } else {
        EXPECT_EQ(q.beams[k].beam_type[0], '#');
      }
    }
    for (int k = 0; k < CEOS_MAX_PPR_SETS; ++k) {
      if (k < c.sets2_read) {
        // Seven characters cover the longest label, "SET2 10". A one-digit label is one shorter,
        // so its seventh character is a padding blank.
        EXPECT_EQ(std::string(q.sets2[k].set_text).substr(0, 7),
                  "SET2 " + std::to_string(k) + (k < 10 ? " " : ""));
        EXPECT_EQ(q.sets2[k].set_ints[3], 100 * k + 3);
      } else {
        EXPECT_EQ(q.sets2[k].set_ints[3], untouched.sets2[k].set_ints[3]);
      }
      if (k < c.sets3_read) {
        EXPECT_EQ(q.sets3[k][0], 10 * k);
        EXPECT_EQ(q.sets3[k][3], 10 * k + 3);
      }
      if (k < c.doppler_read) {
        EXPECT_EQ(q.doppler_sets[k][0], 1000.0 * k);
        EXPECT_EQ(q.doppler_sets[k][5], 1000.0 * k + 5);
      }
      if (k < c.srgr_read) {
        EXPECT_EQ(std::string(q.srgr[k].srgr_text).substr(0, 5), "SRGR ");
        EXPECT_EQ(q.srgr[k].srgr_coef[0], 850000.0 + k);
        EXPECT_EQ(q.srgr[k].srgr_coef[5], k + 2.5);
      } else {
        // Bytes are compared, not doubles, because the claim is that this memory was left alone.
        EXPECT_EQ(0, std::memcmp(q.srgr[k].srgr_coef, untouched.srgr[k].srgr_coef,
                                 sizeof q.srgr[k].srgr_coef));
      }
    }
  }
}

// Positions are written here as absolute numbers instead of being computed from an entry index, so
// a wrong start or stride in the builder above cannot hide the same mistake in the decoder.
TEST(CeosProcessingParameters, PositionsNamedByTheRecordDocumentation) {
  CeosRecordBuilder r = ppr_record(7532);
  r.I(927, 4, 2).I(1107, 4, 2).I(2704, 4, 2).I(4882, 4, 2);
  r.A(975, 3, "W2"); // second beam entry at 975
  // 1164 is 1111 + 53. The integers follow the 21-character text, so the first is at 1185 and the
  // fourth at 1185 + 3 * 8 = 1209.
  r.A(1164, 21, "SECOND SET2").I(1185, 8, 7).I(1209, 8, 77);
  r.F(2804, 16, 31.25).F(2884, 16, 32.25); // second Doppler set, 2804-2899
  // 2740 is 2708 + 2 * 16, hence index 2 of set 0.
  r.F(2740, 16, -123.5);                   // range Doppler centroid of the first set
  // 5003 is 4886 + 117, and its coefficients start 21 bytes later, at 5024.
  r.A(5003, 21, "SECOND SRGR").F(5024, 16, 860000.5);
  r.F(4907, 16, 847123.5); // first coefficient of the first set
  // Times are 21 wide from 107, so 149 and 170 are indices 2 and 3.
  r.A(149, 21, "1998-123-01:02:03.456").A(170, 21, "1998-123-01:02:13.456");
  auto q = filled_record<R>();
  Code_PPR(r.data(), &q, 1);
  EXPECT_STREQ(q.beams[1].beam_type, "W2 ");
  EXPECT_EQ(std::string(q.sets2[1].set_text).substr(0, 11), "SECOND SET2");
  EXPECT_EQ(q.sets2[1].set_ints[0], 7);
  EXPECT_EQ(q.sets2[1].set_ints[3], 77);
  EXPECT_EQ(q.doppler_sets[1][0], 31.25);
  EXPECT_EQ(q.doppler_sets[1][5], 32.25);
  EXPECT_EQ(q.doppler_sets[0][2], -123.5);
  EXPECT_EQ(std::string(q.srgr[1].srgr_text).substr(0, 11), "SECOND SRGR");
  EXPECT_EQ(q.srgr[1].srgr_coef[0], 860000.5);
  EXPECT_EQ(q.srgr[0].srgr_coef[0], 847123.5);
  EXPECT_STREQ(q.times[2], "1998-123-01:02:03.456");
  EXPECT_STREQ(q.times[3], "1998-123-01:02:13.456");
}

} // namespace
