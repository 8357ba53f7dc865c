#ifndef QOR_TESTS_IMPORT_UAVSAR_PRODUCT_H
#define QOR_TESTS_IMPORT_UAVSAR_PRODUCT_H

// Small UAVSAR products: annotations built from the sample annotations in
// tests/data/uavsar with their little-endian float data files.

#include "../import_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor_uavsar_test {

inline std::string fixture(const std::string &name) {
  return qor_import_test::read_file(std::string(QOR_TEST_DATA_DIR) + "/uavsar/" + name);
}

inline std::string replace_one(std::string s, const std::string &from, const std::string &to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    s.replace(at, from.size(), to);
  return s;
}

inline std::string key(const std::string &k, const std::string &v) {
  std::string line = k;
  line.resize(40, ' ');
  return line + "(&)             = " + v + "\n";
}

// Values of file f: sample i is f * 10 + i + 1 (and -(i + 1) as imaginary
// part of a complex file).
inline std::vector<float> real_values(int f, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i)
    v.push_back(static_cast<float>(f * 10 + i + 1));
  return v;
}
inline std::vector<float> complex_values(int f, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) {
    v.push_back(static_cast<float>(f * 10 + i + 1));
    v.push_back(static_cast<float>(-(i + 1)));
  }
  return v;
}

// The six covariance elements of the MLC and GRD files.
inline const std::vector<std::string> kMlcElements = {"HHHH", "HVHV", "VVVV",
                                                      "HHHV", "HHVV", "HVVV"};

// A PolSAR annotation `ann` of 2 x 3 MLC and GRD images (data files beside
// it, in `dir`) that announces a 1 x 2 DAT file "s.dat".
inline void write_polsar_product(const std::string &dir, const std::string &ann) {
  std::string a = fixture("polsar.ann");
  a = replace_one(a, "= 3300\nmlc_pwr.set_cols", "= 2\nmlc_pwr.set_cols");
  a = replace_one(a, "mlc_pwr.set_cols                        (pixels)        = 3300",
                  "mlc_pwr.set_cols                        (pixels)        = 3");
  a = replace_one(a, "= 1000\ngrd_pwr.set_cols", "= 2\ngrd_pwr.set_cols");
  a = replace_one(a, "grd_pwr.set_cols                        (pixels)        = 2000",
                  "grd_pwr.set_cols                        (pixels)        = 3");
  a += "; Products of uavsar.jpl.nasa.gov\n";
  a += key("dat.set_rows", "1") + key("dat.set_cols", "2");
  for (std::size_t f = 0; f < kMlcElements.size(); ++f) {
    const std::string &e = kMlcElements[f];
    a += key("mlc" + e, "s_" + e + ".mlc") + key("grd" + e, "s_" + e + ".grd");
    const bool cpx = f >= 3;
    for (const char *ext : {".mlc", ".grd"})
      qor_import_test::write_floats(dir + "/s_" + e + ext,
                                    cpx ? complex_values(static_cast<int>(f), 6)
                                        : real_values(static_cast<int>(f), 6),
                                    false);
  }
  a += key("dat", "s.dat");
  qor_import_test::write_text(ann, a);
}

} // namespace qor_uavsar_test

#endif // QOR_TESTS_IMPORT_UAVSAR_PRODUCT_H
