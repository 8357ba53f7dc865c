#ifndef QOR_TESTS_REPORT_CHILD_H
#define QOR_TESTS_REPORT_CHILD_H

// Runs a piece of code in a forked child with standard output and standard
// error captured, so that tests can compare both streams and the exit status
// of fatal paths, and so that process-wide state changed by the code stays in
// the child.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "test_temp_dir.h"

namespace qor_test {

struct ChildResult {
  int exit_code = -1; // exit status, or -1 when the child died of a signal
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A fresh directory below the system's temporary directory, removed at the end.
using TempDir = qor_test::TempDir;

// The child's normal end (returning from `body`) is exit status 0.
inline ChildResult run_in_child(const std::function<void()> &body) {
  TempDir capture;
  const std::string out_name = capture / "stdout";
  const std::string err_name = capture / "stderr";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  ChildResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  return result;
}

} // namespace qor_test

#endif // QOR_TESTS_REPORT_CHILD_H
