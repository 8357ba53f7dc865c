// The focusing processor's parameter file.

#include <gtest/gtest.h>
#include "comma_locale.h"
#include "test_temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qor.h"
#include "tirvo_params.h"

namespace fs = std::filesystem;

namespace {

// Writes a parameter file from a filled structure, reads it back, and reads hand-written files of
// an older layout and of a cut-off one. The sample gives the numeric fields distinct magnitudes
// and signs, so the round trip shows both lost precision and swapped fields. The last test lays
// optional overrides over the same sample and checks that unset ones leave it alone.
tirvo_params sample_params() {
  tirvo_params p{};
  p.debug_flag = 1;
  p.first_line = 100;
  p.npatches = 3;
  p.iq_skip = 12;
  p.lines_per_patch = -99;
  p.deskew_flag = 1;
  p.first_sample = 5;
  p.num_samples = 5616;
  p.dop_const = 0.12345678f;
  p.dop_lin = -1.25e-5f;
  p.dop_quad = 3.5e-9f;
  p.earth_radius = 6371234.5f;
  p.velocity = 7112.125f;
  p.height = 790123.25f;
  p.range_first = 830123.5f;
  p.prf = 1679.902f;
  p.az_res = 5.0f;
  p.nlooks = 5;
  p.range_fs = 1.896e7f;
  p.chirp_slope = 4.17788e11f;
  p.pulse_length = 3.71e-5f;
  p.chirp_ext = 200.0f;
  p.wavelength = 0.056666f;
  p.range_weight = 1.0f;
  p.bw_trunc_range = 0.8f;
  p.bw_trunc_az = 0.8f;
  p.slope_range = 0.1f;
  p.inter_range = 0.2f;
  p.slope_az = 0.3f;
  p.inter_az = 0.4f;
  p.dslope_range = 1e-7f;
  p.dinter_range = 2.5f;
  p.dslope_az = -3e-6f;
  p.dinter_az = 4.0f;
  return p;
}

class TirvoParams : public testing::Test {
protected:
  void SetUp() override { dir_ = qor_test::make_temp_dir("tirvo_"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string &n) const { return (dir_ / n).string(); }
  fs::path dir_;
};

TEST_F(TirvoParams, WrittenFileReadsBackAtItsPrecisionInAnyLocale) {
  // The locale must be in force before the write, so that a decimal comma would show up in the
  // file or in the values read back.
  ASSERT_TRUE(qor_test::use_comma_locale(dir_ / "locales"));
  const tirvo_params written = sample_params();
  // The extension is replaced: scene.raw is written as scene.in, and read_params below finds it
  // from the bare name scene.
  print_params(path("scene.raw").c_str(), &written, "qor_import");
  ASSERT_TRUE(fs::exists(path("scene.in")));
  std::ifstream in(path("scene.in"));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "TIRVO2.5 SAR Processing Parameter File (qor_import)");

