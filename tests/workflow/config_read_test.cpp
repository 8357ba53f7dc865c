// The workflow configuration reader: key matching, values, sections, the
// layers of defaults, and lines of any length.

#include "qor_convert.h"

#include "base_util_child.h"
#include "test_temp_dir.h"
#include "workflow_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qor_test::ConfigPtr;
using qor_test::parse_sections;
using qor_test::read_text_file;
using qor_test::TempDir;
using qor_test::write_text_file;

// Writes the text to one fixed name in the directory, so each call replaces the file of the call
// before. A null from the reader is passed on as an empty ConfigPtr, and the caller has to test
// for it before using the record.
ConfigPtr read_text(const TempDir &dir, const std::string &text) {
  const std::string path = dir / "test.cfg";
  write_text_file(path, text);
  return ConfigPtr(read_convert_config(path.c_str()));
}

struct ReadCase {
  const char *what;
  // A std::string, because one case holds a NUL byte and must give its length itself. That case
  // counts 38: 2 for the comment line, 10 for the heading line, 20 up to the blank after "in.img",
  // 1 for the NUL and 5 for "tail" with its newline.
  std::string text;
  // The check returns void, as the ASSERT macros require. An ASSERT that fails inside it leaves
  // the lambda only, so the loop goes on to the next case.
  std::function<void(const convert_config *)> check;
};

