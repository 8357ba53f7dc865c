// Offset matching: known whole and sub-pixel shifts of noise images, FFT
// sizes through the correlation image, surfaces without a peak, the offsets
// file, the gridded match and the refused sizes.

#include "fft_match.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::make_record;
using qor_test::MetaPtr;
using qor_test::TempDir;
using qor_test::write_product;

// Smooth noise: white noise on a grid blurred by a Gaussian (sigma 1.5 px),
// sampled at any position, so that a shifted copy can be made exactly.
class Noise {
public:
  // Each test passes a fixed seed, so its images are the same on every run.
  explicit Noise(unsigned seed) : grid_(kSize * kSize) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    for (auto &v : grid_)
      v = dist(gen);
  }
  // The image whose pixel (x, y) is the field at (x - shift_x, y - shift_y):
  // its content lies shift_x further right and shift_y further down. The
  // fractional part of the position is the same for every pixel, so the
  // (separable) kernel weights are too.
  std::vector<float> image(int lines, int samples, double shift_x, double shift_y,
                           float bias = 100.0f) const {
    // The margin leaves room for the shift and the kernel radius. A shift of up to 15 to the right
    // or down keeps the first kernel tap inside the grid, since 20 - 15 - 5 = 0; a larger one
    // would read before it.
    const double px = kMargin - shift_x, py = kMargin - shift_y;
    // Splits the position into a whole grid cell and a fraction: a shift of 2.3 gives 17.7, so
    // cell 17 and fraction 0.7.
    const int cx = int(std::floor(px)), cy = int(std::floor(py));
    // Gives the eleven Gaussian weights around the cell. They aren't normalised to a sum of 1, so
    // the noise is scaled up by nearly the same factor in every image.
    const auto weights = [](double frac) {
      std::vector<double> w;
      for (int i = -kRadius; i <= kRadius; ++i)
        w.push_back(std::exp(-(frac - i) * (frac - i) / (2 * 1.5 * 1.5)));
      return w;
    };
    const std::vector<double> wx = weights(px - cx), wy = weights(py - cy);
    // Horizontal pass over the rows the image needs, then vertical.
    const int rows = lines + 2 * kRadius;
    // Row r of this buffer is grid row cy - kRadius + r. The ten extra rows serve the kernel above
    // the first and below the last image line.
    std::vector<double> pass(static_cast<std::size_t>(rows) * samples);
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < samples; ++x) {
        double sum = 0;
        const float *g = &grid_[std::size_t(cy - kRadius + r) * kSize + cx + x - kRadius];
        for (int i = 0; i <= 2 * kRadius; ++i)
          sum += wx[i] * g[i];
        pass[std::size_t(r) * samples + x] = sum;
      }
    std::vector<float> out(static_cast<std::size_t>(lines) * samples);
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < samples; ++x) {
        double sum = 0;
        // Output line y is centred on buffer row y + kRadius, so starting at row y + 0 covers the
        // whole kernel without negative indices.
        for (int j = 0; j <= 2 * kRadius; ++j)
          sum += wy[j] * pass[std::size_t(y + j) * samples + x];
        out[std::size_t(y) * samples + x] = bias + float(sum);
      }
    return out;
  }

private:
  // The largest image used is 1024 wide; with the margin, the radius and small shifts it still
  // fits into 1100.
  static constexpr int kSize = 1100, kMargin = 20, kRadius = 5;
  std::vector<float> grid_;
};

class FftMatch : public ::testing::Test {
protected:
  TempDir dir;
  std::string product(const std::string &name, int lines, int samples,
                      const std::vector<float> &v) {
    auto meta = make_record(lines, samples);
    std::snprintf(meta->general->basename, sizeof meta->general->basename, "%s", name.c_str());
    write_product(dir.file(name), meta.get(), v);
    return dir.file(name);
  }
  struct Result {
    float dx, dy, cert;
  };
  // Runs one match and expects it to return 0. A failure is recorded but doesn't stop the test, so
  // the result starts out zeroed.
  Result match(const std::string &m, const std::string &s, const char *corr = nullptr) {
    Result r{};
    EXPECT_EQ(fft_offset_match(m.c_str(), s.c_str(), corr, &r.dx, &r.dy, &r.cert), 0);
    return r;
  }
};

