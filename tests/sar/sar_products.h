#ifndef QOR_TESTS_SAR_PRODUCTS_H
#define QOR_TESTS_SAR_PRODUCTS_H

// Small SAR products for the calibration, complex-to-polar and Faraday
// tests: a slant-range geometry whose incidence angles have a closed form,
// calibration blocks of every scheme, and numpy as the independent judge.

#include "../raster/raster_product.h"
#include "base_util_child.h"
#include "test_temp_dir.h"

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sar_test {

using qor_test::MetaPtr;

// Geometry of the products: spherical earth, fixed satellite height, so
// that theta(sample) = pi - acos((r^2 + Re^2 - H^2) / (2 Re r)) with
// r = R0 + sample * dx.
constexpr double kR0 = 850000.0, kDx = 7.9, kRe = 6371000.0, kH = 7150000.0;
constexpr double kA1 = 2.2e-05; // the qor_cal scheme: sigma0 = a1 * DN^2

inline double incidence(int sample) {
  const double r = kR0 + sample * kDx;
  return M_PI - std::acos((r * r + kRe * kRe - kH * kH) / (2.0 * kRe * r));
}

// A slant-range SAR record with the qor_cal scheme (a1 = 2.2e-5, a2 = 0).
inline MetaPtr sar_record(int lines, int samples, int bands, data_type_t type,
                          const std::string &band_list) {
  MetaPtr meta = qor_test::make_record(lines, samples, bands, type, band_list);
  meta->sar = meta_sar_init();
  meta->general->x_pixel_size = kDx;
  meta->general->no_data = 0.0f;
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "%s", "SYNTH");
  meta->sar->image_type = 'S';
  meta->sar->slant_range_first_pixel = kR0;
  meta->sar->slant_shift = 0.0;
  meta->sar->earth_radius = kRe;
  meta->sar->satellite_height = kH;
  meta->calibration = meta_calibration_init();
  meta->calibration->type = qor_cal;
  meta->calibration->qor = static_cast<qor_cal_params *>(CALLOC(1, sizeof(qor_cal_params)));
  meta->calibration->qor->a1 = kA1;
  return meta;
}

// Runs a numpy script (Debian's interpreter) with arguments; its standard
// output.
inline std::string numpy(const std::string &script, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const qor_test::ChildResult r = qor_test::run_child(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Floats of a text of blank-separated numbers.
inline std::vector<float> floats_of(const std::string &text) {
  std::vector<float> out;
  const char *p = text.c_str();
  char *end = nullptr;
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    out.push_back(static_cast<float>(v));
    p = end;
  }
  return out;
}

} // namespace sar_test

#endif // QOR_TESTS_SAR_PRODUCTS_H
