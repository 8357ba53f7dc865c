// Range cell migration correction (8-tap sinc resampling in range for every
// azimuth frequency) and azimuth compression (matched filter with a linear
// phase ramp placing the output in azimuth).

#include "focus_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qor_focus {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kKernels = 2048;
constexpr float kTableScale = 651.8986206054688f;

std::vector<float> sincInterp; // kKernels kernels of 8 taps
std::vector<float> sincPairs;  // the same with every tap twice (t0 t0 t1 t1 ...)
std::vector<complexFloat> sinCosTable;
// range migration work arrays, sized by the first patch
std::vector<double> SR, f0, f_rate, xResampVec;
ComplexBuffer azRef;                   // azimuth reference of one range bin
ComplexBuffer refSpectrum, columnWork; // its spectrum; a column's inverse transform
std::vector<int> ramp;                 // phasor entries of the output's phase ramp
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
  sincPairs.resize(16 * kKernels);
  for (int i = 0; i < 8 * kKernels; ++i)
    sincPairs[2 * i] = sincPairs[2 * i + 1] = sincInterp[i];
  sinCosTable.resize(4097);
  for (int i = 0; i < 4096; ++i) {
    const double x = double(i) / double(kTableScale);
    sinCosTable[i] = complexFloat{static_cast<float>(std::cos(x)), static_cast<float>(std::sin(x))};
  }
  sinCosTable[0] = complexFloat{1.0f, 0.0f};
  sinCosTable[4096] = complexFloat{1.0f, 0.0f};
}

// The entry of the phasor table for a phase: the last entry (1) for a
// phase too large to place.
inline int phasor_slot(float phase) {
  const float x = phase * kTableScale;
  if (!(std::fabs(x) < 9.0e18f))
    return 4096;
  return static_cast<int>(static_cast<int64_t>(x) & 4095);
}

// Nearest integer, halves away from zero.
int nearest(double v) {
  return static_cast<int>(std::lround(v));
}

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
  return sinCosTable[phasor_slot(phase)];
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

namespace {

// One row of the migration: out[j] = the 8-tap interpolation of `in` (row
// samples at in[0 .. nr), 10 zero samples before and after) at position
// A_j, or zero where A_j falls outside the row. The taps of sample j start
// at in[start[j]] with kernel kernel[j] (-1: outside).
inline void interpolate_one(const complexFloat *in, const int *start, const int *kernel, int j,
                            complexFloat *out) {
  const int k = kernel[j];
  if (k < 0) {
    out[j] = Czero();
    return;
  }
  const float *t = sincInterp.data() + 8 * k;
  const float *src = reinterpret_cast<const float *>(in + start[j]);
  float acc[2] = {0.0f, 0.0f};
  for (int q = 0; q < 8; ++q) {
    acc[0] += t[q] * src[2 * q];
    acc[1] += t[q] * src[2 * q + 1];
  }
  out[j] = complexFloat{acc[0], acc[1]};
}

void interpolate_pairs(const complexFloat *in, const int *start, const int *kernel, int nr,
                       complexFloat *out) {
  auto one = [&](int j) { interpolate_one(in, start, kernel, j, out); };
  int j = 0;
#if defined(__SSE2__)
  // Two samples at a time, one in each half of a vector: each one's taps
  // are summed in the same order as one by one, so the sums are the same.
  const float *dup = sincPairs.data();
  for (; j + 1 < nr; j += 2) {
    const int ka = kernel[j], kb = kernel[j + 1];
    if (ka < 0 || kb < 0) {
      one(j);
      one(j + 1);
      continue;
    }
    const float *sa = reinterpret_cast<const float *>(in + start[j]);
    const float *sb = reinterpret_cast<const float *>(in + start[j + 1]);
    const float *ta = dup + 16 * ka, *tb = dup + 16 * kb;
    __m128 acc = _mm_setzero_ps();
    for (int q = 0; q < 8; ++q) {
      const __m128 v =
          _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(sa + 2 * q))),
                       reinterpret_cast<const __m64 *>(sb + 2 * q));
      const __m128 t =
          _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(ta + 2 * q))),
                       reinterpret_cast<const __m64 *>(tb + 2 * q));
      acc = _mm_add_ps(acc, _mm_mul_ps(t, v));
    }
    _mm_storeu_ps(reinterpret_cast<float *>(out + j), acc);
  }
