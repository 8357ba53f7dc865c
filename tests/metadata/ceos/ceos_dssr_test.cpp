// Data set summary record: the common part in both eras and the facility- and
// mission-dependent blocks.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

using R = dataset_sum_rec;
// The record must reach past the last annotation entry the tests write: entry 63 starts at 2022 +
// 32 * 63 = 4038 and its text ends at 4070, so 4096 leaves 26 bytes spare.
constexpr std::size_t kLength = 4096;

// The common part as laid out for era 1 (fac_id and mission_id are set by
// each test, so they are not in the table).
const std::vector<LayoutField<R>> &common_part() {
  // Each row is offset, width and member. Some arrays appear by their first and last element,
  // which is enough to catch a wrong stride: ampl_coef[4] has to stand at 534 + 4 * 16 = 598. The
  // table is a function-local static, so the returned reference stays valid for the whole run.
  static const std::vector<LayoutField<R>> fields = {
      CEOS_I(12, 4, seq_num),
      CEOS_I(16, 4, sar_chan),
      CEOS_A(20, 16, product_id),
      CEOS_A(36, 32, scene_des),
      CEOS_A(68, 32, inp_sctim),
      CEOS_A(100, 16, asc_des),
      CEOS_F(116, 16, pro_lat),
      CEOS_F(132, 16, pro_long),
      CEOS_F(148, 16, pro_head),
      CEOS_A(164, 16, ellip_des),
      CEOS_F(180, 16, ellip_maj),
      CEOS_F(196, 16, ellip_min),
      CEOS_F(212, 16, earth_mass),
      CEOS_F(228, 16, grav_const),
      CEOS_F(244, 16, ellip_j[0]),
      CEOS_F(260, 16, ellip_j[1]),
      CEOS_F(276, 16, ellip_j[2]),
      CEOS_F(340, 16, scene_len),
      CEOS_F(356, 16, scene_wid),
      CEOS_I(388, 4, nchn),
      CEOS_A(412, 32, sensor_id),
      CEOS_A(444, 8, revolution),
      CEOS_F(452, 8, plat_lat),
      CEOS_F(460, 8, plat_long),
      CEOS_F(468, 8, plat_head_scene),
      CEOS_F(476, 8, clock_ang),
      CEOS_F(484, 8, incident_ang),
      CEOS_F(492, 8, frequency),
      CEOS_F(500, 16, wave_length),
      CEOS_A(516, 2, motion_comp),
      CEOS_A(518, 16, pulse_code),
      CEOS_F(534, 16, ampl_coef[0]),
      CEOS_F(598, 16, ampl_coef[4]),
      CEOS_F(614, 16, phas_coef[0]),
      CEOS_F(678, 16, phas_coef[4]),
      CEOS_I(694, 8, chirp_ext_ind),
      CEOS_F(710, 16, rng_samp_rate),
      CEOS_F(726, 16, rng_gate),
      CEOS_F(742, 16, rng_length),
      CEOS_A(758, 4, baseband_f),
      CEOS_A(762, 4, rngcmp_f),
      CEOS_F(766, 16, gn_polar),
      CEOS_F(782, 16, gn_cross),
      CEOS_I(798, 8, chn_bits),
      CEOS_A(806, 12, quant_desc),
      CEOS_F(818, 16, i_bias),
      CEOS_F(834, 16, q_bias),
      CEOS_F(850, 16, iq_ratio),
      CEOS_F(866, 16, spare_dss_7),
      CEOS_F(882, 16, spare_dss_8),
      CEOS_F(898, 16, ele_sight),
      CEOS_F(914, 16, mech_sight),
      CEOS_A(930, 4, echo_track),
      CEOS_F(934, 16, prf),
      CEOS_F(950, 16, elev_beam),
      CEOS_F(966, 16, azi_beam),
      CEOS_A(982, 16, sat_bintim),
      CEOS_A(998, 32, sat_clktim),
      CEOS_I(1030, 8, sat_clkinc),
      CEOS_A(1062, 8, sys_id),
      CEOS_A(1070, 8, ver_id),
      CEOS_A(1078, 16, fac_code),
      CEOS_A(1094, 16, lev_code),
      CEOS_A(1110, 32, product_type),
      CEOS_A(1142, 32, algor_id),
      CEOS_F(1174, 16, n_azilok),
      CEOS_F(1190, 16, n_rnglok),
      CEOS_F(1206, 16, bnd_azilok),
      CEOS_F(1222, 16, bnd_rnglok),
      CEOS_F(1238, 16, bnd_azi),
      CEOS_F(1254, 16, bnd_rng),
      CEOS_A(1270, 32, azi_weight),
      CEOS_A(1302, 32, rng_weight),
      CEOS_A(1334, 16, data_inpsrc),
      CEOS_F(1350, 16, rng_res),
      CEOS_F(1366, 16, azi_res),
      CEOS_F(1382, 16, radi_stretch[0]),
      CEOS_F(1398, 16, radi_stretch[1]),
      CEOS_F(1414, 16, alt_dopcen[0]),
      CEOS_F(1446, 16, alt_dopcen[2]),
      CEOS_F(1478, 16, crt_dopcen[0]),
      CEOS_F(1510, 16, crt_dopcen[2]),
      CEOS_A(1526, 8, time_dir_pix),
      CEOS_A(1534, 8, time_dir_lin),
      CEOS_F(1542, 16, alt_rate[0]),
      CEOS_F(1574, 16, alt_rate[2]),
      CEOS_F(1606, 16, crt_rate[0]),
      CEOS_F(1638, 16, crt_rate[2]),
      CEOS_A(1670, 8, line_cont),
      CEOS_A(1678, 4, clutterlock_flg),
      CEOS_A(1682, 4, auto_focus),
      CEOS_F(1686, 16, line_spacing),
      CEOS_F(1702, 16, pixel_spacing),
      CEOS_A(1718, 16, rngcmp_desg),
  };
  return fields;
}

