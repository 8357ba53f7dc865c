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

const char *const kUsage =
    "\nUsage:\n   qor_kml_overlay [-reduction_factor <factor>] [-transparency <factor>]\n"
    "                [-colormap <look up table>] [-rgb <red>,<green>,<blue>]\n"
    "                [-polsarpro <type>] [-band <band name>] [-log <logFile>]\n"
    "                [-quiet] [-license] [-version] [-help]\n"
    "                <inFile> <outFile>\n\n";

std::string run_python(const std::string &script, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult r = qor_test::run_child(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

class KmlOverlayTest : public DriverTest {
protected:
  ChildResult overlay(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {kOverlay};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, environment(), dir.path());
  }

  // The sample UTM GeoTIFF imported into the internal product "internal".
  void import_sample() const {
    fs::copy_file(kSampleTiff, path("scene.tif"));
    const ChildResult r = run_config(
        config("input file = scene.tif\noutput file = internal\nimport = 1\ngeocoding = 0\n"
               "export = 0\n",
               "[Import]\nformat = GEOTIFF\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    fs::remove(path("run.cfg"));
    fs::remove(path("run.log"));
  }
};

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
                                      "out.meta", "out.png", "scene.tif"}));
  EXPECT_TRUE(entries(system_tmp.path()).empty());

  EXPECT_EQ(gdal_json(path("out.png"), "d['driverShortName']"), "PNG");
  EXPECT_EQ(qor_test::run_child({"/usr/bin/xmllint", "--noout", path("out.kml")}).status, 0);

  // ogrinfo: the footprint line at 7000 m and the ground overlay.
  const ChildResult info = qor_test::run_child({"/usr/bin/ogrinfo", "-al", path("out.kml")});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("LINESTRING Z ("), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(" 7000,"), std::string::npos);
  EXPECT_NE(info.out.find("icon (String) = out.png"), std::string::npos) << info.out;
  const std::string kml = qor_test::read_text_file(path("out.kml"));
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
  EXPECT_EQ(check, "ok\n");

  // Transparency 0 (the default) gives an opaque overlay; a kept log.
  const ChildResult opaque = overlay({"-log", "kml.log", "internal", "out2"});
  ASSERT_EQ(opaque.status, 0) << opaque.out << opaque.err;
  EXPECT_NE(qor_test::read_text_file(path("out2.kml")).find("<color>ffffffff</color>"),
            std::string::npos);
  EXPECT_NE(qor_test::read_text_file(path("kml.log")).find("Successful completion!"),
            std::string::npos);
}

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
  const std::string files = qor_test::read_text_file(path("run.files"));
  EXPECT_NE(files.find("KML File: named/result_overlay.kml\n"), std::string::npos) << files;
  EXPECT_NE(files.find("Output: result.tif\n"), std::string::npos) << files;
  EXPECT_EQ(gdal_json(path("result.tif"), "d['size']"), "[40, 30]");
  for (const char *name :
       {"named/result_thumb_01.png", "named/result_overlay.kml", "named/result_overlay.png"})
    EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_EQ(gdal_json(path("named/result_thumb_01.png"), "d['driverShortName']"), "PNG");
  EXPECT_NE(qor_test::read_text_file(path("named/result_overlay.kml"))
                .find("<href>result_overlay.png</href>"),
            std::string::npos);
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// The PNG's pixel spacing: the product's, times the reduction factor above
// 1024 lines; degrees count 108000 m.
TEST_F(KmlOverlayTest, PixelSpacingFollowsLinesAndUnits) {
  struct Case {
    const char *srs;
    const char *size_x, *size_y;
    const char *ulx, *uly, *lrx, *lry;
    const char *perX;
  };
  const Case cases[] = {
      {"EPSG:32633", "10", "2000", "500000", "5000000", "500125", "4975000", "100"},
      {"EPSG:4326", "20", "100", "15", "45", "15.002", "44.99", "10.8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.srs);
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
    EXPECT_NE(meta.find(std::string("perX: ") + c.perX + " "), std::string::npos) << meta;
  }
}

TEST_F(KmlOverlayTest, ArgumentRulesAndHelpPage) {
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
    const ChildResult r = overlay(args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(r.out, kUsage) << testing::PrintToString(args);
  }
  const ChildResult help = overlay({"-help"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out.rfind("\nTool name:\n   qor_kml_overlay\n\nUsage:\n   qor_kml_overlay "
                           "[-reduction_factor <factor>]",
                           0),
            0u);
  EXPECT_NE(help.out.find("See also:\n   qor_quorvane, vector_convert\n\nVersion:\n   "),
            std::string::npos);
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

TEST_F(KmlOverlayTest, MissingInputEndsWithErrorAndLeavesNothing) {
  const ChildResult r = overlay({"missing", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

TEST_F(KmlOverlayTest, ZipFilesWritesAKmzArchiveKmlFirst) {
  std::string png(70000, '\0');
  for (std::size_t i = 0; i < png.size(); ++i)
    png[i] = static_cast<char>((i * 7919) % 251);
  write("out.kml", "<?xml version=\"1.0\"?>\n<kml/>\n");
  write("out.png", png);
  ASSERT_EQ(zipFiles(path("out.kmz").c_str(), path("out.kml").c_str(), path("out.png").c_str()), 0);

  const ChildResult list = qor_test::run_child({"/usr/bin/unzip", "-l", path("out.kmz")});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::size_t kml_at = list.out.find("out.kml"), png_at = list.out.find("out.png");
  ASSERT_NE(kml_at, std::string::npos);
  ASSERT_NE(png_at, std::string::npos);
  EXPECT_LT(kml_at, png_at);
  EXPECT_EQ(run_python("import sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
                       "print([(i.filename,i.compress_type) for i in z.infolist()])\n"
                       "for n,f in (('out.kml',sys.argv[2]),('out.png',sys.argv[3])):\n"
                       "  assert z.read(n)==open(f,'rb').read(),n\n",
                       {path("out.kmz"), path("out.kml"), path("out.png")}),
            "[('out.kml', 8), ('out.png', 8)]\n");

  // A file that cannot be read: -1, and the earlier archive stays as it was.
  const std::string before = qor_test::read_text_file(path("out.kmz"));
  EXPECT_EQ(zipFiles(path("out.kmz").c_str(), path("out.kml").c_str(), path("none.png").c_str()),
            -1);
  EXPECT_EQ(qor_test::read_text_file(path("out.kmz")), before);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"out.kml", "out.kmz", "out.png"}));
}

} // namespace
