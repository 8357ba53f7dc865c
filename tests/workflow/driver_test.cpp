// The workflow driver end to end: command line, temporary directories,
// import and export of GeoTIFFs and internal products, export modes, steps
// that this build does not have, external commands.

#include "driver_fixture.h"

#include "qor_convert.h"

#include "../import/uavsar/uavsar_product.h"

#include <fstream>
#include <thread>

namespace driver_test {
namespace {

const std::string kUsageHead = "qor_quorvane [-create] [-input <inFile>]";

// ---- command line ------------------------------------------------------------

TEST_F(DriverTest, ArgumentRulesShowTheUsageAndExitOne) {
  write("c.cfg", config("input file = x\n"));
  const std::vector<std::vector<std::string>> cases = {
      {},                             // no configuration file
      {"c.cfg", "extra"},             // one argument too many
      {"-create", "-quiet", "c.cfg"}, // two options, one in the last two places
      {"-log", "c.cfg"},              // -log without its value
      {"-log", "-quiet", "c.cfg"},    // -log value that looks like an option
      {"c.cfg", "-quiet"},            // a lone option must come first
      {"-input", "c.cfg"},            // -input swallowing the configuration
  };
  for (const auto &args : cases) {
    const ChildResult r = run(args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
    EXPECT_NE(r.out.find(kUsageHead), std::string::npos) << ::testing::PrintToString(args);
  }
  const ChildResult help = run({"-help"});
  EXPECT_EQ(help.status, 1);
  EXPECT_NE(help.out.find("Tool name:\n   qor_quorvane"), std::string::npos);
  EXPECT_NE(help.out.find("See also:\n   qor_import, qor_terrcorr"), std::string::npos);
}

TEST_F(DriverTest, MissingConfigurationEndsWithExitOneAndLeavesNoPrivateFiles) {
  const ChildResult r = run({"absent.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Couldn't find config file: absent.cfg"), std::string::npos);
  EXPECT_TRUE(entries(system_tmp.path()).empty()) << "default log left behind";
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(DriverTest, CreateWritesTheTemplateThenCompletesTheFile) {
  ASSERT_EQ(run({"-create", "new.cfg"}).status, 0);
  const std::string first = qor_test::read_text_file(path("new.cfg"));
  ASSERT_NE(first.find("[General]"), std::string::npos);
  const ChildResult second = run({"-create", "new.cfg"});
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.out.find("Initialized complete configuration file"), std::string::npos);
  const auto sections = qor_test::parse_sections(qor_test::read_text_file(path("new.cfg")));
  EXPECT_TRUE(sections.count("[Geocoding]"));
  EXPECT_TRUE(sections.count("[Export]"));
}

// -input and -output replace the configuration's names through a private
// copy: the named file stays as it was and no copy is left behind.
TEST_F(DriverTest, InputAndOutputOverridesLeaveTheConfigurationUnchanged) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("out"));
  const std::string text = config("input file = wrong.tif\noutput file = out/wrong\nimport = 1\n"
                                  "geocoding = 0\nexport = 1\n",
                                  "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"
                                  "byte conversion = NONE\n");
  write("run.cfg", text);
  const ChildResult r = run({"-input", "scene.tif", "-output", "out/right", "run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(qor_test::read_text_file(path("run.cfg")), text);
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"right.meta", "right.tif"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty()) << "override file or default log left behind";
}

// Names given on the command line are taken as they are: the blanks that the
// configuration file's "key = value" lines trim are kept in them.
TEST_F(DriverTest, GivenNamesKeepTheirBlanks) {
  fs::copy_file(kSampleTiff, path(" lead.tif"));
  fs::create_directory(path("out"));
  const std::string text = config("input file = wrong.tif\noutput file = out/wrong\nimport = 1\n"
                                  "geocoding = 0\nexport = 1\n",
                                  "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"
                                  "byte conversion = NONE\n");
  write("run.cfg", text);
  const ChildResult r = run({"-input", " lead.tif", "-output", "out/ right", "run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{" right.meta", " right.tif"}));
  EXPECT_EQ(qor_test::read_text_file(path("run.cfg")), text);
}

// A named temporary directory is never emptied or removed: the run works in
// a new directory inside it and removes only that one.
TEST_F(DriverTest, ExistingTmpdirKeepsItsContents) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("work"));
  qor_test::write_text_file(path("work/keep.txt"), "mine\n");
  write("run.cfg", config("input file = scene.tif\noutput file = result\nimport = 1\n"
                          "geocoding = 0\nexport = 1\n",
                          "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  const ChildResult r = run({"-tmpdir", "work", "run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(entries(path("work")), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::exists(path("result.tif")));

  // A file where the directory should be is refused.
  qor_test::write_text_file(path("plain"), "x");
  const ChildResult refused = run({"-tmpdir", "plain", "run.cfg"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("is not a directory"), std::string::npos) << refused.out;
}

// ---- import and export end to end ---------------------------------------------

TEST_F(DriverTest, GeoTiffImportAndExportKeepsGridAndValues) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("out"));
  const ChildResult r = run_config(
      config("input file = scene.tif\noutput file = out/result\nimport = 1\ngeocoding = 0\n"
             "export = 1\nstatus file = run.status\n",
             "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_NE(log().find("Successful completion!"), std::string::npos);
  // Only the product: the run directory beside it is gone.
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"result.meta", "result.tif"}));

  const std::string out = path("out/result.tif");
  EXPECT_EQ(gdal_json(out, "d['size']"), "[40, 30]");
  EXPECT_EQ(gdal_json(out, "d['geoTransform']"), gdal_json(kSampleTiff, "d['geoTransform']"));
  EXPECT_EQ(gdal_json(out, "d['bands'][0]['type']"), "Float32");
  const ChildResult same = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\n"
       "a=gdal.Open(sys.argv[1]).ReadAsArray();b=gdal.Open(sys.argv[2]).ReadAsArray()\n"
       "print((a==b).all())",
       kSampleTiff, out});
  EXPECT_EQ(same.out, "True\n") << same.err;
}