#endif
  for (; j < nr; ++j)
    one(j);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four samples at a time where their taps start on four consecutive input
// samples (the usual case: the positions move by less than a sample from
// bin to bin): one load gives each tap's four input samples, and the four
// kernels are transposed so that each tap's four weights sit in one vector.
// Products and sums are formed in the same order as one by one, without
// fused multiply-adds, so the results are the same.
__attribute__((target("avx2"))) void interpolate_quads(const complexFloat *in, const int *start,
                                                       const int *kernel, int nr,
                                                       complexFloat *out) {
  const float *taps = sincInterp.data();
  const __m256i lowPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i highPairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  int j = 0;
  while (j + 3 < nr) {
    const int s0 = start[j];
    const int k0 = kernel[j], k1 = kernel[j + 1], k2 = kernel[j + 2], k3 = kernel[j + 3];
    if ((k0 | k1 | k2 | k3) < 0 || start[j + 1] != s0 + 1 || start[j + 2] != s0 + 2 ||
        start[j + 3] != s0 + 3) {
      // two at a time until the next group of four
      interpolate_pairs(in, start + j, kernel + j, 2, out + j);
      j += 2;
      continue;
    }
    const __m256 ra = _mm256_loadu_ps(taps + 8 * k0), rb = _mm256_loadu_ps(taps + 8 * k1);
    const __m256 rc = _mm256_loadu_ps(taps + 8 * k2), rd = _mm256_loadu_ps(taps + 8 * k3);
    const __m256 t0 = _mm256_unpacklo_ps(ra, rb), t1 = _mm256_unpackhi_ps(ra, rb);
    const __m256 t2 = _mm256_unpacklo_ps(rc, rd), t3 = _mm256_unpackhi_ps(rc, rd);
    // u_m = [a_m b_m c_m d_m | a_m+4 b_m+4 c_m+4 d_m+4]
    const __m256 u0 =
        _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    const __m256 u1 =
        _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    const __m256 u2 =
        _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    const __m256 u3 =
        _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    const __m256 w[8] = {
        _mm256_permutevar8x32_ps(u0, lowPairs),  _mm256_permutevar8x32_ps(u1, lowPairs),
        _mm256_permutevar8x32_ps(u2, lowPairs),  _mm256_permutevar8x32_ps(u3, lowPairs),
        _mm256_permutevar8x32_ps(u0, highPairs), _mm256_permutevar8x32_ps(u1, highPairs),
        _mm256_permutevar8x32_ps(u2, highPairs), _mm256_permutevar8x32_ps(u3, highPairs)};
    const float *src = reinterpret_cast<const float *>(in + s0);
    __m256 acc = _mm256_setzero_ps();
    for (int q = 0; q < 8; ++q)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(w[q], _mm256_loadu_ps(src + 2 * q)));
    _mm256_storeu_ps(reinterpret_cast<float *>(out + j), acc);
    j += 4;
  }
  if (j < nr)
    interpolate_pairs(in, start + j, kernel + j, nr - j, out + j);
}
#endif

void interpolate_row(const complexFloat *in, const int *start, const int *kernel, int nr,
                     complexFloat *out) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool quads = __builtin_cpu_supports("avx2");
  if (quads) {
    interpolate_quads(in, start, kernel, nr, out);
    return;
  }
#endif
  interpolate_pairs(in, start, kernel, nr, out);
}

