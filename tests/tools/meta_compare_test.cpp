// meta_compare run as a process on metadata files written by the library:
// the validation ranges and lists, the comparison tolerances, the report
// and the command line.

#include "base_util_child.h"

#include "meta_checks.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using qor_test::ChildResult;

// Runs the built comparison program as a child process on pairs of metadata files and checks its
// exit status, its output and its report. Most tests start from one known good record, change a
// field or two, write the result beside an unchanged copy, and look for exact message text. The
// fixture carries that path: it writes both files into a scratch folder, runs the tool there and
// reads the report back, so files must be written before the run and the report read after it. One
// last test calls a naming function directly, without a process or files.
const std::string kTool = std::string(QOR_BINARY_DIR) + "/meta_compare";

// A SAR product in UTM that passes every check.
meta_parameters *good_meta() {
  meta_parameters *m = raw_init();
  meta_general *g = m->general;
  // The text fields are fixed arrays, so snprintf with sizeof bounds each copy and ends it with a
  // null.
  std::snprintf(g->basename, sizeof g->basename, "%s", "scene");
  std::snprintf(g->sensor, sizeof g->sensor, "%s", "ALOS");
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s", "SAR");
  std::snprintf(g->mode, sizeof g->mode, "%s", "FBS7");
  std::snprintf(g->processor, sizeof g->processor, "%s", "JAXA");
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%s", "12-Mar-2008");
  g->data_type = REAL32;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->orbit = 11234;
  g->orbit_direction = 'A';
  g->frame = 1230;
  g->band_count = 1;
  std::snprintf(g->bands, sizeof g->bands, "%s", "HH");
  // Other rows lean on these two sizes: a start_line or missing_lines of 1000 is refused because
  // the image has 1000 lines. Changing the count here changes the messages the table expects.
  g->line_count = 1000;
  g->sample_count = 900;
  g->start_line = 0;
  g->start_sample = 0;
  g->x_pixel_size = 12.5;
  g->y_pixel_size = 12.5;
  g->center_latitude = 64.5;
  g->center_longitude = -147.5;
  g->re_major = 6378137.0;
  g->re_minor = 6356752.314;
  g->bit_error_rate = 0.0;
  g->missing_lines = 0;

  m->projection = meta_projection_init();
  meta_projection *p = m->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  // The startX test quotes this value in its expected text (400000.000000 against 400005.000000),
  // so the two must change together.
  p->startX = 400000.0;
  p->startY = 7200000.0;
  p->perX = 12.5;
  // Negative because northing falls as the line number rises: startY is the northern edge of the
  // image.
  p->perY = -12.5;
  std::snprintf(p->units, sizeof p->units, "%s", "meters");
  p->hem = 'N';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314;
  p->datum = WGS84_DATUM;
  p->height = 0.0;
  p->param.utm.zone = 6;
  // The false northing and scale factor below must each be one of two accepted values, 0 or
  // 10000000 and 0.9996 or 1, which the table's UTM rows check from both sides.
  p->param.utm.false_easting = 500000.0;
  p->param.utm.false_northing = 0.0;
  p->param.utm.lat0 = 0.0;
  // The central meridian follows from the zone: 6 * zone - 183, so zone 6 gives -147. The zone
  // spans -150 to -144, which holds the centre longitude -147.5.
  p->param.utm.lon0 = -147.0;
  p->param.utm.scale_factor = 0.9996;

  m->location = meta_location_init();
  meta_location *l = m->location;
  // The corners surround the centre given above, 64.5 north and 147.5 west, and the start lines
  // lie south of the end lines, as on an ascending pass.
  l->lat_start_near_range = 64.0;
  l->lon_start_near_range = -148.0;
  l->lat_start_far_range = 64.1;
  l->lon_start_far_range = -147.0;
  l->lat_end_near_range = 64.9;
  l->lon_end_near_range = -148.1;
  l->lat_end_far_range = 65.0;
  l->lon_end_far_range = -147.1;
  return m;
}

