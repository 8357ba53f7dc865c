// Calibration parameters from CEOS leaders and calibrated values: every
// scheme keeps sigma0 = beta0 sin(theta) = gamma0 cos(theta), and the
// inverse conversions give the amplitude back.

#include "calibrate.h"
#include "qor_meta.h"
#include "sar_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../common/test_temp_dir.h"

namespace {

// Records are built in memory, without any leader, and calibrated values are computed from them
// and turned back into amplitudes. record_with_scheme puts the parameters of one scheme on a
// common slant-range geometry, and value_of selects a radiometry and asks get_cal_dn for the
// value. The parameterised tests check relations that hold across schemes, the CalibratedValues
// tests compare with numbers worked out by hand and with fatal exits, and the IncidenceAngles
// tests cover the geometry and the polynomial fit. The radiometry is stored in the record, so a
// result can depend on which call set it last.
constexpr double kDeg = M_PI / 180.0;

// A slant-range SAR record whose incidence angle comes from its own
// geometry (spherical earth, fixed satellite height).
meta_parameters *sar_record() {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta->general->line_count = 100;
  meta->general->sample_count = 1000;
  meta->general->x_pixel_size = 7.9;
  meta->general->y_pixel_size = 4.0;
  meta->general->start_line = 0;
  meta->general->start_sample = 0;
  meta->sar->image_type = 'S';
  meta->sar->slant_range_first_pixel = 850000.0;
  meta->sar->slant_shift = 0.0;
  meta->sar->earth_radius = 6371000.0;
  // Measured from the earth's centre, hence larger than earth_radius. With the first slant range
  // of 850 km this gives an incidence angle of about 25 degrees at sample 0.
  meta->sar->satellite_height = 7150000.0;
  return meta;
}

// The type and the member pointer are passed separately and must name the same scheme; the
// compiler does not check that they match.
template <class P> P *add_block(meta_parameters *meta, cal_type type, P *meta_calibration::*slot) {
  meta->calibration = meta_calibration_init();
  meta->calibration->type = type;
  // Zeroed memory means that what a scheme does not set, such as noise vectors and slc flags, is 0
  // in the expected values.
  auto *p = static_cast<P *>(CALLOC(1, sizeof(P)));
  meta->calibration->*slot = p;
  return p;
}

// One record per scheme with parameters of the size real products carry.
meta_parameters *record_with_scheme(cal_type type) {
  meta_parameters *meta = sar_record();
  switch (type) {
  case qor_cal: {
    auto *p = add_block(meta, qor_cal, &meta_calibration::qor);
    p->a0 = 11000;
    p->a1 = 2.2e-05;
    p->a2 = 1e-4;
    break;
  }
  case qor_scansar_cal: {
    auto *p = add_block(meta, qor_scansar_cal, &meta_calibration::qor_scansar);
    p->a1 = 3e-05;
    p->a2 = 2e-4;
    break;
  }
  case esa_cal: {
    auto *p = add_block(meta, esa_cal, &meta_calibration::esa);
    p->k = 944000.0;
    p->ref_incid = 23.0;
    break;
  }
  case rsat_cal: {
    auto *p = add_block(meta, rsat_cal, &meta_calibration::rsat);
    // Entries stand at samples 0, 400 and 800; higher samples lie beyond the table.
    p->n = 3;
    p->samp_inc = 400;
    p->lut[0] = 800;
    p->lut[1] = 900;
    p->lut[2] = 1000;
    p->a3 = 50;
    break;
  }
  case alos_cal: {
    auto *p = add_block(meta, alos_cal, &meta_calibration::alos);
    p->cf_hh = -83.0;
    p->cf_hv = -80.0;
    // NaN marks a polarisation the product does not have.
    p->cf_vh = NAN;
    p->cf_vv = NAN;
    break;
  }
  case tsx_cal: {
    auto *p = add_block(meta, tsx_cal, &meta_calibration::tsx);
    p->k = 1.2e-5;
    break;
  }
  case r2_cal: {
    auto *p = add_block(meta, r2_cal, &meta_calibration::r2);
    p->num_elements = 1000;
    // Three ramps with different starts, so a result tells both table and sample: at sample 10 the
    // gains are 510, 410 and 460.
    for (int i = 0; i < 1000; ++i) {
      p->a_sigma[i] = 500 + i;
      p->a_beta[i] = 400 + i;
      p->a_gamma[i] = 450 + i;
    }
    p->b = 20;
    break;
  }
  default:
    break;
  }
  return meta;
}

// Sets the radiometry in the record and leaves it there, which the cal2amp checks rely on. For the
// _DB radiometries db has to be 1 to get decibels.
float value_of(meta_parameters *meta, radiometry_t r, double theta, int sample, float dn,
               const char *band = "HH", int db = 0) {
  meta->general->radiometry = r;
  return get_cal_dn(meta, static_cast<float>(theta), sample, dn, band, db);
}

// Run for the schemes in which sigma, beta and gamma differ only by the angle. r2_cal is left out,
// as it has separate gains for each and cal2amp does not accept it.
class SchemeTest : public ::testing::TestWithParam<cal_type> {};

TEST_P(SchemeTest, SigmaBetaGammaKeepTheirGeometricRelation) {
  meta_parameters *meta = record_with_scheme(GetParam());
  for (double deg : {20.0, 34.5, 48.0}) {
    const double t = deg * kDeg;
    // For the RADARSAT table these are the first sample, the last one before the step at 400, and
    // one past the last entry at 800.
    for (int sample : {0, 399, 850}) {
      const float dn = 321.0f;
      const double sigma = value_of(meta, r_SIGMA, t, sample, dn);
      const double beta = value_of(meta, r_BETA, t, sample, dn);
      const double gamma = value_of(meta, r_GAMMA, t, sample, dn);
      SCOPED_TRACE(testing::Message() << "angle " << deg << " sample " << sample);
      // A zero or negative value would make the quotients and the logarithm below meaningless, so
      // the test stops here.
      ASSERT_GT(sigma, 0.0);
      EXPECT_NEAR(sigma / beta, std::sin(t), 1e-5);
      EXPECT_NEAR(sigma / gamma, std::cos(t), 1e-5);
      EXPECT_NEAR(value_of(meta, r_SIGMA_DB, t, sample, dn, "HH", 1), 10 * std::log10(sigma), 1e-4);
      // The inverse gives the amplitude back from sigma and beta, linear and dB.
      for (radiometry_t r : {r_SIGMA, r_BETA, r_SIGMA_DB, r_BETA_DB}) {
        const bool db = r == r_SIGMA_DB || r == r_BETA_DB;
        // Must come directly before cal2amp, which takes the radiometry of v from the record.
        const float v = value_of(meta, r, t, sample, dn, "HH", db);
        // The tolerance is 1e-5 of the amplitude 321.
        EXPECT_NEAR(cal2amp(meta, static_cast<float>(t), sample, "HH", v), dn, 321e-5);
      }
    }
  }
  meta_free(meta);
}

TEST_P(SchemeTest, RadiometricCorrectionScalesSigmaNought) {
  meta_parameters *meta = record_with_scheme(GetParam());
  const int line = 10, sample = 600;
  // Rounded to float at once, so the cast in value_of does not change the angle again.
  const double t = static_cast<float>(meta_incid(meta, line, sample));
  for (float dn : {57.0f, 1234.0f}) {
    // Factor 1 gives the amplitude back.
    EXPECT_NEAR(get_rad_cal_dn(meta, line, sample, "HH", dn, 1.0f), dn, dn * 1e-5);
    // get_rad_cal_dn changes the record: the radiometry stays at r_SIGMA afterwards.
    EXPECT_EQ(meta->general->radiometry, r_SIGMA);
    // Factor c: the new amplitude's sigma nought is c times the old one.
    const float c = 0.6f;
    // For a scheme of the form k DN^2, such as tsx_cal, the amplitude scales with sqrt(c): 1234
    // becomes about 956 for c = 0.6.
    const float out = get_rad_cal_dn(meta, line, sample, "HH", dn, c);
    EXPECT_NEAR(value_of(meta, r_SIGMA, t, sample, out) / value_of(meta, r_SIGMA, t, sample, dn), c,
                1e-5);
  }
  meta_free(meta);
}

// Test names may hold only letters, digits and underscores, so the number of the scheme is used.
INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTest,
                         ::testing::Values(qor_cal, qor_scansar_cal, esa_cal, rsat_cal, alos_cal,
                                           tsx_cal),
                         [](const auto &info) { return std::to_string(int(info.param)); });

