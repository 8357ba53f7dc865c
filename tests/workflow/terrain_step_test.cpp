// The workflow's terrain-correction step through the driver program: a
// slant-range product and a GDAL-made UTM DEM GeoTIFF, terrain corrected
// with the radiometric correction, geocoded and exported; the product, the
// layover mask, the clipped DEM, the side-product bands and the listed
// intermediates judged by GDAL.

#include "../terrain/match/match_fixtures.h"
#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using driver_test::DriverTest;
using driver_test::entries;
using driver_test::gdal_json;
namespace fs = std::filesystem;
using qor_test::ChildResult;

class TerrainStep : public DriverTest {
protected:
  // The scene: a slant-range amplitude product "sar" over rolling hills and
  // the DEM as a GeoTIFF "dem.tif" made by GDAL from an ENVI raster.
  void make_scene() {
    match_test::Scene scene;
    scene.lines = 200;
    scene.samples = 200;
    qor_test::MetaPtr sar = match_test::sar_record(scene);
    std::vector<float> img(static_cast<size_t>(scene.lines) * scene.samples);
    for (size_t k = 0; k < img.size(); ++k)
      img[k] = 50.0f + static_cast<float>((k * 7919) % 37);
    qor_test::write_product(path("sar"), sar.get(), img);
    int zone = 0;
    qor_test::MetaPtr dem = match_test::write_dem(path("demsrc"), sar.get(), 4000.0, 0.0, &zone);
    const meta_projection *p = dem->projection;
    {
      std::ofstream h(path("demsrc.hdr"));
      h << "ENVI\nsamples = " << dem->general->sample_count
        << "\nlines = " << dem->general->line_count
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
           "interleave = bsq\nbyte order = 1\nmap info = {UTM, 1, 1, "
        // The heights were sampled at startX + i perX: the pixels' centres.
        << std::fixed << p->startX - 0.5 * p->perX << ", " << p->startY - 0.5 * p->perY << ", "
        << p->perX << ", " << -p->perY
        << ", " << zone << ", North, WGS-84}\n";
    }
    const ChildResult t = qor_test::run_child(
        {"/usr/bin/gdal_translate", "-q", "-of", "GTiff", path("demsrc.img"), path("dem.tif")});
    ASSERT_EQ(t.status, 0) << t.err;
    for (const char *ext : {".img", ".meta", ".hdr"})
      fs::remove(path(std::string("demsrc") + ext));
    zone_ = zone;
    write("utm.proj", "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                      "Latitude of Origin=0\nFalse Easting=500000\nFalse Northing=0\nZone=" +
                          std::to_string(zone) + "\nDatum=WGS84\n");
  }

  std::string run_text(const std::string &general, const std::string &terrain,
                       const std::string &more = "") const {
    return driver_test::config(
        "input file = sar\noutput file = out/r\nimport = 0\nterrain correction = 1\n"
        "status file = run.status\n" +
            general,
        "[Import]\nformat = QOR\n\n[Terrain correction]\ndigital elevation model = dem.tif\n" +
            terrain + more);
  }
  int zone_ = 0;
};

