// BIL and GridFloat elevation models: rasters written by GDAL, the record's
// geometry against GDAL's reading of the same files, signedness, byte order,
// projection files and the refusals of unusable headers.

#include "import_sar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base_util_child.h"
#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// Small elevation rasters are written with their header, world and projection files into a
// temporary directory, imported, and compared with the written values or with what gdalinfo
// reports. Tests of the whole import read the .img and .meta files back, while tests of the
// geometry alone call the record readers and need no output. Headers that must be refused end the
// process, so those calls run in a death-test child. This projection text is the valid baseline,
// in degrees on WGS84, that the refusal cases combine with one bad input at a time.
const char *const kPrjWgs84 = "Projection GEOGRAPHIC\nDatum WGS84\nZunits METERS\nUnits DD\n"
                              "Spheroid WGS84\nXshift 0.0\nYshift 0.0\nParameters\n";

// gdalinfo's geotransform of a raster.
std::vector<double> gdal_geotransform(const std::string &file) {
  const qor_test::ChildResult r = qor_test::run_child({"/usr/bin/gdalinfo", file});
  // A fatal ASSERT needs a void function, so a failed run is only recorded here and the parsing
  // goes on; without an origin in the output the result stays empty, which the caller catches by
  // its size.
  EXPECT_EQ(r.status, 0) << r.err;
  // "Origin = (-150.000000000000000,60.000555555555565)"
  std::vector<double> v;
  const std::size_t at = r.out.find("Origin = (");
  if (at == std::string::npos)
    return v;
  // The 10 is the length of "Origin = (", so strtod starts on the first digit or sign; it stops at
  // the comma, and end + 1 steps over that to the second number. The 14 further down does the same
  // for "Pixel Size = (".
  const char *p = r.out.c_str() + at + 10;
  char *end = nullptr;
  v.push_back(std::strtod(p, &end));
  v.push_back(std::strtod(end + 1, &end));
  const std::size_t size = r.out.find("Pixel Size = (");
  p = r.out.c_str() + size + 14;
  v.push_back(std::strtod(p, &end));
  v.push_back(std::strtod(end + 1, &end));
  return v;
}

// Fixture giving each test its own directory, with one base name for the inputs, which differ only
// by extension, and one for the outputs.
class Dem : public testing::Test {
protected:
  // Must stay declared before base and out: members are initialised in declaration order, and both
  // paths are built from it.
  qor_test::TempDir dir;
  std::string base = dir / "ned";
  std::string out = dir / "out";

  // A 3 x 2 Int16 BIL written by GDAL (with its PIXELTYPE SIGNEDINT), its
  // map-origin lines removed so that GDAL reads the world file as the
  // importer does, a world file and an old-style projection file.
  void write_gdal_bil() {
    // The second row holds both ends of the Int16 range, so a reader that clips or widens samples
    // wrongly shows up.
    write_text(dir / "in.asc", "ncols 3\nnrows 2\nxllcorner -150\nyllcorner 60\n"
                               "cellsize 0.000277777777777778\n-5 0 7\n1200 -32768 32767\n");
    const qor_test::ChildResult r =
        qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-of", "EHdr", "-ot", "Int16",
                             dir / "in.asc", base + ".bil"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string hdr;
    const std::string text = read_file(base + ".hdr");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos)
        end = text.size();
      const std::string line = text.substr(start, end - start);
      // rfind(key, 0) is 0 only when the line starts with the key, so a line is kept when all four
      // results are non-zero, that is, when it starts with none of the keys.
      if (line.rfind("ULXMAP", 0) && line.rfind("ULYMAP", 0) && line.rfind("XDIM", 0) &&
          line.rfind("YDIM", 0))
        hdr += line + "\n";
      // For a last line without a newline, end is the text's size, so this moves start past it and
      // ends the loop.
      start = end + 1;
    }
    // The signed reading rests on this line, as a header without it is read as unsigned.
    ASSERT_NE(hdr.find("PIXELTYPE"), std::string::npos);
    write_text(base + ".hdr", hdr);
    // Lines are x size, two rotations, y size, then the centre of the upper-left pixel. The grid's
    // top is 60 + 2 * 0.00027778 = 60.00055556, and half a pixel less gives 60.00041667.
    write_text(base + ".blw", "0.000277777777777778\n0\n0\n-0.000277777777777778\n"
                              "-149.99986111111111\n60.00041666666667\n");
    write_text(base + ".prj", kPrjWgs84);
  }

  // The raster is passed as raw bytes, so callers give its length explicitly; a plain literal
  // would end at its first zero byte.
  void write_bil(const std::string &hdr, const std::string &blw, const std::string &prj,
                 const std::string &raster) {
    write_text(base + ".hdr", hdr);
    write_text(base + ".blw", blw);
    write_text(base + ".prj", prj);
    write_text(base + ".bil", raster);
  }
};

