// Processing parameter record of RADARSAT-type leaders: times, beams, Doppler
// estimates and the ground-to-slant range polynomials, in five counted groups
// of fixed room.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::clip_count;
using qor_ceos_detail::FieldCoder;

namespace {

// Converts a group's count at `count_pos`, then its first `count` entries of
// `entry` bytes from `start`; the count is cut to the structure's entries and
// to the record.
template <typename Entry>
void code_group(FieldCoder &c, unsigned char *bf, long count_pos, int &count, long start,
                long entry, int capacity, Entry code_entry) {
  c.I<4>(count_pos, count);
  const int n = clip_count(count, capacity, start, entry, bf);
  // Only decoding stores the cut count, so users of the structure can loop up to it without
  // leaving the array. Encoding leaves the caller's count alone.
  if (c.decoding())
    count = n;
  // The callback gets the byte position and the index of an entry: beam 1 lies at 931 + 44 = 975.
  for (int k = 0; k < n; ++k)
    code_entry(start + entry * k, k);
}

} // namespace

// Converts the record in either direction at fixed offsets. Each counted group keeps its full room
// whatever its count, so the fields behind it never move.
int Code_PPR(unsigned char *bf, processing_param_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.A<3>(20, q->text1);
  c.I<4>(23, q->int1);
  // Ten texts of 8 fill 27 to 107, where the six times of 21 begin and run to 233.
  for (int k = 0; k < 10; ++k)
    c.A<8>(27 + 8 * k, q->texts1[k]);
  for (int k = 0; k < 6; ++k)
    c.A<21>(107 + 21 * k, q->times[k]);
  c.Fs<16>(233, 16, q->reals1);
  c.I<4>(393, q->int2);
  c.Is<8>(397, 8, q->ints1);
  c.Fs<16>(421, 16, q->reals2);
  c.Is<8>(453, 8, q->ints2);
  c.A<10>(533, q->text2);
  c.A<9>(543, q->text3);
  c.A<8>(552, q->text4);
  c.A<12>(560, q->text5);
  c.Fs<16>(572, 16, q->reals3);
  c.I<4>(828, q->int3);
  c.A<5>(832, q->text6);
  c.Fs<16>(837, 16, q->reals4);
  c.A<11>(885, q->text7);
  c.Is<4>(896, 4, q->ints3);
  c.A<3>(904, q->text8);
  c.F<16>(907, q->real1);
  c.I<4>(923, q->int4);
  // A beam is 3 + 9 + 16 + 16 = 44 bytes. The room from 931 to 1107 holds four of them.
  code_group(c, bf, 927, q->num_beams, 931, 44, CEOS_MAX_PPR_BEAMS, [&](long p, int k) {
    ppr_beam &b = q->beams[k];
    c.A<3>(p, b.beam_type);
    c.A<9>(p + 3, b.beam_text);
    c.F<16>(p + 12, b.incid_angle);
    c.F<16>(p + 28, b.beam_real);
  });
  // An entry is a text of 21 and four integers of 8, 53 bytes together; twenty entries end at
  // 2171, where reals5 starts.
  code_group(c, bf, 1107, q->num_sets2, 1111, 53, CEOS_MAX_PPR_SETS, [&](long p, int k) {
    ppr_set2 &s = q->sets2[k];
    c.A<21>(p, s.set_text);
    c.Is<8>(p + 21, 8, s.set_ints);
  });
  c.Fs<16>(2171, 16, q->reals5);
  c.A<9>(2203, q->text9);
  c.F<16>(2212, q->real2);
  // Twenty entries of four 4-character integers fill 2232 to 2552.
  code_group(c, bf, 2228, q->num_sets3, 2232, 16, CEOS_MAX_PPR_SETS,
             [&](long p, int k) { c.Is<4>(p, 4, q->sets3[k]); });
  c.I<8>(2552, q->int5);
  c.Fs<16>(2560, 16, q->reals6);
  // Six reals of 16 make up the 96 bytes of an entry, and twenty entries reach int6 at 4628.
  code_group(c, bf, 2704, q->num_doppler, 2708, 96, CEOS_MAX_PPR_SETS,
             [&](long p, int k) { c.Fs<16>(p, 16, q->doppler_sets[k]); });
  c.I<4>(4628, q->int6);
  c.F<16>(4632, q->real3);
  c.F<16>(4648, q->sat_height);
  c.Fs<16>(4664, 16, q->reals7);
  c.A<12>(4760, q->text10);
  c.Fs<22>(4772, 22, q->reals8);
  // A text of 21 and six coefficients of 16 give 117 bytes; twenty entries end at 7226, the
  // position of real4.
  code_group(c, bf, 4882, q->num_srgr, 4886, 117, CEOS_MAX_PPR_SETS, [&](long p, int k) {
    ppr_srgr &s = q->srgr[k];
    c.A<21>(p, s.srgr_text);
    c.Fs<16>(p + 21, 16, s.srgr_coef);
  });
  c.F<16>(7226, q->real4);
  c.A<3>(7242, q->text11);
  c.A<8>(7245, q->text12);
  c.A<20>(7253, q->text13);
  c.A<10>(7273, q->text14);
  c.A<20>(7283, q->text15);
  c.A<3>(7303, q->text16);
  c.A<15>(7306, q->text17);
  c.A<4>(7321, q->text18);
  c.A<8>(7325, q->text19);
  c.Fs<16>(7333, 16, q->reals9);
  c.A<3>(7365, q->text20);
  c.A<16>(7368, q->text21);
  c.Fs<22>(7384, 22, q->reals10);
  c.A<3>(7472, q->text22);
  c.A<4>(7475, q->text23);
  c.A<21>(7479, q->text24);
  c.I<4>(7500, q->int7);
  c.F<16>(7504, q->real5);
  c.A<12>(7520, q->text25);
  return 0;
}
