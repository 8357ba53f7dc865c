// Incidence-angle look-up tables given to the CEOS import, through the
// programs that take one: qor_import -lut and the workflow's import. The
// product is the ERS scene kept with the fuzz inputs that found the table
// faults (fuzz/regressions/ceos_level1_import/), split into its leader,
// data file and table as a user would have them.

#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

std::vector<float> be_floats(const std::string &file) {
  const std::string bytes = read_text(file);
  std::vector<float> v(bytes.size() / 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
      w = (w << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    std::memcpy(&v[i], &w, 4);
  }
  return v;
}

class ImportTables : public ToolTest {
protected:
  // The scene's leader and data file, and the regression's table.
  std::vector<std::string> scene(const std::string &regression) {
    std::vector<std::string> parts = regression_parts("ceos_level1_import", regression, 1);
    EXPECT_EQ(parts.size(), 3u) << regression;
    parts.resize(3);
    write_text(path("scene.L"), parts[0]);
    write_text(path("scene.D"), parts[1]);
    return parts;
  }
};

// A table that cannot be interpolated (an angle or a factor that is no finite
// number, angles that do not rise, no entry at all) is refused naming the
// file, the entry, its line and the cause, and nothing is written. A table
// of 512 entries whose last angle was NaN made the search read past the
// table; 511 zero angles and a NaN gave an image of NaN in every pixel; both
// with exit status 0.
TEST_F(ImportTables, TablesThatCannotBeInterpolatedAreRefusedByName) {
  const std::string nan512 =
      scene("ers-amplitude-lut-512-nan-angles-search-reads-past-the-table")[2];
  const std::string zero511 = scene("ers-amplitude-lut-511-zero-then-nan-every-pixel-nan")[2];
  std::string rising_then_nan = "# angle\tfactor\n";
  for (int i = 0; i < 511; ++i)
    rising_then_nan += std::to_string(10 + i * 0.05) + "\t1.5\n";
  rising_then_nan += "nan\t2.0\n";
  const std::string refused = "The look-up table table.lut cannot be used: ";
  const struct {
    const char *what;
    std::string table, message;
  } cases[] = {
      {"512 NaN angles", nan512,
       refused + "entry 1 (line 1: \"nan\t1.0\"): its incidence angle is not a finite number.\n"},
      {"511 zero angles, then NaN", zero511,
       refused + "entry 2 (line 2: \"0\t1.0\"): its incidence angle does not rise above the 0 "
                 "degrees of entry 1 (the angles must increase from entry to entry).\n"},
      {"511 rising angles, then NaN", rising_then_nan,
       refused + "entry 512 (line 513: \"nan\t2.0\"): its incidence angle is not a finite "
                 "number.\n"},
      {"an angle beyond double", "20\t1\r\n1e400\t2\r\n",
       refused + "entry 2 (line 2: \"1e400\t2\"): its incidence angle is not a finite number.\n"},
      {"a NaN factor", "20\t1\n30 nan\n",
       refused + "entry 2 (line 2: \"30 nan\"): its factor is not a finite number.\n"},
      {"an infinite factor", "20\t-inf\n",
       refused + "entry 1 (line 1: \"20\t-inf\"): its factor is not a finite number.\n"},
      {"falling angles", "# degrees\n30.5\t1\n20\t2\n",
       refused + "entry 2 (line 3: \"20\t2\"): its incidence angle does not rise above the 30.5 "
                 "degrees of entry 1 (the angles must increase from entry to entry).\n"},
      {"a repeated angle", "20\t1\n25\t2\n25\t3\n",
       refused + "entry 3 (line 3: \"25\t3\"): its incidence angle does not rise above the 25 "
                 "degrees of entry 2 (the angles must increase from entry to entry).\n"},
      {"no entry", "# angle\tfactor\n\n",
       "The look-up table table.lut holds no entry (lines of an incidence angle in degrees and a "
       "factor).\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_text(path("table.lut"), c.table);
    const std::vector<std::string> before = entries(dir.path());
    const ChildResult r =
        run("qor_import", {"-format", "CEOS", "-lut", "table.lut", "scene", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    EXPECT_EQ(all.find("runtime error"), std::string::npos) << all;
    EXPECT_EQ(entries(dir.path()), before);
  }

  // The workflow's import reads its table through the same reader.
  write_text(path("table.lut"), nan512);
  write_text(path("run.cfg"), "qor_quorvane configuration file\n\n[General]\ninput file = " +
                                  path("scene") + "\noutput file = " + path("wf") +
                                  "\nimport = 1\ngeocoding = 0\nexport = 0\n\n[Import]\n"
                                  "format = CEOS\nradiometry = AMPLITUDE_IMAGE\n"
                                  "look up table = " +
                                  path("table.lut") + "\n");
  const std::vector<std::string> before = entries(dir.path());
  const ChildResult r = run("qor_quorvane", {"run.cfg"});
  const std::string all = r.out + r.err;
  EXPECT_NE(r.status, 0) << all;
  EXPECT_NE(all.find("The look-up table " + path("table.lut") +
                     " cannot be used: entry 1 (line 1: \"nan\t1.0\"): its incidence angle is "
                     "not a finite number.\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(entries(dir.path()), before);
}

// A table of one factor at every angle scales every pixel by it: the image is
// that multiple of the one imported without a table, whichever entries
// bracket its angles.
TEST_F(ImportTables, ConstantTableScalesEveryPixel) {
  scene("ers-amplitude-lut-512-nan-angles-search-reads-past-the-table");
  ChildResult r = run("qor_import", {"-format", "CEOS", "scene", "plain"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  write_text(path("table.lut"), "# angle\tfactor\n0\t2.5\n22.5\t2.5\n45\t2.5\n90\t2.5\n");
  r = run("qor_import", {"-format", "CEOS", "-lut", "table.lut", "scene", "scaled"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<float> plain = be_floats(path("plain.img"));
  const std::vector<float> scaled = be_floats(path("scaled.img"));
  ASSERT_EQ(scaled.size(), plain.size());
  ASSERT_FALSE(plain.empty());
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(scaled[i], plain[i] * 2.5f) << i;
    nonzero += plain[i] != 0;
  }
  EXPECT_GT(nonzero, plain.size() / 2);
  EXPECT_NE(read_text(path("scaled.meta")).find("image_data_type: LUT_IMAGE"), std::string::npos);
}

} // namespace