// The eras differ in bytes 292 to 339. Here a 16-byte text comes first, which pushes terrain_h to
// 308 and leaves 8 bytes each for sc_lin and sc_pix. Both layouts end at 340, where the shared
// scene_len begins.
const std::vector<LayoutField<R>> era1_rows = {CEOS_A(292, 16, spare1), CEOS_F(308, 16, terrain_h),
                                               CEOS_F(324, 8, sc_lin), CEOS_F(332, 8, sc_pix)};
// Without the leading text terrain_h moves up to 292, and sc_lin and sc_pix take the full 16 bytes
// each. Decoding a record with the wrong era therefore misreads these members and nothing else in
// the common part.
const std::vector<LayoutField<R>> era0_rows = {CEOS_F(292, 16, terrain_h), CEOS_F(308, 16, sc_lin),
                                               CEOS_F(324, 16, sc_pix)};

// The three dependent blocks all start at 1766, so the same bytes mean different things depending
// on facility and mission. This one ends at 1968.
const std::vector<LayoutField<R>> scansar_block = {CEOS_I(1766, 2, no_beams),
                                                   CEOS_A(1768, 4, beam1),
                                                   CEOS_A(1772, 4, beam2),
                                                   CEOS_A(1776, 4, beam3),
                                                   CEOS_A(1780, 4, beam4),
                                                   CEOS_F(1784, 8, prf1),
                                                   CEOS_F(1792, 8, prf2),
                                                   CEOS_F(1800, 8, prf3),
                                                   CEOS_F(1808, 8, prf4),
                                                   CEOS_F(1816, 8, rng_gate1),
                                                   CEOS_F(1824, 8, rng_gate2),
                                                   CEOS_F(1832, 8, rng_gate3),
                                                   CEOS_F(1840, 8, rng_gate4),
                                                   CEOS_I(1848, 4, tot_pls_burst),
                                                   CEOS_I(1852, 4, val_pls_burst),
                                                   CEOS_I(1856, 8, az_ovlp_nxt_img),
                                                   CEOS_I(1864, 8, rg_off_nxt_img),
                                                   CEOS_A(1872, 32, cal_params_file),
                                                   CEOS_A(1904, 32, scan_results_file),
                                                   CEOS_A(1936, 16, scanner_version),
                                                   CEOS_A(1952, 16, decode_version)};

// The shortest block, ending at 1886. Written over another block it replaces only the front of it,
// and the later bytes of the other block stay in the record.
const std::vector<LayoutField<R>> time_block = {
    CEOS_F(1766, 16, rng_time[0]),    CEOS_F(1782, 16, rng_time[1]),
    CEOS_F(1798, 16, rng_time[2]),    CEOS_A(1814, 24, az_time_first),
    CEOS_A(1838, 24, az_time_center), CEOS_A(1862, 24, az_time_last)};

