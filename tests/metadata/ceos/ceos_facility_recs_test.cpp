// Facility-related records of the QOR facility, ESA and JAXA.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

using Q = qor_facility_rec;

// The part shared by both eras, from 12 up to 1413. The fields follow each other without a gap
// once the unlisted middle elements of arrays are counted in, so one wrong width shifts everything
// behind it. The local alias R is there for the field macros, which are given no record type.
std::vector<LayoutField<Q>> qor_layout() {
  using R = Q;
  // Longer arrays are checked at both ends: reals4 uses 23-byte fields, so its sixth element
  // stands at 574 + 5 * 23 = 689 and the next member, roll, starts at 712.
  return {CEOS_I(12, 4, seq_num),
          CEOS_A(16, 4, text1),
          CEOS_A(20, 14, text2),
          CEOS_A(34, 11, text3),
          CEOS_A(45, 5, text4),
          CEOS_A(50, 17, text5),
          CEOS_A(67, 33, text6),
          CEOS_A(100, 5, text7),
          CEOS_A(105, 17, text8),
          CEOS_F(122, 17, reals1[0]),
          CEOS_F(139, 17, reals1[1]),
          CEOS_F(156, 17, lat_start_near),
          CEOS_F(173, 17, lon_start_near),
          CEOS_F(190, 17, lat_end_near),
          CEOS_F(207, 17, lon_end_near),
          CEOS_F(224, 17, lat_start_far),
          CEOS_F(241, 17, lon_start_far),
          CEOS_F(258, 17, lat_end_far),
          CEOS_F(275, 17, lon_end_far),
          CEOS_F(292, 17, reals2[0]),
          CEOS_F(309, 17, reals2[1]),
          CEOS_I(326, 9, sample_count),
          CEOS_I(335, 9, int1),
          CEOS_I(344, 9, int2),
          CEOS_I(353, 9, line_count),
          CEOS_A(362, 7, text9),
          CEOS_A(369, 17, text10),
          CEOS_A(386, 17, text11),
          CEOS_A(403, 17, text12),
          CEOS_A(420, 33, text13),
          CEOS_F(453, 17, prf),
          CEOS_F(470, 17, reals3[0]),
          CEOS_F(538, 17, reals3[4]),
          CEOS_A(555, 2, text14),
          CEOS_F(557, 17, altitude),
          CEOS_F(574, 23, reals4[0]),
          CEOS_F(689, 23, reals4[5]),
          CEOS_F(712, 15, roll),
          CEOS_F(727, 15, yaw),
          CEOS_F(742, 15, pitch),
          CEOS_I(757, 5, ints1[0]),
          CEOS_I(767, 5, ints1[2]),
          CEOS_F(772, 15, reals5[0]),
          CEOS_F(802, 15, reals5[2]),
          CEOS_I(817, 5, ints2[0]),
          CEOS_I(827, 5, ints2[2]),
          CEOS_F(832, 17, nadir_radius),
          CEOS_F(849, 17, center_radius),
          CEOS_F(866, 17, real1),
          CEOS_A(883, 8, text15),
          CEOS_A(891, 3, text16),
          CEOS_A(894, 2, text17),
          CEOS_F(896, 17, reals6[0]),
          CEOS_F(947, 17, reals6[3]),
          CEOS_A(964, 4, text18),
          CEOS_F(968, 17, reals7[0]),
          CEOS_F(1002, 17, reals7[2]),
          CEOS_F(1019, 17, swath_velocity),
          CEOS_F(1036, 17, reals8[0]),
          CEOS_F(1053, 17, reals8[1]),
          CEOS_A(1070, 4, text19),
          CEOS_A(1074, 4, deskew_flag),
          CEOS_A(1078, 7, range_type),
          CEOS_F(1085, 17, slant_first),
          CEOS_F(1102, 17, slant_last),
          CEOS_I(1119, 9, int3),
          CEOS_A(1128, 4, text20),
          CEOS_F(1132, 17, reals9[0]),
          CEOS_F(1166, 17, reals9[2]),
          CEOS_A(1183, 4, text21),
          CEOS_F(1187, 17, reals10[0]),
          CEOS_F(1255, 17, reals10[4]),
          CEOS_F(1272, 17, az_pixel_spacing),
          CEOS_F(1289, 17, rng_pixel_spacing),
          CEOS_A(1306, 4, text22),
          CEOS_I(1310, 5, int4),
          CEOS_F(1315, 17, real2),
          CEOS_F(1332, 17, bit_error_rate),
          CEOS_F(1349, 17, reals11[0]),
          CEOS_F(1383, 17, reals11[2]),
          CEOS_I(1400, 9, int5),
          CEOS_A(1409, 4, text23)};
}

