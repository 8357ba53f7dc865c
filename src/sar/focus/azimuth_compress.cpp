// Range cell migration correction (8-tap sinc resampling in range for every
// azimuth frequency) and azimuth compression (matched filter with a linear
// phase ramp placing the output in azimuth).

#include "focus_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qor_focus {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kKernels = 2048;
constexpr float kTableScale = 651.8986206054688f;

std::vector<float> sincInterp; // kKernels kernels of 8 taps
std::vector<complexFloat> sinCosTable;
// range migration work arrays, sized by the first patch
std::vector<complexFloat> trans_buf;
std::vector<double> SR, f0, f_rate, xResampVec;
std::vector<complexFloat> azRef; // azimuth reference of one range bin
bool hammingWritten = false;

void create_sinc(int count, float *kernels) {
  for (int i = 0; i < count; ++i) {
    const float a = float(i) / float(count + 1);
    float *t = kernels + 8 * i;
    if (a == 0.0f) {
      for (int k = 0; k < 8; ++k)
        t[k] = k == 3 ? 1.0f : 0.0f;
      continue;
    }
    const float c = static_cast<float>(std::sin(kPi * a) / kPi);
    t[0] = -c / (a + 3);
    t[1] = c / (a + 2);
    t[2] = -c / (a + 1);
    t[3] = c / a;
    t[4] = c / (1 - a);
    t[5] = -c / (2 - a);
    t[6] = c / (3 - a);
    t[7] = -c / (4 - a);
  }
}

void build_tables() {
  if (!sincInterp.empty())
    return;
  sincInterp.assign(8 * kKernels, 0.0f);
  create_sinc(kKernels, sincInterp.data());
  sinCosTable.resize(4096);
  for (int i = 0; i < 4096; ++i) {
    const double x = double(i) / double(kTableScale);
    sinCosTable[i] = complexFloat{static_cast<float>(std::cos(x)), static_cast<float>(std::sin(x))};
  }
  sinCosTable[0] = complexFloat{1.0f, 0.0f};
}

// Nearest integer, halves away from zero.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-17 * sum)
      break;
  }
  return sum;
}

} // namespace

const float *sinc_kernel(int index) {
  build_tables();
  return sincInterp.data() + 8 * index;
}

complexFloat phasor(float phase) {
  build_tables();
  const float x = phase * kTableScale;
  if (!(std::fabs(x) < 9.0e18f))
    return complexFloat{1.0f, 0.0f};
  return sinCosTable[static_cast<std::size_t>(static_cast<int64_t>(x) & 4095)];
}

float azimuth_weight(int kind, int i, int n) {
  if (kind == 1)
    return static_cast<float>(0.8 + 0.19999998807907104 * std::cos(2.0 * kPi * i / (2.0 * n)));
  // Kaiser, beta 2.5, over the reference's half length n.
  const double beta = 2.5;
  const double q = double(i) / double(n);
  return static_cast<float>(bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - q * q))) /
                            bessel_i0(beta));
}

void rmpatch(patch *p, const satellite *s) {
  build_tables();
  const int nr = p->n_range;
  if (static_cast<int>(SR.size()) != nr) {
    trans_buf.assign(static_cast<std::size_t>(nr) + 20, Czero());
    SR.assign(nr, 0.0);
    f0.assign(nr, 0.0);
    f_rate.assign(nr, 0.0);
    xResampVec.assign(nr, 0.0);
  }
  const float d = 1.0f / (1.0f - p->rangeSlope) - 1.0f;
  const float e = (d + 1.0f) * p->rangeIntercept;
  for (int j = 0; j < nr; ++j) {
    SR[j] = double(j) * p->slantPer + p->slantToFirst;
    f0[j] = double(j) * p->dopSlope + p->dop0 + double(j) * j * p->dopQuad;
    f_rate[j] = getDopplerRate(SR[j], f0[j], p->geo);
    xResampVec[j] = double(j) * d + e;
    if (s->deskew == 1)
      xResampVec[j] +=
          (SR[j] - SR[0] - 0.25 * s->wavelength * f0[j] * f0[j] / f_rate[j]) / p->slantPer - j;
  }
  const double prf = s->prf;
  const double lambdaPer = 0.5 * s->wavelength / p->slantPer;
  // Azimuth bins are resampled a tile at a time (the patch is stored by
  // range bin).
  constexpr int kTile = 128;
  std::vector<complexFloat> tile(static_cast<std::size_t>(kTile) * nr);
  const double invPrf = 1.0 / prf;
  // Position A = j + xResampVec - lambdaPer (f0 tau + fR tau^2 / 2) as
  // c0 + c1 g^2 per range bin.
  std::vector<double> c0(nr), c1(nr);
  for (int j = 0; j < nr; ++j) {
    c1[j] = -lambdaPer / (2.0 * f_rate[j]);
    c0[j] = j + xResampVec[j] - c1[j] * f0[j] * f0[j];
  }
  for (int i0 = 0; i0 < p->n_az; i0 += kTile) {
    const int count = std::min(kTile, p->n_az - i0);
    gather_rows(p, i0, count, tile.data());
    for (int t = 0; t < count; ++t) {
      const int i = i0 + t;
      complexFloat *row = tile.data() + static_cast<std::size_t>(t) * nr;
      std::copy(row, row + nr, trans_buf.begin() + 10);
      const float f = static_cast<float>(double(i) * prf / p->n_az);
      for (int j = 0; j < nr; ++j) {
        // With g the frequency within half a PRF of the centroid and
        // tau = (g - f0) / fR: f0 tau + fR tau^2 / 2 = (g^2 - f0^2) / (2 fR).
        // nearest whole PRF, halves away from zero
        const double x = (f - f0[j]) * invPrf;
        if (!(std::fabs(x) < 1e15)) {
          row[j] = Czero();
          continue;
        }
        const double k = x >= 0 ? double(static_cast<long>(x + 0.5))
                                : -double(static_cast<long>(0.5 - x));
        const double gk = f - k * prf;
        const float A = static_cast<float>(c0[j] + c1[j] * gk * gk);
        if (!(A >= 0.0f && A < float(nr))) {
          row[j] = Czero();
          continue;
        }
        const int index = static_cast<int>(A); // A >= 0: truncation is the floor
        const float frac = A - float(index);
        int kernel = static_cast<int>(frac * kKernels);
        if (kernel > kKernels - 1) {
          if (loud())
            qorPrintStatus("   Kernel_no=%i,offset_frac=%f!\n", kernel, double(frac));
          kernel = kKernels - 1;
        }
        const float *taps = sincInterp.data() + 8 * kernel;
        const float *src = reinterpret_cast<const float *>(trans_buf.data() + 10 + index - 3);
        float acc[2] = {0.0f, 0.0f};
        for (int q = 0; q < 8; ++q) {
          acc[0] += taps[q] * src[2 * q];
          acc[1] += taps[q] * src[2 * q + 1];
        }
        row[j] = complexFloat{acc[0], acc[1]};
      }
    }
    scatter_rows(p, i0, count, tile.data());
  }
}

