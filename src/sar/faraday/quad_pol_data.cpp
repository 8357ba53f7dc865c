// The quad-pol line reader and the rotation kernels of the Faraday
// correction.

#include "quad_pol_data.h"

#include "band_lookup.h"
#include "band_names.h"

#include <algorithm>
#include <cmath>

namespace qor_sar {

std::complex<double> faraday_cross(const Scattering &s) {
  const cfloat i(0.0f, 1.0f);
  // Z = C S C with C = [[1, i], [i, 1]]: the two cross terms.
  const cfloat z12 = i * s.hh - s.vh + s.hv + i * s.vv;
  const cfloat z21 = i * s.hh + s.vh - s.hv + i * s.vv;
  // With t = S11 + S22 and d = S12 - S21, z12 is d + it and z21 is -d + it, so equal cross terms
  // give |t|^2, a real product of angle zero.
  return std::complex<double>(z12) * std::conj(std::complex<double>(z21));
}

float faraday_omega(const Scattering &s) {
  // arg lies between -pi and pi, so the result stays within 45 degrees either way: a rotation of
  // 50 degrees gives an arg of -200, wrapped to 160, and comes back as -40.
  return static_cast<float>(-0.25 * std::arg(faraday_cross(s)));
}

// R stands untransposed on both sides, so with g equal to W it cancels A on each side and leaves
// S0.
Scattering rotate(const Scattering &s, float g) {
  const float c = std::cos(g), n = std::sin(g);
  // R S, then (R S) R.
  const cfloat a00 = c * s.hh - n * s.vh, a01 = c * s.hv - n * s.vv;
  const cfloat a10 = n * s.hh + c * s.vh, a11 = n * s.hv + c * s.vv;
  return Scattering{a00 * c + a01 * n, -a00 * n + a01 * c, a10 * c + a11 * n,
                    -a10 * n + a11 * c};
}

} // namespace qor_sar

// Amplitude and phase alternate, in the channel order of qpd_get_line; the two orders must change
// together.
const char *const kQuadPolBands[8] = {"AMP-HH", "PHASE-HH", "AMP-HV", "PHASE-HV",
                                      "AMP-VH", "PHASE-VH", "AMP-VV", "PHASE-VV"};

QuadPolData *qpd_new(FILE *image, const meta_parameters *meta) {
  auto *qpd = new QuadPolData;
  qpd->image = image;
  qpd->meta = meta;
  int found = 1;
  for (int k = 0; k < 8; ++k)
    qpd->bands[k] = find_band(meta, kQuadPolBands[k], &found);
  if (!found) {
    // qorPrintError must not return here, since qpd is already gone and the code below uses it.
    delete qpd;
    qorPrintError("Not all required bands found-- is this SLC quad-pol data?\n");
  }
  for (int b = 0; b < meta->general->band_count; ++b)
    if (std::find(std::begin(qpd->bands), std::end(qpd->bands), b) == std::end(qpd->bands))
      qpd->passthrough.push_back(b);
  qpd->data.assign(static_cast<std::size_t>(meta->general->sample_count), {});
  return qpd;
}

void qpd_get_line(QuadPolData *qpd, int line) {
  const std::size_t n = qpd->data.size();
  std::vector<float> amp(n), phase(n);
  // Channel c takes bands 2c and 2c + 1: c = 2 fills vh from AMP-VH and PHASE-VH.
  qor_sar::cfloat qor_sar::Scattering::*channels[4] = {
      &qor_sar::Scattering::hh, &qor_sar::Scattering::hv, &qor_sar::Scattering::vh,
      &qor_sar::Scattering::vv};
  for (int c = 0; c < 4; ++c) {
    get_band_float_line(qpd->image, qpd->meta, qpd->bands[2 * c], line, amp.data());
    get_band_float_line(qpd->image, qpd->meta, qpd->bands[2 * c + 1], line, phase.data());
    for (std::size_t s = 0; s < n; ++s)
      qpd->data[s].*channels[c] =
          qor_sar::cfloat(amp[s] * std::cos(phase[s]), amp[s] * std::sin(phase[s]));
  }
  qpd->line = line;
}

void qpd_free(QuadPolData *qpd) {
  delete qpd;
}

float get_omega(const QuadPolData *qpd, int line, int samp) {
  require_function("faraday_fix", 130, line < qpd->meta->general->line_count,
                   "line < qpd->meta->general->line_count", "%s", "");
  require_function("faraday_fix", 131, samp < qpd->meta->general->sample_count,
                   "samp < qpd->meta->general->sample_count", "%s", "");
  // data holds a single line, so qpd_get_line must have read this same line last.
  require_function("faraday_fix", 132, line == qpd->line, "line == qpd->line", "%s", "");
  return qor_sar::faraday_omega(qpd->data[static_cast<std::size_t>(samp)]);
}
