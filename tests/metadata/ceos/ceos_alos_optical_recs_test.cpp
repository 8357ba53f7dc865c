// ALOS optical records (scene header, ancillary map projection) and the
// volume directory records.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

// Checks that the coders for the ALOS optical scene header, the ALOS map projection and the volume
// directory records find each listed field at its byte position. In the layout tests a table
// drives both ends: put_layout writes the fields into a raw record, the coder decodes that into a
// struct filled beforehand, and expect_layout compares the struct with the same table. The coder
// is then handed on to a check of the opposite direction. The last test has no table and compares
// decoded members with literal texts and numbers.
TEST(CeosSceneHeader, EveryFieldAtItsPosition) {
  using R = scene_header_rec;
  const std::vector<LayoutField<R>> layout = {
      CEOS_A(20, 16, product_id),      CEOS_A(36, 16, uncorr_sc_id),
      CEOS_F(52, 16, sc_lat),          CEOS_F(68, 16, sc_lon),
      CEOS_F(84, 16, sc_line),         CEOS_F(100, 16, sc_sample),
      CEOS_A(116, 32, sc_time),        CEOS_I(148, 16, time_off),
      CEOS_A(164, 16, sc_shift),       CEOS_I(180, 16, orbit_cycle),
      CEOS_A(196, 16, sc_id),          CEOS_F(212, 16, sc_lat2),
      CEOS_F(228, 16, sc_lon2),        CEOS_F(244, 16, sc_line2),
      CEOS_F(260, 16, sc_sample2),     CEOS_A(276, 16, orient_angle),
      CEOS_A(292, 16, inc_angle),      CEOS_A(308, 16, mission_id),
      CEOS_A(324, 16, sensor_id),      CEOS_I(340, 16, orbit),
      CEOS_A(356, 16, orbit_dir),      CEOS_A(372, 16, off_nadir_angle),
      CEOS_A(388, 12, blank2),         CEOS_A(400, 8, acq_date),
      CEOS_A(408, 17, center_loc),     CEOS_A(425, 17, blank3),
      CEOS_A(442, 10, sensor_type),    CEOS_A(452, 14, sun_angle),
      CEOS_A(466, 12, proc_code),      CEOS_A(478, 12, project),
      CEOS_A(490, 16, work_scene_id),  CEOS_A(506, 906, blank4),
      CEOS_I(1412, 16, no_bands),      CEOS_I(1428, 16, samples),
      CEOS_I(1444, 16, lines),         CEOS_A(1460, 32, blank5),
      CEOS_I(1492, 16, radio_res),     CEOS_A(1508, 16, blank6),
      CEOS_A(1524, 16, level_opt),     CEOS_A(1540, 16, resample),
      CEOS_A(1556, 16, map_proj),      CEOS_A(1572, 16, corr_level),
      CEOS_I(1588, 16, proj_recs),     CEOS_I(1604, 16, radio_recs),
      CEOS_A(1620, 32, blank7),        CEOS_I(1652, 64, eff_bands),
      CEOS_A(1716, 16, img_format),    CEOS_F(1732, 16, lat_ul),
      CEOS_F(1748, 16, lon_ul),        CEOS_F(1764, 16, lat_ur),
      CEOS_F(1780, 16, lon_ur),        CEOS_F(1796, 16, lat_ll),
      CEOS_F(1812, 16, lon_ll),        CEOS_F(1828, 16, lat_lr),
      CEOS_F(1844, 16, lon_lr),        CEOS_A(1860, 2, time_sys_status),
      CEOS_A(1862, 2, abs_nav_status), CEOS_A(1864, 2, att_det_flag),
      CEOS_A(1866, 2, acc_orbit),      CEOS_A(1868, 2, acc_att),
      CEOS_A(1870, 2, yaw_flag)};
  // The table ends at 1872, so the rest of the 4680 bytes belongs to none of its entries.
  CeosRecordBuilder r = blank_record(4680, 18);
  put_layout(r, layout);
  // The text ends at 12 + 8 = 20, where product_id starts, so writing it after put_layout disturbs
  // no field. A coder that began reading at 12 would bring it into product_id.
  r.A(12, 8, "NOTREAD!"); // bytes 12-19 are not part of any field
  auto q = filled_record<R>();
  // The last argument 1 selects decoding, from the record's bytes into the struct; the value
  // coders take 0 for the way back.
  Code_SHR(r.data(), &q, 1);
  expect_layout(q, layout);
  expect_reencodes_identically<R>(r, Code_SHR);
}

