// The workflow's SAR-processing step: a raw product simulated by numpy
// focused, taken to ground range, geocoded and exported, judged by GDAL;
// the radiometry the chain continues with.

#include "driver_fixture.h"

#include "../import/level0/level0_fixture.h"
#include "../sar/focus/focus_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using driver_test::config;
using driver_test::DriverTest;
using driver_test::gdal_json;
using qor_test::ChildResult;

class SarProcessingStep : public DriverTest {
protected:
  void raw_product() {
    const std::string d = dir.path().string();
    ASSERT_EQ(focus_test::python("sim " + d + " plain"), 0);
    focus_test::write_product(d, focus_test::read_scene(d), 0, 0, 1.0f, false);
  }
};

TEST_F(SarProcessingStep, FocusedGroundRangeGeocodedExported) {
  raw_product();
  const ChildResult r = run_config(config(
      "input file = raw\noutput file = geo\nimport = 0\nsar processing = 1\ngeocoding = 1\n"
      "export = 1\nstatus file = run.status\n",
      "[SAR processing]\nradiometry = SIGMA_IMAGE\n\n[Geocoding]\nprojection = latlon\n"
      "resampling = BILINEAR\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_NE(log().find("Processed 1 patch."), std::string::npos) << log();
  const std::string tif = path("geo.tif");
  EXPECT_EQ(gdal_json(tif, "d['bands'][0]['type']"), "Float32");
  EXPECT_EQ(gdal_json(tif, "d['coordinateSystem']['wkt'].count('WGS')>0"), "True");
  // Every simulated target is the brightest point within a pixel or two of
  // where the simulator put it on the ellipsoid: geolocation through the
  // focusing, the ground-range conversion and the geocoding.
  const ChildResult where = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys,json\nsys.path.insert(0,sys.argv[2])\nimport point_targets as pt\n"
       "import numpy as np\nfrom osgeo import gdal, osr\n"
       "d=gdal.Open(sys.argv[1]);a=d.GetRasterBand(1).ReadAsArray().astype(float)\n"
       "a[~np.isfinite(a)]=-1e9\ng=d.GetGeoTransform()\n"
       "src=osr.SpatialReference();src.ImportFromEPSG(4978)\n"
       "dst=osr.SpatialReference();dst.ImportFromEPSG(4326)\n"
       "dst.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
       "ct=osr.CoordinateTransformation(src,dst)\nworst=0\n"
       "for t in json.load(open(sys.argv[3])):\n"
       "  x=pt.target_at(t['t0'],t['r0']);lon,lat,_=ct.TransformPoint(*x)\n"
       "  px=(lon-g[0])/g[1];py=(lat-g[3])/g[5];i,j=int(round(py)),int(round(px))\n"
       "  w=a[i-6:i+7,j-6:j+7];k=np.unravel_index(np.argmax(w),w.shape)\n"
       "  worst=max(worst,np.hypot(i-6+k[0]-py,j-6+k[1]-px))\n"
       "print('%.2f'%worst)",
       tif, std::string(QOR_TEST_DATA_DIR) + "/focus", path("targets.json")});
  ASSERT_EQ(where.status, 0) << where.err;
  EXPECT_LT(std::stod(where.out), 1.5) << where.out;
  std::printf("largest target offset: %s pixels\n", where.out.c_str());
}

// Point targets on the map by the workflow's two roads, both geocoded to
// UTM at 10 m: the focused amplitude taken to ground range and geocoded,
// and the deskewed amplitude terrain corrected on a flat DEM at 0 m without
// matching and geocoded. Each puts every target within a pixel of where the
// simulator put it on the ellipsoid, and within a pixel of the other. (The
// products' pixels are 20 m on the ground: what is left, up to 4 m, is
// where a target falls between them.)
TEST_F(SarProcessingStep, PointTargetsOnTheMapByBothRoads) {
  const std::string d = dir.path().string();
  ASSERT_EQ(focus_test::python("sim " + d + " map"), 0);
  // the range weighting the processor takes from a CEOS leader
  focus_test::write_product(d, focus_test::read_scene(d), 0, 0, 0.8f, false);
  // A GDAL-made DEM of zeros in the scene's UTM zone, 30 km square.
  const ChildResult dem = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys,json\nsys.path.insert(0,sys.argv[1])\nimport point_targets as pt\n"
       "import numpy as np\nfrom osgeo import gdal, osr\n"
       "t=json.load(open(sys.argv[2]))[1];x=pt.target_at(t['t0'],t['r0'])\n"
       "src=osr.SpatialReference();src.ImportFromEPSG(4978)\n"
       "ll=osr.SpatialReference();ll.ImportFromEPSG(4326)\n"
       "ll.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
       "lon,lat,_=osr.CoordinateTransformation(src,ll).TransformPoint(*x)\n"
       "utm=osr.SpatialReference();utm.ImportFromEPSG(32600+int((lon+180)//6)+1)\n"
       "utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
       "e,n,_=osr.CoordinateTransformation(src,utm).TransformPoint(*x)\n"
       "ds=gdal.GetDriverByName('GTiff').Create(sys.argv[3],1000,1000,1,gdal.GDT_Float32)\n"
       "ds.SetGeoTransform((round(e)-15000,30,0,round(n)+15000,0,-30))\n"
       "ds.SetProjection(utm.ExportToWkt())\nds.GetRasterBand(1).Fill(0)\nds=None",
       std::string(QOR_TEST_DATA_DIR) + "/focus", path("targets.json"), path("dem.tif")});
  ASSERT_EQ(dem.status, 0) << dem.err;
  // (10 m is a little finer than half the products' 20 m pixels: forced)
  const std::string geocode_export = "[Geocoding]\nprojection = utm\npixel spacing = 10\n"
                                     "resampling = BILINEAR\nforce = 1\n\n[Export]\n"
                                     "format = GEOTIFF\nbyte conversion = NONE\n";
  ChildResult r =
      run_config(config("input file = raw\noutput file = ground\nimport = 0\nsar processing = 1\n"
                        "geocoding = 1\nexport = 1\nstatus file = run.status\n",
                        geocode_export));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  r = run_config(
      config("input file = raw\noutput file = terrain\nimport = 0\nsar processing = 1\n"
             "terrain correction = 1\ngeocoding = 1\nexport = 1\n"
             "status file = run.status\n",
             "[Terrain correction]\ndigital elevation model = dem.tif\nno matching = 1\n\n" +
                 geocode_export));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  const ChildResult judged = qor_test::run_child(
      {"/usr/bin/python3",
       std::string(QOR_SOURCE_DIR) + "/tests/workflow/point_target_map_judge.py",
       path("targets.json"), path("ground.tif"), path("terrain.tif")});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  std::printf("%s", judged.out.c_str());
}