// Most texts begin with a "c" line because the reader takes the first line as the comment of the
// record, not as a key or heading. Where a case expects a line to be ignored, the expected value
// is the built-in default, such as "CEOS" for the import format.
TEST(ConfigReader, KeyLinesSetTheirFields) {
  // Puts "input file" exactly where a reader with a 1024-byte buffer would begin its second piece.
  // Such a buffer holds 1023 characters and a NUL; "suffix = " takes 9 of them and the x's the
  // other 1014. A reader that took the rest as a new line would see a valid key there.
  const std::string long_piece(1023 - 9, 'x');
  const std::vector<ReadCase> cases = {
      {"blanks around the value are dropped", "c\n[General]\noutput file =   out.img   \n",
       [](auto c) { EXPECT_STREQ(c->general->out_name, "out.img"); }},
      {"no blank before '='", "c\n[General]\ninput file= in.img\n",
       [](auto c) { EXPECT_STREQ(c->general->in_name, "in.img"); }},
      {"an empty value gives the empty text", "c\n[Export]\nformat = PNG\nformat =\n",
       [](auto c) { EXPECT_STREQ(c->export_->format, ""); }},
      {"ancillary on 10 characters", "c\n[General]\nancillary xyz = anc.bin\n",
       [](auto c) { EXPECT_STREQ(c->general->ancillary_file, "anc.bin"); }},
      {"fill value on 8, do radiometric on 12",
       "c\n[Terrain correction]\nfill valxx = -1\ndo radiometrXY = 1\n",
       [](auto c) {
         // Keys are compared over a fixed length, not to their end: "fill valxx" agrees with "fill
         // value" on the 8 characters of "fill val", and "do radiometrXY" on the 12 of "do
         // radiometr". What follows up to the '=' does not matter here.
         EXPECT_EQ(c->terrain_correct->fill_value, -1);
         EXPECT_EQ(c->terrain_correct->do_radiometric, 1);
       }},
      {"k-means wishart ext sets both flags", "c\n[Polarimetry]\nk-means wishart ext = 1\n",
       [](auto c) {
         EXPECT_EQ(c->polarimetry->k_means_wishart_ext, 1);
         // The text never names the plain k-means key; this flag is set by the "ext" key alone.
         EXPECT_EQ(c->polarimetry->k_means_wishart, 1);
       }},
      {"keys are case-sensitive and begin in the first column",
       "c\n[General]\nInput File = a\n input file = b\n#input file = c\n= d\n",
       [](auto c) { EXPECT_STREQ(c->general->in_name, ""); }},
      {"only the first '=' separates; '#' belongs to the value",
       "c\n[General]\nexternal = 1\n[External]\ncommand = run a=b {Input} # c\n",
       [](auto c) { EXPECT_STREQ(c->external->cmd, "run a=b {Input} # c"); }},
      {"octal, hexadecimal; trailing text keeps the field",
       "c\n[Import]\nazimuth look count = 010\nrange look count = 0x10\noutput db = 3 looks\n",
       [](auto c) {
         // Whole numbers follow the C prefixes: a leading 0 means octal, so 010 is 8, and 0x means
         // hexadecimal, so 0x10 is 16. A plain decimal conversion would give 10 for the first.
         EXPECT_EQ(c->import->azimuth_look_count, 8);
         EXPECT_EQ(c->import->range_look_count, 16);
         // "3 looks" is not cut down to 3: text after the number makes the whole value unusable,
         // and the default 0 stays.
         EXPECT_EQ(c->import->output_db, 0);
       }},
      {"bad, empty and out-of-range numbers keep the field",
       "c\n[Import]\nazimuth look count = many\nrange look count =\n"
       "lat begin = 1e999\napply ers2 gain fix = 99999999999\n",
       [](auto c) {
         // These are the defaults, left alone for four different reasons: no digits, no value, a
         // real beyond the range of a double (1e999), and a whole number beyond a 32-bit int
         // (99999999999 against 2147483647).
         EXPECT_EQ(c->import->azimuth_look_count, -1);
         EXPECT_EQ(c->import->range_look_count, -1);
         EXPECT_EQ(c->import->lat_begin, -99.0);
         EXPECT_EQ(c->import->ers2_gain_fix, 1);
       }},
      {"reals and floats",
       "c\n[Import]\nlat begin = 1.5e1\n[Terrain correction]\n"
       "water height cutoff = -2.25\n[Geocoding]\nbackground = 7.5\n",
       [](auto c) {
         // The three values have exact binary forms, so comparing them with EXPECT_EQ needs no
         // tolerance, in double or in float.
         EXPECT_EQ(c->import->lat_begin, 15.0);
         EXPECT_EQ(c->terrain_correct->water_height_cutoff, -2.25f);
         EXPECT_EQ(c->geocoding->background, 7.5f);
       }},
      {"Faraday modes 0 to 2 only",
       "c\n[Polarimetry]\nfaraday correction = 2\nfaraday correction = 7\n",
       [](auto c) { EXPECT_EQ(c->polarimetry->faraday_fix, FARADAY_FIX_SMOOTH); }},
      {"a key before the first heading sets nothing", "format = STF\n[Import]\n",
       [](auto c) { EXPECT_STREQ(c->import->format, "CEOS"); }},
      {"an unknown heading keeps the section", "c\n[Export]\n[KML overlay]\nformat = PNG\n",
       [](auto c) {
         // The unknown heading does not end [Export], so the format after it lands there; the
         // import format shows that it went nowhere else.
         EXPECT_STREQ(c->export_->format, "PNG");
         EXPECT_STREQ(c->import->format, "CEOS");
       }},
      {"stage-5 keys count after later headings, stage-7 keys do not",
       "c\n[General]\n[Export]\nexternal = 1\npolarimetry = 1\nmosaic = 1\nimport = 1\n"
       "quiet = 0\n",
       [](auto c) {
         // These four flags belong to [General] but are still taken while [Export] is the current
         // section. "quiet" is not: its 0 is passed over and the default 1 stays.
         EXPECT_EQ(c->general->external, 1);
         EXPECT_EQ(c->general->polarimetry, 1);
         EXPECT_EQ(c->general->mosaic, 1);
         EXPECT_EQ(c->general->import, 1);
         EXPECT_EQ(c->general->quiet, 1);
       }},
      {"projection never sets project", "c\n[General]\n[Geocoding]\nprojection = /p/utm.proj\n",
       [](auto c) {
         // "projection" begins with the letters of the [General] key "project". With keys matched
         // on their beginnings, and [General] flags also taken under later headings, this line
         // could switch the flag on by accident.
         EXPECT_EQ(c->general->project, 0);
         EXPECT_STREQ(c->geocoding->projection, "/p/utm.proj");
       }},
      {"complex gamma under [Import]; spheroid created when read",
       "c\n[Import]\ncomplex gamma = 1\n[Geocoding]\nspheroid = GRS1980\n",
       [](auto c) {
         EXPECT_EQ(c->import->complex_gamma, 1);
         // The spheroid is null until a line sets it, so this must stop the check before the text
         // is compared.
         ASSERT_NE(c->geocoding->spheroid, nullptr);
         EXPECT_STREQ(c->geocoding->spheroid, "GRS1980");
       }},
      {"a NUL byte ends the line before the value is trimmed",
       std::string("c\n[General]\ninput file = in.img \0tail\n", 38),
       [](auto c) { EXPECT_STREQ(c->general->in_name, "in.img"); }},
      {"CRLF lines", "c\r\n[General]\r\ninput file = a.img\r\n[Import]\r\nformat = STF\r\n",
       [](auto c) {
         EXPECT_STREQ(c->general->in_name, "a.img");
         EXPECT_STREQ(c->import->format, "STF");
         // The carriage return is dropped from the comment line too, while its newline is kept.
         EXPECT_STREQ(c->comment, "c\n");
       }},
      {"[Files]: names after the count, up to the count",
       "c\n[Files]\nfile(1) = early\nfile count = 2\nfile(1) = a\nfile(2) = b\nfile(3) = c\n"
       "file(01) = z\n",
       [](auto c) {
         // Guards the indexing below, since the name list has only as many entries as the count.
         // file(1) is stored at index 0. "early" comes before the count and is lost, file(3) lies
         // beyond the count, and "file(01)" is not taken as another spelling of file(1), or "z"
         // would replace "a".
         ASSERT_EQ(c->files->file_count, 2);
         EXPECT_STREQ(c->files->name[0], "a");
         EXPECT_STREQ(c->files->name[1], "b");
       }},
      {"a negative file count gives no list", "c\n[Files]\nfile count = -3\nfile(1) = a\n",
       [](auto c) {
         // The count is brought to 0 together with the null list, so a loop over the names up to
         // the count never touches the pointer.
         EXPECT_EQ(c->files->file_count, 0);
         EXPECT_EQ(c->files->name, nullptr);
       }},
      {"a huge file count is refused", "c\n[Files]\nfile count = 2000000000\n",
       [](auto c) {
         // 2000000000 still fits a 32-bit int, so the number itself is readable; it is the size of
         // the list that is refused, with the same result as a negative count.
         EXPECT_EQ(c->files->file_count, 0);
         EXPECT_EQ(c->files->name, nullptr);
       }},
      {"a value longer than its field is refused, not cut",
       "c\n[Import]\nformat = " + std::string(30, 'F') + "\n",
       [](auto c) { EXPECT_STREQ(c->import->format, "CEOS"); }},
      {"a long name is kept whole", "c\n[General]\ninput file = /" + std::string(600, 'n') + "\n",
       [](auto c) { EXPECT_EQ(std::string(c->general->in_name), "/" + std::string(600, 'n')); }},
      {"a long line is one line: its tail plants no key",
       "c\n[General]\nsuffix = " + long_piece + "input file = planted\n",
       [](auto c) {
         // Both fields stay empty: the tail is not read as a key of its own, and the overlong
         // suffix is not stored in a shortened form.
         EXPECT_STREQ(c->general->in_name, "");
         EXPECT_STREQ(c->general->suffix, "");
       }},
  };
  TempDir dir;
  for (const ReadCase &tc : cases) {
    SCOPED_TRACE(tc.what);
    ConfigPtr cfg = read_text(dir, tc.text);
    // Ends the whole test on a null record, because the checks use the pointer without testing it.
    ASSERT_NE(cfg, nullptr);
    tc.check(cfg.get());
  }
}