TEST_F(FftMatch, FindsWholeAndSubPixelShifts) {
  const Noise noise(1);
  const std::string m = product("m", 256, 256, noise.image(256, 256, 0, 0));
  Result same = match(m, m);
  EXPECT_NEAR(same.dx, 0, 0.01);
  EXPECT_NEAR(same.dy, 0, 0.01);
  EXPECT_GT(same.cert, 0.9);

  struct Shift {
    double x, y, tolerance;
  };
  // Fractional shifts get a wider tolerance, as the peak must then be estimated between samples.
  const Shift shifts[] = {{3, 2, 0.05}, {-5, 7, 0.05}, {2.3, -1.6, 0.2}, {0.5, 0.25, 0.2}};
  for (const auto &sh : shifts) {
    SCOPED_TRACE(testing::Message() << sh.x << "," << sh.y);
    // The slave is darker than the master, 60 against 100, so a constant brightness difference
    // must not disturb the match.
    const std::string s = product("s", 256, 256, noise.image(256, 256, sh.x, sh.y, 60.0f));
    const Result r = match(m, s);
    // The offset has the opposite sign to the shift of the content: a slave moved 3 right and 2
    // down gives -3 and -2.
    EXPECT_NEAR(r.dx, -sh.x, sh.tolerance);
    EXPECT_NEAR(r.dy, -sh.y, sh.tolerance);
    EXPECT_GT(r.cert, 0.8);
  }
}

TEST_F(FftMatch, FftSizeIsThePowerOfTwoNearestTheMaster) {
  // The surface is twice hx wide. For 300 the FFT size 256 gives hx = 96 and 192 samples, and for
  // 64 it gives hx = 24 and 48 samples.
  const Noise noise(2);
  struct Case {
    int size, corr_samples;
  };
  // 300 -> 256 (hx = 3 * 256 / 8), 400 -> 512 (slave extent 400: hx = 150),
  // 64 -> 64.
  for (const Case c : {Case{300, 192}, Case{400, 300}, Case{64, 48}}) {
    SCOPED_TRACE(c.size);
    const std::string m = product("m", c.size, c.size, noise.image(c.size, c.size, 0, 0));
    const std::string s = product("s", c.size, c.size, noise.image(c.size, c.size, 1, 0));
    testing::internal::CaptureStdout();
    const Result r = match(m, s, dir.file("corr").c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("Not enough memory"), std::string::npos);
    EXPECT_NEAR(r.dx, -1, 0.05);
    MetaPtr corr(meta_read(dir.file("corr").c_str()));
    EXPECT_EQ(corr->general->sample_count, c.corr_samples);
    EXPECT_EQ(corr->general->line_count, c.corr_samples);
    EXPECT_EQ(corr->general->data_type, REAL32);
    // The surface peaks where the slave's chip lies in the master.
    const auto surface = qor_test::read_product(dir.file("corr"));
    const auto peak = std::max_element(surface.begin(), surface.end()) - surface.begin();
    EXPECT_EQ(peak / c.corr_samples, c.corr_samples / 2);
    // The slave's content lies one pixel further right, so the peak is one column left of the
    // centre: column 95 of 192, in row 96.
    EXPECT_EQ(peak % c.corr_samples, c.corr_samples / 2 - 1);
  }
}

