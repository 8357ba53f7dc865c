// The vector-conversion configuration file: reader rules, the template, the
// record writer, and the refusals of values that do not fit.

#include "vector_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

using namespace vector_test;

namespace {

// Runs the configuration reader, the template and the record writer on small files in a temporary
// directory and compares record fields or file text with expected values. Most reader tests go
// through read(), which stores the text and returns the resulting record in a ConfigPtr; tests
// that need a path of their own call the functions directly. Calls that end the process run inside
// EXPECT_EXIT, so only a child process stops. The temporary directory belongs to the fixture, so
// each test starts with its own.
class VectorConfig : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vcfg_"};
  // Every call uses the same in.config, so a test that reads several texts sees only the latest
  // one on disk. The result can be null and has to be checked before use.
  ConfigPtr read(const std::string &text) {
    const std::string path = tmp / "in.config";
    write_text(path, text);
    return ConfigPtr(read_vector_convert_config(path.c_str()));
  }
};

TEST_F(VectorConfig, DefaultsOfTheRecord) {
  // The record is owned by the caller; ConfigPtr releases it at the end of the test.
  ConfigPtr c(init_fill_vector_convert_config());
  EXPECT_STREQ(c->comment, "vector_convert configuration file");
  EXPECT_STREQ(c->directory, "./");
  EXPECT_STREQ(c->input_file, "");
  EXPECT_STREQ(c->input_format, "META");
  EXPECT_STREQ(c->output_format, "KML");
  EXPECT_STREQ(c->boundary, "polygon");
  EXPECT_STREQ(c->altitude, "clampToGround");
  EXPECT_STREQ(c->color, "ffff9900");
  EXPECT_EQ(c->transparency, 50);
  EXPECT_EQ(c->height, 7000);
  EXPECT_EQ(c->range, 400000);
  EXPECT_EQ(c->width, 5);
  EXPECT_EQ(c->list + c->time + c->stack + c->short_config, 0);
  EXPECT_EQ(c->north, 0.0);
  // A file that cannot be found gives a null record instead of ending the process, unlike a value
  // that is too long.
  EXPECT_EQ(read_vector_convert_config((tmp / "missing.config").c_str()), nullptr);
}

// One case per reader rule: the text, then what the record holds.
TEST_F(VectorConfig, ReaderRules) {
  struct Case {
    // A std::string rather than a C string, so that a case can carry NUL bytes. The length 26 in
    // the NUL case counts 6 for the section line, 15 for "boundary = line", then the form feed,
    // two NULs, the x and the newline.
    std::string text;
    std::function<void(const vector_convert_config &)> check;
  };
  // Each text is read into a fresh record, so a key that is ignored shows up as a default left in
  // place, such as META for the input format.
  const Case cases[] = {
      {"", [](auto &c) { EXPECT_STREQ(c.input_format, "META"); }},
      {"input format = SHAPE\n", // no section yet
       [](auto &c) { EXPECT_STREQ(c.input_format, "META"); }},
      {"[general]\ninput format = SHAPE\n", // section names are exact in case
       [](auto &c) { EXPECT_STREQ(c.input_format, "META"); }},
      {"[General]\n[Other]\ninput format = terrasar\n", // other headers keep the section
       [](auto &c) {
         EXPECT_STREQ(c.input_format, "terrasar");
         EXPECT_EQ(str2format(c.input_format), 23);
       }},
      {"[KML]\ntransparency = 050\nwidth = 0x10\nheight = clampToGround\n", // "%i"
       [](auto &c) {
         // A leading zero means octal under "%i": 050 is 5 * 8 = 40.
         EXPECT_EQ(c.transparency, 40);
         EXPECT_EQ(c.width, 16);
         // A word where a number is expected gives 0, not the default of 7000.
         EXPECT_EQ(c.height, 0);
       }},
      {"[KML]\nboundary =\nnorth = 64.125\nsouth=-1e1\n",
       [](auto &c) {
         // An empty value replaces the default "polygon"; it does not leave it standing.
         EXPECT_STREQ(c.boundary, "");
         EXPECT_EQ(c.north, 64.125);
         EXPECT_EQ(c.south, -10.0);
       }},
      {"[General]\nlisting = 1\ndirectory \t= /data/in  \r\n # list = 7\n#list = 8\n list = 9\n",
       [](auto &c) {
         EXPECT_EQ(c.list, 1); // prefix rule; comments and indented keys match nothing
         // The tab before the equals sign, the trailing blanks and the carriage return are not
         // part of the value.
         EXPECT_STREQ(c.directory, "/data/in");
       }},
      {"[General]\n[KML]\ntime = 1\n[General]\nstack = 1\noutput format = text\nlist = 2\nlist = "
       "3\n",
       [](auto &c) {
         EXPECT_EQ(c.time, 1);
         // A section can be opened again: stack follows the second [General] and is still taken.
         EXPECT_EQ(c.stack, 1);
         EXPECT_EQ(c.list, 3); // the last of a key given twice
         EXPECT_EQ(str2format(c.output_format), 26);
       }},
      {"[KML]\nrange = 99999999999\nwidth = -99999999999\naltitude = absolute\n",
       [](auto &c) {
         // Numbers beyond the range of an int stop at its limits: 99999999999 becomes 2147483647.
         EXPECT_EQ(c.range, 2147483647);
         // Written as a subtraction because 2147483648 does not fit an int, so its negation would
         // not be an int constant.
         EXPECT_EQ(c.width, -2147483647 - 1);
         EXPECT_STREQ(c.altitude, "absolute");
       }},
      // Nothing after a NUL byte counts.
      {std::string("[KML]\nboundary = line\f\0\0x\n", 26),
       [](auto &c) { EXPECT_STREQ(c.boundary, "line"); }},
      // A line longer than the old 254-character pieces is read whole.
      {"[General]\ninput file = " + std::string(300, 'a') + "\n",
       [](auto &c) { EXPECT_EQ(std::string(c.input_file), std::string(300, 'a')); }},
  };
  for (const Case &k : cases) {
    // Adds the text of the case to a failure message, since all cases share the same check line.
    SCOPED_TRACE(k.text);
    ConfigPtr c = read(k.text);
    // Must be an ASSERT: the next line dereferences the record.
    ASSERT_TRUE(c);
    k.check(*c);
  }
}