TEST_F(TerrainStep, CorrectedGeocodedAndExportedWithItsSideProducts) {
  make_scene();
  fs::create_directory(path("out"));
  write("run.cfg",
        run_text("geocoding = 1\nexport = 1\nintermediates = 1\n",
                 "do radiometric = 1\nsave terrcorr dem = 1\nsave terrcorr layover mask = 1\n"
                 "save incidence angles = 1\n",
                 "\n[Geocoding]\nprojection = utm.proj\npixel spacing = 60\nresampling = BILINEAR\n"
                 "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  const ChildResult r = run({"run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  const std::string epsg = "326" + std::to_string(zone_);
  auto srs_of = [&](const std::string &f) {
    return gdal_json(path(f), "d['coordinateSystem']['wkt'].count('\"EPSG\",\"" + epsg + "\"]]')");
  };
  // The product and each side product: UTM GeoTIFFs with data.
  for (const char *f : {"out/r.tif", "out/r_dem.tif", "out/r_layover_mask.tif",
                        "out/r_terrcorr_side_products_INCIDENCE_ANGLE_ELLIPSOID.tif",
                        "out/r_terrcorr_side_products_INCIDENCE_ANGLE_LOCAL.tif",
                        "out/r_terrcorr_side_products_RADIOMETRIC_CORRECTION.tif",
                        "out/r_terrcorr_side_products_COS_PHI.tif"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(fs::exists(path(f))) << ::testing::PrintToString(entries(path("out")));
    EXPECT_EQ(srs_of(f), "1");
  }
  EXPECT_EQ(gdal_json("out/r.tif", "d['bands'][0]['type']"), "Float32");
  // The layover mask: an RGB picture through layover_mask.lut, normal
  // pixels grey.
  EXPECT_EQ(gdal_json("out/r_layover_mask.tif", "len(d['bands'])"), "3");
  const ChildResult grey = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
       "a=gdal.Open(sys.argv[1]).ReadAsArray()\n"
       "g=(a[0]==128)&(a[1]==128)&(a[2]==128)\nprint(g.mean()>0.3)",
       path("out/r_layover_mask.tif")});
  EXPECT_EQ(grey.out, "True\n") << grey.err;
  // Local incidence angles around the ellipsoid's, factors around 1.
  const ChildResult stats = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\nimport numpy as np\n"
       "e=gdal.Open(sys.argv[1]).ReadAsArray();l=gdal.Open(sys.argv[2]).ReadAsArray()\n"
       "f=gdal.Open(sys.argv[3]).ReadAsArray()\nm=(e>1)&(l>1)&(f>0)\n"
       "print(round(float(np.median(e[m])),0), abs(np.median(l[m])-np.median(e[m]))<3,"
       " abs(np.median(f[m])-1)<0.1)",
       path("out/r_terrcorr_side_products_INCIDENCE_ANGLE_ELLIPSOID.tif"),
       path("out/r_terrcorr_side_products_INCIDENCE_ANGLE_LOCAL.tif"),
       path("out/r_terrcorr_side_products_RADIOMETRIC_CORRECTION.tif")});
  EXPECT_NE(stats.out.find("True True"), std::string::npos) << stats.out << stats.err;

  const std::string list = qor_test::read_text_file(path("run.files"));
  for (const char *label : {"Clipped DEM: ", "Incidence Angles: ", "Local Incidence Angles: ",
                            "Radiometric Correction: ", "Cos Phi: ", "Layover/Shadow Mask: ",
                            "Simulated SAR: ", "Output: "})
    EXPECT_NE(list.find(label), std::string::npos) << label << "\n" << list;
  // Every listed file exists.
  std::istringstream lines(list);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_TRUE(fs::exists(path(line.substr(colon + 2)))) << line;
  }
}

// Terrain correction alone: the corrected pair under the output name and
// the layover mask beside it; the refinement of the geolocation alone
// leaves the input image with refined metadata.
TEST_F(TerrainStep, CorrectionAloneAndRefinementAlone) {
  make_scene();
  fs::create_directory(path("out"));
  write("run.cfg", run_text("", "save terrcorr layover mask = 1\n"));
  ChildResult r = run({"run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  qor_test::MetaPtr tc(meta_read(path("out/r.meta").c_str()));
  EXPECT_EQ(tc->sar->image_type, 'G');
  qor_test::MetaPtr mask(meta_read(path("out/r_layover_mask.meta").c_str()));
  EXPECT_STREQ(mask->general->bands, "LAYOVER_MASK");
  EXPECT_TRUE(entries(system_tmp.path()).empty());

  fs::remove_all(path("out"));
  fs::create_directory(path("out"));
  write("run.cfg", run_text("", "refine geolocation only = 1\n"));
  r = run({"run.cfg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  qor_test::MetaPtr refined(meta_read(path("out/r.meta").c_str()));
  EXPECT_EQ(refined->sar->image_type, 'S');
  EXPECT_EQ(qor_test::read_product(path("out/r")), qor_test::read_product(path("sar")));
  qor_test::MetaPtr input(meta_read(path("sar.meta").c_str()));
  EXPECT_EQ(input->sar->time_shift, 0.0);
}

} // namespace
