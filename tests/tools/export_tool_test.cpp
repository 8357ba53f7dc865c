// qor_export and browse_to_jpeg as processes: outputs judged by gdalinfo and
// gdallocationinfo, the default scaling of every format and the colour and
// band options as they reach the export call (recorded), usage and fatal
// messages.

#include "tools_fixture.h"

#include "../raster/raster_product.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

const char *const kMakeRamp = R"PY(
import numpy as np
from osgeo import gdal, osr
r, c = np.mgrid[0:17, 0:23]
d = gdal.GetDriverByName('GTiff').Create('ramp.tif', 23, 17, 1, gdal.GDT_Float32)
d.SetGeoTransform((500000, 30, 0, 4500000, 0, -30))
s = osr.SpatialReference(); s.ImportFromEPSG(32633)
d.SetProjection(s.ExportToWkt())
d.GetRasterBand(1).WriteArray((r * 23 + c + 0.25).astype(np.float32))
d = None
)PY";

class ExportTool : public ToolTest {
protected:
  // The GDAL-made UTM ramp imported as "ramp".
  void import_ramp() const {
    python(kMakeRamp);
    const ChildResult r = run("qor_import", {"-format", "geotiff", "ramp.tif", "ramp"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // A three-band product "rgb3" with bands 01, 02, 03.
  void three_bands() const {
    auto meta = qor_test::make_record(4, 5, 3, REAL32, "01,02,03");
    std::vector<float> v(60);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(i);
    qor_test::write_product(path("rgb3"), meta.get(), v);
  }
};

TEST_F(ExportTool, FormatsJudgedByGdal) {
  import_ramp();
  struct Case {
    std::vector<std::string> options;
    const char *output;
    const char *driver;
    const char *type;
  } cases[] = {
      {{}, "out.tif", "GTiff", "Float32"},
      {{"-format", "tiff"}, "out_t.tif", "GTiff", "Byte"},
      {{"-format", "png"}, "out.png", "PNG", "Byte"},
      {{"-format", "JPEG"}, "out.jpg", "JPEG", "Byte"},
      {{"-format", "pgm"}, "out.pgm", "PNM", "Byte"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"ramp", c.output});
    const ChildResult r = run("qor_export", args);
    ASSERT_EQ(r.status, 0) << c.output << r.out << r.err;
    ASSERT_TRUE(fs::exists(path(c.output))) << c.output << "\n" << r.out;
    EXPECT_EQ(gdal_json(path(c.output), "(d['driverShortName'], d['size'], "
                                        "d['bands'][0]['type'])"),
              "('" + std::string(c.driver) + "', [23, 17], '" + c.type + "')")
        << c.output;
  }
  // GeoTIFF keeps the samples and the map.
  EXPECT_EQ(gdal_json(path("out.tif"), "[round(v, 6) + 0.0 for v in d['geoTransform']]"),
            "[500000.0, 30.0, 0.0, 4500000.0, 0.0, -30.0]");
  for (auto [col, row] : {std::pair{0, 0}, {7, 4}, {22, 16}})
    EXPECT_EQ(location(path("out.tif"), col, row), location(path("ramp.tif"), col, row));
  // Byte formats spread the samples (mean +- 2 sigma) over 0..255.
  EXPECT_EQ(location(path("out.png"), 0, 0), "0");
  EXPECT_EQ(location(path("out.png"), 22, 16), "255");
  // Truncation keeps the samples below 256 as they are.
  const ChildResult t =
      run("qor_export", {"-format", "png", "-byte", "truncate", "ramp", "tr.png"});
  ASSERT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(location(path("tr.png"), 5, 3), "74");
  EXPECT_EQ(location(path("tr.png"), 10, 10), "240");
  EXPECT_EQ(location(path("tr.png"), 22, 16), "255");
  // A named log is kept; the default one goes.
  const ChildResult logged = run("qor_export", {"-log", "export.log", "-quiet", "ramp", "q.tif"});
  ASSERT_EQ(logged.status, 0);
  EXPECT_EQ(logged.out.find("Command line:"), std::string::npos);
  EXPECT_NE(read_text(path("export.log")).find("Command line:"), std::string::npos);
}

TEST_F(ExportTool, ScalingAndBandsReachTheExportCall) {
  three_bands();
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> expected;
    const char *printed;
  } cases[] = {
      {{},
       {{"format", "3"},
        {"scale", "6"},
        {"rgb", "0"},
        {"bands", "01,02,03"},
        {"lut", "[]"},
        {"outputs", "(none)"}},
       "Exporting each band into individual greyscale files ...\n"},
      {{"-format", "jpeg"}, {{"format", "5"}, {"scale", "4"}}, nullptr},
      {{"-format", "JPG"}, {{"format", "5"}, {"scale", "4"}}, nullptr},
      {{"-format", "tif"}, {{"format", "4"}, {"scale", "4"}}, nullptr},
      {{"-format", "geotif"}, {{"format", "3"}, {"scale", "6"}}, nullptr},
      {{"-format", "pgm"}, {{"format", "6"}, {"scale", "4"}}, nullptr},
      {{"-format", "png_alpha"}, {{"format", "8"}, {"scale", "4"}}, nullptr},
      {{"-format", "png_ge"}, {{"format", "9"}, {"scale", "4"}}, nullptr},
      {{"-format", "envi"}, {{"format", "1"}, {"scale", "0"}}, nullptr},
      {{"-format", "esri"}, {{"format", "2"}, {"scale", "0"}}, nullptr},
      {{"-format", "kml"}, {{"format", "10"}, {"scale", "0"}}, nullptr},
      {{"-format", "polsarpro"}, {{"format", "11"}, {"scale", "0"}}, nullptr},
      {{"-format", "netcdf"}, {{"format", "13"}}, "Exporting multiband image ...\n"},
      {{"-format", "hdf5"}, {{"format", "12"}, {"scale", "0"}}, "Exporting multiband image"},
      {{"-byte", "minmax"}, {{"scale", "2"}}, nullptr},
      {{"-byte", "Sigma", "-format", "png"}, {{"scale", "4"}}, nullptr},
      {{"-byte", "histogram_equalize"}, {{"scale", "5"}}, nullptr},
      {{"-byte", "none"},
       {{"scale", "1"}},
       "Sample remapping method (-byte option) is set to NONE\nwhich doesn't make sense.  "
       "Defaulting to TRUNCATE...\n"},
      {{"-rgb", "3", "ignore", "1"},
       {{"rgb", "1"}, {"bands", "03,Ignored,01"}},
       "\nRed channel  : 03 \nGreen channel: Ignored \nBlue channel : 01 \n\n"},
      {{"-rgb", "02", "IGNORE", "ignore"},
       {{"rgb", "1"}, {"bands", "02,Ignored,Ignored"}},
       nullptr},
      {{"-band", "02"}, {{"rgb", "0"}, {"bands", "02"}}, "Exporting band '02' as greyscale ...\n"},
      {{"-band", "ALL"}, {{"bands", "01,02,03"}}, nullptr},
      {{"-format", "pgm", "-rgb", "1", "2", "3"},
       {{"rgb", "0"}, {"bands", "01,02,03"}},
       "Greyscale PGM output is not compatible with color options:"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"rgb3.img", "o"});
    const ChildResult r = record("record_qor_export", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto got = recorded_fields(r.out);
    EXPECT_EQ(got.at("in"), "rgb3");
    EXPECT_EQ(got.at("out"), "o");
    for (const auto &[key, value] : c.expected)
      EXPECT_EQ(got.count(key) ? got.at(key) : "?", value)
          << (c.options.empty() ? "(none)" : c.options[0] + " " + c.options[1]) << ": " << key;
    if (c.printed) {
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"rgb3.img", "rgb3.meta"}));
}

