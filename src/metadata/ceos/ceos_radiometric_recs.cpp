// Radiometric records: the generic, RADARSAT and ALOS layouts of the
// radiometric data record and the radiometric compensation record.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::clip_count;
using qor_ceos_detail::FieldCoder;

namespace {

// Moves four record layouts between a raw byte buffer and their structs. One list of field calls
// serves both directions, since the coder is built from dir. Offsets count from the start of the
// record, so the fields begin at byte 12, behind the record header. Two of the layouts share a
// head that ends at byte 60. Where a count in the record sizes a table, it is limited before it
// drives a loop or an offset.
template <typename Rec> void code_radiometric_head(FieldCoder &c, Rec *q) {
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->num_fields);
  c.I<8>(20, q->set_size);
  c.A<4>(28, q->chan_ind);
  c.A<4>(32, q->spare1);
  c.A<24>(36, q->table_desig);
}

constexpr long kRsiTailBytes = 68 + 1512; // spare2, lut_tail and spare3 after the table
// The last field of a set starts at byte 4184 and is 16 wide, which gives 4200.
constexpr long kCompSetBytes = 4200;

} // namespace

int Code_RADDR(unsigned char *bf, radiometric_data_rec *q, int dir) {
  FieldCoder c(bf, dir);
  code_radiometric_head(c, q);
  c.I<8>(60, q->num_samples);
  c.A<16>(68, q->sample_type);
  c.Fs<16>(84, 16, q->cal_coef);
  c.Fs<16>(136, 16, q->noise); // always 256 values
  return 0;
}

int Code_RSI_RADDR(unsigned char *bf, rsi_radiometric_rec *q, int dir) {
  FieldCoder c(bf, dir);
  code_radiometric_head(c, q);
  c.I<8>(60, q->lut_count);
  c.A<16>(68, q->sample_type);
  c.I<4>(84, q->samp_inc);
  const int n = clip_count(q->lut_count, CEOS_MAX_LUT, 88, 16, bf, kRsiTailBytes);
  // Decoding stores the limited count, so a caller's loop up to lut_count matches what was filled.
  if (c.decoding())
    q->lut_count = n;
  c.Fs<16>(88, 16, q->lut, n);
  // The tail moves with the table: 256 entries put it at 88 + 4096 = 4184, none at 88.
  const long p = 88 + 16L * (n > 0 ? n : 0);
  c.A<4>(p, q->spare2);
  c.Fs<16>(p + 4, 16, q->lut_tail);
  c.A<1512>(p + 68, q->spare3);
  return 0;
}

int Code_ARDR(unsigned char *bf, alos_radiometric_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->num_fields);
  c.F<16>(20, q->cal_factor);
  // Each element's real part is followed at once by its imaginary part.
  for (int k = 0; k < 4; ++k) {
    c.F<16>(36 + 32 * k, q->dt_re[k]);
    c.F<16>(52 + 32 * k, q->dt_im[k]);
  }
  // Four 32-byte pairs from byte 36 end at 164, where this block starts.
  for (int k = 0; k < 4; ++k) {
    c.F<16>(164 + 32 * k, q->dr_re[k]);
    c.F<16>(180 + 32 * k, q->dr_im[k]);
  }
  return 0;
}

int Code_RCDR(unsigned char *bf, radiometric_comp_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->num_fields);
  c.I<8>(20, q->num_sets);
  c.I<8>(28, q->set_size);
  const int n = clip_count(q->num_sets, CEOS_MAX_COMP_SETS, 36, kCompSetBytes, bf);
  if (c.decoding())
    q->num_sets = n;
  for (int i = 0; i < n; ++i) {
    const long b = 36 + kCompSetBytes * i;
    c.A<8>(b, q->set_desig[i]);
    c.A<32>(b + 8, q->set_desc[i]);
    c.I<4>(b + 40, q->num_comp_recs[i]);
    c.I<4>(b + 44, q->comp_seq[i]);
    c.I<8>(b + 48, q->table_size[i]);
    // Bytes b + 56 to b + 4164 are not transferred here.
    c.A<3>(b + 4165, q->beam_type[i]);
    c.F<16>(b + 4168, q->set_value1[i]);
    c.F<16>(b + 4184, q->set_value2[i]);
  }
  return 0;
}
