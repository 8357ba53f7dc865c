// CONI text (old-style metadata layout): nested lookups, repeated keys,
// numeric bases, the writer's layout and the fatal paths.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_temp_dir.h"
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string temp_path(const std::string &name) {
  return (qor_test::process_temp_dir() / ("qor_coni_" + name)).string();
}

// Binary mode keeps CRLF and LF exactly as given. The temporary stream closes at the end of the
// statement, so the file is complete when a reader opens it.
void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines end in CRLF to show that values never keep the line end.
const char *kText = "# old-style metadata\r\n"
                    "meta_version: 0.8\r\n"
                    "geo {                            # Begin geo\r\n"
                    "    type: P                      # Image type\r\n"
                    "    proj {\r\n"
                    "        type: U\r\n"
                    "        utm_zone: 0x10\r\n"
                    "        octal: 010\r\n"
                    "        bad: 12abc\r\n"
                    "    }\r\n"
                    "}\r\n"
                    "state {\r\n"
                    "    number: 3\r\n"
                    "    vector {\r\n        x: 1.5\r\n    }\r\n"
                    "    vector {\r\n        x: 2.5\r\n    }\r\n"
                    "    vector {\r\n        x: -3.5e2\r\n    }\r\n"
                    "}\r\n";

// Writes the sample file before each test and removes it afterwards. The tests open and close
// their own handle on path.
class ConiText : public ::testing::Test {
protected:
  void SetUp() override {
    path = temp_path("old.meta");
    write_file(path, kText);
  }
  void TearDown() override { fs::remove(path); }
  std::string path;
};

TEST_F(ConiText, NestedBlocksRepeatedKeysAndNumericBases) {
  coniStruct *coni = coniOpen(path.c_str(), CONI_READ);
  char c = '?';
  // The key comes in two parts, a block path ending in a dot and a field name ending in a colon.
  // Joined they form "geo.type:", the form coniStr and coniInt take in one piece.
  coniIO_char(coni, "geo.", "type:", &c, nullptr);
  EXPECT_EQ(c, 'P');
  char text[16];
  coniIO_str(coni, "geo.proj.", "type:", text, sizeof text, nullptr);
  EXPECT_STREQ(text, "U"); // no line end kept
  // The returned string is allocated for the caller, who has to free it.
  char *s = coniStr(coni, "geo.type:", nullptr);
  EXPECT_STREQ(s, "P"); // trailing blanks before the comment are dropped
  free(s);

  // Starting from -1 shows that a successful call really writes 0 and does not just leave the
  // variable alone.
  int err = -1;
  // The prefix sets the base as in C: 0x10 is 16, and 010 with its leading zero is octal 8.
  EXPECT_EQ(coniInt(coni, "geo.proj.utm_zone:", &err), 16);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(coniInt(coni, "geo.proj.octal:", &err), 8);
  coniInt(coni, "geo.proj.type:", &err);
  // Error 2 means the field was found but its text, here "U", is not an integer; error 1 further
  // down means the path was not found.
  EXPECT_EQ(err, 2);
  EXPECT_DOUBLE_EQ(coniDouble(coni, "meta_version:", nullptr), 0.8);

  // Repeated paths read in file order and wrap around after the last.
  double x = 0;
  // The file has three vector blocks, so the fourth read comes back to 1.5.
  const double want[] = {1.5, 2.5, -350.0, 1.5};
  for (double w : want) {
    coniIO_double(coni, "state.vector.", "x:", &x, nullptr);
    EXPECT_DOUBLE_EQ(x, w);
  }

  // A missing path with an error out-value: 0.0 and error 1.
  EXPECT_EQ(coniDouble(coni, "geo.nothing:", &err), 0.0);
  EXPECT_EQ(err, 1);
  // A missing string gives null, so there is nothing to free.
  EXPECT_EQ(coniStr(coni, "extra.sensor:", &err), nullptr);
  EXPECT_EQ(err, 1);
  coniClose(coni);
}