// A configuration given as a pipe (a process substitution, /dev/stdin) is
// read once and gives the run a file would give: the same product.
TEST_F(DriverTest, ConfigurationFromAPipeRunsAsAFileDoes) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("out"));
  write("run.cfg", config("input file = scene.tif\noutput file = out/piped\nimport = 1\n"
                          "geocoding = 0\nexport = 1\nstatus file = run.status\n",
                          "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"
                          "byte conversion = NONE\n"));
  for (const char *how : {"<(cat run.cfg)", "/dev/stdin < run.cfg"}) {
    const ChildResult r = qor_test::run_child(
        {"/bin/bash", "-c", "exec /usr/bin/timeout 120 " + kDriver + " -log run.log " + how},
        environment(), dir.path());
    ASSERT_EQ(r.status, 0) << how << "\n" << r.out << r.err;
    EXPECT_EQ(status(), "Done") << how;
    EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"piped.meta", "piped.tif"})) << how;
    const ChildResult same = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import gdal\n"
         "a=gdal.Open(sys.argv[1]).ReadAsArray();b=gdal.Open(sys.argv[2]).ReadAsArray()\n"
         "print((a==b).all())",
         kSampleTiff, path("out/piped.tif")});
    EXPECT_EQ(same.out, "True\n") << how << same.err;
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
  }
}

