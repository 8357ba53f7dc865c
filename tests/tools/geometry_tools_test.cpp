// qor_geocode, geoid_correct, latlon_to_linesamp, geoloc_shift, to_slant and
// slant_to_ground as processes: outputs judged by gdalwarp, cct and
// gdaltransform, the shifts against the pixel geometry, the range tools'
// command lines as they reach the library (recorded) and one real run each.

#include "tools_fixture.h"

#include "../terrain/match/match_fixtures.h"
#include "envi.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

// A GDAL-made Float32 ramp, UTM zone 33 north, of the given pixel size and
// western edge.
std::string make_ramp_script(const char *name, double pixel, double x0) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "import numpy as np\n"
                "from osgeo import gdal, osr\n"
                "r, c = np.mgrid[0:40, 0:50]\n"
                "d = gdal.GetDriverByName('GTiff').Create('%s', 50, 40, 1, gdal.GDT_Float32)\n"
                "d.SetGeoTransform((%.1f, %g, 0, 4500600, 0, -%g))\n"
                "s = osr.SpatialReference(); s.ImportFromEPSG(32633)\n"
                "d.SetProjection(s.ExportToWkt())\n"
                "d.GetRasterBand(1).WriteArray((r * 50 + c + 0.25).astype(np.float32))\n"
                "d = None\n",
                name, x0, pixel, pixel);
  return text;
}

// Compares a geocoded product with gdalwarp -r bilinear of the source on the
// same grid: prints the number of pixels compared, the largest difference
// and the output's lowest value.
const char *const kCompareWarp = R"PY(
import sys, subprocess, numpy as np
from osgeo import gdal
ours, src, srs = sys.argv[1], sys.argv[2], sys.argv[3]
o = gdal.Open(ours); gt = o.GetGeoTransform(); a = o.ReadAsArray().astype(float)
nx, ny = o.RasterXSize, o.RasterYSize
te = [gt[0], gt[3] + ny * gt[5], gt[0] + nx * gt[1], gt[3]]
subprocess.run(['gdalwarp', '-q', '-overwrite', '-r', 'bilinear', '-et', '0', '-t_srs', srs,
                '-te'] + ['%.12f' % v for v in te] + ['-ts', str(nx), str(ny),
                '-dstnodata', '-9999', '-ot', 'Float32', '-of', 'ENVI', src, 'warped.img'],
               check=True)
g = gdal.Open('warped.img').ReadAsArray().astype(float)
# Pixels whose bilinear neighbourhood lies inside the source on both sides.
v = g != -9999
inner = v.copy()
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        inner &= np.roll(np.roll(v, dy, 0), dx, 1)
inner[0, :] = inner[-1, :] = inner[:, 0] = inner[:, -1] = False
d = np.abs(a - g)[inner]
print(int(inner.sum()), float(d.max()), a.min(), a.shape[0] * a.shape[1])
)PY";