TEST_F(ExportTool, UsageAndFatalMessages) {
  three_bands();
  const std::string usage = "\nUsage:\n   qor_export [-format <output_format>]";
  struct Case {
    std::vector<std::string> args;
    const char *message; // nullptr: the usage
  } cases[] = {
      {{"rgb3", "o", "x"}, nullptr},
      {{"-format", "rgb3", "o"}, nullptr},
      {{"-format", "-png", "rgb3", "o"}, nullptr},
      {{"rgb3", "-o"}, nullptr},
      {{"-quiet", "rgb3"}, nullptr},
      {{"rgb3", "o", "-format", "png"}, nullptr},
      {{"-rgb", "1", "2", "rgb3", "o"}, nullptr},
      {{"-rgb", "-1", "-2", "-3", "rgb3", "o"}, nullptr},
      {{"-rgb", "1", "2", "3", "-band", "01", "rgb3", "o"},
       "The following options may only be used one at a time:\n    -rgb\n    -band\n"
       "    -truecolor\n    -falsecolor\n"},
      {{"-lut", "t", "-rgb", "1", "2", "3", "rgb3", "o"},
       "Look up table option can only be used on single-band images.\n"},
      {{"-rgb", "ignore", "IGNORE", "Ignore", "rgb3", "o"},
       "Cannot ignore all bands.  Exported image would be blank.\n"},
      {{"-band", "07", "rgb3", "o"}, "Band could not be found in the image.\n"},
      {{"-truecolor", "rgb3", "o"},
       "-truecolor or -falsecolor option selected with non-optical data\n"},
      {{"-format", "gif", "rgb3", "o"}, "Unrecognized output format specified\n"},
      {{"-byte", "bogus", "rgb3", "o"}, "Unrecognized byte scaling method 'bogus'.\n"},
  };
  for (const Case &c : cases) {
    const ChildResult r = record("record_qor_export", c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("format="), std::string::npos) << c.args[0] << " reached the export";
    EXPECT_NE(r.out.find(c.message ? c.message : usage.c_str()), std::string::npos)
        << c.args[0] << "\n"
        << r.out;
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"rgb3.img", "rgb3.meta"}));
}

