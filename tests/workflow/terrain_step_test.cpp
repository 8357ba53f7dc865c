// The workflow's terrain-correction step through the driver program: a
// slant-range product and a GDAL-made UTM DEM GeoTIFF, terrain corrected
// with the radiometric correction, geocoded and exported; the product, the
// layover mask, the clipped DEM, the side-product bands and the listed
// intermediates judged by GDAL.

#include "../terrain/match/match_fixtures.h"
#include "driver_fixture.h"
#include "caplib.h"
#include "qor_meta.h"
#include "terrain_correct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
    int zone = 0;
    qor_test::MetaPtr dem = match_test::write_dem(path("demsrc"), sar.get(), 4000.0, 0.0, &zone);
    const meta_projection *p = dem->projection;
    // The image: the DEM's simulation (heights at the pixel centres) moved
    // by 3 samples and 2 lines, so that the matching finds it.
    {
      fs::create_directory(path("sim"));
      qor_test::write_product(path("sim/sar"), sar.get(),
                              std::vector<float>(static_cast<size_t>(scene.lines) * scene.samples));
      fs::copy_file(path("demsrc.img"), path("sim/dem.img"));
      qor_test::MetaPtr centred(meta_copy(dem.get()));
      centred->projection->startX += 0.5 * p->perX;
      centred->projection->startY += 0.5 * p->perY;
      meta_write(centred.get(), path("sim/dem.meta").c_str());
      set_qor_tmp_dir(path("sim").c_str());
      qor_test::MetaPtr meta(meta_read(path("sim/sar.meta").c_str()));
      double dt = 0, dr = 0;
      ASSERT_EQ(match_dem(meta.get(), path("sim/sar").c_str(), path("sim/dem.img").c_str(),
                          path("sim/sar").c_str(), (path("sim") + "/").c_str(), nullptr,
                          path("sim/sim").c_str(), path("sim/slant").c_str(), nullptr, nullptr, 20,
                          0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0.0, 0.0, &dt, &dr),
                0);
      set_qor_tmp_dir(".");
      const std::vector<float> sim = qor_test::read_product(path("sim/sim"));
      std::vector<float> img(sim.size(), 0.0f);
      for (int l = 0; l < scene.lines; ++l)
        for (int s = 0; s < scene.samples; ++s) {
          const int sl = l + 2, ss = s - 3;
          if (sl >= 0 && sl < scene.lines && ss >= 0 && ss < scene.samples)
            img[static_cast<size_t>(l) * scene.samples + s] =
                sim[static_cast<size_t>(sl) * scene.samples + ss] + 1.0f;
        }
      qor_test::write_product(path("sar"), sar.get(), img);
      fs::remove_all(path("sim"));
    }
    {
      std::ofstream h(path("demsrc.hdr"));
      h << "ENVI\nsamples = " << dem->general->sample_count
        << "\nlines = " << dem->general->line_count
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
           "interleave = bsq\nbyte order = 1\nmap info = {UTM, 1, 1, "
        // The heights were sampled at startX + i perX: the pixels' centres.
        << std::fixed << p->startX - 0.5 * p->perX << ", " << p->startY - 0.5 * p->perY << ", "
        << p->perX << ", " << -p->perY << ", " << zone << ", North, WGS-84}\n";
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
  auto srs_of = [&](const std::string &f) {
    return gdal_json(path(f), "int('UTM zone " + std::to_string(zone_) +
                                  "N' in d['coordinateSystem']['wkt'] or 'Transverse_Mercator' in "
                                  "d['coordinateSystem']['wkt'])");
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
  EXPECT_EQ(gdal_json(path("out/r.tif"), "d['bands'][0]['type']"), "Float32");
  // The layover mask: an RGB picture through layover_mask.lut, normal
  // pixels grey.
  EXPECT_EQ(gdal_json(path("out/r_layover_mask.tif"), "len(d['bands'])"), "3");
  const ChildResult grey =
      qor_test::run_child({"/usr/bin/python3", "-c",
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

// The geoid step: with "geoid adjust" the DEM's heights above the geoid
// become heights above the ellipsoid before the correction, so the clipped
// DEM of the run lies higher by the EGM96 undulation there (cct's).
TEST_F(TerrainStep, GeoidAdjustRaisesTheDemByTheUndulation) {
  make_scene();
  const std::string more = "\n[Geocoding]\nprojection = utm.proj\npixel spacing = 60\n"
                           "resampling = BILINEAR\n\n[Export]\nformat = GEOTIFF\n"
                           "byte conversion = NONE\n";
  for (const char *dir : {"plain", "geoid"}) {
    fs::create_directory(path("out"));
    const std::string geoid = std::string(dir) == "geoid" ? "geoid adjust = 1\n" : "";
    write("run.cfg",
          run_text("geocoding = 1\nexport = 1\n", "save terrcorr dem = 1\n" + geoid, more));
    const ChildResult r = run({"run.cfg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(path("out/r_dem.tif")));
    fs::rename(path("out"), path(dir));
  }
  // The user's DEM is untouched and nothing is left beside it.
  EXPECT_FALSE(fs::exists(path("dem_ell.img")));
  const ChildResult check = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys, subprocess, numpy as np\nfrom osgeo import gdal, osr\n"
       "p=gdal.Open(sys.argv[1]); g=gdal.Open(sys.argv[2])\n"
       "a=p.ReadAsArray().astype(float); b=g.ReadAsArray().astype(float)\n"
       // The runs' grids may start a pixel apart: compare where they meet.
       "ga=p.GetGeoTransform(); gb=g.GetGeoTransform()\n"
       "dx=int(round((gb[0]-ga[0])/ga[1])); dy=int(round((gb[3]-ga[3])/ga[5]))\n"
       "x0=max(0,dx); y0=max(0,dy); x1=min(a.shape[1],b.shape[1]+dx); "
       "y1=min(a.shape[0],b.shape[0]+dy)\n"
       "a=a[y0:y1,x0:x1]; b=b[y0-dy:y1-dy,x0-dx:x1-dx]\n"
       "m=(a!=0)&(b!=0)\n"
       "gt=p.GetGeoTransform(); x=gt[0]+gt[1]*p.RasterXSize/2; y=gt[3]+gt[5]*p.RasterYSize/2\n"
       "s=osr.SpatialReference(wkt=p.GetProjection()); t=osr.SpatialReference()\n"
       "t.ImportFromEPSG(4326); t.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
       "lon,lat,_=osr.CoordinateTransformation(s,t).TransformPoint(x,y)\n"
       "o=subprocess.run(['cct','-d','4','+proj=vgridshift','+grids=egm96_15.gtx',"
       "'+multiplier=1'],input='%.8f %.8f 0 0\\n'%(lon,lat),capture_output=True,text=True,"
       "check=True)\n"
       "n=float(o.stdout.split()[2])\n"
       "print('%d %.3f %.3f'%(m.sum(), np.median(b[m]-a[m]), n))",
       path("plain/r_dem.tif"), path("geoid/r_dem.tif")});
  int count = 0;
  double raised = 0, undulation = 0;
  ASSERT_EQ(std::sscanf(check.out.c_str(), "%d %lf %lf", &count, &raised, &undulation), 3)
      << check.out << check.err;
  EXPECT_GT(count, 100);
  EXPECT_GT(std::abs(undulation), 1.0);
  // The geoid varies by well under a metre across the small scene.
  EXPECT_NEAR(raised, undulation, 1.0) << check.out;
}

// The geoid step on whole-metre DEMs (Int16, as SRTM tiles come, and
// Int32): the DEM the correction uses holds the nearest whole metre of
// height + N by cct at every pixel judged (every 7th line and sample), in
// the DEM's own type, through the same routine as the tool.
TEST_F(TerrainStep, GeoidAdjustKeepsWholeMetreDemsOnTheNearestMetre) {
  make_scene();
  const struct {
    const char *gdal;
    data_type_t ours;
  } types[] = {{"Int16", INTEGER16}, {"Int32", INTEGER32}};
  for (const auto &t : types) {
    SCOPED_TRACE(t.gdal);
    const std::string dem = std::string("dem_") + t.gdal + ".tif";
    ChildResult r = qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-ot", t.gdal,
                                         "-a_nodata", "-32768", path("dem.tif"), path(dem)});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    std::string text = run_text("intermediates = 1\n", "geoid adjust = 1\n");
    text.replace(text.find("dem.tif"), 7, dem);
    write("run.cfg", text);
    r = run({"run.cfg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The corrected DEM in the run's kept folder.
    std::string corrected;
    for (const auto &e : fs::recursive_directory_iterator(path("out")))
      if (e.path().filename().string().ends_with("_ell.img"))
        corrected = e.path().string();
    ASSERT_FALSE(corrected.empty()) << ::testing::PrintToString(entries(path("out")));
    const std::string base = corrected.substr(0, corrected.size() - 4);
    qor_test::MetaPtr meta(meta_read((base + ".meta").c_str()));
    EXPECT_EQ(meta->general->data_type, t.ours);
    meta_write_envi_header(corrected.c_str(), meta.get());

    const ChildResult j = qor_test::run_child(
        {"/usr/bin/python3", std::string(QOR_TEST_DATA_DIR) + "/terrain/geoid_whole_metres.py",
         corrected, path(dem), "7"});
    ASSERT_EQ(j.status, 0) << j.err;
    int valid = 0, wrong = -1, kept = -1;
    double lowest = 0, highest = 0;
    char type[32] = "";
    ASSERT_EQ(std::sscanf(j.out.c_str(), "%d %d %d %lf %lf %31s", &valid, &wrong, &kept, &lowest,
                          &highest, type),
              6)
        << j.out;
    EXPECT_GT(valid, 1000);
    EXPECT_EQ(wrong, 0) << j.out;
    EXPECT_EQ(kept, 0) << j.out;
    EXPECT_STREQ(type, t.gdal);
    EXPECT_GT(std::fabs(lowest), 1.0) << j.out;
  }
}

// A void in the DEM (a block of -32767 inside the scene): the correction
// says how many pixels lie on it and marks them 5 in the layover/shadow
// mask with no data (0) in the image; with "smooth dem holes = 1" the void
// is filled first and nothing is said.
TEST_F(TerrainStep, DemVoidsAreWarnedAndMarkedOrFilled) {
  make_scene();
  const ChildResult punched = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\nd=gdal.Open(sys.argv[1],1)\na=d.ReadAsArray()\n"
       "h,w=a.shape\na[h//2-8:h//2+8,w//2-8:w//2+8]=-32767\nd.GetRasterBand(1).WriteArray(a)\n",
       path("dem.tif")});
  ASSERT_EQ(punched.status, 0) << punched.err;
  for (const char *fill : {"0", "1"}) {
    SCOPED_TRACE(std::string("smooth dem holes = ") + fill);
    fs::remove_all(path("out"));
    fs::remove(path("run.log"));
    fs::create_directory(path("out"));
    write("run.cfg",
          run_text("", std::string("save terrcorr layover mask = 1\nsmooth dem holes = ") + fill +
                           "\n"));
    const ChildResult r = run({"-log", "run.log", "run.cfg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = qor_test::read_text_file(path("run.log"));
    const std::size_t at = log.find("The DEM has voids (heights below -900 m) under ");
    const std::vector<float> mask = qor_test::read_product(path("out/r_layover_mask"));
    const std::vector<float> image = qor_test::read_product(path("out/r"));
    if (std::string(fill) == "1") {
      EXPECT_EQ(at, std::string::npos) << log;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << log;
    long said = 0;
    ASSERT_EQ(
        std::sscanf(log.c_str() + at, "The DEM has voids (heights below -900 m) under %ld", &said),
        1);
    EXPECT_GT(said, 10);
    // The marked pixels: 5 in the mask and 0 in the image, at least as many
    // as the warning counts.
    long marked = 0;
    for (std::size_t k = 0; k < mask.size() && k < image.size(); ++k)
      if (mask[k] == 5.0f && image[k] == 0.0f)
        ++marked;
    EXPECT_GE(marked, said);
  }
}

// Through the workflow's terrain-correction step: the demo's CEOS scene
// (2000 x 400, imported with multilooking) over a plane at 200 m and the
// same plane with a void of 10 x 10 pixels (-32767) at its centre, made by
// GDAL on the grid of the scene's DEM, corrected without matching, with and
// without the radiometric correction. Nothing on a plane is layover or
// shadow; the void's pixels are 5 in the mask and 0 in the image, and every
// other pixel equals that of the run over the plane without the void.
TEST_F(TerrainStep, VoidInAPlaneChangesOnlyThePixelsOnIt) {
  ChildResult r = qor_test::run_child(
      {std::string(QOR_BINARY_DIR) + "/demo/make_demo_scene", path("in"), "2000", "400"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nimport numpy as np\nfrom osgeo import gdal\nsrc=gdal.Open(sys.argv[1])\n"
       "for name, void in (('plane', False), ('void', True)):\n"
       "    d=gdal.GetDriverByName('GTiff').CreateCopy(sys.argv[2] + name + '.tif', src)\n"
       "    a=np.full((src.RasterYSize, src.RasterXSize), 200.0, np.float32)\n"
       "    h, w = a.shape\n"
       "    if void:\n"
       "        a[h//2-5:h//2+5, w//2-5:w//2+5] = -32767\n"
       "    d.GetRasterBand(1).WriteArray(a)\n",
       path("in/dem.tif"), path("")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *radiometric : {"0", "1"}) {
    SCOPED_TRACE(std::string("do radiometric = ") + radiometric);
    for (const char *dem : {"plane", "void"}) {
      const std::string out = std::string("out_") + dem + radiometric;
      fs::create_directory(path(out));
      write("run.cfg",
            driver_test::config("input file = in/scene\noutput file = " + out +
                                    "/r\nimport = 1\nterrain correction = 1\n"
                                    "status file = run.status\n",
                                "[Import]\nformat = CEOS\nradiometry = AMPLITUDE_IMAGE\n"
                                "multilook SLC = 1\n\n[Terrain correction]\n"
                                "digital elevation model = " +
                                    std::string(dem) +
                                    ".tif\nno matching = 1\nsave terrcorr layover mask = 1\n"
                                    "do radiometric = " +
                                    radiometric + "\n"));
      r = run({"run.cfg"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      ASSERT_EQ(status(), "Done");
    }
    const std::string ref = std::string("out_plane") + radiometric + "/r",
                      got = std::string("out_void") + radiometric + "/r";
    const ChildResult j = qor_test::run_child(
        {"/usr/bin/python3", std::string(QOR_TEST_DATA_DIR) + "/terrain/dem_void_judge.py",
         path(ref), path(ref + "_layover_mask"), path(got), path(got + "_layover_mask"),
         path("void.tif"), "void", "1e-6"});
    EXPECT_EQ(j.status, 0) << j.out << j.err;
  }
}

} // namespace
