// Facility-related records of the QOR facility, of ESA and of JAXA (ALOS).

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

// Describes the record as a table of fields: the template argument is the width in characters, the
// first argument the byte offset from the start of the record. The coder carries `dir`, so one
// table serves both directions and an offset must be right for both. Offsets begin at 12, after
// the usual CEOS record header, which is not handled here. `era` selects between two layouts of
// the tail.
int Code_QOR_FACDR(unsigned char *bf, qor_facility_rec *q, int era, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.A<4>(16, q->text1);
  c.A<14>(20, q->text2);
  c.A<11>(34, q->text3);
  c.A<5>(45, q->text4);
  c.A<17>(50, q->text5);
  c.A<33>(67, q->text6);
  c.A<5>(100, q->text7);
  c.A<17>(105, q->text8);
  // An array call covers neighbouring fields of one width: from 122 up to the next field at 156
  // there is room for two numbers of 17 characters.
  c.Fs<17>(122, 17, q->reals1);
  // The order is that of the record, not of the structure's use: near range start and end, then
  // far range start and end, latitude before longitude. Swapping entries would exchange corners
  // without any error.
  double *const corners[] = {&q->lat_start_near, &q->lon_start_near, &q->lat_end_near,
                             &q->lon_end_near,   &q->lat_start_far,  &q->lon_start_far,
                             &q->lat_end_far,    &q->lon_end_far};
  // Eight fields of 17 characters take 136 bytes, so the loop ends at 292, where the next field
  // starts.
  long pos = 156;
  for (double *v : corners) {
    c.F<17>(pos, *v);
    pos += 17;
  }
  c.Fs<17>(292, 17, q->reals2);
  c.I<9>(326, q->sample_count);
  c.I<9>(335, q->int1);
  c.I<9>(344, q->int2);
  c.I<9>(353, q->line_count);
  c.A<7>(362, q->text9);
  c.A<17>(369, q->text10);
  c.A<17>(386, q->text11);
  c.A<17>(403, q->text12);
  c.A<33>(420, q->text13);
  c.F<17>(453, q->prf);
  c.Fs<17>(470, 17, q->reals3);
  c.A<2>(555, q->text14);
  c.F<17>(557, q->altitude);
  c.Fs<23>(574, 23, q->reals4);
  // The record stores roll, yaw, pitch in this order.
  c.F<15>(712, q->roll);
  c.F<15>(727, q->yaw);
  c.F<15>(742, q->pitch);
  c.Is<5>(757, 5, q->ints1);
  c.Fs<15>(772, 15, q->reals5);
  c.Is<5>(817, 5, q->ints2);
  c.F<17>(832, q->nadir_radius);
  c.F<17>(849, q->center_radius);
  c.F<17>(866, q->real1);
  c.A<8>(883, q->text15);
  c.A<3>(891, q->text16);
  c.A<2>(894, q->text17);
  c.Fs<17>(896, 17, q->reals6);
  c.A<4>(964, q->text18);
  c.Fs<17>(968, 17, q->reals7);
  c.F<17>(1019, q->swath_velocity);
  c.Fs<17>(1036, 17, q->reals8);
  c.A<4>(1070, q->text19);
  c.A<4>(1074, q->deskew_flag);
  c.A<7>(1078, q->range_type);
  // Both slant ranges are in kilometres here; the code that uses them multiplies by 1000.
  c.F<17>(1085, q->slant_first);
  c.F<17>(1102, q->slant_last);
  c.I<9>(1119, q->int3);
  c.A<4>(1128, q->text20);
  c.Fs<17>(1132, 17, q->reals9);
  c.A<4>(1183, q->text21);
  c.Fs<17>(1187, 17, q->reals10);
  c.F<17>(1272, q->az_pixel_spacing);
  c.F<17>(1289, q->rng_pixel_spacing);
  c.A<4>(1306, q->text22);
  c.I<5>(1310, q->int4);
  c.F<17>(1315, q->real2);
  c.F<17>(1332, q->bit_error_rate);
  c.Fs<17>(1349, 17, q->reals11);
  c.I<9>(1400, q->int5);
  c.A<4>(1409, q->text23);
  // In era 0 the closing text follows directly at 1413. Otherwise 204 bytes of numbers, twelve
  // fields of 17 characters, come first and push it to 1617.
  if (era == 0) {
    c.A<100>(1413, q->text24);
  } else {
    c.Fs<17>(1413, 17, q->reals12);
    c.A<100>(1617, q->text24);
  }
  return 0;
}

