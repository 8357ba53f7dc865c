#ifndef QOR_TESTS_IMPORT_FIXTURES_H
#define QOR_TESTS_IMPORT_FIXTURES_H

// Helpers of the product-import tests: texts and rasters written by the
// test, the ".img" read back, expected rasters computed by numpy.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qor_meta.h"

namespace qor_import_test {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Floats in the byte order asked for.
inline void write_floats(const std::string &path, const std::vector<float> &values,
                         bool big_endian) {
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t u = std::bit_cast<uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) {
      const int shift = big_endian ? 24 - 8 * b : 8 * b;
      bytes[4 * i + b] = static_cast<char>((u >> shift) & 0xff);
    }
  }
  write_text(path, bytes);
}

// The big-endian floats of an ".img".
inline std::vector<float> read_be_floats(const std::string &path) {
  const std::string bytes = read_file(path);
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b)
      u = (u << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    values[i] = std::bit_cast<float>(u);
  }
  return values;
}

// Runs Debian's python3 on a script file with arguments (no shell); true
// when it exits with 0.
inline bool run_python(const std::string &script, const std::vector<std::string> &args) {
  std::vector<std::string> argv_text = {"/usr/bin/python3", script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Expected values computed by numpy from the script's output file (raw
// big-endian float32), compared with the ".img" within a relative tolerance.
inline void expect_img_matches(const std::string &img, const std::string &expected,
                               float tolerance = 2e-6f) {
  const std::vector<float> got = read_be_floats(img), want = read_be_floats(expected);
  ASSERT_EQ(got.size(), want.size()) << img;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "sample " << i;
      continue;
    }
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i])))
        << "sample " << i << " of " << img;
  }
}

} // namespace qor_import_test

#endif // QOR_TESTS_IMPORT_FIXTURES_H
