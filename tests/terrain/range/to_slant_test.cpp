// Any geometry to slant range: a slant image geocoded to UTM comes back to
// its own slant-range grid through the orbit model.

#include "range_fixtures.h"

#include "../../geolocation/geo_fixtures.h"
#include "qor.h"
#include "qor_geocode.h"

#include <cmath>
#include <string>
#include <vector>

using qor_test::TempDir;

namespace {

// Lines and samples of the square test image. At 0.003 s per line it spans 0.72 s, and the band
// offsets and border margins below are derived from it.
constexpr int kSize = 240;

// A slant-range product whose bands hold sample + 1 and line + 1.
geo_test::MetaPtr write_slant(const std::string &base) {
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, kSize, kSize);
  meta->general->band_count = 2;
  meta->general->data_type = REAL32;
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "SAMPLE,LINE");
  meta->sar->azimuth_time_per_pixel = 0.003;
  // Both bands share one buffer, all of SAMPLE followed by all of LINE, so the second band starts
  // kSize lines in.
  std::vector<float> v(static_cast<size_t>(2) * kSize * kSize);
  for (int l = 0; l < kSize; ++l)
    for (int s = 0; s < kSize; ++s) {
      v[static_cast<size_t>(l) * kSize + s] = static_cast<float>(s + 1);
      v[(static_cast<size_t>(kSize) + l) * kSize + s] = static_cast<float>(l + 1);
    }
  qor_test::write_product(base, meta.get(), v);
  return meta;
}

void geocode(const std::string &in, const std::string &out) {
  // ASSERT_EQ needs a function returning void, and a failure leaves this helper, not the test that
  // called it.
  ASSERT_EQ(qor_geocode_utm(RESAMPLE_BILINEAR, 0.0, WGS84_DATUM, 20.0, "all", in.c_str(),
                            out.c_str(), 0.0f),
            0);
}

} // namespace

TEST(ToSlant, GeocodedSlantImageComesBack) {
  TempDir dir;
  const std::string sar = dir / "sar", geo = dir / "geo", back = dir / "back";
  geo_test::MetaPtr orig = write_slant(sar);
  geocode(sar, geo);
  ASSERT_EQ(to_slant(geo.c_str(), back.c_str()), 0);

  geo_test::MetaPtr m(meta_read((back + ".meta").c_str()));
  EXPECT_EQ(m->sar->image_type, 'S');
  EXPECT_EQ(m->projection, nullptr);
  EXPECT_LT(m->sar->azimuth_time_per_pixel, 0);
  EXPECT_EQ(m->general->line_count, m->general->sample_count);
  const int nl = m->general->line_count, ns = m->general->sample_count;
  const std::vector<float> v = qor_test::read_product(back);
  int compared = 0;
  for (int l = 0; l < nl; l += 7)
    for (int j = 0; j < ns; j += 7) {
      // Same band order as in write_slant, but with the output's own size, so LINE begins nl lines
      // in.
      const float s_val = v[static_cast<size_t>(l) * ns + j];
      const float l_val = v[(static_cast<size_t>(nl) + l) * ns + j];
      if (s_val == 0.0f || l_val == 0.0f)
        continue;
      // Where the output pixel lies in the original image.
      const double time = m->sar->time_shift + l * m->sar->azimuth_time_per_pixel;
      const double slant = m->sar->slant_range_first_pixel + j * m->general->x_pixel_size;
      const double line = time / orig->sar->azimuth_time_per_pixel;
      const double sample = (slant - orig->sar->slant_range_first_pixel) / 20.0;
      // Only positions from 2 to 237 count, because interpolation near the border can mix in
      // pixels from beyond the image.
      if (line < 2 || line > kSize - 3 || sample < 2 || sample > kSize - 3)
        continue;
      EXPECT_NEAR(s_val, sample + 1, 1.0) << l << "," << j;
      EXPECT_NEAR(l_val, line + 1, 1.0) << l << "," << j;
      ++compared;
    }
  // Without this floor the test would pass even if each pixel had been skipped as no-data or
  // border.
  EXPECT_GT(compared, 300);
}

