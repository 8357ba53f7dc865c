// CDPF slant-range resampling: output counts, edge neighbours, the gain
// table with its extrapolation.

#include "import_ceos.h"

#include "../../../src/import/ceos/ceos_import_internal.h"
#include "base_util_child.h"
#include "ceos_import_fixture.h"
#include "qor.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

// Checks the resampling of CDPF ground-range lines to slant range at two levels. The first four
// tests call the output count, the neighbour table and the gain look-up directly. The CdpfPasses
// fixture then writes a small leader and data file, runs the amplitude or calibration pass on
// them, and compares the image with what a generated numpy script computes from the same bytes.
// Passes share one output name: band 1 starts the image afresh and band 2 adds to it, so the order
// of calls within a test matters.
TEST(CdpfResampling, OutputCountRoundsHalfUp) {
  const double pixel = 8.0; // exact in binary, like the spans
  EXPECT_EQ(cdpf_output_count(850000.0, 850000.0 + 1000.4 * pixel, pixel), 1000);
  EXPECT_EQ(cdpf_output_count(850000.0, 850000.0 + 1000.5 * pixel, pixel), 1001);
}

TEST(CdpfResampling, EdgeNeighboursStayInsideTheLine) {
  // 10 ground-range samples onto 13 slant-range samples
  const cdpf_resampling t = cdpf_resampling_table(10, 13);
  // Output sample i sits at p = i * 10 / 13 of the input line. For i = 4 that is 3.077, so the
  // neighbours are 3 and 4 and the weight is 0.077.
  for (int i = 0; i < 13; ++i) {
    const double p = i * 10.0 / 13;
    EXPECT_EQ(t.lower[i], static_cast<int>(std::floor(p))) << i;
    EXPECT_NEAR(t.weight[i], p - std::floor(p), 1e-12) << i;
    EXPECT_EQ(t.upper[i], std::min(static_cast<int>(std::floor(p)) + 1, 9)) << i;
  }
  // the last output sample: its upper neighbour would be sample 10
  EXPECT_EQ(t.lower[12], 9);
  EXPECT_EQ(t.upper[12], 9);
}

TEST(CdpfResampling, GainsInterpolateAndExtrapolate) {
  // Entries stand 10 samples apart, so sample 15 lies halfway between 2 and 4 and gives 3. From
  // the last entry on, the gain grows in whole steps of the last difference, not smoothly: sample
  // 29 still gives 4, sample 30 gives 4 + 2 = 6 and sample 45 gives 4 + 2 * 2 = 8.
  const double lut[] = {1.0, 2.0, 4.0};
  const struct {
    int i;
    double gain;
  } cases[] = {{0, 1.0},  {5, 1.5},  {10, 2.0}, {15, 3.0}, {19, 3.8},
               {20, 4.0}, {29, 4.0}, {30, 6.0}, {45, 8.0}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(cdpf_gain(lut, 3, 10, c.i), c.gain) << c.i;
}

TEST(CdpfResampling, InvalidGeometryIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN needs cases of its own because it compares false with everything and would slip through a
  // plain `pixel <= 0` check. The last two spans are valid numbers but would ask for 1e9 and 1e8
  // output samples.
  const struct {
    double first, last, pixel;
  } cases[] = {{0, 1000, 0}, {0, 1000, -1}, {0, 1000, nan}, {0, nan, 1},
               {1000, 0, 1}, {0, 1e9, 1},   {0, 1e8, 1}};
  // EXPECT_EXIT matches its pattern against the child's stderr, so the child points stdout there.
  // Flushing first keeps text that was already buffered out of the match.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          cdpf_output_count(c.first, c.last, c.pixel);
        },
        ::testing::ExitedWithCode(1), "Invalid slant-range geometry")
        << c.first << " " << c.last << " " << c.pixel;
}

// ---- the passes on a synthetic product -------------------------------------------

namespace {

using namespace ceos_import_test;

// A CDPF leader: summary, processing parameters with the slant-range
// polynomial 850 km + 0.5 x, and a radiometric record of three gains every
// 20 output samples with offset A = 300.
void write_cdpf_leader(const std::string &path) {
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "CDPF", "RSAT-1", "SGF");
  CeosRecordBuilder &ppr = w.add(6000, 120);
  ppr.I(4882, 4, 1).A(4886, 21, "1996-03-15");
  // The zero higher terms keep the ground-to-slant mapping linear, which is what lets a plain
  // np.interp serve as the reference.
  const double coef[6] = {850000.0, 0.5, 0, 0, 0, 0};
  for (int j = 0; j < 6; ++j)
    ppr.F(4886 + 21 + 16 * j, 16, coef[j], 6);
  const int n = 3;
  CeosRecordBuilder &rad = w.add(88 + 16 * n + 68 + 1512, 50);
  rad.I(60, 8, n).I(84, 4, 20);
  const double gains[n] = {1000.0, 1500.0, 3000.0};
  for (int k = 0; k < n; ++k)
    rad.F(88 + 16 * k, 16, gains[k], 3);
  // The offset stands behind the gain table, so its position moves with n: 172 for three gains.
  rad.F(88 + 16 * n + 4 + 32, 16, 300.0, 3);
  w.write(path);
}

