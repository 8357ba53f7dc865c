// ALOS optical records: the scene header and the ancillary map projection
// record.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

// Reads or writes the scene header through one list of fields, with dir handed to FieldCoder to
// set the direction. Each call gives the field's width and its offset in bf. From 20 on the fields
// are contiguous: sc_time is 32 wide at 116, so time_off starts at 148. Since every offset is
// spelled out, changing a width means moving all later offsets too.
int Code_SHR(unsigned char *bf, scene_header_rec *q, int dir) {
  FieldCoder c(bf, dir);
  // 12-19 are not read
  c.A<16>(20, q->product_id);
  c.A<16>(36, q->uncorr_sc_id);
  c.F<16>(52, q->sc_lat);
  c.F<16>(68, q->sc_lon);
  c.F<16>(84, q->sc_line);
  c.F<16>(100, q->sc_sample);
  c.A<32>(116, q->sc_time);
  c.I<16>(148, q->time_off);
  c.A<16>(164, q->sc_shift);
  c.I<16>(180, q->orbit_cycle);
  c.A<16>(196, q->sc_id);
  c.F<16>(212, q->sc_lat2);
  c.F<16>(228, q->sc_lon2);
  c.F<16>(244, q->sc_line2);
  c.F<16>(260, q->sc_sample2);
  c.A<16>(276, q->orient_angle);
  c.A<16>(292, q->inc_angle);
  c.A<16>(308, q->mission_id);
  c.A<16>(324, q->sensor_id);
  c.I<16>(340, q->orbit);
  c.A<16>(356, q->orbit_dir);
  c.A<16>(372, q->off_nadir_angle);
  c.A<12>(388, q->blank2);
  c.A<8>(400, q->acq_date);
  c.A<17>(408, q->center_loc);
  c.A<17>(425, q->blank3);
  c.A<10>(442, q->sensor_type);
  c.A<14>(452, q->sun_angle);
  c.A<12>(466, q->proc_code);
  c.A<12>(478, q->project);
  c.A<16>(490, q->work_scene_id);
  c.A<906>(506, q->blank4);
  c.I<16>(1412, q->no_bands);
  c.I<16>(1428, q->samples);
  c.I<16>(1444, q->lines);
  c.A<32>(1460, q->blank5);
  c.I<16>(1492, q->radio_res);
  c.A<16>(1508, q->blank6);
  c.A<16>(1524, q->level_opt);
  c.A<16>(1540, q->resample);
  c.A<16>(1556, q->map_proj);
  c.A<16>(1572, q->corr_level);
  c.I<16>(1588, q->proj_recs);
  c.I<16>(1604, q->radio_recs);
  c.A<32>(1620, q->blank7);
  c.I<64>(1652, q->eff_bands);
  c.A<16>(1716, q->img_format);
  // The order is fixed by the record: latitude before longitude, corners upper left, upper right,
  // lower left, lower right. Eight fields of 16 fill 1732 to 1859, so time_sys_status follows at
  // 1860.
  double *const corners[] = {&q->lat_ul, &q->lon_ul, &q->lat_ur, &q->lon_ur,
                             &q->lat_ll, &q->lon_ll, &q->lat_lr, &q->lon_lr};
  long pos = 1732;
  for (double *v : corners) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  c.A<2>(1860, q->time_sys_status);
  c.A<2>(1862, q->abs_nav_status);
  c.A<2>(1864, q->att_det_flag);
  c.A<2>(1866, q->acc_orbit);
  c.A<2>(1868, q->acc_att);
  c.A<2>(1870, q->yaw_flag);
  return 0;
}

// The same scheme for the map projection record. Array fields are packed like single ones: the two
// values of ints1 take 12 to 43, and pixel_spacing starts at 44.
int Code_AMPR(unsigned char *bf, alos_map_proj_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.Is<16>(12, 16, q->ints1);
  c.F<16>(44, q->pixel_spacing);
  c.F<16>(60, q->line_spacing);
  c.F<16>(76, q->real1);
  c.I<4>(92, q->hemisphere);
  c.I<12>(96, q->int1);
  c.A<32>(108, q->text1);
  c.Fs<16>(140, 16, q->reals1);
  c.A<32>(172, q->text2);
  c.F<16>(204, q->real2);
  c.A<112>(220, q->text3);
  c.Fs<16>(332, 16, q->reals2);
  c.A<32>(396, q->text4);
  c.Fs<16>(428, 16, q->reals3);
  c.A<32>(460, q->text5);
  c.Fs<16>(492, 16, q->reals4);
  c.F<16>(540, q->map_pixel_spacing);
  c.F<16>(556, q->map_line_spacing);
  c.A<48>(572, q->text6);
  c.Fs<16>(620, 16, q->reals5);
  c.A<16>(716, q->text7);
  c.Fs<16>(732, 16, q->reals6);
  c.A<16>(764, q->ellipsoid);
  c.F<16>(780, q->semi_major);
  c.F<16>(796, q->semi_minor);
  c.A<16>(812, q->datum);
  c.A<128>(828, q->text8);
  // The coefficients are 24 wide, not 16 like the other real fields of this record.
  c.Fs<24>(956, 24, q->coef);
  return 0;
}
