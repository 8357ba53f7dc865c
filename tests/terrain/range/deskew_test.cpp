// Deskew to zero Doppler on a squinted synthetic scene: a row of targets on
// one zero-Doppler line, imaged along a line that follows the squint.

#include "range_fixtures.h"

#include "../../geolocation/geo_fixtures.h"
#include "geolocate.h"
#include "qor.h"
#include "sar_geometry.h"

#include <cmath>
#include <string>
#include <vector>

using qor_test::TempDir;

namespace {

constexpr int kLines = 200, kSamples = 1000, kTargetLine = 100;

// A squinted slant-range record over the synthetic orbit: 7.9 m range and
// 4 m azimuth pixels, constant Doppler centroid.
geo_test::MetaPtr squinted_record(double doppler) {
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, kLines, kSamples);
  meta->general->x_pixel_size = 7.9;
  meta->general->y_pixel_size = 4.0;
  meta->general->band_count = 1;
  meta->general->data_type = REAL32;
  meta->sar->range_time_per_pixel = 2 * 7.9 / 299792458.0;
  // Azimuth time per 4 m of ground track.
  const stateVector st = orbit.at(0.0);
  const double ground_speed = geo_test::distance(st.vel, {0, 0, 0}) * 6371000.0 /
                              geo_test::distance(st.pos, {0, 0, 0});
  meta->sar->azimuth_time_per_pixel = 4.0 / ground_speed;
  meta->sar->deskewed = 0;
  meta->sar->range_doppler_coefficients[0] = doppler;
  return meta;
}

// Lines from the Doppler-centroid time to the zero-Doppler time of the
// point seen at line 0, sample j (from the orbit, independently of deskew).
double zero_doppler_offset(meta_parameters *meta, int j) {
  double t = 0, slant = 0, dop = 0, lat = 0, lon = 0, tz = 0, sz = 0;
  meta_get_timeSlantDop(meta, 0, j, &t, &slant, &dop);
  EXPECT_EQ(meta_timeSlantDop2latLon(meta, t, slant, dop, 0.0, &lat, &lon), 0);
  latLon2timeSlant(meta, lat, lon, &tz, &sz, nullptr);
  return (tz - t) / meta->sar->azimuth_time_per_pixel;
}

std::vector<float> read_band(const std::string &base, int band) {
  std::vector<float> all = qor_test::read_product(base);
  return std::vector<float>(all.begin() + static_cast<size_t>(band) * kLines * kSamples,
                            all.begin() + static_cast<size_t>(band + 1) * kLines * kSamples);
}

// Line of the brightest pixel of column j.
int bright_line(const std::vector<float> &band, int j) {
  int best = 0;
  for (int l = 1; l < kLines; ++l)
    if (band[static_cast<size_t>(l) * kSamples + j] > band[static_cast<size_t>(best) * kSamples + j])
      best = l;
  return best;
}

} // namespace

TEST(Deskew, SquintedTargetsEndOnOneLine) {
  TempDir dir;
  geo_test::MetaPtr meta = squinted_record(3000.0);
  const double d0 = zero_doppler_offset(meta.get(), 0);
  std::vector<float> v(static_cast<size_t>(kLines) * kSamples, 1.0f);
  int in_min = kLines, in_max = 0;
  for (int j = 0; j < kSamples; ++j) {
    const int l = kTargetLine - static_cast<int>(std::lround(zero_doppler_offset(meta.get(), j) - d0));
    v[static_cast<size_t>(l) * kSamples + j] = 100.0f;
    in_min = std::min(in_min, l);
    in_max = std::max(in_max, l);
  }
  ASSERT_GT(in_max - in_min, 15) << "the scene should be squinted across many lines";
  const std::string in = dir / "squint", out = dir / "squint_deskewed";
  qor_test::write_product(in, meta.get(), v);
  deskew(in.c_str(), out.c_str());

  const std::vector<float> d = read_band(out, 0);
  int lo = kLines, hi = 0;
  for (int j = 0; j < kSamples; ++j) {
    const int l = bright_line(d, j);
    lo = std::min(lo, l);
    hi = std::max(hi, l);
  }
  // Within the whole-line steps of the shift and the curvature of the
  // squint across the swath (the input spreads over more than 15 lines).
  EXPECT_LE(hi - lo, 2) << "targets on lines " << lo << " to " << hi;
  EXPECT_NEAR(lo, kTargetLine, 2);
  geo_test::MetaPtr om(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(om->sar->deskewed, 1);
  // Far range moves down: its first lines receive nothing and stay 0.
  EXPECT_FLOAT_EQ(d[0], 1.0f);
  EXPECT_FLOAT_EQ(d[kSamples - 1], 0.0f);
  EXPECT_FLOAT_EQ(d[static_cast<size_t>(kLines - 1) * kSamples + kSamples - 1], 1.0f);
}

TEST(Deskew, DeskewedInputIsCopiedAndMultiBandInPlaceGoesThroughATemporaryRaster) {
  TempDir dir;
  geo_test::MetaPtr meta = squinted_record(3000.0);
  meta->sar->deskewed = 1;
  meta->general->band_count = 2;
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "HH,HV");
  std::vector<float> v(static_cast<size_t>(2) * kLines * kSamples);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(i % 977);
  const std::string in = dir / "flat";
  qor_test::write_product(in, meta.get(), v);
  deskew(in.c_str(), in.c_str());
  EXPECT_EQ(qor_test::read_product(in), v);
  EXPECT_FALSE(fileExists((dir / "flat_tmp.img").c_str()));
  geo_test::MetaPtr om(meta_read((in + ".meta").c_str()));
  EXPECT_EQ(om->sar->deskewed, 1);
}