  tirvo_params read{};
  read.time_shift = 7.0f; // not carried by the file
  read_params(path("scene").c_str(), &read);
  EXPECT_EQ(read.debug_flag, 1);
  EXPECT_EQ(read.first_line, 100);
  EXPECT_EQ(read.npatches, 3);
  EXPECT_EQ(read.iq_skip, 12);
  EXPECT_EQ(read.lines_per_patch, -99);
  EXPECT_EQ(read.num_samples, 5616);
  EXPECT_EQ(read.nlooks, 5);
  // The tolerances follow the size of the value. A float near 0.123 has steps of about 7.5e-9, so
  // 1e-8 allows one step, while a float near 6.37e6 has steps of 0.5, which is the limit for
  // earth_radius.
  EXPECT_NEAR(read.dop_const, written.dop_const, 1e-8);
  EXPECT_NEAR(read.dop_lin, written.dop_lin, 1e-10);
  EXPECT_NEAR(read.earth_radius, written.earth_radius, 0.5);
  EXPECT_NEAR(read.velocity, written.velocity, 1e-3);
  EXPECT_NEAR(read.prf, written.prf, 1e-3);
  EXPECT_FLOAT_EQ(read.range_fs, written.range_fs);
  EXPECT_FLOAT_EQ(read.chirp_slope, written.chirp_slope);
  EXPECT_FLOAT_EQ(read.pulse_length, written.pulse_length);
  EXPECT_NEAR(read.wavelength, written.wavelength, 1e-6);
  EXPECT_FLOAT_EQ(read.dslope_range, written.dslope_range);
  EXPECT_FLOAT_EQ(read.dslope_az, written.dslope_az);
  EXPECT_FLOAT_EQ(read.dinter_az, 4.0f);
  EXPECT_FLOAT_EQ(read.time_shift, 7.0f);
  // The numeric locale belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  qor_test::restore_c_numeric();
}

TEST_F(TirvoParams, OlderVersionsCarryNamesAndLegacyLines) {
  // ULKO1.5: names and every legacy line; a "Secondary" line before the
  // wavelength is skipped.
  std::ofstream(path("old.in"))
      << "ULKO1.5 header\r\nin_raw\r\nout_img\r\n2\r\n11\r\n12\r\n"
         "7\r\n1\r\n0\r\n-99\r\n1\r\n0.5\r\n1 100\r\n0.1 0.2 0.3\r\n"
         "6370000\r\n7100\r\n790000\r\n830000\r\n1680\r\n1.5 2.5\r\nabc\r\n"
         "5\r\n4\r\n1.9e7\r\n4.2e11\r\n3.7e-5\r\n200\r\nSecondary x\r\n"
         "0.0566\r\n1\r\n0.8 0.8\r\n1 2 3 4\r\n5 6 7 8\r\n";
  // The structure starts zeroed, so the values checked below come from the file. Its lines end in
  // CRLF, and the string comparisons would fail if a carriage return stayed in a name.
  tirvo_params p{};
  read_params(path("old").c_str(), &p);
  EXPECT_STREQ(p.in_file, "in_raw");
  EXPECT_STREQ(p.out_file, "out_img");
  EXPECT_EQ(p.debug_flag, 2);
  EXPECT_EQ(p.legacy_int1, 11);
  EXPECT_EQ(p.legacy_int2, 12);
  EXPECT_EQ(p.first_line, 7);
  EXPECT_FLOAT_EQ(p.legacy_float1, 0.5f);
  // Two values share one line here: "1 100" gives the sample count as its second number, as "1.5
  // 2.5" gives legacy_float3.
  EXPECT_EQ(p.num_samples, 100);
  EXPECT_FLOAT_EQ(p.legacy_float3, 2.5f);
  EXPECT_STREQ(p.legacy_word, "abc");
  EXPECT_EQ(p.nlooks, 4);
  // Reading 0.0566 shows that the "Secondary x" line was passed over; otherwise this and the
  // following fields would be one line out of step.
  EXPECT_FLOAT_EQ(p.wavelength, 0.0566f);
  EXPECT_FLOAT_EQ(p.dinter_az, 8.0f);
}

TEST_F(TirvoParams, TruncatedFileEndsWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The header line is followed by two values, so the reader runs out of lines long before the
  // last field.
  std::ofstream(path("short.in")) << "TIRVO2.5 x\n1\n2\n";
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        tirvo_params p{};
        read_params(path("short").c_str(), &p);
      },
      testing::ExitedWithCode(1), "Unexpected end-of-file, while reading TIRVO parameter file.");
}

TEST(TirvoOverrides, OnlyPresentValuesApply) {
  tirvo_params p = sample_params();
  input_tirvo_params *in = get_input_tirvo_params_struct("raw_in", "img_out");
  EXPECT_STREQ(in->ant_file, "NO");
  // With the numeric overrides unset, the file names are taken over and npatches keeps the
  // sample's 3.
  apply_in_tirvo_params_to_tirvo_params(in, &p);
  EXPECT_STREQ(p.in_file, "raw_in");
  EXPECT_EQ(p.npatches, 3);
  int patches = 9;
  float dop = -0.5f;
  // The overrides are pointers to the caller's variables, which must stay alive until the apply
  // call has read them.
  in->npatches = &patches;
  in->dop_const = &dop;
  apply_in_tirvo_params_to_tirvo_params(in, &p);
  EXPECT_EQ(p.npatches, 9);
  EXPECT_FLOAT_EQ(p.dop_const, -0.5f);
  // first_line was given no override, so it still holds the sample's 100 after two applications.
  EXPECT_EQ(p.first_line, 100);
  FREE(in);
}

} // namespace
