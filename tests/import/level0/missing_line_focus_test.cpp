// An ERS level-0 product of point targets simulated by numpy, complete and
// with records left out (before, inside and between the targets' apertures):
// both imported and focused, the targets of the one with gaps lie where
// those of the complete one do, measured by numpy.

#include "import_ceos.h"
#include "level0.h"
#include "tirvo.h"
#include "tirvo_params.h"

#include "../../common/test_temp_dir.h"
#include "../../sar/focus/focus_fixture.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace level0_test;

namespace {

constexpr int kLines = 4400;
constexpr int kValues = 2 * 5616;

std::string script() {
  return std::string(QOR_TEST_DATA_DIR) + "/level0/point_targets.py";
}

std::string python(const std::string &args) {
  std::string out;
  FILE *p = popen(("/usr/bin/python3 " + script() + " " + args).c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p))
    out += buf;
  if (!p || pclose(p) != 0)
    return "failed: " + out;
  return out;
}

// The CEOS product of the simulated lines but `missing`: records numbered
// by their line, with the ERS timing the simulation assumes.
void write_product(const std::string &base, const std::vector<uint8_t> &values,
                   const std::vector<int> &missing) {
  LeaderSpec leader;
  leader.dop[0] = 0.001; // no Doppler: the simulation's
  leader.dop[1] = 0.0;
  write_leader(base + ".L", leader);
  std::vector<uint32_t> numbers;
  for (int l = 0; l < kLines; ++l)
    if (std::find(missing.begin(), missing.end(), l) == missing.end())
      numbers.push_back(static_cast<uint32_t>(l + 1));
  write_level0_records(
      base + ".D", numbers, 220 + kValues, kLines, [&](int r, unsigned char *line) {
        ErsHeader h;
        h.dwp_code = 3200;
        const std::vector<uint8_t> hdr = ers_header(h);
        std::copy(hdr.begin(), hdr.end(), line);
        const auto from = values.begin() + std::ptrdiff_t(numbers[r] - 1) * kValues;
        std::copy(from, from + kValues, line + 220);
      });
}

int import_and_focus(const std::string &base) {
  import_ceos(base.c_str(), (base + "_raw").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
              0, -99, -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  return focus_test::in_child([&] {
    quietflag = 1;
    input_tirvo_params *in =
        get_input_tirvo_params_struct((base + "_raw").c_str(), (base + "_focused").c_str());
    tirvo(in);
    FREE(in);
  });
}

} // namespace

TEST(MissingLineFocus, TargetsAfterTheGapsStayOnTheirLines) {
  qor_test::TempDir dir{"qor_level0_focus_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + "/values " + std::to_string(kLines)), "");
  const std::vector<uint8_t> values = slurp(d + "/values");
  ASSERT_EQ(values.size(), std::size_t(kLines) * kValues);
  write_product(d + "/full", values, {});
  write_product(d + "/gaps", values, {1000, 1800, 1801, 1802, 2100, 2800});
  testing::internal::CaptureStdout();
  ASSERT_EQ(import_and_focus(d + "/full"), 0);
  ASSERT_EQ(import_and_focus(d + "/gaps"), 0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("miss 6 of their 4400 lines (line 1001, lines 1801 to 1803, line 2101 and "
                      "line 2801, counted from 1)"),
            std::string::npos)
      << said;
  const std::string apart = python("compare " + d + "/full_focused_cpx " + d + "/gaps_focused_cpx");
  double lines = 99, samples = 99;
  ASSERT_EQ(std::sscanf(apart.c_str(), "%lf %lf", &lines, &samples), 2) << apart;
  EXPECT_LT(lines, 0.1) << apart;
  EXPECT_LT(samples, 0.1) << apart;
}