TEST_F(Dem, SignedBilMatchesGdal) {
  write_gdal_bil();
  testing::internal::CaptureStdout();
  import_bil(base.c_str(), out.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("Unexpected pixel size"), std::string::npos) << printed;

  // Negative heights are heights.
  const std::string img = read_file(out + ".img");
  ASSERT_EQ(img.size(), 12u);
  std::vector<int> heights;
  // Samples are stored high byte first. Going through unsigned char keeps a low byte of 0x80 or
  // more from sign-extending over the high one: FF FB becomes 65531, and the int16_t cast makes it
  // -5.
  for (std::size_t i = 0; i < 6; ++i)
    heights.push_back(static_cast<int16_t>((static_cast<unsigned char>(img[2 * i]) << 8) |
                                           static_cast<unsigned char>(img[2 * i + 1])));
  EXPECT_EQ(heights, (std::vector<int>{-5, 0, 7, 1200, -32768, 32767}));

  Meta meta(meta_read((out + ".meta").c_str()));
  ASSERT_TRUE(meta && meta->projection && meta->location);
  EXPECT_EQ(meta->general->data_type, INTEGER16);
  EXPECT_EQ(meta->general->image_data_type, DEM);
  EXPECT_EQ(meta->general->line_count, 2);
  EXPECT_EQ(meta->general->sample_count, 3);
  EXPECT_EQ(meta->general->x_pixel_size, 30.0);
  EXPECT_STREQ(meta->general->basename, "ned");
  // The world file names the centre of the upper-left pixel: GDAL and the
  // record agree on the pixel's outer corner.
  // (The record as read, before the ".meta" text rounds it.)
  testing::internal::CaptureStdout();
  Meta geo(read_meta_bil(base.c_str()));
  testing::internal::GetCapturedStdout();
  const std::vector<double> gt = gdal_geotransform(base + ".bil");
  // Fatal, because the lines below index all four values.
  ASSERT_EQ(gt.size(), 4u);
  EXPECT_NEAR(geo->projection->startX, gt[0], 1e-9);
  EXPECT_NEAR(geo->projection->startY, gt[1], 1e-9);
  EXPECT_NEAR(geo->projection->perX, gt[2], 1e-12);
  EXPECT_NEAR(geo->projection->perY, gt[3], 1e-12);
  EXPECT_EQ(geo->projection->type, LAT_LONG_PSEUDO_PROJECTION);
  EXPECT_EQ(geo->projection->datum, WGS84_DATUM);
  EXPECT_EQ(geo->projection->spheroid, WGS84_SPHEROID);
  EXPECT_EQ(geo->projection->re_major, 6378137.0);
  EXPECT_EQ(geo->projection->hem, 'N');
  // The far edge is three columns from the origin: -150 + 3 * 0.00027778 = -149.99916667.
  EXPECT_NEAR(geo->location->lon_start_far_range, gt[0] + 3 * gt[2], 1e-9);
  EXPECT_NEAR(geo->location->lat_end_near_range, gt[1] + 2 * gt[3], 1e-9);
  // Half of two rows is one pixel height, so the centre lies at gt[1] + gt[3], about 60.00027778.
  EXPECT_NEAR(geo->general->center_latitude, gt[1] + gt[3], 1e-9);
}

