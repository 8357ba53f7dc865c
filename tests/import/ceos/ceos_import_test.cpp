// The CEOS import driver on a whole synthetic ERS-2 product of an ESA
// facility (leader with summary, platform positions and facility record;
// data file with borders): radiometries, decibels and their no-data value,
// rescaling without leftovers, the y pixel correction, the metadata-only
// reader and the level-0 refusal.

#include "import_ceos.h"

#include "qor.h"
#include "qor_meta.h"
#include "rd_geolocate.h"

#include "base_util_child.h"
#include "ceos_import_fixture.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace ceos_import_test;
namespace fs = std::filesystem;

namespace {

// Runs the whole CEOS import on synthetic products and compares the image and metadata it writes
// with the bytes that went in. CeosImport builds a leader and a data file for each test; import()
// calls the driver with the few options the tests vary, and dn() decodes the input samples as the
// expected values. Some tests overwrite the leader or the data file before importing. Repeated
// imports reuse one output name, so a result needed later is read into memory before the next run.
// AlosImport does the same for a product with one image file per polarisation.
class CeosImport : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_ceos_imp_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";
  DataLayout d_;

  void SetUp() override {
    d_.lines = 6;
    d_.samples = 40;
    d_.left = 2;
    d_.right = 1;
    // Gives one zero per line, six in all, for the no-data checks. With the borders a record takes
    // 192 + 43 * 2 = 278 bytes.
    d_.zero_first = true;
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    // The time 09:59:58 equals the 35998000 ms of day that write_data puts into the first image
    // record, so leader and data agree.
    ceos_fixture::add_dssr(w, "ESRIN", "ERS-2", "SAR PRECISION IMAGE")
        .A(36, 32, "E2_12345_STD_F_XXX2655")
        .A(100, 16, "DESCENDING")
        .F(1766, 16, 5.5)
        .A(1814, 24, "15-MAR-1996 09:59:58.000");
    ceos_fixture::add_ppdr(w);
    w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
    w.write(base_ + ".L");
    write_data(base_ + ".D", d_, 11);
  }

  void import(radiometry_t r, int db, double *rs = nullptr, double *as = nullptr,
              double *ypix = nullptr, const char *band = nullptr) {
    // The last argument is the ERS-2 gain fix, off here; a test that wants it has to call the
    // driver itself.
    import_ceos(base_.c_str(), out_.c_str(), band, nullptr, rs, as, ypix, 0, 0, -99, -99, nullptr,
                r, db, 0, 0, -1, -1, 0, 0);
  }

  std::vector<float> dn() {
    std::vector<float> v;
    std::vector<unsigned char> b = slurp(base_ + ".D");
    for (int y = 0; y < d_.lines; ++y)
      for (int x = 0; x < d_.samples; ++x) {
        const std::size_t o = d_.first() + std::size_t(y) * d_.reclen() + 2 * x;
        // Samples are big-endian, so bytes 0x01 0x02 give 258. A 16-bit value fits a float
        // exactly, which is why tests may compare for equality.
        v.push_back(static_cast<float>((b[o] << 8) | b[o + 1]));
      }
    return v;
  }
};

} // namespace

TEST_F(CeosImport, AmplitudeIgnoresTheDecibelFlag) {
  import(r_AMP, 1);
  const std::vector<float> got = be_floats(out_ + ".img"), want = dn();
  ASSERT_EQ(got.size(), want.size());
  // the processor is not one that flips, so samples keep their order
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << i;
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  // Amplitude carries no polarisation in its band name, unlike the SIGMA-VV of the calibrated
  // runs.
  EXPECT_STREQ(m->general->bands, "AMP");
  EXPECT_EQ(m->general->band_count, 1);
  EXPECT_EQ(m->general->sample_count, d_.samples);
  EXPECT_EQ(m->general->radiometry, r_AMP);
  meta_free(m);
}

TEST_F(CeosImport, JersBandsAreHorizontallyPolarised) {
  // JERS-1 transmits and receives horizontally: its band is HH, as the
  // workflow's band lists say, where ERS's is VV.
  CeosFileWriter w;
  // Only the leader is replaced. The data file from SetUp stays, so the change from VV to HH can
  // come from the leader alone.
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "ESRIN", "JERS-1", "SAR PRECISION IMAGE")
      .A(36, 32, "J1_12345_STD_F_XXX2655")
      .A(100, 16, "DESCENDING")
      .F(1766, 16, 5.5)
      .A(1814, 24, "15-MAR-1996 09:59:58.000");
  ceos_fixture::add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
  w.write(base_ + ".L");
  import(r_SIGMA, 0);
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  EXPECT_STREQ(m->general->bands, "SIGMA-HH");
  meta_free(m);
}

