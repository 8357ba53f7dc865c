// The level-1 band pass on synthetic products, judged by numpy applying the
// import's rules to the same bytes: borders, flip, power with the ERS-2 gain
// fix, multilooked and kept-complex data, band lists, look-up tables.

#include "import_ceos.h"

#include "qor.h"
#include "qor_meta.h"
#include "sar_geometry.h"

#include "../../../src/import/ceos/ceos_import_internal.h"
#include "base_util_child.h"
#include "ceos_import_fixture.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using namespace ceos_import_test;

namespace {

// Exercises the level-1 band pass directly, without the import driver around it. Each test writes
// a data file with a chosen layout, hands a matching metadata record to pass(), and compares the
// image with expect(), which lets a numpy script apply the same rules to the same file; result()
// reads back the metadata written. A multi-band image needs its passes in order, since the output
// stays open from the first band to the last. Further tests call the line reader, the gain
// adjustment, the look-up table and the band naming on their own, and the last one checks the
// fatal messages.
class CeosLevel1 : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_ceos_l1_"};
  std::string data_ = dir_ / "scene.D";
  std::string leader_ = dir_ / "scene.L";
  std::string out_ = dir_ / "out";

  void SetUp() override { write_leader(leader_); }

  // One pass as the driver runs it: band `band` of `count`.
  void pass(meta_parameters *meta, int band, int count, radiometry_t r, const char *text,
            int complex_flag = 0, int az = -1, int rg = -1, const char *lut = nullptr,
            int single = 0, int gain_fix = 0) {
    // The pass takes writable names, so it gets copies with 64 zero bytes to spare, and out_
    // itself stays the same from one pass to the next.
    std::vector<char> o(out_.begin(), out_.end()), m(out_.begin(), out_.end()), b(64, '\0');
    o.resize(out_.size() + 64, '\0');
    const std::string mo = out_ + ".meta";
    m.assign(mo.begin(), mo.end());
    m.resize(mo.size() + 64, '\0');
    // Copying at most 63 characters into 64 zeroed bytes leaves the terminator in place even for a
    // longer text.
    std::strncpy(b.data(), text, 63);
    import_ceos_data_record(meta, data_.c_str(), leader_.c_str(), o.data(), m.data(), b.data(),
                            band, count, count, r, single, complex_flag, 0, az, rg, lut, 0,
                            gain_fix);
  }

  // numpy's bands for the data file
  std::vector<float> expect(const DataLayout &d, const char *type, bool flip, const char *mode,
                            int az = 1, int rg = 1, double gain = 1.0) {
    const std::string out = dir_ / "expect.bin";
    // std::to_string keeps six decimals. For the gain of 1.5128 used below, that rounding is at
    // most about 3.3e-7 of the value, inside the 1e-6 tolerance of that test.
    qor_test::ChildResult r = qor_test::run_child(
        {"/usr/bin/python3", std::string(QOR_TEST_DATA_DIR) + "/import/ceos_level1_expect.py",
         data_, out, std::to_string(d.first()), std::to_string(d.reclen()), std::to_string(d.lines),
         std::to_string(d.samples), type, flip ? "1" : "0", mode, std::to_string(az),
         std::to_string(rg), std::to_string(gain)});
    EXPECT_EQ(r.status, 0) << r.err;
    return be_floats(out);
  }

  meta_parameters *result() { return meta_read((out_ + ".meta").c_str()); }
};

// With `rel` 0 the tolerance is 0 and the values must be equal, as the tests without arithmetic on
// the samples demand.
void expect_close(const std::vector<float> &got, const std::vector<float> &want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], rel * (1.0 + std::fabs(want[i])))
        << "value " << i << " of " << got.size();
}

} // namespace