TEST(ConfigReader, MissingFileGivesNull) {
  TempDir dir;
  EXPECT_EQ(read_convert_config((dir / "none.cfg").c_str()), nullptr);
  // A directory exists but has no text to read. On Linux, opening one for reading can succeed and
  // only the read itself fails, so a test of the open alone would not catch this case.
  EXPECT_EQ(read_convert_config(dir.path().c_str()), nullptr);
}

TEST(ConfigReader, DefaultsOfAFreshRecord) {
  TempDir dir;
  // An empty file is still a readable file: it gives a full record of defaults, unlike a missing
  // one, which gives null. With no first line to take, the comment keeps its built-in text.
  ConfigPtr cfg = read_text(dir, "");
  ASSERT_NE(cfg, nullptr);
  EXPECT_STREQ(cfg->comment, "qor_quorvane configuration file");
  // These two parts have no default object, so code that uses them has to allow for null.
  EXPECT_EQ(cfg->geocoding->spheroid, nullptr);
  EXPECT_EQ(cfg->kml_overlay, nullptr);
  // This default is built from the share directory in force at run time, so the expected text is
  // put together the same way and not written out.
  EXPECT_EQ(std::string(cfg->geocoding->projection),
            std::string(get_qor_share_dir()) + "/projections/utm/utm.proj");
  EXPECT_EQ(cfg->general->quiet, 1);
  EXPECT_EQ(cfg->import->width, -99);
  EXPECT_EQ(cfg->polarimetry->faraday_fix_threshold, -1.0);
}