TEST_F(Dem, UnsignedBilInSecondsOfArc) {
  // No PIXELTYPE: unsigned samples; F1 D8 little-endian is 55537, kept whole.
  write_bil("BYTEORDER I\nLAYOUT BIL\nNROWS 1\nNCOLS 2\nNBANDS 1\nNBITS 16\n",
            "1.0\n0\n0\n-1.0\n-539999.5\n215999.5\n",
            "Projection GEOGRAPHIC\nDatum NAD27\nZunits METERS\nUnits DS\n",
            std::string("\xF1\xD8\x10\x00", 4));
  testing::internal::CaptureStdout();
  import_bil(base.c_str(), out.c_str());
  testing::internal::GetCapturedStdout();
  // The second sample, 10 00, is 16. As 55537 exceeds the Int16 maximum of 32767, the output is
  // floating point.
  EXPECT_EQ(read_be_floats(out + ".img"), (std::vector<float>{55537.0f, 16.0f}));
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->data_type, REAL32);
  EXPECT_EQ(meta->general->x_pixel_size, 30.0);
  EXPECT_NEAR(meta->projection->perY, -1.0 / 3600, 1e-13);
  // The centre lies half a second inside the corner: (-539999.5 - 0.5) / 3600 = -150, and likewise
  // (215999.5 + 0.5) / 3600 = 60.
  EXPECT_NEAR(meta->projection->startX, -150.0, 1e-9);
  EXPECT_NEAR(meta->projection->startY, 60.0, 1e-9);
  // No spheroid line: the datum's own (Clarke 1866 for NAD27).
  EXPECT_EQ(meta->projection->spheroid, CLARKE1866_SPHEROID);
  EXPECT_EQ(meta->general->re_major, 6378206.4);
}

TEST_F(Dem, ProjectionFileWithAByteOrderMarkIsReadWhole) {
  // the mark must not hide the first key: seconds of arc are still seconds,
  // and a projection other than geographic is still refused
  write_bil("BYTEORDER I\nLAYOUT BIL\nNROWS 1\nNCOLS 2\nNBANDS 1\nNBITS 16\n",
            "1.0\n0\n0\n-1.0\n-539999.5\n215999.5\n",
            "\xEF\xBB\xBFUnits DS\nProjection GEOGRAPHIC\nDatum NAD27\nZunits METERS\n",
            std::string("\xF1\xD8\x10\x00", 4));
  testing::internal::CaptureStdout();
  Meta meta(read_meta_bil(base.c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(meta->projection->perY, -1.0 / 3600, 1e-13);
  write_text(base + ".prj", "\xEF\xBB\xBFProjection UTM\nUnits METERS\n");
  // EXPECT_EXIT matches its pattern against the child's stderr only, so stdout is redirected there
  // to catch messages printed to either stream. Flushing first sends text already buffered to the
  // old stdout. The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_meta_bil(base.c_str());
      },
      testing::ExitedWithCode(1), "Unsupported Projection \\(should be GEOGRAPHIC\\): UTM");
}

TEST_F(Dem, ProjectionFileWithoutSpheroidOrDatumWarns) {
  // The spacing is a third of an arc second (0.0000925926 * 3600 = 0.333), reported as 10 m. The
  // header gives only rows and columns, which is enough.
  write_bil("NROWS 1\nNCOLS 1\n", "0.0000925926\n0\n0\n-0.0000925926\n10\n10\n",
            "Projection GEOGRAPHIC\nUnits DD\n", std::string(2, '\0'));
  testing::internal::CaptureStdout();
  Meta meta(read_meta_bil(base.c_str()));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Unexpected pixel size of 10m (0.0000925926 degree) detected."),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("names neither a spheroid nor a datum"), std::string::npos) << printed;
  EXPECT_EQ(meta->projection->spheroid, UNKNOWN_SPHEROID);
  // NaN marks the unknown axis; it never compares equal, even to itself, so isnan is needed.
  EXPECT_TRUE(std::isnan(meta->projection->re_major));
}

