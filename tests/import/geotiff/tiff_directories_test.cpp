// GeoTIFFs whose image is followed by directories that are no image of their
// own: the transparency mask GDAL writes inside the file
// (GDAL_TIFF_INTERNAL_MASK), the overviews of a cloud-optimised GeoTIFF and
// the mask's overviews. The image is the first directory: its size, bands,
// sample type, grid and samples are those GDAL reads, through the import
// and the band statistics; a file refused for another reason is refused for
// that one, by the file's name.

#include "geotiff_fixture.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <xtiffio.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qor_test::tool;

namespace {

constexpr int kWidth = 37, kHeight = 29;

class TiffDirectories : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_tiffdirs_"};
  std::string d = dir.path().string();

  void SetUp() override { quietflag = 2; }
  void TearDown() override { quietflag = 0; }

  // A GeoTIFF of the synthetic field (bands, GDAL type, system), with a
  // quarter of its pixels set to 0 so that the mask made from band 1 is no
  // plain one.
  std::string base(const std::string &name, int bands, const char *type, const char *srs,
                   double ulx, double uly, double pixel) {
    const std::string field = qor_test::write_field(d, kWidth, kHeight, bands, false, false);
    const std::string tif = d + "/" + name;
    tool({"gdal_translate", "-q", "-ot", type, "-a_srs", srs, "-a_ullr", std::to_string(ulx),
          std::to_string(uly), std::to_string(ulx + kWidth * pixel),
          std::to_string(uly - kHeight * pixel), field, tif});
    tool({"python3", "-c",
          "import sys\nfrom osgeo import gdal\nds=gdal.Open(sys.argv[1],1)\n"
          "b=ds.GetRasterBand(1); a=b.ReadAsArray(); a[:, :a.shape[1]//4]=0\n"
          "b.WriteArray(a); ds=None\n",
          tif});
    return tif;
  }
  // The same raster with an internal mask made from band 1.
  std::string masked(const std::string &from, const std::string &name) {
    const std::string tif = d + "/" + name;
    tool({"gdal_translate", "-q", "--config", "GDAL_TIFF_INTERNAL_MASK", "YES", "-mask", "1", from,
          tif});
    return tif;
  }
  std::string cog(const std::string &from, const std::string &name) {
    const std::string tif = d + "/" + name;
    tool({"gdal_translate", "-q", "-of", "COG", "-co", "BLOCKSIZE=16", "-co", "OVERVIEWS=AUTO",
          from, tif});
    return tif;
  }
  // The number of directories and of 1-bit ones, as tiffinfo lists them.
  std::pair<int, int> directories(const std::string &tif) const {
    const std::string info = tool({"tiffinfo", tif});
    int dirs = 0, one_bit = 0;
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at)
      ++dirs;
    for (size_t at = 0; (at = info.find("Bits/Sample: 1\n", at)) != std::string::npos; ++at)
      ++one_bit;
    return {dirs, one_bit};
  }
};