// Uses the same table scheme as the QOR record, with a single layout and no era.
int Code_ESA_FACDR(unsigned char *bf, esa_facility_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<64>(12, q->text1);
  c.A<6>(76, q->text2);
  c.A<2>(82, q->text3);
  c.A<6>(84, q->text4);
  c.Is<4>(90, 4, q->ints1);
  c.Fs<16>(154, 16, q->reals1);
  c.A<16>(346, q->text5);
  c.Fs<16>(362, 16, q->reals2);
  c.A<16>(442, q->text6);
  c.F<16>(458, q->real1);
  c.A<16>(474, q->text7);
  c.Is<4>(490, 4, q->ints2);
  c.Fs<16>(502, 16, q->reals3);
  c.A<12>(646, q->text8);
  c.I<4>(658, q->int1);
  c.F<16>(662, q->cal_const);
  c.Fs<16>(678, 16, q->reals4);
  c.A<6>(726, q->text9);
  c.A<4>(732, q->text10);
  c.I<4>(736, q->int2);
  c.F<16>(740, q->bit_error_rate);
  c.A<12>(756, q->text11);
  c.Fs<16>(768, 16, q->reals5);
  c.A<24>(816, q->text12);
  c.A<24>(840, q->text13);
  c.Fs<22>(864, 22, q->reals6);
  c.I<4>(996, q->int3);
  c.Fs<16>(1000, 16, q->reals7);
  c.I<4>(1048, q->int4);
  c.Fs<16>(1052, 16, q->reals8);
  c.Is<4>(1100, 4, q->ints3);
  c.A<24>(1132, q->text14);
  c.Fs<22>(1156, 22, q->reals9);
  c.I<4>(1288, q->int5);
  c.Fs<16>(1292, 16, q->reals10);
  c.I<4>(1324, q->int6);
  c.Fs<16>(1328, 16, q->reals11);
  c.I<4>(1456, q->int7);
  c.F<22>(1460, q->real2);
  c.Is<4>(1482, 4, q->ints4);
  c.I<8>(1518, q->int8);
  c.I<4>(1526, q->int9);
  c.Fs<16>(1530, 16, q->reals12);
  c.A<16>(1706, q->text15);
  c.Is<4>(1722, 4, q->ints5);
  c.Fs<16>(1730, 16, q->reals13);
  c.I<4>(1826, q->int10);
  c.I<1>(1830, q->int11);
  // Widths change from field to field here: two numbers of 7 characters fill 1831 to 1844, between
  // two fields of a single character.
  c.Is<7>(1831, 7, q->ints6);
  c.I<1>(1845, q->int12);
  c.I<14>(1846, q->int13);
  c.I<4>(1860, q->int14);
  c.Fs<20>(1864, 20, q->reals14);
  c.F<16>(2044, q->real3);
  c.A<10238>(2060, q->text16);
  return 0;
}

int Code_JAXA_FACDR(unsigned char *bf, jaxa_facility_rec *q, int dir, int length) {
  // The buffer of this record is exactly its length: nothing past it is read.
  FieldCoder c(bf, dir, length > 0 ? length : 0);
  c.I<4>(12, q->seq_num);
  c.Fs<20>(16, 20, q->reals1);
  c.I<4>(416, q->int1);
  c.Is<8>(420, 8, q->ints1);
  c.I<4>(452, q->int2);
  c.Is<8>(456, 8, q->ints2);
  // A record of 1024 bytes ends with the integer fields; the coefficients below exist only in the
  // longer form.
  if (length == 1024)
    return 0;
  // Each coefficient set has 25 numbers of 20 characters, 500 bytes, so the second starts at 1524
  // and the origin pixel at 2024.
  c.Fs<20>(1024, 20, q->x_coef);
  c.Fs<20>(1524, 20, q->y_coef);
  c.F<20>(2024, q->origin_pixel);
  c.F<20>(2044, q->origin_line);
  c.Fs<20>(2064, 20, q->l_coef);
  c.Fs<20>(2564, 20, q->s_coef);
  c.F<20>(3064, q->origin_lat);
  c.F<20>(3084, q->origin_lon);
  return 0;
}
