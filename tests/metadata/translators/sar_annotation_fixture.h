// Helpers of the TerraSAR-X, RADARSAT-2 and level-zero tests: fixture files,
// a scratch folder per test, text replacement and release of product records
// that were read but not translated.
#ifndef QOR_TESTS_SAR_ANNOTATION_FIXTURE_H
#define QOR_TESTS_SAR_ANNOTATION_FIXTURE_H

#include "qor_meta.h"

#include <gtest/gtest.h>
#include "test_temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace sar_test {

namespace fs = std::filesystem;

inline std::string fixture_path(const std::string &relative) {
  return std::string(QOR_TEST_DATA_DIR) + "/" + relative;
}

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Replaces every occurrence; the test fails when there is none (a fixture
// edit that silently does nothing would prove nothing).
inline std::string replaced(std::string s, const std::string &from, const std::string &to) {
  std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
  while (at != std::string::npos) {
    s.replace(at, from.size(), to);
    at = s.find(from, at + to.size());
  }
  return s;
}

// A scratch folder removed with the object.
class ScratchDir {
public:
  ScratchDir() {
    path_ = qor_test::make_temp_dir("qor_sar_");
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path &path() const { return path_; }
  std::string file(const std::string &name, const std::string &text) const {
    write_text(path_ / name, text);
    return (path_ / name).string();
  }

private:
  fs::path path_;
};

inline void free_doppler(meta_doppler *d) {
  if (!d)
    return;
  if (d->tsx) {
    for (int i = 0; i < d->tsx->doppler_count; ++i)
      FREE(d->tsx->dop[i].coefficient);
    FREE(d->tsx->dop);
    FREE(d->tsx);
  }
  if (d->r2) {
    FREE(d->r2->centroid);
    FREE(d->r2->rate);
    FREE(d->r2);
  }
  FREE(d);
}

// A product record that was not translated still owns its blocks.
inline void free_untranslated(terrasar_meta *t) {
  free_doppler(t->doppler);
  FREE(t->state_vectors);
  FREE(t);
}

inline void free_untranslated(radarsat2_meta *r) {
  free_doppler(r->doppler);
  FREE(r->state_vectors);
  FREE(r->gains_beta);
  FREE(r->gains_gamma);
  FREE(r->gains_sigma);
  FREE(r);
}

// Standard output and standard error of a statement run in a child, both
// on standard error so that death tests see them together.
#define QOR_BOTH_STREAMS(statement)                                                                \
  do {                                                                                             \
    std::fflush(stdout);                                                                           \
    dup2(2, 1);                                                                                    \
    statement;                                                                                     \
  } while (0)

// Captures standard output of a statement (warnings are printed there).
template <typename F> std::string captured_stdout(F &&f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

} // namespace sar_test

#endif // QOR_TESTS_SAR_ANNOTATION_FIXTURE_H