TEST(CeosQorFacility, EraPicksTheEndOfTheLayout) {
  using R = Q;
  // Era 1 puts twelve 17-byte reals before the closing text: 1413 + 11 * 17 = 1600 for the last
  // one, then text24 from 1617 to the record's end at 1717.
  const std::vector<LayoutField<Q>> era1_end = {
      CEOS_F(1413, 17, reals12[0]), CEOS_F(1600, 17, reals12[11]), CEOS_A(1617, 100, text24)};
  // Era 0 has no reals12, so text24 follows the shared part directly and ends at 1513. The
  // remaining 204 bytes, the size of the twelve missing reals, belong to no listed member.
  const std::vector<LayoutField<Q>> era0_end = {CEOS_A(1413, 100, text24)};
  for (int era : {1, 0}) {
    SCOPED_TRACE(era);
    // The length is that of era 1 for both eras, so the era argument alone tells the decoder which
    // ending to use.
    CeosRecordBuilder r = blank_record(1717, 200);
    put_layout(r, qor_layout());
    put_layout(r, era == 1 ? era1_end : era0_end);
    auto q = filled_record<Q>('#');
    Code_QOR_FACDR(r.data(), &q, era, 1);
    expect_layout(q, qor_layout());
    expect_layout(q, era == 1 ? era1_end : era0_end);
    if (era == 0) {
      const auto untouched = filled_record<Q>('#');
      // The bytes are compared, not the values, because the '#' pattern only has to survive
      // unchanged; what number it makes as a double does not matter. Era 0 must leave the whole
      // array alone.
      EXPECT_EQ(0, std::memcmp(q.reals12, untouched.reals12, sizeof q.reals12));
    }
    // The era is bound here because the helper passes only buffer, structure and direction.
    // Encoding with the other era would put text24 204 bytes away from where it was read.
    expect_reencodes_identically<Q>(
        r, [era](unsigned char *bf, Q *s, int dir) { return Code_QOR_FACDR(bf, s, era, dir); });
  }
}

