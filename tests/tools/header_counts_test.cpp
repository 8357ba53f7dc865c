// Header counts at the ends of an int through the import program: the
// inputs that fuzzing found (kept in fuzz/regressions/), split into the
// product's files as a user would have them. A count that cannot be is
// refused naming the file and the cause, before anything is computed from
// it or written; one that can (the largest int as a line count beside
// fewer lines) imports what the data hold.

#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tools_test;

class HeaderCounts : public ToolTest {};

// The smallest int as a line count: refused by its file before any size or
// corner is computed from it (the AirSAR import once searched the corners
// of a scene of -2147483648 lines, with PROJ warnings, before its check).
TEST_F(HeaderCounts, ImpossibleLineCountsAreRefusedBeforeUse) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> gamma = regression_parts(
      "gamma_import", "mli-azimuth-lines-int-min-overflows-before-the-size-checks", 1);
  const std::vector<std::string> airsar =
      regression_parts("airsar_headers", "line-count-int-min-corner-search-overflow-sweep", 0);
  ASSERT_GE(gamma.size(), 2u);
  ASSERT_GE(airsar.size(), 2u);
  const std::vector<Case> cases = {
      {"GAMMA",
       {{"scene.par", gamma[0]}, {"scene.img", gamma[1]}},
       {"-format", "gamma", "-metadata", "scene.par", "scene.img", "out"},
       "scene.par) gives no image size (-2147483648 lines of"},
      {"AirSAR",
       {{"s_meta.airsar", airsar[0]}, {"s_c.dat", airsar[1]}},
       {"-format", "airsar", "-sigma", "s", "out"},
       "AirSAR data file s_c.dat gives no image size (-2147483648 lines of 2 samples)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &[name, bytes] : c.files)
      write_text(path(name), bytes);
    const std::vector<std::string> before = entries(dir.path());
    const ChildResult r = run("qor_import", c.args);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    for (const char *never : {"runtime error", "PROJ", "line: -", "nan"})
      EXPECT_EQ(all.find(never), std::string::npos) << never << "\n" << all;
    EXPECT_EQ(entries(dir.path()), before);
    for (const auto &[name, bytes] : c.files)
      fs::remove(path(name));
  }
}

// The largest int as the STF line count, over data of three lines: the
// window of lines the import keeps once wrapped at that count and refused
// every line ("hold no whole line"); the lines that are there are imported.
TEST_F(HeaderCounts, LargestStfLineCountImportsTheLinesThere) {
  const std::vector<std::string> stf =
      regression_parts("stf_ingest", "number-lines-int-max-wraps-the-window-bound", 3);
  ASSERT_EQ(stf.size(), 2u);
  write_text(path("scene"), stf[0]);
  write_text(path("scene.par"), stf[1]);
  const ChildResult r = run("qor_import", {"-format", "stf", "scene", "out"});
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  EXPECT_NE(all.find("The STF data ended early:"), std::string::npos) << all;
  EXPECT_NE(all.find("of 2147483647 lines."), std::string::npos) << all;
  EXPECT_EQ(all.find("runtime error"), std::string::npos) << all;
  // The record and the image agree on what was imported.
  const std::string meta = read_text(path("out.meta"));
  const std::size_t at = meta.find("line_count:");
  ASSERT_NE(at, std::string::npos) << meta;
  const long lines = std::stol(meta.substr(at + 11));
  const std::size_t samples_at = meta.find("sample_count:");
  ASSERT_NE(samples_at, std::string::npos);
  const long samples = std::stol(meta.substr(samples_at + 13));
  EXPECT_GT(lines, 0);
  EXPECT_EQ(static_cast<long>(fs::file_size(path("out.img"))), lines * samples * 2) << meta;
}

} // namespace
