// Quick looks of FloatImages: JPEG and TIFF previews and the text dump,
// judged by independent readers.

#include "raster_test_util.h"

#include "float_image.h"
#include "comma_locale.h"

#include <csignal>

using raster_test::RasterTest;

namespace {

// Collects the standard output of a shell command. The pipe is read to its end before pclose waits
// for the command, which could otherwise block on a full pipe. The exit status is dropped, so a
// command that fails shows up as missing text.
std::string run(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Width and height of an image file as gdalinfo reports them.
std::string gdal_size(const std::string &file) {
  const std::string info = run("gdalinfo " + file + " 2>/dev/null");
  const size_t at = info.find("Size is ");
  // Cuts from behind the 8 characters of "Size is " to the end of the line, giving for example
  // "83, 83". Without such a line the result is empty and matches no expected size.
  return at == std::string::npos ? "" : info.substr(at + 8, info.find('\n', at) - at - 8);
}

// Whole numbers from 0 to 100 that change from pixel to pixel, so the image is never constant and
// the single-value case stays out of the size tests. The caller frees the image.
FloatImage *ramp(ssize_t w, ssize_t h) {
  FloatImage *img = float_image_new(w, h);
  for (ssize_t y = 0; y < h; y++)
    for (ssize_t x = 0; x < w; x++)
      float_image_set_pixel(img, x, y, static_cast<float>((x * 13 + y * 7) % 101));
  return img;
}

} // namespace

class FloatExportTest : public RasterTest {};

TEST_F(FloatExportTest, JpegReductionFollowsTheFactorRule) {
  struct Case {
    ssize_t w, h, max_dimension;
    const char *size;
  };
  // 1000/100: factors 10, 11 (90, even) and 12 give 83 x 83 with kernel 11;
  // 1001/91 takes 11 at once; 4000 x 3000 / 500 ends at factor 26.
  for (const Case c : {Case{1000, 1000, 100, "83, 83"}, Case{1001, 1001, 91, "91, 91"},
                       Case{4000, 3000, 500, "153, 115"}}) {
    FloatImage *img = ramp(c.w, c.h);
    const std::string file = path("r.jpg");
    EXPECT_EQ(float_image_export_as_jpeg(img, file.c_str(), c.max_dimension, NAN), 0);
    EXPECT_EQ(gdal_size(file), c.size) << c.w;
    float_image_free(img);
  }
}

TEST_F(FloatExportTest, JpegAtFullSizeWarnsAndMapsTheStretch) {
  FloatImage *img = float_image_new(20, 20);
  for (ssize_t y = 0; y < 20; y++)
    for (ssize_t x = 0; x < 20; x++)
      float_image_set_pixel(img, x, y, x < 10 ? 0.0f : 100.0f);
  // A single NaN must not spread into the mean and deviation, or the whole stretch would be lost.
  float_image_set_pixel(img, 0, 0, NAN);
  const std::string file = path("full.jpg");
  testing::internal::CaptureStdout();
  // quietflag is global and has to be 0 for the warning to be printed. It goes back to 2 straight
  // after the call, ahead of the checks.
  quietflag = 0;
  // The limit of 500 is above the 20 pixels of the image, so nothing is reduced and the call still
  // succeeds.
  EXPECT_EQ(float_image_export_as_jpeg(img, file.c_str(), 500, NAN), 0);
  quietflag = 2;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Only scaling down is supported"), std::string::npos);
  ASSERT_EQ(std::system(("djpeg -pnm -outfile " + path("full.pgm") + " " + file).c_str()), 0);
  const auto pgm = raster_test::read_bytes(path("full.pgm"));
  const std::string header = "P5\n20 20\n255\n";
  // The P5 header shows that the JPEG holds one grey channel, with one byte for each of the 400
  // pixels.
  ASSERT_EQ(pgm.size(), header.size() + 400);
  // mean 50 +- 2 sd (about 100) covers both halves: dark left, bright right.
  EXPECT_LT(pgm[header.size() + 20 * 10 + 2], 100);
  EXPECT_GT(pgm[header.size() + 20 * 10 + 17], 150);
  RASTER_EXPECT_EXIT(float_image_export_as_jpeg(img, file.c_str(), 0, NAN),
                     testing::ExitedWithCode(1), "must be positive");
  float_image_free(img);
}

TEST_F(FloatExportTest, ConstantImagesGiveABlackPreviewWithAWarning) {
  // A constant image has a deviation of 0, so mean +- 2 sd has no width to scale by. The call must
  // still succeed and write zeros.
  FloatImage *img = float_image_new_with_value(100, 100, 3.0f);
  const std::string file = path("flat.tif");
  testing::internal::CaptureStdout();
  quietflag = 0;
  EXPECT_EQ(float_image_export_as_tiff(img, file.c_str(), 33, NAN), 0);
  quietflag = 2;
  EXPECT_NE(testing::internal::GetCapturedStdout().find("single value"), std::string::npos);
  const std::string stats = run("gdalinfo -stats " + file + " 2>/dev/null");
  EXPECT_NE(stats.find("Minimum=0.000, Maximum=0.000"), std::string::npos) << stats;
  EXPECT_EQ(float_image_export_as_jpeg(img, path("flat.jpg").c_str(), 33, NAN), 0);
  float_image_free(img);
}

TEST_F(FloatExportTest, TiffAndMaskIntervalPreviewsUseTheOddFactor) {
  FloatImage *img = ramp(1000, 500);
  const std::string tif = path("r.tif");
  EXPECT_EQ(float_image_export_as_tiff(img, tif.c_str(), 100, NAN), 0);
  // 1000 / 100 asks for a factor of 10, and the next odd one is 11: 1000 / 11 = 90 and 500 / 11 =
  // 45. The plain JPEG export goes on to 12 for the same width and limit.
  EXPECT_EQ(gdal_size(tif), "90, 45");
  const std::string info = run("tiffinfo " + tif + " 2>/dev/null");
  for (const char *tag : {"Bits/Sample: 8", "Photometric Interpretation: min-is-black",
                          "Rows/Strip: 1", "Planar Configuration: single image plane"})
    EXPECT_NE(info.find(tag), std::string::npos) << tag;
  const std::string jpg = path("m.jpg");
  // The interval from -1 to 0.5 covers just the zeros of the ramp, about one pixel in 101. It must
  // not change the size of the preview.
  float_image_export_as_jpeg_with_mask_interval(img, jpg.c_str(), 100, -1.0, 0.5);
  EXPECT_EQ(gdal_size(jpg), "90, 45");
  float_image_free(img);
}

TEST_F(FloatExportTest, CsvHasOneLinePerColumnWhateverTheLocale) {
  // The comma locale may not be available, so the test runs either way and names the locale in use
  // when it fails. With a decimal comma, 1.000 would come out as 1,000 and read as two fields.
  const bool comma = qor_test::use_comma_locale(dir_.path() / "locale");
  FloatImage *img = float_image_new(2, 3);
  float_image_set_pixel(img, 0, 0, 1.0f);
  float_image_set_pixel(img, 0, 2, -12.3456f);
  float_image_set_pixel(img, 1, 1, 0.5f);
  const std::string file = path("dump.csv");
  EXPECT_EQ(float_image_export_as_csv(img, file.c_str()), 0);
  const auto bytes = raster_test::read_bytes(file);
  // Each line holds one x with its y values side by side: x = 0 gives 1, 0 and -12.3456, rounded
  // to three decimals. Pixels never set are 0.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1.000,0.000,-12.346\n0.000,0.500,0.000\n")
      << (comma ? "under a decimal-comma locale" : "in the C locale");
  // The numeric locale belongs to the whole process, so it is put back before other code formats
  // numbers.
  qor_test::restore_c_numeric();
  float_image_free(img);
  // 256 is the first width over the limit, and it aborts the process instead of returning an
  // error.
  FloatImage *wide = float_image_new(256, 1);
  RASTER_EXPECT_ABORT(float_image_export_as_csv(wide, file.c_str()), "size_x < 256");
  float_image_free(wide);
}