TEST_F(CeosLevel1, DetectedLinesStartAfterTheirLeftBorderAndFlipForDescendingRsi) {
  // The borders are filled with 0xEE, so a start that is off by one sample would bring 0xEEEE into
  // the line. Here the first image sample lies at 720 + 192 + 3 * 2 = 918.
  const DataLayout d{.lines = 5, .samples = 11, .left = 3, .right = 2};
  write_data(data_, d);
  // Both conditions matter: a descending line from ESA keeps its order. The "cdpf v2" case shows
  // that neither upper case nor the bare name is required for a flip.
  const struct {
    char direction;
    const char *processor;
    bool flip;
  } cases[] = {
      {'A', "ESA", false}, {'D', "RSI", true}, {'D', "cdpf v2", true}, {'D', "ESA", false}};
  for (const auto &c : cases) {
    meta_parameters *meta = make_meta(d, INTEGER16);
    meta->general->orbit_direction = c.direction;
    std::snprintf(meta->general->processor, sizeof meta->general->processor, "%s", c.processor);
    pass(meta, 1, 1, r_AMP, "VV");
    expect_close(be_floats(out_ + ".img"), expect(d, "u2", c.flip, "amp"), 0);
    meta_parameters *m = result();
    EXPECT_EQ(m->general->sample_count, 11);
    EXPECT_EQ(m->general->line_count, 5);
    EXPECT_STREQ(m->general->bands, "AMP");
    EXPECT_EQ(m->general->data_type, REAL32);
    meta_free(m);
  }
}

TEST_F(CeosLevel1, LinesReadInBlocksOfRecordsAreTheRecordsSamples) {
  // Records of 40 KB: about 4 MiB of them a block, so 250 lines are two
  // whole blocks and a short one. Lines in order, and out of order (read
  // alone), give the bytes at their offsets; the pass over all of them gives
  // numpy's band.
  const DataLayout d{.lines = 250, .samples = 20000, .left = 3, .right = 1};
  // A record is 192 + 20004 * 2 = 40200 bytes, so 4 MiB hold 104 of them and 250 lines split into
  // 104, 104 and 42.
  write_data(data_, d, 7);
  const ceos_line_geometry g = ceos_data_geometry(data_.c_str(), d.samples, d.lines, 2, false);
  std::ifstream raw(data_, std::ios::binary);
  std::vector<char> want(static_cast<std::size_t>(d.samples) * 2);
  FILE *fp = FOPEN(data_.c_str(), "rb");
  ceos_line_reader reader(fp, g, 2);
  std::vector<int> order;
  for (int y = 0; y < d.lines; ++y)
    order.push_back(y);
  // These jumps go to the end, back to the start, backwards across the block border between 103
  // and 104, and through the neighbours 5 and 6, so a stale block would be noticed.
  for (int y : {249, 0, 104, 103, 5, 6, 200, 7})
    order.push_back(y);
  for (int y : order) {
    raw.seekg(d.first() + static_cast<long>(y) * d.reclen());
    raw.read(want.data(), static_cast<std::streamsize>(want.size()));
    // The reader returns the bytes as they stand in the file, still big-endian and without prefix
    // or borders.
    ASSERT_EQ(std::memcmp(reader.line(y), want.data(), want.size()), 0) << "line " << y;
  }
  // The reader works on this handle, so the file may be closed only after the last line() call.
  FCLOSE(fp);

  meta_parameters *meta = make_meta(d, INTEGER16);
  pass(meta, 1, 1, r_AMP, "VV");
  expect_close(be_floats(out_ + ".img"), expect(d, "u2", false, "amp"), 0);
}

TEST_F(CeosLevel1, Ers2GainFixScalesPowerAndLeavesAmplitude) {
  DataLayout d;
  d.samples = 7;
  write_data(data_, d);
  // 15 January 1998 is 1000 days after 21 April 1995: 1.7977 dB
  meta_parameters *meta = make_meta(d, INTEGER16);
  // Midnight makes the age a whole 1000 days. If hours counted, ten of them would be worth 0.00075
  // dB, far more than the tolerance below allows.
  std::snprintf(meta->general->acquisition_date, sizeof meta->general->acquisition_date,
                "15-Jan-1998, 00:00:00");
  pass(meta, 1, 1, r_POWER, "VV", 0, -1, -1, nullptr, 0, 1);
  expect_close(be_floats(out_ + ".img"),
               expect(d, "u2", false, "power", 1, 1, std::pow(10.0, 0.17977)), 1e-6);
  meta_parameters *m = result();
  EXPECT_STREQ(m->general->bands, "POWER-VV");
  EXPECT_EQ(m->general->radiometry, r_POWER);
  meta_free(m);
  // The gain fix is switched on here too, yet the amplitude must match the input exactly.
  pass(make_meta(d, INTEGER16), 1, 1, r_AMP, "VV", 0, -1, -1, nullptr, 0, 1);
  expect_close(be_floats(out_ + ".img"), expect(d, "u2", false, "amp"), 0);
}

