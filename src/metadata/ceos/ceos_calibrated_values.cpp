// Calibrated backscatter from amplitudes and back, and the incidence angles
// the conversions need.
//
// Each scheme computes one of the three normalisations from the amplitude
// (sigma nought for the QOR and ALOS schemes, beta nought for the RADARSAT
// and TerraSAR-X schemes, the ESA constant relates to beta nought through
// the reference incidence angle) and derives the others with
// sigma0 = beta0 * sin(theta) = gamma0 * cos(theta).

#include "calibrate.h"

#include "sar_geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The normalisation without regard to linear or decibel scale. The value other stands for every
// radiometry that norm_of does not list.
enum class Norm { sigma, beta, gamma, other };

// Linear and decibel codes give the same result because the logarithm is handled outside the
// schemes: get_cal_dn applies it after calibrate, and cal2amp undoes it before squared_amplitude.
Norm norm_of(int radiometry) {
  switch (radiometry) {
  case r_SIGMA:
  case r_SIGMA_DB:
    return Norm::sigma;
  case r_BETA:
  case r_BETA_DB:
    return Norm::beta;
  case r_GAMMA:
  case r_GAMMA_DB:
    return Norm::gamma;
  default:
    return Norm::other;
  }
}

// Needed only for the ESA reference incidence angle, which is held in degrees. The incid arguments
// go straight into sin and cos and must already be in radians.
constexpr double kDegToRad = M_PI / 180.0;

// The gain of a RADARSAT table at a sample. The table count is clipped to
// the table; a table of one value, or one without a usable sample increment,
// has no steps: its first value serves every sample. An empty table has no
// gain (NaN).
double rsat_gain(const rsat_cal_params *p, int sample) {
  const int n = p->n < 0 ? 0 : (p->n > 1024 ? 1024 : p->n);
  if (n < 1)
    return NAN;
  if (p->focus || n == 1)
    return p->lut[0];
  if (p->samp_inc <= 0)
    return NAN;
  const int s = sample < 0 ? 0 : sample;
  const long i = s / p->samp_inc;
  // Inside the table the gain is a step function without interpolation. Past it, the last step is
  // continued in a straight line. With n = 512 and samp_inc = 16, sample 100 uses lut[6], sample
  // 8176 gives exactly lut[511], and sample 8192 gives lut[511] plus one more difference lut[511]
  // - lut[510].
  if (static_cast<long>(s) < static_cast<long>(p->samp_inc) * (n - 1))
    return p->lut[i];
  return p->lut[n - 1] + (p->lut[n - 1] - p->lut[n - 2]) * static_cast<double>(i - (n - 1));
}

// Looks for the polarisation anywhere in the band name, and the first match in the order HH, HV,
// VH, VV wins. A null name or one without a polarisation gets the HH factor.
double alos_factor(const alos_cal_params *p, const char *band) {
  if (band) {
    if (std::strstr(band, "HH"))
      return p->cf_hh;
    if (std::strstr(band, "HV"))
      return p->cf_hv;
    if (std::strstr(band, "VH"))
      return p->cf_vh;
    if (std::strstr(band, "VV"))
      return p->cf_vv;
  }
  return p->cf_hh;
}

// Must run before a gain table is indexed, as valid samples are 0 to num_elements - 1. The callers
// index right after it and so rely on qorPrintError not returning.
void check_r2_sample(const r2_cal_params *p, int sample) {
  if (sample < 0 || sample > p->num_elements - 1)
    qorPrintError("Calibration not defined for sample (%d)!\n", sample);
}