TEST(ConiWriter, LayoutOfBlocksFieldsAndComments) {
  std::string path = temp_path("out.meta");
  coniStruct *coni = coniOpen(path.c_str(), CONI_WRITE);
  // The opening brace is part of the name passed in. Fields written until the matching structClose
  // are indented by four blanks.
  coniIO_structOpen(coni, "geo {", "Begin geo");
  double d = 12.5;
  coniIO_double(coni, "geo.", "xPix:", &d, "Pixel size");
  int zone = 6;
  // Without a comment the line ends right after the value, with no padding.
  coniIO_int(coni, "geo.", "zone:", &zone, nullptr);
  char text[] = "ERS1";
  coniIO_str(coni, "geo.", "sensor:", text, sizeof text, "Sensor");
  coniIO_structClose(coni, "End geo");
  coniClose(coni);
  // Text before a comment is padded to 32 characters after the indentation: "geo {" has 5 and gets
  // 27 blanks, while "sensor: ERS1" has 12 and gets 20.
  EXPECT_EQ(read_file(path),
            "geo {" + std::string(27, ' ') + " # Begin geo\n" + "    xPix: 12.5            " +
                std::string(10, ' ') + " # Pixel size\n" + "    zone: 6\n" + "    sensor: ERS1" +
                std::string(20, ' ') + " # Sensor\n" + "}" + std::string(31, ' ') + " # End geo\n");
  // Written values read back.
  coni = coniOpen(path.c_str(), CONI_READ);
  EXPECT_DOUBLE_EQ(coniDouble(coni, "geo.xPix:", nullptr), 12.5);
  EXPECT_EQ(coniInt(coni, "geo.zone:", nullptr), 6);
  coniClose(coni);
  fs::remove(path);
}

TEST(ConiDeathTest, FatalPathsPrintAndExitWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string braces = temp_path("braces.meta");
  write_file(braces, "a {\n  b: 1\n}\n}\nc: 2\n");
  std::string good = temp_path("good.meta");
  write_file(good, "a {\n  b: 1\n  n: x1\n}\n");
  // Death tests look at the child's stderr, so stdout is redirected there before fn runs. Flushing
  // first keeps earlier buffered output out of the matched text.
  auto run = [](auto fn) {
    fflush(stdout);
    dup2(2, 1);
    fn();
  };
  EXPECT_EXIT(run([&] {
                coniStruct *coni = coniOpen(braces.c_str(), CONI_READ);
                coniInt(coni, "c:", nullptr);
              }),
              testing::ExitedWithCode(1),
              "ERROR!  Too many '\\}' by line 4 of file '.*braces.meta'!");
  // With a null error pointer a missing field ends the process. The same kind of lookup with an
  // out-value returns 0.0 and error 1 in the test above.
  EXPECT_EXIT(run([&] {
                coniStruct *coni = coniOpen(good.c_str(), CONI_READ);
                coniInt(coni, "a.missing:", nullptr);
              }),
              testing::ExitedWithCode(1),
              "ERROR!\nCouldn't find field 'a.missing:' in\nconi file '.*good.meta'.");
  // The field exists but "x1" is no integer; without an error pointer this is fatal too, where
  // error 2 would otherwise be reported.
  EXPECT_EXIT(run([&] {
                coniStruct *coni = coniOpen(good.c_str(), CONI_READ);
                coniInt(coni, "a.n:", nullptr);
              }),
              testing::ExitedWithCode(1), "ERROR! Couldn't convert 'x1' to an integer.");
  EXPECT_EXIT(run([&] { coniOpen("/nonexistent/dir/x.meta", CONI_READ); }),
              testing::ExitedWithCode(1),
              "ERROR!  Couldn't open CONI file '/nonexistent/dir/x.meta'!");
  EXPECT_EXIT(run([&] {
                coniStruct *coni = coniOpen(good.c_str(), CONI_READ);
                coniWrite(coni, "k:", "v", nullptr);
              }),
              testing::ExitedWithCode(1), "ERROR!  You cannot write to the input file");
  // Nesting is read up to 64 levels: the 65th block is refused.
  std::string deep = temp_path("deep.meta"), deeper = temp_path("deeper.meta");
  std::string text, path;
  // Text and path grow together, so the key "k:" sits inside exactly 64 blocks and the path has 64
  // "b." steps.
  for (int i = 0; i < 64; ++i) {
    text += "b {\n";
    path += "b.";
  }
  write_file(deep, text + "k: 7\n");
  write_file(deeper, text + "b {\nk: 7\n");
  coniStruct *coni = coniOpen(deep.c_str(), CONI_READ);
  int err = -1;
  EXPECT_EQ(coniInt(coni, (path + "k:").c_str(), &err), 7);
  EXPECT_EQ(err, 0);
  coniClose(coni);
  EXPECT_EXIT(run([&] {
                coniStruct *c = coniOpen(deeper.c_str(), CONI_READ);
                coniInt(c, "k:", nullptr);
              }),
              testing::ExitedWithCode(1),
              "ERROR!  Blocks nested more than 64 deep by line 65 of file '.*deeper.meta'!");
  fs::remove(braces);
  fs::remove(good);
  fs::remove(deep);
  fs::remove(deeper);
}

} // namespace
