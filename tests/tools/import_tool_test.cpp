// qor_import as a process: GDAL-made GeoTIFFs and a BIL imported and judged
// by GDAL through an ENVI header beside the result; the option table as it
// reaches the import call (recorded); the word-count rule and every fatal
// combination of options.

#include "tools_fixture.h"

#include "envi.h"
#include "qor_meta.h"
#include "real_data.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

// GeoTIFFs written by GDAL's Python bindings.
const char *const kMakeTiffs = R"PY(
import numpy as np
from osgeo import gdal, osr
def make(name, epsg, gt, dtype, data):
    d = gdal.GetDriverByName('GTiff').Create(name, data.shape[1], data.shape[0], 1, dtype)
    d.SetGeoTransform(gt)
    s = osr.SpatialReference(); s.ImportFromEPSG(epsg)
    d.SetProjection(s.ExportToWkt())
    d.GetRasterBand(1).WriteArray(data)
    d = None
r, c = np.mgrid[0:17, 0:23]
make('ramp.tif', 32633, (500000, 30, 0, 4500000, 0, -30), gdal.GDT_Float32,
     (r * 23 + c + 0.25).astype(np.float32))
make('dem.tif', 4326, (-120.5, 0.001, 0, 38.25, 0, -0.001), gdal.GDT_Int16,
     (r * 37 - c * 11 + 7).astype(np.int16))
)PY";

const char *const kPrjWgs84 = "Projection GEOGRAPHIC\nDatum WGS84\nZunits METERS\nUnits DD\n"
                              "Spheroid WGS84\nXshift 0.0\nYshift 0.0\nParameters\n";

class ImportTool : public ToolTest {
protected:
  // The ENVI header beside an imported product, as meta_to_envi_hdr writes it.
  void envi_header(const std::string &base) const {
    meta_parameters *meta = meta_read((base + ".meta").c_str());
    meta_write_envi_header((base + ".img").c_str(), meta);
    meta_free(meta);
  }

  // gdalinfo's size and geotransform of two rasters agree, and so do the
  // values of a few pixels.
  void expect_same_raster(const std::string &source, const std::string &imported) const {
    const char *expr = "(d['size'], [round(v, 9) + 0.0 for v in d['geoTransform']])";
    EXPECT_EQ(gdal_json(imported, expr), gdal_json(source, expr)) << imported;
    for (auto [c, r] : {std::pair{0, 0}, {5, 3}, {22, 16}, {2, 11}})
      EXPECT_EQ(location(imported, c, r), location(source, c, r)) << c << "," << r;
  }