// The linear calibrated value of the normalisation `norm`.
double calibrate(const meta_calibration *cal, Norm norm, double incid, int sample, double dn,
                 const char *band) {
  // All schemes but UAVSAR work on power, the square of the amplitude.
  const double dn2 = dn * dn;
  const double sin_t = std::sin(incid), cos_t = std::cos(incid), tan_t = std::tan(incid);
  // From sigma nought and from beta nought to the asked normalisation.
  auto from_sigma = [&](double sigma0) {
    // With sigma nought 0.1 at 30 degrees, beta nought is 0.1 / 0.5 = 0.2 and gamma nought 0.1 /
    // 0.866 = 0.115. Norm::other gets sigma nought unchanged.
    switch (norm) {
    case Norm::beta:
      return sigma0 / sin_t;
    case Norm::gamma:
      return sigma0 / cos_t;
    default:
      return sigma0;
    }
  };
  auto from_beta = [&](double beta0) {
    // The counterpart for schemes that yield beta nought: 0.2 at 30 degrees gives sigma nought 0.1
    // and gamma nought 0.2 * 0.577 = 0.115. Norm::other gets beta nought unchanged.
    switch (norm) {
    case Norm::sigma:
      return beta0 * sin_t;
    case Norm::gamma:
      return beta0 * tan_t;
    default:
      return beta0;
    }
  };
  switch (cal->type) {
  case qor_cal:
    return from_sigma(cal->qor->a1 * dn2 + cal->qor->a2);
  case qor_scansar_cal:
    return from_sigma(cal->qor_scansar->a1 * dn2 + cal->qor_scansar->a2);
  case esa_cal: {
    // Unlike the other schemes, this one gives zero and not its native value when no normalisation
    // is asked for.
    if (norm == Norm::other)
      return 0.0;
    const double beta0 = dn2 / (cal->esa->k * std::sin(cal->esa->ref_incid * kDegToRad));
    return from_beta(beta0);
  }
  case rsat_cal: {
    const rsat_cal_params *p = cal->rsat;
    const double g = rsat_gain(p, sample);
    // Complex data divide by the squared gain and take no offset, while detected data add a3 to
    // the power and divide by the gain once. For dn = 100, g = 50 and a3 = 0 that is 10000 / 2500
    // = 4 against 10000 / 50 = 200.
    return from_beta(p->slc ? dn2 / (g * g) : (dn2 + p->a3) / g);
  }
  case alos_cal:
    // The factor is in decibels: -83 becomes 10^-8.3 = 5.01e-9, so an amplitude of 5000 gives a
    // sigma nought of about 0.125.
    return from_sigma(std::pow(10.0, alos_factor(cal->alos, band) / 10.0) * dn2);
  case tsx_cal:
    return from_beta(cal->tsx->k * dn2);
  case r2_cal: {
    const r2_cal_params *p = cal->r2;
    check_r2_sample(p, sample);
    // There is one gain table per normalisation, so the incidence angle plays no part here.
    // Norm::other has no table and yields NaN.
    const double G = norm == Norm::sigma   ? p->a_sigma[sample]
                     : norm == Norm::beta  ? p->a_beta[sample]
                     : norm == Norm::gamma ? p->a_gamma[sample]
                                           : NAN;
    return p->slc ? dn2 / (G * G) : (dn2 + p->b) / G;
  }
  case uavsar_cal:
    // Gamma nought and Norm::other pass through unchanged, and dn is returned without squaring.
    // The other two normalisations are refused.
    if (norm == Norm::sigma)
      qorPrintError("Calibration currently does not support SIGMA values!\n");
    if (norm == Norm::beta)
      qorPrintError("Calibration currently does not support BETA values!\n");
    return dn;
  default:
    qorPrintError("Unknown calibration data type!\n");
  }
}