// The sample positions of one azimuth-frequency row f, range bins j0 to nr - 1: where A_j falls
// inside the row, the first tap's sample (kPad + floor(A_j) - 3) and the
// kernel of its fraction; kernel -1 elsewhere. With g the frequency within
// half a PRF of the centroid and tau = (g - f0) / fR:
// f0 tau + fR tau^2 / 2 = (g^2 - f0^2) / (2 fR), so A_j = c0_j + c1_j g^2.
void positions(float f, const double *f0, const double *c0, const double *c1, double prf,
               double invPrf, int j0, int nr, int pad, int *start, int *kernel) {
  const float limit = float(nr);
  for (int j = j0; j < nr; ++j) {
    const double x = (f - f0[j]) * invPrf;
    kernel[j] = -1;
    start[j] = 0;
    if (!(std::fabs(x) < 1e15))
      continue;
    // nearest whole PRF, halves away from zero
    const double k =
        x >= 0 ? double(static_cast<long>(x + 0.5)) : -double(static_cast<long>(0.5 - x));
    const double gk = f - k * prf;
    const float A = static_cast<float>(c0[j] + c1[j] * gk * gk);
    if (!(A >= 0.0f && A < limit))
      continue;
    const int index = static_cast<int>(A); // A >= 0: truncation is the floor
    const float frac = A - float(index);   // exact, below 1
    kernel[j] = std::min(static_cast<int>(frac * kKernels), kKernels - 1);
    start[j] = pad + index - 3;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same four range bins at a time.
__attribute__((target("avx2"))) int positions_quads(float f, const double *f0, const double *c0,
                                                    const double *c1, double prf, double invPrf,
                                                    int nr, int pad, int *start, int *kernel) {
  const __m256d vf = _mm256_set1_pd(f), vinv = _mm256_set1_pd(invPrf), vprf = _mm256_set1_pd(prf);
  const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m128 limit = _mm_set1_ps(float(nr)), fzero = _mm_setzero_ps();
  const __m128 kernels = _mm_set1_ps(float(kKernels));
  const __m128i first = _mm_set1_epi32(pad - 3), none = _mm_set1_epi32(-1);
  int j = 0;
  for (; j + 3 < nr; j += 4) {
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(vf, _mm256_loadu_pd(f0 + j)), vinv);
    const __m256d up = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_add_pd(x, half)));
    const __m256d down =
        _mm256_xor_pd(sign, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_sub_pd(half, x))));
    const __m256d k = _mm256_blendv_pd(down, up, _mm256_cmp_pd(x, zero, _CMP_GE_OQ));
    const __m256d gk = _mm256_sub_pd(vf, _mm256_mul_pd(k, vprf));
    const __m256d Ad = _mm256_add_pd(_mm256_loadu_pd(c0 + j),
                                     _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(c1 + j), gk), gk));
    const __m128 A = _mm256_cvtpd_ps(Ad);
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(A, fzero), _mm_cmplt_ps(A, limit));
    const __m128 a = _mm_and_ps(inside, A);
    const __m128i index = _mm_cvttps_epi32(a);
    const __m128 frac = _mm_sub_ps(a, _mm_cvtepi32_ps(index));
    const __m128i kn = _mm_cvttps_epi32(_mm_mul_ps(frac, kernels));
    const __m128i in = _mm_castps_si128(inside);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(kernel + j),
                     _mm_or_si128(_mm_and_si128(in, kn), _mm_andnot_si128(in, none)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(start + j),
                     _mm_and_si128(in, _mm_add_epi32(index, first)));
  }
  return j;
}
#endif

// The same where every |x| is far below 2^31, two range bins at a time:
// the same operations in the same order, so the same positions.
void positions_small(float f, const double *f0, const double *c0, const double *c1, double prf,
                     double invPrf, int nr, int pad, int *start, int *kernel) {
  int j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool quads = __builtin_cpu_supports("avx2");
  if (quads)
    j = positions_quads(f, f0, c0, c1, prf, invPrf, nr, pad, start, kernel);
#endif
#if defined(__SSE2__)
  const __m128d vf = _mm_set1_pd(f), vinv = _mm_set1_pd(invPrf), vprf = _mm_set1_pd(prf);
  const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
  const __m128 limit = _mm_set1_ps(float(nr)), fzero = _mm_setzero_ps();
  const __m128 kernels = _mm_set1_ps(float(kKernels));
  const __m128i first = _mm_set1_epi32(pad - 3), none = _mm_set1_epi32(-1);
  for (; j + 1 < nr; j += 2) {
    const __m128d x = _mm_mul_pd(_mm_sub_pd(vf, _mm_loadu_pd(f0 + j)), vinv);
    // nearest whole PRF, halves away from zero
    const __m128d up = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(x, half)));
    const __m128d down = _mm_xor_pd(sign, _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_sub_pd(half, x))));
    const __m128d ge = _mm_cmpge_pd(x, zero);
    const __m128d k = _mm_or_pd(_mm_and_pd(ge, up), _mm_andnot_pd(ge, down));
    const __m128d gk = _mm_sub_pd(vf, _mm_mul_pd(k, vprf));
    const __m128d Ad =
        _mm_add_pd(_mm_loadu_pd(c0 + j), _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(c1 + j), gk), gk));
    const __m128 A = _mm_cvtpd_ps(Ad);
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(A, fzero), _mm_cmplt_ps(A, limit));
    const __m128 a = _mm_and_ps(inside, A);
    const __m128i index = _mm_cvttps_epi32(a);
    const __m128 frac = _mm_sub_ps(a, _mm_cvtepi32_ps(index)); // exact, below 1
    const __m128i kn = _mm_cvttps_epi32(_mm_mul_ps(frac, kernels));
    const __m128i in = _mm_castps_si128(inside);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(kernel + j),
                     _mm_or_si128(_mm_and_si128(in, kn), _mm_andnot_si128(in, none)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(start + j),
                     _mm_and_si128(in, _mm_add_epi32(index, first)));
  }
