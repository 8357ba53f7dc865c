// Field lookup in level-zero granule parameter files.

#include "qor_meta.h"
#include "sar_annotation_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace sar_test;

// Read by most of the tests and never changed; those that need other content write their own file
// into a ScratchDir.
const std::string kGranule = fixture_path("lz/granule.par");

// A path joins block names with dots, puts an index in brackets after repeated blocks and ends
// with the field name and its colon. The value is the rest of the line, line feed included.
struct Lookup {
  const char *path;
  const char *value; // null: not found
};

const Lookup kLookups[] = {
    {"product_id:", "E2_12345_STD_F123\n"},
    {"prep_block.satellite:", "ERS-2\n"},
    {"prep_block.sensor.beam.PRF:", "1679.902394\n"},
    {"prep_block.sensor.ephemeris.sv_block.state_vector[0].x:", "-2741234.5\n"},
    // state_vector blocks count through the whole file, across parents.
    {"prep_block.tail.state_vector[1].x:", "1234.5\n"},
    {"prep_block.tail.state_vector[0].x:", nullptr},
    // location blocks take the number of their first line, which is consumed.
    {"prep_block.location[3].line_date:", "1996-123 10:11:15.250\n"},
    {"prep_block.location[7].line_date:", "1996-123 10:11:16.500\n"},
    {"prep_block.location[3].line:", nullptr},
    {"a.b.c:", "5\n"},
    {"a.b.c", nullptr},
    {"prep_block.sensor.beam.prf:", nullptr}, // keys are case-sensitive
    {"PRF:", nullptr},
    {"prep_block.sensor:", nullptr}, // a block is not a field
    {"last:", "no line end"},
};

void expect_lookups(const std::string &file) {
  for (const Lookup &l : kLookups) {
    // Starts at -1, which is no status tested here, so a lookup that leaves it alone fails in both
    // branches.
    int status = -1;
    char *value = lzStr(file.c_str(), l.path, &status);
    if (l.value) {
      ASSERT_NE(value, nullptr) << l.path;
      EXPECT_STREQ(value, l.value) << l.path;
      EXPECT_EQ(status, 0) << l.path;
    } else {
      EXPECT_EQ(value, nullptr) << l.path;
      EXPECT_EQ(status, 1) << l.path;
    }
    // The value is a heap copy owned by the caller; for a missing field it is null.
    FREE(value);
  }
}

TEST(LzStr, FieldsByDottedPath) {
  expect_lookups(kGranule);
}

TEST(LzStr, CrlfLinesReadAlike) {
  ScratchDir dir;
  std::string text = read_text(kGranule), crlf;
  // Only the line ends change. The expected values stay the same, so the carriage return has to be
  // gone from what lzStr returns.
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  expect_lookups(dir.file("crlf.par", crlf));
}

TEST(LzStr, WithoutStatusAMissingFieldIsNull) {
  EXPECT_EQ(lzStr(kGranule.c_str(), "nowhere:", nullptr), nullptr);
  // Without a status a missing field isn't an error, and the result can't be told from a field
  // that holds 0. Other failures end the process, as LzDeathTest shows.
  EXPECT_EQ(lzInt(kGranule.c_str(), "nowhere:", nullptr), 0);
  EXPECT_EQ(lzDouble(kGranule.c_str(), "nowhere:", nullptr), 0.0);
}

TEST(LzStr, LongValueIsCutToTheValueBuffer) {
  ScratchDir dir;
  std::string file = dir.file("long.par", "key: " + std::string(400, 'x') + "\n");
  char *value = lzStr(file.c_str(), "key:", nullptr);
  ASSERT_NE(value, nullptr);
  // 254 characters remain of 400, and the line feed is lost with the rest.
  EXPECT_EQ(std::string(value), std::string(254, 'x'));
  FREE(value);
}

