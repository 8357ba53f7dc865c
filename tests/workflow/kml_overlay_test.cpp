// The KML overlay program on an imported GeoTIFF product (judged by gdalinfo,
// xmllint, ogrinfo and cs2cs), its argument rules, and the KMZ packer (judged
// by unzip and Python's zipfile).

#include "driver_fixture.h"

#include "qor_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace driver_test;

const std::string kOverlay = std::string(QOR_BINARY_DIR) + "/qor_kml_overlay";

// Compared with the whole of stdout, so each space and line break counts. The help page holds its
// own copy of these lines: a new option has to be added to both texts.
const char *const kUsage =
    "\nUsage:\n   qor_kml_overlay [-reduction_factor <factor>] [-transparency <factor>]\n"
    "                [-colormap <look up table>] [-rgb <red>,<green>,<blue>]\n"
    "                [-polsarpro <type>] [-band <band name>] [-log <logFile>]\n"
    "                [-quiet] [-license] [-version] [-help]\n"
    "                <inFile> <outFile>\n\n";

// The page ends with the version number, so raising the version changes this text too.
const char *const kHelp =
    "\nTool name:\n   qor_kml_overlay\n\n"
    "Usage:\n   qor_kml_overlay [-reduction_factor <factor>] [-transparency <factor>]\n"
    "                [-colormap <look up table>] [-rgb <red>,<green>,<blue>]\n"
    "                [-polsarpro <type>] [-band <band name>] [-log <logFile>]\n"
    "                [-quiet] [-license] [-version] [-help]\n"
    "                <inFile> <outFile>\n\n"
    "Description:\n"
    "   This program can generates KML overlay files from CEOS level one data.\n\n"
    "Required Arguments:\n"
    "   inFile\n        The QOR internal or PolSARPro data file.\n"
    "   outFile\n        The basename of the KML overlay file.\n\n"
    "Options:\n"
    "   -reduction_factor <factor>\n"
    "        Defines the factor that the pixel size is multiplied to reduce\n"
    "        the size of the output image.\n"
    "   -transparency <factor>\n"
    "        Defines the level of transparency of the overlay. Values range\n"
    "        from 0 to 100. The default value is 0.\n"
    "   -colormap <look up table>\n"
    "        Defines the look up table that is applied to generate a\n"
    "        color-coded output.\n"
    "   -rgb <red>,<green>,<blue>\n"
    "        Defines the RGB channels to form a color output, e.g. from\n"
    "        PolSARPro decompositions.\n"
    "   -polsarpro <type>\n"
    "        Defines the type of PolSARPro image data.\n"
    "        Values are: segmentation, decomposition and parameter.\n"
    "   -band <band name>\n"
    "        Defines the band name to to used from a multi-band image.\n"
    "   -log <logFile>\n"
    "        Set the name and location of the log file. Default behavior is to\n"
    "        log to a private file in the system's temporary folder, removed at\n"
    "        the end.\n"
    "   -quiet\n"
    "        Suppresses most non-essential output.\n"
    "   -license\n"
    "        Print copyright and license for this software then exit.\n"
    "   -version\n"
    "        Print version and copyright then exit.\n"
    "   -help\n"
    "        Print this help page and exit.\n\n"
    "Limitations:\n"
    "   Level 0 data is not yet supported.  GeoTIFF SAR files created by QOR tools\n"
    "   do not contain SAR related data and this prevents certain processing:\n"
    "   terrain correction etc. when importing and processing from the GeoTIFF\n"
    "   format.\n\n"
    "See also:\n   qor_quorvane, vector_convert\n\n"
    "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n";