TEST_F(Dem, GridFloatByteOrderAndCorners) {
  const std::string prj = "Projection GEOGRAPHIC\nDatum wgs84\nZunits METERS\nUnits DD\n";
  // The second pass leaves out the byteorder line and writes the floats in the opposite order, so
  // it also pins down the default used when the header is silent.
  for (const bool little : {true, false}) {
    write_text(base + ".hdr", std::string("ncols 2\nnrows 2\nxllcorner -150.0\nyllcorner 60.0\n"
                                          "cellsize 0.000833333333333\nNODATA_value -9999\n") +
                                  (little ? "byteorder LSBFIRST\n" : ""));
    write_text(base + ".prj", prj);
    write_floats(base + ".flt", {1.5f, -2.25f, -9999.0f, 4000.0f}, !little);
    testing::internal::CaptureStdout();
    import_gridfloat(base.c_str(), out.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_be_floats(out + ".img"), (std::vector<float>{1.5f, -2.25f, -9999.0f, 4000.0f}));
    Meta meta(meta_read((out + ".meta").c_str()));
    EXPECT_EQ(meta->general->no_data, -9999.0f);
    EXPECT_EQ(meta->general->x_pixel_size, 90.0);
    EXPECT_EQ(meta->projection->datum, WGS84_DATUM);
    // The header gives the outer lower-left corner, so the top is two whole cells higher with no
    // half-pixel shift. The tolerance is looser than for a record read directly, since this one
    // went through the .meta text.
    EXPECT_NEAR(meta->projection->startY, 60.0 + 2 * 0.000833333333333, 1e-6);
  }
  // A 1-arc-second tile's record, raster unread.
  write_text(base + ".hdr", "ncols 3601\nnrows 3601\nxllcorner -150.0\nyllcorner 60.0\n"
                            "cellsize 0.000277777777778\n");
  testing::internal::CaptureStdout();
  // The projection file is still the one the loop wrote. The top edge is 60 + 3601 *
  // 0.000277777777778 = 61.00027778, one cell beyond the full degree.
  Meta meta(read_meta_gridfloat(base.c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(meta->projection->startY, 61.000277777, 1e-8);
  EXPECT_NEAR(meta->general->center_latitude, 60.5, 1e-3);
  EXPECT_NEAR(meta->general->center_longitude, -149.5, 1e-3);
  EXPECT_EQ(meta->projection->hem, 'N');
}

TEST_F(Dem, UnusableHeadersAreRefusedBeforeWriting) {
  const std::string hdr = "BYTEORDER I\nLAYOUT BIL\nNROWS 1\nNCOLS 2\nNBANDS 1\nNBITS 16\n";
  const std::string blw = "0.000277777777778\n0\n0\n-0.000277777777778\n10\n10\n";
  // Exactly one line of two 2-byte samples, so in the cases using it the raster's length is not
  // what gets refused.
  const std::string raster(4, '\0');
  struct Case {
    std::string hdr, blw, prj, raster, pattern;
  } cases[] = {
      {"BYTEORDER M\nNROWS 1\nNCOLS 2\n", blw, kPrjWgs84, raster,
       "Unsupported byte order \\(should be 'I'\\): M"},
      {"NROWS 0\nNCOLS 2\n", blw, kPrjWgs84, raster, "gives 0 rows of 2 columns"},
      {"NCOLS 2\n", blw, kPrjWgs84, raster, "did not contain Row/Column infomation"},
      {"NROWS 1\nNCOLS 2\nNBITS 32\n", blw, kPrjWgs84, raster, "should be 16\\): 32"},
      {hdr, "0\n0\n0\n0\n10\n10\n", kPrjWgs84, raster, "no usable pixel size"},
      // Far beyond a turn of the earth (its size in metres overflowed).
      {hdr, "600000\n0\n0\n-600000\n10\n10\n", kPrjWgs84, raster, "no usable pixel size"},
      {hdr, "0.1\n0\n0\n-0.1\n10\n95\n", kPrjWgs84, raster, "UL corner value is out of range"},
      {hdr, blw, "Projection UTM\n", raster, "Unsupported Projection"},
      {hdr, blw, "Projection GEOGRAPHIC\nDatum ED50\n", raster, "Unsupported Datum"},
      {hdr, blw, kPrjWgs84, std::string(3, '\0'),
       "holds 3 bytes, fewer than 1 lines of 2 samples of 2 bytes"},
  };
  // Each pass rewrites all four input files, so nothing carries over from the case before.
  for (const Case &c : cases) {
    write_bil(c.hdr, c.blw, c.prj, c.raster);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_bil(base.c_str(), out.c_str());
        },
        testing::ExitedWithCode(1), c.pattern);
    // The child shares the directory with the test, so any output it had begun would be visible
    // here.
    EXPECT_FALSE(std::filesystem::exists(out + ".meta")) << c.pattern;
    EXPECT_FALSE(std::filesystem::exists(out + ".img")) << c.pattern;
  }
  // The other files remain from the last case, which is why the message must list the projection
  // file as found.
  std::filesystem::remove(base + ".blw");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_bil(base.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1), "BLW File: .*ned.blw NOT FOUND\n  PRJ File: .*ned.prj Found");
  // Two floats match the 2 x 1 header, leaving the zero cell size as the reason for refusal.
  write_text(base + ".hdr", "ncols 2\nnrows 1\ncellsize 0\n");
  write_text(base + ".flt", std::string(8, '\0'));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_gridfloat(base.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1), "no usable cell size");
}

} // namespace
