// Point targets simulated by numpy from an analytic orbit, focused, and
// measured by numpy on 8x upsampled chips: position, resolution, PSLR and
// ISLR against theory and numpy's own matched filter.

#include "tirvo.h"

#include "../../common/test_temp_dir.h"
#include "focus_fixture.h"

#include <gtest/gtest.h>

using namespace focus_test;

namespace {

struct Case {
  const char *name;
  int deskew;
  int hamming;
  float range_weight;
};

class PointTargets : public ::testing::TestWithParam<Case> {};

TEST_P(PointTargets, FocusedWhereAndAsSharpAsTheoryPuts) {
  const Case c = GetParam();
  qor_test::TempDir dir{"qor_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " " + c.name), 0);
  write_product(d, read_scene(d), c.deskew, c.hamming, c.range_weight, false);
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
  std::string report;
  EXPECT_EQ(python_verbose("measure " + d + " " + c.name, &report), 0) << report;
  std::printf("%s", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, PointTargets,
                         ::testing::Values(Case{"plain", 0, 0, 1.0f}, Case{"hamming", 0, 1, 0.8f},
                                           Case{"squint", 1, 0, 1.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
