// Corner texts of GeoTIFFs and metadata files.

#include "../vector_fixture.h"

#include "geotiff_import.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

using namespace vector_test;

namespace {

// Compares the corner-coordinate text of two converters with text rebuilt here. The helper text_of
// runs a converter into a scratch file and reads the result back, while head and corners build the
// expected string from the input name and a location block. One test feeds a GeoTIFF made by GDAL
// and then a metadata record, the other a plain text file without coordinates. Whole strings are
// compared, so digits, row order and the closing blank line all count.
class CornerText : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vcorner_"};

  // The name goes to the converter unchanged because the expected header repeats it. With the
  // default flag even a .tif name goes through meta2text.
  std::string text_of(const std::string &name, bool tiff = false) {
    const std::string out = tmp / "out.txt";
    FILE *fp = std::fopen(out.c_str(), "wb");
    if (tiff)
      geotiff2text(name.c_str(), fp);
    else
      meta2text(name.c_str(), fp);
    // Closing flushes the buffered output, so it must come before the file is read back.
    std::fclose(fp);
    return read_text(out);
  }
  static std::string head(const std::string &name) {
    return "# File type        , polygon\n# Polygon ID (name), " + name +
           "\n#\n# Latitude, Longitude\n";
  }
  static std::string corners(const meta_location &l) {
    char buf[512];
    // The rows walk round the outline: start near, start far, end far, end near. %f prints six
    // decimals, so 45.1 becomes 45.100000.
    std::snprintf(buf, sizeof buf, "%f, %f\n%f, %f\n%f, %f\n%f, %f\n\n", l.lat_start_near_range,
                  l.lon_start_near_range, l.lat_start_far_range, l.lon_start_far_range,
                  l.lat_end_far_range, l.lon_end_far_range, l.lat_end_near_range,
                  l.lon_end_near_range);
    return buf;
  }
};

TEST_F(CornerText, GeoTiffAndMetadataCorners) {
  // A lat/long GeoTIFF, 0.5 x 0.25 degree pixels from 10 E, 50 N.
  tool({"/usr/bin/python3", "-c",
        "import sys\nfrom osgeo import gdal, osr\n"
        "d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 4, 4, 1, gdal.GDT_Int16)\n"
        "d.SetGeoTransform([10, 0.5, 0, 50, 0, -0.25]); s = osr.SpatialReference(); "
        "s.ImportFromEPSG(4326); d.SetProjection(s.ExportToWkt()); d = None\n",
        tmp / "geo.tif"});
  int ignore[MAX_BANDS] = {0};
  MetaPtr meta(read_generic_geotiff_metadata((tmp / "geo.tif").c_str(), ignore, nullptr));
  ASSERT_TRUE(meta && meta->location);
  const meta_location &l = *meta->location;
  // Within a pixel of GDAL's corners.
  EXPECT_NEAR(l.lat_start_near_range, 50.0, 0.25);
  EXPECT_NEAR(l.lon_start_near_range, 10.0, 0.5);
  // Four rows of 0.25 degrees give 50 - 1 = 49, and four columns of 0.5 degrees give 10 + 2 = 12.
  EXPECT_NEAR(l.lat_end_far_range, 49.0, 0.25);
  EXPECT_NEAR(l.lon_end_far_range, 12.0, 0.5);
  EXPECT_EQ(text_of(tmp / "geo.tif"), head(tmp / "geo.tif") + corners(l));
  // Found under the base name, and through the GeoTIFF form.
  EXPECT_EQ(text_of(tmp / "geo", true), head(tmp / "geo") + corners(l));

  // A metadata file with a location block, named without ".meta".
  MetaPtr m = utm_record();
  m->location = meta_location_init();
  meta_location &ml = *m->location;
  // The eight values all differ, so a swapped pair or a lost sign would show in the text.
  ml.lat_start_near_range = 45.1;
  ml.lon_start_near_range = 15.2;
  ml.lat_start_far_range = 45.3;
  ml.lon_start_far_range = 15.4;
  ml.lat_end_far_range = -45.5;
  ml.lon_end_far_range = -15.6;
  ml.lat_end_near_range = 45.7;
  ml.lon_end_near_range = 179.8;
  meta_write(m.get(), (tmp / "scene.meta").c_str());
  EXPECT_EQ(text_of(tmp / "scene"), head(tmp / "scene") +
                                        "45.100000, 15.200000\n45.300000, 15.400000\n"
                                        "-45.500000, -15.600000\n45.700000, 179.800000\n\n");
}

TEST_F(CornerText, NoLocation) {
  write_text(tmp / "plain.txt", "nothing here\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string text = text_of(tmp / "plain.txt");
  const std::string said =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("No location coordinates found in " + (tmp / "plain.txt")), std::string::npos)
      << said;
  // A missing location is not fatal: the header is still written, then a warning and four zero
  // rows.
  EXPECT_EQ(text, head(tmp / "plain.txt") +
                      "# WARNING: No location information found in source file (" +
                      (tmp / "plain.txt") +
                      ")\n#          Values shown below are invalid\n"
                      "0.000000, 0.000000\n0.000000, 0.000000\n0.000000, 0.000000\n"
                      "0.000000, 0.000000\n\n");
}

} // namespace