TEST_F(VectorConfig, FileOfTheKmlOverlay) {
  ConfigPtr c = read("[General]\ninput file = in.meta\noutput file = /out/a.kml\n"
                     "input format = META\noutput format = KML\nlist = 0\n\n[KML]\ntime = 0\n"
                     "boundary = line\nheight = clampToGround\nwidth = 2\ncolor = ffff9900\n"
                     "overlay = a.png\nnorth = 65.1234\nsouth = 64.0000\neast = -146.5000\n"
                     "west = -148.0000\ntransparency = 30\n");
  EXPECT_STREQ(c->input_file, "in.meta");
  EXPECT_STREQ(c->output_file, "/out/a.kml");
  EXPECT_STREQ(c->boundary, "line");
  // The word gives height 0, while altitude holds the same word from its own default, not from
  // this line.
  EXPECT_EQ(c->height, 0);
  EXPECT_STREQ(c->altitude, "clampToGround");
  EXPECT_EQ(c->width, 2);
  EXPECT_STREQ(c->overlay, "a.png");
  EXPECT_EQ(c->north, 65.1234);
  EXPECT_EQ(c->west, -148.0);
  EXPECT_EQ(c->transparency, 30);
  // The text names no directory, range or header file, so these three keep their defaults.
  EXPECT_STREQ(c->directory, "./");
  EXPECT_EQ(c->range, 400000);
  EXPECT_STREQ(c->header_file, "");
}

TEST_F(VectorConfig, TransparencyOutsideItsRangeIsClampedWithAWarning) {
  // Values below the range go to 0 and values above it to 100, so -5 reads as 0 and 250 as 100.
  for (const auto &[text, expected] : {std::pair{"-5", 0}, std::pair{"250", 100}}) {
    // The warning goes to standard output, so the capture has to start before the read.
    testing::internal::CaptureStdout();
    ConfigPtr c = read(std::string("[KML]\ntransparency = ") + text + "\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c->transparency, expected);
    EXPECT_NE(out.find("outside 0 to 100"), std::string::npos) << out;
  }
}

TEST_F(VectorConfig, ValueLongerThanItsFieldIsRefusedNamingTheKey) {
  const std::string path = tmp / "long.config";
  write_text(path, "[General]\ninput format = " + std::string(25, 'X') + "\n");
  // EXPECT_EXIT matches only the standard error of the child, so descriptor 1 is pointed at it.
  // The flush comes first; otherwise text still buffered from earlier would end up in the matched
  // output.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_vector_convert_config(path.c_str());
      },
      testing::ExitedWithCode(1), "The value of 'input format' in .* is longer than 24 characters");
  // The longest value that fits: 24 characters are kept whole, one more ends the process with
  // status 1.
  write_text(path, "[General]\ninput format = " + std::string(24, 'X') + "\n");
  ConfigPtr c(read_vector_convert_config(path.c_str()));
  EXPECT_EQ(std::string(c->input_format), std::string(24, 'X'));
}

