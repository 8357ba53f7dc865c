// reproject_cli run as a process: conversions judged by cs2cs, the point-line
// grammar, pass-through of comments and blank lines, the usage and the
// failures.

#include "base_util_child.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qor_test::ChildResult;

// Absolute or not, both roots come from the build's macros, since the tool is started in a scratch
// directory and not in the source tree.
const std::string kTool = std::string(QOR_BINARY_DIR) + "/reproject_cli";
const std::string kShare = std::string(QOR_SOURCE_DIR) + "/share";
const std::string kUtm = kShare + "/projections/utm/utm.proj";
const std::string kAlbers =
    kShare + "/projections/albers_equal_area_conic/albers_equal_area_conic_conus.proj";

class ReprojectCliTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so each test has its own ScratchDir object.
  qor_test::ScratchDir dir{"reproject_cli"};

  // Binary mode keeps "\n" as written. The temporary stream is destroyed at the end of the
  // statement, so the file is closed before a child process opens it.
  void put(const std::string &name, const std::string &text) {
    std::ofstream(dir.str(name), std::ios::binary) << text;
  }
  // The tool's path goes first as argv[0]. The child works in the scratch directory, which is why
  // tests pass bare names such as in.txt for files that put() wrote there.
  ChildResult run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, {}, dir.path());
  }
  std::string out(const std::string &name = "out.txt") {
    return qor_test::slurp(dir.path() / name);
  }
  // cs2cs's x y of "lat lon" points (EPSG:4326 order) in the target.
  std::vector<std::pair<double, double>> cs2cs(const std::string &target,
                                               const std::string &points) {
    put("cs2cs_in.txt", points);
    const ChildResult r = qor_test::run_child(
        {"/usr/bin/cs2cs", "-f", "%.6f", "EPSG:4326", "+to", target, dir.str("cs2cs_in.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<double, double>> xy;
    std::istringstream in(r.out);
    double x, y, z;
    // cs2cs prints a z even for points given without one, so values are taken in threes. The first
    // token that is not a number ends the loop and drops the later points, so callers assert the
    // size before indexing.
    while (in >> x >> y >> z)
      xy.emplace_back(x, y);
    return xy;
  }
};

// Keeps one row per line, empty when the line does not start with a number, so row indices match
// line indices. A row ends at its first unreadable token.
std::vector<std::vector<double>> numbers(const std::string &text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    double v;
    while (l >> v)
      row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ReprojectCliTest, LatLonToUtmFillsTheZoneAndMatchesCs2cs) {
  // Both longitudes lie in zone 6: (-147.5 + 180) / 6 = 5.4, and zones count from 1. The two lines
  // also use different separators.
  put("in.txt", "64.5 -147.5\n64.8,-146.9\n");
  ChildResult r = run({"latlon", kUtm, "in.txt", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Zone: 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Done.  Projected 2 points from in.txt.\n"), std::string::npos);
  const std::string text = out();
  // The newline is part of the compared text, which pins the two decimals and the absence of
  // anything after the height.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "475982.06 7152827.05 0.00\n");
  const auto rows = numbers(text);
  const auto judge = cs2cs("+proj=utm +zone=6 +datum=WGS84", "64.5 -147.5\n64.8 -146.9\n");
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(judge.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // Two printed decimals can be off by 0.005 from rounding alone, so 0.01 leaves as much again
    // for the computation.
    EXPECT_NEAR(rows[i][0], judge[i].first, 0.01);
    EXPECT_NEAR(rows[i][1], judge[i].second, 0.01);
  }

  // And back: four decimals, latitude first.
  put("utm.txt", text);
  // UTM coordinates do not tell their zone, so the way back needs a file that states it.
  put("zone6.proj", "[Universal Transverse Mercator]\nScale Factor=0.9996\nLatitude of Origin=0\n"
                    "False Easting=500000\nFalse Northing=0\nZone=6\nDatum=WGS84\n");
  r = run({"zone6.proj", "LatLon", "utm.txt", "back.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(out("back.txt"), "64.5000 -147.5000 0.00\n64.8000 -146.9000 0.00\n");
}

TEST_F(ReprojectCliTest, AlbersConusAgainstCs2cs) {
  const std::string points = "40.0 -105.0 1500\n35.5 -80.25\n47.6 -122.3\n25.8 -80.2\n";
  put("in.txt", points);
  ChildResult r = run({"latlon", kAlbers, "in.txt", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto rows = numbers(out());
  // These parameters must describe the same projection as the kAlbers file, or the comparison
  // means nothing.
  const auto judge = cs2cs(
      "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +datum=NAD83", points);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(judge.size(), 4u);
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_NEAR(rows[i][0], judge[i].first, 0.01) << i;
    EXPECT_NEAR(rows[i][1], judge[i].second, 0.01) << i;
  }
  // Only the first point has a height. It must come through unchanged, and 1500 is exact in a
  // double.
  EXPECT_DOUBLE_EQ(rows[0][2], 1500.0);
}

TEST_F(ReprojectCliTest, LineGrammarCommentsAndBlankLines) {
  // Every line of the table with whether it converts; latlon to latlon
  // keeps the values, so the output shows what was read.
  struct Case {
    const char *line;
    const char *output; // the converted line, or the line itself
    // False means that the tool reports the line as invalid. Comments and blank lines count as
    // true here although nothing is converted.
    bool valid;
  };
  // A third value that cannot be read leaves a valid point with height 0, as in "10 20 x"; in "10,
  // 20 ; 7" the 7 is not taken either.
  const std::vector<Case> cases = {
      {"10,20", "10.0000 20.0000 0.00", true},
      {"10;20;5", "10.0000 20.0000 5.00", true},
      {"10 20 5", "10.0000 20.0000 5.00", true},
      {"10\t20,", "10.0000 20.0000 0.00", true},
      {"10, 20 ; 7", "10.0000 20.0000 0.00", true},
      {"10 20 x", "10.0000 20.0000 0.00", true},
      {"10", "10", false},
      {"letters", "letters", false},
      {",1,2", ",1,2", false},
      {"# a comment", "# a comment", true},
      {"", "", true},
  };
  // Each input line gets three trailing spaces that the expected output lacks, so they must be
  // stripped from passed-through lines too.
  std::string in, expected, expected_status;
  int n = 0;
  for (const Case &c : cases) {
    ++n;
    in += std::string(c.line) + "   \n";
    expected += std::string(c.output) + "\n";
    if (!c.valid)
      expected_status += "Invalid line " + std::to_string(n) + " ignored.\n";
  }
  put("in.txt", in);
  const ChildResult r = run({"latlon", "latlon", "in.txt", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(out(), expected);
  std::string status;
  std::istringstream s(r.out);
  for (std::string line; std::getline(s, line);)
    if (line.rfind("Invalid line", 0) == 0)
      status += line + "\n";
  EXPECT_EQ(status, expected_status);
  // Of 11 lines, 3 are invalid and 2 are a comment and a blank, which leaves 6 points.
  EXPECT_NE(r.out.find("Done.  Projected 6 points from in.txt.\n"), std::string::npos);
}

TEST_F(ReprojectCliTest, LongLinesAreReadWhole) {
  // A 230-character line is reported once, not cut into several "points",
  // and the point after it still converts.
  const std::string long_line = "1 2 " + std::string(226, '7');
  put("in.txt", long_line + "\n3 4\n");
  const ChildResult r = run({"latlon", "latlon", "in.txt", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Lengthy line 1 ignored.\n"), std::string::npos);
  // The long line is copied unchanged, although it starts with two readable values.
  EXPECT_EQ(out(), long_line + "\n3.0000 4.0000 0.00\n");
  EXPECT_NE(r.out.find("Done.  Projected 1 point from in.txt.\n"), std::string::npos);
}

TEST_F(ReprojectCliTest, StdoutAndFailures) {
  put("in.txt", "1 2\n");
  ChildResult r = run({"latlon", "LATLON", "in.txt", "STDOUT"});
  ASSERT_EQ(r.status, 0);
  const size_t point = r.out.find("1.0000 2.0000 0.00\n");
  const size_t done = r.out.find("Done.  Projected 1 point from in.txt.\n");
  ASSERT_NE(point, std::string::npos) << r.out;
  EXPECT_LT(point, done);

  put("bad.txt", "# only\nfoo\n");
  r = run({"latlon", "latlon", "bad.txt", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("No valid lines found in bad.txt.\n"), std::string::npos);
  // The output file is written even when the run fails for want of a point.
  EXPECT_EQ(out(), "# only\nfoo\n");

  r = run({"latlon", "latlon", "missing.txt", "out.txt"});
  EXPECT_EQ(r.status, 1);
  // The streams are joined because the test does not fix which one carries the message.
  EXPECT_NE((r.out + r.err).find("Input file not found: missing.txt"), std::string::npos);

  r = run({"nosuch.proj", "latlon", "in.txt", "out.txt"});
  EXPECT_EQ(r.status, 1);

  // A projection without a function pair is refused by name.
  put("sin.proj", "[Sinusoidal]\nLongitude center=0\nFalse Easting=0\nFalse Northing=0\n"
                  "Sphere=6371007.181\n");
  // in.txt still holds the valid point from the start of the test, so the input is not what fails
  // here.
  r = run({"latlon", "sin.proj", "in.txt", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("SINUSOIDAL"), std::string::npos) << r.out << r.err;

  // The tool takes exactly four arguments; none, three and five must each print the usage.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"latlon", "latlon", "in.txt"}, {"a", "b", "c", "d", "e"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only there, so the usage must open the output.
    EXPECT_EQ(r.out.rfind("Usage:\n     reproject_cli <source proj file> <target proj file> "
                          "<infile> <outfile>\n\n",
                          0),
              0u);
    EXPECT_NE(r.out.find("The input file may use comma, semicolon, or whitespace to separate "
                         "values.\nThe input file should contain one point (2 or 3 values, as "
                         "below) per line.\nThe input file can use 2 or 3 values per line, the "
                         "third value is the\nheight, 0 is used if only 2 values are present.\n"),
              std::string::npos);
  }
}

} // namespace
