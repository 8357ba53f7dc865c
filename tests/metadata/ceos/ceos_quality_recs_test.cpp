// Data quality summary, data histogram and range spectra records.

#include "ceos_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ceos_record_builder.h"
#include "ceos_record_check.h"

namespace {

// Decodes one record layout under four pairs of channel count and era. Each structure starts full
// of '#', so a member the decoder wrote can be told from one it must leave alone.
TEST(CeosDataQuality, RelativePairsFollowTheChannelCountAndTheEraPicksTheTail) {
  using R = data_quality_rec;
  // Expected values come from a field's index in this list: islr is entry 3 and reads 3.5,
  // misreg_cross[15] is entry 24 and reads 24.5. Writing and checking must therefore use the same
  // list in the same order. The relative pairs at 222-733 are left out because their decoding
  // depends on the channel count.
  const std::vector<LayoutField<R>> fixed = {CEOS_I(12, 4, seq_num),
                                             CEOS_A(16, 4, chan_ind),
                                             CEOS_A(20, 6, cal_date),
                                             CEOS_F(30, 16, islr),
                                             CEOS_F(46, 16, pslr),
                                             CEOS_F(62, 16, az_ambiguity),
                                             CEOS_F(78, 16, rng_ambiguity),
                                             CEOS_F(94, 16, snr),
                                             CEOS_F(110, 16, ber),
                                             CEOS_F(126, 16, sr_resolution),
                                             CEOS_F(142, 16, az_resolution),
                                             CEOS_F(158, 16, rad_resolution),
                                             CEOS_F(174, 16, dyn_range),
                                             CEOS_F(190, 16, abs_cal_mag),
                                             CEOS_F(206, 16, abs_cal_phase),
                                             CEOS_F(734, 16, loc_err_along),
                                             CEOS_F(750, 16, loc_err_cross),
                                             CEOS_F(766, 16, scale_err_along),
                                             CEOS_F(782, 16, scale_err_cross),
                                             CEOS_F(798, 16, skew),
                                             CEOS_F(814, 16, orient_err),
                                             CEOS_F(830, 16, misreg_along[0]),
                                             CEOS_F(846, 16, misreg_cross[0]),
                                             CEOS_F(1310, 16, misreg_along[15]),
                                             CEOS_F(1326, 16, misreg_cross[15])};
  // These fields cover 1342-1619 of the 1621-byte record. With era 0 the bytes from 1342 to the
  // end are expected in old_tail instead.
  const std::vector<LayoutField<R>> era1 = {
      CEOS_F(1342, 16, nesz),       CEOS_F(1358, 16, enl),    CEOS_A(1374, 8, table_date),
      CEOS_A(1382, 16, cal_status), CEOS_A(1398, 22, spare1), CEOS_A(1420, 200, cal_comment)};
  struct Case {
    int channels;
    int era;
  };
  // Twenty channels exceed the 16 pairs that fit before position 734: num_chans must still read
  // 20, while 16 pairs are checked. Zero channels must leave all the pairs untouched.
  for (const Case c : {Case{3, 1}, Case{20, 1}, Case{0, 0}, Case{16, 0}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, era " + std::to_string(c.era));
    CeosRecordBuilder r = blank_record(1621, 60);
    put_layout(r, fixed);
    put_layout(r, era1);
    r.I(26, 4, c.channels);
    // All 16 pairs are written whatever the count, so a decoder that ignored the count would
    // overwrite '#' bytes. The last pair, k = 15, stands at 702 and 718 and ends at 733, just
    // before loc_err_along.
    for (int k = 0; k < 16; ++k)
      r.F(222 + 32 * k, 16, 0.5 + k).F(238 + 32 * k, 16, -0.5 - k);
    auto q = filled_record<R>('#');
    Code_DQS(r.data(), &q, c.era, 1);
    expect_layout(q, fixed);
    EXPECT_EQ(q.num_chans, c.channels);
    const auto untouched = filled_record<R>('#');
    for (int k = 0; k < 16; ++k) {
      if (k < c.channels) {
        EXPECT_EQ(q.rel_cal_mag[k], 0.5 + k);
        EXPECT_EQ(q.rel_cal_phase[k], -0.5 - k);
      } else {
        EXPECT_EQ(0, std::memcmp(&q.rel_cal_mag[k], &untouched.rel_cal_mag[k], sizeof(double)));
      }
    }
    if (c.era == 1) {
      expect_layout(q, era1);
      EXPECT_EQ(q.old_tail[0], '#');
    } else {
      // The string is built up to a terminator, and the structure held '#' rather than zeros, so
      // the decoder itself has to end the 279 characters.
      EXPECT_EQ(std::string(q.old_tail), r.text(1342, 279)); // the same bytes as text
      EXPECT_EQ(q.cal_comment[0], '#');
    }
  }
}

// A histogram record with tables of the given value counts written one after
// another from 36; table t holds values 100t + j.
CeosRecordBuilder histogram_record(const std::vector<int> &counts, int declared_tables,
                                   std::size_t length) {
  // The whole buffer is blanked before the requested length goes into the header. Tables can then
  // run past the declared end, which is what the cases with a shortened length rely on.
  CeosRecordBuilder r = blank_record(16920, 70);
  r.set_length(length);
  r.I(12, 4, 1).I(16, 4, 2).I(20, 8, declared_tables).I(28, 8, 512);
  std::size_t p = 36;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    r.A(p, 32, "TABLE " + std::to_string(t)).I(p + 32, 4, 1).I(p + 36, 4, static_cast<int>(t) + 1);
    r.I(p + 40, 8, 256).I(p + 48, 8, 5000).I(p + 56, 8, 4000);
    r.F(p + 96, 16, 0.5).F(p + 128, 16, 12.25 + t).F(p + 224, 16, 3.75);
    r.I(p + 240, 8, counts[t]);
    // The count field keeps the full declared number, but writing stops at the end of the buffer,
    // where the builder would throw. A first table declaring 99999999 values gets (16920 - 284) /
    // 8 = 2079 of them.
    for (int j = 0; j < counts[t] && p + 248 + 8 * j + 8 <= r.size(); ++j)
      r.I(p + 248 + 8 * static_cast<std::size_t>(j), 8, 100 * static_cast<long long>(t) + j);
    // A table takes a 248-byte head plus 8 bytes per value, so three values put the next table at
    // 36 + 248 + 24 = 308.
    p += 248 + 8 * static_cast<std::size_t>(std::max(counts[t], 0));
  }
  return r;
}

TEST(CeosDataHistogram, TablesFollowOneAnother) {
  CeosRecordBuilder r = histogram_record({3, 3}, 2, 16920);
  // Second table at 308, its values at 556, 564 and 572.
  EXPECT_EQ(r.text(556, 8), "     100");
  EXPECT_EQ(r.text(572, 8), "     102");
  data_histogram_rec q{};
  Code_DHR(r.data(), &q, 1);
  EXPECT_EQ(q.num_tables, 2);
  int t = 0;
  for (const histogram_table_rec *h = q.tables; h; h = h->next, ++t) {
    EXPECT_EQ(std::string(h->desc).substr(0, 7), "TABLE " + std::to_string(t));
    EXPECT_EQ(h->table_seq, t + 1);
    EXPECT_EQ(h->nlines, 5000);
    EXPECT_EQ(h->mean_sample, 12.25 + t);
    EXPECT_EQ(h->std_table, 3.75);
    ASSERT_EQ(h->num_values, 3);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(h->values[j], 100 * t + j);
  }
  // Counting the nodes shows that the list ends where num_tables says it does.
  EXPECT_EQ(t, 2);

  // Encoding walks the list back into place.
  CeosRecordBuilder copy = blank_record(16920, 70);
  // The last argument picks the direction: 1 decodes, 0 encodes. The value 102 comes back from the
  // second table only if the encoder places that table where the decoder looks for it, after the
  // first one's values.
  Code_DHR(copy.data(), &q, 0);
  data_histogram_rec again{};
  Code_DHR(copy.data(), &again, 1);
  ASSERT_NE(again.tables, nullptr);
  ASSERT_NE(again.tables->next, nullptr);
  EXPECT_EQ(again.tables->next->values[2], 102);
  // Both decoded structures hold their own table list, so each is released separately. The call
  // must also reset the head pointer, as the next check on q confirms.
  free_histogram_tables(&again);
  free_histogram_tables(&q);
  EXPECT_EQ(q.tables, nullptr);
}

TEST(CeosDataHistogram, HostileCountsStayInsideTheRecord) {
  struct Case {
    std::vector<int> counts;
    int declared;
    std::size_t length;
    std::vector<int> values_read; // per table decoded
  };
  // In the third case the second table starts at 308 and its values at 556; the length of 636
  // leaves 80 bytes, so 10 of the 50 values count. In the fourth the head would end at 556, past
  // the length of 408, so one table remains.
  const Case cases[] = {
      {{256}, 1000000, 16920, {256, 0, 0, 0, 0, 0, 0, 0}}, // many tables, each empty after
      {{99999999}, 1, 16920, {(16920 - 36 - 248) / 8}},    // values cut to the record
      {{3, 50}, 2, 36 + 272 + 248 + 80, {3, 10}},          // second table cut by the length
      {{3, 3}, 2, 36 + 272 + 100, {3}},                    // second head beyond the length
      {{3}, 0, 16920, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declared);
    CeosRecordBuilder r = histogram_record(c.counts, c.declared, c.length);
    data_histogram_rec q{};
    Code_DHR(r.data(), &q, 1);
    std::size_t t = 0;
    for (const histogram_table_rec *h = q.tables; h && t < c.values_read.size(); h = h->next, ++t)
      EXPECT_EQ(h->num_values, c.values_read[t]) << "table " << t;
    if (c.declared > 0) {
      EXPECT_LE(q.num_tables, c.declared);
      // Even an empty table needs its 248-byte head, which limits the list whatever count is
      // declared: a record of 16920 bytes has room for at most 68 tables.
      EXPECT_LE(36 + 248L * q.num_tables, static_cast<long>(c.length));
    }
    free_histogram_tables(&q);
  }
}

TEST(CeosRangeSpectra, ValuesAreCountedAndMoveTheSpare) {
  using R = range_spectra_rec;
  const std::vector<LayoutField<R>> fixed = {
      CEOS_I(12, 4, seq_num),      CEOS_I(16, 4, sar_chan),    CEOS_I(20, 8, num_sets),
      CEOS_I(28, 8, set_size),     CEOS_I(36, 4, set_seq),     CEOS_I(40, 4, num_recs),
      CEOS_I(44, 8, pixel_offset), CEOS_I(52, 8, lines_integ), CEOS_I(60, 8, pixels_integ),
      CEOS_F(68, 16, first_freq),  CEOS_F(84, 16, last_freq),  CEOS_F(100, 16, min_power),
      CEOS_F(116, 16, max_power),  CEOS_A(132, 16, spare1),    CEOS_A(148, 16, spare2)};
  // `count` is what the record declares and `stored` what the decoder must report once the
  // structure's capacity and the record length have cut it.
  struct Case {
    int count;
    std::size_t length;
    int stored;
  };
  for (const Case c : {Case{2, 1256, 2}, Case{256, 5320, 256}, Case{0, 1256, 0},
                       Case{5000, 0, CEOS_MAX_SPECTRA_VALUES}, Case{200, 172 + 16 * 7, 7}}) {
    SCOPED_TRACE(c.count);
    CeosRecordBuilder r = blank_record(16920, 80);
    r.set_length(c.length);
    put_layout(r, fixed);
    r.I(164, 8, c.count);
    const int n = std::max(c.stored, 0);
    for (int k = 0; k < n; ++k)
      r.F(172 + 16 * k, 16, -30.5 + k, 2);
    // The text goes right behind the stored values, so its position follows `stored`, not `count`.
    // The 1052 bytes must still fit the 16920-byte buffer or the builder throws, which limits
    // CEOS_MAX_SPECTRA_VALUES to 981 in this test.
    r.A(172 + 16 * static_cast<std::size_t>(n), 1052, "SPARE AFTER THE VALUES");
    auto q = filled_record<R>('#');
    Code_RSR(r.data(), &q, 1);
    expect_layout(q, fixed);
    EXPECT_EQ(q.num_values, c.stored);
    // ASSERT stops at the first wrong value, so one misplaced table does not report hundreds of
    // failures.
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(q.values[k], -30.5 + k);
    EXPECT_EQ(std::string(q.spare3, 22), "SPARE AFTER THE VALUES"); // 204-1255 for 2 values
  }
}

} // namespace
