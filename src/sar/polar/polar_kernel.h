#ifndef QOR_SAR_POLAR_KERNEL_H
#define QOR_SAR_POLAR_KERNEL_H

// Amplitude and phase of complex samples.

#include "qor_meta.h"

#include <cmath>
#include <cstddef>

namespace qor_sar {

// amp[i] = |in[i]|, phase[i] = arg(in[i]) in radians; a zero of either sign
// gives 0 and 0.
inline void complex_to_polar(const complexFloat *in, std::size_t count, float *amp,
                             float *phase) {
  for (std::size_t i = 0; i < count; ++i) {
    const float re = in[i].real, im = in[i].imag;
    if (re == 0.0f && im == 0.0f) {
      amp[i] = phase[i] = 0.0f;
    } else {
      amp[i] = std::sqrt(re * re + im * im);
      phase[i] = std::atan2(im, re);
    }
  }
}

} // namespace qor_sar

#endif // QOR_SAR_POLAR_KERNEL_H