// An ERS level-0 CEOS product of random 5-bit samples (one patch of lines)
// through the workflow: imported, focused, taken to ground range, geocoded
// and exported.
TEST_F(SarProcessingStep, Level0CeosProductThroughTheWholeChain) {
  using namespace level0_test;
  constexpr int kLineBytes = 220 + 2 * 5616, kRecords = 4200;
  write_leader(path("scene.L"), {});
  write_level0_data(path("scene.D"), kRecords, kLineBytes, kRecords, [](int r, unsigned char *line) {
    ErsHeader h;
    h.binary_time = 1000u + static_cast<uint32_t>(r);
    h.dwp_code = 3200; // a first slant range of about 842 km from the leader's orbit
    const std::vector<uint8_t> hdr = ers_header(h);
    std::copy(hdr.begin(), hdr.end(), line);
    const std::vector<uint8_t> v = random_values(2 * 5616, 5, 100 + static_cast<unsigned>(r));
    std::copy(v.begin(), v.end(), line + 220);
  });
  const ChildResult r = run_config(config(
      "input file = scene\noutput file = geo\nimport = 1\nsar processing = 1\ngeocoding = 1\n"
      "export = 1\nstatus file = run.status\n",
      "[Import]\nformat = CEOS\n\n[Geocoding]\nprojection = latlon\n\n"
      "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  EXPECT_NE(log().find("Processed 1 patch."), std::string::npos) << log();
  const std::string tif = path("geo.tif");
  EXPECT_EQ(gdal_json(tif, "d['bands'][0]['type']"), "Float32");
  EXPECT_EQ(gdal_json(tif, "d['size'][0]>100 and d['size'][1]>100"), "True");
  EXPECT_EQ(gdal_json(tif, "d['coordinateSystem']['wkt'].count('WGS')>0"), "True");
}

TEST_F(SarProcessingStep, AnAlreadyFocusedProductIsSkippedAndAnUnknownRadiometryRefused) {
  product("amp", 4, 5, 1, "AMP");
  ChildResult r = run_config(config("input file = amp\noutput file = out\nimport = 0\n"
                                    "sar processing = 1\nexport = 0\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Image has already been processed - skipping SAR processing step"),
            std::string::npos)
      << r.out;
  raw_product();
  r = run_config(config("input file = raw\noutput file = out\nimport = 0\nsar processing = 1\n"
                        "export = 0\n",
                        "[SAR processing]\nradiometry = PHASE_IMAGE\n"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("radiometry not supported"), std::string::npos)
      << r.out << r.err;
}

// A raw format whose lines are longer than the signal file (a fuzzing
// find): the focusing refuses it by name before a line buffer of that
// length is made, and the run leaves no product.
TEST_F(SarProcessingStep, RawFormatOfLinesLongerThanItsFileIsRefusedByName) {
  raw_product();
  write("raw.fmt", "2061286100 1\n127.5 127.5\nn\n!\n");
  const std::vector<std::string> before = driver_test::entries(dir.path());
  const ChildResult r = run_config(
      config("input file = raw\noutput file = out\nimport = 0\nsar processing = 1\ngeocoding = 0\n"
             "export = 1\n",
             "[SAR processing]\nradiometry = AMPLITUDE_IMAGE\n\n[Export]\nformat = GEOTIFF\n"));
  const std::string all = r.out + r.err + log();
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("raw.fmt gives lines of 2061286100 bytes, but its signal data hold"),
            std::string::npos)
      << all;
  for (const std::string &name : driver_test::entries(dir.path())) {
    if (std::find(before.begin(), before.end(), name) == before.end()) {
      EXPECT_NE(name.rfind("out", 0), 0u) << name;
    }
  }
}

} // namespace