// The longest block: incid_a[5] stands at 1886 + 5 * 20 = 1986 and ends at 2006, exactly where the
// annotation count of era 0 begins.
const std::vector<LayoutField<R>> alos_block = {
    CEOS_I(1766, 4, cal_data_indicator), CEOS_I(1770, 8, start_cal_up),
    CEOS_I(1778, 8, stop_cal_up),        CEOS_I(1786, 8, start_cal_bottom),
    CEOS_I(1794, 8, stop_cal_bottom),    CEOS_I(1802, 4, prf_switch),
    CEOS_I(1806, 8, line_prf_switch),    CEOS_F(1814, 16, beam_center_dir),
    CEOS_I(1830, 4, yaw_steering),       CEOS_I(1834, 4, param_table),
    CEOS_F(1838, 16, off_nadir_angle),   CEOS_I(1854, 4, ant_beam_num),
    CEOS_F(1886, 20, incid_a[0]),        CEOS_F(1986, 20, incid_a[5])};

// A record with the common part of the era, the facility and mission texts,
// and `block` written at its positions.
CeosRecordBuilder dssr_record(int era, const std::string &fac, const std::string &mission,
                              const std::vector<LayoutField<R>> &block) {
  // The block goes in last, after the common part and the era rows. An empty block leaves the area
  // from 1766 blank, and a test may still add to the returned record.
  CeosRecordBuilder r = blank_record(kLength, 10);
  put_layout(r, common_part());
  put_layout(r, era == 1 ? era1_rows : era0_rows);
  // Both texts fit gaps in the common table: 396 to 411 lies just before sensor_id at 412, and
  // 1046 to 1061 just before sys_id at 1062. Widening either would overwrite its neighbour.
  r.A(1046, 16, fac).A(396, 16, mission);
  put_layout(r, block);
  return r;
}

TEST(CeosDataSetSummary, CommonPartInBothEras) {
  for (int era : {1, 0}) {
    SCOPED_TRACE("era " + std::to_string(era));
    CeosRecordBuilder r = dssr_record(era, "NONE", "NONE", {});
    // The structure starts out full of '#', so a member the decoder skips can be told from one it
    // set to blank or zero.
    auto q = filled_record<R>('#');
    Code_DSSR(r.data(), &q, era, 1);
    expect_layout(q, common_part());
    expect_layout(q, era == 1 ? era1_rows : era0_rows);
    // The text keeps its trailing blanks after decoding. Code that compares facility names has to
    // allow for the padding.
    EXPECT_STREQ(q.fac_id, "NONE            ");
    if (era == 0) {
      EXPECT_EQ(q.spare1[0], '#'); // era 0 does not fill it
    }
  }
}