// Filled by position: four values to write into the file, then the four expected after reading.
// Names and directories alternate in both halves.
struct DirCase {
  const char *in_name, *in_dir, *out_name, *out_dir;
  const char *want_in, *want_in_dir, *want_out, *want_out_dir;
};

TEST(ConfigReader, DefaultDirectoriesJoinOnce) {
  const std::vector<DirCase> cases = {
      {"scene.img", "D:\\data", "", "", "D:\\data/scene.img", "D:\\data/", "", ""},
      {"C:\\in\\scene.img", "D:\\data", "o", "E:\\out\\", "C:\\in\\scene.img", "D:\\data/",
       "E:\\out\\o", "E:\\out\\"},
      {"scene", "/data/", "o", "???", "/data/scene", "/data/", "o", "???"},
      {"", "/data", "out/o", "/x", "", "/data/", "out/o", "/x/"},
  };
  TempDir dir;
  for (const DirCase &c : cases) {
    SCOPED_TRACE(c.in_name);
    const std::string text = std::string("c\n[General]\ninput file = ") + c.in_name +
                             "\ndefault input dir = " + c.in_dir + "\noutput file = " + c.out_name +
                             "\ndefault output dir = " + c.out_dir + "\n";
    ConfigPtr cfg = read_text(dir, text);
    EXPECT_STREQ(cfg->general->in_name, c.want_in);
    EXPECT_STREQ(cfg->general->default_in_dir, c.want_in_dir);
    EXPECT_STREQ(cfg->general->out_name, c.want_out);
    EXPECT_STREQ(cfg->general->default_out_dir, c.want_out_dir);

    // Writing and reading the joined record back changes nothing.
    cfg->general->short_config = 1;
    const std::string again = dir / "again.cfg";
    write_convert_config(again.c_str(), cfg.get());
    // The second reading meets names that already carry their directory, along with the same
    // default directories. If it joined again, "/data/scene" would turn into "/data//data/scene".
    ConfigPtr back(read_convert_config(again.c_str()));
    EXPECT_STREQ(back->general->in_name, c.want_in);
    EXPECT_STREQ(back->general->default_in_dir, c.want_in_dir);
    EXPECT_STREQ(back->general->out_name, c.want_out);
  }
}

