// Colour look-up tables: the ".lut" forms, JASC palettes, the file search,
// the fatal texts and the colouring caches.

#include "look_up_table.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::TempDir;
using qor_test::write_text;

using Rgb = std::array<int, 3>;

// Entry i occupies bytes 3 * i to 3 * i + 2. The 0xAB filling makes untouched entries visible:
// where a test expects black past the end of a table, read_lut must have written the zeros itself.
struct Table {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(3 * MAX_LUT_DN, 0xAB);
  Rgb at(int i) const { return {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]}; }
};

// result is what read_lut returns, the index of the last entry read. An empty file gives 0 as
// well, so the entries are needed to tell it from a table with one line.
struct LutCase {
  const char *what;
  std::string text;
  int result;
  std::vector<std::pair<int, Rgb>> entries; // entries to check
};

TEST(LookUpTable, LutFormsFillTheTableAsTheFileSays) {
  // Reading stops after 256 lines, so the result is 255 and entry 256 stays black. The i % 256
  // keeps the colours of the later lines legal.
  std::string many; // 300 sequential lines, colour (i % 256, 1, 2)
  for (int i = 0; i < 300; ++i)
    many += std::to_string(i % 256) + " 1 2\n";
  // The first data line decides the form: four numbers mean index and colour, three mean colours
  // in sequence. Gaps between indices are filled linearly: from 0 to 4 with red 0 to 200, each
  // step adds 50. A table that starts at 10 ramps from black at 0, so entry 5 gets half the
  // colour. With index 3 given twice, entry 2 keeps the ramp to the first colour, 90 * 2 / 3 = 60.
  const std::vector<LutCase> cases = {
      {"empty file", "", 0, {{0, {0, 0, 0}}, {8191, {0, 0, 0}}}},
      {"gap interpolated",
       "0 0 0 0\n4 200 100 0\n",
       4,
       {{1, {50, 25, 0}},
        {2, {100, 50, 0}},
        {3, {150, 75, 0}},
        {4, {200, 100, 0}},
        {5, {0, 0, 0}}}},
      {"first index 10 ramps up from black",
       "10 100 200 50\n",
       10,
       {{0, {0, 0, 0}}, {1, {10, 20, 5}}, {5, {50, 100, 25}}, {10, {100, 200, 50}}}},
      {"same index twice: the second wins, no ramp",
       "0 0 0 0\n3 90 90 90\n3 30 60 9\n",
       3,
       {{2, {60, 60, 60}}, {3, {30, 60, 9}}}},
      {"blank line ends an indexed table",
       "0 1 1 1\n1 2 2 2\n\n2 3 3 3\n",
       1,
       {{1, {2, 2, 2}}, {2, {0, 0, 0}}}},
      {"comments anywhere, CRLF line ends",
       "# colours\r\n0 9 8 7\r\n# more\r\n# and more\r\n2 1 2 3\r\n",
       2,
       {{0, {9, 8, 7}}, {1, {5, 5, 5}}, {2, {1, 2, 3}}}},
      {"sequential; four numbers give the first three",
       "10 20 30\n40 50 60 70\n7 8 9\nend\n1 1 1\n",
       2,
       {{0, {10, 20, 30}}, {1, {40, 50, 60}}, {2, {7, 8, 9}}, {3, {0, 0, 0}}}},
      {"indexed ends at a three-number line", "0 1 2 3\n5 5 5\n9 9 9 9\n", 0, {{9, {0, 0, 0}}}},
      {"the 257th data line is not read", many, 255, {{255, {255, 1, 2}}, {256, {0, 0, 0}}}},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, so this also shows that read_lut reads the file anew on each
    // call.
    const std::string path = dir.file("t.lut");
    write_text(path, c.text);
    // A fresh table keeps the entries of one case from passing for those of the next.
    Table t;
    EXPECT_EQ(read_lut(path.c_str(), t.bytes.data()), c.result);
    for (const auto &[index, rgb] : c.entries)
      EXPECT_EQ(t.at(index), rgb) << "entry " << index;
  }
}

TEST(LookUpTable, JascPalettesReadTheirEntriesAndCanHold512) {
  TempDir dir;
  // 512 is the largest count accepted; 513 is refused in the death test below. Each colour appears
  // twice because i / 2 must stay within 255, and the comment line before entry 3 must not count
  // as an entry.
  std::string text = "JASC-PAL\r\n0100\r\n512\r\n";
  for (int i = 0; i < 512; ++i)
    text += (i == 3 ? "# between entries\r\n" : "") + std::to_string(i / 2) + " " +
            std::to_string(255 - i / 2) + " 7\r\n";
  write_text(dir.file("big.pal"), text);
  EXPECT_EQ(is_jasc_palette_lut(dir.file("big.pal").c_str()), 1);
  Table t;
  EXPECT_EQ(read_lut(dir.file("big.pal").c_str(), t.bytes.data()), 511);
  EXPECT_EQ(t.at(0), (Rgb{0, 255, 7}));
  EXPECT_EQ(t.at(511), (Rgb{255, 0, 7}));
  // The first entry past the palette is cleared, not left at the filling.
  EXPECT_EQ(t.at(512), (Rgb{0, 0, 0}));

  // Fewer entry lines than announced: reading ends at the first line that is
  // not a colour.
  write_text(dir.file("short.pal"), "JASC-PAL\n100\n4\n1 2 3\n4 5 6\nend\n");
  // Four entries are announced but two are read, so the last index is 1 and the shortfall is no
  // error.
  EXPECT_EQ(read_lut(dir.file("short.pal").c_str(), t.bytes.data()), 1);

  write_text(dir.file("v200.pal"), "JASC-PAL\n200\n1\n1 2 3\n");
  // The check looks past the first line: another version, or a file that ends after the heading,
  // is not a JASC palette. A missing file also answers 0 and does not end the process.
  EXPECT_EQ(is_jasc_palette_lut(dir.file("v200.pal").c_str()), 0);
  write_text(dir.file("one_line.pal"), "JASC-PAL\n");
  EXPECT_EQ(is_jasc_palette_lut(dir.file("one_line.pal").c_str()), 0);
  EXPECT_EQ(is_jasc_palette_lut(dir.file("missing.pal").c_str()), 0);
}