// Geocoding a UTM GeoTIFF: to latitude/longitude and to the next UTM zone.
// GDAL and PROJ judge the grid: the output covers the source footprint to
// within one pixel on every side and carries the target system.
TEST_F(DriverTest, GeoTiffGeocodedToLatLonAndToTheNextUtmZone) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  write("utm34.proj", "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                      "Latitude of Origin=0\nFalse Easting=500000\nFalse Northing=0\n"
                      "Zone=34\nDatum=WGS84\n");
  struct Case {
    const char *projection, *output, *epsg, *pixel;
  };
  for (const Case &c : {Case{"latlon", "ll", "EPSG:4326", "1/3600"},
                        Case{"utm34.proj", "z34", "EPSG:32634", "30"}}) {
    SCOPED_TRACE(c.projection);
    const ChildResult r = run_config(config(
        std::string("input file = scene.tif\noutput file = ") + c.output +
            "\nimport = 1\ngeocoding = 1\nexport = 1\nstatus file = run.status\n",
        std::string("[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = ") + c.projection +
            "\nresampling = BILINEAR\n\n[Export]\nformat = GEOTIFF\n"
            "byte conversion = NONE\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(status(), "Done");
    const std::string out = path(std::string(c.output) + ".tif");
    EXPECT_EQ(gdal_json(out, "d['bands'][0]['type']"), "Float32");
    const ChildResult srs = qor_test::run_child({"/usr/bin/gdalsrsinfo", "-o", "epsg", out});
    EXPECT_NE(srs.out.find(c.epsg), std::string::npos) << srs.out;
    const ChildResult grid = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import gdal, osr\n"
         "s=gdal.Open(sys.argv[1]);o=gdal.Open(sys.argv[2]);px=eval(sys.argv[4])\n"
         "t=osr.SpatialReference();t.SetFromUserInput(sys.argv[3])\n"
         "t.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
         "u=s.GetSpatialRef();u.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
         "ct=osr.CoordinateTransformation(u,t);g=s.GetGeoTransform()\n"
         "pts=[ct.TransformPoint(g[0]+i*g[1]*s.RasterXSize/20,g[3]+j*g[5]*s.RasterYSize/20)"
         " for i in range(21) for j in range(21) if i in (0,20) or j in (0,20)]\n"
         "xs=[p[0] for p in pts];ys=[p[1] for p in pts];h=o.GetGeoTransform()\n"
         "box=(h[0],h[0]+h[1]*o.RasterXSize,h[3]+h[5]*o.RasterYSize,h[3])\n"
         "ok=abs(h[1]-px)<1e-9*max(1,px) and abs(h[5]+px)<1e-9*max(1,px)\n"
         "ok=ok and abs(box[0]-min(xs))<=px and abs(box[1]-max(xs))<=px\n"
         "ok=ok and abs(box[2]-min(ys))<=px and abs(box[3]-max(ys))<=px\n"
         "print(ok, h, o.RasterXSize, o.RasterYSize, min(xs), max(xs), min(ys), max(ys))",
         kSampleTiff, out, c.epsg, c.pixel});
    EXPECT_EQ(grid.out.rfind("True", 0), 0u) << grid.out << grid.err;
  }
}

// The geocoded values against gdalwarp's on the same grid: an imported
// GeoTIFF has no SAR block and was once sampled half a pixel right and down.
TEST_F(DriverTest, GeocodedValuesMatchGdalwarp) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const ChildResult r = run_config(config(
      "input file = scene.tif\noutput file = ll\nimport = 1\ngeocoding = 1\nexport = 1\n",
      "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = latlon\nresampling = BILINEAR\n"
      "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ChildResult cmp = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
       "o=gdal.Open(sys.argv[2]);g=o.GetGeoTransform();nx,ny=o.RasterXSize,o.RasterYSize\n"
       "w=gdal.Warp('',sys.argv[1],format='MEM',dstSRS='EPSG:4326',outputBounds=(g[0],"
       "g[3]+ny*g[5],g[0]+nx*g[1],g[3]),width=nx,height=ny,resampleAlg='bilinear',dstNodata=0)\n"
       "a=o.ReadAsArray().astype(float);b=w.ReadAsArray().astype(float)\n"
       "m=(a!=0)&(b!=0);m[:2,:]=m[-2:,:]=False;m[:,:2]=m[:,-2:]=False\n"
       "print(np.abs(a-b)[m].max())",
       kSampleTiff, path("ll.tif")});
  ASSERT_EQ(cmp.status, 0) << cmp.err;
  EXPECT_LT(std::stod(cmp.out), 0.05);
}