TEST(CeosEsaFacility, EveryFieldAtItsPosition) {
  using R = esa_facility_rec;
  // The listed rows run from 12 to 12298, with text16 filling the last 10238 bytes. Arrays are
  // given by their ends, for example ints1[15] at 90 + 15 * 4 = 150. Note the one-character fields
  // at 1830 and 1845, on either side of the two 7-byte values of ints6.
  const std::vector<LayoutField<R>> layout = {
      CEOS_A(12, 64, text1),        CEOS_A(76, 6, text2),          CEOS_A(82, 2, text3),
      CEOS_A(84, 6, text4),         CEOS_I(90, 4, ints1[0]),       CEOS_I(150, 4, ints1[15]),
      CEOS_F(154, 16, reals1[0]),   CEOS_F(330, 16, reals1[11]),   CEOS_A(346, 16, text5),
      CEOS_F(362, 16, reals2[0]),   CEOS_F(426, 16, reals2[4]),    CEOS_A(442, 16, text6),
      CEOS_F(458, 16, real1),       CEOS_A(474, 16, text7),        CEOS_I(490, 4, ints2[0]),
      CEOS_I(498, 4, ints2[2]),     CEOS_F(502, 16, reals3[0]),    CEOS_F(630, 16, reals3[8]),
      CEOS_A(646, 12, text8),       CEOS_I(658, 4, int1),          CEOS_F(662, 16, cal_const),
      CEOS_F(678, 16, reals4[0]),   CEOS_F(710, 16, reals4[2]),    CEOS_A(726, 6, text9),
      CEOS_A(732, 4, text10),       CEOS_I(736, 4, int2),          CEOS_F(740, 16, bit_error_rate),
      CEOS_A(756, 12, text11),      CEOS_F(768, 16, reals5[0]),    CEOS_F(800, 16, reals5[2]),
      CEOS_A(816, 24, text12),      CEOS_A(840, 24, text13),       CEOS_F(864, 22, reals6[0]),
      CEOS_F(974, 22, reals6[5]),   CEOS_I(996, 4, int3),          CEOS_F(1000, 16, reals7[0]),
      CEOS_F(1032, 16, reals7[2]),  CEOS_I(1048, 4, int4),         CEOS_F(1052, 16, reals8[0]),
      CEOS_F(1084, 16, reals8[2]),  CEOS_I(1100, 4, ints3[0]),     CEOS_I(1128, 4, ints3[7]),
      CEOS_A(1132, 24, text14),     CEOS_F(1156, 22, reals9[0]),   CEOS_F(1266, 22, reals9[5]),
      CEOS_I(1288, 4, int5),        CEOS_F(1292, 16, reals10[0]),  CEOS_F(1308, 16, reals10[1]),
      CEOS_I(1324, 4, int6),        CEOS_F(1328, 16, reals11[0]),  CEOS_F(1440, 16, reals11[7]),
      CEOS_I(1456, 4, int7),        CEOS_F(1460, 22, real2),       CEOS_I(1482, 4, ints4[0]),
      CEOS_I(1514, 4, ints4[8]),    CEOS_I(1518, 8, int8),         CEOS_I(1526, 4, int9),
      CEOS_F(1530, 16, reals12[0]), CEOS_F(1690, 16, reals12[10]), CEOS_A(1706, 16, text15),
      CEOS_I(1722, 4, ints5[0]),    CEOS_I(1726, 4, ints5[1]),     CEOS_F(1730, 16, reals13[0]),
      CEOS_F(1810, 16, reals13[5]), CEOS_I(1826, 4, int10),        CEOS_I(1830, 1, int11),
      CEOS_I(1831, 7, ints6[0]),    CEOS_I(1838, 7, ints6[1]),     CEOS_I(1845, 1, int12),
      CEOS_I(1846, 14, int13),      CEOS_I(1860, 4, int14),        CEOS_F(1864, 20, reals14[0]),
      CEOS_F(2024, 20, reals14[8]), CEOS_F(2044, 16, real3),       CEOS_A(2060, 10238, text16)};
  // The length equals the end of text16, 2060 + 10238 = 12298, so the last field reaches exactly
  // to the end of the record.
  CeosRecordBuilder r = blank_record(12298, 200);
  put_layout(r, layout);
  auto q = filled_record<R>();
  Code_ESA_FACDR(r.data(), &q, 1);
  expect_layout(q, layout);
  // This codec takes no era, so it already has the form the helper calls and needs no lambda.
  expect_reencodes_identically<R>(r, Code_ESA_FACDR);

  // int13 keeps the low 16 bits of its fourteen digits; int11 and int12 one character each.
  r.right(1846, 14, "12345678901234").raw(1830, "7").raw(1845, "9");
  // The same structure is decoded again after three fields were replaced, so the values checked
  // below must overwrite those of the first pass.
  Code_ESA_FACDR(r.data(), &q, 1);
  // 12345678901234 is 188380110 * 65536 + 12274, so int13 becomes 12274. The cast shows the member
  // is a short: anything above its range is cut down, not refused.
  EXPECT_EQ(q.int13, static_cast<short>(12345678901234LL & 0xFFFF));
  EXPECT_EQ(q.int11, 7);
  EXPECT_EQ(q.int12, 9);
}

using J = jaxa_facility_rec;

