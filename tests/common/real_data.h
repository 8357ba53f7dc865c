#ifndef QOR_TESTS_REAL_DATA_H
#define QOR_TESTS_REAL_DATA_H

// The folder of real third-party sample files (not part of this tree): set
// at configure time (QOR_REALDATA_DIR), or found beside the source tree.
// A test that needs one skips, saying so, when it is absent.

#include <filesystem>
#include <string>

namespace qor_test {

// The path of a sample, relative to the samples' folder, or empty when the
// sample is not on this machine.
inline std::string real_data(const std::string &relative) {
  const std::filesystem::path path = std::filesystem::path(QOR_REALDATA_DIR) / relative;
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? path.string() : std::string();
}

} // namespace qor_test

#endif // QOR_TESTS_REAL_DATA_H