  std::map<std::string, std::string> recorded(const std::vector<std::string> &args,
                                              ChildResult *result = nullptr) const {
    const ChildResult r = record("record_qor_import", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::map<std::string, std::string> values = recorded_fields(r.out);
    if (result)
      *result = r;
    return values;
  }
};

TEST_F(ImportTool, GdalGeoTiffsAndBilKeepSizeGeotransformAndValues) {
  python(kMakeTiffs);
  for (const char *name : {"ramp", "dem"}) {
    const ChildResult r = run("qor_import", {"-format", "geotiff", std::string(name) + ".tif",
                                             std::string(name) + "_in"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    envi_header(path(std::string(name) + "_in"));
    expect_same_raster(path(std::string(name) + ".tif"), path(std::string(name) + "_in.img"));
  }

  // A BIL of 16-bit heights: GDAL writes the raster and its header, the
  // importer reads the world file and the old-style projection file.
  python("from osgeo import gdal\n"
         "gdal.Translate('ned.bil', 'dem.tif', format='EHdr')\n"
         "h = [l for l in open('ned.hdr') if not l.split()[0] in "
         "('ULXMAP','ULYMAP','XDIM','YDIM')]\n"
         "open('ned.hdr','w').writelines(h)\n"
         "open('ned.blw','w').write('0.001\\n0\\n0\\n-0.001\\n-120.4995\\n38.2495\\n')\n");
  write_text(path("ned.prj"), kPrjWgs84);
  const ChildResult bil = run("qor_import", {"-format", "BIL", "ned", "ned_in"});
  ASSERT_EQ(bil.status, 0) << bil.out << bil.err;
  envi_header(path("ned_in"));
  expect_same_raster(path("dem.tif"), path("ned_in.img"));

  // Only the products were added; the default log went again.
  for (const char *gone : {"ned.bil", "ned.hdr", "ned.blw", "ned.prj", "ramp.tif", "dem.tif"})
    fs::remove(path(gone));
  for (const std::string &name : entries(dir.path()))
    EXPECT_TRUE(name.rfind("ramp_in.", 0) == 0 || name.rfind("dem_in.", 0) == 0 ||
                name.rfind("ned_in.", 0) == 0 || name.find(".aux.xml") != std::string::npos)
        << name;
}

// A CEOS single-look complex product (the demo's generator) multilooked by
// 4 azimuth and 2 range looks: numpy's block means of the data file's power,
// the pixel sizes, and the looks in the record (which the polarimetric
// decompositions' block mode reads).
TEST_F(ImportTool, CeosMultilookRecordsTheLooksTaken) {
  const ChildResult made = run_path(tool_path("demo/make_demo_scene"), {"in", "200", "100"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ChildResult r = run("qor_import", {"-format", "ceos", "-multilook", "-azimuth-look-count", "4",
                                     "-range-look-count", "2", "in/scene", "ml"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = run("qor_import", {"-format", "ceos", "-multilook", "in/scene", "plain"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  meta_parameters *ml = meta_read(path("ml.meta").c_str());
  meta_parameters *plain = meta_read(path("plain.meta").c_str());
  EXPECT_EQ(ml->sar->azimuth_look_count, 4);
  EXPECT_EQ(ml->sar->range_look_count, 2);
  EXPECT_EQ(ml->sar->multilook, 1);
  EXPECT_EQ(ml->general->line_count, 50);
  EXPECT_EQ(ml->general->sample_count, 50);
  // The product's own looks (the leader's 5 and 1) without counts.
  EXPECT_EQ(plain->sar->azimuth_look_count, 5);
  EXPECT_EQ(plain->sar->range_look_count, 1);
  EXPECT_DOUBLE_EQ(ml->general->x_pixel_size, 2 * plain->general->x_pixel_size);
  EXPECT_NEAR(ml->general->y_pixel_size, plain->general->y_pixel_size * 4 / 5, 1e-9);
  meta_free(ml);
  meta_free(plain);
  const std::string judged = python(R"PY(
import numpy as np
lines, samples = 200, 100
rec = 192 + 4 * samples
raw = np.fromfile('in/scene.D', dtype=np.uint8)[720:720 + lines * rec].reshape(lines, rec)
iq = raw[:, 192:].copy().view('>i2').astype(float).reshape(lines, samples, 2)
power = (iq ** 2).sum(axis=2)
want = np.sqrt(power.reshape(50, 4, 50, 2).mean(axis=(1, 3)))
got = np.fromfile('ml.img', '>f4')[:50 * 50].reshape(50, 50)
print(float(np.abs(got - want).max() / want.max()) < 1e-6)
)PY");
  EXPECT_EQ(judged, "True\n");
}

TEST_F(ImportTool, OptionsReachTheImportCall) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
    const char *printed; // a piece of the output, or nullptr
  } cases[] = {
      {{"-format", "geotiff", "in", "out"},
       {{"format", "3"},
        {"radiometry", "1"},
        {"band", "[]"},
        {"lower_lat", "-99"},
        {"upper_lat", "-99"},
        {"lower_right_lon", "nan"},
        {"upper_left_lon", "nan"},
        {"range_scale", "(none)"},
        {"azimuth_scale", "(none)"},
        {"y_pixel_size", "(none)"},
        {"ers2_gain_fix", "1"},
        {"ancillary", "[]"},
        {"image_data_type", "???"},
        {"width", "-99"},
        {"height", "-99"},
        {"azimuth_looks", "-1"},
        {"in", "in"},
        {"out", "out"},
        {"lut", "(none)"},
        {"colormap", "(none)"}},
       nullptr},
      // Latitudes in either order; CEOS is the default format.
      {{"-format", "STF", "-lat", "70", "60", "in", "out"},
       {{"format", "1"}, {"lower_lat", "60"}, {"upper_lat", "70"}},
       nullptr},
      {{"-lat", "-10", "-20.5", "in", "out"},
       {{"format", "2"}, {"lower_lat", "-20.5"}, {"upper_lat", "-10"}},
       "No latitude constraints only work with STF data"},
      {{"-range-scale", "in", "out"},
       {{"range_scale", "-1"}, {"azimuth_scale", "1"}, {"y_pixel_size", "(none)"}},
       nullptr},
      {{"-azimuth_scale=1.25", "in", "out"},
       {{"range_scale", "1"}, {"azimuth_scale", "1.25"}},
       nullptr},
      {{"-fix-meta-ypix=4.5", "in", "out"},
       {{"y_pixel_size", "4.5"}, {"range_scale", "(none)"}},
       nullptr},
      {{"-fix_meta_ypix=x", "in", "out"}, {{"y_pixel_size", "-1"}}, nullptr},
      {{"-band", "All", "in", "out"}, {{"band", "[]"}}, nullptr},
      {{"-band", "HV", "in", "out"}, {{"band", "[HV]"}}, nullptr},
      {{"-sigma", "-db", "in", "out"}, {{"radiometry", "2"}, {"db", "1"}}, nullptr},
      {{"-power", "in", "out"}, {{"radiometry", "8"}}, nullptr},
      {{"-db", "in", "out"},
       {{"radiometry", "1"}, {"db", "1"}},
       "-db flag must be specified with -sigma, -gamma, or -beta. Ignoring -db."},
      {{"-format", "geotiff", "-image-data-type", "dem", "in", "out"},
       {{"image_data_type", "DEM"}},
       nullptr},
      {{"-image-data-type", "dem", "in", "out"},
       {{"image_data_type", "???"}},
       "The -image-data-type option is only valid for GeoTIFFs."},
      {{"-prc", "orbits", "in", "out"}, {{"prc", "orbits"}}, nullptr},
      {{"-format", "geotiff", "-prc", "orbits", "in", "out"},
       {{"prc", "orbits"}},
       "Precision state vectors only work with STF data"},
      {{"-azimuth-look-count", "3", "in", "out"},
       {{"azimuth_looks", "3"}, {"multilook", "0"}},
       "You cannot specify azimuth look counts or range look counts\nwithout selecting the "
       "-multilook option!\n"},
      {{"-multilook", "-range-look-count", "5", "-complex", "-amp0", "in", "out"},
       {{"range_looks", "5"}, {"multilook", "1"}, {"complex", "1"}, {"amp0", "1"}},
       nullptr},
      {{"-format", "smap", "-subset", "10", "-20", "5", "-10", "in", "out"},
       {{"format", "16"},
        {"upper_lat", "10"},
        {"upper_left_lon", "-20"},
        {"lower_lat", "5"},
        {"lower_right_lon", "-10"}},
       nullptr},
      {{"-format", "gamma", "-metadata", "m.par", "-slave", "s", "-baseline", "b", "-cpx_gamma",
        "in", "out"},
       {{"format", "14"},
        {"metadata", "m.par"},
        {"slave", "s"},
        {"baseline", "b"},
        {"cpx_gamma", "1"}},
       nullptr},
      {{"-format", "uavsar", "-uavsar", "MLC", "-no-ers2-gain-fix", "-metaonly", "in", "out"},
       {{"format", "7"}, {"uavsar", "MLC"}, {"ers2_gain_fix", "0"}, {"metaonly", "1"}},
       nullptr},
      {{"-format", "polsarpro", "-ancillary_file", "anc", "-colormap", "cm", "-line", "2",
        "-sample", "3", "-width", "4", "-height", "5", "-save-intermediates", "in", "out"},
       {{"format", "13"},
        {"ancillary", "[anc]"},
        {"colormap", "cm"},
        {"line", "2"},
        {"sample", "3"},
        {"width", "4"},
        {"height", "5"},
        {"save_intermediates", "1"}},
       nullptr},
      {{"-data-type", "x", "-old", "in", "out"},
       {{"format", "2"}},
       "Use of the -data-type option is currently disabled."},
  };
  for (const Case &c : cases) {
    ChildResult r;
    const std::map<std::string, std::string> got = recorded(c.args, &r);
    for (const auto &[key, value] : c.expected) {
      auto it = got.find(key);
      EXPECT_TRUE(it != got.end() && it->second == value)
          << c.args[0] << " " << c.args[1] << ": " << key << "="
          << (it == got.end() ? "?" : it->second) << ", expected " << value;
    }
    if (c.printed) {
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.args[0] << "\n" << r.out;
    }
  }
  // The default log went again; nothing else appeared.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

TEST_F(ImportTool, LogQuietAndBanner) {
  fs::create_directory(path("sub"));
  const ChildResult r = record("record_qor_import", {"-log", "import.log", "in", "sub/out"});
  ASSERT_EQ(r.status, 0) << r.out;
  // A -log name goes into the output's folder.
  EXPECT_EQ(entries(path("sub")), std::vector<std::string>{"import.log"});
  EXPECT_NE(read_text(path("sub/import.log")).find("Command line:"), std::string::npos);
  EXPECT_NE(r.out.find("Command line:"), std::string::npos);
  const ChildResult quiet = record("record_qor_import", {"-quiet", "in", "out"});
  EXPECT_EQ(quiet.out.find("Command line:"), std::string::npos) << quiet.out;
  // A -log name that logFile cannot hold is refused before anything is written.
  const ChildResult long_log =
      record("record_qor_import", {"-log", std::string(300, 'l'), "in", "out"});
  EXPECT_EQ(long_log.status, 1);
  EXPECT_NE(long_log.out.find("Log file name is too long (at most 255 characters):"),
            std::string::npos);
  EXPECT_EQ(long_log.out.find("radiometry="), std::string::npos);
}

TEST_F(ImportTool, UsageErrorsAndFatalCombinations) {
  const std::string usage = "\nUsage:\n   qor_import [-amplitude";
  struct Case {
    std::vector<std::string> args;
    const char *message; // printed before the end; the usage when nullptr
  } cases[] = {
      {{"in"}, nullptr},
      {{"in", "out", "extra"}, nullptr},
      {{"-format", "in", "out"}, nullptr},
      {{"-format", "-x", "in", "out"}, nullptr},
      {{"in", "out", "-format", "ceos"}, nullptr},
      {{"-format", "ceos", "-quiet", "in"}, nullptr},
      {{"-sigma", "-beta", "in", "out"}, nullptr},
      {{"-lut", "table", "-gamma", "in", "out"}, nullptr},
      {{"-lat", "70", "in", "out"}, nullptr},
      {{"-lat", "70", "60", "out"}, nullptr},
      {{"-subset", "1", "2", "3", "in", "out"}, nullptr},
      {{"-azimuth-scale", "-fix-meta-ypix", "in", "out"},
       "You cannot specify both -azimuth-scale and -fix-meta-ypix.\n"},
      {{"-sprocket", "in", "out"}, "Sprocket layers are not yet supported.\n"},
      {{"-format", "nonsense", "in", "out"}, "Unsupported format: nonsense\n"},
      {{"-lat", "60", "95", "in", "out"}, "Invalid latitude constraint (must be -90 to 90)"},
      {{"-lat", "-95", "60", "in", "out"}, "Invalid latitude constraint (must be -90 to 90)"},
      {{"-format", "gamma", "in", "out"},
       "GAMMA ingest requires the specific name of the GAMMA\nmetadata file. See qor_import "
       "-help for more information.\n"},
      {{"-slave", "s", "in", "out"},
       "Use of the -slave option requires the ingest of interferometric data.\n"},
      {{"-format", "geotiff", "-interferogram", "i", "in", "out"},
       "Use of the -interferogram option requires the ingest of interferometric data.\n"},
      {{"-coherence", "c", "in", "out"},
       "Use of the -coherence option requires the ingest of interferometric data.\n"},
      {{"-baseline", "b", "in", "out"},
       "Use of the -baseline option requires the ingest of interferometric data.\n"},
      {{"-format", "roipac", "-cpx_gamma", "in", "out"},
       "Use of the -cpx_gamma option requires the ingest of GAMMA data.\n"},
      {{"-format", "uavsar", "in", "out"},
       "For UAVSAR data the data type needs to be defined using the -uavsar option.\n"},
      {{"-format", "roipac", "-baseline", "b", "in", "out"},
       "Use of the -baseline option is only valid when the -slave option\nis specified at the "
       "same time.\n"},
      {{"-format", "roipac", "-slave", "s", "in", "out"},
       "Use of the -slave option is only valid when the -baseline option\nis specified at the "
       "same time.\n"},
      {{"-subset", "1", "2", "3", "4", "in", "out"},
       "The subset option is only valid for SMAP data!\n"},
  };
  for (const Case &c : cases) {
    const ChildResult r = record("record_qor_import", c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("radiometry="), std::string::npos) << c.args[0] << " reached the import";
    if (c.message) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args[0] << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out.find("Command line:"), std::string::npos) << c.args[0];
      EXPECT_NE(r.out.find(usage), std::string::npos) << c.args[0] << "\n" << r.out;
    }
  }
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// qor_import -format terrasar refuses what is no usable TerraSAR-X product
// with its reason, exits non-zero and leaves no output behind; an earlier
// output of the same name stays as it was.
TEST_F(ImportTool, TerrasarRefusalsLeaveNoOutput) {
  const std::string annotation =
      read_text(std::string(QOR_TEST_DATA_DIR) + "/terrasar/TSX1_SSC_scene.xml");
  const std::string entry = "<imageData layerIndex=\"1\"><polLayer>HH</polLayer><file><location>"
                            "<path>IMAGEDATA</path><filename>IMAGE_HH.cos</filename></location>"
                            "<size>100</size></file></imageData>";
  std::string with_entry = annotation;
  with_entry.insert(with_entry.find("</productComponents>"), entry);
  const struct {
    const char *name;
    std::string text;
    const char *message;
  } cases[] = {
      {"other.xml", "<?xml version=\"1.0\"?>\n<product><sourceAttributes/></product>\n",
       "other.xml is not a TerraSAR-X level-1 annotation: its root element is <product>, not "
       "<level1Product>."},
      {"nested.xml",
       "<archive>" + annotation.substr(annotation.find("<level1Product")) + "</archive>",
       "nested.xml is not a TerraSAR-X level-1 annotation: its root element is <archive>"},
      // Refused after the metadata was made: the data file is missing.
      {"scene.xml", with_entry, "Data file ("},
      // ... or the annotation lists no layer at all.
      {"bare.xml", annotation, "LayerIndex of imageData in metadata out of order!"},
  };
  for (const auto &c : cases) {
    write_text(path(c.name), c.text);
    write_text(path("out.meta"), "earlier\n");
    const ChildResult r = run("qor_import", {"-format", "terrasar", c.name, "out"});
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ((r.out + r.err).find("Import complete."), std::string::npos) << c.name;
    std::vector<std::string> left = {c.name, "out.meta"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(dir.path()), left) << c.name;
    EXPECT_EQ(read_text(path("out.meta")), "earlier\n") << c.name;
    fs::remove(path(c.name));
    fs::remove(path("out.meta"));
  }
}

// A GeoTIFF of point pixels (PixelIsPoint, as GDAL writes with
// AREA_OR_POINT=Point) is refused naming the file and the rewrite that makes
// it readable; the rewritten file imports on the same grid.
TEST_F(ImportTool, PointPixelGeoTiffsAreRefusedWithTheRewrite) {
  python("from osgeo import gdal, osr\n"
         "import numpy as np\n"
         "d = gdal.GetDriverByName('GTiff').Create('points.tif', 6, 4, 1, gdal.GDT_Float32)\n"
         "d.SetGeoTransform((500000, 30, 0, 7150000, 0, -30))\n"
         "s = osr.SpatialReference(); s.ImportFromEPSG(32606)\n"
         "d.SetProjection(s.ExportToWkt())\n"
         "d.SetMetadataItem('AREA_OR_POINT', 'Point')\n"
         "d.GetRasterBand(1).WriteArray(np.arange(24, dtype=np.float32).reshape(4, 6))\n"
         "d = None\n");
  ChildResult r = run("qor_import", {"-format", "geotiff", "points.tif", "out"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("** Error: ********\nGeoTIFF file points.tif:\nOnly map-projected GeoTIFFs "
                       "with pixels that represent area are supported.\nIts pixels are points "
                       "(PixelIsPoint). Rewrite it as areas on the same grid:\n   gdal_translate "
                       "-mo AREA_OR_POINT=Area points.tif points_area.tif\n** End of error **\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(path("out.img")));
  const ChildResult fix =
      qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-mo", "AREA_OR_POINT=Area",
                           "points.tif", "points_area.tif"},
                          environment(), dir.path());
  ASSERT_EQ(fix.status, 0) << fix.err;
  r = run("qor_import", {"-format", "geotiff", "points_area.tif", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  meta_parameters *meta = meta_read(path("out.meta").c_str());
  EXPECT_EQ(meta->general->sample_count, 6);
  EXPECT_EQ(meta->general->line_count, 4);
  meta_free(meta);
}

// Inputs of other software that the imports do not read, and -metaonly for
// a format without a metadata-only mode: each is refused with a message
// naming the file and the cause, a non-zero exit and nothing written.
TEST_F(ImportTool, UnreadableProductsAreRefusedByNameAndLeaveNothing) {
  const std::string isp = "Gamma Interferometric SAR Processor (ISP) - Image Parameter File\n\n";
  write_text(path("dem.par"), "Gamma DIFF&GEO DEM/MAP parameter file\n"
                              "title: SRTM 1 arc-second\nDEM_projection:     EQA\n"
                              "data_format:        REAL*4\nwidth:              3601\n"
                              "nlines:             3601\n");
  write_text(path("iw1.slc.par"), isp + "date: 2018 01 06\nstart_time: 2412.557627 s\n"
                                        "center_time: 2427.882627 s\n"
                                        "end_time: 2443.207627 s\n"
                                        "azimuth_line_time: 2.0555563e-03 s\n"
                                        "range_samples: 21658\nazimuth_lines: 16452\n"
                                        "image_format: SCOMPLEX\n");
  write_text(path("dem.dem"), std::string(64, '\0'));
  write_text(path("iw1.slc"), std::string(64, '\0'));
  fs::create_directory(path("rcm"));
  write_text(path("rcm/product.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<product xmlns=\"http://www.rcm.csa.spaceagency.ca/schemas/rcmGsProductSchema\">\n"
             "  <productId>RCM1_OK1234_PK5678_1_SC30MCPB_20200101_120000_CH_CV_MLC</productId>\n"
             "  <sceneAttributes><imageAttributes><samplesPerLine>100</samplesPerLine>"
             "</imageAttributes></sceneAttributes>\n</product>\n");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string message;
  };
  write_text(path("text.tif"), "not a TIFF at all\n");
  write_text(path("locked.tif"), "II*\0");
  fs::permissions(path("locked.tif"), fs::perms::none);
  std::vector<Case> cases = {
      {"a text named .tif",
       {"-format", "geotiff", "text.tif", "out"},
       "text.tif: it is not a TIFF file, or its header is damaged"},
      {"DEM/MAP parameters",
       {"-format", "gamma", "-metadata", "dem.par", "dem.dem", "out"},
       "dem.par) is a GAMMA DEM/MAP parameter file"},
      {"TOPS burst parameters",
       {"-format", "gamma", "-metadata", "iw1.slc.par", "iw1.slc", "out"},
       "iw1.slc.par is a burst (TOPS) product"},
      {"RADARSAT Constellation",
       {"-format", "radarsat2", "rcm/product.xml", "out"},
       "product.xml is a RADARSAT Constellation Mission product"},
      {"-metaonly without a metadata-only mode",
       {"-metaonly", "-format", "roipac", "scene", "out.xml"},
       "the ROIPAC import has no metadata-only mode"},
  };
  // The ALOS PALSAR file's complex image (9640 x 27131 pairs of floats)
  // given a data file of half its size (as sparse as a file can be).
  const std::string alos = qor_test::real_data("gamma/test_alos.slc.par");
  if (!alos.empty()) {
    std::ofstream(path("alos.mli"));
    fs::resize_file(path("alos.mli"), 9640ull * 27131 * 4);
    cases.push_back({"complex image of half its size",
                     {"-format", "gamma", "-metadata", alos, "alos.mli", "out"},
                     "alos.mli holds 1046171360 bytes, fewer than the 2092342720 bytes of 27131 "
                     "lines of 9640 samples"});
  } else {
    std::cout << "no real sample gamma/test_alos.slc.par in " << QOR_REALDATA_DIR
              << ": the half-size ALOS image is not tried\n";
  }
  // Root reads any file: an unreadable one is tried as another user only.
  if (geteuid() != 0)
    cases.push_back({"an unreadable GeoTIFF",
                     {"-format", "geotiff", "locked.tif", "out"},
                     "locked.tif: Permission denied"});
  const std::vector<std::string> inputs = entries(dir.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = run("qor_import", c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Import complete."), std::string::npos);
    EXPECT_EQ(entries(dir.path()), inputs);
  }
}

// An IMAGINE GeoTIFF beside side files that no IMAGINE writes (the inputs
// kept in fuzz/regressions/arcgis_aux): trees of nodes 10,000 and 50,000
// deep are walked, and the GeoTIFF's own keys give the product; dictionaries
// nesting 10,000 and 50,000 levels are refused by the file's name, leaving
// nothing. Every run ends in bounded time and memory.
TEST_F(ImportTool, ImagineSideFilesTooDeepToWalkOrParse) {
  const std::string regressions = std::string(QOR_SOURCE_DIR) + "/fuzz/regressions/arcgis_aux/";
  fs::copy_file(std::string(QOR_TEST_DATA_DIR) + "/import/imagine-utm.tif",
                path("imagine-utm.tif"));
  const struct {
    const char *aux;
    bool product;
  } cases[] = {{"node-child-chain-10000-stack-overflow", true},
               {"node-child-chain-50000-stack-overflow", true},
               {"dictionary-nested-10000-stack-overflow", false},
               {"dictionary-nested-50000-quadratic-memory", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.aux);
    fs::copy_file(regressions + c.aux, path("imagine-utm.aux"),
                  fs::copy_options::overwrite_existing);
    fs::permissions(path("imagine-utm.aux"), fs::perms::owner_write, fs::perm_options::add);
    const std::vector<std::string> inputs = entries(dir.path());
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = run("qor_import", {"-format", "GEOTIFF", "imagine-utm.tif", "out"});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              60.0);
    if (c.product) {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      meta_parameters *meta = meta_read(path("out.meta").c_str());
      ASSERT_NE(meta->projection, nullptr);
      EXPECT_EQ(meta->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
      EXPECT_EQ(meta->projection->param.utm.zone, 33);
      EXPECT_EQ(meta->general->line_count, 8);
      meta_free(meta);
      for (const std::string &name : entries(dir.path()))
        if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
          fs::remove(path(name));
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE((r.out + r.err).find("imagine-utm.aux nests its objects more than 32 levels deep"),
                std::string::npos)
          << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("Import complete."), std::string::npos);
      EXPECT_EQ(entries(dir.path()), inputs);
    }
  }
  // The largest resident size of the runs (the refused dictionary of 50,000
  // levels took 6 GB before it was parsed in place).
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << usage.ru_maxrss << " KiB";
}

// A side file with a header IMAGINE writes and the given dictionary text at
// byte 600 (the root node at 64 has no children).
std::string side_file(const std::string &dictionary) {
  std::string s(600, '\0');
  const auto le32 = [&s](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  s.replace(0, 15, "EHFA_HEADER_TAG");
  le32(16, 20);  // the data header
  le32(20, 1);   // its version
  le32(28, 64);  // the root node
  le32(34, 600); // the dictionary
  s.replace(64 + 88, 4, "root");
  return s + dictionary;
}

// An IMAGINE GeoTIFF beside a side file whose dictionary is damaged: the
// import ends with one message naming the side file and what is wrong with
// its dictionary, never a function or a line of the source, and leaves
// nothing; a side file that is a pipe is refused by name without waiting.
TEST_F(ImportTool, ImagineSideFilesWithDamagedDictionariesAreRefusedByName) {
  fs::copy_file(std::string(QOR_TEST_DATA_DIR) + "/import/imagine-utm.tif",
                path("imagine-utm.tif"));
  std::string many_objects, many_items = "{";
  for (int i = 0; i < 64; ++i) {
    many_objects += "{1:lv,}O" + std::to_string(i) + ",";
    many_items += "1:lv" + std::to_string(i) + ",";
  }
  const std::string named = "The data dictionary of the ArcGIS metadata (.aux) file "
                            "imagine-utm.aux ";
  const struct {
    std::string dictionary;
    std::string message;
  } cases[] = {
      {"{1:lvalue,}", named + "has an object without a name after its closing brace (an invalid "
                              "data dictionary record)."},
      {"{}Empty,.", named + "has an object without items (an empty object string)."},
      {"{1:Qvalue,}Thing,.", named + "has an item of an invalid or unsupported data type: 'Q'."},
      {"{1:o,size,}Thing,.", named + "has an item of a predefined type without the type's name."},
      {"{1:e0:,kind,}Thing,.", named + "has an enum type with no members."},
      {"{1:e2:one,}Thing,.", named + "has an enum type with an empty element name."},
      {many_objects + ".", named + "holds 64 or more objects (too many data type objects); at "
                                   "most 63 are read."},
      {many_items + "}Thing,.", named + "has an object of 64 or more items (too many items in a "
                                        "data dictionary object); at most 63 are read."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dictionary.substr(0, 40));
    write_text(path("imagine-utm.aux"), side_file(c.dictionary));
    const std::vector<std::string> inputs = entries(dir.path());
    const ChildResult r = run("qor_import", {"-format", "GEOTIFF", "imagine-utm.tif", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find("\n** Error: ********\n" + c.message + "\n** End of error **"),
              std::string::npos)
        << all;
    for (const char *internal : {"failed assertion", ".cpp", "()", "At source file"})
      EXPECT_EQ(all.find(internal), std::string::npos) << internal << "\n" << all;
    EXPECT_EQ(entries(dir.path()), inputs);
  }

  fs::remove(path("imagine-utm.aux"));
  ASSERT_EQ(mkfifo(path("imagine-utm.aux").c_str(), 0600), 0);
  const std::vector<std::string> inputs = entries(dir.path());
  const ChildResult r = qor_test::run_child({"/usr/bin/timeout", "120", tool_path("qor_import"),
                                             "-format", "GEOTIFF", "imagine-utm.tif", "out"},
                                            environment(), dir.path());
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("Cannot open the ArcGIS metadata (.aux) file imagine-utm.aux: it is a pipe, "
                     "a device or a socket, and a side file is read in place: give a regular "
                     "file."),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("failed assertion"), std::string::npos) << all;
  EXPECT_EQ(entries(dir.path()), inputs);
}

// -metaonly writes the metadata of a GAMMA image (from its parameter file)
// and of a RADARSAT-2 product as XML, and nothing else.
TEST_F(ImportTool, MetadataOnlyForGammaAndRadarsat2) {
  const std::string alos = qor_test::real_data("gamma/test_alos.slc.par");
  if (alos.empty())
    GTEST_SKIP() << "no real sample gamma/test_alos.slc.par in " << QOR_REALDATA_DIR;
  fs::create_directory(path("rs2"));
  fs::copy_file(std::string(QOR_TEST_DATA_DIR) + "/radarsat2/product.xml", path("rs2/product.xml"));
  struct Case {
    std::vector<std::string> args;
    const char *xml;
    std::vector<std::string> expected; // pieces of the XML
  } cases[] = {
      {{"-metaonly", "-format", "gamma", "-metadata", alos, "alos.slc", "alos.xml"},
       "alos.xml",
       {"<sensor>PALSAR</sensor>", "<line_count>27131</line_count>",
        "<sample_count>9640</sample_count>"}},
      {{"-metaonly", "-format", "radarsat2", "rs2/product.xml", "rs2.xml"},
       "rs2.xml",
       {"<line_count>400</line_count>", "<sample_count>8</sample_count>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.xml);
    const std::vector<std::string> before = entries(dir.path());
    const ChildResult r = run("qor_import", c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> after = before;
    after.push_back(c.xml);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(entries(dir.path()), after);
    const std::string xml = read_text(path(c.xml));
    for (const std::string &piece : c.expected)
      EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    // A well-formed document.
    EXPECT_EQ(qor_test::run_child({"/usr/bin/xmllint", "--noout", path(c.xml)}).status, 0);
  }
}

// A GeoTIFF imported under a name with an extension gives one product of
// one base ("out.img" beside "out.meta"), which exports under either name,
// and the export is the same grid as the input (judged by gdalinfo).
TEST_F(ImportTool, OutputNameWithAnExtensionGivesOneBase) {
  python(kMakeTiffs);
  const ChildResult r = run("qor_import", {"-format", "geotiff", "ramp.tif", "out.tif"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(path("out.img")));
  EXPECT_TRUE(fs::exists(path("out.meta")));
  EXPECT_FALSE(fs::exists(path("out.tif.img")));
  for (const char *input : {"out", "out.tif"}) {
    SCOPED_TRACE(input);
    const ChildResult e = run("qor_export", {"-format", "geotiff", input, "exported.tif"});
    ASSERT_EQ(e.status, 0) << e.out << e.err;
    expect_same_raster(path("ramp.tif"), path("exported.tif"));
    fs::remove(path("exported.tif"));
  }
}

// A palette GeoTIFF's colour table goes beside the output under the
// output's name ("out.lut"), with the entries GDAL reads from the file; a
// table of the input's name in the working folder (a file of the user's)
// is never touched, by the import or by -metaonly.
TEST_F(ImportTool, PaletteTableGoesBesideTheOutputNeverOverAUsersFile) {
  fs::create_directory(path("sub"));
  python("from osgeo import gdal, osr\nimport numpy as np\n"
         "d=gdal.GetDriverByName('GTiff').Create('sub/pal.tif', 5, 4, 1, gdal.GDT_Byte)\n"
         "d.SetGeoTransform((500000, 30, 0, 4500000, 0, -30))\n"
         "s=osr.SpatialReference(); s.ImportFromEPSG(32633); d.SetProjection(s.ExportToWkt())\n"
         "t=gdal.ColorTable()\n"
         "for i in range(256): t.SetColorEntry(i, (i, 255 - i, (7 * i) % 256, 255))\n"
         "b=d.GetRasterBand(1); b.SetColorTable(t)\n"
         "b.WriteArray((np.arange(20).reshape(4, 5) * 9).astype(np.uint8)); d=None\n");
  const std::string users = "# a table of the user's, not to be replaced\n0 1 2 3\n";
  write_text(path("pal.lut"), users);
  // GDAL's colour table, one "index red green blue" line per entry.
  const std::string gdal_table =
      python("from osgeo import gdal\nds=gdal.Open('sub/pal.tif')\n"
             "t=ds.GetRasterBand(1).GetColorTable()\n"
             "for i in range(t.GetCount()):\n  e=t.GetColorEntry(i)\n"
             "  print('%03d    %03d    %03d    %03d' % (i, e[0], e[1], e[2]))\n");
  auto table_lines = [](const std::string &text) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#')
        lines += line + "\n";
    return lines;
  };
  const ChildResult r = run("qor_import", {"-format", "geotiff", "sub/pal.tif", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_text(path("pal.lut")), users);
  EXPECT_FALSE(fs::exists(path("sub/pal.lut")));
  EXPECT_EQ(table_lines(read_text(path("out.lut"))), gdal_table);
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"out.img", "out.lut", "out.meta", "pal.lut", "sub"}));

  const ChildResult m =
      run("qor_import", {"-metaonly", "-format", "geotiff", "sub/pal.tif", "meta.xml"});
  ASSERT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_EQ(read_text(path("pal.lut")), users);
  EXPECT_EQ(table_lines(read_text(path("meta.lut"))), gdal_table);
}

// The real state plane in international feet under the code of the metric
// system: the imported record places the first pixel where GDAL does
// (45.61 N 122.63 W), not 5314 km away.
TEST_F(ImportTool, StatePlaneInFeetLandsWhereGdalPutsIt) {
  const std::string real = qor_test::real_data("geotiff/citation_mixedcase.tif");
  if (real.empty())
    GTEST_SKIP() << "no real sample geotiff/citation_mixedcase.tif in " << QOR_REALDATA_DIR;
  const ChildResult r = run("qor_import", {"-format", "geotiff", real, "oregon"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  meta_parameters *meta = meta_read(path("oregon.meta").c_str());
  const std::string corner =
      python("import sys\nfrom osgeo import gdal, osr\nds=gdal.Open(sys.argv[1])\n"
             "s=ds.GetSpatialRef(); g=s.CloneGeogCS()\n"
             "for x in (s, g): x.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
             "x0,_,_,y0,_,_=ds.GetGeoTransform()\n"
             "p=osr.CoordinateTransformation(s,g).TransformPoint(x0,y0)\n"
             "print(p[0], p[1], x0 * s.GetLinearUnits(), y0 * s.GetLinearUnits())\n",
             {real});
  std::istringstream in(corner);
  double lon = 0, lat = 0, x0 = 0, y0 = 0;
  ASSERT_TRUE(static_cast<bool>(in >> lon >> lat >> x0 >> y0)) << corner;
  // The grid in metres as GDAL reads it, the corner to the four decimals
  // of a degree that the ".meta" text keeps.
  EXPECT_NEAR(meta->projection->startX, x0, 1e-6);
  EXPECT_NEAR(meta->projection->startY, y0, 1e-6);
  EXPECT_NEAR(meta->location->lon_start_near_range, lon, 1e-4);
  EXPECT_NEAR(meta->location->lat_start_near_range, lat, 1e-4);
  EXPECT_EQ(meta->projection->datum, NAD83_DATUM);
  meta_free(meta);
}

// A UAVSAR annotation alone (none of its data files there) is no product:
// the import and -metaonly end non-zero with the files looked for, and write
// nothing. With the data file of one product, that product is imported
// with the annotation's look direction and pulse length.
TEST_F(ImportTool, UavsarAnnotationAloneIsAFailure) {
  write_text(path("scene.ann"),
             read_text(std::string(QOR_TEST_DATA_DIR) + "/uavsar/insar_v22.ann"));
  const std::vector<std::string> inputs = entries(dir.path());
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-format", "uavsar", "-uavsar", "ALL", "scene.ann", "out"},
        std::vector<std::string>{"-format", "uavsar", "-uavsar", "INT", "scene.ann", "out"},
        std::vector<std::string>{"-metaonly", "-format", "uavsar", "-uavsar", "ALL", "scene.ann",
                                 "out"}}) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 3]);
    const ChildResult r = run("qor_import", args);
    const std::string both = r.out + r.err;
    EXPECT_NE(r.status, 0) << both;
    EXPECT_NE(both.find("None of the UAVSAR products asked for"), std::string::npos) << both;
    EXPECT_NE(both.find("INT: missing data file "), std::string::npos) << both;
    EXPECT_NE(both.find("rosamond_int.int"), std::string::npos) << both;
    EXPECT_EQ(both.find("Import complete."), std::string::npos) << both;
    EXPECT_EQ(entries(dir.path()), inputs);
  }

  // The interferogram's 2 x 3 complex samples, little-endian.
  std::string data;
  for (int i = 0; i < 12; ++i) {
    const float v = static_cast<float>(i + 1);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k)
      data += static_cast<char>(bits >> (8 * k));
  }
  write_text(path("rosamond_int.int"), data);
  const ChildResult r =
      run("qor_import", {"-format", "uavsar", "-uavsar", "INT", "scene.ann", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  meta_parameters *meta = meta_read(path("out.meta").c_str());
  EXPECT_EQ(meta->sar->look_direction, 'L');
  EXPECT_DOUBLE_EQ(meta->sar->pulse_duration, 40e-6);
  EXPECT_DOUBLE_EQ(meta->sar->chirp_rate, 80e6 / 40e-6);
  EXPECT_EQ(meta->general->band_count, 2);
  meta_free(meta);
}

} // namespace