TEST_F(CeosLevel1, GainAdjustmentBySegment) {
  // Everything but the date stays zero, so the adjustment has to follow from the acquisition date
  // alone.
  meta_general g{};
  const struct {
    const char *date; // 1000, 2082 and 3000 days after 21 April 1995
    double drift;
  } cases[] = {{"15-Jan-1998, 00:00:00", 0.0023 - 0.0018 * 1000},
               {"01-Jan-2001, 00:00:00", 0.9296 - 0.002247 * 2082},
               {"08-Jul-2003, 00:00:00", 3 - 0.3323 - 0.0018 * 3000}};
  // The adjustment is the drift with its sign turned: 1.7977, 3.7487 and 2.7323 dB for the three
  // dates. Decibel radiometry gets that number to add, linear radiometry gets 10 to a tenth of it
  // as a factor, for example 1.5128 for the first.
  for (const auto &c : cases) {
    std::snprintf(g.acquisition_date, sizeof g.acquisition_date, "%s", c.date);
    EXPECT_NEAR(get_ers2_gain_adj(&g, r_SIGMA_DB), -c.drift, 1e-5) << c.date;
    EXPECT_NEAR(get_ers2_gain_adj(&g, r_SIGMA), std::pow(10.0, -c.drift / 10), 1e-5) << c.date;
    // For amplitude the result is 0 and not 1, so it means no adjustment and must not be used as a
    // multiplier.
    EXPECT_EQ(get_ers2_gain_adj(&g, r_AMP), 0.0f);
  }
}

TEST_F(CeosLevel1, ComplexDataMultilookedIntoAmplitudeAndPhase) {
  // Incomplete looks at the end are dropped: 1003 lines by 5 give 200 with 3 left over, and 9
  // samples by 2 give 4 with 1 left over. The last case takes single looks and still has to yield
  // amplitude and phase.
  const struct {
    int lines, samples, az, rg, out_lines, out_samples;
  } cases[] = {{1003, 9, 5, 2, 200, 4}, {5, 4001, 1, 2, 5, 2000}, {3, 6, 1, 1, 3, 6}};
  for (const auto &c : cases) {
    DataLayout d;
    d.lines = c.lines;
    d.samples = c.samples;
    d.bytes = 4;
    d.left = 1;
    write_data(data_, d, 7);
    meta_parameters *meta = make_meta(d, COMPLEX_INTEGER16);
    std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ALOS");
    pass(meta, 1, 1, r_AMP, "HH", 0, c.az, c.rg);
    expect_close(be_floats(out_ + ".img"), expect(d, "ci2", false, "ml", c.az, c.rg), 2e-6);
    meta_parameters *m = result();
    EXPECT_EQ(m->general->line_count, c.out_lines);
    EXPECT_EQ(m->general->sample_count, c.out_samples);
    EXPECT_EQ(m->general->band_count, 2);
    EXPECT_STREQ(m->general->bands, "AMP,PHASE");
    // The pixel grows with the looks taken, so two range looks make 25 m out of 12.5 m.
    EXPECT_DOUBLE_EQ(m->general->x_pixel_size, 12.5 * c.rg);
    EXPECT_EQ(m->sar->multilook, 1);
    // The record holds the looks taken.
    EXPECT_EQ(m->sar->azimuth_look_count, c.az);
    EXPECT_EQ(m->sar->range_look_count, c.rg);
    meta_free(m);
  }
}