// The squared amplitude whose sigma nought (norm sigma) or beta nought (norm
// beta) is `value`: the exact inverse of calibrate.
double squared_amplitude(const meta_calibration *cal, Norm norm, double incid, int sample,
                         double value, const char *band, bool allow_r2) {
  // The value is first turned into both sigma nought and beta nought, so that each scheme can
  // invert its own formula. The norm must be sigma or beta, since any other would be taken for
  // both without conversion. cal2amp rejects other radiometries, and get_rad_cal_dn passes sigma.
  const double sin_t = std::sin(incid);
  const double sigma0 = norm == Norm::beta ? value * sin_t : value;
  const double beta0 = norm == Norm::sigma ? value / sin_t : value;
  switch (cal->type) {
  case qor_cal:
    return (sigma0 - cal->qor->a2) / cal->qor->a1;
  case qor_scansar_cal:
    return (sigma0 - cal->qor_scansar->a2) / cal->qor_scansar->a1;
  case esa_cal:
    return beta0 * cal->esa->k * std::sin(cal->esa->ref_incid * kDegToRad);
  case rsat_cal: {
    const rsat_cal_params *p = cal->rsat;
    const double g = rsat_gain(p, sample);
    return p->slc ? beta0 * g * g : beta0 * g - p->a3;
  }
  case alos_cal:
    return sigma0 / std::pow(10.0, alos_factor(cal->alos, band) / 10.0);
  case tsx_cal:
    return beta0 / cal->tsx->k;
  case r2_cal:
    // get_rad_cal_dn sets allow_r2 and cal2amp does not, so for cal2amp a RADARSAT-2 product ends
    // in the error below.
    if (allow_r2) {
      const r2_cal_params *p = cal->r2;
      check_r2_sample(p, sample);
      // The sigma table suffices because the value has already been brought to sigma nought.
      const double G = p->a_sigma[sample];
      return p->slc ? sigma0 * G * G : sigma0 * G - p->b;
    }
    break;
  case uavsar_cal:
    if (allow_r2)
      qorPrintError("Calibration currently does not support SIGMA values!\n");
    break;
  default:
    break;
  }
  qorPrintError("Unknown calibration data type!\n");
}

} // namespace

float get_cal_dn(const meta_parameters *meta, float incid, int sample, float inDn,
                 const char *bandExt, int dbFlag) {
  if (!meta->calibration) {
    qorPrintWarning("Called get_cal_dn with no calibration block!\n");
    return 0.0f;
  }
  const double value = calibrate(meta->calibration, norm_of(meta->general->radiometry), incid,
                                 sample, inDn, bandExt);
  if (!dbFlag)
    return static_cast<float>(value);
  // No power (a pixel without data, or one that the noise term takes to
  // zero or below) has no decibel value: it is the product's no-data value
  // where the record declares one.
  const float no_data = meta->general->no_data;
  // Written as a negated comparison so that NaN is caught along with zero and negative values.
  // With no_data = -40, a value of 0 returns -40. With an infinite no_data the logarithm is taken
  // anyway.
  if (!(value > 0.0) && (std::isfinite(no_data) || meta_no_data_is_nan(no_data)))
    return no_data;
  return static_cast<float>(10.0 * std::log10(value));
}

float get_rad_cal_dn(meta_parameters *meta, int line, int sample, const char *bandExt, float inDn,
                     float radCorr) {
  // A zero amplitude stays zero and leaves before the radiometry in meta is touched.
  if (std::fabs(inDn) <= 1e-9)
    return 0.0f;
  // get_cal_dn reads the normalisation from meta, so it must be sigma before that call. The change
  // remains in meta after this method returns.
  meta->general->radiometry = r_SIGMA;
  const float incid = static_cast<float>(meta_incid(meta, line, sample));
  if (!meta->calibration) {
    qorPrintWarning("Called get_cal_dn with no calibration block!\n");
    return 0.0f;
  }
  // A dbFlag of 0 keeps the value linear, as the multiplication by radCorr and the inversion need.
  const float sigma0 = get_cal_dn(meta, incid, sample, inDn, bandExt, 0);
  // The correction factor scales sigma nought, whatever the scheme.
  const double corrected = static_cast<double>(sigma0) * radCorr;
  // Going back through the same scheme makes the result an amplitude again: radCorr = 1 returns
  // inDn up to rounding, and where the scheme has no offset, radCorr = 4 doubles it.
  return static_cast<float>(std::sqrt(
      squared_amplitude(meta->calibration, Norm::sigma, incid, sample, corrected, bandExt, true)));
}

