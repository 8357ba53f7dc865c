// Point targets simulated by numpy from an analytic orbit, focused, and
// measured by numpy on 8x upsampled chips: position against the
// range-Doppler equation solved with the product's own state vectors (in
// the complex image within 0.1 line and sample, in the amplitude image
// within its looks), resolution, PSLR and ISLR against theory and numpy's
// own matched filter.

#include "tirvo.h"

#include "../../common/base_util_child.h"
#include "../../common/test_temp_dir.h"
#include "focus_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace focus_test;
using qor_test::ChildResult;

namespace {

struct Case {
  const char *name;
  const char *scene; // of the simulator
  int deskew;
  int hamming;
  float range_weight;
  int valid; // output lines per patch
};

class PointTargets : public ::testing::TestWithParam<Case> {};

TEST_P(PointTargets, FocusedWhereAndAsSharpAsTheoryPuts) {
  const Case c = GetParam();
  qor_test::TempDir dir{"qor_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " " + c.scene), 0);
  write_product(d, read_scene(d), c.deskew, c.hamming, c.range_weight, false, c.valid);
  const int status = in_child([&] {
    quietflag = 1;
    input_tirvo_params *in =
        get_input_tirvo_params_struct((d + "/raw").c_str(), (d + "/out").c_str());
    int one = 1;
    if (c.hamming)
      in->ham_flag = &one;
    tirvo(in);
    FREE(in);
  });
  ASSERT_EQ(status, 0);
  // the azimuth weights are written only as a debug output
  EXPECT_FALSE(std::filesystem::exists("Hamming.window"));
  EXPECT_FALSE(std::filesystem::exists(d + "/out_Hamming.window"));
  std::string report;
  EXPECT_EQ(python_verbose("measure " + d + " " + c.scene, &report), 0) << report;
  std::printf("%s", report.c_str());
}

// 1000 and 995 valid lines in 2048-line transforms leave 1048 and 1053
// lines around the output of a patch, which starts at row 524 or 526 (half
// the odd remainder is 526.5).
INSTANTIATE_TEST_SUITE_P(Cases, PointTargets,
                         ::testing::Values(Case{"plain", "plain", 0, 0, 1.0f, 1000},
                                           Case{"hamming", "hamming", 0, 1, 0.8f, 1000},
                                           Case{"squint", "squint", 1, 0, 1.0f, 1000},
                                           Case{"odd_patch_remainder", "plain", 0, 0, 1.0f, 995}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Patches of 100 valid lines: the targets, focused across patch seams, are
// still where and as sharp as theory puts them; the products and the log
// count what was written.
TEST(FocusPatches, SeamlessPatchesAndTheirProducts) {
  qor_test::TempDir dir{"qor_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " plain"), 0);
  write_product(d, read_scene(d), 0, 0, 1.0f, false, 100, 20);
  const std::string log = d + "/run.log";
  const int status = in_child([&] {
    quietflag = 1;
    std::snprintf(logFile, sizeof logFile, "%s", log.c_str());
    fLog = std::fopen(logFile, "w");
    logflag = 1;
    input_tirvo_params *in =
        get_input_tirvo_params_struct((d + "/raw").c_str(), (d + "/out").c_str());
    int one = 1;
    in->sigma_flag = &one;
    in->pwr_flag = &one;
    tirvo(in);
    std::fclose(fLog);
    FREE(in);
  });
  ASSERT_EQ(status, 0);
  // 1024-line transforms: patches start every 100 lines while 1024 lines
  // remain of the 2200
  const std::string text = slurp(log);
  EXPECT_NE(text.find("Read all the patches in the input file."), std::string::npos) << text;
  EXPECT_NE(text.find("Processed 12 patches."), std::string::npos) << text;
  meta_parameters *cpx = meta_read((d + "/out_cpx").c_str());
  EXPECT_EQ(cpx->general->line_count, 1200);
  EXPECT_EQ(cpx->general->start_line, 0);
  EXPECT_EQ(cpx->general->start_sample, 0);
  EXPECT_EQ(cpx->general->radiometry, r_AMP);
  meta_free(cpx);
  meta_parameters *amp = meta_read((d + "/out_amp").c_str());
  EXPECT_EQ(amp->general->line_count, 240);
  EXPECT_NEAR(amp->sar->azimuth_time_per_pixel, 5.0 / double(float(1679.902)), 1e-9);
  meta_free(amp);
  meta_parameters *sig = meta_read((d + "/out_sig").c_str());
  EXPECT_EQ(sig->general->radiometry, r_SIGMA_DB);
  EXPECT_EQ(sig->general->no_data, -40.0f); // where there is no power
  meta_free(sig);
  EXPECT_EQ(std::filesystem::file_size(d + "/out_pwr.img"), 240u * 512u * 4u);
  EXPECT_FALSE(std::filesystem::exists(d + "/out_gam.img"));
  // with noise 0 and scale 1 the sigma image is 10 log10 of the power image,
  // and no power its no-data value
  const ChildResult judge = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nimport numpy as np\n"
       "p=np.fromfile(sys.argv[1],'>f4');s=np.fromfile(sys.argv[2],'>f4')\n"
       "m=p>0\nprint(np.abs(10*np.log10(p[m])-s[m]).max()<1e-3, np.all(s[~m]==-40), (~m).sum())",
       d + "/out_pwr.img", d + "/out_sig.img"});
  EXPECT_EQ(judge.out.substr(0, 10), "True True ") << judge.out << judge.err;
  std::string report;
  EXPECT_EQ(python_verbose("measure " + d + " plain", &report), 0) << report;
}

} // namespace

namespace {

// What the processor refuses before it writes anything.
TEST(FocusRefusals, CalibrationFilesLooksAndValidLines) {
  qor_test::TempDir dir{"qor_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " plain"), 0);
  const Scene scene = read_scene(d);
  struct Refusal {
    const char *what;
    int looks;
    int valid;
    const char *ant;
    const char *says;
  } cases[] = {
      {"antenna file", 5, -1, "cal.ant", "Antenna-pattern .*cal.ant"},
      {"no looks", 0, -1, "NO", "azimuth looks \\(0\\) must be at least 1"},
      {"no valid lines", 5, 0, "NO", "output lines per patch \\(0\\) must be at least 1"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    write_product(d, scene, 0, 0, 1.0f, false);
    if (c.looks != 5) {
      tirvo_params p{};
      read_params((d + "/raw").c_str(), &p);
      p.nlooks = c.looks;
      print_params((d + "/raw").c_str(), &p, "test");
    }
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          quietflag = 1;
          input_tirvo_params *in =
              get_input_tirvo_params_struct((d + "/raw").c_str(), (d + "/out").c_str());
          std::snprintf(in->ant_file, sizeof in->ant_file, "%s", c.ant);
          int valid = c.valid;
          if (valid >= 0)
            in->lines_per_patch = &valid;
          tirvo(in);
        },
        ::testing::ExitedWithCode(1), c.says);
    EXPECT_FALSE(std::filesystem::exists(d + "/out_amp.img"));
  }
}

} // namespace

namespace {

// Debug outputs on request: the focused patch and the azimuth references as
// complex images with a colour quick-look, and the azimuth weights once.
TEST(FocusDebug, ImagesAndWeightsOnlyWhenAsked) {
  qor_test::TempDir dir{"qor_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " plain"), 0);
  write_product(d, read_scene(d), 0, 0, 1.0f, false);
  const int status = in_child([&] {
    quietflag = 1;
    input_tirvo_params *in =
        get_input_tirvo_params_struct((d + "/raw").c_str(), (d + "/out").c_str());
    int one = 1, flags = 0x2 | 0x10;
    in->ham_flag = &one;
    in->debug_flag = &flags;
    tirvo(in);
    FREE(in);
  });
  ASSERT_EQ(status, 0);
  for (const char *name : {"out_az_X_t.png", "out_az_ref_t.png", "out_az_X_t.img",
                           "out_az_ref_t.img", "out_Hamming.window"})
    EXPECT_TRUE(std::filesystem::exists(d + "/" + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(d + "/out_az_X_t_polar.img"));
  const ChildResult png = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys,json,subprocess\n"
       "d=json.loads(subprocess.run(['gdalinfo','-json',sys.argv[1]],capture_output=True,"
       "check=True).stdout)\nprint(d['size'], len(d['bands']))",
       d + "/out_az_X_t.png"});
  EXPECT_EQ(png.out, "[2048, 512] 3\n") << png.err;
  // one weight per azimuth bin, the pedestal window's 1 at the centre
  std::ifstream w(d + "/out_Hamming.window");
  std::vector<double> weights;
  for (double v; w >> v;)
    weights.push_back(v);
  ASSERT_EQ(weights.size(), 2048u);
  EXPECT_DOUBLE_EQ(weights[0], 1.0);
  EXPECT_DOUBLE_EQ(weights[1024], 0.0);
}

} // namespace