TEST(LookUpTable, NamesAreFoundBesideAndInTheShareFolder) {
  TempDir dir;
  write_text(dir.file("local.lut"), "0 1 2 3\n");
  write_text(dir.file("pal_only.pal"), "JASC-PAL\n100\n2\n1 1 1\n2 2 2\n");
  Table t;
  // The name has no extension, so the search must add one: .lut here and .pal for the next name.
  // The result 0 is the index of the single entry, not a failure.
  EXPECT_EQ(read_lut(dir.file("local").c_str(), t.bytes.data()), 0);
  EXPECT_EQ(t.at(0), (Rgb{1, 2, 3}));
  EXPECT_EQ(read_lut(dir.file("pal_only").c_str(), t.bytes.data()), 1);
  EXPECT_EQ(t.at(1), (Rgb{2, 2, 2}));
  // The shipped interferogram table, by its file name and without extension.
  EXPECT_EQ(read_lut("interferogram.lut", t.bytes.data()), 255);
  EXPECT_EQ(t.at(0), (Rgb{255, 0, 0}));
  EXPECT_EQ(t.at(85), (Rgb{0, 255, 0}));
  EXPECT_EQ(read_lut("interferogram", t.bytes.data()), 255);
  // The table is found by the same search, but it is not in JASC form.
  EXPECT_EQ(is_jasc_palette_lut("interferogram.lut"), 0);
}

TEST(LookUpTable, ColouringKeepsTheLastTableAndClampsIntegers) {
  TempDir dir;
  const std::string name = dir.file("cache.lut");
  write_text(name, "0 10 11 12\n1 20 21 22\n8191 1 2 3\n");
  const unsigned char in[3] = {1, 0, 2};
  unsigned char out[9];
  apply_look_up_table_byte(name.c_str(), in, 3, out);
  // Pixel value 2 lies on the long ramp from entry 1 to entry 8191. Red there is 20 - 19 / 8190,
  // just below 20, and must come out as 20, so the interpolation rounds instead of cutting off.
  EXPECT_EQ(std::vector<int>(out, out + 9), (std::vector<int>{20, 21, 22, 10, 11, 12, 20, 21, 22}));
  // The file is gone: a second call with the same name must not read it.
  std::filesystem::remove(name);
  apply_look_up_table_byte(name.c_str(), in, 1, out);
  EXPECT_EQ(out[0], 20);

  // The file is written again for the integer function, so the test does not depend on the two
  // functions sharing a remembered table.
  write_text(name, "0 10 11 12\n1 20 21 22\n8191 1 2 3\n");
  const int32_t values[3] = {9000, -5, 1};
  apply_look_up_table_int(name.c_str(), values, 3, out);
  // 9000 is clamped to the last entry 8191 and -5 to entry 0; 1 is used as it is.
  EXPECT_EQ(std::vector<int>(out, out + 9), (std::vector<int>{1, 2, 3, 10, 11, 12, 20, 21, 22}));
}

TEST(LookUpTableDeathTest, BadTablesEndTheProcessWithTheirText) {
  TempDir dir;
  // message is a regular expression: the brackets around counts are escaped, and .* takes up the
  // temporary folder in front of the file name.
  struct Bad {
    const char *file;
    std::string text;
    const char *message;
  };
  const std::vector<Bad> cases = {
      {"comments.lut", "# one\n# two\n", "Line 2 of lutFile appears invalid:\n# two"},
      {"words.lut", "red green blue\n", "Line 1 of lutFile appears invalid"},
      {"order.lut", "# c\n0 0 0 0\n5 1 1 1\n3 1 1 1\n",
       "On line 4, index values are not in order: 5 -> 3"},
      {"index.lut", "8192 1 1 1\n", "Illegal values on line 1 in .*index.lut: 8192 1,1,1"},
      {"colour.lut", "0 1 1 1\n1 1 256 1\n", "Illegal values on line 2 in .*colour.lut: 1 1,256,1"},
      {"p513.pal", "JASC-PAL\n100\n513\n", "Bad number of elements \\(513\\) in JASC"},
      {"p0.pal", "JASC-PAL\n100\n0\n", "Bad number of elements \\(0\\) in JASC"},
      {"nocount.pal", "JASC-PAL\n100\n", "no number of elements string"},
      {"badval.pal", "JASC-PAL\n100\n2\n# c\n1 2 3\n1 2 300\n",
       "Illegal values on line 3 in .*badval.pal: 1 1,2,300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    write_text(path, c.text);
    Table t;
    QOR_EXPECT_FATAL(read_lut(path.c_str(), t.bytes.data()), c.message);
  }
  Table t;
  // When no file is found, the text gives the name as the caller passed it, without an extension.
  QOR_EXPECT_FATAL(read_lut(dir.file("absent").c_str(), t.bytes.data()),
                   "Couldn't open look up table file: .*absent");
}

} // namespace