#endif
  positions(f, f0, c0, c1, prf, invPrf, j, nr, pad, start, kernel);
}

// col[q] = col[q] conj(ref[q]) times the phasor table's entry ramp[q].
void ramp_multiply(complexFloat *col, const complexFloat *ref, const int *ramp, int n) {
  const complexFloat *table = sinCosTable.data();
  int q = 0;
#if defined(__SSE2__)
  // Two bins at a time, with the same bits as one by one.
  for (; q + 1 < n; q += 2) {
    float *c = reinterpret_cast<float *>(col + q);
    const __m128 t =
        complex_mul2(_mm_loadu_ps(c), _mm_loadu_ps(reinterpret_cast<const float *>(ref + q)), true);
    const __m128 e =
        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(table + ramp[q]))),
                     reinterpret_cast<const __m64 *>(table + ramp[q + 1]));
    _mm_storeu_ps(c, complex_mul2(t, e));
  }
#endif
  for (; q < n; ++q)
    col[q] = Cmul(Cmul(col[q], Cconj(ref[q])), table[ramp[q]]);
}

// The phasor table's entries of n phases (phasor_slot of each).
void phase_slots(const float *phase, int *slots, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Four at a time where the scaled phases fit an int: truncation to 32
  // bits keeps the low bits that truncation to 64 bits gives.
  const __m128 scale = _mm_set1_ps(kTableScale), limit = _mm_set1_ps(2147483520.0f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128i low = _mm_set1_epi32(4095);
  for (; i + 3 < n; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(phase + i), scale);
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), limit)) != 15) {
      for (int k = i; k < i + 4; ++k)
        slots[k] = phasor_slot(phase[k]);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(slots + i),
                     _mm_and_si128(_mm_cvttps_epi32(x), low));
  }
#endif
  for (; i < n; ++i)
    slots[i] = phasor_slot(phase[i]);
}

// The phases of the azimuth reference at t = i / PRF, i = 1 .. n:
// pi fR t^2 + 2 pi fD t into plus[i - 1] and pi fR t^2 - 2 pi fD t into
// minus[i - 1], each term rounded to float as one by one.
void reference_phases(float fR, float fD, float invPrf, int n, float *plus, float *minus) {
  const double a = kPi * fR, b = 2.0 * kPi * fD;
  int i = 1;
#if defined(__SSE2__)
  const __m128d va = _mm_set1_pd(a), vb = _mm_set1_pd(b);
  const __m128 vinv = _mm_set1_ps(invPrf);
  for (; i + 3 <= n; i += 4) {
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3)), vinv);
    const __m128d tlo = _mm_cvtps_pd(t), thi = _mm_cvtps_pd(_mm_movehl_ps(t, t));
    const __m128 F = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(va, tlo), tlo)),
                                   _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(va, thi), thi)));
    const __m128 E =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(vb, tlo)), _mm_cvtpd_ps(_mm_mul_pd(vb, thi)));
    _mm_storeu_ps(plus + i - 1, _mm_add_ps(F, E));
    _mm_storeu_ps(minus + i - 1, _mm_sub_ps(F, E));
  }
#endif
  for (; i <= n; ++i) {
    const float t = float(i) * invPrf;
    const float F = static_cast<float>(a * t * t);
    const float E = static_cast<float>(b * t);
    plus[i - 1] = F + E;
    minus[i - 1] = F - E;
  }
}

// Whether every |x| of a patch's rows stays far inside an int.
bool small_offsets(const double *f0, int nr, double invPrf) {
  bool small = true;
  for (int j = 0; j < nr; ++j)
    small = small && std::fabs(f0[j]) * invPrf < double(1 << 28);
  return small;
}

} // namespace