TEST_F(CeosLevel1, ComplexKeptWithTwoPolarisations) {
  DataLayout d;
  d.lines = 3;
  d.samples = 5;
  d.bytes = 4;
  write_data(data_, d, 3);
  // The first pass announces two bands, which keeps the output open for the second. Both read the
  // same file, so the expected image is one band twice, each with 3 * 5 * 2 = 30 floats.
  pass(make_meta(d, COMPLEX_INTEGER16), 1, 2, r_AMP, "HH", 1);
  pass(make_meta(d, COMPLEX_INTEGER16), 2, 2, r_AMP, "HV", 1);
  std::vector<float> band = expect(d, "ci2", false, "complex");
  std::vector<float> both = band;
  both.insert(both.end(), band.begin(), band.end());
  expect_close(be_floats(out_ + ".img"), both, 0);
  meta_parameters *m = result();
  EXPECT_STREQ(m->general->bands, "COMPLEX-HH,COMPLEX-HV");
  EXPECT_EQ(m->general->data_type, COMPLEX_REAL32);
  EXPECT_EQ(m->general->band_count, 2);
  EXPECT_STREQ(m->sar->polarization, "dual-pol");
  meta_free(m);
}

TEST_F(CeosLevel1, LookUpTableScalesByTheIncidenceAngle) {
  DataLayout d;
  d.samples = 40;
  d.bytes = 1;
  write_data(data_, d, 5);
  // A separate record, used only to work out the angles. Its geometry is the one the pass will
  // get, so the table can be placed relative to the image.
  meta_parameters *probe = make_meta(d, QOR_BYTE);
  std::vector<double> deg;
  for (int x = 0; x < d.samples; ++x)
    deg.push_back(meta_incid(probe, 0, x) * 57.29577951308232);
  meta_free(probe);
  // The expected factors below assume that the angle rises along the line.
  ASSERT_LT(deg.front(), deg.back());
  // a table whose ends lie inside the image's angles, with a comment and CRLF
  const double lo = deg[5], hi = deg[30], mid = (lo + hi) / 2;
  const std::string lut = dir_ / "table.lut";
  {
    std::ofstream t(lut, std::ios::binary);
    // Seventeen digits bring a double back unchanged from text, so the angles in the file are the
    // ones computed here.
    t.precision(17);
    t << "# angle\tfactor\r\n" << lo << "\t2\r\n" << mid << "\t3\r\n" << hi << "\t5\r\n";
  }
  pass(make_meta(d, QOR_BYTE), 1, 1, r_AMP, "VV", 0, -1, -1, lut.c_str());
  std::vector<float> dn = expect(d, "u1", false, "amp");
  std::vector<float> got = be_floats(out_ + ".img");
  ASSERT_EQ(got.size(), dn.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double a = deg[i % d.samples];
    // Halfway between `lo` and `mid` the factor is 2.5, and halfway between `mid` and `hi` it is
    // 4.
    const double f = a <= lo   ? 2
                     : a >= hi ? 5
                     : a < mid ? 2 + (a - lo) / (mid - lo)
                               : 3 + 2 * (a - mid) / (hi - mid);
    ASSERT_NEAR(got[i], dn[i] * f, 1e-4 * (1 + dn[i] * f)) << i;
  }
  meta_parameters *m = result();
  EXPECT_EQ(m->general->image_data_type, LUT_IMAGE);
  meta_free(m);
}

