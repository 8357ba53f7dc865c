// The focusing processor's numeric layer: one front end for every complex
// transform, the single-precision complex helpers and the stage stopwatch.

#include "focus_internal.h"

#include "qor_fft.h"

#include <cmath>
#include <sys/time.h>

namespace qor_focus {

namespace {
int prev_m = 0;
double tp1 = 0.0;

double now_seconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + 1e-6 * double(tv.tv_usec);
}
} // namespace

bool loud() { return quietflag == 0; }

int cfft1d_prepared_order() { return prev_m; }

void cfft1d(int n, complexFloat *c, int dir) {
  const long M = static_cast<long>(std::log(double(n)) / std::log(2.0) + 0.5);
  if (dir == 0) {
    // The transform layer keeps a plan per length, so a length prepared
    // earlier is not thrown away when another one is prepared.
    if (M != prev_m) {
      const int code = fftInit(M);
      if (code != 0) {
        std::snprintf(errbuf, sizeof errbuf, "   ERROR: Problem %d in FFT!\n", code);
        printErr(errbuf);
      }
      prev_m = static_cast<int>(M);
    }
    return;
  }
  if (dir < 0)
    ffts(reinterpret_cast<float *>(c), M, 1);
  else
    iffts(reinterpret_cast<float *>(c), M, 1);
}

namespace {
long order_of(int n) {
  return static_cast<long>(std::log(double(n)) / std::log(2.0) + 0.5);
}
} // namespace

void cfft1d_forward_rows(int n, complexFloat *c, int rows) {
  ffts(reinterpret_cast<float *>(c), order_of(n), rows);
}

void cfft1d_inverse_unscaled(int n, complexFloat *c, int rows) {
  iffts_unscaled(reinterpret_cast<float *>(c), order_of(n), rows);
}

void fft_forward_apart(int n, complexFloat *in, complexFloat *out) {
  fft_apart(reinterpret_cast<float *>(in), reinterpret_cast<float *>(out), order_of(n));
}

void fft_inverse_apart_unscaled(int n, complexFloat *in, complexFloat *out) {
  ifft_apart_unscaled(reinterpret_cast<float *>(in), reinterpret_cast<float *>(out), order_of(n));
}

float Cabs(complexFloat a) {
  const long double re = a.real, im = a.imag;
  return static_cast<float>(std::sqrt(re * re + im * im));
}

void elapse(int fla) {
  if (fla == 0) {
    tp1 = now_seconds();
    return;
  }
  if (loud())
    qorPrintStatus("   elapsed time = %i seconds.\n\n", static_cast<int>(now_seconds() - tp1));
}

} // namespace qor_focus