TEST_F(ExportTool, BrowseToJpeg) {
  std::string browse;
  for (int l = 0; l < 30; ++l)
    for (int s = 0; s < 40; ++s)
      browse += static_cast<char>((l * 40 + s) % 251);
  write_text(path("browse.raw"), browse);
  write_text(path("report.txt"), "Ref_Something=\"x\"\r\nBrs_NoOfBrowseLines=\"30\"\r\n"
                                 "Brs_NoOfBrowsePixels=\"40\"\r\nBrs_BrowseBitPixel=\"8\"\r\n");
  const ChildResult r = run("browse_to_jpeg", {"browse.raw", "report.txt", "out.jpg"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nDone.\n"), std::string::npos);
  EXPECT_EQ(gdal_json(path("out.jpg"), "(d['driverShortName'], d['size'], d['bands'][0]['type'])"),
            "('JPEG', [40, 30], 'Byte')");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"browse.raw", "out.jpg", "report.txt"}));

  // A report without 8 bits per pixel leaves the new record's type unset:
  // the export refuses it, and the scratch folder goes all the same.
  write_text(path("report16.txt"), "Brs_NoOfBrowseLines=\"30\"\nBrs_NoOfBrowsePixels=\"40\"\n"
                                   "Brs_BrowseBitPixel=\"16\"\n");
  const ChildResult wide = run("browse_to_jpeg", {"browse.raw", "report16.txt", "wide.jpg"});
  EXPECT_EQ(wide.status, 1) << wide.out;
  EXPECT_FALSE(fs::exists(path("wide.jpg")));
  // No size in the report: refused before anything is written.
  write_text(path("empty.txt"), "Brs_BrowseBitPixel=\"8\"\n");
  const ChildResult none = run("browse_to_jpeg", {"browse.raw", "empty.txt", "none.jpg"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("gives no browse image size"), std::string::npos) << none.out;
  // Too many words.
  const ChildResult extra = run("browse_to_jpeg", {"-quiet", "a", "b", "c", "d"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_NE(extra.out.find("Unknown argument: a\n\nUsage:\n   browse_to_jpeg"), std::string::npos)
      << extra.out;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"browse.raw", "empty.txt", "out.jpg",
                                                           "report.txt", "report16.txt"}));
}

} // namespace