TEST(CeosAlosMapProjection, EveryFieldAtItsPosition) {
  using R = alos_map_proj_rec;
  // Some arrays are only sampled: element k starts at the array's start plus k times the element
  // width. For coef that gives 956 + 10 * 24 = 1196 and 956 + 39 * 24 = 1892, so a wrong step
  // between elements shows up in the later samples. The jump from 348 to 380 is the unlisted
  // reals2[2] at 364, and the one from 492 to 524 is reals4[1] at 508.
  const std::vector<LayoutField<R>> layout = {CEOS_I(12, 16, ints1[0]),
                                              CEOS_I(28, 16, ints1[1]),
                                              CEOS_F(44, 16, pixel_spacing),
                                              CEOS_F(60, 16, line_spacing),
                                              CEOS_F(76, 16, real1),
                                              CEOS_I(92, 4, hemisphere),
                                              CEOS_I(96, 12, int1),
                                              CEOS_A(108, 32, text1),
                                              CEOS_F(140, 16, reals1[0]),
                                              CEOS_F(156, 16, reals1[1]),
                                              CEOS_A(172, 32, text2),
                                              CEOS_F(204, 16, real2),
                                              CEOS_A(220, 112, text3),
                                              CEOS_F(332, 16, reals2[0]),
                                              CEOS_F(348, 16, reals2[1]),
                                              CEOS_F(380, 16, reals2[3]),
                                              CEOS_A(396, 32, text4),
                                              CEOS_F(428, 16, reals3[0]),
                                              CEOS_F(444, 16, reals3[1]),
                                              CEOS_A(460, 32, text5),
                                              CEOS_F(492, 16, reals4[0]),
                                              CEOS_F(524, 16, reals4[2]),
                                              CEOS_F(540, 16, map_pixel_spacing),
                                              CEOS_F(556, 16, map_line_spacing),
                                              CEOS_A(572, 48, text6),
                                              CEOS_F(620, 16, reals5[0]),
                                              CEOS_F(700, 16, reals5[5]),
                                              CEOS_A(716, 16, text7),
                                              CEOS_F(732, 16, reals6[0]),
                                              CEOS_F(748, 16, reals6[1]),
                                              CEOS_A(764, 16, ellipsoid),
                                              CEOS_F(780, 16, semi_major),
                                              CEOS_F(796, 16, semi_minor),
                                              CEOS_A(812, 16, datum),
                                              CEOS_A(828, 128, text8),
                                              CEOS_F(956, 24, coef[0]),
                                              CEOS_F(1196, 24, coef[10]),
                                              CEOS_F(1892, 24, coef[39])};
  CeosRecordBuilder r = blank_record(4680, 36);
  put_layout(r, layout);
  auto q = filled_record<R>();
  Code_AMPR(r.data(), &q, 1);
  // Only members named in the table are judged here, so an array element left out of it can decode
  // wrongly without failing this line.
  expect_layout(q, layout);
  expect_reencodes_identically<R>(r, Code_AMPR);
}