TEST(LzConvert, NumbersAndTheirStatus) {
  // A missing field gives status 1 in both functions, but text that is no number gives 3 from
  // lzInt and 2 from lzDouble. lzInt reads up to the first character that can't belong to an
  // integer and calls that success: 1679.902394 becomes 1679, and 4.1889e11 becomes 4.
  struct Case {
    const char *path;
    int int_value;
    int int_status;
    double double_value;
    int double_status;
  } cases[] = {
      {"prep_block.number_lines:", 26000, 0, 26000.0, 0},
      {"prep_block.sensor.beam.PRF:", 1679, 0, 1679.902394, 0},
      {"prep_block.sensor.beam.chirp_rate:", 4, 0, 4.1889e11, 0},
      {"prep_block.sensor.beam.name:", 0, 3, 0.0, 2},
      {"prep_block.satellite:", 0, 3, 0.0, 2},
      {"nowhere:", 0, 1, 0.0, 1},
  };
  for (const Case &c : cases) {
    int status = -1;
    EXPECT_EQ(lzInt(kGranule.c_str(), c.path, &status), c.int_value) << c.path;
    EXPECT_EQ(status, c.int_status) << c.path;
    status = -1;
    EXPECT_DOUBLE_EQ(lzDouble(kGranule.c_str(), c.path, &status), c.double_value) << c.path;
    EXPECT_EQ(status, c.double_status) << c.path;
  }
}

TEST(LzConvert, UnopenableFileGivesStatus3) {
  const std::string missing = fixture_path("lz/missing.par");
  int status = -1;
  EXPECT_EQ(lzStr(missing.c_str(), "a:", &status), nullptr);
  // The same 3 that lzInt uses for text it can't convert, so for lzInt the status alone doesn't
  // tell the two apart.
  EXPECT_EQ(status, 3);
  status = -1;
  EXPECT_EQ(lzInt(missing.c_str(), "a:", &status), 0);
  EXPECT_EQ(status, 3);
  status = -1;
  EXPECT_EQ(lzDouble(missing.c_str(), "a:", &status), 0.0);
  EXPECT_EQ(status, 3);
}

// Blocks nested `depth` deep around one field "k: 1", and the field's path.
std::pair<std::string, std::string> nested_field(int depth) {
  // For depth 2 the text is "b {", "b {", "k: 1" on three lines and the path is "b.b.k:". The
  // blocks are never closed, as the field is found before a closing brace would matter.
  std::string text, path;
  for (int i = 0; i < depth; ++i) {
    text += "b {\n";
    path += "b.";
  }
  return {text + "k: 1\n", path + "k:"};
}

// Nesting is read up to 64 levels; deeper files are refused (their paths
// once took memory growing with the square of the depth).
TEST(LzStr, NestingBeyondSixtyFourLevelsIsRefused) {
  ScratchDir dir;
  // The last depth that is read and the first that is refused.
  for (int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    const auto [text, path] = nested_field(depth);
    const std::string file = dir.file("deep.par", text);
    int status = -1;
    char *value = lzStr(file.c_str(), path.c_str(), &status);
    if (depth == 64) {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, "1\n");
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(value, nullptr);
      // Too deep a file reports 3, like a file that can't be opened, and not the 1 of a missing
      // field.
      EXPECT_EQ(status, 3);
    }
    FREE(value);
  }
}

TEST(LzDeathTest, FailuresWithoutStatusEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = fixture_path("lz/missing.par");
  // The directory depends on where the tests run, so the pattern fixes only the end of the path.
  EXPECT_EXIT(lzStr(missing.c_str(), "a:", nullptr), ::testing::ExitedWithCode(1),
              "   ERROR: Couldn't open VEXCEL Level-Zero file '.*/lz/missing.par'!");
  // The quoted value keeps its line feed, so the message breaks inside the quotes.
  EXPECT_EXIT(lzDouble(kGranule.c_str(), "prep_block.sensor.beam.name:", nullptr),
              ::testing::ExitedWithCode(1),
              "   ERROR: Couldn't convert 'not a number\n' to a float.");
  EXPECT_EXIT(lzInt(kGranule.c_str(), "prep_block.satellite:", nullptr),
              ::testing::ExitedWithCode(1), "   ERROR: Couldn't convert 'ERS-2\n' to an integer.");
  ScratchDir dir;
  // One level past the limit; with no status to report through, the refusal ends the process.
  const auto [text, path] = nested_field(65);
  const std::string deep = dir.file("deep.par", text);
  EXPECT_EXIT(lzStr(deep.c_str(), path.c_str(), nullptr), ::testing::ExitedWithCode(1),
              "   ERROR: Level-zero file '.*/deep.par' nests blocks more than 64 deep!");
}

} // namespace