TEST(ToSlant, WithoutSarBlockTheOrbitGivesTheAzimuthPixel) {
  TempDir dir;
  const std::string sar = dir / "sar", geo = dir / "geo";
  write_slant(sar);
  geocode(sar, geo);
  geo_test::MetaPtr g(meta_read((geo + ".meta").c_str()));
  const int nl = g->general->line_count;
  // Clearing the pointer after the free keeps meta_write and the deleter of g from using released
  // memory.
  FREE(g->sar);
  g->sar = nullptr;
  meta_write(g.get(), (dir / "nosar.meta").c_str());
  fileCopy((geo + ".img").c_str(), (dir / "nosar.img").c_str());
  ASSERT_EQ(to_slant((dir / "nosar").c_str(), (dir / "back").c_str()), 0);
  geo_test::MetaPtr m(meta_read((dir / "back.meta").c_str()));
  EXPECT_EQ(m->general->line_count, nl);
  EXPECT_EQ(m->sar->image_type, 'S');
  // About 6.7 km/s of ground track per second of orbit.
  const double speed = m->general->y_pixel_size / std::fabs(m->sar->azimuth_time_per_pixel);
  EXPECT_NEAR(speed, 6700.0, 300.0);
}

TEST(ToSlant, DispatchesByGeometry) {
  TempDir dir;
  range_test::ErsLike p;
  range_test::write_ramp_product(dir / "s", p);
  EXPECT_EQ(to_slant((dir / "s").c_str(), (dir / "s_copy").c_str()), 0);
  EXPECT_EQ(qor_test::read_product(dir / "s_copy"), qor_test::read_product(dir / "s"));
  range_test::write_ramp_product(dir / "g", p, 'G');
  // A 'G' image gives 1 where slant input gave 0, and that is no failure: the output record exists
  // and is slant range.
  EXPECT_EQ(to_slant((dir / "g").c_str(), (dir / "g_sr").c_str()), 1);
  geo_test::MetaPtr m(meta_read((dir / "g_sr.meta").c_str()));
  EXPECT_EQ(m->sar->image_type, 'S');
}

TEST(ToSlantDeathTest, ModelAndInputFailures) {
  TempDir dir;
  const std::string sar = dir / "sar", geo = dir / "geo";
  write_slant(sar);
  geocode(sar, geo);

  // State vectors out of order: the orbit jumps by ten seconds in the middle
  // of the scene and the grid model cannot follow.
  {
    geo_test::MetaPtr g(meta_read((geo + ".meta").c_str()));
    // The edit below picks vectors by index, so this pins down which one index 2 is before its
    // time changes.
    ASSERT_DOUBLE_EQ(g->state_vectors->vecs[2].time, 0.0);
    g->state_vectors->vecs[2].time = 0.36;
    g->state_vectors->vecs[3].time = 0.1;
    meta_write(g.get(), (dir / "bad.meta").c_str());
    fileCopy((geo + ".img").c_str(), (dir / "bad.img").c_str());
  }
  EXPECT_FATAL(to_slant((dir / "bad").c_str(), (dir / "out").c_str()), "exceeded threshold");
  // The failure has to come before any output is created, so neither half of the product may
  // exist.
  EXPECT_FALSE(fileExists((dir / "out.meta").c_str()));
  EXPECT_FALSE(fileExists((dir / "out.img").c_str()));

  // Nothing but no-data.
  {
    geo_test::MetaPtr g(meta_read((geo + ".meta").c_str()));
    meta_write(g.get(), (dir / "empty.meta").c_str());
    // The geocoded record is kept, so the run gets as far as searching the pixels for data and
    // stops there.
    std::vector<float> zeros(static_cast<size_t>(g->general->line_count) *
                             g->general->sample_count * g->general->band_count);
    qor_test::write_product(dir / "empty", g.get(), zeros);
  }
  EXPECT_FATAL(to_slant((dir / "empty").c_str(), (dir / "out").c_str()),
               "Couldn't find top-left pixel! Entire image no data\\?");

  // No geometry at all.
  qor_test::MetaPtr plain = qor_test::make_record(4, 4);
  qor_test::write_product(dir / "plain", plain.get(), std::vector<float>(16, 1.0f));
  EXPECT_FATAL(to_slant((dir / "plain").c_str(), (dir / "out").c_str()),
               "Couldn't figure out what kind of image this is.");
}