// The three layouts field by field, each field starting where the one
// before it ends (positions from 0 at the header).
TEST(CeosVolumeDirectory, EveryFieldAtItsPosition) {
  {
    using R = volume_descriptor_rec;
    // The last field ends at 260 + 100 = 360, exactly the record's length, so no field can grow
    // without another one shrinking.
    const std::vector<LayoutField<R>> layout = {
        CEOS_A(12, 2, ascii_flag),      CEOS_A(14, 2, spare1),
        CEOS_A(16, 12, format_doc),     CEOS_A(28, 2, format_ver),
        CEOS_A(30, 2, format_rev),      CEOS_A(32, 12, software_id),
        CEOS_A(44, 16, phys_vol_id),    CEOS_A(60, 16, logical_vol_id),
        CEOS_A(76, 16, vol_set_id),     CEOS_I(92, 8, phys_vol_count),
        CEOS_I(100, 4, first_phys_vol), CEOS_I(104, 4, last_phys_vol),
        CEOS_I(108, 4, curr_phys_vol),  CEOS_A(112, 8, creation_date),
        CEOS_A(120, 8, creation_time),  CEOS_A(128, 12, country),
        CEOS_A(140, 8, agency),         CEOS_A(148, 12, facility),
        CEOS_I(160, 4, n_file_ptrs),    CEOS_I(164, 4, n_vol_recs),
        CEOS_A(168, 92, spare2),        CEOS_A(260, 100, local_use)};
    CeosRecordBuilder r = blank_record(360, 192);
    put_layout(r, layout);
    // Both coders must read the same struct from the same layout. The braced list compiles only
    // while they share one function type.
    for (auto code : {Code_VDR, Code_NVDR}) {
      // A new struct for each coder keeps the second from passing on members the first one
      // decoded. The '#' fill leaves no ready-made terminator in the text members.
      auto q = filled_record<R>('#');
      code(r.data(), &q, 1);
      expect_layout(q, layout);
      expect_reencodes_identically<R>(r, code);
    }
  }
  {
    using R = file_pointer_rec;
    // Descriptive texts are followed by a separate 4-byte code, as file_class at 64 - 28 = 36 is
    // by file_class_code at 64. A shift by one field would therefore mix a long text with a short
    // code.
    const std::vector<LayoutField<R>> layout = {
        CEOS_A(12, 2, ascii_flag),         CEOS_A(14, 2, spare1),
        CEOS_I(16, 4, file_num),           CEOS_A(20, 16, file_name),
        CEOS_A(36, 28, file_class),        CEOS_A(64, 4, file_class_code),
        CEOS_A(68, 28, data_type),         CEOS_A(96, 4, data_type_code),
        CEOS_I(100, 8, n_records),         CEOS_I(108, 8, first_rec_len),
        CEOS_I(116, 8, max_rec_len),       CEOS_A(124, 12, rec_len_type),
        CEOS_A(136, 4, rec_len_type_code), CEOS_I(140, 4, phys_vol),
        CEOS_I(144, 8, first_rec),         CEOS_I(152, 8, last_rec),
        CEOS_A(160, 100, spare2),          CEOS_A(260, 100, local_use)};
    CeosRecordBuilder r = blank_record(360, 219);
    put_layout(r, layout);
    // The two file pointer coders are held to one layout, again with a fresh struct for each.
    for (auto code : {Code_LFPR, Code_DFPR}) {
      auto q = filled_record<R>('#');
      code(r.data(), &q, 1);
      expect_layout(q, layout);
      expect_reencodes_identically<R>(r, code);
    }
  }
  {
    using R = text_rec;
    const std::vector<LayoutField<R>> layout = {
        CEOS_A(12, 2, ascii_flag),    CEOS_A(14, 2, cont_flag),
        CEOS_A(16, 40, product_type), CEOS_A(56, 60, product_create),
        CEOS_A(116, 40, phys_vol_id), CEOS_A(156, 40, scene_id),
        CEOS_A(196, 40, scene_loc),   CEOS_A(236, 20, copyright_info),
        CEOS_A(256, 104, spare)};
    // The text record has the same 360-byte length, filled to the end by spare at 256 + 104.
    CeosRecordBuilder r = blank_record(360, 18);
    put_layout(r, layout);
    auto q = filled_record<R>('#');
    Code_TR(r.data(), &q, 1);
    expect_layout(q, layout);
    expect_reencodes_identically<R>(r, Code_TR);
  }
  // This function takes neither record nor struct, so its return value is all there is to compare.
  EXPECT_EQ(Code_LHDR(), 0);
}