TEST_F(FftMatch, FlatImagesHaveNoPeakAndQuietRunsSayNothing) {
  const std::string m = product("flat", 64, 64, std::vector<float>(64 * 64, 5.0f));
  // The quiet flag is global, so it is saved here and put back before the checks to leave other
  // tests unaffected.
  const int saved = quietflag;
  quietflag = 1;
  testing::internal::CaptureStdout();
  const Result r = match(m, m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  quietflag = saved;
  // A constant image still counts as a completed match with return value 0; callers have to
  // recognise it by the NaN offsets and zero certainty.
  EXPECT_TRUE(std::isnan(r.dx));
  EXPECT_TRUE(std::isnan(r.dy));
  EXPECT_EQ(r.cert, 0.0f);

  const Noise noise(3);
  const std::string a = product("a", 128, 128, noise.image(128, 128, 0, 0));
  const std::string b = product("b", 128, 128, noise.image(128, 128, -2, 1));
  fft_offset_match_withOffsetFile(a.c_str(), b.c_str(), nullptr, dir.file("off.txt").c_str());
  std::ifstream in(dir.file("off.txt"));
  // Zeros as starting values make the checks below fail if the file is missing or can't be parsed.
  double dx = 0, dy = 0, cert = 0;
  in >> dx >> dy >> cert;
  EXPECT_NEAR(dx, 2, 0.05);
  EXPECT_NEAR(dy, -1, 0.05);
  // The file gives the certainty on a larger scale than the returned value, which lies near 1 for
  // a good match.
  EXPECT_GT(cert, 80);
}

TEST_F(FftMatch, GriddedMatchAveragesTheChipsAndCleansUp) {
  const Noise noise(4);
  const std::string m = product("master", 600, 520, noise.image(600, 520, 0, 0));
  const std::string s = product("slave", 600, 520, noise.image(600, 520, 2, -1));
  const auto cwd = std::filesystem::current_path();
  // Files written under relative names now land in the temporary directory, where the search for
  // leftover chips sees them. The setting holds for the whole process, so it is restored right
  // after the call.
  std::filesystem::current_path(dir.path());
  float dx = 0, dy = 0, cert = 0;
  testing::internal::CaptureStdout();
  fft_offset_match_gridded(m.c_str(), s.c_str(), dir.file("chips.txt").c_str(), &dx, &dy, &cert);
  const std::string said = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(cwd);
  // 3 x 3 chips are too few for a result, but each is listed.
  EXPECT_NE(said.find("Too few points for a good match."), std::string::npos);
  EXPECT_EQ(dx, 0.0f);
  std::ifstream list(dir.file("chips.txt"));
  int x = 0, y = 0, chips = 0;
  double mx = 0, my = 0, c = 0;
  // Each line holds a chip's position, the position matched to it and a certainty. The differences
  // follow the usual sign: content moved 2 right and 1 up gives -2 and 1.
  while (list >> x >> y >> mx >> my >> c) {
    ++chips;
    EXPECT_NEAR(mx - x, -2, 0.05);
    EXPECT_NEAR(my - y, 1, 0.05);
  }
  EXPECT_EQ(chips, 9);
  std::ifstream offsets(dir.file("master.offsets.txt"));
  std::stringstream text;
  text << offsets.rdbuf();
  // The offsets are laid out as a grid, so the first row shows the three chips across the image.
  EXPECT_NE(text.str().find("=== X Offsets ===\n-2.00 -2.00 -2.00 \n"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("    Y mean/stdev/max:    1.000"), std::string::npos) << text.str();
  // No chip is left behind.
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("_chip_"), std::string::npos) << entry.path();
}

TEST_F(FftMatch, GriddedMatchOfManyChips) {
  const Noise noise(5);
  const std::string m = product("master", 1024, 1024, noise.image(1024, 1024, 0, 0));
  const std::string s = product("slave", 1024, 1024, noise.image(1024, 1024, -1, 3));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  float dx = 0, dy = 0, cert = 0;
  // The list file is optional. With 1024 x 1024 pixels there are enough chips for an averaged
  // offset, unlike in the test above.
  fft_offset_match_gridded(m.c_str(), s.c_str(), nullptr, &dx, &dy, &cert);
  std::filesystem::current_path(cwd);
  EXPECT_NEAR(dx, 1, 0.05);
  EXPECT_NEAR(dy, -3, 0.05);
  EXPECT_EQ(cert, 1.0f);
}

TEST_F(FftMatch, ImagesTooSmallForTheFftAreRefused) {
  // The sides are rounded separately to the nearest power of two: 40 samples become 32 and 5 lines
  // become 4. The message gives the width first.
  const std::string m = product("tiny", 5, 40, std::vector<float>(200, 1.0f));
  float dx, dy, cert;
  QOR_EXPECT_FATAL(fft_offset_match(m.c_str(), m.c_str(), nullptr, &dx, &dy, &cert),
                   "FFT Size too small \\(32x4\\)");
}

} // namespace
