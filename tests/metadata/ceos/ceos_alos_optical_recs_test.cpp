// ALOS optical records (scene header, ancillary map projection) and the
// volume directory records.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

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
  CeosRecordBuilder r = blank_record(4680, 18);
  put_layout(r, layout);
  r.A(12, 8, "NOTREAD!"); // bytes 12-19 are not part of any field
  auto q = filled_record<R>();
  Code_SHR(r.data(), &q, 1);
  expect_layout(q, layout);
  expect_reencodes_identically<R>(r, Code_SHR);
}

TEST(CeosAlosMapProjection, EveryFieldAtItsPosition) {
  using R = alos_map_proj_rec;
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
  expect_layout(q, layout);
  expect_reencodes_identically<R>(r, Code_AMPR);
}

TEST(CeosVolumeDirectory, RecordsDecodeWithoutTerminators) {
  CeosRecordBuilder v = blank_record(376, 192);
  v.A(12, 3, "A").A(18, 13, "CEOS-SAR").A(37, 13, "SKYVOL 3.1").A(50, 17, "VOLUME 0001");
  v.I(101, 8, 12).I(109, 4, 1).I(113, 4, 2).I(117, 4, 3).A(121, 9, "20070412");
  v.A(139, 13, "JAPAN").A(161, 13, "EOC").I(174, 4, 5).I(178, 4, 9).A(275, 101, "LOCAL USE");
  volume_descriptor_rec vd = filled_record<volume_descriptor_rec>('#');
  Code_VDR(v.data(), &vd, 1);
  EXPECT_EQ(exact(vd.ascii_flag, 3), "A  ");
  EXPECT_EQ(exact(vd.format_doc, 13), "CEOS-SAR     ");
  EXPECT_EQ(exact(vd.phys_vol_id, 17), "VOLUME 0001      ");
  EXPECT_EQ(vd.phys_vol_count, 12);
  EXPECT_EQ(vd.curr_phys_vol, 3);
  EXPECT_EQ(exact(vd.creation_date, 9), "20070412 ");
  EXPECT_EQ(exact(vd.facility, 13), "EOC          ");
  EXPECT_EQ(vd.n_file_ptrs, 5);
  EXPECT_EQ(vd.n_vol_recs, 9);
  EXPECT_EQ(exact(vd.local_use, 101).substr(0, 9), "LOCAL USE");
  volume_descriptor_rec nvd = filled_record<volume_descriptor_rec>('#');
  Code_NVDR(v.data(), &nvd, 1);
  EXPECT_EQ(0, std::memcmp(&vd, &nvd, sizeof vd));
  expect_reencodes_identically<volume_descriptor_rec>(v, Code_VDR);

  CeosRecordBuilder f = blank_record(371, 219);
  f.I(18, 4, 3).A(22, 17, "LED-ALPSRP0001").A(39, 29, "SAR LEADER FILE").I(107, 8, 9);
  f.I(115, 8, 720).I(123, 8, 5000).I(149, 4, 1).I(153, 8, 1).I(161, 8, 9).A(270, 101, "END");
  file_pointer_rec fp = filled_record<file_pointer_rec>();
  Code_LFPR(f.data(), &fp, 1);
  EXPECT_EQ(fp.file_num, 3);
  EXPECT_EQ(exact(fp.file_name, 17), "LED-ALPSRP0001   ");
  EXPECT_EQ(fp.n_records, 9);
  EXPECT_EQ(fp.max_rec_len, 5000);
  EXPECT_EQ(fp.last_rec, 9);
  EXPECT_EQ(exact(fp.local_use, 3), "END");
  expect_reencodes_identically<file_pointer_rec>(f, Code_DFPR);

  CeosRecordBuilder t = blank_record(369, 18);
  t.A(18, 41, "PRODUCT:L1.5").A(120, 41, "VOLUME 0001").A(243, 21, "COPYRIGHT").A(264, 105, "X");
  text_rec tr = filled_record<text_rec>();
  Code_TR(t.data(), &tr, 1);
  EXPECT_EQ(exact(tr.product_type, 12), "PRODUCT:L1.5");
  EXPECT_EQ(exact(tr.phys_vol_id, 11), "VOLUME 0001");
  EXPECT_EQ(exact(tr.copyright_info, 21), "COPYRIGHT            ");
  EXPECT_EQ(exact(tr.spare, 2), "X ");
  expect_reencodes_identically<text_rec>(t, Code_TR);
  EXPECT_EQ(Code_LHDR(), 0);
}

} // namespace
