// Data quality summary, data histogram and range spectra records.

#include "ceos_records.h"

#include "caplib.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::clip_count;
using qor_ceos_detail::FieldCoder;
using qor_ceos_detail::record_extent;

namespace {
constexpr long kTableHead = 248; // fixed part of one histogram table
// The tables follow the last header field, which starts at 28 and is 8 wide.
constexpr long kFirstTable = 36;
} // namespace

// Converts the record in either direction; era only chooses the layout of the bytes from 1342 on.
int Code_DQS(unsigned char *bf, data_quality_rec *q, int era, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.A<4>(16, q->chan_ind);
  c.A<6>(20, q->cal_date);
  c.I<4>(26, q->num_chans);
  // The order of this list is the order in the record. Twelve values of 16 run from 30 to 222,
  // where the relative pairs begin, so moving an entry would swap fields.
  double *const quality[] = {&q->islr,          &q->pslr,          &q->az_ambiguity,
                             &q->rng_ambiguity, &q->snr,           &q->ber,
                             &q->sr_resolution, &q->az_resolution, &q->rad_resolution,
                             &q->dyn_range,     &q->abs_cal_mag,   &q->abs_cal_phase};
  long pos = 30;
  for (double *v : quality) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  // The relative pairs always occupy 16 slots; the count says how many hold values.
  for (int k = 0; k < q->num_chans && k < CEOS_MAX_QUALITY_CHANNELS; ++k) {
    // Magnitude and phase alternate: channel 3 has them at 318 and 334. Sixteen slots end at 734,
    // so the fields behind them stay put however many channels are used.
    c.F<16>(222 + 32 * k, q->rel_cal_mag[k]);
    c.F<16>(238 + 32 * k, q->rel_cal_phase[k]);
  }
  c.F<16>(734, q->loc_err_along);
  c.F<16>(750, q->loc_err_cross);
  c.F<16>(766, q->scale_err_along);
  c.F<16>(782, q->scale_err_cross);
  c.F<16>(798, q->skew);
  c.F<16>(814, q->orient_err);
  for (int k = 0; k < 16; ++k) {
    c.F<16>(830 + 32 * k, q->misreg_along[k]);
    c.F<16>(846 + 32 * k, q->misreg_cross[k]);
  }
  // Era 1 splits the tail into separate fields; for any other value it is kept as a single text.
  if (era == 1) {
    c.F<16>(1342, q->nesz);
    c.F<16>(1358, q->enl);
    c.A<8>(1374, q->table_date);
    c.A<16>(1382, q->cal_status);
    c.A<22>(1398, q->spare1);
    c.A<200>(1420, q->cal_comment);
  } else {
    c.A<279>(1342, q->old_tail);
  }
  return 0;
}

// Converts one table whose first byte is bf; room is the number of bytes from there to the end of
// the record. Decoding allocates the value array, which free_histogram_tables releases.
int Code_DH(unsigned char *bf, histogram_table_rec *q, int dir, int room) {
  FieldCoder c(bf, dir);
  c.A<32>(0, q->desc);
  c.I<4>(32, q->recs_per_table);
  c.I<4>(36, q->table_seq);
  // Record order again: seven counts of 8 fill 40 to 96, and the nine statistics of 16 below fill
  // 96 to 240.
  int *const counts[] = {&q->nbins,       &q->nlines,     &q->nsamples,  &q->group_cross,
                         &q->group_along, &q->used_cross, &q->used_along};
  long pos = 40;
  for (int *v : counts) {
    c.I<8>(pos, *v);
    pos += 8;
  }
  double *const stats[] = {&q->min_first_bin, &q->max_last_bin, &q->mean_sample,
                           &q->std_sample,    &q->sample_inc,   &q->min_table,
                           &q->max_table,     &q->mean_table,   &q->std_table};
  pos = 96;
  for (double *v : stats) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  c.I<8>(240, q->num_values);
  // Only the values that lie inside the record are converted.
  const long fit = room > kTableHead ? (room - kTableHead) / 8 : 0;
  // With 1048 bytes of room, (1048 - 248) / 8 = 100 values fit, so a count of 256 is cut to 100. A
  // negative count passes through and converts nothing.
  int n = q->num_values;
  if (n > fit)
    n = static_cast<int>(fit);
  if (c.decoding())
    q->num_values = n;
  if (dir == 1)
    q->values =
        n > 0 ? static_cast<int *>(MALLOC(sizeof(int) * static_cast<std::size_t>(n))) : nullptr;
  // Without an array there is nothing to convert: either decoding found no values or the caller's
  // table has none.
  if (!q->values)
    return 0;
  for (int j = 0; j < n; ++j)
    c.I<8>(kTableHead + 8L * j, q->values[j]);
  return 0;
}

