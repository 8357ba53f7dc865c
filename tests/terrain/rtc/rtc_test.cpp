// Radiometric terrain correction on planes of known slope: the projection
// factor, cos(psi) and the local incidence against their closed forms, for
// right- and left-looking images; bands that pass unchanged; the refusals.

#include "terrain_correct.h"

#include "../match/match_fixtures.h"
#include "caplib.h"
#include "geolocate.h"
#include "sar_geometry.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

constexpr double kD2R = M_PI / 180.0;

// A point in Earth-centred metres or a direction, depending on the use.
struct Vec {
  double x, y, z;
};
Vec sub(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dotp(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec scaled(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
// The vector must not be zero, since its length is the divisor.
Vec unitv(Vec a) {
  return scaled(a, 1.0 / std::sqrt(dotp(a, a)));
}
// The point on the WGS84 ellipsoid, at height 0, that the record's geolocation gives for a line
// and sample. A failure is reported without ending the test.
Vec ecef(const meta_parameters *m, double line, double sample) {
  double lat = 0, lon = 0;
  EXPECT_EQ(meta_get_latLon(m, line, sample, 0.0, &lat, &lon), 0);
  const double a = 6378137.0, e2 = 0.00669437999014, s = std::sin(lat * kD2R);
  const double N = a / std::sqrt(1 - e2 * s * s);
  return {N * std::cos(lat * kD2R) * std::cos(lon * kD2R),
          N * std::cos(lat * kD2R) * std::sin(lon * kD2R), N * (1 - e2) * s};
}

// A small SAR record in a temporary folder of its own, with writers for the DEM "dem" and the
// image "in" that rtc reads. The folder is the first member, so it exists before the constructor
// uses it and is removed only after the destructor's body has run.
struct Scene {
  TempDir dir{"qor_rtc_"};
  MetaPtr img;
  int lines = 40, samples = 48;

  explicit Scene(char look, const std::string &bands = "AMP", int band_count = 1) {
    // This setting belongs to the process, not to the object, so two Scenes must not be alive at
    // once: the first to go would reset it for the other.
    set_qor_tmp_dir(dir.path().c_str());
    match_test::Scene s;
    s.lines = lines;
    s.samples = samples;
    img = match_test::sar_record(s);
    img->sar->look_direction = look;
    // Lines about as far apart on the ground as samples.
    img->sar->azimuth_time_per_pixel = 0.003;
    // The count and the comma-separated names come from the caller separately and have to agree.
    img->general->band_count = band_count;
    std::snprintf(img->general->bands, sizeof img->general->bands, "%s", bands.c_str());
  }
  ~Scene() { set_qor_tmp_dir("."); }

  // A plane rising by tan(range_slope) per metre away from the radar and
  // tan(az_slope) per metre along the lines, through the scene centre.
  void write_plane(double range_slope_deg, double az_slope_deg, float hole_at = 0) {
    const Vec c = ecef(img.get(), lines / 2, samples / 2);
    // The direction from the Earth's centre serves as the vertical; it is within about 0.2 degrees
    // of the ellipsoid's normal.
    const Vec up = unitv(c);
    // Takes the vertical part out of a direction and scales the rest to length 1.
    auto horizontal = [&](Vec d) { return unitv(sub(d, scaled(up, dotp(d, up)))); };
    // The direction of increasing range, from the samples on both sides of the centre. It comes
    // from the geolocation, so it follows the look side set in the constructor and needs no sign
    // of its own.
    const Vec er = horizontal(sub(ecef(img.get(), lines / 2, samples / 2 + 1),
                                  ecef(img.get(), lines / 2, samples / 2 - 1)));
    const Vec ea = horizontal(sub(ecef(img.get(), lines / 2 + 1, samples / 2),
                                  ecef(img.get(), lines / 2 - 1, samples / 2)));
    std::vector<float> h(static_cast<size_t>(lines) * samples);
    for (int l = 0; l < lines; ++l)
      for (int s = 0; s < samples; ++s) {
        // The offset from the centre on the ellipsoid. A pixel 100 m farther in range on a 12
        // degree slope gets 500 + 100 * tan(12), about 521.3 m.
        const Vec d = sub(ecef(img.get(), l, s), c);
        h[static_cast<size_t>(l) * samples + s] =
            static_cast<float>(500.0 + std::tan(range_slope_deg * kD2R) * dotp(d, er) +
                               std::tan(az_slope_deg * kD2R) * dotp(d, ea));
      }
    if (hole_at != 0)
      h[static_cast<size_t>(lines / 2) * samples + samples / 2] = hole_at;
    // The DEM shares the image's geometry pixel for pixel. It is a copy because img may have
    // several bands and is still needed to write the image.
    MetaPtr dem(meta_copy(img.get()));
    dem->general->band_count = 1;
    dem->general->image_data_type = DEM;
    std::snprintf(dem->general->bands, sizeof dem->general->bands, "%s", "DEM");
    qor_test::write_product(dir / "dem", dem.get(), h);
  }
  // The values are ordered band after band and must fill all of img's bands.
  void write_image(const std::vector<float> &v) {
    qor_test::write_product(dir / "in", img.get(), v);
  }
  std::vector<float> side() const { return qor_test::read_product(dir / "terrcorr_side_products"); }
};

float band_at(const std::vector<float> &v, int band, int lines, int samples, int l, int s) {
  return v[(static_cast<size_t>(band) * lines + l) * samples + s];
}

// Range slopes facing (+) and facing away from (-) the radar, an azimuth
// slope, flat ground; right- and left-looking.
TEST(Rtc, TiltedPlanesFollowTheProjectionAngle) {
  struct Case {
    char look;
    double range_slope, az_slope;
  };
  // Slopes are measured relative to the radar, so the left-looking cases are held to the same
  // formulas as the right-looking ones.
  const Case cases[] = {{'R', 0, 0},  {'R', 12, 0},  {'R', -15, 0}, {'R', 0, 20},
                        {'L', 12, 0}, {'L', -15, 0}, {'L', 0, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("look ") + c.look + " range slope " + std::to_string(c.range_slope) +
                 " azimuth slope " + std::to_string(c.az_slope));
    Scene sc(c.look);
    sc.write_plane(c.range_slope, c.az_slope);
    const int L = sc.lines, S = sc.samples;
    sc.write_image(std::vector<float>(static_cast<size_t>(L) * S, 100.0f));
    ASSERT_EQ(rtc((sc.dir / "in").c_str(), (sc.dir / "dem").c_str(), 0, nullptr,
                  (sc.dir / "out").c_str(), 1),
              0);
    const std::vector<float> side = sc.side(), out = qor_test::read_product(sc.dir / "out");
    MetaPtr sm(meta_read((sc.dir / "terrcorr_side_products.meta").c_str()));
    // The band numbers 0 to 3 used below rest on this order.
    ASSERT_STREQ(sm->general->bands,
                 "INCIDENCE_ANGLE_ELLIPSOID,INCIDENCE_ANGLE_LOCAL,RADIOMETRIC_CORRECTION,COS_PHI");
    // Starts and ends two pixels inside the image, clear of the border that is left uncorrected.
    for (int l = 2; l < L - 2; l += 7)
      for (int s = 2; s < S - 2; s += 9) {
        // The incidence varies across the swath, so each pixel's expected values start from the
        // ellipsoid angle stored for that pixel.
        const double theta = band_at(side, 0, L, S, l, s) * kD2R;
        // A slope towards the radar lowers the local incidence. For theta = 30 degrees, a slope of
        // 12 gives sin(18) / sin(30), about 0.62, and one of -15 gives sin(45) / sin(30), about
        // 1.41. An azimuth slope of 20 alone gives cos(20), about 0.94.
        const double want_local = theta - c.range_slope * kD2R;
        const double want_cos = std::sin(want_local) * std::cos(c.az_slope * kD2R);
        const double want = want_cos / std::sin(theta);
        EXPECT_NEAR(band_at(side, 2, L, S, l, s), want, 0.01 * want) << l << "," << s;
        EXPECT_NEAR(band_at(side, 3, L, S, l, s), want_cos, 0.01 * want_cos);
        // The plain difference of angles is the local incidence only when the surface does not
        // tilt along the lines.
        if (c.az_slope == 0) {
          EXPECT_NEAR(band_at(side, 1, L, S, l, s), want_local / kD2R, 0.01 * want_local / kD2R);
        }
        // No calibration block: the amplitude takes the square root.
        EXPECT_NEAR(out[static_cast<size_t>(l) * S + s], 100.0 * std::sqrt(want), 0.01 * 100);
      }
    // First and last lines and samples are not corrected.
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[static_cast<size_t>(L - 1) * S + 5], 100.0f);
    EXPECT_EQ(band_at(side, 2, L, S, 5, S - 1), 1.0f);
    EXPECT_GT(band_at(side, 1, L, S, 5, S - 2), 1.0f) << "sample count - 2 has its angle";
  }
}

// Phase and angle bands pass unchanged, matrix elements take the factor,
// amplitudes its square root; a DEM hole has no slope (factor 1), and its
// neighbours take theirs from the heights beside them: the factors of the
// same plane without the hole.
TEST(Rtc, BandsByKindAndHoles) {
  const std::string names = "AMP-HH,PHASE-HH,t11,TSVM_alpha_s1,TSVM_psi2";
  std::vector<float> whole;
  {
    // The block ends this Scene before the next one begins, so its destructor cannot reset the
    // temporary folder of the second. The side products are read into memory first, as the files
    // go with the folder.
    Scene plain('R');
    plain.write_plane(10, 0);
    plain.write_image(std::vector<float>(static_cast<size_t>(plain.lines) * plain.samples, 1.0f));
    ASSERT_EQ(rtc((plain.dir / "in").c_str(), (plain.dir / "dem").c_str(), 0, nullptr,
                  (plain.dir / "out").c_str(), 1),
              0);
    whole = plain.side();
  }
  Scene sc('R', names, 5);
  sc.write_plane(10, 0, -9999.0f);
  const int L = sc.lines, S = sc.samples, n = L * S;
  std::vector<float> v(static_cast<size_t>(5) * n);
  // Each band has a constant of its own, 10 to 14, so a band that was swapped or wrongly scaled
  // shows in its value.
  for (int b = 0; b < 5; ++b)
    for (int i = 0; i < n; ++i)
      v[static_cast<size_t>(b) * n + i] = 10.0f + b;
  sc.write_image(v);
  ASSERT_EQ(rtc((sc.dir / "in").c_str(), (sc.dir / "dem").c_str(), 0, nullptr,
                (sc.dir / "out").c_str(), 1),
            0);
  const std::vector<float> out = qor_test::read_product(sc.dir / "out"), side = sc.side();
  // A pixel well away from both the border and the hole.
  const int l = 8, s = 9;
  const float f = band_at(side, 2, L, S, l, s);
  // The factor has to differ clearly from 1, or scaled and unscaled bands would look alike.
  EXPECT_LT(f, 0.9f);
  EXPECT_NEAR(band_at(out, 0, L, S, l, s), 10.0f * std::sqrt(f), 1e-4);
  EXPECT_EQ(band_at(out, 1, L, S, l, s), 11.0f);
  EXPECT_NEAR(band_at(out, 2, L, S, l, s), 12.0f * f, 1e-4);
  EXPECT_EQ(band_at(out, 3, L, S, l, s), 13.0f);
  EXPECT_EQ(band_at(out, 4, L, S, l, s), 14.0f);
  EXPECT_EQ(band_at(side, 2, L, S, L / 2, S / 2), 1.0f);
  for (int dl = -1; dl <= 1; ++dl)
    for (int ds = -1; ds <= 1; ++ds)
      if (dl != 0 || ds != 0) {
        const float want = band_at(whole, 2, L, S, L / 2 + dl, S / 2 + ds);
        // Makes sure that a neighbour falling back to factor 1 could not pass the comparison that
        // follows.
        EXPECT_LT(want, 0.9f);
        EXPECT_NEAR(band_at(side, 2, L, S, L / 2 + dl, S / 2 + ds), want, 1e-4 * want)
            << dl << "," << ds;
        EXPECT_NEAR(band_at(side, 1, L, S, L / 2 + dl, S / 2 + ds),
                    band_at(whole, 1, L, S, L / 2 + dl, S / 2 + ds), 1e-3)
            << dl << "," << ds;
      }
  MetaPtr om(meta_read((sc.dir / "out.meta").c_str()));
  // The output is still labelled as amplitude after the correction.
  EXPECT_EQ(om->general->radiometry, r_AMP);
}

TEST(RtcDeathTest, RefusesBeforeWritingSideProducts) {
  // In this style each death statement runs in a freshly started copy of the test program, which
  // sets up the scene again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Scene sc('R');
  sc.write_plane(0, 0);
  // Set before write_image, so that the record on disk carries it.
  sc.img->general->radiometry = r_SIGMA;
  sc.write_image(std::vector<float>(static_cast<size_t>(sc.lines) * sc.samples, 1.0f));
  const std::string in = sc.dir / "in", dem = sc.dir / "dem", out = sc.dir / "out";
  // EXPECT_EXIT matches its pattern against stderr only, so the child sends stdout there too. The
  // flush comes first to keep text already buffered out of the match.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        rtc(in.c_str(), dem.c_str(), 0, nullptr, out.c_str(), 1);
      },
      ::testing::ExitedWithCode(1), "Radiometric correction requires amplitude images!");
  EXPECT_FALSE(fileExists((sc.dir / "terrcorr_side_products.img").c_str()));
  // The image is still r_SIGMA here, so this message also shows that the missing DEM is reported
  // ahead of the radiometry.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        rtc(in.c_str(), (sc.dir / "missing").c_str(), 0, nullptr, out.c_str(), 1);
      },
      ::testing::ExitedWithCode(1), "Not found: .*missing.img");
}

} // namespace