// Inverts calibrated sigma or beta nought to amplitude; gamma nought and uncalibrated input are
// refused. Decibels are made linear first, so -10 becomes 0.1, because the schemes are inverted in
// linear power.
float cal2amp(const meta_parameters *meta, float incid, int sample, const char *bandExt,
              float inValue) {
  const int radiometry = meta->general->radiometry;
  if (radiometry != r_SIGMA && radiometry != r_BETA && radiometry != r_SIGMA_DB &&
      radiometry != r_BETA_DB) {
    char *name = radiometry2str(radiometry);
    qorPrintError("Conversion requires radiometric values in input image.\nRadiometry: %s", name);
  }
  double value = inValue;
  if (radiometry == r_SIGMA_DB || radiometry == r_BETA_DB)
    value = std::pow(10.0, value / 10.0);
  if (!meta->calibration)
    qorPrintError("Unknown calibration data type!\n");
  const Norm norm = norm_of(radiometry);
  return static_cast<float>(
      std::sqrt(squared_amplitude(meta->calibration, norm, incid, sample, value, bandExt, false)));
}

// ---- incidence angles ----------------------------------------------------------

double get_term(int term, double x, double y) {
  // The term number is also the position of its coefficient in quadratic_fit, a for term 0 to k
  // for term 10. Reordering the terms changes the meaning of every coefficient that incid_init or
  // quadratic_write hands out.
  switch (term) {
  case 0:
    return 1.0;
  case 1:
    return x;
  case 2:
    return y;
  case 3:
    return x * x;
  case 4:
    return x * y;
  case 5:
    return y * y;
  case 6:
    return x * x * y;
  case 7:
    return x * y * y;
  case 8:
    return x * x * y * y;
  case 9:
    return x * x * x;
  case 10:
    return y * y * y;
  default:
    qorPrintError("Unknown term number %d passed to get_term!\n", term);
  }
}

// Least-squares fit by the normal equations. Each point adds the products of its terms to an 11 by
// 11 matrix, and the terms times the value to a twelfth column. The sums use +=, so matrix_alloc
// has to deliver zeroed coefficients.
void find_quadratic(quadratic_fit *fit, const double *values, const double *x, const double *y,
                    int count) {
  constexpr int kTerms = 11;
  matrix *m = matrix_alloc(kTerms, kTerms + 1);
  for (int i = 0; i < count; ++i) {
    double t[kTerms];
    for (int j = 0; j < kTerms; ++j)
      t[j] = get_term(j, x[i], y[i]);
    for (int j = 0; j < kTerms; ++j) {
      for (int k = 0; k < kTerms; ++k)
        m->coeff[j][k] += t[j] * t[k];
      m->coeff[j][kTerms] += t[j] * values[i];
    }
  }
  // Solves in place and leaves the solution in the last column, from which the coefficients are
  // copied in term order.
  matrix_solve(m);
  double *out[kTerms] = {&fit->a, &fit->b, &fit->c, &fit->d, &fit->e, &fit->f,
                         &fit->g, &fit->h, &fit->i, &fit->j, &fit->k};
  for (int j = 0; j < kTerms; ++j)
    *out[j] = m->coeff[j][kTerms];
  matrix_free(m);
}

// The cubic terms need many decimals: at sample 10000 the cube is 1e12, so a change of 1e-18 in
// that coefficient still moves the angle by 1e-6.
void quadratic_write(const quadratic_fit *fit, FILE *stream) {
  std::fprintf(stream, "%.18f %.18f %.18f %.18f %.18f %.18f %.18f %.18f %.18f %.18f %.18f\n",
               fit->a, fit->b, fit->c, fit->d, fit->e, fit->f, fit->g, fit->h, fit->i, fit->j,
               fit->k);
}

// Radius of the ellipsoid at the latitude of the satellite position, with the latitude measured at
// the Earth's centre. It gives re_major over the equator and re_minor over a pole. The time
// argument is ignored.
double get_earth_radius(double, stateVector stVec, double re_major, double re_minor) {
  const double r =
      std::sqrt(stVec.pos.x * stVec.pos.x + stVec.pos.y * stVec.pos.y + stVec.pos.z * stVec.pos.z);
  const double lat = std::asin(stVec.pos.z / r);
  const double a = re_major, b = re_minor;
  return a * b /
         std::sqrt(b * b * std::cos(lat) * std::cos(lat) + a * a * std::sin(lat) * std::sin(lat));
}