TEST_F(CeosLevel1, LookUpTableStopsAt512Entries) {
  const std::string lut = dir_ / "long.lut";
  {
    std::ofstream t(lut);
    // Angles rise by 0.05 degrees from 10 and each factor is its own index, so a returned factor
    // tells which entries were used. The last entry kept is number 511, at 35.55 degrees.
    for (int i = 0; i < 600; ++i)
      t << 10 + i * 0.05 << "\t" << i << "\n";
  }
  DataLayout d;
  meta_parameters *meta = make_meta(d, QOR_BYTE);
  double *angle = nullptr, *factor = nullptr;
  int lo = -1, hi = -1, n = 0;
  read_cal_lut(meta, lut.c_str(), &angle, &factor, &lo, &hi, &n);
  EXPECT_EQ(n, CAL_LUT_MAX);
  EXPECT_DOUBLE_EQ(factor[511], 511);
  // The table starts at 10 degrees, below the angles of the image, so the first entry that matters
  // is not entry 0.
  EXPECT_GT(lo, 0);
  EXPECT_GE(hi, lo);
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, n, 0.0), 0);
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, n, 90.0), 511);
  // 10.025 lies midway between entries 0 and 1, hence 0.5.
  EXPECT_NEAR(cal_lut_factor(angle, factor, n, 10.025), 0.5, 1e-9);
  FREE(angle);
  FREE(factor);
  meta_free(meta);
}

// The search for an angle's entries stays inside the table's own entries,
// whatever the table holds: the value after each table here is a sentinel
// that a read past the table would bring in. Inside a table of rising
// angles the factor is the linear interpolation between the two entries.
TEST(CeosLookUpTable, SearchStaysInsideTheTable) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const struct {
    const char *what;
    std::vector<double> angle, factor;
  } tables[] = {
      {"rising", {10, 20, 30}, {1, 2, 4}},
      {"rising, the last angle NaN", {10, 20, 30, nan}, {1, 2, 3, 4}},
      {"every angle NaN", {nan, nan, nan, nan}, {1, 1, 1, 1}},
      {"zero angles, then NaN", {0, 0, 0, nan}, {1, 1, 1, 2}},
      {"falling", {30, 20, 10}, {1, 2, 3}},
      {"one NaN entry", {nan}, {5}},
  };
  for (const auto &t : tables) {
    SCOPED_TRACE(t.what);
    const int n = static_cast<int>(t.angle.size());
    std::vector<double> angle = t.angle, factor = t.factor;
    // The sentinel goes behind the n entries and is not counted in n. Its factor of 1e30 lies far
    // outside the range of each table, so using it breaks the bounds below.
    angle.push_back(1e300);
    factor.push_back(1e30);
    const double lo = *std::min_element(t.factor.begin(), t.factor.end());
    const double hi = *std::max_element(t.factor.begin(), t.factor.end());
    for (double a : {-inf, -1e300, 0.0, 15.0, 25.0, 35.0, 1e300, inf, nan}) {
      const double f = cal_lut_factor(angle.data(), factor.data(), n, a);
      // A NaN result fails both bounds as well, so even the tables made of NaN angles must return
      // a number. For a NaN query the call only has to return; its value is left open.
      if (!std::isnan(a)) {
        EXPECT_GE(f, lo) << a;
        EXPECT_LE(f, hi) << a;
      }
    }
  }
  const double angle[] = {10, 20, 30}, factor[] = {1, 2, 4};
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, 3, 15), 1.5);
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, 3, 20), 2);
  // Three quarters of the way from 20 to 30: 2 + 0.75 * 2 = 3.5.
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, 3, 27.5), 3.5);
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, 3, 5), 1);
  EXPECT_DOUBLE_EQ(cal_lut_factor(angle, factor, 3, 31), 4);
}

TEST_F(CeosLevel1, AssignBandNames) {
  const std::string sofar = dir_ / "sofar.meta";
  meta_parameters *prev = raw_init();
  // Stands for the metadata written after band 1. Only the band 2 case below takes over this name
  // and appends its own; the band 1 cases ignore it.
  std::snprintf(prev->general->bands, sizeof prev->general->bands, "SIGMA-AMP-HH");
  meta_write(prev, sofar.c_str());
  meta_free(prev);
  // A complex image without the complex flag yields an amplitude and a phase name, with the flag a
  // single COMPLEX one. An empty text falls back on the polarization of the record, VV.
  const struct {
    int band, count, radiometry, complex_flag;
    bool complex_image;
    const char *text, *bands;
  } cases[] = {{1, 1, r_AMP, 0, false, "HH", "AMP"},
               {1, 2, r_SIGMA, 0, true, "HH", "SIGMA-AMP-HH,SIGMA-PHASE-HH"},
               {1, 2, r_AMP, 1, true, "HV", "COMPLEX-HV"},
               {2, 2, r_GAMMA_DB, 0, false, "HV", "SIGMA-AMP-HH,GAMMA_DB-HV"},
               {1, 2, r_POWER, 0, false, "", "POWER-VV"}};
  for (const auto &c : cases) {
    meta_parameters *m = raw_init();
    m->general->bands[0] = '\0';
    m->sar = meta_sar_init();
    std::snprintf(m->sar->polarization, sizeof m->sar->polarization, "VV");
    m->general->image_data_type = c.complex_image ? COMPLEX_IMAGE : AMPLITUDE_IMAGE;
    assign_band_names(m, sofar.c_str(), c.text, c.band, 2, c.count, c.radiometry, c.complex_flag);
    EXPECT_STREQ(m->general->bands, c.bands);
    meta_free(m);
  }
}

