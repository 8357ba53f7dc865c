// GeoTIFF georeferences that are no numbers, through the programs and
// readers that take them: the inputs fuzzing found (kept in
// fuzz/regressions/geotiff_footprint) and IMAGINE side files whose UTM zone
// is none (fuzz/regressions/arcgis_geotiff). Each is refused naming the file
// and the tag, key or value at fault, before anything is written; the
// fault-free seeds they were made from import where GDAL places them.

#include "tools_fixture.h"

#include "qor_meta.h"
#include "qor_vector.h"
#include "thumbnail_readers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

const std::string kFuzz = std::string(QOR_SOURCE_DIR) + "/fuzz/";

// The file of a fuzz folder whose name begins with `stem`.
std::string fuzz_file(const std::string &folder, const std::string &stem) {
  for (const auto &e : fs::directory_iterator(kFuzz + folder))
    if (e.path().filename().string().rfind(stem, 0) == 0)
      return e.path().string();
  ADD_FAILURE() << "no " << stem << " in " << folder;
  return {};
}

// A text as a POSIX extended regular expression that matches only it.
std::string literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

class GeotiffGeoreference : public ToolTest {
protected:
  // GDAL's corners of a file in WGS 84 (upper left, lower left, lower right,
  // upper right) against the imported record's.
  void expect_gdal_corners(const std::string &tif, const std::string &meta_name) {
    meta_parameters *meta = meta_read(path(meta_name).c_str());
    ASSERT_NE(meta, nullptr);
    const meta_location &l = *meta->location;
    const double ours[4][2] = {{l.lon_start_near_range, l.lat_start_near_range},
                               {l.lon_end_near_range, l.lat_end_near_range},
                               {l.lon_end_far_range, l.lat_end_far_range},
                               {l.lon_start_far_range, l.lat_start_far_range}};
    std::istringstream gdal(gdal_json(
        tif,
        "' '.join('%.9f %.9f' % (c[0], c[1]) for c in d['wgs84Extent']['coordinates'][0][:4])"));
    for (int i = 0; i < 4; ++i) {
      double lon = NAN, lat = NAN;
      ASSERT_TRUE(static_cast<bool>(gdal >> lon >> lat));
      EXPECT_NEAR(ours[i][0], lon, 1e-4) << "corner " << i; // as the ".meta" keeps them
      EXPECT_NEAR(ours[i][1], lat, 1e-4) << "corner " << i;
    }
    meta_free(meta);
  }
};