// Converts the header and then a chain of tables of varying length, each position depending on the
// value counts before it. Decoding builds the list, encoding walks the caller's.
int Code_DHR(unsigned char *bf, data_histogram_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->sar_chan);
  c.I<8>(20, q->num_tables);
  c.I<8>(28, q->table_size);
  // A table's fixed part must lie inside the record; its values are cut to it.
  const long end = record_extent(bf);
  const int wanted = q->num_tables;
  int done = 0;
  long pos = kFirstTable;
  if (dir == 1) {
    histogram_table_rec *last = nullptr;
    while (done < wanted && pos + kTableHead <= end) {
      auto *table = static_cast<histogram_table_rec *>(CALLOC(1, sizeof(histogram_table_rec)));
      Code_DH(bf + pos, table, dir, static_cast<int>(end - pos));
      table->next = nullptr;
      if (last)
        last->next = table;
      else
        q->tables = table;
      last = table;
      // Uses the count as Code_DH cut it, so the position does not pass the end of the record. A
      // table of 256 values takes 248 + 2048 = 2296 bytes, which puts the next one at 2332.
      pos += kTableHead + 8L * (table->num_values > 0 ? table->num_values : 0);
      ++done;
    }
  } else {
    // Stops at whichever comes first: the end of the list, the stated count or the end of the
    // record.
    for (histogram_table_rec *table = q->tables; table && done < wanted && pos + kTableHead <= end;
         table = table->next) {
      Code_DH(bf + pos, table, dir, static_cast<int>(end - pos));
      pos += kTableHead + 8L * (table->num_values > 0 ? table->num_values : 0);
      ++done;
    }
  }
  // Makes the count agree with the list when the record ended early. A zero or negative count is
  // kept as read.
  if (c.decoding() && wanted > 0)
    q->num_tables = done;
  return 0;
}

int Code_RSR(unsigned char *bf, range_spectra_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.I<4>(12, q->seq_num);
  c.I<4>(16, q->sar_chan);
  c.I<8>(20, q->num_sets);
  c.I<8>(28, q->set_size);
  c.I<4>(36, q->set_seq);
  c.I<4>(40, q->num_recs);
  c.I<8>(44, q->pixel_offset);
  c.I<8>(52, q->lines_integ);
  c.I<8>(60, q->pixels_integ);
  c.F<16>(68, q->first_freq);
  c.F<16>(84, q->last_freq);
  c.F<16>(100, q->min_power);
  c.F<16>(116, q->max_power);
  c.A<16>(132, q->spare1);
  c.A<16>(148, q->spare2);
  c.I<8>(164, q->num_values);
  // Besides the capacity, the cut keeps 1052 bytes free for the spare text behind the values.
  const int n = clip_count(q->num_values, CEOS_MAX_SPECTRA_VALUES, 172, 16, bf, 1052);
  if (c.decoding())
    q->num_values = n;
  c.Fs<16>(172, 16, q->values, n);
  // The spare text moves with the count: ten values put it at 172 + 160 = 332, and a negative
  // count is taken as none.
  c.A<1052>(172 + 16L * (n > 0 ? n : 0), q->spare3);
  return 0;
}

// Frees the value array before the table that points to it, and reads next before either goes. The
// cleared head lets the record be filled again.
void free_histogram_tables(data_histogram_rec *q) {
  histogram_table_rec *table = q->tables;
  while (table) {
    histogram_table_rec *next = table->next;
    FREE(table->values);
    FREE(table);
    table = next;
  }
  q->tables = nullptr;
}