TEST_F(CeosImport, DecibelsAreTheLinearValuesAndZeroIsNoData) {
  import(r_SIGMA, 0);
  // Read before the decibel run below, which writes to the same file.
  const std::vector<float> lin = be_floats(out_ + ".img");
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  EXPECT_STREQ(m->general->bands, "SIGMA-VV");
  EXPECT_EQ(m->general->no_data, 0.0);
  meta_free(m);
  import(r_SIGMA, 1);
  const std::vector<float> db = be_floats(out_ + ".img");
  m = meta_read((out_ + ".meta").c_str());
  EXPECT_STREQ(m->general->bands, "SIGMA_DB-VV");
  EXPECT_EQ(m->general->no_data, -40.0);
  meta_free(m);
  const std::vector<float> v = dn();
  ASSERT_EQ(db.size(), v.size());
  ASSERT_EQ(lin.size(), v.size());
  int zeros = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Zero has no logarithm, so it turns into the no-data value: -40 in decibels, while the linear
    // image keeps 0.
    if (v[i] == 0) {
      ++zeros;
      EXPECT_EQ(db[i], -40.0f) << i;
      EXPECT_EQ(lin[i], 0.0f) << i;
    } else {
      ASSERT_GT(lin[i], 0.0f) << i;
      ASSERT_NEAR(db[i], 10 * std::log10(lin[i]), 1e-4) << i;
    }
  }
  // Random samples could add zeros of their own. Seed 11 at this size yields none, but another
  // seed or layout may change the count.
  EXPECT_EQ(zeros, d_.lines);
}

TEST_F(CeosImport, RescalingLeavesNoUnscaledFilesAndYPixelCorrection) {
  double rs = -1, as = -1, ypix = -1;
  import(r_AMP, 0, &rs, &as, &ypix, "none");
  EXPECT_TRUE(fs::exists(out_ + ".img"));
  // The unscaled image and metadata are intermediates and must be gone once the final image
  // stands.
  EXPECT_FALSE(fs::exists(out_ + "_unscaled.img"));
  EXPECT_FALSE(fs::exists(out_ + "_unscaled.meta"));
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  float xp, yp;
  xpyp_getPixSizes(m, &xp, &yp);
  // The reference is computed in single precision, hence the loose tolerance.
  EXPECT_NEAR(m->general->y_pixel_size, yp, 1e-3);
  EXPECT_STREQ(m->general->bands, "AMP");
  meta_free(m);

  // a range scale without an azimuth scale does not rescale
  fs::remove(out_ + ".img");
  import(r_AMP, 0, &rs, nullptr);
  // The earlier image was removed, so these 240 values can only come from the second import, and
  // their number shows the original size of 6 by 40.
  EXPECT_EQ(be_floats(out_ + ".img").size(), std::size_t(d_.lines) * d_.samples);
}

TEST_F(CeosImport, MetadataOnlyReaderReadsTheLeader) {
  meta_parameters *m = meta_read_only(base_.c_str());
  ASSERT_NE(m->sar, nullptr);
  // without the data file's descriptor the size is twice the summary's
  // scene centre line and pixel
  EXPECT_EQ(m->general->sample_count, 800);
  // The data file next to the leader holds 6 lines of 40 samples, so a size of 1000 by 800 shows
  // that it was not consulted.
  EXPECT_EQ(m->general->line_count, 1000);
  EXPECT_STREQ(m->general->sensor, "ERS-2");
  meta_free(m);
}

// Raw signal data go to the level-0 pass, whose ERS decoder refuses records
// too short for an echo header.
TEST_F(CeosImport, LevelZeroGoesToTheRawPass) {
  DataLayout raw = d_;
  raw.bytes = 2;
  // The descriptor now announces 4 * 2 = 8 bits and two components per sample. Records remain 278
  // bytes long, short of the 422 that the decoder asks for.
  raw.complex = true; // 8-bit I and Q pairs: raw signal data
  write_data(base_ + ".D", raw);
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        import(r_AMP, 0);
      },
      ::testing::ExitedWithCode(1),
      "Record 2 of the CEOS data file .* holds [0-9]+ bytes; the decoder needs 422");
}

TEST_F(CeosImport, Ers2GainFixOnPower) {
  import(r_POWER, 0);
  const std::vector<float> plain = be_floats(out_ + ".img");
  import_ceos(base_.c_str(), out_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
              -99, nullptr, r_POWER, 0, 0, 0, -1, -1, 0, 1);
  const std::vector<float> fixed = be_floats(out_ + ".img");
  meta_parameters *m = meta_read((out_ + ".meta").c_str());
  const float g = get_ers2_gain_adj(m->general, r_POWER);
  meta_free(m);
  // Guards the test itself: with a factor near 1, an import that ignored the fix would pass the
  // comparison below.
  EXPECT_GT(std::fabs(g - 1.0f), 0.01f);
  const std::vector<float> v = dn();
  ASSERT_EQ(fixed.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(plain[i], v[i] * v[i]) << i;
    ASSERT_NEAR(fixed[i], plain[i] * g, 1e-6 * (1 + plain[i] * g)) << i;
  }
}