TEST_F(GeotiffGeoreference, NotANumberIsRefusedByEveryReaderNamingTheFileAndTheTag) {
  const struct {
    const char *stem;
    const char *fault;
  } cases[] = {
      {"geographic-pixel-scale-x-1e308",
       "The file's grid overflows: 16 x 16 pixels of 1e+308 x 0.001 (ModelPixelScaleTag)\n"
       "from the tie point at x 10, y 50 (ModelTiepointTag) end at x inf, y 49.984"},
      {"geographic-pixel-scale-y-1e308",
       "The file's grid overflows: 16 x 16 pixels of 0.001 x 1e+308 (ModelPixelScaleTag)\n"
       "from the tie point at x 10, y 50 (ModelTiepointTag) end at x 10.016, y -inf"},
      {"geographic-tie-point-x-inf",
       "GeoTIFF file contains an invalid tie point: its ModelTiepointTag places\n"
       "raster (0, 0) at map x inf, y 50, which is not a number."},
      {"geographic-tie-point-y-inf",
       "GeoTIFF file contains an invalid tie point: its ModelTiepointTag places\n"
       "raster (0, 0) at map x 10, y inf, which is not a number."},
      {"lcc-false-origin-easting-minus-inf",
       "The GeoTIFF's geo key ProjFalseOriginEastingGeoKey (3086) holds -inf, not a number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stem);
    fs::copy_file(fuzz_file("regressions/geotiff_footprint", c.stem), path("in.tif"),
                  fs::copy_options::overwrite_existing);
    fs::permissions(path("in.tif"), fs::perms::owner_write, fs::perm_options::add);
    const std::string message = std::string("GeoTIFF file in.tif:\n") + c.fault;
    const std::vector<std::string> inputs = entries(dir.path());
    // The import, and the import of a DEM as the workflow's terrain step
    // converts a GeoTIFF DEM.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-format", "geotiff", "in.tif", "out"},
          std::vector<std::string>{"-format", "geotiff", "-image-data-type", "dem", "in.tif",
                                   "out"}}) {
      const ChildResult r = run("qor_import", args);
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, 1) << all;
      EXPECT_NE(all.find(message), std::string::npos) << all;
      EXPECT_EQ(all.find("Import complete."), std::string::npos) << all;
      EXPECT_EQ(entries(dir.path()), inputs);
    }
    // The footprint reader of the vector converter and the workbench's
    // preview reader (whose recovery point turns the end into no preview).
    const std::string file = path("in.tif");
    const std::string pattern = ".*in.tif:\n" + literal(c.fault);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          read_geotiff(file.c_str());
        },
        ::testing::ExitedWithCode(1), pattern);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          thumbnail_read_geotiff(file, file, false);
        },
        ::testing::ExitedWithCode(1), pattern);
  }
  fs::remove(path("in.tif"));

  // The seeds they were made from: products where GDAL places them.
  for (const char *seed : {"geographic_float_tiles_deflate.tif", "internal_mask.tif"}) {
    SCOPED_TRACE(seed);
    fs::copy_file(kFuzz + "corpus/geotiff_footprint/" + seed, path(seed));
    const ChildResult r = run("qor_import", {"-format", "geotiff", seed, "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_gdal_corners(path(seed), "out.meta");
    for (const char *name : {"out.img", "out.meta", seed})
      fs::remove(path(name));
  }
}

// A GeoTIFF placed by ground control points alone: the footprint reader
// names them, as the import does, rather than saying the file holds no
// location at all.
TEST_F(GeotiffGeoreference, GroundControlPointsAreNamedByTheFootprintReader) {
  std::vector<std::string> args = {"/usr/bin/gdal_translate", "-q", "-of", "GTiff"};
  for (const auto &[x, y, lon, lat] : std::vector<std::array<double, 4>>{
           {0, 0, 10, 50}, {20, 0, 10.2, 50}, {0, 10, 10, 49.9}, {20, 10, 10.2, 49.9}})
    args.insert(args.end(), {"-gcp", std::to_string(x), std::to_string(y), std::to_string(lon),
                             std::to_string(lat)});
  args.insert(args.end(), {"-a_srs", "EPSG:4326", std::string(QOR_TEST_DATA_DIR) +
                                                      "/workflow/utm_small.tif",
                           path("gcp.tif")});
  const ChildResult made = qor_test::run_child(args);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = path("gcp.tif");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_geotiff(file.c_str());
      },
      ::testing::ExitedWithCode(1), "gcp.tif:\nThe file is georeferenced by 4 ground control points only");
}

// The workflow's terrain step imports a GeoTIFF DEM before it corrects: a
// DEM whose tie point is infinite ends the run there, naming the DEM.
TEST_F(GeotiffGeoreference, WorkflowRefusesTheDemNamingIt) {
  const ChildResult made = qor_test::run_child({"/usr/bin/gdal_create",
                                                "-q",
                                                "-of",
                                                "GTiff",
                                                "-outsize",
                                                "16",
                                                "12",
                                                "-bands",
                                                "1",
                                                "-ot",
                                                "Byte",
                                                "-burn",
                                                "7",
                                                "-a_srs",
                                                "EPSG:32633",
                                                "-a_ullr",
                                                "500000",
                                                "5000360",
                                                "500480",
                                                "5000000",
                                                path("sar.tif")});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(run("qor_import", {"-format", "geotiff", "sar.tif", "sar"}).status, 0);
  fs::copy_file(fuzz_file("regressions/geotiff_footprint", "geographic-tie-point-x-inf"),
                path("dem.tif"));
  fs::create_directory(path("out"));
  write_text(path("run.cfg"), "qor_quorvane configuration file\n\n[General]\ninput file = sar\n"
                              "output file = out/r\nimport = 0\nterrain correction = 1\n\n"
                              "[Import]\nformat = QOR\n\n[Terrain correction]\n"
                              "digital elevation model = dem.tif\n");
  const ChildResult r = run("qor_quorvane", {"run.cfg"});
  const std::string all = r.out + r.err;
  EXPECT_NE(r.status, 0) << all;
  EXPECT_NE(all.find("GeoTIFF file dem.tif:\nGeoTIFF file contains an invalid tie point: its "
                     "ModelTiepointTag places\nraster (0, 0) at map x inf, y 50"),
            std::string::npos)
      << all;
  EXPECT_EQ(entries(path("out")), std::vector<std::string>{});
}