// GoogleTest builds a new fixture object for each test, but within one test the files stay between
// runs. A later run therefore meets the earlier metadata and report.txt unless it writes them
// again.
class MetaCompareTest : public ::testing::Test {
protected:
  qor_test::ScratchDir dir{"meta_compare"};

  // Builds a fresh good record on each call, so a change made for one file cannot reach the next.
  // The ".meta" is added here, so base is given without it; a folder in base must already exist.
  void write(const std::string &base, const std::function<void(meta_parameters *)> &change) {
    meta_parameters *m = good_meta();
    // A nullptr argument becomes an empty std::function, which tests false. Calling it would
    // throw, and the record is then written unchanged.
    if (change)
      change(m);
    meta_write(m, dir.str(base + ".meta").c_str());
    meta_free(m);
  }
  // Puts the tool's path before the arguments and runs it in the scratch folder, which is why the
  // tests can pass bare names such as "base" and "report.txt".
  ChildResult run(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, {}, dir.path());
  }
  // Reads one fixed name, so it reflects the last run that was given "-output report.txt". A run
  // without that option leaves an older report to be read.
  std::string report() { return qor_test::slurp(dir.path() / "report.txt"); }
  // Baseline "base" is the good record; "new" is changed.
  std::string check(const std::function<void(meta_parameters *)> &change) {
    // Both files are written again on each call, so check can be called repeatedly in one test, as
    // the table loop does, without a row seeing the previous row's change.
    write("base", nullptr);
    write("new", change);
    const ChildResult r = run({"-output", "report.txt", "base", "new"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = report();
    EXPECT_EQ(r.err, text); // the report also goes to standard error
    return text;
  }
};

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty part would match at each position and give the text's length
// plus one, so callers must keep empty messages away from it.
size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// One name is given with ".meta" and the other without, so this also shows that both forms reach
// their files.
TEST_F(MetaCompareTest, IdenticalFilesGiveAnEmptyReport) {
  write("base", nullptr);
  write("new", nullptr);
  // The comparison reads base names: identical content, different names.
  std::string text = qor_test::slurp(dir.path() / "new.meta");
  const ChildResult r = run({"-output", "report.txt", "base.meta", "new"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(report().empty()) << report();
  EXPECT_EQ(r.err.find("FAIL"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Command line:"), std::string::npos) << r.out;
}

// One row: a change to the new version and the exact message it must
// produce; an empty message means the change passes validation.
struct ValidationCase {
  // Shown by SCOPED_TRACE when a row fails; it takes no part in the comparison.
  const char *what;
  std::function<void(meta_parameters *)> change;
  // The heading word the report puts before " Block Errors:". For a row with an empty message it
  // is not looked at.
  const char *block;
  // Searched for as a substring, so it may stop before the end of the real message, as the rows
  // ending right after the bad value do, and indentation before it is not checked.
  std::string message;
};

TEST_F(MetaCompareTest, ValidationTable) {
  const std::vector<ValidationCase> cases = {
      {"missing line_count", [](meta_parameters *m) { m->general->line_count = META_UNSET_INT; },
       "GENERAL",
       "  [General] The line_count field is missing\n\n    Expected:\n      10 to "
       "1000000\n\n"},
      {"sensor not in the list: invalid only",
       [](meta_parameters *m) { std::strcpy(m->general->sensor, "SEASAT"); }, "GENERAL",
       "  [General] Invalid sensor field in new version file:\n    SEASAT\n\n    Expected "
       "one of:\n      SIR-C\n      ERS1\n      ERS2\n      JERS1\n      ALOS\n      RSAT-1\n"
       "      AIRSAR\n\n\n"},
      {"orbit out of range", [](meta_parameters *m) { m->general->orbit = 100000; }, "GENERAL",
       "  [General] Die orbit Nummern sind nicht richtig!!:\n    100000\n\n    Es sollte sein:\n"
       "      0 zu 99999\n\n"},
      {"orbit direction missing",
       [](meta_parameters *m) { m->general->orbit_direction = META_UNSET_CHAR; }, "GENERAL",
       "  [General] Missing orbit_direction field in new version file.\n\n    Expected one of:\n"
       "      'A'\n      'D'\n\n\n"},
      {"start line beyond the lines", [](meta_parameters *m) { m->general->start_line = 1000; },
       "GENERAL", "[General] New version start_line (1000) greater than line_count (1000)\n\n"},
      {"unknown data type", [](meta_parameters *m) { m->general->data_type = data_type_t(12); },
       "GENERAL", "[General] Unrecognized data_type field in new version file:\n  ???\n\n"},
      {"pixel size", [](meta_parameters *m) { m->general->x_pixel_size = 0.1; }, "GENERAL",
       "  [General] The x_pixel_size field is out of range:\n    0.100000000\n\n    Expected:\n"
       "      0.200000000 to 1500.000000000\n\n"},
      {"missing lines beyond the image",
       [](meta_parameters *m) { m->general->missing_lines = 1000; }, "GENERAL",
       "  [General] Die missing_lines Nummern sind nicht richtig!!:\n    1000\n"},
      {"UTM false northing 10000000 passes",
       [](meta_parameters *m) { m->projection->param.utm.false_northing = 10000000.0; },
       "PROJECTION", ""},
      {"UTM false northing 5000000 fails",
       [](meta_parameters *m) { m->projection->param.utm.false_northing = 5000000.0; },
       "PROJECTION",
       "  [Projection - UTM] New version false_northing invalid (5000000.000000).\n    Expected:\n"
       "      0.000000 or 10000000.000000\n\n"},
      {"UTM scale factor", [](meta_parameters *m) { m->projection->param.utm.scale_factor = 0.5; },
       "PROJECTION",
       "  [Projection - UTM] New version scale_factor invalid (0.500000).\n    Expected:\n"
       "      0.999600 or 1.000000\n\n"},
      {"UTM zone", [](meta_parameters *m) { m->projection->param.utm.zone = 61; }, "PROJECTION",
       "  [Projection - UTM] Die zone Nummern sind nicht richtig!!:\n    61\n"},
      {"degrees need small pixel spacings",
       [](meta_parameters *m) { std::strcpy(m->projection->units, "degrees"); }, "PROJECTION",
       "  [Projection] The perX field is out of range:\n    12.500000000\n\n    Expected:\n"
       "      0.000100000 to 0.001000000\n\n"},
      {"datum JGD2000 passes", [](meta_parameters *m) { m->projection->datum = JGD2000_DATUM; },
       "PROJECTION", ""},
      {"datum TOKYO fails", [](meta_parameters *m) { m->projection->datum = TOKYO_DATUM; },
       "PROJECTION",
       "  [Projection] New version datum invalid or unrecognized.\n    Expected one "
       "of:\n    EGM96\n"},
      {"spheroid GRS1967 fails",
       [](meta_parameters *m) { m->projection->spheroid = GRS1967_SPHEROID; }, "PROJECTION",
       "  [Projection] New version spheroid invalid or unrecognized.\n"},
      {"units", [](meta_parameters *m) { std::strcpy(m->projection->units, "feet"); }, "PROJECTION",
       "  [Projection] Invalid units field in new version file:\n    feet\n\n    Expected one "
       "of:\n      meters\n      arcsec\n      degrees\n\n\n"},
      {"corner latitude", [](meta_parameters *m) { m->location->lat_end_far_range = 91; },
       "LOCATION", "  [Location] The lat_end_far_range field is out of range:\n    91.000000000\n"},
      {"missing corner", [](meta_parameters *m) { m->location->lon_start_far_range = NAN; },
       "LOCATION",
       "  [Location] The lon_start_far_range field is missing.\n\n    Expected:\n"
       "      -359.999999000 to 359.999999000\n\n"},
  };
  for (const ValidationCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = check(c.change);
    // The title and the block heading are joined in one string, so the search succeeds only when
    // this block's errors come directly after the title, and only for new.meta.
    const std::string head = std::string("FAIL: Validation Checking of \n  new.meta\n\n") +
                             c.block + " Block Errors:\n\n";
    // Only validation failures are ruled out here. A passing change can still differ from the
    // baseline, for example a false northing of 10000000 against 0, so the report need not be
    // empty.
    if (c.message.empty()) {
      EXPECT_EQ(text.find("FAIL: Validation"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(head), std::string::npos) << text;
      // Exactly one match, so a message printed twice fails the row as surely as a missing one.
      EXPECT_EQ(count(text, c.message), 1u) << text;
    }
  }
}

TEST_F(MetaCompareTest, SarAndTransformChecks) {
  // prf 0 passes the masked range; a transform with a missing value at index
  // 3 of 10 gives the transform message for that index and every later one.
  std::string text = check([](meta_parameters *m) {
    // The good record attaches no SAR or transform block, so the test creates and fills both; the
    // baseline file stays without them.
    m->sar = meta_sar_init();
    meta_sar *s = m->sar;
    s->image_type = 'G';
    s->look_direction = 'R';
    s->azimuth_look_count = 5;
    s->range_look_count = 1;
    s->deskewed = 1;
    s->original_line_count = 1000;
    s->original_sample_count = 900;
    s->line_increment = 1;
    s->sample_increment = 1;
    s->range_time_per_pixel = 2e-8;
    s->azimuth_time_per_pixel = 0.003;
    s->slant_shift = 0;
    s->time_shift = 0;
    s->slant_range_first_pixel = 850000;
    s->wavelength = 0.236;
    s->prf = 0.0;
    s->earth_radius = 6360000;
    s->satellite_height = 7060000;
    m->transform = meta_transform_init();
    m->transform->parameter_count = 10;
    for (int i = 0; i < 10; i++)
      m->transform->x[i] = m->transform->y[i] = m->transform->l[i] = m->transform->s[i] = i;
    // Must come after the loop, which would otherwise overwrite the missing value with 3.
    m->transform->l[3] = NAN;
  });
  // Validation and comparison sections use the same form of block heading, so its absence rules
  // out SAR errors of either kind.
  EXPECT_EQ(text.find("SAR Block Errors"), std::string::npos) << text;
  // Indices 3 to 9 each give the message: 10 - 3 = 7.
  EXPECT_EQ(count(text, "[Transform] One or more of the phi(), lambda(), i(), or j() transform\n"),
            7u)
      << text;
}

// A shift of 5 metres passes one tolerance and gives one message; a shift of 20 passes both and
// gives two. The smaller tolerance therefore lies below 5 and the larger between 5 and 20.
TEST_F(MetaCompareTest, StartXDifferencesAgainstBothTolerances) {
  std::string five = check([](meta_parameters *m) { m->projection->startX += 5; });
  EXPECT_EQ(count(five, "Baseline and new version startX too different"), 1u) << five;
  // Fixes the whole layout: baseline name first, then the new one, the difference in brackets,
  // then the two values in the same order.
  EXPECT_NE(five.find("FAIL: Differences found when comparing:\n  base.meta\nto\n  "
                      "new.meta\n\nPROJECTION Block Errors:\n\n  [Projection] Baseline and new "
                      "version startX too different (5.000000):\n    400000.000000\n    "
                      "400005.000000\n\n"),
            std::string::npos)
      << five;
  std::string twenty = check([](meta_parameters *m) { m->projection->startX += 20; });
  EXPECT_EQ(count(twenty, "Baseline and new version startX too different"), 2u) << twenty;
}

// Text fields are reported as they stand, while coded fields appear by their enumeration names,
// not their numbers.
TEST_F(MetaCompareTest, ComparisonOfWordsAndCodes) {
  std::string text = check([](meta_parameters *m) {
    std::strcpy(m->general->mode, "FBD7");
    m->general->image_data_type = SIGMA_IMAGE;
  });
  EXPECT_NE(text.find("  [General] Baseline and new version mode different:\n    FBS7\n    "
                      "FBD7\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  [General] Baseline and new version image_data_type different:\n    "
                      "AMPLITUDE_IMAGE\n    SIGMA_IMAGE\n\n"),
            std::string::npos)
      << text;
}

TEST_F(MetaCompareTest, ManyMessagesAreAllKept) {
  // Far more than 8192 bytes of messages in one block.
  std::string text = check([](meta_parameters *m) {
    m->state_vectors = meta_state_vectors_init(60);
    m->state_vectors->year = 2008;
    m->state_vectors->julDay = 72;
    m->state_vectors->second = 100;
    // Value-initialising sets each component to zero, so the 2e7 put in below is the one position
    // value that is not zero.
    for (int i = 0; i < 60; i++)
      m->state_vectors->vecs[i] = state_loc{};
    for (int i = 0; i < 60; i++)
      m->state_vectors->vecs[i].vec.pos.x = 2e7;
  });
  EXPECT_GT(text.size(), 8192u);
  // The pattern starts at the closing bracket, leaving out the vector number, so one search counts
  // the messages of all 60 vectors.
  EXPECT_EQ(count(text, "] The x field is out of range:"), 60u);
  // Number 59 is the last of 0 to 59; finding it shows that the end of the long block was not cut
  // off.
  EXPECT_NE(text.find("[State Vector - Vector #59] The x field"), std::string::npos);
}

TEST_F(MetaCompareTest, GeoTiffFormatSkipsTheSensorChecks) {
  auto no_sensor = [](meta_parameters *m) {
    std::strcpy(m->general->sensor, "???");
    std::strcpy(m->general->sensor_name, "???");
    std::strcpy(m->general->mode, "???");
  };
  write("base", no_sensor);
  write("new", no_sensor);
  ChildResult r = run({"-output", "report.txt", "base", "new"});
  EXPECT_NE(report().find("  [General] Missing sensor field in new version file.\n\n"),
            std::string::npos);
  // Same files and same report name, with only the format added. The empty report also shows that
  // the text of the first run was replaced.
  r = run({"-format", "geotiff", "-output", "report.txt", "base", "new"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(report().empty()) << report();
}

// Paths are read as given: two different files of the same name in two
// folders are compared (their differences reported, the status 0 as for any
// finding), also by absolute paths; one file under two names passes.
TEST_F(MetaCompareTest, PathsWithFoldersAreReadAsGiven) {
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  // Both files are called scene.meta, so only their folders tell them apart. The folders are
  // created first because write does not make them.
  write("a/scene", nullptr);
  write("b/scene", [](meta_parameters *m) { m->projection->startX += 20; });
  const std::string a = (dir.path() / "a/scene.meta").string();
  // The second pair uses absolute paths and drops ".meta" from one of them, so the extension is
  // also added to a name with folders.
  for (const std::vector<std::string> &names :
       {std::vector<std::string>{"a/scene.meta", "b/scene.meta"},
        std::vector<std::string>{a, (dir.path() / "b/scene").string()}}) {
    SCOPED_TRACE(names[0]);
    const ChildResult r = run({"-output", "report.txt", names[0], names[1]});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A tool that looked at the file name alone would take the two scenes for one file and print
    // PASS.
    EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
    const std::string text = report();
    // The title must repeat the name as it was given, folder or absolute path included; both first
    // names already end in ".meta".
    EXPECT_NE(text.find("FAIL: Differences found when comparing:\n  " + names[0]),
              std::string::npos)
        << text;
    EXPECT_EQ(count(text, "Baseline and new version startX too different"), 2u) << text;
  }
  // A relative link target is resolved from the link's own folder, b, hence the "../a".
  std::filesystem::create_symlink("../a/scene.meta", dir.path() / "b/same.meta");
  ChildResult r = run({"-output", "report.txt", "a/scene", "b/same.meta"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nInput metadata files are the same - PASS.\n\n"), std::string::npos);
  r = run({"a/scene", "b/none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("File not found: b/none.meta"), std::string::npos) << r.out;
}

TEST_F(MetaCompareTest, CommandLine) {
  // The usage text shows the program by the path it was started with, so the expected text is
  // built from kTool.
  const std::string usage_head =
      "\nUSAGE:\n   " + kTool +
      " [-output <diff_output_file>] [-format <type>] [-log <file>] <metafile1> <metafile2>\n\n";
  write("base", nullptr);
  // Orbits run from 0 to 99999, so 100000 gives the later runs a finding to report while the
  // status stays 0.
  write("new", [](meta_parameters *m) { m->general->orbit = 100000; });

  ChildResult r = run({"base"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n => Too few inputs.\n" + usage_head), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Version:\n   1 (part of Quorvane 3.1.4)\n"), std::string::npos);

  // None of these files exists, yet the complaint is about their number: the arguments are counted
  // before a file is missed.
  r = run({"a", "b", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n => Too many inputs.\n"), std::string::npos);

  for (const char *bad : {"-x", "-lag", "-foo"}) {
    // Each option is followed by a value and two valid names, so the option alone is at fault.
    r = run({bad, "x", "base", "new"});
    EXPECT_EQ(r.status, 1) << bad;
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the usage text.
    EXPECT_EQ(r.out.rfind(usage_head, 0), 0u) << bad << r.out;
  }

  // Two spellings of one file count as the same file once the extension is added.
  r = run({"base", "base.meta"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nInput metadata files are the same - PASS.\n\n"), std::string::npos);

  // Without -output: the warning on standard output, the report on standard
  // error only; problems never change the status.
  r = run({"base", "new"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("** Warning: ********\nMissing output file name ...file differences "
                       "will be directed to stderr (only)\n** End of warning **\n\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("GENERAL Block Errors"), std::string::npos);

  r = run({"-log", "same.txt", "-output", "same.txt", "base", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("** Error: ********\nLog file cannot be the same as the output file:\n"
                       "     Log file: same.txt\n  Output file: same.txt\n** End of error **\n"),
            std::string::npos);

  r = run({"-output", "report.txt", "base", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("File not found: missing.meta"), std::string::npos);

  // The log receives the banner.
  r = run({"-log", "run.log", "-output", "report.txt", "base", "new"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(qor_test::slurp(dir.path() / "run.log").find("Command line:"), std::string::npos);
}

// The report's names of the projection types: the five families the
// checks know by name, every other type (and a value out of the
// enumeration) "Unknown".
TEST(MetaCompareChecks, ProjectionTypeNames) {
  const struct {
    // An int and not the enumeration, so that the table can hold -1 and 99; the value is cast at
    // the call.
    int type;
    const char *name;
  } cases[] = {{UNIVERSAL_TRANSVERSE_MERCATOR, "UTM"},
               {POLAR_STEREOGRAPHIC, "Polar Stereographic"},
               {ALBERS_EQUAL_AREA, "Albers Equal Area"},
               {LAMBERT_CONFORMAL_CONIC, "Lambert Conformal Conic"},
               {LAMBERT_AZIMUTHAL_EQUAL_AREA, "Lambert Azimuthal Equal Area"},
               {STATE_PLANE, "Unknown"},
               {LAT_LONG_PSEUDO_PROJECTION, "Unknown"},
               {MERCATOR, "Unknown"},
               {EASE_GRID_GLOBAL, "Unknown"},
               {UNKNOWN_PROJECTION, "Unknown"},
               {-1, "Unknown"},
               {99, "Unknown"}};
  for (const auto &c : cases)
    EXPECT_STREQ(projection_type_2_str(static_cast<projection_type_t>(c.type)), c.name) << c.type;
}

} // namespace