// Runs a script with the arguments as sys.argv[1] onwards. A failed Python assert ends the script
// with a non-zero status, which is reported here with its traceback. The check is not fatal, so
// callers also compare the returned output with the word the script prints last.
std::string run_python(const std::string &script, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult r = qor_test::run_child(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Two folders matter to these tests: dir, where the programs run and leave their results, and
// system_tmp, which is expected to be empty after a run. The helpers remove what they put in
// either, so that a test can list the exact contents.
class KmlOverlayTest : public DriverTest {
protected:
  // The child runs inside dir, so the bare file names in the arguments are relative to it.
  ChildResult overlay(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {kOverlay};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, environment(), dir.path());
  }

  // The sample UTM GeoTIFF imported into the internal product "internal".
  void import_sample() const { import_tiff(kSampleTiff, "internal"); }

  // A GeoTIFF imported into the internal product `name`.
  void import_tiff(const std::string &tiff, const std::string &name) const {
    // The suffix keeps the source apart from the product's own files, which take the plain name.
    fs::copy_file(tiff, path(name + "_source.tif"));
    const ChildResult r =
        run_config(config("input file = " + name + "_source.tif\noutput file = " + name +
                              "\nimport = 1\ngeocoding = 0\nexport = 0\n",
                          "[Import]\nformat = GEOTIFF\n"));
    // A fatal assertion in a helper leaves only the helper. The calling test goes on, and its
    // later checks then fail for want of the product.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The source, the configuration and its log go, so only the product's files remain for tests
    // that compare the folder's listing.
    for (const std::string &gone : {name + "_source.tif", std::string("run.cfg"),
                                    std::string("run.log")})
      fs::remove(path(gone));
  }

  // A small UTM GeoTIFF of `bands` bands made by GDAL, imported as `name`.
  void import_bands(const std::string &name, int bands) const {
    // The source is built outside dir and deleted after the import, since tests later require
    // system_tmp to be empty.
    const std::string tiff = system_tmp.file(name + ".tif");
    // The corners span 400 m by 300 m over 40 by 30 pixels, which makes square pixels of 10 m in
    // UTM zone 33 north.
    ASSERT_EQ(qor_test::run_child({"/usr/bin/gdal_create", "-of", "GTiff", "-outsize", "40", "30",
                                   "-bands", std::to_string(bands), "-ot", "Byte", "-burn", "20",
                                   "-burn", "90", "-burn", "160", "-burn", "230", "-a_srs",
                                   "EPSG:32633", "-a_ullr", "500000", "5000300", "500400",
                                   "5000000", tiff})
                  .status,
              0);
    import_tiff(tiff, name);
    fs::remove(tiff);
  }

  // Everything written by a run, then the run's [General] and [Export] lines.
  std::string run_thumbnail(const std::string &input, const std::string &general,
                            const std::string &export_lines) const {
    // The extra lines are appended to the end of each section, so they belong to [General] and
    // [Export] without a heading of their own. Import and geocoding are off: the input must
    // already be an internal product.
    const ChildResult r = run_config(
        config("input file = " + input + "\noutput file = result\nthumbnail = 1\n"
               "status file = run.status\nimport = 0\ngeocoding = 0\nexport = 1\n" +
                   general,
               "[Export]\nformat = GEOTIFF\n" + export_lines));
    // gtest's fatal assertions need a void function, and this one returns the output, so a failed
    // run is only recorded and the caller's checks still run.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out + r.err;
  }
};

// Follows one overlay from the command line to the map: the files left behind, the PNG, the KML's
// structure and colour, and finally its position, computed independently by cs2cs.
TEST_F(KmlOverlayTest, OverlayOfImportedGeoTiffPlacesThePngOnTheGlobe) {
  import_sample();
  const ChildResult r = overlay({"-transparency", "50", "internal", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("A system independent zipping function is currently not available.\n"
                       "For the moment the KML and PNG files need to be manually zipped "
                       "together.\n\n"),
            std::string::npos);
  // Nothing else left behind: no log, no working folder, no KMZ (pack flag 0).
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"internal.hdr", "internal.img", "internal.meta", "out.kml",
                                      "out.meta", "out.png"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());

  EXPECT_EQ(gdal_json(path("out.png"), "d['driverShortName']"), "PNG");
  // With --noout, xmllint checks only that the XML is well formed; it does not validate against
  // the KML schema.
  EXPECT_EQ(qor_test::run_child({"/usr/bin/xmllint", "--noout", path("out.kml")}).status, 0);

  // ogrinfo: the footprint line at 7000 m and the ground overlay.
  const ChildResult info = qor_test::run_child({"/usr/bin/ogrinfo", "-al", path("out.kml")});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("LINESTRING Z ("), std::string::npos) << info.out;
  // The leading space and trailing comma pin 7000 as a whole height value at the end of a
  // coordinate triple, not as digits inside a longitude or latitude.
  EXPECT_NE(info.out.find(" 7000,"), std::string::npos);
  EXPECT_NE(info.out.find("icon (String) = out.png"), std::string::npos) << info.out;
  const std::string kml = qor_test::read_text_file(path("out.kml"));
  // KML writes colours as alpha, blue, green, red. A transparency of 50 leaves half of 255, or
  // 127.5, which rounds up to 128, hex 80. The white in the other three parts leaves the image's
  // own colours unchanged.
  EXPECT_NE(kml.find("<color>80ffffff</color>"), std::string::npos);
  EXPECT_NE(kml.find("<width>2</width>"), std::string::npos);

  // The LatLonBox against the PNG's map box taken through cs2cs.
  const std::string check =
      run_python("import re,subprocess,sys\n"
                 "m=open(sys.argv[1]).read(); k=open(sys.argv[2]).read()\n"
                 "g=lambda key:float(re.search(r'\\b'+key+r':\\s*(\\S+)',m).group(1))\n"
                 "x0,y0,px,py=g('startX'),g('startY'),g('perX'),g('perY')\n"
                 "n,s=int(g('line_count')),int(g('sample_count'))\n"
                 "pts=[(x0,y0),(x0+s*px,y0),(x0,y0+n*py),(x0+s*px,y0+n*py)]\n"
                 "o=subprocess.run(['cs2cs','-f','%.8f','+proj=eqc','+datum=WGS84','+to',"
                 "'+proj=longlat','+datum=WGS84'],input=''.join('%r %r\\n'%p for p in pts),"
                 "capture_output=True,text=True,check=True).stdout.split('\\n')\n"
                 "ll=[tuple(map(float,l.split()[:2])) for l in o if l.strip()]\n"
                 "want={'north':max(p[1] for p in ll),'south':min(p[1] for p in ll),"
                 "'east':max(p[0] for p in ll),'west':min(p[0] for p in ll)}\n"
                 "for key,v in want.items():\n"
                 "  got=float(re.search('<'+key+'>(.*?)</'+key+'>',k).group(1))\n"
                 "  assert abs(got-v)<1e-4,(key,got,v)\n"
                 "print('ok')\n",
                 {path("out.meta"), path("out.kml")});
  // The script takes the four corners of the PNG from its metadata, converts them from the
  // equirectangular projection to degrees and compares their extremes with the box in the KML.
  // Using the minimum and maximum makes the check independent of the sign of perY. The tolerance
  // of 1e-4 degrees is about 11 m on the ground. If an assert fails, "ok" is not printed.
  EXPECT_EQ(check, "ok\n");

  // Transparency 0 (the default) gives an opaque overlay; a kept log.
  const ChildResult opaque = overlay({"-log", "kml.log", "internal", "out2"});
  ASSERT_EQ(opaque.status, 0) << opaque.out << opaque.err;
  EXPECT_NE(qor_test::read_text_file(path("out2.kml")).find("<color>ffffffff</color>"),
            std::string::npos);
  EXPECT_NE(qor_test::read_text_file(path("kml.log")).find("Successful completion!"),
            std::string::npos);
}

