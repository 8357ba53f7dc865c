// Band lookup by plain name in calibrated and uncalibrated products.

#include "band_lookup.h"

#include "band_names.h"

#include <string>

namespace {

const char *radiometry_prefix(int radiometry) {
  switch (radiometry) {
  case r_AMP:
    return "";
  case r_SIGMA:
    return "SIGMA-";
  case r_BETA:
    return "BETA-";
  case r_GAMMA:
    return "GAMMA-";
  case r_SIGMA_DB:
    return "SIGMA_DB-";
  case r_BETA_DB:
    return "BETA_DB-";
  case r_GAMMA_DB:
    return "GAMMA_DB-";
  case r_POWER:
    return "POWER-";
  default:
    qorPrintWarning("Unexpected radiometry: %d\n", radiometry);
    return "";
  }
}

} // namespace

const char *get_cal_band_name(const meta_parameters *meta, const char *base) {
  // One buffer for the whole process, as callers expect; it grows with the
  // name instead of cutting it.
  static std::string rad_name;
  const char *prefix = radiometry_prefix(meta->general->radiometry);
  if (std::string(meta->general->sensor) == "UAVSAR")
    prefix = "";
  rad_name = std::string(prefix) + (base ? base : "");
  return rad_name.c_str();
}

int find_band(const meta_parameters *meta, const char *base, int *found) {
  const int band = get_band_number(meta->general->bands, meta->general->band_count,
                                   get_cal_band_name(meta, base));
  if (band < 0) {
    qorPrintStatus("Band '%s' not found.\n", base);
    if (found)
      *found = 0;
  }
  return band;
}