TEST(ConfigReader, JoinedNameLongerThanItsFieldGrows) {
  TempDir dir;
  // The directory has 1001 characters and the name 1000, so with the '/' between them the joined
  // name has 2002. Each part fits by itself; the join has to make room for the sum.
  const std::string d = "/" + std::string(1000, 'd');
  const std::string n = std::string(1000, 'n');
  ConfigPtr cfg =
      read_text(dir, "c\n[General]\ninput file = " + n + "\ndefault input dir = " + d + "\n");
  EXPECT_EQ(std::string(cfg->general->in_name), d + "/" + n);
}

// The layers: built-in defaults, the default values file, the share
// directory's settings file and the configuration file.
TEST(ConfigReader, LayersOverOneAnother) {
  TempDir dir;
  const std::string share = dir / "share";
  std::filesystem::create_directories(share);
  // The settings file is read by sections, as a configuration file is, but has no comment line at
  // its top. Several keys also stand in the default values file with other values, so that the
  // result shows which layer won.
  write_text_file(share + "/quorvane_settings.cfg",
                  "[General]\nuse nearest neighbor = 1\n"
                  "[Terrain correction]\nuse nearest neighbor = 0\nwater height cutoff = 2.5\n"
                  "user mask fill value = -1\n[Export]\nno resampling = 1\n"
                  "[Geocoding]\nbackground = 3.5\n");
  // The default values file has no sections. Its keys are spread over the sections of the record,
  // some under another name, as the checks below show.
  write_text_file(dir / "defaults.txt",
                  "radiometry = SIGMA_IMAGE\npixel spacing = 30\nmultilook SLC = 1\n"
                  "projection = /p.proj\nuse nearest neighbor = 1\nfalsecolo = 1\n"
                  "height = 100\nbackground = 7.9\ninput format = STF\noutput format = PNG\n"
                  "stats values = RANGE\ndetect corner reflectors = 1\ncomplex gamma = 1\n"
                  "no resampling = 0\nk-means wishart = 1\nfill value = 5\nmosaic = 1\n");
  const std::string cfg = dir / "run.cfg";
  // Names the default values file and overrides one of its values: "fill value" is 5 there and 9
  // here.
  write_text_file(cfg, "comment\n[General]\ndefault values = " + (dir / "defaults.txt") +
                           "\n[Terrain correction]\nfill value = 9\n");
  const std::string out = dir / "out.cfg";
  // The share directory is given through the environment of a child process, so the other tests in
  // this program keep their own. The tool prints flags on its standard output and writes the
  // record to the file "out".
  auto r = qor_test::run_child(
      {std::string(QOR_TEST_PROGRAM_DIR) + "/workflow_config_tool", "read", cfg, out},
      {"QOR_SHARE_DIR=" + share});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Only "mosaic" and "detect corner reflectors" were switched on in the default values file.
  // "project" stays 0 although that file has a "projection" line.
  EXPECT_NE(r.out.find("project=0 import=0 external=0 polarimetry=0 mosaic=1 reflector_scan=1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("k-means=1"), std::string::npos);
  auto s = parse_sections(read_text_file(out));
  // One radiometry line reaches [Import] and [SAR processing] but not [Calibration], which keeps
  // its own default.
  EXPECT_EQ(s["[Import]"]["radiometry"], "SIGMA_IMAGE");
  EXPECT_EQ(s["[SAR processing]"]["radiometry"], "SIGMA_IMAGE");
  EXPECT_EQ(s["[Calibration]"]["radiometry"], "AMPLITUDE_IMAGE");
  EXPECT_EQ(s["[Terrain correction]"]["pixel spacing"], "30.000000");
  EXPECT_EQ(s["[Geocoding]"]["pixel spacing"], "30.000000");
  EXPECT_EQ(s["[Import]"]["multilook SLC"], "1");
  // The same "multilook SLC" line feeds this key, which is named differently in its own section.
  EXPECT_EQ(s["[C2P]"]["multilook"], "1");
  EXPECT_EQ(s["[Geocoding]"]["projection"], "/p.proj");
  EXPECT_EQ(s["[Geocoding]"]["height"], "100.0");
  // The default values file says 7.9 and the settings file 3.5, so this shows that the settings
  // file is applied after it.
  EXPECT_EQ(s["[Geocoding]"]["background"], "3.50");
  // Set by the shortened "falsecolo"; the writer puts out the full key.
  EXPECT_EQ(s["[Export]"]["falsecolor"], "1");
  EXPECT_EQ(s["[Export]"]["format"], "PNG");
  EXPECT_EQ(s["[Import]"]["format"], "STF");
  EXPECT_EQ(s["[Import]"]["complex gamma"], "1");
  EXPECT_EQ(s["[Image stats]"]["values"], "RANGE");
  // Both earlier sources say 1, the default values file and the [General] line of the settings
  // file; the later [Terrain correction] line of the settings file sets 0 and wins.
  EXPECT_EQ(s["[Terrain correction]"]["use nearest neighbor"], "0");
  EXPECT_EQ(s["[Terrain correction]"]["water height cutoff"], "2.500000");
  // A heading the settings file does not know leaves [Terrain correction] on.
  EXPECT_EQ(s["[Terrain correction]"]["no resampling"], "1");
  // The configuration file comes last: its 9 replaces the 5 of the default values file.
  EXPECT_EQ(s["[Terrain correction]"]["fill value"], "9");

  // A named default values file that is missing is announced; the rest loads.
  write_text_file(cfg, "comment\n[General]\ndefault values = " + (dir / "gone.txt") + "\n");
  r = qor_test::run_child(
      {std::string(QOR_TEST_PROGRAM_DIR) + "/workflow_config_tool", "read", cfg, out},
      {"QOR_SHARE_DIR=" + share});
  // The missing file is no error for the run: the status is still 0, and only the message on
  // standard output tells of it.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Default values file does not exist: " + (dir / "gone.txt")),
            std::string::npos)
      << r.out;

  // A configuration file that cannot be read gives null.
  r = qor_test::run_child(
      {std::string(QOR_TEST_PROGRAM_DIR) + "/workflow_config_tool", "read", dir / "none.cfg", out},
      {"QOR_SHARE_DIR=" + share});
  // The status and the single word are how the tool reports a null record, which lets this test
  // see it from outside the process.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "null\n");
}

// The reading rules stay; mistakes are named with their line numbers.
TEST(ConfigReader, MistakesAreNamed) {
  TempDir dir;
  // The numbers at the right are the ones the messages must give, so a line added here shifts the
  // expected texts below. The first line has brackets on purpose: as the comment line it must be
  // neither a heading nor a mistake.
  const std::string text = "comment [with brackets]\n"            // 1
                           "[General]\n"                          // 2
                           "projecton = latlon\n"                 // 3
                           "geocodng = 1\n"                       // 4
                           "export = 1\n"                         // 5
                           "[Export]\n"                           // 6
                           "[KML overlay]\n"                      // 7
                           "format = PNG\n"                       // 8
                           "colour = red\n"                       // 9
                           "geocoding = 1\n"                      // 10: a [General] flag
                           "[Terrain correction]\n"               // 11
                           "fill values = 3\n"                    // 12
                           "fill val = 4\n"                       // 13: its short form
                           "[Polarimetry]\n"                      // 14
                           "k-means wishart ext = 1\n"            // 15
                           "[Files]\n"                            // 16
                           "file count = 1\nfile(1) = a\nname = b\n"; // 17-19
  ::testing::internal::CaptureStdout();
  ConfigPtr c = read_text(dir, text);
  // The capture is ended before the first ASSERT. Were the test to return with it still open, the
  // next CaptureStdout in the program would abort, since only one may be active.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(c);
  // The rules of reading: the keys after an unknown heading still count for
  // the section before it, a key is taken over its own length.
  EXPECT_STREQ(c->export_->format, "PNG");
  EXPECT_EQ(c->general->geocoding, 1);
  EXPECT_EQ(c->terrain_correct->fill_value, 4);
  const std::vector<std::string> expected = {
      "Line 3 of the configuration file: the key \"projecton\" is read as \"project\".",
      "Line 4 of the configuration file: \"geocodng\" is not a key of [General].",
      "Line 7 of the configuration file: \"[KML overlay]\" is not a section heading.\n"
      "The lines after it still count for [Export].",
      "Line 9 of the configuration file: \"colour\" stands under \"[KML overlay]\", which is no "
      "section\nof a workflow configuration and is ignored; \"colour\" is not a key of [Export] "
      "either.\nThe line is ignored.",
      "Line 12 of the configuration file: the key \"fill values\" is read as \"fill value\".",
      "Line 19 of the configuration file: \"name\" is not a key of [Files].",
  };
  for (const std::string &e : expected)
    EXPECT_NE(out.find(e), std::string::npos) << e << "\n---\n" << out;
  for (const char *quiet : {"Line 1 ", "Line 5 ", "Line 8 ", "Line 10 ", "Line 13 ", "Line 15 ",
                            "Line 17 ", "Line 18 "})
    EXPECT_EQ(out.find(quiet), std::string::npos) << quiet << "\n---\n" << out;
}

// A key under a bracketed line that is no section heading is named with
// that line, before any section as after one.
TEST(ConfigReader, KeysUnderAnUnknownSectionNameIt) {
  TempDir dir;
  ::testing::internal::CaptureStdout();
  ConfigPtr c = read_text(dir, "c\n[Thumbnails]\nsize = 512\n[Import]\nformat = GEOTIFF\n"
                               "[Thumbnails]  \nsize = 512\n[Export]\nsize = 1\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(c);
  EXPECT_STREQ(c->import->format, "GEOTIFF");
  for (const std::string &e :
       {std::string("Line 3 of the configuration file: \"size\" stands under \"[Thumbnails]\", "
                    "which is no section\nof a workflow configuration and is ignored.\n"
                    "The line is ignored."),
        std::string("Line 7 of the configuration file: \"size\" stands under \"[Thumbnails]\", "
                    "which is no section\nof a workflow configuration and is ignored; \"size\" is "
                    "not a key of [Import] either.\nThe line is ignored."),
        // After a heading, a key of no section is named as before.
        std::string("Line 9 of the configuration file: \"size\" is not a key of [Export].")})
    EXPECT_NE(out.find(e), std::string::npos) << e << "\n---\n" << out;
  EXPECT_EQ(out.find("before the first section heading"), std::string::npos) << out;
}

// A value is read whole or not at all: a decimal comma, trailing words or a
// word where a number belongs keep the field and are named with the line,
// the key and the value. On/off flags also read yes/no, true/false, on/off;
// a "# comment" after a number is no part of it.
TEST(ConfigReader, ValuesReadWholeOrAreNamed) {
  struct Case {
    std::string lines; // after "c\n" (line 2 on)
    std::function<void(const convert_config *)> check;
    // An empty list is a stronger demand, not a missing one: the reading must then print nothing
    // at all.
    std::vector<std::string> warnings; // each must appear
  };
  const std::vector<Case> cases = {
      {"[Terrain correction]\npixel spacing = 30,5\n",
       [](auto c) { EXPECT_EQ(c->terrain_correct->pixel, -99.0); },
       {"Line 3 of the configuration file: the value of \"pixel spacing\" is not a number: "
        "\"30,5\".\nDecimals are written with a point: 30.5.\nThe setting is left as it was.\n"}},
      {"[Geocoding]\npixel spacing = 0,0003\nheight = 12.5 m\n",
       [](auto c) {
         // Neither number is cut at the point where it stops being one: "0,0003" does not become
         // 0, nor "12.5 m" 12.5.
         EXPECT_EQ(c->geocoding->pixel, -99.0);
         EXPECT_EQ(c->geocoding->height, 0.0);
       },
       {"Line 3 of the configuration file: the value of \"pixel spacing\" is not a number: "
        "\"0,0003\".\nDecimals are written with a point: 0.0003.",
        "Line 4 of the configuration file: the value of \"height\" is not a number: \"12.5 m\"."}},
      {"[General]\nimport = yes\ngeocoding = On\nexport = false\nthumbnail = 1 # with KML\n",
       [](auto c) {
         EXPECT_EQ(c->general->import, 1);
         EXPECT_EQ(c->general->geocoding, 1);
         EXPECT_EQ(c->general->export_, 0);
         // After a number or flag the "# with KML" is dropped, whereas in a text value such as an
         // external command the '#' stays part of the value.
         EXPECT_EQ(c->general->thumbnail, 1);
       },
       {}},
      // "polarimetry" is read by the early reading alone: it names the value.
      {"[General]\nimport = maybe\npolarimetry = ja\n",
       [](auto c) {
         EXPECT_EQ(c->general->import, 0);
         EXPECT_EQ(c->general->polarimetry, 0);
       },
       {"Line 3 of the configuration file: the value of \"import\" is neither 1 (on) nor 0 "
        "(off): \"maybe\".",
        "Line 4 of the configuration file: the value of \"polarimetry\" is neither 1 (on) nor 0 "
        "(off): \"ja\"."}},
      {"[Import]\nazimuth look count = yes\n[Files]\nfile count = 2,5\n",
       [](auto c) {
         // The words yes and no count for on/off flags only, so "yes" is no look count, and "2,5"
         // does not pass as a file count of 2.
         EXPECT_EQ(c->import->azimuth_look_count, -1);
         EXPECT_EQ(c->files->file_count, 0);
       },
       {"Line 3 of the configuration file: the value of \"azimuth look count\" is not a whole "
        "number: \"yes\".",
        "Line 5 of the configuration file: the value of \"file count\" is not a usable count"}},
  };
  TempDir dir;
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.lines);
    ::testing::internal::CaptureStdout();
    ConfigPtr cfg = read_text(dir, "c\n" + tc.lines);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(cfg, nullptr);
    tc.check(cfg.get());
    for (const std::string &w : tc.warnings) {
      const std::size_t at = out.find(w);
      EXPECT_NE(at, std::string::npos) << w << "\n---\n" << out;
      // Each mistake is named once, though two readings take [General].
      if (at != std::string::npos) {
        // Searches on from just past the first hit, so a second copy of the same message fails the
        // test.
        EXPECT_EQ(out.find(w, at + 1), std::string::npos) << w;
      }
    }
    if (tc.warnings.empty()) {
      EXPECT_EQ(out, "");
    }
  }
}