TEST(CalibratedValues, KnownValuesPerScheme) {
  meta_parameters *q = record_with_scheme(qor_cal);
  // Without a2 only a1 DN^2 is left: 2.2e-5 * 100^2 = 0.22, or 10 log10(0.22) = -6.576 dB.
  q->calibration->qor->a2 = 0;
  EXPECT_NEAR(value_of(q, r_SIGMA, 0.5, 0, 100), 0.22, 1e-6);
  EXPECT_NEAR(value_of(q, r_SIGMA_DB, 0.5, 0, 100, "", 1), -6.576, 1e-3);
  meta_free(q);

  // ESA: at the reference angle sigma nought is DN^2 / k.
  meta_parameters *e = record_with_scheme(esa_cal);
  EXPECT_NEAR(value_of(e, r_SIGMA, 23 * kDeg, 0, 1000), 1e6 / 944000.0, 1e-6);
  // The 40 degrees cancel out: sigma nought carries sin(40) / sin(23), and beta nought divides by
  // sin(40) again.
  EXPECT_NEAR(value_of(e, r_BETA, 40 * kDeg, 0, 1000), 1e6 / (944000.0 * std::sin(23 * kDeg)),
              1e-6);
  // With an amplitude radiometry get_cal_dn returns 0 for this scheme, not the amplitude.
  EXPECT_EQ(value_of(e, r_AMP, 40 * kDeg, 0, 1000), 0.0f);
  meta_free(e);

  // ALOS: 10^(cf/10) DN^2, the factor chosen by the band's polarisation.
  meta_parameters *a = record_with_scheme(alos_cal);
  // cf is -83 for HH, so 10^-8.3 * 10^6 = 10^-2.3; HV with -80 gives 10^-2.
  EXPECT_NEAR(value_of(a, r_SIGMA, 0.6, 0, 1000, "HH"), std::pow(10.0, -2.3), 1e-8);
  EXPECT_NEAR(value_of(a, r_SIGMA, 0.6, 0, 1000, "HV"), std::pow(10.0, -2.0), 1e-7);
  // A band name without a polarisation gets the HH factor.
  EXPECT_NEAR(value_of(a, r_SIGMA, 0.6, 0, 1000, "AMP"), std::pow(10.0, -2.3), 1e-8);
  EXPECT_TRUE(std::isnan(value_of(a, r_SIGMA, 0.6, 0, 1000, "VV")));
  meta_free(a);

  // TerraSAR-X: k DN^2 is beta nought.
  meta_parameters *x = record_with_scheme(tsx_cal);
  EXPECT_NEAR(value_of(x, r_BETA, 30 * kDeg, 0, 100), 0.12, 1e-7);
  // Sigma nought is beta nought times sin(30) = 0.5, so 0.12 becomes 0.06.
  EXPECT_NEAR(value_of(x, r_SIGMA, 30 * kDeg, 0, 100), 0.06, 1e-7);
  meta_free(x);

  // RADARSAT gains: table steps, the last entry at exactly samp_inc (n - 1)
  // and the extrapolation beyond it; beta0 = (DN^2 + a3) / g.
  meta_parameters *r = record_with_scheme(rsat_cal);
  // The numerator is 100^2 + 50 = 10050. Gains change in steps: sample 399 still has 800 and
  // sample 400 has 900.
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 399, 100), 10050.0 / 800, 1e-4);
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 400, 100), 10050.0 / 900, 1e-4);
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 800, 100), 10050.0 / 1000, 1e-4);
  // Whole steps count here too: 1250 / 400 is 3 in integers, one step of 100 past the last gain of
  // 1000. A linear extrapolation would give 1112.5 instead of 1100.
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 1250, 100), 10050.0 / 1100, 1e-4);
  r->calibration->rsat->slc = 1;
  // For SLC data the gain is squared and a3 drops out: 100^2 / 800^2.
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 0, 100), 1e4 / 640000.0, 1e-8);
  // A table of one value has no steps; an empty one and a zero increment
  // give no gain instead of an index outside the table or a division by 0.
  r->calibration->rsat->n = 1;
  EXPECT_NEAR(value_of(r, r_BETA, 0.5, 900, 100), 1e4 / 640000.0, 1e-8);
  r->calibration->rsat->n = 0;
  EXPECT_TRUE(std::isnan(value_of(r, r_BETA, 0.5, 900, 100)));
  // The length is restored so that the zero increment alone causes the NaN.
  r->calibration->rsat->n = 3;
  r->calibration->rsat->samp_inc = 0;
  EXPECT_TRUE(std::isnan(value_of(r, r_BETA, 0.5, 900, 100)));
  meta_free(r);

  // RADARSAT-2: each normalisation has its own gains.
  meta_parameters *r2 = record_with_scheme(r2_cal);
  // b is added before the division: (100^2 + 20) / 510, with the sigma gain of sample 10.
  EXPECT_NEAR(value_of(r2, r_SIGMA, 0.5, 10, 100), 10020.0 / 510, 1e-4);
  EXPECT_NEAR(value_of(r2, r_GAMMA, 0.5, 10, 100), 10020.0 / 460, 1e-4);
  meta_free(r2);
}

