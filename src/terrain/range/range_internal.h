#ifndef QOR_RANGE_INTERNAL_H
#define QOR_RANGE_INTERNAL_H

// Helpers shared by the range geometry conversions.

#include <cmath>
#include <vector>

namespace qor_range {

// Least-squares k0 + k1 x + k2 x^2 through n points, all weights 1.
void fit_quadratic(const std::vector<double> &x, const std::vector<double> &y, double k[3]);

inline bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Largest table the conversions build (2^26 entries): beyond it the sizes
// of an output are not plausible.
constexpr long kMaxTable = 1L << 26;

} // namespace qor_range

#endif // QOR_RANGE_INTERNAL_H
