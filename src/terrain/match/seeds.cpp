// Seed regions for matching under a mask: squares of at least 256 x 256
// pixels that are at least 80% unmasked, grown from random centres.

#include "terrain_correct.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "log.h"
#include "terrain_mask.h"

namespace {

// A private generator of 15-bit values, seeded on every call of lay_seeds so
// that the same mask always gives the same seeds.
class SeedRandom {
public:
  explicit SeedRandom(uint32_t seed) : state_(seed) {}
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ / 65536u) % 32768u);
  }

private:
  uint32_t state_;
};

constexpr long kMinSeedPixels = 65536; // 256 x 256

long next_half(long h) {
  if (h <= 299)
    return 2 * h;
  if (h <= 999)
    return h + 100;
  if (h <= 9999)
    return h + 1000;
  return h + 2000;
}

// Masked pixels counted through a summed-area table: a window costs four
// look-ups however large it grows. Counts held modulo 2^32 give every
// window's count exactly as long as no window holds 2^32 pixels, which
// halves the table for every image of fewer pixels than that (an ERS
// frame's table: 0.6 GB rather than 1.2 GB).
template <typename Count> class MaskedCounts {
public:
  MaskedCounts(const float *mask, int width, int height)
      : stride_(static_cast<size_t>(width) + 1), sat_(stride_ * (static_cast<size_t>(height) + 1)) {
    for (size_t l = 0; l < static_cast<size_t>(height); ++l) {
      Count row = 0;
      const float *m = mask + l * static_cast<size_t>(width);
      Count *above = sat_.data() + l * stride_, *here = above + stride_;
      for (size_t c = 0; c < static_cast<size_t>(width); ++c) {
        row = static_cast<Count>(row + (is_masked(m[c]) ? 1 : 0));
        here[c + 1] = static_cast<Count>(above[c + 1] + row);
      }
    }
  }
  // Masked pixels of lines l0 .. l1 - 1 and columns c0 .. c1 - 1.
  long operator()(long l0, long l1, long c0, long c1) const {
    const Count v = static_cast<Count>(at(l1, c1) - at(l0, c1) - at(l1, c0) + at(l0, c0));
    return static_cast<long>(v);
  }

private:
  Count at(long l, long c) const { return sat_[static_cast<size_t>(l) * stride_ + c]; }
  size_t stride_;
  std::vector<Count> sat_;
};

template <typename Count>
int lay_seeds_counted(int count, const float *mask, int width, int height, int *x0, int *y0,
                      int *x1, int *y1, float *goodness) {
  SeedRandom rng(42);
  qorPrintStatus("Searching for suitable seed points...\n");
  if (static_cast<long>(width) * height <= 65535)
    return 1;
  qorPrintStatus("Seed region size cutoff: %d pixels (%dx%d).\n", 65536, 256, 256);
  const long largest = static_cast<long>(width - 1) * (height - 1);
  std::fill(x0, x0 + count, 0);
  std::fill(y0, y0 + count, 0);
  std::fill(x1, x1 + count, 0);
  std::fill(y1, y1 + count, 0);
  std::fill(goodness, goodness + count, 0.0f);

  const MaskedCounts<Count> masked_in(mask, width, height);

  int laid = 0;
  for (int seed = 0; seed < count; ++seed) {
    bool found = false;
    for (int attempt = 0; attempt < 2501 && !found; ++attempt) {
      const long x = static_cast<long>(static_cast<double>(width) * rng.next() / 32768.0);
      const long y = static_cast<long>(static_cast<double>(height) * rng.next() / 32768.0);
      long h = 4, accepted = 0;
      float good = 0.0f;
      for (;;) {
        const long hn = next_half(h);
        const long c0 = std::max(0L, x - hn), c1 = std::min<long>(width - 1, x + hn);
        const long l0 = std::max(0L, y - hn), l1 = std::min<long>(height - 1, y + hn);
        const long pixels = l1 > l0 && c1 > c0 ? (l1 - l0) * (c1 - c0) : 0;
        if (pixels == 0)
          break;
        const long unmasked = pixels - static_cast<long>(masked_in(l0, l1, c0, c1));
        const double fraction = static_cast<double>(unmasked) / pixels;
        if (fraction >= 0.8 && pixels < largest && pixels > accepted) {
          h = hn;
          good = static_cast<float>(fraction);
          accepted = pixels;
        } else {
          break;
        }
      }
      if (accepted > kMinSeedPixels) {
        x0[seed] = static_cast<int>(std::max(0L, x - h));
        y0[seed] = static_cast<int>(std::max(0L, y - h));
        x1[seed] = static_cast<int>(std::min<long>(width, x + h));
        y1[seed] = static_cast<int>(std::min<long>(height, y + h));
        goodness[seed] = good;
        found = true;
      }
    }
    if (!found) {
      if (laid == 0) {
        qorPrintStatus("Couldn't find any seed points!\n");
        return 1;
      }
      qorPrintStatus("Only found %d seed point%s.\n", laid, laid == 1 ? "" : "s");
      return 0;
    }
    ++laid;
  }
  qorPrintStatus("Found %d seed point%s.\n", laid, laid == 1 ? "" : "s");
  return 0;
}

} // namespace

int lay_seeds(int count, const float *mask, int width, int height, int *x0, int *y0, int *x1,
              int *y1, float *goodness) {
  if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <
      (1ULL << 32))
    return lay_seeds_counted<uint32_t>(count, mask, width, height, x0, y0, x1, y1, goodness);
  return lay_seeds_counted<uint64_t>(count, mask, width, height, x0, y0, x1, y1, goodness);
}
