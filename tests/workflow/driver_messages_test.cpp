// What the workflow driver says and does with the settings users get wrong
// or take from the README: the first example as written, datums, byte
// formats, lat/long spacings, yes/no flags, the overlay key, quiet runs, and
// the driver run as a child process of a caller.

#include "driver_fixture.h"

#include "qor_convert.h"

#include <cstdlib>
#include <fstream>

namespace driver_test {
namespace {

const std::string kGeoTiffIn = "[Import]\nformat = GEOTIFF\n\n";

// gdalsrsinfo's judgement of a file's CRS in one output form.
std::string srs(const std::string &file, const std::string &form) {
  const ChildResult r = qor_test::run_child({"/usr/bin/gdalsrsinfo", "-o", form, file});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The README's first example configuration, exactly as the README shows it
// (the indented block that begins with the configuration's first line).
std::string readme_example() {
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/README.md");
  std::string line, text;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "    qor_quorvane configuration file")
      inside = true;
    if (!inside)
      continue;
    if (!line.empty() && !line.starts_with("    "))
      break;
    text += line.empty() ? "\n" : line.substr(4) + "\n";
  }
  return text;
}

TEST_F(DriverTest, ReadmeFirstExampleRunsAsWritten) {
  const std::string example = readme_example();
  ASSERT_NE(example.find("output file = out/scene_latlon"), std::string::npos) << example;
  fs::copy_file(kSampleTiff, path("scene.tif"));
  write("my.cfg", example);
  const ChildResult r = run({"my.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Successful completion!"), std::string::npos) << r.out;
  // The output's folder was made; the result is geographic.
  EXPECT_EQ(entries(path("out")),
            (std::vector<std::string>{"scene_latlon.meta", "scene_latlon.tif"}));
  EXPECT_EQ(gdal_json(path("out/scene_latlon.tif"),
                      "int('GEOGCRS' in d['coordinateSystem']['wkt'] and "
                      "'PROJCRS' not in d['coordinateSystem']['wkt'])"),
            "1");
  EXPECT_EQ(entries(path("")), (std::vector<std::string>{"my.cfg", "out", "scene.tif"}));
}

// The datum of [Geocoding] holds for the projection keywords, as the
// geocoding tool's -datum does; a projection file keeps its own datum and
// the other one is named.
TEST_F(DriverTest, GeocodingDatumIsHonouredOrTheConflictNamed) {
  // The sample scene moved to UTM zone 11 (45 N, 117 W), where NAD27 and
  // NAD83 are at home.
  const ChildResult moved = qor_test::run_child(
      {"/usr/bin/gdal_translate", "-q", "-a_srs", "EPSG:32611", kSampleTiff, path("scene.tif")});
  ASSERT_EQ(moved.status, 0) << moved.err;
  write("wgs84.proj", "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                      "Latitude of Origin=0\nFalse Easting=500000\nFalse Northing=0\nZone=11\n"
                      "Datum=WGS84\n");
  struct Case {
    std::string projection, datum, epsg, warning;
  };
  const std::vector<Case> cases = {
      {"utm", "NAD27", "EPSG:26711", ""},
      {"latlon", "NAD83", "EPSG:4269", ""},
      {"utm", "WGS84", "EPSG:32611", ""},
      {"wgs84.proj", "NAD27", "EPSG:32611",
       "The projection file wgs84.proj names the datum WGS84; the datum of [Geocoding]\n(NAD27) "
       "is not used."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.projection + " " + c.datum);
    fs::remove_all(path("out"));
    const ChildResult r = run_config(
        config("input file = scene.tif\noutput file = out/scene\nimport = 1\ngeocoding = 1\n"
               "export = 1\n",
               kGeoTiffIn + "[Geocoding]\nprojection = " + c.projection + "\ndatum = " + c.datum +
                   "\n" + (c.projection == "latlon" ? "pixel spacing = 0.0003\n" : "") +
                   "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(srs(path("out/scene.tif"), "epsg").find(c.epsg), std::string::npos)
        << srs(path("out/scene.tif"), "wkt2_2019");
    if (!c.warning.empty())
      EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("is not used"), std::string::npos) << r.out;
  }
}

// Mistakes that would only show after the import and geocoding are refused
// before anything is imported, naming the setting and what to write.
TEST_F(DriverTest, SettingsThatCannotWorkAreRefusedBeforeTheImport) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  struct Case {
    std::string sections, message;
  };
  std::vector<Case> cases;
  for (const char *format : {"PNG", "JPEG", "PGM", "PNG_ALPHA", "PNG_GE"})
    cases.push_back({kGeoTiffIn + "[Geocoding]\nprojection = utm\n\n[Export]\nformat = " + format +
                         "\nbyte conversion = NONE\n",
                     std::string("Export format ") + format +
                         " holds byte values: \"byte conversion = NONE\" in [Export]\n"
                         "leaves the samples as they are, which only TIFF and GEOTIFF can hold.\n"
                         "Choose a byte conversion: SIGMA, MINMAX, TRUNCATE or "
                         "HISTOGRAM_EQUALIZE"});
  cases.push_back({kGeoTiffIn + "[Geocoding]\nprojection = latlon\npixel spacing = 30\n\n"
                                "[Export]\nformat = GEOTIFF\n",
                   "The pixel spacing of [Geocoding] (30) is read in degrees for lat/long\n"
                   "output (projection = latlon): 30 degrees is about 3340 km.\n"
                   "Write the spacing in degrees: 30 m is about 0.00027 degrees.\n"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sections);
    const ChildResult r = run_config(
        config("input file = scene.tif\noutput file = result\nimport = 1\ngeocoding = 1\n"
               "export = 1\nstatus file = run.status\n",
               c.sections));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("** Error: ********\n" + c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Imported file"), std::string::npos) << r.out;
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(entries(path("")),
              (std::vector<std::string>{"run.cfg", "run.log", "run.status", "scene.tif"}));
  }
}

// A yes/no flag is read as such; a value that is neither is named, and an
// input that the run then takes as a product of its own format is named
// with its cause.
TEST_F(DriverTest, YesNoFlagsAreReadOrNamed) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const std::string sections = kGeoTiffIn + "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n";
  const ChildResult yes = run_config(
      config("input file = scene.tif\noutput file = yes\nimport = yes\nexport = yes\n", sections));
  ASSERT_EQ(yes.status, 0) << yes.out << yes.err;
  EXPECT_TRUE(fs::exists(path("yes.tif")));
  EXPECT_EQ(yes.out.find("Warning"), std::string::npos) << yes.out;

  const ChildResult maybe = run_config(config(
      "input file = scene.tif\noutput file = maybe\nimport = maybe\nexport = 1\n", sections));
  EXPECT_EQ(maybe.status, 1) << maybe.out << maybe.err;
  EXPECT_NE(maybe.out.find("Line 6 of the configuration file: the value of \"import\" is "
                           "neither 1 (on) nor 0 (off): \"maybe\"."),
            std::string::npos)
      << maybe.out;
  EXPECT_NE(maybe.out.find("scene.tif is no product in Quorvane's own format (.img and .meta):\n"
                           "with the import off (\"import = 0\")"),
            std::string::npos)
      << maybe.out;
}

// A GeoTIFF under the default import format (CEOS) is named with the format
// to set, and the output folder that the failed run made goes again; a
// misspelt key under a misspelt heading is named as written.
TEST_F(DriverTest, NewUserMistakesAreNamedAsWritten) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("kept"));
  const std::string export_section = "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n";
  for (const char *out : {"out/scene", "kept/scene"}) {
    SCOPED_TRACE(out);
    const ChildResult r = run_config(config(std::string("input file = scene.tif\noutput file = ") +
                                                out + "\nimport = 1\nexport = 1\n",
                                            export_section));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("** Error: ********\nThe input scene.tif is a TIFF file, but the import "
                         "format is CEOS\n([Import] \"format\" is CEOS when not set). For a "
                         "GeoTIFF, set\n\"format = GEOTIFF\" in the [Import] section.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("CEOS style"), std::string::npos) << r.out;
    // The folder the run made is gone; the one that was there stays, empty.
    EXPECT_EQ(entries(path("")),
              (std::vector<std::string>{"kept", "run.cfg", "run.log", "scene.tif"}));
    EXPECT_EQ(entries(path("kept")), std::vector<std::string>{});
  }

  const ChildResult r =
      run_config(config("input file = scene.tif\noutput file = spelt\nimport = 1\nexport = 1\n",
                        kGeoTiffIn + export_section + "\n[Geocodng]\nprojecton = latlon\n"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("the value of \"projecton\" (read as \"project\") is neither 1 (on) "
                       "nor 0 (off): \"latlon\"."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"[Geocodng]\" is not a section heading."), std::string::npos) << r.out;
}

// Steps switched on without their sections: the run names the settings it
// takes, as a warning when they are the built-in defaults, as a status line
// when a default values file gives them.
TEST_F(DriverTest, StepsWithoutTheirSectionsNameTheSettingsTaken) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const std::string general = "input file = scene.tif\noutput file = out\nimport = 1\n"
                              "geocoding = 1\nexport = 1\n";
  ChildResult r = run_config(config(general, kGeoTiffIn));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string share = std::string(QOR_SOURCE_DIR) + "/share";
  EXPECT_NE(r.out.find("** Warning: ********\nThe configuration file run.cfg switches geocoding "
                       "and export on\nwithout their sections [Geocoding] and [Export];\n"
                       "they take the built-in defaults:\n[Geocoding]\nprojection = " +
                       share +
                       "/projections/utm/utm.proj\npixel spacing = -99.000000 (a spacing for the "
                       "input is chosen)\nheight = 0.0\ndatum = WGS84\nresampling = BILINEAR\n"
                       "force = 0\n[Export]\nformat = GEOTIFF\nbyte conversion = SIGMA\n"
                       "Write the sections into the file to choose otherwise; \"qor_quorvane "
                       "-create run.cfg\"\nwrites the sections of every step switched on.\n"),
            std::string::npos)
      << r.out;
  // What the run wrote is what the warning says.
  EXPECT_EQ(gdal_json(path("out.tif"), "d['bands'][0]['type']"), "Byte");
  EXPECT_NE(srs(path("out.tif"), "epsg").find("EPSG:32633"), std::string::npos);

  write("my.defaults", "output format = GEOTIFF\nbyte conversion = NONE\nprojection = utm\n"
                       "pixel spacing = 60\n");
  r = run_config(config(general + "default values = my.defaults\n", kGeoTiffIn));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The configuration file run.cfg has no [Geocoding] and [Export]: geocoding "
                       "and export take the settings of\nthe default values file my.defaults "
                       "and the built-in defaults:\n[Geocoding]\nprojection = utm\n"
                       "pixel spacing = 60.000000\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("** Warning"), std::string::npos) << r.out;
  EXPECT_EQ(gdal_json(path("out.tif"), "d['bands'][0]['type']"), "Float32");

  // With the sections written, nothing is said.
  r = run_config(config(general, kGeoTiffIn + "[Geocoding]\nprojection = utm\n\n"
                                              "[Export]\nformat = GEOTIFF\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("without"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("has no ["), std::string::npos) << r.out;
}

// The template's "overlay" does nothing: the second -create keeps what the
// user wrote, and the run names the key that writes the overlay.
TEST_F(DriverTest, CreateKeepsTheOverlayLineAndNamesTheThumbnail) {
  ASSERT_EQ(run({"-create", "new.cfg"}).status, 0);
  std::string text = qor_test::read_text_file(path("new.cfg"));
  EXPECT_NE(text.find("\"thumbnail = 1\""), std::string::npos) << text;
  const std::size_t at = text.find("\noverlay = 0\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "\noverlay = 1\n");
  write("new.cfg", text);
  const ChildResult second = run({"-create", "new.cfg"});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("\"overlay\" does nothing."), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("\"thumbnail = 1\" in [General]."), std::string::npos) << second.out;
  const auto sections = qor_test::parse_sections(qor_test::read_text_file(path("new.cfg")));
  EXPECT_EQ(sections.at("[General]").at("overlay"), "1");
  EXPECT_EQ(sections.at("[General]").at("thumbnail"), "0");
}

// -quiet leaves warnings and errors on the console, -real-quiet errors
// only; the log gets everything either way.
TEST_F(DriverTest, QuietLevelsOfTheDriver) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const std::string warned = config("input file = scene.tif\noutput file = result\nimport = 1\n"
                                    "export = 1\nexprot = 1\n",
                                    kGeoTiffIn + "[Export]\nformat = GEOTIFF\n"
                                                 "byte conversion = NONE\n");
  const std::string warning = "\"exprot\" is not a key of [General].";
  write("run.cfg", warned);
  const ChildResult loud = run({"-log", "run.log", "run.cfg"});
  ASSERT_EQ(loud.status, 0) << loud.out << loud.err;
  EXPECT_NE(loud.out.find("Successful completion!"), std::string::npos);

  const ChildResult quiet = run({"-quiet", "-log", "run.log", "run.cfg"});
  ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_EQ(quiet.out, "\n** Warning: ********\nLine 8 of the configuration file: " + warning +
                           "\nThe line is ignored.\n** End of warning **\n\n");

  for (const std::string option : {"-real-quiet", "--real-quiet", "-qq"}) {
    const ChildResult silent = run({option, "-log", "run.log", "run.cfg"});
    ASSERT_EQ(silent.status, 0) << option << silent.out << silent.err;
    EXPECT_EQ(silent.out + silent.err, "") << option;
  }
  EXPECT_NE(log().find("Successful completion!"), std::string::npos);

  write("bad.cfg", config("input file = absent.tif\noutput file = r\nimport = 1\nexport = 1\n"
                          "exprot = 1\n",
                          "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = NOSUCH\n"));
  const ChildResult error = run({"-real-quiet", "bad.cfg"});
  EXPECT_EQ(error.status, 1);
  EXPECT_EQ(error.out, "\n** Error: ********\nSelected export format (NOSUCH) not supported\n"
                       "** End of error **\n\n");
}

// call_qor_convert runs the driver found on the PATH on a configuration, in
// a process of its own; a name with blanks and quotes stays one argument.
TEST_F(DriverTest, CallQorConvertRunsTheDriverOnAConfiguration) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  write("my run \"1\".cfg",
        config("input file = " + path("scene.tif") + "\noutput file = " + path("called") +
                   "\nimport = 1\nexport = 1\n",
               kGeoTiffIn + "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  // The caller's environment, for the length of the calls.
  struct Env {
    std::vector<std::pair<std::string, std::string>> saved;
    void set(const std::string &name, const std::string &value) {
      const char *old = std::getenv(name.c_str());
      saved.emplace_back(name, old ? std::string("=") + old : "");
      setenv(name.c_str(), value.c_str(), 1);
    }
    ~Env() {
      for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        if (it->second.empty())
          unsetenv(it->first.c_str());
        else
          setenv(it->first.c_str(), it->second.c_str() + 1, 1);
    }
  } env;
  const char *old_path = std::getenv("PATH");
  env.set("PATH", std::string(QOR_BINARY_DIR) + ":" + (old_path ? old_path : "/usr/bin:/bin"));
  env.set("TMPDIR", system_tmp.path().string());
  env.set("QOR_SHARE_DIR", std::string(QOR_SOURCE_DIR) + "/share");

  EXPECT_EQ(call_qor_convert(path("my run \"1\".cfg").c_str()), 0);
  EXPECT_EQ(gdal_json(path("called.tif"), "d['size']"), "[40, 30]");
  // The runner's result is the driver's exit status.
  EXPECT_EQ(call_qor_convert(path("absent.cfg").c_str()), 1);
}

} // namespace
} // namespace driver_test