TEST(CalibratedValues, RadarsatTwoCorrectionAndNoBlock) {
  meta_parameters *meta = record_with_scheme(r2_cal);
  for (int slc : {0, 1}) {
    // The slc flag changes the formula, and the inverse has to follow it: factor 1 must return 800
    // both ways.
    meta->calibration->r2->slc = slc;
    EXPECT_NEAR(get_rad_cal_dn(meta, 5, 300, "", 800.0f, 1.0f), 800.0f, 8e-3);
  }
  meta_free(meta);

  meta_parameters *bare = sar_record();
  bare->general->radiometry = r_SIGMA;
  // A record without a calibration block gives 0 and goes on, unlike a block of unknown type,
  // which ends the process.
  EXPECT_EQ(get_cal_dn(bare, 0.5f, 0, 100.0f, "", 0), 0.0f);
  EXPECT_EQ(get_rad_cal_dn(bare, 0, 0, "", 100.0f, 1.0f), 0.0f);
  // A zero amplitude is 0 without touching the record.
  bare->general->radiometry = r_GAMMA;
  EXPECT_EQ(get_rad_cal_dn(bare, 0, 0, "", 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(bare->general->radiometry, r_GAMMA);
  meta_free(bare);
}

// Runs f inside a death test's child process with stdout sent to stderr, because EXPECT_EXIT
// matches its pattern against stderr only.
void fatal(const std::function<void()> &f) {
  // Text still in the buffer goes to the old stdout first; after dup2 it would end up in the
  // matched output.
  std::fflush(stdout);
  dup2(2, 1);
  f();
}

TEST(CalibratedValuesDeathTest, UnsupportedCombinationsEndTheProcess) {
  // In this style each child starts the test program anew and runs this test up to its own
  // EXPECT_EXIT, so the setup before it is repeated.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  meta_parameters *u = sar_record();
  add_block(u, uavsar_cal, &meta_calibration::uavsar);
  EXPECT_EXIT(fatal([&] { value_of(u, r_SIGMA, 0.5, 0, 1); }), testing::ExitedWithCode(1),
              "does not support SIGMA values");
  EXPECT_EXIT(fatal([&] { value_of(u, r_BETA, 0.5, 0, 1); }), testing::ExitedWithCode(1),
              "does not support BETA values");
  // Gamma is the one radiometry of the three that this type accepts, and the value comes back
  // unchanged.
  EXPECT_EQ(value_of(u, r_GAMMA, 0.5, 0, 7.0f), 7.0f);
  // The correction works through sigma nought, so it fails for this type with the SIGMA message.
  EXPECT_EXIT(fatal([&] { get_rad_cal_dn(u, 0, 0, "", 5.0f, 1.0f); }), testing::ExitedWithCode(1),
              "does not support SIGMA values");
  meta_free(u);

  meta_parameters *n = sar_record();
  n->calibration = meta_calibration_init();
  EXPECT_EXIT(fatal([&] { value_of(n, r_SIGMA, 0.5, 0, 1); }), testing::ExitedWithCode(1),
              "Unknown calibration data type!");
  meta_free(n);

  meta_parameters *r2 = record_with_scheme(r2_cal);
  // The table has 1000 elements, samples 0 to 999, so 1000 is the first one outside.
  EXPECT_EXIT(fatal([&] { value_of(r2, r_SIGMA, 0.5, 1000, 1); }), testing::ExitedWithCode(1),
              "Calibration not defined for sample \\(1000\\)!");
  // Set by hand, since the value_of call above ran in a child process and its change never reached
  // this record.
  r2->general->radiometry = r_SIGMA;
  EXPECT_EXIT(fatal([&] { cal2amp(r2, 0.5f, 0, "", 1.0f); }), testing::ExitedWithCode(1),
              "Unknown calibration data type!");
  meta_free(r2);

  meta_parameters *q = record_with_scheme(qor_cal);
  q->general->radiometry = r_GAMMA;
  EXPECT_EXIT(fatal([&] { cal2amp(q, 0.5f, 0, "", 1.0f); }), testing::ExitedWithCode(1),
              "Conversion requires radiometric values in input image.\nRadiometry: GAMMA");
  // The polynomial has 11 terms, numbered 0 to 10.
  EXPECT_EXIT(fatal([] { get_term(11, 1, 1); }), testing::ExitedWithCode(1),
              "Unknown term number 11 passed to get_term!");
  meta_free(q);
}

// ---- incidence angles ----------------------------------------------------------

TEST(IncidenceAngles, QuadraticFitRecoversAPolynomial) {
  const quadratic_fit truth{0.3,   1e-4,   -2e-4, 3e-8,  -1e-8, 2e-8,
                            1e-11, -2e-11, 1e-14, 4e-12, -3e-12};
  std::vector<double> v, x, y;
  // 400 grid points, with x up to 950 and y up to 760, for 11 unknowns.
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) {
      x.push_back(j * 50.0);
      y.push_back(i * 40.0);
      // The order a to k must match the term numbers 0 to 10 of get_term, which pairs each
      // coefficient with its power of x and y.
      const double c[11] = {truth.a, truth.b, truth.c, truth.d, truth.e, truth.f,
                            truth.g, truth.h, truth.i, truth.j, truth.k};
      double s = 0;
      for (int t = 0; t < 11; ++t)
        s += c[t] * get_term(t, x.back(), y.back());
      v.push_back(s);
    }
  quadratic_fit fit{};
  find_quadratic(&fit, v.data(), x.data(), y.data(), static_cast<int>(v.size()));
  EXPECT_NEAR(fit.a, truth.a, 1e-9);
  EXPECT_NEAR(fit.b, truth.b, 1e-11);
  // The tolerances shrink with the order of the term, because the coefficients of high powers are
  // tiny: k is only -3e-12.
  EXPECT_NEAR(fit.k, truth.k, 1e-17);
  char *text = nullptr;
  std::size_t size = 0;
  // The stream allocates the buffer itself. text is valid once the stream is closed, and the
  // caller has to free it.
  FILE *mem = open_memstream(&text, &size);
  quadratic_write(&fit, mem);
  std::fclose(mem);
  const std::string line(text);
  EXPECT_EQ(line.substr(0, 12), "0.3000000000");
  // "0." and 18 decimals make 20 characters, so the first blank is at index 20. Ten blanks
  // separate the 11 coefficients.
  EXPECT_EQ(line.find(' '), 20u); // 18 decimals
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 10);
  EXPECT_EQ(line.back(), '\n');
  std::free(text);
}