// The start of a volume directory file as a product carries it: the volume
// descriptor, then the leader's file pointer, each 360 bytes, typed by hand
// from the published layout (byte n of the documentation is position n - 1).
TEST(CeosVolumeDirectory, VolumeFileReadsItsOwnTexts) {
  CeosRecordBuilder v = blank_record(360, 192);
  // A text shorter than its field is padded with blanks, so "A" in two bytes is expected back as
  // "A ". Position 14, spare1, is not set here.
  v.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT").A(28, 2, "A").A(30, 2, "A");
  v.A(32, 12, "PRSS1.000").A(44, 16, "ALOS2 P0000001").A(60, 16, "ALOS2 L0000001");
  // The layout has one 8-byte integer at 92, but four numbers go into it here, so they are written
  // as text. No expectation below reads that member.
  v.A(76, 16, "ALOS2 S0000001").A(92, 8, " 1 1 1 1").I(100, 4, 1).I(104, 4, 1).I(108, 4, 1);
  v.A(112, 8, "20150101").A(120, 8, "01234500").A(128, 12, "JAPAN").A(140, 8, "JAXA");
  v.A(148, 12, "EOC").I(160, 4, 6).I(164, 4, 8);
  // With '#' in every text member beforehand, the string comparisons below pass only if the coder
  // writes the terminator itself.
  volume_descriptor_rec vd = filled_record<volume_descriptor_rec>('#');
  Code_VDR(v.data(), &vd, 1);
  EXPECT_STREQ(vd.ascii_flag, "A ");
  // These 12 characters fill the field completely, so the terminator has to lie in a thirteenth
  // byte of the member.
  EXPECT_STREQ(vd.format_doc, "CEOS-SAR-CCT");
  // Decoding does not trim: 9 characters in a 12-byte field come back with 3 blanks.
  EXPECT_STREQ(vd.software_id, "PRSS1.000   ");
  EXPECT_STREQ(vd.phys_vol_id, "ALOS2 P0000001  ");
  EXPECT_STREQ(vd.creation_date, "20150101");
  EXPECT_STREQ(vd.country, "JAPAN       ");
  EXPECT_STREQ(vd.agency, "JAXA    ");
  EXPECT_STREQ(vd.facility, "EOC         ");
  EXPECT_EQ(vd.n_file_ptrs, 6);
  EXPECT_EQ(vd.n_vol_recs, 8);

  CeosRecordBuilder f = blank_record(360, 219);
  f.A(12, 2, "A").I(16, 4, 2).A(20, 16, "LED-ALOS2012345").A(36, 28, "SAR LEADER FILE");
  f.A(64, 4, "SARL").A(68, 28, "MIXED BINARY AND ASCII").A(96, 4, "MBAA").I(100, 8, 8);
  // The two lengths differ on purpose of the check: adjacent 8-byte fields read in the wrong order
  // would swap 720 and 1540000.
  f.I(108, 8, 720).I(116, 8, 1540000).A(124, 12, "VARIABLE LGT").A(136, 4, "VARE");
  // Two 2-byte numbers fill positions 140 to 143, which the layout above treats as the single
  // integer phys_vol; that member is not compared below.
  f.I(140, 2, 1).I(142, 2, 1).I(144, 8, 1).I(152, 8, 8);
  file_pointer_rec fp = filled_record<file_pointer_rec>('#');
  // Only Code_LFPR runs on this record; Code_DFPR is covered by the layout test above.
  Code_LFPR(f.data(), &fp, 1);
  EXPECT_EQ(fp.file_num, 2);
  // The name has 15 characters in a 16-byte field, hence the one blank at its end.
  EXPECT_STREQ(fp.file_name, "LED-ALOS2012345 ");
  EXPECT_STREQ(fp.file_class, "SAR LEADER FILE             ");
  EXPECT_STREQ(fp.file_class_code, "SARL");
  EXPECT_STREQ(fp.data_type_code, "MBAA");
  EXPECT_EQ(fp.n_records, 8);
  EXPECT_EQ(fp.first_rec_len, 720);
  EXPECT_EQ(fp.max_rec_len, 1540000);
  EXPECT_STREQ(fp.rec_len_type, "VARIABLE LGT");
  EXPECT_EQ(fp.first_rec, 1);
  EXPECT_EQ(fp.last_rec, 8);
}

} // namespace
