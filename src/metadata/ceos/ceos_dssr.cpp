// Data set summary record: a common part for every product and a part that
// depends on the processing facility and the mission.

#include "ceos_records.h"

#include <cstring>

#include "ceos_coding_internal.h"

using qor_ceos_detail::clip_count;
using qor_ceos_detail::FieldCoder;

namespace {

// True when the text starts with the literal. strncmp reads no further than the literal's length,
// so the text must be terminated or at least that long; whatever follows the prefix is ignored, so
// "ERS" also matches "ERS2".
bool begins(const char *text, const char *literal) {
  return std::strncmp(text, literal, std::strlen(literal)) == 0;
}

// Positions are byte offsets in the record, and the same calls serve decoding and encoding, so
// both directions share this one layout. The template number is the field's width. Where the next
// position lies further on, the bytes between are not converted, as with 372 to 387 between
// scene_wid and nchn.
void code_common_part(FieldCoder &c, dataset_sum_rec *q, int era) {
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->sar_chan);
  c.A<16>(20, q->product_id);
  c.A<32>(36, q->scene_des);
  c.A<32>(68, q->inp_sctim);
  c.A<16>(100, q->asc_des);
  c.F<16>(116, q->pro_lat);
  c.F<16>(132, q->pro_long);
  c.F<16>(148, q->pro_head);
  c.A<16>(164, q->ellip_des);
  c.F<16>(180, q->ellip_maj);
  c.F<16>(196, q->ellip_min);
  c.F<16>(212, q->earth_mass);
  c.F<16>(228, q->grav_const);
  // There is room for three values of 16 characters here: 244 + 3 * 16 = 292, where the next field
  // starts.
  c.Fs<16>(244, 16, q->ellip_j);
  // Both layouts fill the same 48 bytes, 292 to 339: three fields of 16, or two of 16 and two of
  // 8. The fields from 340 on therefore need no era test, while a wrong era would misplace
  // terrain_h, sc_lin and sc_pix.
  if (era == 0) {
    c.F<16>(292, q->terrain_h);
    c.F<16>(308, q->sc_lin);
    c.F<16>(324, q->sc_pix);
  } else {
    c.A<16>(292, q->spare1);
    c.F<16>(308, q->terrain_h);
    c.F<8>(324, q->sc_lin);
    c.F<8>(332, q->sc_pix);
  }
  c.F<16>(340, q->scene_len);
  c.F<16>(356, q->scene_wid);
  c.I<4>(388, q->nchn);
  c.A<16>(396, q->mission_id);
  c.A<32>(412, q->sensor_id);
  c.A<8>(444, q->revolution);
  c.F<8>(452, q->plat_lat);
  c.F<8>(460, q->plat_long);
  c.F<8>(468, q->plat_head_scene);
  c.F<8>(476, q->clock_ang);
  c.F<8>(484, q->incident_ang);
  c.F<8>(492, q->frequency);
  c.F<16>(500, q->wave_length);
  c.A<2>(516, q->motion_comp);
  c.A<16>(518, q->pulse_code);
  c.Fs<16>(534, 16, q->ampl_coef);
  c.Fs<16>(614, 16, q->phas_coef);
  c.I<8>(694, q->chirp_ext_ind);
  c.F<16>(710, q->rng_samp_rate);
  c.F<16>(726, q->rng_gate);
  c.F<16>(742, q->rng_length);
  c.A<4>(758, q->baseband_f);
  c.A<4>(762, q->rngcmp_f);
  c.F<16>(766, q->gn_polar);
  c.F<16>(782, q->gn_cross);
  c.I<8>(798, q->chn_bits);
  c.A<12>(806, q->quant_desc);
  c.F<16>(818, q->i_bias);
  c.F<16>(834, q->q_bias);
  c.F<16>(850, q->iq_ratio);
  c.F<16>(866, q->spare_dss_7);
  c.F<16>(882, q->spare_dss_8);
  c.F<16>(898, q->ele_sight);
  c.F<16>(914, q->mech_sight);
  c.A<4>(930, q->echo_track);
  c.F<16>(934, q->prf);
  c.F<16>(950, q->elev_beam);
  c.F<16>(966, q->azi_beam);
  c.A<16>(982, q->sat_bintim);
  c.A<32>(998, q->sat_clktim);
  c.I<8>(1030, q->sat_clkinc);
  c.A<16>(1046, q->fac_id);
  c.A<8>(1062, q->sys_id);
  c.A<8>(1070, q->ver_id);
  c.A<16>(1078, q->fac_code);
  c.A<16>(1094, q->lev_code);
  c.A<32>(1110, q->product_type);
  c.A<32>(1142, q->algor_id);
  c.F<16>(1174, q->n_azilok);
  c.F<16>(1190, q->n_rnglok);
  c.F<16>(1206, q->bnd_azilok);
  c.F<16>(1222, q->bnd_rnglok);
  c.F<16>(1238, q->bnd_azi);
  c.F<16>(1254, q->bnd_rng);
  c.A<32>(1270, q->azi_weight);
  c.A<32>(1302, q->rng_weight);
  c.A<16>(1334, q->data_inpsrc);
  c.F<16>(1350, q->rng_res);
  c.F<16>(1366, q->azi_res);
  c.Fs<16>(1382, 16, q->radi_stretch);
  c.Fs<16>(1414, 16, q->alt_dopcen);
  c.Fs<16>(1478, 16, q->crt_dopcen);
  c.A<8>(1526, q->time_dir_pix);
  c.A<8>(1534, q->time_dir_lin);
  c.Fs<16>(1542, 16, q->alt_rate);
  c.Fs<16>(1606, 16, q->crt_rate);
  c.A<8>(1670, q->line_cont);
  c.A<4>(1678, q->clutterlock_flg);
  c.A<4>(1682, q->auto_focus);
  c.F<16>(1686, q->line_spacing);
  c.F<16>(1702, q->pixel_spacing);
  c.A<16>(1718, q->rngcmp_desg);
}