meta_parameters *cdpf_meta(const DataLayout &d, char direction) {
  meta_parameters *meta = make_meta(d, INTEGER16);
  std::snprintf(meta->general->processor, sizeof meta->general->processor, "CDPF");
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "RSAT-1");
  std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "HH");
  meta->general->orbit_direction = direction;
  meta->sar->image_type = 'G';
  // slant-range pixel of 5 m: 40 ground samples of 12.5 m span 250 m of
  // slant range, 50 output samples
  meta->sar->range_sampling_rate = 299792456.2 / 20.0;
  return meta;
}

class CdpfPasses : public ::testing::Test {
protected:
  // Declared first because the paths below are built from it, and members are initialised in
  // declaration order.
  qor_test::TempDir dir_{"qor_cdpf_"};
  std::string data_ = dir_ / "scene.D", leader_ = dir_ / "scene.L", out_ = dir_ / "out";
  DataLayout d_;

  void SetUp() override {
    d_.lines = 3;
    d_.samples = 40;
    d_.left = 2;
    d_.zero_first = true;
    write_leader_and_data();
  }
  void write_leader_and_data() {
    write_cdpf_leader(leader_);
    write_data(data_, d_, 9);
  }

  // Frees `meta` after the pass, so each call needs a fresh record.
  void amp(meta_parameters *meta, int band, radiometry_t r) {
    std::string o = out_, m = out_ + ".meta";
    import_ceos_int_slant_range_amp(data_.c_str(), leader_.c_str(), o.data(), m.data(), meta, band,
                                    0, 2, r);
    meta_free(meta);
  }

  // numpy: the mirrored or plain line interpolated at i * 40 / 50, then the
  // radiometry of the mode
  std::vector<float> expect(bool flip, const std::string &mode) {
    const std::string script = dir_ / "cdpf.py", out = dir_ / "cdpf.bin";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before python opens it. In it, np.interp holds the last sample for positions past 39 (output
    // 49 sits at 39.2), as the clamped upper neighbour does. Beta truncates the interpolated value
    // before squaring; power squares it as it is.
    std::ofstream(script)
        << "import numpy as np\n"
        << "raw=np.fromfile('" << data_ << "',dtype=np.uint8)\n"
        << "rows=np.stack([raw[" << d_.first() << "+y*" << d_.reclen() << ":" << d_.first() << "+y*"
        << d_.reclen() << "+80] for y in range(3)]).view('>u2').astype(float)\n"
        << (flip ? "rows=rows[:,::-1]\n" : "") << "p=np.arange(50)*40/50.0\n"
        << "v=np.stack([np.interp(p,np.arange(40),r) for r in rows])\n"
        << "i=np.arange(50)\n"
        << "g=np.where(i<40,np.interp(i/20.0,[0,1,2],[1000,1500,3000]),"
           "3000+1500*(i//20-2))\n"
        << "mode='" << mode << "'\n"
        << "if mode=='power': v=v*v\n"
        << "if mode.startswith('beta'): v=np.maximum((np.trunc(v)**2+300)/g,0)\n"
        << "if mode=='beta_db': v=np.where(v>0,10*np.log10(np.where(v>0,v,1)),-40)\n"
        << "v.astype('>f4').tofile('" << out << "')\n";
    qor_test::ChildResult r = qor_test::run_child({"/usr/bin/python3", script});
    // ASSERT cannot be used in a function that returns a value, so a failed script is only
    // recorded here.
    EXPECT_EQ(r.status, 0) << r.err;
    return be_floats(out);
  }
};

// The 1 in the tolerance keeps it from shrinking to nothing where the wanted value is near zero.
void expect_near(const std::vector<float> &got, const std::vector<float> &want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], rel * (1 + std::fabs(want[i]))) << i;
}

} // namespace

TEST_F(CdpfPasses, DescendingLinesAreMirroredAndASecondBandIsAppended) {
  amp(cdpf_meta(d_, 'D'), 1, r_AMP);
  const std::vector<float> flipped = expect(true, "amp");
  expect_near(be_floats(out_ + ".img"), flipped, 1e-6);
  amp(cdpf_meta(d_, 'D'), 2, r_POWER);
  std::vector<float> both = flipped;
  const std::vector<float> power = expect(true, "power");
  both.insert(both.end(), power.begin(), power.end());
  expect_near(be_floats(out_ + ".img"), both, 1e-6);
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(m->general->sample_count, 50);
  EXPECT_NEAR(m->general->x_pixel_size, 5.0, 1e-9);
  EXPECT_EQ(m->sar->image_type, 'S');
  EXPECT_EQ(m->general->band_count, 2);
  EXPECT_STREQ(m->general->bands, "HH,HH");
  meta_free(m);

  // The expected length is one band again, so this pass must replace the two bands written above.
  amp(cdpf_meta(d_, 'A'), 1, r_AMP);
  expect_near(be_floats(out_ + ".img"), expect(false, "amp"), 1e-6);
}

TEST_F(CdpfPasses, BetaNoughtThroughTheGainTable) {
  // Each line starts with a 0 sample, yet offset 300 over gain 1000 gives 0.3, or -5.23 dB, so it
  // stays above the -40 floor. Outputs 40 to 49 lie within the first extrapolation step and use
  // gain 3000.
  for (int db : {0, 1}) {
    std::string o = out_, m = out_ + ".meta";
    meta_parameters *meta = cdpf_meta(d_, 'A');
    import_ceos_int_slant_range_cal(data_.c_str(), leader_.c_str(), o.data(), m.data(), meta, 1, 1,
                                    1, db ? r_BETA_DB : r_BETA, db);
    meta_free(meta);
    expect_near(be_floats(out_ + ".img"), expect(false, db ? "beta_db" : "beta"), 1e-5);
  }
}
