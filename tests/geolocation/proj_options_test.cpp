// Projection options of the geocoding command line and the projection file
// they write.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

// What utm.zone holds when no zone was given. The zone is an int and has no NaN, which is what
// marks an unset double parameter.
constexpr int kUnset = -999999999;

// Files and folders the tests make, removed when the process ends (death
// test children included, which exit through exit()).
struct TempPaths {
  std::vector<std::string> paths;
  ~TempPaths() {
    for (const auto &p : paths) {
      // The error_code overload keeps remove_all from throwing inside a destructor, which would
      // end the process. A path that no longer exists is not an error.
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  }
};
// Returns the path unchanged, so a call can wrap the expression that builds it. The static list is
// created on first use and destroyed by exit(), which is when the removal happens.
std::string remember(const std::string &path) {
  static TempPaths temp;
  temp.paths.push_back(path);
  return path;
}

// An argument vector that owns its texts.
struct Args {
  std::vector<std::string> texts;
  // Points into the buffers of texts, so texts must not be changed or resized once the constructor
  // has run.
  std::vector<char *> ptrs;
  int argc = 0;
  char **argv = nullptr;
  explicit Args(std::vector<std::string> t) : texts(std::move(t)) {
    for (auto &s : texts)
      ptrs.push_back(s.data());
    // argv[argc] is null by C convention. argc is taken from texts, so this entry is not counted.
    ptrs.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    argv = ptrs.data();
  }
  // Reads through argc and argv, which the parser updates, and copies the strings so that the
  // result outlives this object.
  std::vector<std::string> left() const {
    std::vector<std::string> r;
    for (int i = 0; i < argc; ++i)
      r.emplace_back(argv[i]);
    return r;
  }
};

// Results of one parser call. It owns p and must not be copied: a copy would hold the same pointer
// and both destructors would free it. wrote starts at -1, so a 1 can only come from the parser.
struct Parsed {
  project_parameters_t *p = nullptr;
  projection_type_t type = UNKNOWN_PROJECTION;
  datum_type_t datum = UNKNOWN_DATUM;
  spheroid_type_t spheroid = UNKNOWN_SPHEROID;
  int wrote = -1;
  std::vector<std::string> left;
  std::string out;
  ~Parsed() { FREE(p); }
};

// Runs the parser on its own argument vector and fills the caller's object. The remaining
// arguments are copied into r.left before the vector goes out of scope, and whatever was printed
// to stdout lands in r.out.
void parse(Parsed &r, std::vector<std::string> args) {
  Args a(std::move(args));
  testing::internal::CaptureStdout();
  r.p = parse_projection_options(&a.argc, &a.argv, &r.type, &r.datum, &r.spheroid, &r.wrote);
  r.out = testing::internal::GetCapturedStdout();
  r.left = a.left();
}

// The process id keeps parallel runs apart. It also matters for threadsafe death tests, whose
// child runs the test again from its start: the child gets its own files and on exit removes
// those, not the parent's.
std::string temp_path(const std::string &name) {
  return remember(testing::TempDir() + "proj_options_" + std::to_string(getpid()) + "_" + name);
}

// Returns an empty string when the file can't be opened, so a missing file shows up as a failed
// text comparison.
std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using V = std::vector<std::string>;

TEST(ProjOptions, ProjectionsAndTheirFields) {
  {
    Parsed r;
    // Mixes one and two dashes on purpose, since both spellings are accepted. The 0 for lat0 must
    // arrive as a real value and not be taken for "unset".
    parse(r, {"prog", "-p", "utm", "-z", "33", "--lat0", "0", "-lon0", "15", "in", "out"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, UNIVERSAL_TRANSVERSE_MERCATOR);
    EXPECT_EQ(r.p->utm.zone, 33);
    EXPECT_EQ(r.p->utm.lat0, 0.0);
    EXPECT_EQ(r.p->utm.lon0, 15.0);
    EXPECT_TRUE(std::isnan(r.p->utm.false_easting) && std::isnan(r.p->utm.scale_factor));
    EXPECT_EQ(r.left, (V{"prog", "in", "out"}));
    EXPECT_EQ(r.datum, UNKNOWN_DATUM); // only files, references and geographic set it
  }
  {
    Parsed r;
    // Without -z the zone stays unset and the parse still succeeds. The vector has no program
    // name, which the parser accepts too.
    parse(r, {"-projection", "utm", "x"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->utm.zone, kUnset);
    EXPECT_EQ(r.left, (V{"x"}));
  }
  {
    Parsed r;
    // The long spellings of the same parameters. The value -70 starts with a dash and must still
    // be read as a number, not as an option.
    parse(r, {"-p", "ps", "--first-standard-parallel", "-70", "--central-meridian", "0",
              "--false-easting", "10", "--false-northing", "20", "a"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, POLAR_STEREOGRAPHIC);
    EXPECT_EQ(r.p->ps.slat, -70.0);
    EXPECT_EQ(r.p->ps.is_north_pole, 0); // from the parallel
    EXPECT_EQ(r.p->ps.false_easting, 10.0);
    EXPECT_EQ(r.p->ps.false_northing, 20.0);
    EXPECT_EQ(r.left, (V{"a"}));
  }
  {
    Parsed r;
    // An explicit pole option wins over the sign of the parallel: -70 alone gives is_north_pole 0,
    // with --north-pole it becomes 1.
    parse(r, {"-p", "ps", "-plat1", "-70", "-lon0", "0", "--north-pole"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->ps.is_north_pole, 1);
  }
  {
    Parsed r;
    // With both parallels given, a missing latitude of origin is accepted and left NaN. With the
    // second parallel missing as well, the same projection is refused, see UserErrorsGiveNull.
    parse(r, {"-p", "lamcc", "--plat1", "30", "--plat2", "60", "--lon0", "-100", "f"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, LAMBERT_CONFORMAL_CONIC);
    EXPECT_TRUE(std::isnan(r.p->lamcc.lat0));
    EXPECT_TRUE(std::isnan(r.p->lamcc.scale_factor));
    EXPECT_EQ(r.p->lamcc.plat2, 60.0);
    EXPECT_EQ(r.left, (V{"f"}));
  }
  {
    Parsed r;
    // A missing centre latitude is only reported; the parameters are still returned, with NaN in
    // its place.
    parse(r, {"-p", "lamaz", "-lon0", "10", "--false-easting", "4321000"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, LAMBERT_AZIMUTHAL_EQUAL_AREA);
    EXPECT_EQ(r.p->lamaz.center_lon, 10.0);
    EXPECT_TRUE(std::isnan(r.p->lamaz.center_lat));
    EXPECT_NE(r.out.find("Latitude of origin (point of tangency) not specified."),
              std::string::npos);
  }
  {
    Parsed r;
    // The same rule for Albers: the latitude of origin may be missing and gives a notice, while
    // the central meridian is required.
    parse(r, {"-p", "albers", "-plat1", "29.5", "-plat2", "45.5", "-lon0", "-96"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, ALBERS_EQUAL_AREA);
    EXPECT_EQ(r.p->albers.center_meridian, -96.0);
    EXPECT_NE(r.out.find("Latitude of origin not specified.  Image center\nwill be utilized"),
              std::string::npos);
  }
  {
    Parsed r;
    parse(r, {"-p", "equirectangular", "-lat0", "0", "-lon0", "0"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, EQUI_RECTANGULAR);
  }
}

TEST(ProjOptions, GeographicIsConsumedWhereverItStands) {
  for (V args : {V{"x.img", "-p", "geographic", "out"}, V{"-p", "geographic", "x.img", "out"},
                 V{"x.img", "--projection", "latlon", "out"}}) {
    Parsed r;
    parse(r, args);
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, LAT_LONG_PSEUDO_PROJECTION);
    // The caller passed UNKNOWN_DATUM and UNKNOWN_SPHEROID, so both values come from choosing the
    // geographic projection.
    EXPECT_EQ(r.datum, WGS84_DATUM);
    EXPECT_EQ(r.spheroid, WGS84_SPHEROID);
    EXPECT_EQ(r.left, (V{"x.img", "out"}));
  }
}

TEST(ProjOptions, UserErrorsGiveNull) {
  struct Row {
    V args;
    const char *message; // printed, or nullptr
  };
  // A nullptr message means that only the null result is checked. The first row has no projection
  // option at all, so null also stands for "no projection requested".
  const Row rows[] = {
      {{"in", "out"}, nullptr},
      {{"-p", "ps", "--plat1", "70", "--lon0", "-45", "-n", "-s"}, "Pole specified twice."},
      {{"-p", "ps", "--plat1", "70", "--lon0", "-45", "-n", "-n"}, "Option occurs twice: -n"},
      {{"-p", "ps", "--plat1", "70"}, nullptr},                  // slon required
      {{"-p", "albers", "-plat1", "1", "-plat2", "2"}, nullptr}, // central meridian required
      {{"-p", "lamcc", "--plat1", "30", "--lon0", "-100"}, "Latitude of origin not specified."},
      {{"-p", "utm", "-z", "abc"}, nullptr},
      {{"-p", "mercator"}, "Unknown projection: mercator"},
      {{"-p", "UTM"}, "Unknown projection: UTM"}, // names are case-sensitive
      {{"in", "-p"}, "No argument specified for option: -p"},
  };
  for (const Row &row : rows) {
    Parsed r;
    parse(r, row.args);
    EXPECT_EQ(r.p, nullptr) << row.args.back();
    if (row.message) {
      EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    }
  }
  // The testing switch silences the repeated-option warnings only.
  set_options_testing(1);
  Parsed quiet;
  // The same arguments as the "Pole specified twice." row: the result is still null, but nothing
  // is printed.
  parse(quiet, {"-p", "ps", "--plat1", "70", "--lon0", "-45", "-n", "-s"});
  EXPECT_EQ(quiet.p, nullptr);
  EXPECT_EQ(quiet.out, "");
  // The switch outlives this test, so it has to be reset. The checks since it was set are EXPECTs,
  // which don't return early and skip this line.
  set_options_testing(0);
}

TEST(ProjOptions, WriteProjectionFileAndReadItBack) {
  std::string file = temp_path("utm_out.proj");
  {
    Parsed r;
    parse(r, {"-p", "utm", "-z", "33", "-wpf", file, "in"});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.wrote, 1);
    EXPECT_EQ(r.left, (V{"in"}));
    EXPECT_NE(r.out.find("Projection file \"" + file + "\" written."), std::string::npos);
  }
  // Parameters the user left out are written as nan. The central meridian is not filled in from
  // zone 33, and the datum is UNKNOWN because -p utm doesn't set one.
  EXPECT_EQ(slurp(file), "[Universal Transverse Mercator]\nScale Factor=nan\n"
                         "Central Meridian=nan\nLatitude of Origin=nan\nFalse Easting=nan\n"
                         "False Northing=nan\nZone=33\ndatum=UNKNOWN\n");

  // Polar stereographic: the written key reads back with both readers.
  std::string psfile = temp_path("ps_out.proj");
  {
    Parsed r;
    // The write option stands before -p here and after it in the block above; the order makes no
    // difference.
    parse(r, {"--write-proj-file", psfile, "-p", "ps", "-plat1", "-71", "-lon0", "0",
              "--false-easting", "250.5"});
    ASSERT_NE(r.p, nullptr);
  }
  EXPECT_NE(slurp(psfile).find("First Standard Parallel=-71.0000000000\n"), std::string::npos);
  {
    Parsed r;
    parse(r, {"-rpf", psfile});
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.type, POLAR_STEREOGRAPHIC);
    EXPECT_EQ(r.p->ps.slat, -71.0);
    EXPECT_EQ(r.p->ps.false_easting, 250.5);
    EXPECT_EQ(r.p->ps.is_north_pole, 0);
  }

  // A sinusoidal projection read from a file and written again reads back
  // with the same parameters, sphere included.
  std::string sin_in = temp_path("sin_in.proj");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // parser opens the file.
  std::ofstream(sin_in) << "[Sinusoidal]\nLongitude Center=-90\nFalse Easting=12.5\n"
                           "False Northing=-7\nSphere=6371007.181\n";
  std::string sin_out = temp_path("sin_out.proj");
  {
    Parsed r;
    // Reading and writing in one command line: what was read is what gets written, and no argument
    // is left over.
    parse(r, {"-read-proj-file", sin_in, "-wpf", sin_out});
    ASSERT_NE(r.p, nullptr);
    EXPECT_TRUE(r.left.empty());
  }
  Parsed back;
  parse(back, {"--read-proj-file", sin_out});
  ASSERT_NE(back.p, nullptr);
  EXPECT_EQ(back.type, SINUSOIDAL);
  EXPECT_EQ(back.p->sin.longitude_center, -90.0);
  EXPECT_EQ(back.p->sin.false_easting, 12.5);
  EXPECT_EQ(back.p->sin.false_northing, -7.0);
  EXPECT_EQ(back.p->sin.sphere, 6371007.181);
}

TEST(ProjOptions, OtherOptions) {
  // The force option is given twice, as -f and as --force. Both have to be consumed, or one would
  // be left among the files.
  Args a({"prog", "--datum", "clrk66", "-band", "HH", "-h", "120.5", "-pix", "30",
          "--resample-method", "NEAREST_NEIGHBOR", "-f", "in", "--force", "out"});
  double height = 0, pixel = -1;
  datum_type_t datum = UNKNOWN_DATUM;
  resample_method_t method = RESAMPLE_BICUBIC;
  int force = 0;
  char *band = nullptr;
  parse_other_options(&a.argc, &a.argv, &height, &pixel, &datum, &method, &force, &band);
  EXPECT_EQ(datum, NAD27_DATUM);
  ASSERT_NE(band, nullptr);
  EXPECT_STREQ(band, "HH");
  // The parser hands over an allocated copy of the band name, which the caller frees.
  FREE(band);
  EXPECT_EQ(height, 120.5);
  EXPECT_EQ(pixel, 30.0);
  EXPECT_EQ(method, RESAMPLE_NEAREST_NEIGHBOR);
  EXPECT_EQ(force, 1);
  EXPECT_EQ(a.left(), (V{"prog", "in", "out"}));

  // Absent options keep the caller's height and pixel size.
  Args b({"prog", "-datum", "mars", "in"});
  // height and pixel get fresh values that must survive. datum, method and force still hold NAD27,
  // nearest neighbour and 1 from the first call, so the checks below show that the parser resets
  // them when their option is absent or unknown.
  height = 7;
  pixel = 8;
  band = nullptr;
  testing::internal::CaptureStdout();
  parse_other_options(&b.argc, &b.argv, &height, &pixel, &datum, &method, &force, &band);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(datum, WGS84_DATUM);
  EXPECT_NE(out.find("Unknown Datum: mars.  Using WGS84."), std::string::npos);
  EXPECT_EQ(height, 7.0);
  EXPECT_EQ(pixel, 8.0);
  EXPECT_EQ(method, RESAMPLE_BILINEAR);
  EXPECT_EQ(force, 0);
  EXPECT_EQ(band, nullptr);

  const std::pair<const char *, datum_type_t> datums[] = {{"wgs84", WGS84_DATUM},
                                                          {"NAD27", NAD27_DATUM},
                                                          {"nad83", NAD83_DATUM},
                                                          {"Hughes", HUGHES_DATUM}};
  // The names are in mixed case because the datum keyword is matched without regard to case. argc
  // ends at 0 since the option and its value are both taken out.
  for (auto [name, expected] : datums) {
    Args c({"--datum", name});
    EXPECT_EQ(parse_datum_option(&c.argc, &c.argv), expected);
    EXPECT_EQ(c.argc, 0);
  }
  Args none({"x"});
  EXPECT_EQ(parse_datum_option(&none.argc, &none.argv), UNKNOWN_DATUM);
}

TEST(ProjOptions, ProjectToTakesTheReferenceProjection) {
  meta_parameters *meta = raw_init();
  meta->projection = meta_projection_init();
  meta->projection->type = ALBERS_EQUAL_AREA;
  meta->projection->datum = NAD83_DATUM;
  meta->projection->spheroid = GRS1980_SPHEROID;
  // Filled by position: both parallels, central meridian, latitude of origin, false easting, false
  // northing. All six numbers differ, so a swapped field would show.
  meta->projection->param.albers = {29.5, 45.5, -96.0, 23.0, 1000.0, 2000.0};
  std::string ref = temp_path("reference.meta");
  meta_write(meta, ref.c_str());
  // Freed before the parse, so the values checked below can only have come from the file.
  meta_free(meta);

  Parsed r;
  parse(r, {"in", "-pt", ref, "out"});
  ASSERT_NE(r.p, nullptr);
  EXPECT_EQ(r.type, ALBERS_EQUAL_AREA);
  EXPECT_EQ(r.datum, NAD83_DATUM);
  EXPECT_EQ(r.p->albers.std_parallel2, 45.5);
  EXPECT_EQ(r.p->albers.center_meridian, -96.0);
  EXPECT_EQ(r.p->albers.false_northing, 2000.0);
  EXPECT_EQ(r.left, (V{"in", "out"}));
}

class ProjOptionsDeath : public testing::Test {
protected:
  // In the threadsafe style the child starts the test program again and runs the test up to the
  // death statement, instead of going on from a plain fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProjOptionsDeath, MercatorFileIsRefusedBeforeAnythingIsWritten) {
  std::string in = temp_path("mer_in.proj");
  std::ofstream(in) << "[Mercator]\nFirst Standard Parallel=0\nCentral Meridian=0\nDatum=WGS84\n";
  std::string out = temp_path("mer_out.proj");
  // Clears a leftover from an earlier process with the same id; otherwise the final check that the
  // file doesn't exist could fail for the wrong reason.
  std::remove(out.c_str());
  // EXPECT_EXIT matches only what the child writes to stderr, and the messages go to stdout, so
  // dup2 joins the two. The flush comes first so that text already buffered is not mixed into the
  // matched output.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        Args a({"-rpf", in, "-wpf", out});
        projection_type_t t;
        datum_type_t d = UNKNOWN_DATUM;
        spheroid_type_t s;
        int w;
        parse_projection_options(&a.argc, &a.argv, &t, &d, &s, &w);
      },
      testing::ExitedWithCode(1), "write_args: illegal projection type!");
  EXPECT_NE(access(in.c_str(), F_OK), -1);
  EXPECT_EQ(access(out.c_str(), F_OK), -1); // no half-written file
}

TEST_F(ProjOptionsDeath, ReferenceWithoutProjectionEndsTheProcess) {
  meta_parameters *meta = raw_init();
  std::string ref = temp_path("noproj.meta");
  meta_write(meta, ref.c_str());
  meta_free(meta);
  // The pattern is a regular expression: the parentheses of the message are escaped, and .* stands
  // for the temporary folder and process id in the path.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        Args a({"--project-to", ref});
        projection_type_t t;
        datum_type_t d = UNKNOWN_DATUM;
        spheroid_type_t s;
        int w;
        parse_projection_options(&a.argc, &a.argv, &t, &d, &s, &w);
      },
      testing::ExitedWithCode(1), "Reference \\(.*noproj.meta\\) does not have map projection");
}

TEST_F(ProjOptionsDeath, UnreadableProjectionFileEndsTheProcess) {
  // Unlike the mistakes in UserErrorsGiveNull, an unreadable file ends the process with code 1 and
  // doesn't return null.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        Args a({"-rpf", "/nonexistent/none.proj"});
        projection_type_t t;
        datum_type_t d = UNKNOWN_DATUM;
        spheroid_type_t s;
        int w;
        parse_projection_options(&a.argc, &a.argv, &t, &d, &s, &w);
      },
      testing::ExitedWithCode(1), "Couldn't open projection file: /nonexistent/none.proj");
}

} // namespace