void acpatch(patch *p, const satellite *s) {
  build_tables();
  const int naz = p->n_az;
  azRef.assign(static_cast<std::size_t>(naz), Czero());
  const float prf = s->prf;
  const float invPrf = 1.0f / prf;
  const int weighting = s->hamming == 1 ? 1 : (s->kaiser == 1 ? 2 : 0);
  std::vector<float> weights;
  for (int r = 0; r < p->n_range; ++r) {
    complexFloat *col = p->trans.data() + static_cast<std::size_t>(r) * naz;
    const float R = float(r) * p->slantPer + p->slantToFirst;
    const float fD = float(r) * p->dopSlope + p->dop0 + float(r) * float(r) * p->dopQuad;
    const float fR = static_cast<float>(getDopplerRate(R, fD, p->geo));
    int n = static_cast<int>(R * s->refPerRange) / 2;
    std::fill(azRef.begin(), azRef.end(), Czero());
    azRef[0] = phasor(static_cast<float>(kPi * fD * fD / fR));
    if (s->azimuthBwCut != 0.0f)
      n = static_cast<int>(n * (1.0f - s->azimuthBwCut));
    // The reference covers at most the transform less its centre entry.
    if (n > naz / 2 - 1)
      n = naz / 2 - 1;
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) * invPrf;
      const float F = static_cast<float>(kPi * fR * t * t);
      const float E = static_cast<float>(2.0 * kPi * fD * t);
      azRef[i] = phasor(F + E);
      azRef[naz - i] = phasor(F - E);
    }
    if (weighting != 0) {
      weights.assign(static_cast<std::size_t>(naz), 0.0f);
      for (int i = 0; i < n; ++i) {
        const float w = azimuth_weight(weighting, i, n);
        weights[i] = w;
        weights[naz - 1 - i] = w;
      }
      for (int i = 0; i < naz; ++i)
        azRef[i] = Csmul(weights[i], azRef[i]);
      if ((s->debugFlags & 0x10) && !hammingWritten) {
        // The weights of the first range bin, beside the output.
        const std::string name =
            std::string(g.out_file) + (weighting == 1 ? "_Hamming.window" : "_Kaiser.window");
        FILE *fp = FOPEN(name.c_str(), "w");
        for (float w : weights)
          std::fprintf(fp, "%f\n", double(w));
        FCLOSE(fp);
        hammingWritten = true;
      }
    }
    if (s->debugFlags & 0x10)
      debugWritePatch_Line(r, azRef.data(), "az_ref_t", p->n_range, naz);
    cfft1d(naz, azRef.data(), 0);
    cfft1d(naz, azRef.data(), -1);
    if (s->debugFlags & 0x8)
      debugWritePatch_Line(r, azRef.data(), "az_ref_f", p->n_range, naz);
    if (!(s->debugFlags & 0x10000)) {
      const int k = nearest(double(fD) / prf);
      const int I = static_cast<int>((fD - k * prf) * naz / prf);
      int c2 = naz / 2 + I;
      if (c2 > naz)
        c2 -= naz;
      // Deskew moves the target from its beam centre to its zero-Doppler
      // time, -fD / fR later: in lines with the orbit's own FM rate (the
      // estimate from the platform and ground speeds falls short by a few
      // tenths of a percent).
      const double deskewLines = s->dopDeskew != 0.0f ? -double(fD) / fR * prf : 0.0;
      const float J = static_cast<float>(((float(r) * p->azimuthSlope + p->azimuthIntercept) -
                                          (deskewLines - float(s->precompPixels))) *
                                         2.0 * kPi / naz);
      const float K0 = -J * float(I);
      float phi = K0;
      for (int b = 0; b < c2; ++b, phi += J)
        col[b] = Cmul(Cmul(col[b], Cconj(azRef[b])), phasor(phi));
      phi = K0;
      for (int b = naz - 1; b >= c2; --b, phi -= J)
        col[b] = Cmul(Cmul(col[b], Cconj(azRef[b])), phasor(phi));
    }
    if (s->debugFlags & 0x4)
      debugWritePatch_Line(r, col, "az_X_f", p->n_range, naz);
    cfft1d(naz, col, 1);
    if (r % 1024 == 0 && loud())
      qorPrintStatus("   ...Processing Line %i\n", r);
  }
  if (s->debugFlags & 0x2)
    debugWritePatch(p, "az_X_t");
}

} // namespace qor_focus
