// Detection and calibration of the focusing processor's output lines: looks,
// amplitude, sigma-, gamma- and beta-nought in dB, and the antenna gain.

#include "focus_internal.h"

#include "calibrate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qor_focus {

namespace {
int ind = 0; // cursor of the gain look-up

double range_term(double slant) {
  const double q = slant / 500000.0;
  return q * q * q;
}
} // namespace

void multilook(const complexFloat *in, int ns, int nlooks, float *out) {
  // The squares of single-precision samples are exact in double precision;
  // the sums carry some thirty bits more than the float result keeps. The
  // looks are added line after line (the same order for every sample).
  static thread_local std::vector<double> sum;
  sum.assign(static_cast<std::size_t>(std::max(ns, 0)), 0.0);
  for (int j = 0; j < nlooks; ++j) {
    const complexFloat *line = in + static_cast<long>(j) * ns;
    for (int i = 0; i < ns; ++i)
      sum[i] += double(line[i].real) * line[i].real + double(line[i].imag) * line[i].imag;
  }
  for (int i = 0; i < ns; ++i)
    out[i] = static_cast<float>(sum[i] / nlooks);
}

void intensity(int ns, const float *in, float *out) {
  for (int i = 0; i < ns; ++i)
    out[i] = std::sqrt(in[i]);
}

double lookUpGain(const meta_parameters *meta, int line, int samp, const satellite *s) {
  // An empty table has no gain to interpolate: the gain is 1.
  const int count = static_cast<int>(s->gainLookAngles.size());
  if (s->gainCount <= 0 || count < 2)
    return 1.0;
  const double look = meta_look(meta, line, samp);
  const auto &a = s->gainLookAngles;
  const auto &v = s->gainValues;
  if (look < a[0] || look > a[count - 1])
    printErr("   Look angle outside of valid range\n");
  if (ind >= count)
    ind = 0;
  auto in_interval = [&](int e) { return a[e] <= look && look < a[e + 1]; };
  int found = -1;
  for (int e = ind; e < count - 1 && found < 0; ++e)
    if (in_interval(e))
      found = e;
  for (int e = 0; e < ind && e < count - 1 && found < 0; ++e)
    if (in_interval(e))
      found = e;
  if (found < 0) // the look angle is the last table entry
    return v[count - 1];
  ind = found;
  return interpolate(look, a[found], a[found + 1], v[found], v[found + 1]);
}

void calculateRCS(int kind, const meta_parameters *meta, const float *power, float *out, int line,
                  int ns, const satellite *s) {
  for (int i = 0; i < ns; ++i) {
    const double incid = meta_incid(meta, line, i);
    const double slant = meta_get_slant(meta, line, i);
    const double gain = lookUpGain(meta, line, i, s);
    double value = (power[i] - std::sin(incid) * range_term(slant) * gain * s->noise) * s->scale;
    if (kind == 3)
      value /= std::cos(incid);
    else if (kind == 4)
      value /= std::sin(incid);
    // No power left (none, or the noise term above it): no data.
    out[i] = value > 0.0 ? static_cast<float>(10.0 * std::log10(value)) : QOR_DB_NO_DATA;
  }
}

void antptn_correct(const meta_parameters *meta, complexFloat *line, int lineNo, int ns,
                    const satellite *s) {
  for (int i = 0; i < ns; ++i) {
    const double incid = meta_incid(meta, lineNo, i);
    const double slant = meta_get_slant(meta, lineNo, i);
    const double gain = lookUpGain(meta, lineNo, i, s);
    const float f =
        static_cast<float>(std::sqrt(64.0 * gain * std::sin(incid) * range_term(slant)));
    line[i].real *= f;
    line[i].imag *= f;
  }
}

void writeTable(const meta_parameters *meta, const satellite *s, int ns) {
  std::vector<double> noise(256);
  for (int i = 0; i < 256; ++i) {
    const int sample = (ns / 256) * i;
    noise[i] = std::sin(meta_incid(meta, 0, sample)) * range_term(meta_get_slant(meta, 0, sample)) *
               lookUpGain(meta, 0, sample, s);
  }
  const std::string base = g.out_file;
  fileCopy(g.ant_file, (base + ".ant").c_str());
  const std::string name = base + ".noise";
  FILE *fp = FOPEN(name.c_str(), "w");
  std::fprintf(fp, "%d\n", 256);
  for (double v : noise)
    std::fprintf(fp, "%f\n", v);
  FCLOSE(fp);
}

double calibrationGain(double a, double b, double c, double angle) {
  const double q = b / c;
  return a * std::sin(angle) * q * q * q;
}
double interpolate(double x, double x0, double x1, double y0, double y1) {
  return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}
double sigma_naught(double gain, double noise, double scale, double power) {
  return 10.0 * std::log10((power - noise * gain) * scale);
}
double gamma_naught(double gain, double noise, double scale, double power, double angle) {
  return 10.0 * std::log10(scale * (power - gain * noise) / std::cos(angle));
}
double beta_naught(double gain, double noise, double scale, double power, double angle) {
  return 10.0 * std::log10(scale * (power - gain * noise) / std::sin(angle));
}

} // namespace qor_focus