TEST(DeskewDeathTest, LeftoverTemporaryRasterIsNeverWrittenThrough) {
  TempDir dir;
  geo_test::MetaPtr meta = squinted_record(3000.0);
  meta->general->band_count = 2;
  std::vector<float> v(static_cast<size_t>(2) * kLines * kSamples, 5.0f);
  const std::string in = dir / "two";
  qor_test::write_product(in, meta.get(), v);
  qor_test::write_text(dir / "two_tmp.img", "someone else's file");
  EXPECT_FATAL(deskew(in.c_str(), in.c_str()), "Cannot create the temporary raster");
  EXPECT_EQ(qor_test::read_product(in), v);
  std::ifstream keep(dir / "two_tmp.img");
  std::string text;
  std::getline(keep, text);
  EXPECT_EQ(text, "someone else's file");
}

TEST(Deskew, ZeroDopplerDataStayInPlace) {
  // Not marked deskewed, but imaged at zero Doppler: nothing moves.
  TempDir dir;
  geo_test::MetaPtr meta = squinted_record(0.0);
  std::vector<float> v(static_cast<size_t>(kLines) * kSamples);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>(1 + i % 101);
  qor_test::write_product(dir / "zd", meta.get(), v);
  deskew((dir / "zd").c_str(), (dir / "zd_out").c_str());
  EXPECT_EQ(qor_test::read_product(dir / "zd_out"), v);
}

TEST(Deskew, EveryPixelKeepsTheGroundPointItShows) {
  // A pixel and the ground point it images: after deskew the record places
  // that ground point on the line the pixel moved to, across the whole
  // swath (not only where the shift is exact at near range).
  TempDir dir;
  geo_test::MetaPtr meta = squinted_record(3000.0);
  std::vector<float> v(static_cast<size_t>(kLines) * kSamples, 1.0f);
  const int samples[] = {0, 1, 333, 640, kSamples - 1};
  for (int j : samples)
    v[static_cast<size_t>(kTargetLine) * kSamples + j] = 100.0f;
  const std::string in = dir / "squint", out = dir / "squint_deskewed";
  qor_test::write_product(in, meta.get(), v);
  deskew(in.c_str(), out.c_str());

  const std::vector<float> d = read_band(out, 0);
  geo_test::MetaPtr om(meta_read((out + ".meta").c_str()));
  for (int j : samples) {
    double lat = 0, lon = 0, line = 0, samp = 0;
    ASSERT_EQ(meta_get_latLon(meta.get(), kTargetLine, j, 0.0, &lat, &lon), 0);
    ASSERT_EQ(meta_get_lineSamp(om.get(), lat, lon, 0.0, &line, &samp), 0);
    const int moved = bright_line(d, j);
    EXPECT_NEAR(line, moved, 1.0) << "sample " << j;
    EXPECT_NEAR(samp, j, 0.5) << "sample " << j;
    // Whole-line shifts leave at most half a line of the exact offset.
    EXPECT_NEAR(moved, kTargetLine + zero_doppler_offset(meta.get(), j) -
                           zero_doppler_offset(meta.get(), 0), 0.5 + 1e-6)
        << "sample " << j;
  }
}