TEST(IncidenceAngles, GroundRangeImageGetsOneAnglePerSample) {
  meta_parameters *meta = sar_record();
  // The array has one entry per sample, and the caller frees it.
  float *angles = incid_init(meta);
  for (int i : {0, 500, 999})
    EXPECT_FLOAT_EQ(angles[i], static_cast<float>(meta_incid(meta, 0, i)));
  // The incidence angle grows with range, from the first sample to the last.
  EXPECT_GT(angles[999], angles[0]);
  FREE(angles);
  // The geometry helpers agree with the record's own geometry.
  const double re = 6371000.0, h = 7150000.0;
  const double r = get_slant_range(meta, re, h, 0);
  EXPECT_NEAR(r, 850000.0, 1e-6);
  EXPECT_NEAR(get_incidence_angle(re, h, r), meta_incid(meta, 0, 0), 1e-12);
  EXPECT_NEAR(get_look_angle(re, h, r), meta_look(meta, 0, 0), 1e-12);
  stateVector sv{};
  // A position on the x axis lies over the equator and must give the equatorial radius; the one on
  // the z axis below must give the polar radius.
  sv.pos = {7150000.0, 0.0, 0.0};
  EXPECT_NEAR(get_earth_radius(0, sv, 6378137.0, 6356752.3), 6378137.0, 1e-6);
  sv.pos = {0.0, 0.0, 7150000.0};
  EXPECT_NEAR(get_earth_radius(0, sv, 6378137.0, 6356752.3), 6356752.3, 1e-6);
  // The height is the distance from the earth's centre, as in the record, not the height above the
  // ground.
  EXPECT_DOUBLE_EQ(get_satellite_height(0, sv), 7150000.0);
  meta_free(meta);
}

} // namespace