class GeometryTools : public ToolTest {
protected:
  void import_ramp(const char *name, double pixel, double x0 = 499000) const {
    const std::string tif = std::string(name) + ".tif";
    python(make_ramp_script(tif.c_str(), pixel, x0));
    const ChildResult r = run("qor_import", {"-format", "geotiff", tif, name});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void envi_header(const std::string &base) const {
    meta_parameters *meta = meta_read((base + ".meta").c_str());
    meta_write_envi_header((base + ".img").c_str(), meta);
    meta_free(meta);
  }
  qor_test::MetaPtr meta(const std::string &name) const {
    return qor_test::MetaPtr(meta_read(path(name + ".meta").c_str()));
  }
};

TEST_F(GeometryTools, GeocodeMatchesGdalwarpOnTheSameGrid) {
  // West of the zone's central meridian, where the grids are turned against
  // each other and the output's corners lie outside the image.
  import_ramp("ramp", 30, 300000);
  // A no-data value of the input becomes the background.
  {
    auto m = meta("ramp");
    m->general->no_data = -5;
    meta_write(m.get(), path("ramp.meta").c_str());
  }
  struct Case {
    std::vector<std::string> projection;
    const char *output;
    const char *srs;
  } cases[] = {
      {{"-p", "latlon"}, "ll", "EPSG:4326"},
      {{"-p", "utm", "--zone", "34", "-resample-method", "bilinear"}, "z34", "EPSG:32634"}};
  for (const Case &c : cases) {
    std::vector<std::string> args = c.projection;
    args.insert(args.end(), {"ramp.img", c.output});
    const ChildResult r = run("qor_geocode", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Extracted no data value (-5.000000) out of the metadata.\n"),
              std::string::npos);
    envi_header(path(c.output));
    double compared = 0, largest = 0, lowest = 0, total = 0;
    ASSERT_EQ(std::sscanf(
                  python(kCompareWarp, {path(c.output) + ".img", path("ramp.tif"), c.srs}).c_str(),
                  "%lf %lf %lf %lf", &compared, &largest, &lowest, &total),
              4);
    EXPECT_GT(compared, 0.5 * total) << c.output;
    // Samples step by 1 along a line and by 50 from line to line.
    EXPECT_LT(largest, 0.5) << c.output;
    EXPECT_EQ(lowest, -5) << c.output; // outside the image: the background
    fs::remove(path("warped.img"));
    fs::remove(path("warped.hdr"));
    fs::remove(path("warped.img.aux.xml"));
  }
  auto ll = meta("ll");
  EXPECT_EQ(ll->projection->type, LAT_LONG_PSEUDO_PROJECTION);
  auto z34 = meta("z34");
  EXPECT_EQ(z34->projection->param.utm.zone, 34);

  // -background wins over the no-data value.
  const ChildResult bg = run("qor_geocode", {"-p", "latlon", "-background", "5000", "ramp", "bg"});
  ASSERT_EQ(bg.status, 0) << bg.out;
  EXPECT_EQ(bg.out.find("Extracted no data value"), std::string::npos);
  envi_header(path("bg"));
  EXPECT_EQ(python("from osgeo import gdal\n"
                   "a = gdal.Open('bg.img').ReadAsArray()\n"
                   "print(a.max(), a.min())\n"),
            "5000.0 0.25\n"); // the ramp stays below 2000
}

TEST_F(GeometryTools, GeocodeArgumentChecks) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-p", "utm", "same", "same.img"},
       "Input and output basenames cannot be the same:\n    Input base name : same\n"
       "    Output base name: same\n"},
      {{"-p", "utm", "-frobnicate", "a", "b"}, "Unrecognized argument: -frobnicate\n"},
      {{"-p", "utm", "a", "b", "c"}, "\nUsage:\n   qor_geocode -p <projection name>"},
      {{"a", "b"}, "Use the -help option for more projection parameter controls."},
  };
  for (const Case &c : cases) {
    const ChildResult r = run("qor_geocode", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  const ChildResult wrong = run("qor_geocode", {"-p", "utm", "a", "b", "c"});
  EXPECT_EQ(wrong.err, "Wrong number of arguments\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// The two projection refusals that a user can get round name the way, and
// it works: a scene centred on a UTM zone boundary (12 E), through
// qor_geocode and the workflow, takes a zone given on the command line or
// in a projection file; a scene at 55 N in the north polar stereographic
// projection is geocoded when forced.
TEST_F(GeometryTools, ProjectionRefusalsNameTheWayRound) {
  // Lat/lon rasters of 0.01 degree pixels centred at (lon, lat).
  auto make = [&](const std::string &name, double lon, double lat) {
    char text[768];
    std::snprintf(text, sizeof text,
                  "import numpy as np\nfrom osgeo import gdal, osr\n"
                  "d = gdal.GetDriverByName('GTiff').Create('%s.tif', 40, 30, 1, "
                  "gdal.GDT_Float32)\n"
                  "d.SetGeoTransform((%.2f, 0.01, 0, %.2f, 0, -0.01))\n"
                  "s = osr.SpatialReference(); s.ImportFromEPSG(4326)\n"
                  "d.SetProjection(s.ExportToWkt())\n"
                  "r, c = np.mgrid[0:30, 0:40]\n"
                  "d.GetRasterBand(1).WriteArray((100 + r + c).astype(np.float32))\nd = None\n",
                  name.c_str(), lon - 0.2, lat + 0.15);
    python(text);
    const ChildResult r = run("qor_import", {"-format", "geotiff", name + ".tif", name});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  make("boundary", 12.0, 45.0);
  make("north", 10.0, 55.0);
  const std::string share = std::string(QOR_SOURCE_DIR) + "/share/projections/";
  write_text(path("utm33.proj"), "[Universal Transverse Mercator]\nScale Factor=0.9996\n"
                                 "Latitude of Origin=0\nFalse Easting=500000\n"
                                 "False Northing=0\nZone=33\nDatum=WGS84\n");
  // A workflow run geocoding a GeoTIFF to a projection, forced or not.
  auto workflow = [&](const std::string &tif, const std::string &projection, int force) {
    write_text(path("run.cfg"), "qor_quorvane configuration file\n\n[General]\n"
                                "input file = " +
                                    path(tif) + "\noutput file = " + path("wf") +
                                    "\nimport = 1\ngeocoding = 1\nexport = 1\n\n"
                                    "[Import]\nformat = GEOTIFF\n\n[Geocoding]\nprojection = " +
                                    projection +
                                    "\npixel spacing = 500\nforce = " + std::to_string(force) +
                                    "\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n");
    return run("qor_quorvane", {"run.cfg"});
  };

  // The zone boundary: the zones either side, and how to give one.
  const std::string zones = "a copy of\n" + share +
                            "utm/utm.proj\nwith \"Zone=32\" (west of the "
                            "boundary) or \"Zone=33\" (east of it).\n"
                            "With qor_geocode: -p utm -zone 32 (or 33).\n";
  ChildResult r = run("qor_geocode", {"-p", "utm", "boundary", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("lies on a UTM\nzone boundry"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("name a projection file that gives the zone\nas \"projection\" in the "
                       "[Geocoding] section: " +
                       zones),
            std::string::npos)
      << r.out;
  r = workflow("boundary.tif", "utm", 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(zones), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(path("wf.tif")));
  r = run("qor_geocode", {"-p", "utm", "-zone", "32", "boundary", "z32"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(meta("z32")->projection->param.utm.zone, 32);
  r = workflow("boundary.tif", path("utm33.proj"), 0);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(gdal_json(path("wf.tif"), "d['coordinateSystem']['wkt'].count('UTM zone 33N')"), "1");

  // Polar stereographic below 60 degrees: refused with the way round;
  // forced, a product in the projection.
  const std::string ps = share + "polar_stereographic/polar_stereographic_north_ssmi.proj";
  r = run("qor_geocode", {"-read-proj-file", ps, "north", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Geocoding of areas below 60 degrees latitude in the polar stereographic "
                       "map projection is not supported by this tool.\nThe projection holds there "
                       "all the same: to geocode the scene with it, set \"force = 1\" in the "
                       "[Geocoding]\nsection of a Quorvane configuration file, or use the -force "
                       "option of qor_geocode or the\n\"Ignore projection errors\" checkbox.\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(path("out.img")));
  r = run("qor_geocode", {"-read-proj-file", ps, "-force", "north", "forced"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("is not advisable"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("The projection holds there"), std::string::npos) << r.out;
  EXPECT_EQ(meta("forced")->projection->type, POLAR_STEREOGRAPHIC);
  fs::remove(path("wf.tif"));
  r = workflow("north.tif", ps, 1);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(gdal_json(path("wf.tif"), "int('Polar Stereographic' in d['coordinateSystem']['wkt'])"),
            "1");
}

TEST_F(GeometryTools, GeoidCorrectAgreesWithCct) {
  python("import numpy as np\nfrom osgeo import gdal, osr\n"
         "d = gdal.GetDriverByName('GTiff').Create('dem.tif', 12, 9, 1, gdal.GDT_Float32)\n"
         "d.SetGeoTransform((5.0, 0.75, 0, 48.0, 0, -0.5))\n"
         "s = osr.SpatialReference(); s.ImportFromEPSG(4326)\n"
         "d.SetProjection(s.ExportToWkt())\n"
         "r, c = np.mgrid[0:9, 0:12]\n"
         "d.GetRasterBand(1).WriteArray((100 + 10 * r + c).astype(np.float32))\nd = None\n");
  ASSERT_EQ(
      run("qor_import", {"-format", "geotiff", "-image-data-type", "dem", "dem.tif", "dem"}).status,
      0);
  const ChildResult r = run("geoid_correct", {"-log", "geoid.log", "dem", "dem_geoid"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Done.\n"), std::string::npos);
  envi_header(path("dem_geoid"));
  // cct adds the EGM96 undulation. The internal format's startX + sample *
  // perX is a pixel's outer corner (the one GDAL names); its height, and so
  // the undulation added to it, lies at its centre, half a pixel further.
  const std::string check = python(R"PY(
import subprocess, numpy as np
from osgeo import gdal
o = gdal.Open('dem_geoid.img'); a = o.ReadAsArray(); gt = o.GetGeoTransform()
src = gdal.Open('dem.tif').ReadAsArray()
pts = ''.join('%.10f %.10f %f 0\n' % (gt[0] + (c + 0.5) * gt[1], gt[3] + (r + 0.5) * gt[5],
              src[r, c]) for r in range(a.shape[0]) for c in range(a.shape[1]))
out = subprocess.run(['cct', '-d', '6', '+proj=vgridshift', '+grids=egm96_15.gtx',
                      '+multiplier=1'], input=pts, capture_output=True, text=True, check=True)
h = np.array([float(l.split()[2]) for l in out.stdout.splitlines() if l.strip()])
print('%.4f %.1f' % (np.abs(h - a.ravel()).max(), np.abs(h - src.ravel()).min()))
)PY");
  double largest = 1, undulation = 0;
  ASSERT_EQ(std::sscanf(check.c_str(), "%lf %lf", &largest, &undulation), 2) << check;
  EXPECT_LT(largest, 0.02);
  EXPECT_GT(undulation, 35); // the geoid lies some 39-53 m above the ellipsoid there

  // The positional words.
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {{{"dem"}, "\nUsage:\n   geoid_correct <input dem> <output dem>\n"},
               {{"-log", "g.log", "dem"}, "Insufficient arguments.  Expected 2, got 1.\n"},
               {{"dem", "a", "b"}, "Unknown argument: dem\n"},
               {{"-log"}, "\nUsage:\n   geoid_correct"}};
  for (const Case &c : cases) {
    const ChildResult u = run("geoid_correct", c.args);
    EXPECT_EQ(u.status, 1) << u.out;
    EXPECT_NE(u.out.find(c.message), std::string::npos) << u.out;
  }
}

// A GDAL-made whole-metre DEM of 9 x 11 pixels around a place (lon, lat),
// lat/lon or UTM, of the given GDAL type, heights from -60 to 3000 m with a
// no-data pixel (-32768) and a hole (-901).
std::string make_whole_metre_dem(const std::string &name, double lon, double lat, int epsg,
                                 const char *type) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "import numpy as np\n"
                "from osgeo import gdal, osr\n"
                "s = osr.SpatialReference(); s.ImportFromEPSG(%d)\n"
                "s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
                "w = osr.SpatialReference(); w.ImportFromEPSG(4326)\n"
                "w.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
                "x, y, _ = osr.CoordinateTransformation(w, s).TransformPoint(%.6f, %.6f)\n"
                "step = 0.01 if %d == 4326 else 1000.0\n"
                "d = gdal.GetDriverByName('GTiff').Create('%s.tif', 11, 9, 1, gdal.%s)\n"
                "d.SetGeoTransform((x - 5.5 * step, step, 0, y + 4.5 * step, 0, -step))\n"
                "d.SetProjection(s.ExportToWkt())\n"
                "a = np.random.default_rng(%d).integers(-60, 3000, (9, 11))\n"
                "a[2, 3] = -32768; a[6, 7] = -901\n"
                "b = d.GetRasterBand(1); b.SetNoDataValue(-32768); b.WriteArray(a)\n"
                "d = None\n",
                epsg, lon, lat, epsg, name.c_str(), type, epsg);
  return text;
}

const std::string kGeoidJudge = std::string(QOR_TEST_DATA_DIR) + "/terrain/geoid_whole_metres.py";

// Whole-metre DEMs (Int16, the usual SRTM type, and Int32), lat/lon and
// UTM, where the geoid lies far below the ellipsoid (78 E 6 N, 86.9 E 28 N)
// and far above it (141 E 4 S, 8.5 E 47.3 N, 18.4 E 33.9 S): every corrected
// height is the nearest whole metre of height + N by cct, in the DEM's own
// type; no-data and holes are kept.
TEST_F(GeometryTools, GeoidCorrectRoundsWholeMetreDems) {
  struct Case {
    const char *name;
    double lon, lat;
    int epsg;
    const char *gdal_type, *ours;
    int sign;
  } cases[] = {{"ind16", 78.0, 6.0, 4326, "GDT_Int16", "Int16", -1},
               {"png32", 141.0, -4.0, 4326, "GDT_Int32", "Int32", 1},
               {"alp16", 8.5, 47.3, 32632, "GDT_Int16", "Int16", 1},
               {"eve32", 86.92, 27.98, 32645, "GDT_Int32", "Int32", -1},
               {"cap16", 18.4, -33.9, 32734, "GDT_Int16", "Int16", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    python(make_whole_metre_dem(name, c.lon, c.lat, c.epsg, c.gdal_type));
    ChildResult r =
        run("qor_import", {"-format", "geotiff", "-image-data-type", "dem", name + ".tif", name});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("geoid_correct", {name, name + "_ell"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    envi_header(path(name + "_ell"));
    const ChildResult j =
        run_path("/usr/bin/python3", {kGeoidJudge, path(name + "_ell.img"), path(name + ".tif")});
    ASSERT_EQ(j.status, 0) << j.err;
    const std::string &judged = j.out;
    int valid = 0, wrong = -1, kept = -1;
    double lowest = 0, highest = 0;
    char type[32] = "";
    ASSERT_EQ(std::sscanf(judged.c_str(), "%d %d %d %lf %lf %31s", &valid, &wrong, &kept, &lowest,
                          &highest, type),
              6)
        << judged;
    EXPECT_EQ(valid, 9 * 11 - 2);
    EXPECT_EQ(wrong, 0) << judged;
    EXPECT_EQ(kept, 0) << judged;
    EXPECT_STREQ(type, c.ours);
    // The geoid's sign there, as cct has it.
    EXPECT_GT(c.sign * lowest, 10.0) << judged;
    EXPECT_GT(c.sign * highest, 10.0) << judged;
  }
}

TEST_F(GeometryTools, LatLonToLineSampAgreesWithGdaltransform) {
  import_ramp("ramp", 30);
  const std::vector<std::pair<double, double>> points = {
      {40.6475, 14.99}, {40.64, 14.995}, {40.6431, 14.9902}};
  for (auto [lat, lon] : points) {
    char la[32], lo[32];
    std::snprintf(la, sizeof la, "%.6f", lat);
    std::snprintf(lo, sizeof lo, "%.6f", lon);
    const ChildResult r = run("latlon_to_linesamp", {"ramp", la, lo});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    double line = 0, sample = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "Line:   %lf\nSample: %lf", &line, &sample), 2) << r.out;
    const std::string gdal =
        python("import subprocess,sys\n"
               "print(subprocess.run(['gdaltransform','-i','-t_srs','EPSG:4326',sys.argv[1]],"
               "input=sys.argv[2]+' '+sys.argv[3]+'\\n',capture_output=True,text=True,"
               "check=True).stdout)",
               {path("ramp.tif"), lo, la});
    double px = 0, py = 0;
    ASSERT_EQ(std::sscanf(gdal.c_str(), "%lf %lf", &px, &py), 2) << gdal;
    // Both count from the top-left corner of the first pixel.
    EXPECT_NEAR(sample, px, 0.01) << lat << " " << lon;
    EXPECT_NEAR(line, py, 0.01) << lat << " " << lon;
    // The same through the ".meta" name, with a height.
    const ChildResult m = run("latlon_to_linesamp", {"ramp.meta", la, lo, "0"});
    EXPECT_EQ(m.out, r.out);
  }
  // A point the geometry cannot place, and a missing product.
  match_test::Scene scene;
  scene.lines = scene.samples = 64;
  auto sar = match_test::sar_record(scene);
  meta_write(sar.get(), path("sar.meta").c_str());
  const ChildResult far = run("latlon_to_linesamp", {"sar", "-45", "-170"});
  EXPECT_EQ(far.status, 1) << far.out;
  const std::string failure = "Couldn't determine line/sample values.\n";
  ASSERT_GE(far.out.size(), failure.size());
  EXPECT_EQ(far.out.substr(far.out.size() - failure.size()), failure);
  EXPECT_EQ(far.out.find("Line:"), std::string::npos);
  const ChildResult missing = run("latlon_to_linesamp", {"nothing.meta", "1", "2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Could not find metadata file: nothing.meta\n"), std::string::npos)
      << missing.out;
}

TEST_F(GeometryTools, GeolocShiftMovesMapAndSarGeolocation) {
  import_ramp("ramp15", 15);
  const auto before = meta("ramp15");
  struct Case {
    const char *x, *y;
    double pixels_x, pixels_y;
  } cases[] = {{"30m", "0", 2, 0}, {"2", "0", 2, 0},       {"0", "-45m", 0, -3},
               {"0", "-3", 0, -3}, {"30M", "1.5", 2, 1.5}, {"-7.5m", "15m", -0.5, 1}};
  for (const Case &c : cases) {
    const ChildResult r = run("geoloc_shift", {c.x, c.y, "ramp15", "shifted"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    char line[160];
    std::snprintf(line, sizeof line, "Shifting by: %.5f pixels (%.5f meters) in X.\n", c.pixels_x,
                  c.pixels_x * 15);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    std::snprintf(line, sizeof line, "             %.5f pixels (%.5f meters) in Y.\n\n", c.pixels_y,
                  c.pixels_y * 15);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    const auto after = meta("shifted");
    // Positive shifts move the content right and down.
    EXPECT_NEAR(after->projection->startX, before->projection->startX - 15 * c.pixels_x, 1e-6)
        << c.x;
    EXPECT_NEAR(after->projection->startY, before->projection->startY + 15 * c.pixels_y, 1e-6)
        << c.y;
    EXPECT_FALSE(fs::exists(path("shifted.img")));
  }
  // -copy-image writes the image beside the new metadata; -update rewrites
  // the input's.
  ASSERT_EQ(run("geoloc_shift", {"-c", "1", "1", "ramp15", "copy"}).status, 0);
  EXPECT_EQ(read_text(path("copy.img")), read_text(path("ramp15.img")));
  const ChildResult up = run("geoloc_shift", {"-update", "-quiet", "1", "0", "ramp15"});
  ASSERT_EQ(up.status, 0) << up.out;
  EXPECT_NE(up.out.find("Command line:"), std::string::npos); // the banner comes first
  EXPECT_EQ(up.out.find("Updating"), std::string::npos);
  EXPECT_NEAR(meta("ramp15")->projection->startX, before->projection->startX - 15, 1e-6);

  // A SAR product: time and slant-range shifts of the pixel amounts.
  match_test::Scene scene;
  scene.lines = scene.samples = 64;
  auto sar = match_test::sar_record(scene);
  qor_test::write_product(path("sar"), sar.get(), std::vector<float>(64 * 64, 1.0f));
  const ChildResult s = run("geoloc_shift", {"3", "-2", "sar", "sar_shifted"});
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_NE(s.out.find("  Time Shift: 0.000000 -> "), std::string::npos) << s.out;
  const auto shifted = meta("sar_shifted");
  EXPECT_NEAR(shifted->sar->time_shift, 2 * sar->sar->azimuth_time_per_pixel,
              0.01 * std::fabs(sar->sar->azimuth_time_per_pixel));
  EXPECT_NEAR(shifted->sar->slant_shift, -3 * sar->general->x_pixel_size,
              0.01 * sar->general->x_pixel_size);

  struct Usage {
    std::vector<std::string> args;
    const char *message;
  } usage[] = {
      {{"1", "2", "ramp15"}, "Insufficient arguments.\n\nUsage:\n   geoloc_shift"},
      {{"-u", "1", "2", "ramp15", "x"}, "Unknown argument: 1\n"},
      {{"-u", "-c", "1", "2", "ramp15"},
       "** The -update and -copy-image flags cannot be used together!\n"},
      {{"-bogus", "1", "2", "ramp15", "x"}, "Unknown argument: -bogus\n"},
  };
  for (const Usage &u : usage) {
    const ChildResult r = run("geoloc_shift", u.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(u.message), std::string::npos) << r.out;
  }
}

TEST_F(GeometryTools, RangeToolsCommandLines) {
  struct Case {
    const char *recorder;
    std::vector<std::string> args;
    int status;
    const char *printed;
  } cases[] = {
      {"record_to_slant",
       {"-p", "10", "in", "out"},
       0,
       "Converting to slant range...\nto_slant_pixsiz(in.img, out.img, 10)\n"},
      {"record_to_slant", {"in.meta", "out"}, 0, "to_slant(in.img, out.img)\n"},
      {"record_to_slant", {"-quiet", "in", "out.img"}, 0, "to_slant(in.img, out.img)\n"},
      {"record_to_slant", {"-p", "in", "out"}, 1, "**Not enough arguments\n\nUsage:\n   to_slant"},
      {"record_to_slant", {"-p", "in"}, 1, "**Not enough arguments\n"},
      {"record_to_slant", {"x", "10", "in", "out"}, 1, "**Not enough arguments\n"},
      {"record_slant_to_ground",
       {"in", "out", "12.5"},
       0,
       "Converting from slant to ground range...\nslant_to_ground_pixsiz(in, out, 12.5)\n"},
      {"record_slant_to_ground", {"in", "out"}, 1, "\nUsage:\n   slant_to_ground <infile>"},
  };
  for (const Case &c : cases) {
    const ChildResult r = record(c.recorder, c.args);
    EXPECT_EQ(r.status, c.status) << c.recorder << " " << c.args[0] << r.out;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
  }
}

TEST_F(GeometryTools, RangeToolsRealRuns) {
  match_test::Scene scene;
  scene.lines = scene.samples = 64;
  auto sar = match_test::sar_record(scene);
  std::vector<float> v(64 * 64);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(i % 64);
  qor_test::write_product(path("sar"), sar.get(), v);
  const ChildResult g = run("slant_to_ground", {"sar", "ground", "20"});
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  auto ground = meta("ground");
  EXPECT_EQ(ground->sar->image_type, 'G');
  EXPECT_DOUBLE_EQ(ground->general->x_pixel_size, 20);
  const ChildResult s = run("to_slant", {"-p", "20", "ground", "back"});
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_EQ(meta("back")->sar->image_type, 'S');
}

// A product whose orbit places none of its corners (kept with the fuzz input
// that found it) is refused naming it, before the mapping grid: its splines
// over the corners' times ended the process in an abort of the spline
// library ("x values must be strictly increasing").
TEST_F(GeometryTools, ToSlantRefusesCornersOffTheOrbit) {
  const std::vector<std::string> kept = regression_parts(
      "terrain_product", "to-slant-corners-off-the-orbit-spline-abort-f21247e92269", 1);
  ASSERT_EQ(kept.size(), 2u);
  write_text(path("off.meta"), kept[0]);
  write_text(path("off.img"), kept[1]);
  const ChildResult r = run("to_slant", {"off", "out"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("The orbit of off.img places none of its image's corners (no time or "
                       "slant range for them)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("gsl"), std::string::npos) << r.err;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"off.img", "off.meta"}));
}

} // namespace