// "overlay" does nothing: a warning names it and the key that does the job,
// unless that key is on; the value stays in the record for the writer.
TEST(ConfigReader, OverlayIsNamedWithTheThumbnail) {
  const std::string warning = "\"overlay\" does nothing.\nThe KML overlay of the result is "
                              "written with the thumbnail: set\n\"thumbnail = 1\" in [General].";
  struct Case {
    const char *general;
    int overlay;
    bool warned;
  };
  // In the last case "thumbnail" stands one line below "overlay", so whether to warn cannot be
  // settled when the "overlay" line is met; it depends on the [General] keys that follow.
  const Case cases[] = {
      {"overlay = 1\n", 1, true},
      {"overlay = 0\n", 0, false},
      {"overlay = 1\nthumbnail = 1\n", 1, false},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.general);
    ::testing::internal::CaptureStdout();
    ConfigPtr cfg = read_text(dir, std::string("c\n[General]\n") + c.general);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg->general->kml_overlay, c.overlay);
    // Compares found with expected, so one line tests both that the warning appears and that it
    // stays away.
    EXPECT_EQ(out.find("Line 3 of the configuration file: " + warning) != std::string::npos,
              c.warned)
        << out;
    // "overlay" has no effect but remains a known key, so it must not also be reported as an
    // unknown one.
    EXPECT_EQ(out.find("is not a key"), std::string::npos) << out;
  }
}

} // namespace
