#ifndef QOR_TESTS_RASTER_TEST_UTIL_H
#define QOR_TESTS_RASTER_TEST_UTIL_H

// Shared pieces of the raster image tests: a fixture whose temporary
// directory (where tile files go) is a fresh folder, and helpers for raw
// files and small internal products.

#include <gtest/gtest.h>

#include "float_image.h"
#include "qor_meta.h"
#include "raster_product.h"
#include "test_temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace raster_test {

// Runs `statement` in a death test with standard output joined to standard
// error, where EXPECT_EXIT looks.
#define RASTER_EXPECT_EXIT(statement, predicate, regex)                                            \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        std::fflush(stdout);                                                                       \
        dup2(2, 1);                                                                                \
        statement;                                                                                 \
      },                                                                                           \
      predicate, regex)

#define RASTER_EXPECT_ABORT(statement, regex)                                                      \
  RASTER_EXPECT_EXIT(statement, testing::KilledBySignal(SIGABRT), regex)

class RasterTest : public testing::Test {
protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_qor_tmp_dir(dir_.path().c_str());
    quietflag = 2;
  }
  void TearDown() override {
    set_qor_tmp_dir(".");
    quietflag = 0;
  }

  std::string path(const std::string &name) const { return dir_.file(name); }

  // Names of the files in the temporary directory that start with prefix.
  std::vector<std::string> files_starting_with(const std::string &prefix) const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0)
        names.push_back(name);
    }
    return names;
  }

  qor_test::TempDir dir_{"qor_raster_"};
};

inline void write_bytes(const std::string &file, const void *data, size_t size) {
  std::ofstream out(file, std::ios::binary);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

inline std::vector<unsigned char> read_bytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<float> big_endian_copy(std::vector<float> values) {
  for (float &v : values)
    swap32(&v);
  return values;
}

} // namespace raster_test

#endif // QOR_TESTS_RASTER_TEST_UTIL_H
