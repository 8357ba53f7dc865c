// Population histograms of entropy, alpha and anisotropy, kept as the
// three marginals of the 512 x 512 x 512 cube that the images show, and
// their images.

#include "polarimetry_internal.h"
#include "polarimetry_images.h"

#include <algorithm>
#include <cmath>

namespace qor_pol {

namespace {

// Non-finite input is sent to bin 0 before any arithmetic, because converting a NaN to int is
// undefined. For alpha, bin 0 is also the line of values near 90 degrees.
int bin_of(double v) {
  if (!std::isfinite(v))
    return 0;
  // The clamp works on the double, so a value too large for int never reaches the cast. An entropy
  // of 1.0 scales to 512 and lands in bin 511.
  return static_cast<int>(std::clamp(std::nearbyint(v), 0.0, static_cast<double>(kBins - 1)));
}

// Saturates at the largest INTEGER16 value for the image only; the histogram keeps its full count.
float limited(uint32_t count) {
  return static_cast<float>(std::min<uint32_t>(count, 32767));
}

} // namespace

int entropy_bin(double entropy) {
  return bin_of(kBins * entropy);
}

int anisotropy_bin(double anisotropy) {
  return bin_of(kBins * anisotropy);
}

// The axis is reversed, so large angles lie on the upper lines: alpha 45 gives 511 - 256 = 255,
// and alpha 90 gives -1, clamped to 0.
int alpha_bin(double alpha) {
  return bin_of((kBins - 1) - alpha / 90.0 * kBins);
}

Histograms::Histograms()
    : entropy_alpha(kBins * kBins), alpha_anisotropy(kBins * kBins),
      anisotropy_entropy(kBins * kBins) {}

// One sample raises one cell in each table, so the three totals stay equal. Cells are stored line
// by line: alpha bin 255 with entropy bin 256 is index 255 * 512 + 256 = 130816.
void Histograms::add(const EntropyAlpha &v) {
  const int e = entropy_bin(v.entropy), a = alpha_bin(v.alpha), n = anisotropy_bin(v.anisotropy);
  ++entropy_alpha[a * kBins + e];
  ++alpha_anisotropy[a * kBins + n];
  ++anisotropy_entropy[n * kBins + e];
}

void dump_hist(const Histograms &h, const char *base, int kind) {
  struct Kind {
    const char *suffix, *band;
    const std::vector<uint32_t> Histograms::*counts;
  };
  static const Kind kKinds[3] = {
      {"_entropy_alpha_hist", "Entropy-Alpha", &Histograms::entropy_alpha},
      {"_alpha_anisotropy_hist", "Anisotropy-Alpha", &Histograms::alpha_anisotropy},
      {"_anisotropy_entropy_hist", "Entropy-Anisotropy", &Histograms::anisotropy_entropy}};
  // Indexes the table directly, so kind must be 0, 1 or 2.
  const Kind &k = kKinds[kind];
  const std::vector<uint32_t> &counts = h.*k.counts;
  std::vector<float> values(counts.size());
  std::transform(counts.begin(), counts.end(), values.begin(), limited);
  write_single_band(std::string(base) + k.suffix, kBins, kBins, INTEGER16, k.band, values, 0.0f);
}

void dump_combined_hist(const Histograms &h, const char *base) {
  constexpr int kWidth = 2 * kBins;
  std::vector<float> values(static_cast<std::size_t>(kWidth) * kWidth, 0.0f);
  for (int line = 0; line < kBins; ++line) {
    // The upper quadrants share the alpha lines and the right-hand ones share the entropy columns;
    // the lower left quadrant stays 0.
    float *top = &values[static_cast<std::size_t>(line) * kWidth];
    float *bottom = &values[static_cast<std::size_t>(line + kBins) * kWidth];
    for (int j = 0; j < kBins; ++j) {
      top[j] = limited(h.alpha_anisotropy[line * kBins + j]);
      top[kBins + j] = limited(h.entropy_alpha[line * kBins + j]);
      bottom[kBins + j] = limited(h.anisotropy_entropy[line * kBins + j]);
    }
  }
  write_single_band(std::string(base) + "_combined_hist", kWidth, kWidth, INTEGER16, "Histogram",
                    values, 0.0f);
}

} // namespace qor_pol