TEST_F(CeosImport, SelectedBandFileMustExist) {
  // The product has no IMG- files, so each selection fails and the message shows the name looked
  // for. A single digit is padded to two, "4" becoming "04".
  const struct {
    const char *band, *shown;
  } cases[] = {{"VH", "VH"}, {"4", "04"}, {"12", "12"}, {"51", "51"}};
  for (const auto &c : cases) {
    const std::string caller = c.band; // the caller's text is never rewritten
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          import(r_AMP, 0, nullptr, nullptr, nullptr, caller.c_str());
        },
        ::testing::ExitedWithCode(1),
        std::string("selected band \\(\"") + c.shown + "\"\\) file was not found \"IMG-" + c.shown +
            "-")
        << c.band;
    EXPECT_EQ(caller, c.band);
  }
}

// ---- an ALOS PALSAR dual-pol product -------------------------------------------

namespace {

class AlosImport : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_ceos_alos_"};
  std::string out_ = dir_ / "out";
  DataLayout d_;

  void SetUp() override {
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    ceos_fixture::add_dssr(w, "EOC", "ALOS", "")
        .A(20, 16, "ALPSRP012340710")
        .I(388, 4, 2)
        .A(412, 32, "ALOS -L    -60HH")
        .A(1094, 16, "1.1")
        .F(1174, 16, 1.0)
        .F(1478, 16, 70.0)
        .F(1494, 16, -0.01)
        .A(1534, 8, "DESCEND")
        .F(1838, 16, 34.3)
        .I(1854, 4, 7);
    ceos_fixture::add_ppdr(w);
    w.add(1024, 50).F(20, 16, -83.0);
    w.write(dir_ / "LED-ALPSRP001");
    d_.lines = 4;
    d_.samples = 12;
    write_data(dir_ / "IMG-HH-ALPSRP001", d_, 1);
    // The second file differs in its receive code and its seed, so swapped or repeated bands would
    // show up in the sample comparison.
    DataLayout hv = d_;
    hv.rx = 1;
    write_data(dir_ / "IMG-HV-ALPSRP001", hv, 2);
  }

  // Works for either file because both share the sizes in d_.
  std::vector<float> samples(const std::string &file) {
    std::vector<float> v;
    std::vector<unsigned char> b = slurp(dir_ / file);
    for (int y = 0; y < d_.lines; ++y)
      for (int x = 0; x < d_.samples; ++x) {
        const std::size_t o = d_.first() + std::size_t(y) * d_.reclen() + 2 * x;
        v.push_back(static_cast<float>((b[o] << 8) | b[o + 1]));
      }
    return v;
  }

  // The HH file is named whatever the selection; `band` decides which images are read. The caller
  // frees the returned record.
  meta_parameters *run(const char *band) {
    import_ceos((dir_ / "IMG-HH-ALPSRP001").c_str(), out_.c_str(), band, nullptr, nullptr, nullptr,
                nullptr, 0, 0, -99, -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
    return meta_read((out_ + ".meta").c_str());
  }
};

} // namespace

TEST_F(AlosImport, BandsAllOneOrTheFirst) {
  const std::vector<float> hh = samples("IMG-HH-ALPSRP001"), hv = samples("IMG-HV-ALPSRP001");
  // Bands follow one another whole, not interleaved: 48 HH values, then 48 HV values.
  std::vector<float> both = hh;
  both.insert(both.end(), hv.begin(), hv.end());
  // A null band takes both images, a name takes that one, and "none" takes the first under the
  // plain name AMP while the polarization field still says HH.
  const struct {
    const char *band;
    const std::vector<float> *data;
    const char *bands;
    const char *polarization;
  } cases[] = {
      {nullptr, &both, "HH,HV", "dual-pol"}, {"HV", &hv, "HV", "HV"}, {"none", &hh, "AMP", "HH"}};
  for (const auto &c : cases) {
    meta_parameters *m = run(c.band);
    EXPECT_EQ(be_floats(out_ + ".img"), *c.data) << (c.band ? c.band : "all");
    EXPECT_STREQ(m->general->bands, c.bands);
    // Names are separated by commas, so "HH,HV" with one comma must go with a count of 2.
    EXPECT_EQ(m->general->band_count, count_char(c.bands, ',') + 1);
    EXPECT_STREQ(m->sar->polarization, c.polarization);
    meta_free(m);
  }
}
