// Fitting a named reference spheroid to a pair of semi-axes.

#include "spheroid_fit.h"

#include "qor.h"

#include <array>
#include <cmath>

namespace {

struct ReferenceSpheroid {
  spheroid_type_t type;
  double a, b;
};

// The spheroids a fit may choose, in the order a tie is decided (GRS 1980
// before GEM 10C, which has the same axes: GRS 1980 is the one products mean).
constexpr std::array<ReferenceSpheroid, 11> kReference{{
    {BESSEL_SPHEROID, 6377397.155, 6356078.962818189},
    {CLARKE1866_SPHEROID, 6378206.4, 6356583.799998981},
    {CLARKE1880_SPHEROID, 6378249.138, 6356514.959422607},
    {GEM6_SPHEROID, 6378144.0, 6356759.2747462755},
    {GRS1980_SPHEROID, 6378137.0, 6356752.314140284},
    {GEM10C_SPHEROID, 6378137.0, 6356752.314140284},
    {INTERNATIONAL1924_SPHEROID, 6378388.0, 6356911.9461279465},
    {INTERNATIONAL1967_SPHEROID, 6378160.0, 6356774.719195305},
    {WGS72_SPHEROID, 6378135.0, 6356750.520016094},
    {WGS84_SPHEROID, 6378137.0, 6356752.314247833},
    {HUGHES_SPHEROID, 6378273.0, 6356889.448919488},
}};

} // namespace

double spheroidDiffFromAxis(spheroid_type_t spheroid, double a, double b) {
  QOR_REQUIRE(a >= 0.0 && b >= 0.0, "Negative semi-major or semi-minor values found\n");
  QOR_REQUIRE(a <= 3.402823e38 && b <= 3.402823e38,
              "Semi-major and/or semi-minor axis too large.\n");
  const ReferenceSpheroid *ref = nullptr;
  for (const auto &r : kReference)
    if (r.type == spheroid)
      ref = &r;
  if (!ref)
    qorPrintError("ERROR: Unsupported spheroid type in spheroid_axis_fit()\n");
  const double A = ref->a, B = ref->b;

  // Walk a quarter of the outline: at each x of the reference ellipse compare
  // its y with the given ellipse's, and at the reference y the two x values.
  constexpr double kStep = 0.000015707963267948964; // (pi/2) / 100000
  constexpr double kQuarter = 1.5707963267948966;
  const double x0 = std::fmin(a, A);
  double sum = 0.0;
  double u = 0.0;
  for (;;) {
    const double x = x0 * std::cos(u);
    const double yr = B * std::sqrt(std::fabs(1.0 - x * x / (A * A)));
    const double yi = b * std::sqrt(std::fabs(1.0 - x * x / (a * a)));
    const double xi = a * std::sqrt(std::fabs(1.0 - yr * yr / (b * b)));
    const double dx = (xi - x) / 2.0, dy = (yi - yr) / 2.0;
    sum += dx * dx + dy * dy;
    u += kStep;
    if (u > kQuarter)
      break;
  }
  return std::sqrt((A - a) * (A - a) + (B - b) * (B - b) + sum);
}

spheroid_type_t axis_to_spheroid(double a, double b) {
  spheroid_type_t best = kReference[0].type;
  double best_diff = spheroidDiffFromAxis(best, a, b);
  for (std::size_t i = 1; i < kReference.size(); ++i) {
    const double diff = spheroidDiffFromAxis(kReference[i].type, a, b);
    if (diff < best_diff) {
      best_diff = diff;
      best = kReference[i].type;
    }
  }
  return best;
}

datum_type_t spheroid_datum(spheroid_type_t spheroid) {
  switch (spheroid) {
  case CLARKE1866_SPHEROID:
    return NAD27_DATUM;
  case GRS1980_SPHEROID:
    return NAD83_DATUM;
  case HUGHES_SPHEROID:
    return HUGHES_DATUM;
  case SINUSOIDAL_SPHERE:
  case AUTHALIC_SPHERE:
    return UNKNOWN_DATUM;
  default:
    return WGS84_DATUM;
  }
}
