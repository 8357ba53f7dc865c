#ifndef QOR_TESTS_TEST_TEMP_DIR_H
#define QOR_TESTS_TEST_TEMP_DIR_H

// A fresh temporary directory for one test. A "threadsafe" death test runs
// the test again in a new process that ends inside the death statement, so
// its directory would outlive it: there the directory is removed at exit.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qor_test {

// Never destroyed, so that it is still there when the exit handler runs.
// Each with the process that made it: a forked death test child ends by
// exit() too, and must not remove its parent's directories.
inline std::vector<std::pair<std::filesystem::path, pid_t>> &dirs_to_remove_at_exit() {
  static auto *dirs = new std::vector<std::pair<std::filesystem::path, pid_t>>;
  return *dirs;
}

// Whether this process is the child of a "threadsafe" death test (GoogleTest
// consumes its own flag before the test runs, so ask the command line).
inline bool in_death_test_child() {
  static const bool child = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    return cmdline.find("--gtest_internal_run_death_test") != std::string::npos;
  }();
  return child;
}

inline void remove_dirs_at_exit() {
  for (const auto &[dir, owner] : dirs_to_remove_at_exit()) {
    std::error_code ec;
    if (owner == getpid())
      std::filesystem::remove_all(dir, ec);
  }
}

// A death test that ends by abort() runs no exit handler: the directories go
// before the abort goes on.
extern "C" inline void remove_dirs_on_abort(int sig) {
  remove_dirs_at_exit();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Makes <system temp>/<prefix>XXXXXX and returns its path. `always_at_exit`
// removes it at the end of the process also outside death tests.
inline std::filesystem::path make_temp_dir(const std::string &prefix,
                                           bool always_at_exit = false) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(templ.data()))
    ADD_FAILURE() << "cannot make a temporary directory " << templ;
  std::filesystem::path dir(templ);
  if (in_death_test_child() || always_at_exit) {
    static std::once_flag registered;
    std::call_once(registered, [] {
      std::atexit(remove_dirs_at_exit);
      if (in_death_test_child())
        std::signal(SIGABRT, remove_dirs_on_abort);
    });
    dirs_to_remove_at_exit().emplace_back(dir, getpid());
  }
  return dir;
}

// One scratch directory for the whole process, removed when it ends.
inline const std::filesystem::path &process_temp_dir() {
  static const std::filesystem::path dir = make_temp_dir("qor_process_", true);
  return dir;
}

// A temporary directory that lives as long as the object.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "qor_test_") : path_(make_temp_dir(prefix)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

} // namespace qor_test

#endif // QOR_TESTS_TEST_TEMP_DIR_H
