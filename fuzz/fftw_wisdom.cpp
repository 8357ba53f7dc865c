// The FFT layer's wisdom file (the plans kept between runs), as the first plan
// of a run reads it: whatever the file holds, the transforms stay right.

#include "fuzz_support.h"

#include "qor_fft.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The layer reads a file once for each name it is given: two names in turn
  // make it read every input.
  static unsigned long count = 0;
  const std::string path = qor_fuzz::write_file(count++ % 2 ? "wisdom_a" : "wisdom_b", data, size);
  setenv("QOR_FFTW_WISDOM", path.c_str(), 1);
  qor_fuzz::guarded([&] {
    constexpr long M = 4, n = 1L << M;
    std::vector<float> x(2 * n);
    for (long j = 0; j < 2 * n; ++j)
      x[j] = static_cast<float>(std::sin(0.7 * j) + 0.1 * j);
    std::vector<float> y = x;
    if (fftInit(M) != 0)
      std::abort();
    ffts(y.data(), M, 1);
    for (long k = 0; k < n; ++k) {
      std::complex<double> want = 0;
      for (long j = 0; j < n; ++j)
        want += std::complex<double>(x[2 * j], x[2 * j + 1]) *
                std::polar(1.0, -2 * M_PI * double(j * k) / double(n));
      if (std::abs(std::complex<double>(y[2 * k], y[2 * k + 1]) - want) > 1e-3 * n)
        std::abort(); // a kept plan that computes something else
    }
    fftFree();
  });
  return 0;
}