void migration_positions(float f, const double *f0, const double *c0, const double *c1, double prf,
                         int nr, int pad, int *start, int *kernel, bool oneByOne) {
  build_tables();
  const double invPrf = 1.0 / prf;
  if (!oneByOne && small_offsets(f0, nr, invPrf))
    positions_small(f, f0, c0, c1, prf, invPrf, nr, pad, start, kernel);
  else
    positions(f, f0, c0, c1, prf, invPrf, 0, nr, pad, start, kernel);
}

void migration_interpolate(const complexFloat *in, const int *start, const int *kernel, int nr,
                           complexFloat *out, int form) {
  build_tables();
  if (form == 0) {
    for (int j = 0; j < nr; ++j)
      interpolate_one(in, start, kernel, j, out);
  } else if (form == 1) {
    interpolate_pairs(in, start, kernel, nr, out);
  } else {
    interpolate_row(in, start, kernel, nr, out);
  }
}

void azimuth_products(complexFloat *col, const complexFloat *ref, const int *slots, int n,
                      bool oneByOne) {
  build_tables();
  if (oneByOne) {
    for (int q = 0; q < n; ++q)
      col[q] = Cmul(Cmul(col[q], Cconj(ref[q])), sinCosTable[slots[q]]);
  } else {
    ramp_multiply(col, ref, slots, n);
  }
}

void reference_slots(float fR, float fD, float invPrf, int n, int *slots, bool oneByOne) {
  build_tables();
  if (n < 1)
    return;
  if (oneByOne) {
    for (int i = 1; i <= n; ++i) {
      const float t = float(i) * invPrf;
      const float F = static_cast<float>(kPi * fR * t * t);
      const float E = static_cast<float>(2.0 * kPi * fD * t);
      slots[i - 1] = phasor_slot(F + E);
      slots[n + i - 1] = phasor_slot(F - E);
    }
    return;
  }
  std::vector<float> phases(2 * static_cast<std::size_t>(n));
  reference_phases(fR, fD, invPrf, n, phases.data(), phases.data() + n);
  phase_slots(phases.data(), slots, 2 * n);
}

void phasor_slots(const float *phase, int *slots, int n, bool oneByOne) {
  if (oneByOne) {
    for (int i = 0; i < n; ++i)
      slots[i] = phasor_slot(phase[i]);
  } else {
    phase_slots(phase, slots, n);
  }
}

