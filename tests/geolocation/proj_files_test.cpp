// Projection parameter files: sections, keys, datum and spheroid lines,
// the file search, and both readers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

// The mark for a zone that was not given. The zone is an integer and cannot hold NaN, which is
// what marks a missing floating-point key.
constexpr int kUnset = -999999999;

// Files and folders the tests make, removed when the process ends (death
// test children included, which exit through exit()).
struct TempPaths {
  std::vector<std::string> paths;
  // The error_code overload keeps remove_all from throwing inside a destructor. A path that is
  // already gone or was listed twice is no error.
  ~TempPaths() {
    for (const auto &p : paths) {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  }
};
std::string remember(const std::string &path) {
  // Built on the first call and destroyed at process exit, which is when the clean-up runs. A
  // child that ended without running static destructors would leave its files behind.
  static TempPaths temp;
  temp.paths.push_back(path);
  return path;
}

std::string write_temp(const std::string &name, const std::string &text) {
  // The process number separates test programs running at the same time, and a death test child
  // from its parent. Within one process the same name gives the same path, and the file is
  // overwritten.
  std::string path = testing::TempDir() + "proj_files_" + std::to_string(getpid()) + "_" + name;
  // Binary mode keeps the CRLF line ends of some tests as written. The unnamed stream is closed at
  // the end of this statement, so the file is complete before its path is handed out.
  std::ofstream(path, std::ios::binary) << text;
  return remember(path);
}

// Everything one call of parse_proj_args_file gave back, gathered so that a test can look at the
// values, the error text and the warnings together.
struct Read {
  int ok;
  project_parameters_t p;
  projection_type_t type;
  datum_type_t datum;
  spheroid_type_t spheroid;
  std::string err;
  std::string out; // what was printed (warnings)
};

// Wraps the full reader. `entry` is the datum the caller holds beforehand, which the reader may
// keep when the file names none.
Read parse(const std::string &path, datum_type_t entry = UNKNOWN_DATUM) {
  // Starts the parameter block as zeros. The comparison with memcmp in the last test depends on
  // this for bytes the reader does not write.
  Read r{};
  r.type = UNKNOWN_PROJECTION;
  r.datum = entry;
  r.spheroid = UNKNOWN_SPHEROID;
  char *err = nullptr;
  testing::internal::CaptureStdout();
  // The datum goes in as well as out, and `err` is set when there is a message. The capture around
  // the call collects warnings, which are printed and not returned.
  r.ok = parse_proj_args_file(path.c_str(), &r.p, &r.type, &r.datum, &r.spheroid, &err);
  r.out = testing::internal::GetCapturedStdout();
  if (err) {
    r.err = err;
    // The message belongs to the caller. It is copied into the result first and then released.
    FREE(err);
  }
  return r;
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(ProjFiles, EverySectionReadsIntoItsParameters) {
  {
    // The zone is given as 33.7 to show that the fraction is cut off, not rounded: 33 is expected
    // below.
    Read r = parse(write_temp("utm.proj", "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                                          "Central Meridian=15\nLatitude of Origin=0\n"
                                          "False Easting=500000\nFalse Northing=10000000\n"
                                          "Zone=33.7\nDatum=WGS84\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, UNIVERSAL_TRANSVERSE_MERCATOR);
    EXPECT_EQ(r.p.utm.zone, 33);
    EXPECT_EQ(r.p.utm.scale_factor, 0.9996);
    EXPECT_EQ(r.p.utm.lon0, 15.0);
    EXPECT_EQ(r.p.utm.false_northing, 10000000.0);
    EXPECT_EQ(r.datum, WGS84_DATUM);
    // A UTM file with the WGS84 datum and all its keys is read without any warning.
    EXPECT_EQ(r.out, "");
  }
  {
    // CRLF line ends, keys in any case, later lines win, blanks around "=".
    Read r = parse(write_temp("albers.proj",
                              "[Albers Equal Area Conic]\r\nfirst STANDARD parallel = 55\r\n"
                              "Second standard parallel=65\r\nCentral Meridian=-154\r\n"
                              "Latitude of Origin=40\r\nLatitude of Origin=50\r\n"
                              "False Easting=1000000\r\nFalse Northing=-5\r\nDatum=NAD83\r\n"
                              "Spheroid=GRS1980\r\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, ALBERS_EQUAL_AREA);
    EXPECT_EQ(r.p.albers.std_parallel1, 55.0);
    EXPECT_EQ(r.p.albers.std_parallel2, 65.0);
    EXPECT_EQ(r.p.albers.center_meridian, -154.0);
    // The file gives this key twice, 40 and then 50.
    EXPECT_EQ(r.p.albers.orig_latitude, 50.0);
    EXPECT_EQ(r.p.albers.false_easting, 1000000.0);
    EXPECT_EQ(r.p.albers.false_northing, -5.0);
    // With both lines present, datum and spheroid are each taken from their own line.
    EXPECT_EQ(r.datum, NAD83_DATUM);
    EXPECT_EQ(r.spheroid, GRS1980_SPHEROID);
  }
  {
    Read r =
        parse(write_temp("lamcc.proj", "[Lambert Conformal Conic]\nFirst standard parallel=33\n"
                                       "Second standard parallel=45\nCentral Meridian=-96\n"
                                       "Latitude of Origin=39\nDatum=NAD27\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, LAMBERT_CONFORMAL_CONIC);
    EXPECT_EQ(r.p.lamcc.plat1, 33.0);
    EXPECT_EQ(r.p.lamcc.plat2, 45.0);
    EXPECT_EQ(r.p.lamcc.lon0, -96.0);
    EXPECT_EQ(r.p.lamcc.lat0, 39.0);
    EXPECT_TRUE(std::isnan(r.p.lamcc.false_easting)); // missing key: unset
    EXPECT_EQ(r.datum, NAD27_DATUM);
  }
  {
    // There is no datum line here, so the datum has to be derived from the spheroid.
    Read r = parse(write_temp("lamaz.proj", "[Lambert Azimuthal Equal Area]\nCentral Meridian=10\n"
                                            "Latitude of Origin=52\nFalse Easting=4321000\n"
                                            "False Northing=3210000\nSpheroid=WGS84\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, LAMBERT_AZIMUTHAL_EQUAL_AREA);
    EXPECT_EQ(r.p.lamaz.center_lon, 10.0);
    EXPECT_EQ(r.p.lamaz.center_lat, 52.0);
    EXPECT_EQ(r.p.lamaz.false_northing, 3210000.0);
    EXPECT_EQ(r.datum, WGS84_DATUM); // from the spheroid line
    EXPECT_EQ(r.spheroid, WGS84_SPHEROID);
  }
  {
    // This reader accepts a Mercator section, which read_proj_file below rejects.
    Read r = parse(write_temp("mer.proj", "[Mercator]\nFirst Standard Parallel=10\n"
                                          "Central Meridian=20\nLatitude of Origin=0\n"
                                          "False Easting=1\nFalse Northing=2\nDatum=WGS84\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, MERCATOR);
    EXPECT_EQ(r.p.mer.standard_parallel, 10.0);
    EXPECT_EQ(r.p.mer.central_meridian, 20.0);
    EXPECT_EQ(r.p.mer.false_northing, 2.0);
  }
  {
    Read r = parse(write_temp("eqr.proj", "[Equirectangular]\nCentral Meridian=5\n"
                                          "Latitude of Origin=1\nFalse Easting=3\n"
                                          "False Northing=4\nDatum=WGS84\n"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, EQUI_RECTANGULAR);
    EXPECT_EQ(r.p.eqr.central_meridian, 5.0);
    EXPECT_EQ(r.p.eqr.orig_latitude, 1.0);
    EXPECT_EQ(r.p.eqr.false_easting, 3.0);
  }
  {
    // The datum line is the last line and has no line break.
    Read r = parse(write_temp("eqc.proj", "[Equidistant]\nCentral Meridian=7\n"
                                          "Latitude of Origin=30\ndatum=WGS84"));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, EQUIDISTANT);
    EXPECT_EQ(r.p.eqc.central_meridian, 7.0);
    EXPECT_EQ(r.p.eqc.orig_latitude, 30.0);
    EXPECT_EQ(r.datum, WGS84_DATUM);
    EXPECT_EQ(r.out, "");
  }
  {
    // Sinusoidal: no datum lines are read; the entry datum stays.
    Read r = parse(write_temp("sin.proj", "[Sinusoidal]\nLongitude Center=-90\nFalse Easting=0\n"
                                          "False Northing=0\nSphere=6371007.181\nDatum=NAD27\n"),
                   NAD83_DATUM);
    // The sphere radius takes the place of a datum. The file's NAD27 line is there to show that it
    // has no effect on the NAD83 passed in.
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.type, SINUSOIDAL);
    EXPECT_EQ(r.p.sin.longitude_center, -90.0);
    EXPECT_EQ(r.p.sin.sphere, 6371007.181);
    EXPECT_EQ(r.datum, NAD83_DATUM);
    EXPECT_EQ(r.spheroid, UNKNOWN_SPHEROID);
  }
}

TEST(ProjFiles, UtmLowerCaseSectionWithZoneZero) {
  // The short section name is accepted in lower case, and zone 0 counts as no zone.
  Read r = parse(write_temp("lower.proj", "[utm]\nZone=0\nDatum=NAD83\n"));
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(r.p.utm.zone, kUnset);
  EXPECT_EQ(r.datum, NAD83_DATUM);
  // No remark about the name UTM appears for this file, although its datum is not WGS84. The next
  // file, with zone 12 and NAD27, does draw it.
  EXPECT_FALSE(has(r.out, "no longer technically"));

  // The remark is a warning about naming: the datum is printed twice, once as specified and once
  // in the suggested name.
  Read full = parse(write_temp("full.proj", "[Universal Transverse Mercator]\nZone=12\n"
                                            "Datum=NAD27\n"));
  EXPECT_TRUE(has(full.out, "Datum other than WGS84 specified with a UTM map projection,\n"
                            "hence it is no longer technically a UTM projection. The datum\n"
                            "specified is NAD27, so the map projection can now be viewed\n"
                            "as \"NAD27 Transverse Mercator\".\n"));
}

TEST(ProjFiles, PolarStereographicHemisphereFollowsTheParallel) {
  // The sign of the standard parallel decides the pole. -70 gives the south, and the contradicting
  // Hemisphere line produces a warning but does not fail the read.
  Read r = parse(write_temp("ps.proj", "[Polar Stereographic]\nStandard Parallel=-70\n"
                                       "Central Meridian=0\nHemisphere=North\nDatum=WGS84\n"));
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.p.ps.slat, -70.0);
  EXPECT_EQ(r.p.ps.is_north_pole, 0);
  EXPECT_TRUE(has(r.out, "Illegal value found for key 'Hemisphere': North"));
  // The other spelling of the key fills the same field. With no Hemisphere line, the positive
  // parallel gives the north pole.
  Read n = parse(write_temp("psn.proj", "[Polar Stereographic]\nFirst Standard Parallel=70\n"
                                        "Central Meridian=-45\nDatum=WGS84\n"));
  EXPECT_EQ(n.p.ps.slat, 70.0);
  EXPECT_EQ(n.p.ps.is_north_pole, 1);
}

TEST(ProjFiles, DatumFallbacksAndWarnings) {
  // Neither a datum nor a spheroid line, read twice below with different entry values.
  std::string path = write_temp("nodatum.proj", "[Lambert Azimuthal Equal Area]\n"
                                                "Central Meridian=10\nLatitude of Origin=52\n");
  // A known entry datum is kept, and the warning says where it is taken to come from.
  Read entry = parse(path, NAD83_DATUM);
  EXPECT_EQ(entry.datum, NAD83_DATUM);
  EXPECT_TRUE(has(entry.out, "Datum or ellipsoid not found in the projection file.\n"
                             "Using datum specified in the Quorvane config file (NAD83).\n"));
  // With nothing known on either side the result is WGS84, and a second warning about the missing
  // line appears as well.
  Read none = parse(path, UNKNOWN_DATUM);
  EXPECT_EQ(none.datum, WGS84_DATUM);
  EXPECT_TRUE(has(none.out, "Datum or ellipsoid not found; defaulting to the WGS84 datum.\n"));
  EXPECT_TRUE(has(none.out, "missing or invalid datum (or spheroid) value"));

  // The spheroid is recognised and returned, yet no datum is derived from it: the reader warns and
  // keeps the entry datum.
  Read bad_sph = parse(write_temp("sph.proj", "[Mercator]\nSpheroid=Clarke1866\n"), HUGHES_DATUM);
  EXPECT_TRUE(has(bad_sph.out, "Unknown, unrecognized, or unsupported reference ellipsoid"));
  EXPECT_EQ(bad_sph.datum, HUGHES_DATUM);
  EXPECT_EQ(bad_sph.spheroid, CLARKE1866_SPHEROID);

  // The word Datum without an equals sign does not count as a datum line.
  Read no_eq = parse(write_temp("noeq.proj", "[Mercator]\nDatum WGS84\n"), WGS84_DATUM);
  EXPECT_TRUE(has(no_eq.out, "Projection Description file has missing or invalid datum"));
}

TEST(ProjFiles, ErrorsOfTheFullReader) {
  // Failure to open is reported through the return value and the message, with the path in it. The
  // process goes on, unlike with read_proj_file.
  Read missing = parse("/nonexistent/folder/nothing.proj");
  EXPECT_EQ(missing.ok, 0);
  EXPECT_EQ(missing.err, "Couldn't open projection file: /nonexistent/folder/nothing.proj\n");

  std::string path = write_temp("unknown.proj", "[Stereographic Oblique]\nDatum=WGS84\n");
  Read unknown = parse(path);
  EXPECT_EQ(unknown.ok, 0);
  // The message quotes both the file and the section line, while a shorter form goes to standard
  // output.
  EXPECT_EQ(unknown.err, "Unknown projection in file '" + path + "': [Stereographic Oblique]\n");
  EXPECT_TRUE(has(unknown.out, "Unknown projection: [Stereographic Oblique]\n"));
  EXPECT_EQ(unknown.datum, WGS84_DATUM); // after the datum fallback

  // A first line longer than the line buffer is read in pieces; no section
  // matches it.
  std::string long_line = "[Universal Transverse Mercator] " + std::string(300, 'x') + "\n";
  // The section name at the start of the long line is a valid one, but the text after it keeps it
  // from matching.
  Read lng = parse(write_temp("long.proj", long_line + "Zone=5\n"));
  EXPECT_EQ(lng.ok, 0);
  EXPECT_TRUE(has(lng.err, "Unknown projection in file"));
}

TEST(ProjFiles, NamesWithoutFiles) {
  // The name stands for a projection by itself and is matched in any case. Since there is no file
  // to name them, datum and spheroid are both set to WGS84.
  Read geo = parse("GeoGraphic");
  EXPECT_EQ(geo.ok, 1);
  EXPECT_EQ(geo.type, LAT_LONG_PSEUDO_PROJECTION);
  EXPECT_EQ(geo.datum, WGS84_DATUM);
  EXPECT_EQ(geo.spheroid, WGS84_SPHEROID);
  Read u = parse("UTM");
  EXPECT_EQ(u.type, UNIVERSAL_TRANSVERSE_MERCATOR);
  // UTM given as a bare name leaves the zone open for the caller to choose.
  EXPECT_EQ(u.p.utm.zone, kUnset);
}

TEST(ProjFiles, FileSearchFindsTheShareFolderFiles) {
  // By name, with ".proj" added, and in the share folder's subfolders.
  std::string path = write_temp("search.proj", "[Equirectangular]\n");
  // Cuts the five characters of ".proj", so that the search has to add them again.
  std::string stem = path.substr(0, path.size() - 5);
  for (const std::string &name : {path, stem}) {
    // The stream belongs to the caller, who closes it. A failed search gives a null pointer, which
    // must not reach fclose.
    FILE *fp = fopen_proj_file(name.c_str(), "r");
    EXPECT_NE(fp, nullptr) << name;
    if (fp)
      fclose(fp);
  }
  // Given without folder or extension, so this passes only if the search looks through the share
  // folder's subfolders and appends ".proj".
  Read kelvar = parse("albers_equal_area_conic_kelvar");
  ASSERT_EQ(kelvar.ok, 1) << kelvar.err;
  EXPECT_EQ(kelvar.type, ALBERS_EQUAL_AREA);
  EXPECT_EQ(kelvar.p.albers.center_meridian, -154.0);
  EXPECT_EQ(kelvar.datum, NAD83_DATUM);
  // The same search with the extension already in the name.
  Read world = parse("equi_rectangular_world.proj");
  ASSERT_EQ(world.ok, 1) << world.err;
  EXPECT_EQ(world.type, EQUI_RECTANGULAR);
  // An unsuccessful search is an ordinary null result and does not end the process.
  EXPECT_EQ(fopen_proj_file("no_such_projection_anywhere", "r"), nullptr);
  // A folder is not a projection file.
  EXPECT_EQ(fopen_proj_file(testing::TempDir().c_str(), "r"), nullptr);
  // The name as given opens in the mode asked for, a new file included.
  std::string fresh = remember(path + ".new");
  // A file that does not exist yet can be opened for writing, so the search must not insist on
  // finding it. Its path was registered for removal beforehand.
  FILE *out = fopen_proj_file(fresh.c_str(), "w");
  EXPECT_NE(out, nullptr);
  if (out)
    fclose(out);
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST(ProjFiles, SecondReaderTakesDatumAndSpheroidKeywordsAndNumbers) {
  // File text with the datum and spheroid expected from it. Both start as unknown, so an unknown
  // in a row means that the reader left the value alone.
  struct Row {
    const char *text;
    datum_type_t datum;
    spheroid_type_t spheroid;
  };
  // Unlike the full reader, this one does not carry a spheroid over to the datum: the second row
  // names WGS84 as spheroid and the datum stays unknown. The third row gives both as numbers, 8
  // and 6, in place of keywords.
  const Row rows[] = {
      {"[UTM]\nZone=10\nDatum=WGS84\n", WGS84_DATUM, UNKNOWN_SPHEROID},
      {"[UTM]\nZone=10\nSpheroid=wgs84\n", UNKNOWN_DATUM, WGS84_SPHEROID},
      {"[UTM]\nZone=10\nDatum=8\nSpheroid=6\n", WGS84_DATUM, GRS1980_SPHEROID},
      {"[UTM]\nZone=10\n", UNKNOWN_DATUM, UNKNOWN_SPHEROID}, // entry values stay
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    project_parameters_t p{};
    projection_type_t type = UNKNOWN_PROJECTION;
    datum_type_t datum = UNKNOWN_DATUM;
    spheroid_type_t spheroid = UNKNOWN_SPHEROID;
    // The file is rewritten under the same name for each row. The temporary path string lives
    // until the end of this statement, so its c_str() is valid during the call. There is no return
    // value to test, because failures end the process.
    read_proj_file(write_temp("second.proj", row.text).c_str(), &p, &type, &datum, &spheroid);
    EXPECT_EQ(type, UNIVERSAL_TRANSVERSE_MERCATOR);
    EXPECT_EQ(p.utm.zone, 10);
    EXPECT_EQ(datum, row.datum);
    EXPECT_EQ(spheroid, row.spheroid);
  }
  // The key the option parser writes for polar stereographic files.
  project_parameters_t p{};
  // Left without a value because the reader is expected to set it from the section line.
  projection_type_t type;
  datum_type_t datum = WGS84_DATUM;
  spheroid_type_t spheroid = WGS84_SPHEROID;
  read_proj_file(write_temp("ps2.proj", "[Polar Stereographic]\nFirst Standard Parallel=-71\n"
                                        "Central Meridian=0\n")
                     .c_str(),
                 &p, &type, &datum, &spheroid);
  EXPECT_EQ(type, POLAR_STEREOGRAPHIC);
  EXPECT_EQ(p.ps.slat, -71.0);
  // As in the full reader, a negative parallel means the south pole; the file has no Hemisphere
  // line.
  EXPECT_EQ(p.ps.is_north_pole, 0);
}

TEST(ProjFiles, GetSpheroidAndGetDatumOnOpenStreams) {
  // Blanks before the key, around the equals sign and after the value, and a value in capitals,
  // must not matter.
  std::string path = write_temp("sphere.proj", "[Albers Conical Equal Area]\n"
                                               "  spheroid = INTERNATIONAL1924 \n");
  FILE *fp = fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  // These helpers work on a stream that is already open and leave it open: the same stream serves
  // the next call and is closed by the test.
  EXPECT_EQ(get_spheroid(fp), INTERNATIONAL1924_SPHEROID);
  // Captured to keep a possible warning out of the test output; the text itself is not checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_datum(fp), UNKNOWN_DATUM); // a spheroid other than WGS84/HUGHES
  testing::internal::GetCapturedStdout();
  fclose(fp);
}

class ProjFilesDeath : public testing::Test {
protected:
  // In this style the child runs the test again from the top, so files written before the death
  // statement are made by the child too, under its own process number.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProjFilesDeath, SecondReaderEndsTheProcessOnBadFiles) {
  // Valid storage for all outputs, so that the bad file alone is the reason for the exit.
  project_parameters_t p{};
  projection_type_t t;
  datum_type_t d = WGS84_DATUM;
  spheroid_type_t s = WGS84_SPHEROID;
  // The message is matched on standard error. The child flushes and then redirects standard
  // output, so the text is found whichever of the two streams it is printed to.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_proj_file("/nonexistent/x.proj", &p, &t, &d, &s);
      },
      testing::ExitedWithCode(1), "Couldn't open projection file: /nonexistent/x.proj");
  // A section the full reader accepts but this one treats as unknown. The pattern below has .*
  // before the file name because the child's path contains a different process number from the
  // parent's.
  std::string mer = write_temp("mer2.proj", "[Mercator]\nCentral Meridian=0\n");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_proj_file(mer.c_str(), &p, &t, &d, &s);
      },
      testing::ExitedWithCode(1), "Unknown projection in file '.*mer2.proj': \\[Mercator\\]");
  // A null stream ends the process with a message and is not read from.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        get_datum(nullptr);
      },
      testing::ExitedWithCode(1), "Projection parameter file not open.");
  // This kind has no section name, and asking for one is fatal instead of giving an empty string.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        bracketed_projection_name(SCANSAR_PROJECTION);
      },
      testing::ExitedWithCode(1), "projection_name: illegal projection type!");
}

} // namespace

namespace {

// Runs cs2cs on one point; `args` are its arguments after the output format.
// With an authority code as the source the point is given as latitude,
// longitude; with a "+proj=latlong" source as longitude, latitude.
bool cs2cs_point(const std::string &args, double first, double second, double *x, double *y) {
  // std::to_string writes six decimals, which is exact for the whole-degree points used here. The
  // trailing 0 is the height.
  std::string cmd = "echo '" + std::to_string(first) + " " + std::to_string(second) +
                    " 0' | cs2cs -f %.10f " + args;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (!pipe)
    return false;
  char line[512];
  // The coordinates are written only if a line came back and begins with numbers. On false the
  // caller must not use them.
  bool ok = fgets(line, sizeof line, pipe) && sscanf(line, "%lf %lf", x, y) == 2;
  // Reached whether or not the line could be read, so the child process is collected in both
  // cases.
  pclose(pipe);
  return ok;
}

TEST(ProjFiles, PredefinedFilesReadBackAndAgreeWithPublishedSystems) {
  // A file from the share folder, what both readers should make of it, and an outside reference
  // for one projected point.
  struct Row {
    const char *file;
    projection_type_t type;
    datum_type_t datum;
    // The projection function is called directly, so the row must name the one that fits its type.
    project_fn_t forward;
    // Inserted into the command line as it is. Its first system also decides the axis order of the
    // test point, see below.
    const char *reference; // cs2cs arguments: a published system, or its definition
    double lat, lon;       // test point, degrees
  };
  // The rows name files by their stem. The full reader gets the extension added, and the second
  // reader gets the bare name, so both ways of searching are used.
  const Row rows[] = {
      {"albers_equal_area_conic_conus", ALBERS_EQUAL_AREA, NAD83_DATUM, project_albers,
       "EPSG:4326 EPSG:5070", 40, -100},
      {"albers_equal_area_conic_kelvar", ALBERS_EQUAL_AREA, NAD83_DATUM, project_albers,
       "EPSG:4326 EPSG:3338", 60, -150},
      {"equi_rectangular_world", EQUI_RECTANGULAR, WGS84_DATUM, project_eqr,
       "EPSG:4326 EPSG:4087", 40, -100},
      {"lambert_azimuthal_equal_area_north_pole", LAMBERT_AZIMUTHAL_EQUAL_AREA, WGS84_DATUM,
       project_lamaz, "+proj=latlong +datum=WGS84 +to +proj=laea +lat_0=90 +lon_0=0 +datum=WGS84",
       70, 20},
      {"lambert_azimuthal_equal_area_south_pole", LAMBERT_AZIMUTHAL_EQUAL_AREA, WGS84_DATUM,
       project_lamaz, "+proj=latlong +datum=WGS84 +to +proj=laea +lat_0=-90 +lon_0=0 +datum=WGS84",
       -70, 20},
      {"lambert_conformal_conic_conus", LAMBERT_CONFORMAL_CONIC, NAD83_DATUM, project_lamcc,
       "EPSG:4326 ESRI:102004", 40, -100},
      {"mercator_world", MERCATOR, WGS84_DATUM, project_mer, "EPSG:4326 EPSG:3395", 40, -100},
      {"polar_stereographic_antarctic", POLAR_STEREOGRAPHIC, WGS84_DATUM, project_ps,
       "EPSG:4326 EPSG:3031", -75, 30},
      {"polar_stereographic_north_ssmi", POLAR_STEREOGRAPHIC, WGS84_DATUM, project_ps,
       "EPSG:4326 EPSG:3413", 75, -30},
      {"polar_stereographic_south_ssmi", POLAR_STEREOGRAPHIC, WGS84_DATUM, project_ps,
       "EPSG:4326 EPSG:3976", -75, 30},
      // The UTM file leaves the zone to the caller: here the central meridian
      // of zone 33.
      {"utm", UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, project_utm, "EPSG:4326 EPSG:32633",
       45, 16},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    // Found by name in the share folder, without a warning.
    Read r = parse(std::string(row.file) + ".proj");
    ASSERT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.type, row.type);
    EXPECT_EQ(r.datum, row.datum);
    // A file in the share folder should be complete enough to cause no warning at all.
    EXPECT_EQ(r.out, "");
    if (row.type != MERCATOR) { // the second reader refuses Mercator files
      // Zeroed like the block inside Read, so that bytes neither reader writes compare equal.
      project_parameters_t p2{};
      projection_type_t t2 = UNKNOWN_PROJECTION;
      datum_type_t d2 = UNKNOWN_DATUM;
      spheroid_type_t s2 = UNKNOWN_SPHEROID;
      read_proj_file(row.file, &p2, &t2, &d2, &s2);
      EXPECT_EQ(t2, row.type);
      EXPECT_EQ(d2, row.datum);
      // Compared as bytes because unset fields may be NaN, which is unequal to itself under ==.
      // This has to happen before the central meridian is filled in below.
      EXPECT_EQ(std::memcmp(&p2, &r.p, sizeof p2), 0);
    }
    if (row.type == UNIVERSAL_TRANSVERSE_MERCATOR) {
      EXPECT_EQ(r.p.utm.zone, kUnset);
      EXPECT_EQ(r.p.utm.scale_factor, 0.9996);
      EXPECT_EQ(r.p.utm.false_easting, 500000.0);
      // Zone 33 has its central meridian at 33 * 6 - 183 = 15 degrees, which matches the reference
      // system EPSG:32633.
      r.p.utm.lon0 = 15.0;
    }
    double x = 0, y = 0;
    // The function takes radians and returns 1 on success. No height is wanted, so the marker goes
    // in and the height output is null. The datum is the one read from the file.
    ASSERT_EQ(row.forward(&r.p, row.lat * M_PI / 180.0, row.lon * M_PI / 180.0,
                          QOR_PROJ_NO_HEIGHT, &x, &y, nullptr, r.datum),
              1);
    double ex, ey;
    // rfind with position 0 tests for a prefix. EPSG:4326 takes latitude first and "+proj=latlong"
    // longitude first, so the point (70, 20) is sent as 20 70 for the polar Lambert rows.
    bool authority = std::string(row.reference).rfind("EPSG:4326", 0) == 0;
    ASSERT_TRUE(authority ? cs2cs_point(row.reference, row.lat, row.lon, &ex, &ey)
                          : cs2cs_point(row.reference, row.lon, row.lat, &ex, &ey));
    // The tolerance is one millimetre in map coordinates.
    EXPECT_NEAR(x, ex, 1e-3);
    EXPECT_NEAR(y, ey, 1e-3);
  }
}

} // namespace