// ---- fatal paths ------------------------------------------------------------------

TEST_F(CeosLevel1, FatalTexts) {
  // In this style the child starts the test program anew instead of carrying on from a fork, so
  // state that a pass keeps between calls starts out fresh in each case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataLayout d;
  write_data(data_, d);
  DataLayout wrong = d;
  // The descriptor claims 4 bytes per sample while the records are laid out for 2.
  wrong.bytgroup = 4;
  const std::string bad = dir_ / "bad.D";
  const struct {
    std::function<void()> run;
    const char *message;
  } cases[] = {
      {[&] {
         // After band 1 of 2 the output is still open and waits for band 2, so another band 1 is
         // refused.
         pass(make_meta(d, INTEGER16), 1, 2, r_AMP, "VV");
         pass(make_meta(d, INTEGER16), 1, 2, r_AMP, "VV");
       },
       "Impossible: Output file should not be opened!"},
      {[&] {
         // Band 1 of 1 closes the output, so a second band has nothing left to append to.
         pass(make_meta(d, INTEGER16), 1, 1, r_AMP, "VV");
         pass(make_meta(d, INTEGER16), 2, 2, r_AMP, "VV");
       },
       "Impossible: Output file has already been closed!"},
      {[&] {
         meta_parameters *m = make_meta(d, INTEGER16);
         pass(m, 1, 3, r_AMP, "VV");
       },
       "Impossible: nbands = 3"},
      {[&] {
         write_data(data_, wrong);
         pass(make_meta(d, INTEGER16), 1, 1, r_AMP, "VV");
       },
       "does not fit its samples: record length 208, 4 bytes per sample \\(2 expected\\)"},
      {[&] {
         meta_parameters *m = make_meta(d, INTEGER16);
         // One line more than the file holds.
         m->general->line_count = 5;
         pass(m, 1, 1, r_AMP, "VV");
       },
       "holds fewer than 5 records of 208 bytes"},
      {[&] {
         meta_parameters *m = make_meta(d, INTEGER16);
         // 100 samples of 2 bytes need 200 bytes, but behind the 192-byte prefix a record has only
         // 16.
         m->general->sample_count = 100;
         pass(m, 1, 1, r_AMP, "VV");
       },
       "A record of 208 bytes cannot hold 100 samples"},
      {[&] {
         meta_parameters *m = make_meta(d, QOR_BYTE);
         // Incidence angles are computed from the SAR block, so a look-up table cannot be applied
         // without it.
         FREE(m->sar);
         m->sar = nullptr;
         pass(m, 1, 1, r_AMP, "VV", 0, -1, -1, "x.lut");
       },
       "needs incidence angles"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The explicit exit with 0 makes a case that ends without a fatal error fail, as status 1 is
    // expected.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          cases[i].run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), cases[i].message)
        << i;
  }
  // a descriptor that does not fit leaves no output behind
  std::filesystem::remove(out_ + ".img");
  EXPECT_EXIT(
      {
        write_data(data_, wrong);
        pass(make_meta(d, INTEGER16), 1, 1, r_AMP, "VV");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(std::filesystem::exists(out_ + ".img"));
}