// An IMAGINE GeoTIFF whose side file gives UTM zone 0, -2147483648 or
// 2147483647 (the GeoTIFF and its ".aux" in one input, cut at a line "--"),
// or a false northing of -inf: refused naming the side file and the value,
// where PROJ's own words once ended the import naming neither (or a NaN
// product was written). Zone 33 imports as zone 33.
TEST_F(GeotiffGeoreference, ImagineSideFileValuesThatAreNoneAreRefusedNamingTheSideFile) {
  const std::string rest = "\n(Eprj_ProParameters proZone): UTM zones run from 1 to 60";
  const struct {
    const char *input;
    bool false_northing_inf; // set in every projection of the side file
    std::string refusal;     // empty: the fault-free seed
  } cases[] = {
      {"regressions/arcgis_geotiff/imagine-utm-zone-zero", false, "gives UTM zone 0" + rest},
      {"regressions/arcgis_geotiff/imagine-utm-zone-int-min", false,
       "gives UTM zone -2147483648" + rest},
      {"regressions/arcgis_geotiff/imagine-utm-zone-int-max", false,
       "gives UTM zone 2147483647" + rest},
      {"corpus/arcgis_geotiff/imagine-utm-utm33", true,
       "gives the false northing (proParams[7]) as -inf, not a\nnumber"},
      {"corpus/arcgis_geotiff/imagine-utm-utm33", false, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input + std::string(c.false_northing_inf ? " false northing -inf" : ""));
    const std::string where = c.input;
    const size_t slash = where.rfind('/');
    const std::string text = read_text(fuzz_file(where.substr(0, slash), where.substr(slash + 1)));
    const size_t cut = text.find("\n--\n");
    ASSERT_NE(cut, std::string::npos);
    std::string aux = text.substr(cut + 4);
    if (c.false_northing_inf) {
      // Each projection's name "UTM", its zone 33 and its 15 parameters,
      // whose offset follows the count.
      const std::string mark("UTM\0!\0\0\0\x0f\0\0\0", 12);
      int patched = 0;
      for (size_t at = aux.find(mark); at != std::string::npos; at = aux.find(mark, at + 1)) {
        uint32_t offset = 0;
        std::memcpy(&offset, aux.data() + at + mark.size(), 4);
        ASSERT_LE(offset + 64u, aux.size());
        const double v = -INFINITY;
        std::memcpy(aux.data() + offset + 7 * 8, &v, 8);
        ++patched;
      }
      ASSERT_GT(patched, 0);
    }
    write_text(path("scene.tif"), text.substr(0, cut));
    write_text(path("scene.aux"), aux);
    const std::vector<std::string> inputs = entries(dir.path());
    const ChildResult r = run("qor_import", {"-format", "geotiff", "scene.tif", "out"});
    const std::string all = r.out + r.err;
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1) << all;
      EXPECT_NE(all.find("GeoTIFF file scene.tif:\nThe ArcGIS / IMAGINE side file scene.aux " +
                         c.refusal),
                std::string::npos)
          << all;
      EXPECT_EQ(all.find("libproj"), std::string::npos) << all;
      EXPECT_EQ(entries(dir.path()), inputs);
    } else {
      ASSERT_EQ(r.status, 0) << all;
      meta_parameters *meta = meta_read(path("out.meta").c_str());
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(meta->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
      EXPECT_EQ(meta->projection->param.utm.zone, 33);
      meta_free(meta);
    }
  }
}

} // namespace