// The distance from the Earth's centre, not the altitude above ground; the triangle formulas below
// need it in this form.
double get_satellite_height(double, stateVector stVec) {
  return std::sqrt(stVec.pos.x * stVec.pos.x + stVec.pos.y * stVec.pos.y +
                   stVec.pos.z * stVec.pos.z);
}

double get_slant_range(const meta_parameters *meta, double er, double ht, int sample) {
  const double r0 = meta->sar->slant_range_first_pixel;
  // The angle at the Earth's centre between satellite and first pixel, by the law of cosines from
  // the sides er, ht and r0.
  const double alpha0 = std::acos((er * er + ht * ht - r0 * r0) / (2.0 * er * ht));
  // Each sample adds its ground distance divided by the radius: 1000 samples of 12.5 m on a radius
  // of 6371 km add 0.00196 radians. The second law of cosines turns the angle back into a range.
  const double alpha = alpha0 + meta->general->x_pixel_size / er * sample;
  return std::sqrt(er * er + ht * ht - 2.0 * er * ht * std::cos(alpha)) + meta->sar->slant_shift;
}

// The angle at the satellite between the Earth's centre and the target, in radians.
double get_look_angle(double er, double ht, double sr) {
  return std::acos((sr * sr + ht * ht - er * er) / (2.0 * ht * sr));
}

// The law of cosines gives the inner angle at the target, and the incidence angle is its
// supplement. Straight below the satellite sr = ht - er, the inner angle is pi and the result 0.
double get_incidence_angle(double er, double ht, double sr) {
  return M_PI - std::acos((sr * sr + er * er - ht * ht) / (2.0 * er * sr));
}

void get_incid(quadratic_fit *fit, meta_parameters *meta) {
  constexpr int kGrid = 16;
  constexpr int kPoints = kGrid * kGrid;
  double values[kPoints], xs[kPoints], ys[kPoints];
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  int n = 0;
  for (int k = 0; k < kGrid; ++k) {
    // Grid points start at 0 and stop at 15/16 of the image: 1600 lines give 0, 100, up to 1500.
    // The last sixteenth is covered by extrapolating the fit.
    const int line = k * lines / kGrid;
    for (int j = 0; j < kGrid; ++j) {
      const int sample = j * samples / kGrid;
      double re, ht;
      // A projected image takes radius and height from the meta library for the pixel. Otherwise
      // they are computed from the state vector at the pixel's time.
      if (meta->projection) {
        re = meta_get_earth_radius(meta, line, sample);
        ht = meta_get_sat_height(meta, line, sample);
      } else {
        const double time = meta_get_time(meta, line, sample);
        const stateVector sv = meta_get_stVec(meta, time);
        re = get_earth_radius(time, sv, meta->general->re_major, meta->general->re_minor);
        ht = get_satellite_height(time, sv);
      }
      const double sr = get_slant_range(meta, re, ht, sample);
      values[n] = get_incidence_angle(re, ht, sr);
      // In the fit x is the sample and y the line, so whoever evaluates the coefficients must keep
      // that order.
      xs[n] = sample;
      ys[n] = line;
      ++n;
    }
  }
  find_quadratic(fit, values, xs, ys, kPoints);
}

// The result has two forms. For a projected image of type 'P' it holds the 11 coefficients of the
// fit; otherwise it holds one angle per sample. The caller has to apply the same test to know
// which it got, and has to free the array.
float *incid_init(meta_parameters *meta) {
  if (meta->sar && meta->sar->image_type == 'P' && meta->projection) {
    quadratic_fit fit{};
    get_incid(&fit, meta);
    const double c[11] = {fit.a, fit.b, fit.c, fit.d, fit.e, fit.f,
                          fit.g, fit.h, fit.i, fit.j, fit.k};
    auto *out = static_cast<float *>(MALLOC(11 * sizeof(float)));
    for (int i = 0; i < 11; ++i)
      out[i] = static_cast<float>(c[i]);
    return out;
  }
  const int n = meta->general->sample_count;
  // At least one element is requested, so an image without samples still gets a block to free.
  auto *out = static_cast<float *>(MALLOC(static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(float)));
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<float>(meta_incid(meta, 0, i));
  return out;
}