// Builds a record of any wanted length. The short form ends at 488; the 104 values of the long
// form follow from 1024 as far as they fit.
CeosRecordBuilder jaxa_record(std::size_t length) {
  CeosRecordBuilder r = blank_record(length, 200);
  r.I(12, 4, 18);
  // Twenty values from 16 to 416. Multiples of 0.125 are exact in three decimals and in binary, so
  // the tests can compare them for equality.
  for (int k = 0; k < 20; ++k)
    r.F(16 + 20 * k, 20, 0.125 * k, 3);
  // Two groups of one 4-byte and four 8-byte integers. The second group ends at 480 + 8 = 488, the
  // limit the test uses for a complete short form.
  r.I(416, 4, 3).I(420, 8, 11).I(444, 8, 44).I(452, 4, 5).I(456, 8, 66).I(480, 8, 99);
  // A value is written only if all its 20 bytes fit. For length 2000 that means k up to 47, whose
  // field ends at 1984; the next would end at 2004.
  for (std::size_t k = 0; k < 104 && 1024 + 20 * k + 20 <= length; ++k)
    r.F(1024 + 20 * k, 20, 1000.5 + static_cast<double>(k), 2);
  return r;
}

// The 104 values of the long form in record order.
std::vector<double> long_form(const J &q) {
  // The order must match the record, since the test finds value k at offset 1024 + 20 * k. 25 + 25
  // + 2 + 25 + 25 + 2 makes 104, which puts origin_pixel at index 50 and origin_lon at 103.
  std::vector<double> v(q.x_coef, q.x_coef + 25);
  v.insert(v.end(), q.y_coef, q.y_coef + 25);
  v.push_back(q.origin_pixel);
  v.push_back(q.origin_line);
  v.insert(v.end(), q.l_coef, q.l_coef + 25);
  v.insert(v.end(), q.s_coef, q.s_coef + 25);
  v.push_back(q.origin_lat);
  v.push_back(q.origin_lon);
  return v;
}

TEST(CeosJaxaFacility, LengthPicksTheFormAndBoundsTheRead) {
  struct Case {
    std::size_t length;
    int long_values; // coefficients of the long form decoded
  };
  // The lengths cover both forms and the cuts between them. 3104 is 1024 + 104 * 20, the exact
  // long form, and 5000 adds nothing to it. 2000 holds 48 whole values, 1030 has six bytes too few
  // to matter, and 400 ends inside the short form.
  for (const Case c : {Case{1024, 0}, Case{3104, 104}, Case{5000, 104}, Case{2000, 48},
                       Case{1030, 0}, Case{400, 0}}) {
    SCOPED_TRACE(c.length);
    CeosRecordBuilder r = jaxa_record(c.length);
    // The buffer has exactly the record's length, as the getter hands it out.
    std::vector<unsigned char> exact_buffer(r.data(), r.data() + c.length);
    auto q = filled_record<J>('#');
    // The length argument is what stops the decoder. Since the vector holds no byte beyond it,
    // reading on would leave its storage.
    Code_JAXA_FACDR(exact_buffer.data(), &q, 1, static_cast<int>(c.length));
    const auto untouched = filled_record<J>('#');
    const std::vector<double> coefficients = long_form(q);
    const std::vector<double> before = long_form(untouched);
    for (int k = 0; k < 104; ++k) {
      // Below the limit the value must be decoded, from there on the '#' bytes must remain. ASSERT
      // stops at the first wrong index, so a shifted layout does not report a hundred failures.
      if (k < c.long_values)
        ASSERT_EQ(coefficients[k], 1000.5 + k) << k;
      else
        ASSERT_EQ(0, std::memcmp(&coefficients[k], &before[k], sizeof(double))) << k;
    }
    if (c.length >= 488) {
      EXPECT_EQ(q.seq_num, 18);
      EXPECT_EQ(q.reals1[19], 0.125 * 19);
      EXPECT_EQ(q.ints1[3], 44);
      EXPECT_EQ(q.ints2[3], 99);
    } else {
      // Zero is the real value here, 0.125 * 0, and differs from the '#' fill, so it proves that
      // the field was decoded.
      EXPECT_EQ(q.reals1[0], 0.0);       // at 16, inside the 400 bytes
      EXPECT_EQ(q.int2, untouched.int2); // at 452, outside them
    }
    if (c.long_values == 104) {
      EXPECT_EQ(q.x_coef[0], 1000.5); // from 1024
      EXPECT_EQ(q.origin_pixel, 1000.5 + 50);
      EXPECT_EQ(q.origin_lon, 1000.5 + 103); // from 3084
    }
  }
}

} // namespace