// Which block a record takes, by facility text, mission text and era.
TEST(CeosDataSetSummary, FacilityPartFollowsFacilityMissionAndEra) {
  struct Case {
    const char *fac;
    const char *mission;
    int era;
    const std::vector<LayoutField<R>> *block; // null: no facility part
  };
  // The rows fix the order of the decisions. A facility match comes first, so QOR with ALOS still
  // takes the beam block. Matching is case sensitive: "qor" fails as a facility, and the ALOS
  // mission then decides, while "es" with ERS-1 has no such second chance and takes no block.
  const Case cases[] = {
      {"QOR", "ALOS", 1, &scansar_block}, // QOR wins over the mission
      {"QORX-FAC", "RSAT-1", 1, &scansar_block},
      {"ES", "ERS-2", 1, &time_block},
      {"ESRIN-LONGNAME", "ENVISAT", 1, &time_block}, // two letters compared
      {"D-PAF", "ERS-1", 1, &time_block},
      {"I-PAF", "ERS-1", 1, &time_block},
      {"DERA", "ERS-1", 1, &time_block},
      {"CSTARS", "ERS-2", 1, &time_block},
      {"CSTARS", "ALOS", 1, &alos_block}, // CSTARS without ERS: the mission decides
      {"CSTARS", "RSAT-1", 1, nullptr},
      {"EOC", "ALOS", 1, &alos_block},
      {"es", "ERS-1", 1, nullptr}, // lower case matches nothing
      {"qor", "ALOS", 1, &alos_block},
      {"ZQX", "RSAT-1", 1, nullptr}, // an unknown facility
  };
  // These are pointers to the same tables the cases name, so the loop below can tell the expected
  // block by comparing addresses.
  const std::vector<const std::vector<LayoutField<R>> *> blocks = {&scansar_block, &time_block,
                                                                   &alos_block};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fac) + " / " + c.mission);
    // Every block is written (they overlap), the expected one last so that
    // its values stand in the record.
    CeosRecordBuilder r = dssr_record(c.era, c.fac, c.mission, {});
    // A case without a block gets all three written. The area from 1766 is then full of values,
    // and a decoder that wrongly read any of them would change a member checked below.
    for (const auto *b : blocks)
      if (b != c.block)
        put_layout(r, *b);
    if (c.block)
      put_layout(r, *c.block);
    auto q = filled_record<R>('#');
    Code_DSSR(r.data(), &q, c.era, 1);
    if (c.block)
      expect_layout(q, *c.block);
    // The members of the other blocks keep what the structure held.
    const auto untouched = filled_record<R>('#');
    // One member stands for each block not expected. If the choice of block changes, these probes
    // show a second block being decoded on top of the right one.
    if (c.block != &scansar_block) {
      EXPECT_EQ(q.no_beams, untouched.no_beams);
    }
    if (c.block != &time_block) {
      // The 25 bytes are the 24 characters of the field and the byte after them, so a stray
      // terminator is noticed as well.
      EXPECT_EQ(0, std::memcmp(q.az_time_first, untouched.az_time_first, 25));
    }
    if (c.block != &alos_block) {
      EXPECT_EQ(q.start_cal_up, untouched.start_cal_up);
    }
    // The annotation count must not be read for these records; the era 0 test below covers the
    // case where it is.
    EXPECT_EQ(q.annot_pts, untouched.annot_pts);
    // The helper expects a codec taking buffer, structure and direction. Code_DSSR also wants the
    // era, so the lambda binds the one this case was built with.
    expect_reencodes_identically<R>(
        r, [era = c.era](unsigned char *bf, R *s, int dir) { return Code_DSSR(bf, s, era, dir); });
  }
}

TEST(CeosDataSetSummary, AnnotationPointsOfEraZeroAreCountedAndClipped) {
  // count is what the record holds and stored is what annot_pts must become. 100 is cut to 63,
  // while 63 itself passes unchanged. A negative count is kept as it is, -5 staying -5, and yields
  // no points.
  struct Case {
    int count;
    int stored;
  };
  for (const Case c : {Case{3, 3}, Case{100, 63}, Case{0, 0}, Case{-5, -5}, Case{63, 63}}) {
    SCOPED_TRACE(c.count);
    // QOR would select the beam block in era 1. Using it here lets the last check of the loop show
    // that era 0 ignores that block whatever the facility.
    CeosRecordBuilder r = dssr_record(0, "QOR", "RSAT-1", {});
    r.I(2006, 8, c.count);
    // An entry takes 32 bytes: line number, pixel number and a 16-byte text. 64 entries are
    // written, one more than the limit, so for a count of 100 entry 63 is present in the record
    // and must still be left alone.
    for (int i = 0; i < 64; ++i)
      r.I(2022 + 32 * i, 8, 1000 + i)
          .I(2030 + 32 * i, 8, 2000 + i)
          .A(2038 + 32 * i, 16, "POINT " + std::to_string(i));
    auto q = filled_record<R>('#');
    Code_DSSR(r.data(), &q, 0, 1);
    EXPECT_EQ(q.annot_pts, c.stored);
    const auto untouched = filled_record<R>('#');
    for (int i = 0; i < 64; ++i) {
      // For the counts 0 and -5 this is false from the start, so all 64 entries are checked as
      // untouched.
      if (i < c.stored) {
        EXPECT_EQ(q.annot_line[i], 1000 + i);
        EXPECT_EQ(q.annot_pixel[i], 2000 + i);
        // The text stays padded to 16 characters: "POINT 5" has 7 and needs 9 blanks, "POINT 10"
        // has 8 and needs 8.
        EXPECT_EQ(std::string(q.annot_text[i]),
                  "POINT " + std::to_string(i) + std::string(i < 10 ? 9 : 8, ' '));
      } else {
        EXPECT_EQ(q.annot_line[i], untouched.annot_line[i]) << i;
      }
    }
    EXPECT_EQ(q.no_beams, untouched.no_beams); // era 0 reads no beam block
  }
}

} // namespace
