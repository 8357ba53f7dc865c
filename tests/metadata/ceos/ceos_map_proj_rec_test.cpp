// Map projection data record.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

using R = map_proj_data_rec;

// One table serves both directions: put_layout writes a sample value for each row into the record,
// and expect_layout looks for it in the decoded member. Each row gives offset, width and member,
// and rows mostly abut, as 28 + 32 = 60 shows. The exception is the 64 bytes from 880 to 943. For
// the coefficient arrays the first and last elements fix the spacing: 1264 + 7 * 20 = 1404, and
// map2ls_coef follows at 1424.
const std::vector<LayoutField<R>> layout = {
    CEOS_A(28, 32, proj_desc),        CEOS_I(60, 16, n_pixels),
    CEOS_I(76, 16, n_lines),          CEOS_F(92, 16, pixel_dist),
    CEOS_F(108, 16, line_dist),       CEOS_F(124, 16, orient),
    CEOS_F(140, 16, orb_incl),        CEOS_F(156, 16, asc_node),
    CEOS_F(172, 16, geocentre_dist),  CEOS_F(188, 16, plat_alt),
    CEOS_F(204, 16, nadir_speed),     CEOS_F(220, 16, plat_head),
    CEOS_A(236, 32, ellip_name),      CEOS_F(268, 16, ellip_major),
    CEOS_F(284, 16, ellip_minor),     CEOS_F(300, 16, datum_dx),
    CEOS_F(316, 16, datum_dy),        CEOS_F(332, 16, datum_dz),
    CEOS_F(348, 16, datum_rot1),      CEOS_F(364, 16, datum_rot2),
    CEOS_F(380, 16, datum_rot3),      CEOS_F(396, 16, datum_scale),
    CEOS_A(412, 32, proj_name),       CEOS_A(444, 32, utm_desc),
    CEOS_A(476, 4, utm_zone_sig),     CEOS_F(480, 16, utm_false_east),
    CEOS_F(496, 16, utm_false_north), CEOS_F(512, 16, utm_center_lon),
    CEOS_F(528, 16, utm_center_lat),  CEOS_F(544, 16, utm_par1),
    CEOS_F(560, 16, utm_par2),        CEOS_F(576, 16, utm_scale),
    CEOS_A(592, 32, ups_desc),        CEOS_F(624, 16, ups_center_lon),
    CEOS_F(640, 16, ups_center_lat),  CEOS_F(656, 16, ups_scale),
    CEOS_A(672, 32, nsp_desc),        CEOS_F(704, 16, nsp_false_east),
    CEOS_F(720, 16, nsp_false_north), CEOS_F(736, 16, nsp_center_lon),
    CEOS_F(752, 16, nsp_center_lat),  CEOS_F(768, 16, nsp_par1),
    CEOS_F(784, 16, nsp_par2),        CEOS_F(800, 16, nsp_par3),
    CEOS_F(816, 16, nsp_par4),        CEOS_F(832, 16, nsp_cmer1),
    CEOS_F(848, 16, nsp_cmer2),       CEOS_F(864, 16, nsp_cmer3),
    CEOS_F(944, 16, tl_north),        CEOS_F(960, 16, tl_east),
    CEOS_F(976, 16, tr_north),        CEOS_F(992, 16, tr_east),
    CEOS_F(1008, 16, br_north),       CEOS_F(1024, 16, br_east),
    CEOS_F(1040, 16, bl_north),       CEOS_F(1056, 16, bl_east),
    CEOS_F(1072, 16, tl_lat),         CEOS_F(1088, 16, tl_lon),
    CEOS_F(1104, 16, tr_lat),         CEOS_F(1120, 16, tr_lon),
    CEOS_F(1136, 16, br_lat),         CEOS_F(1152, 16, br_lon),
    CEOS_F(1168, 16, bl_lat),         CEOS_F(1184, 16, bl_lon),
    CEOS_F(1200, 16, tl_height),      CEOS_F(1216, 16, tr_height),
    CEOS_F(1232, 16, br_height),      CEOS_F(1248, 16, bl_height),
    CEOS_F(1264, 20, ls2map_coef[0]), CEOS_F(1404, 20, ls2map_coef[7]),
    CEOS_F(1424, 20, map2ls_coef[0]), CEOS_F(1564, 20, map2ls_coef[7]),
};

TEST(CeosMapProjection, EveryFieldAtItsPosition) {
  CeosRecordBuilder r = blank_record(1620, 20);
  put_layout(r, layout);
  // Fills the gap between nsp_cmer3, which ends at 880, and tl_north at 944. The text holds a
  // number, so a field read from the wrong place would not simply come out blank.
  r.A(880, 64, "SPARE BYTES THAT NEVER REACH THE STRUCTURE  123.5");
  // The structure starts out filled, so a member the decoder skips shows up as a mismatch.
  auto q = filled_record<R>();
  Code_MPDR(r.data(), &q, 1);
  expect_layout(q, layout);
  expect_reencodes_identically<R>(r, Code_MPDR);
}

TEST(CeosMapProjection, SlantRangeRecordWithBlanksDecodesZeros) {
  CeosRecordBuilder r = blank_record(1620, 20);
  r.A(28, 32, "SLANT RANGE").F(172, 16, 7167254.5).F(188, 16, 790123.25).A(476, 4, "6");
  // With '#' in the structure beforehand, the zeros expected below can only come from decoding
  // blank fields.
  auto q = filled_record<R>('#');
  Code_MPDR(r.data(), &q, 1);
  // Text keeps its blank padding to the full width of 32.
  EXPECT_STREQ(q.proj_desc, "SLANT RANGE                     ");
  // Both distances have binary fractions (.5 and .25), so exact comparison holds.
  EXPECT_EQ(q.geocentre_dist, 7167254.5);
  EXPECT_EQ(q.plat_alt, 790123.25);
  EXPECT_STREQ(q.utm_zone_sig, "6   "); // kept as text
  EXPECT_EQ(q.n_pixels, 0);
  EXPECT_EQ(q.tl_lat, 0.0);
  EXPECT_EQ(q.bl_height, 0.0);
  // Covers elements 1 to 6 too, which the layout table leaves out.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(q.ls2map_coef[k], 0.0);
    EXPECT_EQ(q.map2ls_coef[k], 0.0);
  }
}

} // namespace