void code_annotation_block(FieldCoder &c, unsigned char *bf, dataset_sum_rec *q) {
  c.I<8>(2006, q->annot_pts);
  // The loop runs on a count bounded by the array's capacity, the offset of the first entry and
  // the entry size. On decoding the bounded count replaces the one just read, so that annot_pts
  // agrees with the entries converted below.
  int points = clip_count(q->annot_pts, CEOS_MAX_ANNOT_POINTS, 2022, 32, bf);
  if (c.decoding())
    q->annot_pts = points;
  for (int i = 0; i < points; ++i) {
    // An entry takes 32 bytes: 8 for the line, 8 for the pixel and 16 for the text. Entry 2 thus
    // starts at 2022 + 64 = 2086.
    const long p = 2022 + 32L * i;
    c.I<8>(p, q->annot_line[i]);
    c.I<8>(p + 8, q->annot_pixel[i]);
    c.A<16>(p + 16, q->annot_text[i]);
  }
}

void code_scansar_block(FieldCoder &c, dataset_sum_rec *q) {
  c.I<2>(1766, q->no_beams);
  c.A<4>(1768, q->beam1);
  c.A<4>(1772, q->beam2);
  c.A<4>(1776, q->beam3);
  c.A<4>(1780, q->beam4);
  c.F<8>(1784, q->prf1);
  c.F<8>(1792, q->prf2);
  c.F<8>(1800, q->prf3);
  c.F<8>(1808, q->prf4);
  c.F<8>(1816, q->rng_gate1);
  c.F<8>(1824, q->rng_gate2);
  c.F<8>(1832, q->rng_gate3);
  c.F<8>(1840, q->rng_gate4);
  c.I<4>(1848, q->tot_pls_burst);
  c.I<4>(1852, q->val_pls_burst);
  c.I<8>(1856, q->az_ovlp_nxt_img);
  c.I<8>(1864, q->rg_off_nxt_img);
  c.A<32>(1872, q->cal_params_file);
  c.A<32>(1904, q->scan_results_file);
  c.A<16>(1936, q->scanner_version);
  c.A<16>(1952, q->decode_version);
}

// Starts at byte 1766 like the ScanSAR and ALOS blocks, so these three are alternatives for the
// same bytes. rng_time[0] later feeds slant_from_rng_time, and az_time_first feeds
// azimuth_time_from_summary.
void code_time_block(FieldCoder &c, dataset_sum_rec *q) {
  c.Fs<16>(1766, 16, q->rng_time);
  c.A<24>(1814, q->az_time_first);
  c.A<24>(1838, q->az_time_center);
  c.A<24>(1862, q->az_time_last);
}

void code_alos_block(FieldCoder &c, dataset_sum_rec *q) {
  c.I<4>(1766, q->cal_data_indicator);
  c.I<8>(1770, q->start_cal_up);
  c.I<8>(1778, q->stop_cal_up);
  c.I<8>(1786, q->start_cal_bottom);
  c.I<8>(1794, q->stop_cal_bottom);
  c.I<4>(1802, q->prf_switch);
  c.I<8>(1806, q->line_prf_switch);
  c.F<16>(1814, q->beam_center_dir);
  c.I<4>(1830, q->yaw_steering);
  c.I<4>(1834, q->param_table);
  c.F<16>(1838, q->off_nadir_angle);
  c.I<4>(1854, q->ant_beam_num);
  // These values are 20 characters wide, unlike the 16 of the other coefficient lists.
  // ceos_init_sar_eoc uses six of them, which end at 1886 + 6 * 20 = 2006.
  c.Fs<20>(1886, 20, q->incid_a);
}

} // namespace

// The common part has to come first, because decoding fills fac_id and mission_id there and the
// choice of block reads them. When neither text matches a branch, the facility fields keep what
// they held; the result is 0 either way.
int Code_DSSR(unsigned char *bf, dataset_sum_rec *q, int era, int dir) {
  FieldCoder c(bf, dir);
  code_common_part(c, q, era);
  // The facility part follows from the texts just converted (when encoding,
  // from the structure's own).
  if (begins(q->fac_id, "QOR")) {
    if (era != 0)
      code_scansar_block(c, q);
    else
      code_annotation_block(c, bf, q);
  } else if (begins(q->fac_id, "ES") || begins(q->fac_id, "D-PAF") || begins(q->fac_id, "I-PAF") ||
             begins(q->fac_id, "DERA") ||
             (begins(q->fac_id, "CSTARS") && begins(q->mission_id, "ERS"))) {
    code_time_block(c, q);
  } else if (begins(q->mission_id, "ALOS")) {
    // ALOS is recognised by its mission, not its facility, and is tried after the facility tests,
    // so a facility matched above takes precedence.
    code_alos_block(c, q);
  }
  return 0;
}