// The image of a masked GeoTIFF, of its COG and of a tiled one with
// overviews (of the image and of the mask) imports as GDAL reads it.
TEST_F(TiffDirectories, MasksAndOverviewsAreNoImagesOrBands) {
  const std::string plain = base("plain.tif", 1, "Int16", "EPSG:32633", 500000, 5000000, 30);
  const std::string rgb = base("rgb.tif", 3, "Byte", "EPSG:32610", 400000, 4000000, 10);
  struct Case {
    std::string name, tif;
    bool has_mask;
  };
  std::vector<Case> cases = {
      {"internal mask", masked(plain, "masked.tif"), true},
      {"COG of a masked file", cog(d + "/masked.tif", "cog_masked.tif"), true},
      {"COG without a mask", cog(plain, "cog.tif"), false},
      {"3-band byte with a mask", masked(rgb, "rgb_masked.tif"), true},
  };
  // Tiled, masked and with overviews of both: image, mask, overviews.
  const std::string tiled = d + "/tiled_masked.tif";
  tool({"gdal_translate", "-q", "--config", "GDAL_TIFF_INTERNAL_MASK", "YES", "-mask", "1", "-co",
        "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16", "-co", "COMPRESS=DEFLATE",
        plain, tiled});
  tool({"gdaladdo", "-q", "--config", "GDAL_TIFF_INTERNAL_MASK", "YES", "-r", "nearest", tiled, "2",
        "4"});
  cases.push_back({"tiled, overviews of image and mask", tiled, true});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto [dirs, one_bit] = directories(c.tif);
    EXPECT_GT(dirs, 1);
    EXPECT_EQ(one_bit > 0, c.has_mask);

    const std::string out = d + "/imported";
    testing::internal::CaptureStderr();
    import_generic_geotiff(c.tif.c_str(), out.c_str(), nullptr);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("multi-image"), std::string::npos) << warnings;

    meta_parameters *meta = meta_read((out + ".meta").c_str());
    ASSERT_NE(meta, nullptr);
    const qor_test::GdalFacts f = qor_test::gdal_facts(c.tif);
    EXPECT_EQ(meta->general->sample_count, f.width);
    EXPECT_EQ(meta->general->line_count, f.height);
    EXPECT_EQ(meta->general->band_count, f.bands);
    EXPECT_EQ(meta->general->data_type, f.type == "Byte" ? QOR_BYTE : INTEGER16);
    EXPECT_NEAR(meta->projection->startX, f.gt[0], 1e-6);
    EXPECT_NEAR(meta->projection->perX, f.gt[1], 1e-9);
    EXPECT_NEAR(meta->projection->startY, f.gt[3], 1e-6);
    EXPECT_NEAR(meta->projection->perY, f.gt[5], 1e-9);
    for (int i : {0, 2}) {
      const double lon =
          i == 0 ? meta->location->lon_start_near_range : meta->location->lon_end_far_range;
      const double lat =
          i == 0 ? meta->location->lat_start_near_range : meta->location->lat_end_far_range;
      // The ".meta" text keeps four decimals of a degree.
      EXPECT_NEAR(lon, f.corners[i][0], 1e-4) << "corner " << i;
      EXPECT_NEAR(lat, f.corners[i][1], 1e-4) << "corner " << i;
    }
    const std::vector<float> ref = qor_test::gdal_values(c.tif, d);
    ASSERT_EQ(ref.size(), static_cast<size_t>(f.width) * f.height * f.bands);
    FILE *img = FOPEN((out + ".img").c_str(), "rb");
    std::vector<float> row(static_cast<size_t>(f.width));
    size_t mismatches = 0;
    for (int b = 0; b < f.bands; ++b)
      for (int y = 0; y < f.height; ++y) {
        get_band_float_line(img, meta, b, y, row.data());
        for (int x = 0; x < f.width; ++x)
          mismatches += row[x] != ref[(static_cast<size_t>(b) * f.height + y) * f.width + x];
      }
    FCLOSE(img);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(fs::file_size(out + ".img"), static_cast<uintmax_t>(f.width) * f.height * f.bands *
                                               data_type2sample_size(meta->general->data_type));

    // The statistics of band 1 are those of the image's samples.
    std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(XTIFFOpen(c.tif.c_str(), "r"), XTIFFClose);
    meta_stats stats{};
    ASSERT_EQ(tiff_image_band_statistics(tiff.get(), meta, &stats, 0, f.bands, 0,
                                         f.type == "Byte" ? 8 : 16, f.type == "Byte" ? 1 : 2, 1),
              0);
    double lo = ref[0], hi = ref[0], sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(f.width) * f.height; ++i) {
      lo = std::min<double>(lo, ref[i]);
      hi = std::max<double>(hi, ref[i]);
      sum += ref[i];
    }
    EXPECT_EQ(stats.min, lo);
    EXPECT_EQ(stats.max, hi);
    EXPECT_NEAR(stats.mean, sum / (f.width * f.height), 1e-9);
    meta_free(meta);
  }
}

// A COG with a mask that the system refuses for its projection says so, by
// the file's name: spherical (Web) Mercator and the geostationary view.
TEST_F(TiffDirectories, MaskedCogsRefusedForTheirProjectionSayWhy) {
  struct Case {
    const char *name, *srs;
    double ulx, uly, pixel;
    const char *message;
  };
  const Case cases[] = {
      {"web_mercator", "EPSG:3857", -13000000, 4500000, 100,
       "web_mercator_cog.tif:\nSpherical \\(Web or Pseudo\\) Mercator GeoTIFFs are not supported"},
      {"geostationary", "+proj=geos +h=35785831 +lon_0=0 +sweep=y +datum=WGS84", -500000, 4500000,
       3000, "geostationary_cog.tif:\n.*geostationary"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain =
        base(std::string(c.name) + ".tif", 1, "Byte", c.srs, c.ulx, c.uly, c.pixel);
    const std::string tif =
        cog(masked(plain, std::string(c.name) + "_masked.tif"), std::string(c.name) + "_cog.tif");
    EXPECT_GT(directories(tif).second, 0); // a 1-bit mask follows the image
    const std::string out = d + "/" + c.name + "_out";
    EXPECT_EXIT(
        {
          quietflag = 0;
          fflush(stdout);
          dup2(2, 1);
          import_generic_geotiff(tif.c_str(), out.c_str(), nullptr);
        },
        ::testing::ExitedWithCode(1), c.message);
    EXPECT_FALSE(fs::exists(out + ".img"));
    EXPECT_FALSE(fs::exists(out + ".meta"));
  }
}

} // namespace