void rmpatch(patch *p, const satellite *s) {
  build_tables();
  const int nr = p->n_range;
  if (static_cast<int>(SR.size()) != nr) {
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
  const double invPrf = 1.0 / prf;
  // Position A = j + xResampVec - lambdaPer (f0 tau + fR tau^2 / 2) as
  // c0 + c1 g^2 per range bin.
  std::vector<double> c0(nr), c1(nr);
  for (int j = 0; j < nr; ++j) {
    c1[j] = -lambdaPer / (2.0 * f_rate[j]);
    c0[j] = j + xResampVec[j] - c1[j] * f0[j] * f0[j];
  }
  // Azimuth bins are resampled a few rows at a time (the patch is stored by
  // range bin); each input row has 10 zero samples on either side.
  constexpr int kTile = 16;
  constexpr int kPad = 10;
  const std::size_t stride = static_cast<std::size_t>(nr) + 2 * kPad;
  ComplexBuffer inTile(kTile * stride, Czero());
  ComplexBuffer outTile(static_cast<std::size_t>(kTile) * nr);
  std::vector<int> start(nr), kernel(nr);
  // Every |x| below stays far inside an int: the positions of a row are then
  // computed without branches (the same values as the general form).
  const bool small = small_offsets(f0.data(), nr, invPrf);
  for (int i0 = 0; i0 < p->n_az; i0 += kTile) {
    const int count = std::min(kTile, p->n_az - i0);
    gather_rows(p, i0, count, inTile.data() + kPad, stride);
    for (int t = 0; t < count; ++t) {
      const int i = i0 + t;
      const float f = static_cast<float>(double(i) * prf / p->n_az);
      if (small)
        positions_small(f, f0.data(), c0.data(), c1.data(), prf, invPrf, nr, kPad, start.data(),
                        kernel.data());
      else
        positions(f, f0.data(), c0.data(), c1.data(), prf, invPrf, 0, nr, kPad, start.data(),
                  kernel.data());
      interpolate_row(inTile.data() + static_cast<std::size_t>(t) * stride, start.data(),
                      kernel.data(), nr, outTile.data() + static_cast<std::size_t>(t) * nr);
    }
    scatter_rows(p, i0, count, outTile.data());
  }
}

void acpatch(patch *p, const satellite *s) {
  build_tables();
  const int naz = p->n_az;
  azRef.assign(static_cast<std::size_t>(naz), Czero());
  refSpectrum.assign(static_cast<std::size_t>(naz), Czero());
  columnWork.assign(static_cast<std::size_t>(naz), Czero());
  complexFloat *refF = refSpectrum.data();
  ramp.assign(static_cast<std::size_t>(naz), 0);
  const float prf = s->prf;
  const float invPrf = 1.0f / prf;
  const int weighting = s->hamming == 1 ? 1 : (s->kaiser == 1 ? 2 : 0);
  std::vector<float> weights, rampPhase;
  std::vector<int> slots;
  std::vector<complexFloat> scaled;
  for (int r = 0; r < p->n_range; ++r) {
    complexFloat *col = p->column(r);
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
    if (n > 0) {
      slots.resize(2 * static_cast<std::size_t>(n));
      reference_slots(fR, fD, invPrf, n, slots.data(), false);
      for (int i = 1; i <= n; ++i) {
        azRef[i] = sinCosTable[slots[i - 1]];
        azRef[naz - i] = sinCosTable[slots[n + i - 1]];
      }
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
    // out of place (azRef is filled anew for every range bin)
    fft_forward_apart(naz, azRef.data(), refF);
    if (s->debugFlags & 0x8)
      debugWritePatch_Line(r, refF, "az_ref_f", p->n_range, naz);
    if (!(s->debugFlags & 0x10000)) {
      const int k = nearest(double(fD) / prf);
      const int I = static_cast<int>((fD - k * prf) * naz / prf);
      int c2 = naz / 2 + I;
      if (c2 > naz)
        c2 -= naz;
      c2 = std::clamp(c2, 0, naz);
      // Deskew moves the target from its beam centre to its zero-Doppler
      // time, -fD / fR later: in lines with the orbit's own FM rate (the
      // estimate from the platform and ground speeds falls short by a few
      // tenths of a percent).
      const double deskewLines = s->dopDeskew != 0.0f ? -double(fD) / fR * prf : 0.0;
      const float J = static_cast<float>(((float(r) * p->azimuthSlope + p->azimuthIntercept) -
                                          (deskewLines - float(s->precompPixels))) *
                                         2.0 * kPi / naz);
      const float K0 = -J * float(I);
      // The ramp's phases run up from bin 0 and down from the last bin.
      float up = K0, down = K0;
      int b = 0, e = naz - 1;
      rampPhase.resize(static_cast<std::size_t>(naz));
      for (; b < c2 && e >= c2; ++b, --e, up += J, down -= J) {
        rampPhase[b] = up;
        rampPhase[e] = down;
      }
      for (; b < c2; ++b, up += J)
        rampPhase[b] = up;
      for (; e >= c2; --e, down -= J)
        rampPhase[e] = down;
      phase_slots(rampPhase.data(), ramp.data(), naz);
      // the inverse transform's 1/naz folded into the reference (exact:
      // naz is a power of two)
      const float inverseScale = 1.0f / static_cast<float>(naz);
      for (int i = 0; i < naz; ++i)
        refF[i] = Csmul(inverseScale, refF[i]);
      ramp_multiply(col, refF, ramp.data(), naz);
      if (s->debugFlags & 0x4) {
        // the products as they are without the folded scale
        scaled.assign(col, col + naz);
        for (complexFloat &v : scaled)
          v = Csmul(static_cast<float>(naz), v);
        debugWritePatch_Line(r, scaled.data(), "az_X_f", p->n_range, naz);
      }
      fft_inverse_apart_unscaled(naz, col, columnWork.data());
      std::copy(columnWork.begin(), columnWork.end(), col);
    } else {
      if (s->debugFlags & 0x4)
        debugWritePatch_Line(r, col, "az_X_f", p->n_range, naz);
      cfft1d(naz, col, 1);
    }
    if (r % 1024 == 0 && loud())
      qorPrintStatus("   ...Processing Line %i\n", r);
  }
  if (s->debugFlags & 0x2)
    debugWritePatch(p, "az_X_t");
}

} // namespace qor_focus