// With a named temporary folder and intermediates kept, the thumbnail and overlay can be inspected
// after the run. The driver produces the overlay through a nested run, which must not disturb the
// outer run's own records.
TEST_F(KmlOverlayTest, RunWithThumbnailWritesThumbnailAndOverlayIntoTheNamedFolder) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const ChildResult r = run_config(
      config("input file = scene.tif\noutput file = result\ntmp dir = named\nthumbnail = 1\n"
             "intermediates = 1\nstatus file = run.status\nimport = 1\ngeocoding = 0\n"
             "export = 1\n",
             "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The outer run is unchanged by the nested one: its status and its list.
  EXPECT_EQ(status(), "Done");
  // Both entries must be in the same list: the nested overlay adds its KML file and does not
  // replace the exported product's line.
  const std::string files = qor_test::read_text_file(path("run.files"));
  EXPECT_NE(files.find("KML File: named/result_overlay.kml\n"), std::string::npos) << files;
  EXPECT_NE(files.find("Output: result.tif\n"), std::string::npos) << files;
  // The full export keeps the sample's size of 40 by 30, unaffected by the scaling of the
  // thumbnail made in the same run.
  EXPECT_EQ(gdal_json(path("result.tif"), "d['size']"), "[40, 30]");
  for (const char *name :
       {"named/result_thumb_01.png", "named/result_overlay.kml", "named/result_overlay.png"})
    EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_EQ(gdal_json(path("named/result_thumb_01.png"), "d['driverShortName']"), "PNG");
  // The link holds the bare file name without the folder, so the KML and its PNG can be moved
  // together and still find each other.
  EXPECT_NE(qor_test::read_text_file(path("named/result_overlay.kml"))
                .find("<href>result_overlay.png</href>"),
            std::string::npos);
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// The PNG's pixel spacing: the product's, times the reduction factor above
// 1024 lines; degrees count 108000 m.
TEST_F(KmlOverlayTest, PixelSpacingFollowsLinesAndUnits) {
  // The sizes, corners and spacing are kept as text, since they go unchanged into the gdal_create
  // arguments and the metadata search.
  struct Case {
    const char *srs;
    const char *size_x, *size_y;
    const char *ulx, *uly, *lrx, *lry;
    const char *perX;
  };
  // First case: 125 m over 10 columns is 12.5 m, and 2000 lines exceed 1024, so the factor of 8
  // applies: 100 m. Second case: 0.002 degrees over 20 columns is 0.0001 degrees, times 108000 is
  // 10.8 m; with 100 lines no reduction applies.
  const Case cases[] = {
      {"EPSG:32633", "10", "2000", "500000", "5000000", "500125", "4975000", "100"},
      {"EPSG:4326", "20", "100", "15", "45", "15.002", "44.99", "10.8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.srs);
    // Both cases use the same names, so the earlier files must go first, or an old ov.meta could
    // satisfy the check. On the first pass there is nothing to delete, which fs::remove reports
    // without an error.
    for (const char *name : {"grid.tif", "run.cfg", "run.log", "grid.img", "grid.meta", "grid.hdr",
                             "ov.png", "ov.meta", "ov.kml"})
      fs::remove(path(name));
    ASSERT_EQ(qor_test::run_child({"/usr/bin/gdal_create", "-of", "GTiff", "-outsize", c.size_x,
                                   c.size_y, "-ot", "Float32", "-burn", "5", "-a_srs", c.srs,
                                   "-a_ullr", c.ulx, c.uly, c.lrx, c.lry, path("grid.tif")})
                  .status,
              0);
    ASSERT_EQ(run_config(config("input file = grid.tif\noutput file = grid\nimport = 1\n"
                                "geocoding = 0\nexport = 0\n",
                                "[Import]\nformat = GEOTIFF\n"))
                  .status,
              0);
    const ChildResult r = overlay({"grid", "ov"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string meta = qor_test::read_text_file(path("ov.meta"));
    // The space after the number closes it, so that an expected 100 does not match 1000 or 100.5.
    EXPECT_NE(meta.find(std::string("perX: ") + c.perX + " "), std::string::npos) << meta;
  }
}

TEST_F(KmlOverlayTest, ArgumentRulesAndHelpPage) {
  // Each list breaks one rule of the command line. None of the named files exist, but the expected
  // answer is the usage text, so the arguments must be judged before the input is opened.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"in"},
      {"in", "out", "extra"},
      {"-band", "in", "out"},               // option value missing
      {"-band", "-x", "in", "out"},         // value begins with '-'
      {"in", "-band", "b", "out"},          // a single option not first
      {"-quiet", "in", "out", "-band", "b"} // options after the files
  };
  for (const auto &args : bad) {
    // The usage text has to be the whole of stdout, so no banner or other message may come before
    // it, and the exit status is 1.
    const ChildResult r = overlay(args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(r.out, kUsage) << testing::PrintToString(args);
  }
  // The help page wins over -quiet before it and over file names after it. It also ends with
  // status 1, so a script cannot tell help from a usage error by the status.
  for (const char *option : {"-help", "--help", "-h"}) {
    const ChildResult help = overlay({"-quiet", option, "in", "out"});
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.out, kHelp) << option;
  }
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// Only a non-zero status is required, without fixing the value or the message. What matters is
// that neither folder keeps a log, a configuration or a partial result.
TEST_F(KmlOverlayTest, MissingInputEndsWithErrorAndLeavesNothing) {
  const ChildResult r = overlay({"missing", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// Calls the packer directly in the test process, then has separate readers open the archive:
// unzip, Python's zipfile and GDAL. A mistake in the archive's structure would have to escape all
// three.
TEST_F(KmlOverlayTest, ZipFilesWritesAKmzArchiveKmlFirst) {
  // The content need not be a real PNG, as the packer is only expected to carry bytes. At 70000
  // bytes it is larger than 64 KiB, and the pattern repeats every 251 bytes, so deflate has
  // something to compress.
  std::string png(70000, '\0');
  for (std::size_t i = 0; i < png.size(); ++i)
    png[i] = static_cast<char>((i * 7919) % 251);
  write("out.kml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                   "<Placemark><name>footprint</name><LineString><coordinates>\n"
                   "15,45,7000 15.1,45,7000 15.1,45.1,7000\n"
                   "</coordinates></LineString></Placemark>\n</Document></kml>\n");
  write("out.png", png);
  ASSERT_EQ(zipFiles(path("out.kmz").c_str(), path("out.kml").c_str(), path("out.png").c_str()), 0);

  const ChildResult list = qor_test::run_child({"/usr/bin/unzip", "-l", path("out.kmz")});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::size_t kml_at = list.out.find("out.kml"), png_at = list.out.find("out.png");
  ASSERT_NE(kml_at, std::string::npos);
  ASSERT_NE(png_at, std::string::npos);
  // The listing follows the archive's directory, so the positions of the names give the order of
  // the entries. KMZ readers take the first KML file as the main document.
  EXPECT_LT(kml_at, png_at);
  // testzip reads each entry and checks its CRC. Method 8 is deflate, and the names must be bare:
  // the full paths given to zipFiles must not end up in the archive. The script then compares the
  // contents with the source files byte for byte.
  EXPECT_EQ(run_python("import sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
                       "print([(i.filename,i.compress_type) for i in z.infolist()])\n"
                       "for n,f in (('out.kml',sys.argv[2]),('out.png',sys.argv[3])):\n"
                       "  assert z.read(n)==open(f,'rb').read(),n\n",
                       {path("out.kmz"), path("out.kml"), path("out.png")}),
            "[('out.kml', 8), ('out.png', 8)]\n");
  // Every entry carries the time of writing: a valid date, within minutes of now.
  EXPECT_EQ(run_python("import sys,zipfile,datetime\n"
                       "now=datetime.datetime.now()\n"
                       "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                       "  d=datetime.datetime(*i.date_time)\n"
                       "  assert abs((now-d).total_seconds())<600,(i.filename,i.date_time)\n"
                       "print('dated')\n",
                       {path("out.kmz")}),
            "dated\n");
  // The same comparison through unzip, whose -p option writes only the entry's bytes to stdout.
  for (const char *name : {"out.kml", "out.png"}) {
    const ChildResult entry = qor_test::run_child({"/usr/bin/unzip", "-p", path("out.kmz"), name});
    EXPECT_EQ(entry.out, qor_test::read_text_file(path(name))) << name;
  }
  // A KMZ reader finds the placemark inside the archive.
  const ChildResult info = qor_test::run_child(
      {"/usr/bin/ogrinfo", "-al", path("out.kmz")});
  ASSERT_EQ(info.status, 0) << info.err;
  // The check names the driver, so the test needs a GDAL built with LIBKML.
  EXPECT_NE(info.out.find("using driver `LIBKML' successful"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Name (String) = footprint"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("LINESTRING Z (15 45 7000,"), std::string::npos) << info.out;

  // A file that cannot be read: -1, and the earlier archive stays as it was.
  const std::string before = qor_test::read_text_file(path("out.kmz"));
  // The KML is readable and only the PNG is absent, so the failure may come after packing has
  // begun. That is when an archive written straight over the old one would already be damaged.
  EXPECT_EQ(zipFiles(path("out.kmz").c_str(), path("out.kml").c_str(), path("none.png").c_str()),
            -1);
  EXPECT_EQ(qor_test::read_text_file(path("out.kmz")), before);
  // The exact listing also shows that the failed call left no half-written file under another
  // name.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"out.kml", "out.kmz", "out.png"}));
}

// A multi-band product gives one PNG per band unless the bands form one
// colour image: the overlay names the PNG it shows.
TEST_F(KmlOverlayTest, OverlayOfSeveralBandsNamesThePngItShows) {
  import_bands("three", 3);
  struct Case {
    std::vector<std::string> args;
    const char *png;
  };
  // Without options the overlay shows the first band's PNG, and with -band the chosen one, each
  // with the band's name as suffix. Three bands joined by -rgb make one image, so the suffix
  // disappears.
  const Case cases[] = {
      {{"three", "ov"}, "ov_01.png"},
      {{"-band", "02", "three", "ov"}, "ov_02.png"},
      {{"-rgb", "01,02,03", "three", "ov"}, "ov.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.png);
    const ChildResult r = overlay(c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The message, the link in the KML and the file on disk must all agree on the name.
    EXPECT_NE(r.out.find(std::string("Generated ") + c.png + " ...\n"), std::string::npos)
        << r.out;
    EXPECT_NE(qor_test::read_text_file(path("ov.kml"))
                  .find(std::string("<href>") + c.png + "</href>"),
              std::string::npos);
    EXPECT_EQ(gdal_json(path(c.png), "d['driverShortName']"), "PNG");
    // Deletes the files whose names begin with "ov" and leaves the product alone, so the next case
    // cannot pass on a PNG from this one.
    for (const auto &e : entries(dir.path()))
      if (e.rfind("ov", 0) == 0)
        fs::remove(path(e));
  }
  // The overlays must leave their input as it was, with its three bands.
  EXPECT_EQ(gdal_json(path("three.img"), "len(d['bands'])"), "3");
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// PolSARpro input: the ".bin" suffix added to a bare name, and the refusals
// of option combinations that cannot work.
TEST_F(KmlOverlayTest, PolSARproInputRefusesWhatCannotWork) {
  const std::string header = "ENVI\nsamples = 4\nlines = 3\nbands = 1\nheader offset = 0\n"
                             "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
                             "byte order = 0\n";
  // Four samples by three lines of 32-bit floats make the 48 bytes that the header describes.
  write("flat.bin", std::string(48, '\0'));
  write("flat.bin.hdr", header);
  write("map.bin", std::string(48, '\0'));
  write("map.bin.hdr", header + "map info = {UTM, 1, 1, 500000, 5000000, 10, 10, 33, North, "
                                "WGS-84}\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first two cases expect the same full path, which shows that "flat" and "flat.bin" lead to
  // one file. The last one names the header instead and must still reach the check of the options.
  const Case cases[] = {
      {{"flat", "ov"}, "PolSARPro data (" + path("flat.bin") + ") is not map projected\n"},
      {{"flat.bin", "ov"}, "PolSARPro data (" + path("flat.bin") + ") is not map projected\n"},
      {{"-colormap", "interferogram.lut", "-rgb", "a,b,c", "map", "ov"},
       "Only colormap or rgb option can be chosen. Not both.\n"},
      {{"-colormap", "interferogram.lut", "map.bin", "ov"},
       "When applying a colormap to PolSARPro data, the PolSARPro\n"
       "data type needs to be defined as well.\n"},
      {{"-rgb", "a,b,c", "map", "ov"},
       "For PolSARPro decomposition the RGB channels need to be \ndefined as well.\n"},
      {{"-rgb", "a,b,c", "-polsarpro", "parameter", "map.bin.hdr", "ov"},
       "For PolSARPro decomposition the RGB channels need to be \ndefined as well.\n"},
  };
  // Listed once before the loop: each refusal has to leave the folder exactly as the test set it
  // up, with no output or log added.
  const std::vector<std::string> before = entries(dir.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ChildResult r = overlay(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(system_tmp.path()).empty());
  }
}

// A line break in a name would plant keys in the temporary configurations:
// refused before anything is written.
TEST_F(KmlOverlayTest, NamesWithALineBreakAreRefused) {
  import_sample();
  const std::vector<std::string> before = entries(dir.path());
  // The break is tried in an option's value, in the output name and as a lone carriage return,
  // which must count as a line break as well as the newline does.
  const std::vector<std::vector<std::string>> cases = {
      {"-band", "01\nimport = 1", "internal", "ov"},
      {"internal", "ov\n[Export]"},
      {"-colormap", "x.lut\rformat = TIFF", "internal", "ov"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ChildResult r = overlay(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find("holds a line break"), std::string::npos) << r.out << r.err;
    // An unchanged listing proves that the name was checked before any configuration, log or
    // output was created in the folder.
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(system_tmp.path()).empty());
  }
}

// The run's thumbnail of a UAVSAR product: the PNG, but no overlay.
TEST_F(KmlOverlayTest, ThumbnailOfUavsarProductSkipsTheOverlay) {
  import_sample();
  const std::string meta = qor_test::read_text_file(path("internal.meta"));
  const std::size_t at = meta.find("sensor: ");
  ASSERT_NE(at, std::string::npos);
  // Replaces the rest of the sensor line up to its line break and keeps all other metadata. The
  // product still has its geolocation, so the sensor's name is the only reason left to skip the
  // overlay.
  write("internal.meta",
        meta.substr(0, at) + "sensor: UAVSAR" + meta.substr(meta.find('\n', at)));
  const std::string out = run_thumbnail("internal", "", "");
  EXPECT_NE(out.find("Skipping KML Overlay Generation for UAVSAR\n"), std::string::npos) << out;
  // No KML line may appear in the list of files, as that would announce a file that was not made.
  EXPECT_EQ(qor_test::read_text_file(path("run.files")).find("KML File"), std::string::npos);
  // The exporter's own name: one band gives no band suffix.
  EXPECT_EQ(gdal_json(path("result_thumb.png"), "d['driverShortName']"), "PNG");
  EXPECT_FALSE(fs::exists(path("result_overlay.kml")));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// An internal product without any geolocation (a bare image) still gets its
// thumbnail and completes; only the overlay is left out.
TEST_F(KmlOverlayTest, ThumbnailOfImageWithoutGeolocationSkipsTheOverlay) {
  // A hand-written minimum: a general block with no projection or other source of position. Two
  // lines of two 32-bit floats account for the 16 zero bytes of the image.
  write("bare.meta", "meta_version: 3.50\n\ngeneral {\n    data_type: REAL32\n"
                     "    image_data_type: AMPLITUDE_IMAGE\n    band_count: 1\n    bands: AMP\n"
                     "    line_count: 2\n    sample_count: 2\n}\n");
  write("bare.img", std::string(16, '\0'));
  const std::string out = run_thumbnail("bare", "", "");
  EXPECT_NE(out.find("Skipping KML Overlay Generation: the image has no geolocation\n"),
            std::string::npos)
      << out;
  // A skipped overlay must not count as a failure: the run still reports success and the export is
  // written at its full 2 by 2 size.
  EXPECT_NE(out.find("Successful completion!"), std::string::npos) << out;
  EXPECT_EQ(qor_test::read_text_file(path("run.files")).find("KML File"), std::string::npos);
  EXPECT_EQ(gdal_json(path("result.tif"), "d['size']"), "[2, 2]");
  EXPECT_FALSE(fs::exists(path("result_overlay.kml")));
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// Colour thumbnails: a look-up table gives one colour PNG and no overlay;
// true and false colour of an optical product take bands 3-2-1 and 4-3-2.
TEST_F(KmlOverlayTest, ColourThumbnails) {
  import_sample();
  const std::string lut = run_thumbnail("internal", "", "rgb look up table = interferogram.lut\n");
  EXPECT_EQ(gdal_json(path("result_thumb.png"), "[d['driverShortName'], len(d['bands'])]"),
            "['PNG', 3]");
  EXPECT_EQ(qor_test::read_text_file(path("run.files")).find("KML File"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("result_overlay.kml")));

  // Four bands of ramps: band 1 rises to the east, 2 to the south, 3 to the
  // west, 4 to the north. The exporter stretches each channel on its own, so
  // the directions in which the PNG's channels rise tell the bands apart.
  std::string raw;
  // The loops run band, line, sample, the order of the bsq interleave in the header below. The
  // largest values are 5 * 39 = 195 and 8 * 29 = 232, so each ramp fits a byte without wrapping,
  // which would reverse its direction somewhere.
  for (int b = 0; b < 4; ++b)
    for (int l = 0; l < 30; ++l)
      for (int s = 0; s < 40; ++s)
        raw += static_cast<char>(b == 0 ? 5 * s : b == 1 ? 8 * l : b == 2 ? 5 * (39 - s) : 8 * (29 - l));
  write("ramps.raw", raw);
  write("ramps.hdr", "ENVI\nsamples = 40\nlines = 30\nbands = 4\nheader offset = 0\n"
                     "file type = ENVI Standard\ndata type = 1\ninterleave = bsq\n"
                     "byte order = 0\nmap info = {UTM, 1, 1, 500000, 5000300, 10, 10, 33, "
                     "North, WGS-84}\n");
  const std::string ramps = system_tmp.file("ramps.tif");
  ASSERT_EQ(qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-of", "GTiff",
                                 path("ramps.raw"), ramps})
                .status,
            0);
  // The .aux.xml file may or may not have been written by GDAL; removing an absent file does no
  // harm.
  for (const char *name : {"ramps.raw", "ramps.hdr", "ramps.raw.aux.xml"})
    fs::remove(path(name));
  import_tiff(ramps, "optical");
  fs::remove(ramps);
  const std::string meta = qor_test::read_text_file(path("optical.meta"));
  // The imported metadata gets an optical block by hand, so that the run treats the ramps as an
  // optical product, which the true and false colour options are meant for.
  write("optical.meta", meta + "optical {\n    pointing: Nadir\n    off_nadir_angle: 0\n"
                               "    correction_level: R\n    cloud_percentage: 0\n"
                               "    sun_azimuth_angle: 0\n    sun_elevation_angle: 45\n}\n");
  struct Case {
    const char *key;
    const char *rises; // per channel: change to the east, change to the south
  };
  // True colour puts band 3 in red, falling to the east (-0), band 2 in green, rising to the south
  // (0+), and band 1 in blue, rising to the east (+0). False colour begins with band 4, which
  // falls to the south (0-), followed by bands 3 and 2.
  for (const Case &c : {Case{"truecolor", "-0 0+ +0"}, Case{"falsecolor", "0- -0 0+"}}) {
    SCOPED_TRACE(c.key);
    const std::string out = run_thumbnail("optical", "intermediates = 1\ntmp dir = kept\n",
                                          std::string(c.key) + " = 1\n");
    const std::string png = path("kept/result_thumb.png");
    EXPECT_EQ(gdal_json(png, "len(d['bands'])"), "3") << out;
    // For each channel the script compares columns 50 and 450 on row 190, then rows 50 and 330 on
    // column 250, and prints only the signs. The contrast stretch changes the values but not these
    // directions. The points lie outside 40 by 30, so the thumbnail must be an enlarged image.
    EXPECT_EQ(run_python("import subprocess,sys\n"
                         "v=lambda b,x,y:int(subprocess.run(['gdallocationinfo','-valonly','-b',"
                         "str(b),sys.argv[1],str(x),str(y)],capture_output=True,text=True,"
                         "check=True).stdout)\n"
                         "sign=lambda d:'+' if d>0 else '-' if d<0 else '0'\n"
                         "print(' '.join(sign(v(b,450,190)-v(b,50,190))+sign(v(b,250,330)-"
                         "v(b,250,50)) for b in (1,2,3)))\n",
                         {png}),
              std::string(c.rises) + "\n");
    // Unlike the look-up table, these two colour modes still produce an overlay, and the list must
    // name it in the kept folder.
    EXPECT_NE(qor_test::read_text_file(path("run.files")).find("KML File: kept/result_overlay.kml"),
              std::string::npos);
    // Without this the false colour pass could read the PNG left by the true colour one.
    fs::remove_all(path("kept"));
  }
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

} // namespace