TEST_F(VectorConfig, TemplateIsNewAndReadsBack) {
  const std::string path = tmp / "template.config";
  testing::internal::CaptureStdout();
  EXPECT_EQ(init_vector_convert_config(path.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Initialized configuration file\n\n");
  const std::string text = read_text(path);
  // rfind with position 0 can match only at the very start, so this tests how the file begins
  // without searching the rest.
  EXPECT_EQ(text.rfind("vector_convert configuration file\n\n[General]\n\n# This parameter defines "
                       "the default directory where the\n# files are located.\n\ndirectory = \n\n",
                       0),
            0u);
  EXPECT_NE(text.find("# time stamp associated with it.\n\ntime = \n\n"), std::string::npos);
  EXPECT_NE(text.find("(0 to 100).\n\ntransparency = \n\n"), std::string::npos);
  // Reading an unfilled template is not the same as having the defaults: its empty values
  // overwrite them. Strings become empty, width becomes 1, and height and transparency become 0
  // instead of 7000 and 50.
  ConfigPtr c(read_vector_convert_config(path.c_str()));
  EXPECT_STREQ(c->directory, "");
  EXPECT_STREQ(c->input_format, "");
  EXPECT_STREQ(c->color, "");
  EXPECT_EQ(c->width, 1);
  EXPECT_EQ(c->height, 0);
  EXPECT_EQ(c->transparency, 0);
  // Altitude and range still hold their defaults after the template is read.
  EXPECT_STREQ(c->altitude, "clampToGround");
  EXPECT_EQ(c->range, 400000);

  // An existing file is never overwritten, not even through a link.
  const std::string target = tmp / "target.txt";
  write_text(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (tmp / "link.config").c_str()), 0);
  // The first name is the template written above, the second a link to target.txt. Both must be
  // refused, and the target must still hold "keep" afterwards.
  for (const std::string &name : {path, tmp / "link.config"})
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          init_vector_convert_config(name.c_str());
        },
        testing::ExitedWithCode(1), "Cannot create file, .*, because it already exists.");
  EXPECT_EQ(read_text(target), "keep");
}

TEST_F(VectorConfig, RecordWriterLayoutsReadBack) {
  ConfigPtr c(init_fill_vector_convert_config());
  std::snprintf(c->input_format, sizeof c->input_format, "%s", "SHAPE");
  std::snprintf(c->header_file, sizeof c->header_file, "%s", "my.lst");
  // The writer leaves the value of this key empty: "in.shp" appears neither in the short file nor
  // in the record read back from the verbose one.
  std::snprintf(c->input_file, sizeof c->input_file, "%s", "in.shp");
  c->height = 250;
  // Coordinates are written with four decimals, so 1.23456 becomes 1.2346 in the file.
  c->north = 1.23456;
  // Selects the layout: 1 writes bare key lines, 0 puts the explaining comments between them.
  c->short_config = 1;
  const std::string path = tmp / "short.config";
  EXPECT_EQ(write_vector_convert_config(path.c_str(), c.get()), 0);
  EXPECT_EQ(read_text(path),
            "vector_convert configuration file\nvector_convert configuration file\n\n"
            "[General]\ndirectory = ./\ninput file = \noutput file = \ninput format = SHAPE\n"
            "output format = KML\nlist = 0\nstack = 0\nheader file = my.lst\n"
            "short configuration file = 1\n\n[KML]\ntime = 0\nboundary = polygon\n"
            "height = 250\nwidth = 5\ncolor = ffff9900\noverlay = \nnorth = 1.2346\n"
            "south = 0.0000\neast = 0.0000\nwest = 0.0000\ntransparency = 50\n");
  c->short_config = 0;
  const std::string verbose = tmp / "verbose.config";
  write_vector_convert_config(verbose.c_str(), c.get());
  const std::string text = read_text(verbose);
  EXPECT_NE(text.find("[General]\n\n# This parameter defines the default directory where the\n"
                      "# files are located.\n\ndirectory = ./\n"),
            std::string::npos);
  EXPECT_NE(text.find("list = 0\n# The stacking flag"), std::string::npos);
  EXPECT_NE(text.find("stack = 0\nheader file = my.lst\n\n# The short"), std::string::npos);
  EXPECT_NE(text.find("associated with it.\ntime = 0\n"), std::string::npos);
  // The comment lines of the verbose layout must not disturb the reader, so the values have to
  // survive the round trip.
  ConfigPtr back(read_vector_convert_config(verbose.c_str()));
  EXPECT_STREQ(back->input_format, "SHAPE");
  EXPECT_STREQ(back->input_file, "");
  EXPECT_EQ(back->height, 250);
  EXPECT_STREQ(back->header_file, "my.lst");
  // A null record is refused by ending the process with status 1, not by a return value.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        write_vector_convert_config(path.c_str(), nullptr);
      },
      testing::ExitedWithCode(1), "No configuration structure to write.");
}

TEST_F(VectorConfig, FailedWriteKeepsTheEarlierFile) {
  const std::string path = tmp / "kept.config";
  write_text(path, "earlier");
  ConfigPtr c(init_fill_vector_convert_config());
  // The limit and the ignored signal are set in the child, so the test process can still write
  // files. A write past 100 bytes normally raises SIGXFSZ and kills the process; with the signal
  // ignored the write fails with an error, and the writer gets to report it.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        write_vector_convert_config(path.c_str(), c.get());
      },
      testing::ExitedWithCode(1), "Could not write the output file");
  // The old content must survive a write that broke off part of the way.
  EXPECT_EQ(read_text(path), "earlier");
  int files = 0;
  // A single entry in the directory shows that the failed write left no partial file beside the
  // old one.
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(tmp.path()))
    ++files;
  EXPECT_EQ(files, 1);
}

} // namespace
