#ifndef QOR_TESTS_EXPORT_FIXTURE_H
#define QOR_TESTS_EXPORT_FIXTURE_H

// Products for the export tests and the outside judges (GDAL, xmllint) that
// read the exported files back.

#include "../raster/raster_product.h"
#include "base_util_child.h"
#include "export.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace export_test {

using qor_test::ChildResult;
using qor_test::run_child;

// Evaluates a Python expression over `d`, the JSON that `gdalinfo -json`
// prints for the file, and returns what it prints.
inline std::string gdal_json(const std::string &file, const std::string &expr) {
  const ChildResult r =
      run_child({"/usr/bin/python3", "-c",
                 "import json,subprocess,sys\n"
                 "d=json.loads(subprocess.run(['gdalinfo','-json','-mdd','all',sys.argv[1]],"
                 "capture_output=True,check=True).stdout)\n"
                 "print(eval(sys.argv[2]))",
                 file, expr});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// The value GDAL reads at a pixel (column, row) of a band (from 1).
inline std::string gdal_pixel(const std::string &file, int x, int y, int band = 1) {
  const ChildResult r =
      run_child({"/usr/bin/gdallocationinfo", "-valonly", "-b", std::to_string(band), file,
                 std::to_string(x), std::to_string(y)});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// A 4 x 3 product of REAL32 (or the given type) holding 0, 1, 2, ... per
// band plus 100 x band.
inline std::string ramp_product(const std::string &base, data_type_t type = REAL32, int bands = 1,
                                const std::string &band_list = "") {
  auto meta = qor_test::make_record(3, 4, bands, type, band_list);
  std::vector<float> values;
  for (int b = 0; b < bands; ++b)
    for (int i = 0; i < 12; ++i)
      values.push_back(static_cast<float>(i + 100 * b));
  qor_test::write_product(base, meta.get(), values);
  return base;
}

inline std::vector<std::string> take_list(int n, char **list) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(list[i]);
    FREE(list[i]);
  }
  FREE(list);
  return out;
}

} // namespace export_test

#endif // QOR_TESTS_EXPORT_FIXTURE_H