TEST_F(DriverTest, KeptIntermediatesStayListed) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const ChildResult r = run_config(
      config("input file = scene.tif\noutput file = result\nimport = 1\ngeocoding = 0\nexport = 1\n"
             "intermediates = 1\nstatus file = run.status\n",
             "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string list = qor_test::read_text_file(path("run.files"));
  ASSERT_EQ(list.rfind("List of useful intermediate files.\n", 0), 0u) << list;
  const std::size_t at = list.find("Temp Dir: ");
  ASSERT_NE(at, std::string::npos);
  const std::string run_dir = path(list.substr(at + 10, list.find('\n', at) - at - 10));
  EXPECT_TRUE(fs::is_directory(run_dir)) << run_dir;
  EXPECT_TRUE(fs::exists(run_dir + "/import.img"));
  EXPECT_NE(list.find("Meta: result.meta\n"), std::string::npos) << list;
  EXPECT_NE(list.find("Output: result.tif\n"), std::string::npos) << list;
}

// Two runs of one input started in the same second get their own run
// directories and do not disturb one another.
TEST_F(DriverTest, ConcurrentRunsOfOneInput) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  for (const char *name : {"a", "b"})
    write(std::string(name) + ".cfg",
          config(std::string("input file = scene.tif\noutput file = ") + name +
                     "\nimport = 1\ngeocoding = 0\nexport = 1\n",
                 "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  ChildResult ra, rb;
  std::thread ta([&] { ra = run({"a.cfg"}); });
  std::thread tb([&] { rb = run({"b.cfg"}); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
  EXPECT_EQ(gdal_json(path("a.tif"), "d['size']"), "[40, 30]");
  EXPECT_EQ(gdal_json(path("b.tif"), "d['size']"), "[40, 30]");
}

TEST_F(DriverTest, RunThatWouldOverwriteItsInputIsRefused) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const std::string before = qor_test::read_text_file(path("scene.tif"));
  // GeoTIFF export named after the GeoTIFF input.
  ChildResult r = run_config(
      config("input file = scene.tif\noutput file = scene\nimport = 1\ngeocoding = 0\nexport = 1\n",
             "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("would overwrite the input"), std::string::npos) << r.out;
  EXPECT_EQ(qor_test::read_text_file(path("scene.tif")), before);

  // No output name: the output takes the input's name.
  r = run_config(config("input file = scene.tif\nimport = 1\ngeocoding = 0\nexport = 1\n",
                        "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("would overwrite the input"), std::string::npos) << r.out;
  EXPECT_EQ(qor_test::read_text_file(path("scene.tif")), before);
}

// Geocoding an internal product with neither export nor an output name: the
// result takes the suffix "_out" and the input stays untouched; a prefix goes
// in front of the file name, not of its directory.
TEST_F(DriverTest, GeocodedInternalProductNeverReplacesItsInput) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  ASSERT_EQ(run_config(config("input file = scene.tif\noutput file = internal\nimport = 1\n"
                              "geocoding = 0\nexport = 0\n",
                              "[Import]\nformat = GEOTIFF\n"))
                .status,
            0);
  const std::string before = qor_test::read_text_file(path("internal.img"));
  ChildResult r =
      run_config(config("input file = internal\nimport = 0\ngeocoding = 1\nexport = 0\n",
                        "[Geocoding]\nprojection = latlon\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(qor_test::read_text_file(path("internal.img")), before);
  EXPECT_TRUE(fs::exists(path("internal_out.img")));
  EXPECT_TRUE(fs::exists(path("internal_out.meta")));

  fs::create_directory(path("sub"));
  r = run_config(config("input file = internal\noutput file = sub/geo\nprefix = p_\n"
                        "import = 0\ngeocoding = 1\nexport = 0\n",
                        "[Geocoding]\nprojection = latlon\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(entries(path("sub")),
            (std::vector<std::string>{"p_geo.hdr", "p_geo.img", "p_geo.meta"}));
}

TEST_F(DriverTest, TestSubsetWindow) {
  product("internal", 6, 8, 1, "01");
  ChildResult r = run_config(config(
      "input file = internal\noutput file = cut\nimport = 0\nexport = 1\ntestdata = 1\n",
      "[Testdata]\nline = 1\nsample = 2\nheight = 3\nwidth = 4\n\n[Export]\nformat = GEOTIFF\n"
      "byte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(gdal_json(path("cut.tif"), "d['size']"), "[4, 3]");
  // An input of our own (no import) has its metadata beside the export too,
  // the metadata of the exported window.
  ASSERT_TRUE(fs::exists(path("cut.meta")));
  {
    qor_test::MetaPtr meta(meta_read(path("cut.meta").c_str()));
    EXPECT_EQ(meta->general->line_count, 3);
    EXPECT_EQ(meta->general->sample_count, 4);
  }
  // First sample of the window: 1 + 2 + 2 x 1.
  const ChildResult v =
      qor_test::run_child({"/usr/bin/gdallocationinfo", "-valonly", path("cut.tif"), "0", "0"});
  EXPECT_EQ(v.out, "5\n");

  const std::vector<std::string> bad = {
      "line = 0\nsample = 0\nheight = 0\nwidth = 0\n",  // the defaults: empty
      "line = 6\nsample = 0\nheight = 2\nwidth = 2\n",  // below the last line
      "line = 0\nsample = -5\nheight = 2\nwidth = 3\n", // left of the first sample
  };
  for (const std::string &window : bad) {
    fs::remove(path("cut.tif"));
    r = run_config(
        config("input file = internal\noutput file = cut\nimport = 0\nexport = 1\ntestdata = 1\n",
               "[Testdata]\n" + window + "\n[Export]\nformat = GEOTIFF\n"));
    EXPECT_EQ(r.status, 1) << window;
    EXPECT_NE(r.out.find("is empty or lies outside the product"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("cut.tif")));
  }
}

// ---- export modes ----------------------------------------------------------------

struct ExportCase {
  const char *name;
  int bands;
  const char *band_list;
  int image_data_type;
  const char *export_section;
  std::vector<std::string> files; // GeoTIFFs expected in out/
  int channels;                   // bands of the first of them
  const char *message;            // expected on standard output ("" for none)
};

TEST_F(DriverTest, ExportModes) {
  const std::vector<ExportCase> cases = {
      {"look-up table",
       1,
       "01",
       AMPLITUDE_IMAGE,
       "format = GEOTIFF\nbyte conversion = SIGMA\nrgb look up table = interferogram.lut\n",
       {"r.tif"},
       3,
       "Using TRUNCATE"},
      {"rgb banding",
       3,
       "01,02,03",
       AMPLITUDE_IMAGE,
       "format = GEOTIFF\nbyte conversion = SIGMA\nrgb banding = 03,02,01\n",
       {"r.tif"},
       3,
       "Red band  : 03"},
      {"one band",
       3,
       "01,02,03",
       AMPLITUDE_IMAGE,
       "format = GEOTIFF\nbyte conversion = NONE\nband = 02\n",
       {"r_02.tif"},
       1,
       "Exporting band \"02\""},
      {"all bands",
       3,
       "01,02,03",
       AMPLITUDE_IMAGE,
       "format = GEOTIFF\nbyte conversion = NONE\n",
       {"r_01.tif", "r_02.tif", "r_03.tif"},
       1,
       "Exporting 3 bands as separate greyscale files"},
      {"pgm with rgb repaired",
       2,
       "01,02",
       AMPLITUDE_IMAGE,
       "format = PGM\nrgb banding = 01,02,02\n",
       {},
       0,
       "Greyscale PGM output is not compatible with color options"},
      {"band with rgb repaired",
       3,
       "01,02,03",
       AMPLITUDE_IMAGE,
       "format = GEOTIFF\nbyte conversion = NONE\nrgb banding = 01,02,03\nband = 03\n",
       {"r_03.tif"},
       1,
       "Single-band output is not compatible with color options"},
  };
  for (const ExportCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    product("in", 5, 6, c.bands, c.band_list, c.image_data_type);
    const ChildResult r =
        run_config(config("input file = in\noutput file = out/r\nimport = 0\nexport = 1\n",
                          std::string("[Export]\n") + c.export_section));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    std::vector<std::string> tifs;
    for (const std::string &e : entries(path("out")))
      if (e.ends_with(".tif"))
        tifs.push_back(e);
    if (c.files.empty()) {
      // The metadata of the exported product lie beside the files.
      EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"r.meta", "r_01.pgm", "r_02.pgm"}));
      continue;
    }
    EXPECT_EQ(tifs, c.files);
    EXPECT_EQ(gdal_json(path("out/" + c.files[0]), "len(d['bands'])"), std::to_string(c.channels));
  }
}

// "PNG_GE" is its own format (an RGBA PNG with the product's metadata
// beside it), not plain PNG; an unknown keyword is refused by the checks.
TEST_F(DriverTest, ExportFormatKeywords) {
  product("in", 5, 6, 1, "01");
  for (const auto &[format, files] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"PNG_GE", {"r.hdr", "r.meta", "r.png"}}, {"PNG", {"r.meta", "r.png"}}, {"BMP", {}}}) {
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    const ChildResult r =
        run_config(config("input file = in\noutput file = out/r\nimport = 0\nexport = 1\n",
                          "[Export]\nformat = " + format + "\n"));
    if (format == "BMP") {
      // The checks refuse an unknown keyword before the export maps it.
      EXPECT_EQ(r.status, 1) << r.out;
      continue;
    }
    ASSERT_EQ(r.status, 0) << format << r.out << r.err;
    EXPECT_EQ(entries(path("out")), files) << format;
    if (format == "PNG_GE") {
      EXPECT_EQ(gdal_json(path("out/r.png"), "len(d['bands'])"), "4");
    }
  }
}

// The colour composite of a decomposition comes from share/polarimetry.cfg
// and leaves the product's own metadata as it was.
TEST_F(DriverTest, DecompositionCompositeLeavesTheProductUnchanged) {
  fs::create_directory(path("out"));
  product("fd", 5, 6, 4, "AMP,Freeman_Dbl,Freeman_Odd,Freeman_Vol", POLARIMETRIC_DECOMPOSITION);
  const std::string meta_before = qor_test::read_text_file(path("fd.meta"));
  const ChildResult r =
      run_config(config("input file = fd\noutput file = out/r\nimport = 0\nexport = 1\n",
                        "[Export]\nformat = GEOTIFF\nbyte conversion = SIGMA\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Red band  : Freeman_Dbl\nGreen band: Freeman_Vol\nBlue band : "
                       "Freeman_Odd"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(qor_test::read_text_file(path("fd.meta")), meta_before);
  // The greyscale bands and the composite go into the product's directory.
  EXPECT_EQ(entries(path("out/r")),
            (std::vector<std::string>{"Freeman3_RGB.tif", "Freeman_Dbl.tif", "Freeman_Odd.tif",
                                      "Freeman_Vol.tif", "config.txt"}));
  EXPECT_EQ(gdal_json(path("out/r/Freeman3_RGB.tif"), "len(d['bands'])"), "3");
}

// ---- steps refused by the configuration checks ---------------------------------

TEST_F(DriverTest, RefusedStepsEndTheRunBeforeAnyOutput) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  struct Case {
    const char *general;
    const char *sections;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"terrain correction = 1\n", "[Terrain correction]\ndigital elevation model = scene.tif\n",
       "Terrain correction of GeoTIFFs is not supported."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    std::string sections = c.sections;
    if (sections.find("[Import]") == std::string::npos)
      sections += "\n[Import]\nformat = GEOTIFF\n";
    else
      sections += "format = GEOTIFF\n";
    // With -output and no -log: an override file and a default log, both
    // removed at the fatal exit.
    write("run.cfg", config(std::string("input file = scene.tif\noutput file = elsewhere\n"
                                        "import = 1\ngeocoding = 0\nexport = 1\n"
                                        "status file = run.status\n") +
                                c.general,
                            sections));
    const ChildResult r = run({"-output", "out/r", "run.cfg"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(entries(system_tmp.path()).empty());
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(status(), "Error");
    EXPECT_TRUE(entries(path("out")).empty())
        << ::testing::PrintToString(entries(path("out/r/C3")));
  }
}

// A UAVSAR PolSAR product through the workflow: one import per listed
// product, each exported under its own name; GDAL judges the files. A
// list of one product keeps the plain output name, a list whose products
// were all left out by the import ends the run.
TEST_F(DriverTest, UavsarProductsEachGetTheirOutput) {
  qor_uavsar_test::write_polsar_product(dir.path().string(), path("scene.ann"));
  fs::create_directory(path("out"));
  const auto run_list = [&](const std::string &list) {
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    return run_config(
        config("input file = scene.ann\noutput file = out/r\nimport = 1\ngeocoding = 0\n"
               "export = 1\nstatus file = run.status\n",
               "[Import]\nformat = UAVSAR\nuavsar = " + list +
                   "\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  };
  ChildResult r = run_list("MLC,GRD");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_NE(log().find("2 imported files to process."), std::string::npos) << log();
  // Each product is exported as its own C3 matrix folder; GDAL reads the
  // element files: MLC powers as amplitudes, GRD powers as they are.
  const auto max_of = [](const std::string &file) {
    const ChildResult m = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom osgeo import gdal\nprint(round(float(gdal.Open(sys.argv[1])"
         ".ReadAsArray().max()), 4))",
         file});
    EXPECT_EQ(m.status, 0) << m.err;
    return m.out;
  };
  for (const char *product : {"out/r_mlc/C3", "out/r_grd/C3"}) {
    SCOPED_TRACE(product);
    EXPECT_EQ(entries(path(product)).size(), 10u); // nine elements and the matrix description
    EXPECT_EQ(gdal_json(path(std::string(product) + "/HHHH.tif"), "d['size']"), "[3, 2]");
  }
  EXPECT_EQ(max_of(path("out/r_mlc/C3/HHHH.tif")), "2.4495\n");
  EXPECT_EQ(max_of(path("out/r_grd/C3/HHHH.tif")), "6.0\n");

  r = run_list("GRD");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(max_of(path("out/r/C3/grdHHHH.tif")), "6.0\n");

  r = run_list("MLC,HGT");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(log().find("No UAVSAR HGT product."), std::string::npos) << log();
  EXPECT_TRUE(fs::exists(path("out/r_mlc/C3/HHHH.tif")));

  r = run_list("SLC");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("None of the UAVSAR products asked for (SLC) could be imported"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("SLC: ingest of SLC data is not supported"), std::string::npos) << r.out;
  EXPECT_EQ(status(), "Error");
}

// ---- external command ---------------------------------------------------------------

// The command is split into words before the names go in: an input whose
// name holds blanks, quotes and ';' reaches the program as one argument.
TEST_F(DriverTest, ExternalCommandGetsNamesWhole) {
  const std::string odd = "in 'a\" ;b";
  product(odd, 3, 4, 1, "01");
  fs::create_directory(path("out"));
  const std::string cmd =
      "workflow_external_stub " + path("args.bin") + " 0 {Input} {Output} {Log}";
  ChildResult r =
      run_config(config("input file = " + path(odd) +
                            "\noutput file = out/r\nimport = 0\nexternal = 1\n"
                            "export = 1\n",
                        "[External]\ncommand = " + cmd + "\n\n[Export]\nformat = GEOTIFF\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string args = qor_test::read_text_file(path("args.bin"));
  std::vector<std::string> words;
  for (std::size_t at = 0; at < args.size();) {
    const std::size_t end = args.find('\0', at);
    words.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(words.size(), 5u) << ::testing::PrintToString(words);
  EXPECT_EQ(words[2], path(odd));
  EXPECT_TRUE(words[3].ends_with("/external")) << words[3];
  EXPECT_EQ(words[4], words[3] + ".log");
  EXPECT_NE(log().find("---- Begin external log\nstub: first line\nstub: second line\n"
                       "---- End external log"),
            std::string::npos)
      << log();
  EXPECT_TRUE(fs::exists(path("out/r.tif")));

  // A failing program and a missing one end the run.
  for (const std::string &bad :
       {"workflow_external_stub " + path("args.bin") + " 3 {Input} {Output}",
        std::string("no_such_program_here {Input} {Output}")}) {
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    r = run_config(config("input file = " + path(odd) +
                              "\noutput file = out/r\nimport = 0\nexternal = 1\nexport = 1\n",
                          "[External]\ncommand = " + bad + "\n\n[Export]\nformat = GEOTIFF\n"));
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(entries(path("out")).empty()) << bad;
  }
}

// ---- in-process helpers ---------------------------------------------------------------

TEST(DriverHelpers, DatumNames) {
  EXPECT_EQ(str_to_datum("wgs84"), WGS84_DATUM);
  EXPECT_EQ(str_to_datum("NAD27"), NAD27_DATUM);
  EXPECT_EQ(str_to_datum("ED50"), ED50_DATUM);
  EXPECT_EQ(str_to_datum("???"), UNKNOWN_DATUM);
}

TEST(DriverHelpers, PolarimetryConfigurationSections) {
  qor_test::TempDir dir;
  const std::string file = dir.file("polarimetry.cfg");
  qor_test::write_text_file(file, "[Freeman3]\r\nred = Freeman_Dbl \r\ngreen=Freeman_Vol\r\n"
                                  "blue = Freeman_Odd\r\n[Krogager]\nred = Krogager_Kd\n"
                                  "green = Krogager_Kh\n");
  char *r = nullptr, *g = nullptr, *b = nullptr;
  EXPECT_EQ(read_polarimetry_config(file.c_str(), "freeman3", &r, &g, &b), 1);
  EXPECT_STREQ(r, "Freeman_Dbl");
  EXPECT_STREQ(g, "Freeman_Vol");
  EXPECT_STREQ(b, "Freeman_Odd");
  FREE(r), FREE(g), FREE(b);
  EXPECT_EQ(read_polarimetry_config(file.c_str(), "Krogager", &r, &g, &b), 1);
  EXPECT_STREQ(b, "") << "a missing key is an empty name";
  FREE(r), FREE(g), FREE(b);
  EXPECT_EQ(read_polarimetry_config(file.c_str(), "VanZyl3", &r, &g, &b), 0);
  FREE(r), FREE(g), FREE(b);
  EXPECT_EQ(read_polarimetry_config(dir.file("absent").c_str(), "Freeman3", &r, &g, &b), 0);
  FREE(r), FREE(g), FREE(b);
}

TEST(DriverHelpers, DecompositionByBandNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Freeman_Dbl,Freeman_Odd,Freeman_Vol", "Freeman3"},
      {"freeman2_ground,FREEMAN2_VOL", "Freeman2"},
      {"Yamaguchi4_Dbl,Yamaguchi4_Hlx,Yamaguchi4_Odd,Yamaguchi4_Vol", "Yamaguchi4"},
      {"Krogager_Kd,Krogager_Kh", ""},
  };
  for (const auto &[bands, name] : cases) {
    const int count = static_cast<int>(std::count(bands.begin(), bands.end(), ',')) + 1;
    auto meta = qor_test::make_record(2, 2, count, REAL32, bands);
    char *found = find_decomposition(meta.get());
    EXPECT_STREQ(found, name.c_str()) << bands;
    FREE(found);
  }
}

} // namespace
} // namespace driver_test
