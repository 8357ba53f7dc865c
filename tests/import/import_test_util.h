// Helpers of the import tests: fixture generators run by Debian's python3,
// values of HDF5 datasets as h5dump prints them, and the import child
// program.
#ifndef QOR_TESTS_IMPORT_TEST_UTIL_H
#define QOR_TESTS_IMPORT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_util_child.h"

namespace import_test {

inline std::string data_script(const std::string &name) {
  return std::string(QOR_TEST_DATA_DIR) + "/import/" + name;
}

// Runs a fixture script of tests/data/import with /usr/bin/python3.
inline void run_script(const std::string &script, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/python3", data_script(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  const qor_test::ChildResult r = qor_test::run_child(argv);
  ASSERT_EQ(r.status, 0) << script << ": " << r.err;
}

// Runs the import child program (see tests/programs/import_hdf5_avnir_child.cpp).
inline qor_test::ChildResult run_import(const std::vector<std::string> &args,
                                        const std::vector<std::string> &env = {},
                                        const std::filesystem::path &cwd = {}) {
  std::vector<std::string> argv = {std::string(QOR_TEST_PROGRAM_DIR) + "/import_hdf5_avnir_child"};
  argv.insert(argv.end(), args.begin(), args.end());
  return qor_test::run_child(argv, env, cwd);
}

// The values of a dataset as h5dump prints them (17 significant digits),
// converted to float as a float read of the dataset converts them.
inline std::vector<float> h5dump_values(const std::string &file, const std::string &dataset) {
  const qor_test::ChildResult r =
      qor_test::run_child({"/usr/bin/h5dump", "-m", "%.17g", "-y", "-w", "0", "-d", dataset, file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<float> values;
  const std::size_t data = r.out.find("DATA {");
  if (data == std::string::npos)
    return values;
  const char *p = r.out.c_str() + data + 6;
  while (*p && *p != '}') {
    if (*p == ',' || *p == ' ' || *p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
      break;
    values.push_back(static_cast<float>(v));
    p = end;
  }
  return values;
}

// Big-endian 32-bit floats of a file from a float offset.
inline std::vector<float> read_be_floats(const std::string &file, std::size_t first,
                                         std::size_t count) {
  const std::string bytes = qor_test::slurp(file);
  std::vector<float> values;
  for (std::size_t i = first; i < first + count && 4 * i + 4 <= bytes.size(); ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b)
      u = (u << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    float f;
    std::memcpy(&f, &u, 4);
    values.push_back(f);
  }
  return values;
}

// Equal floats, NaN equal to NaN.
inline bool same_floats(const std::vector<float> &a, const std::vector<float> &b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (a[i] != a[i] && b[i] != b[i])))
      return false;
  return true;
}

} // namespace import_test

#endif // QOR_TESTS_IMPORT_TEST_UTIL_H
