#ifndef QOR_TESTS_BASE_UTIL_CHILD_H
#define QOR_TESTS_BASE_UTIL_CHILD_H

// Runs a program as a child process and collects its exit status and both
// output streams, for tests of behaviour that ends a process.

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "test_temp_dir.h"

extern char **environ;

namespace qor_test {

struct ChildResult {
  int status = -1; // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process started by start_child, not yet waited for.
struct RunningChild {
  pid_t pid = -1;
  std::filesystem::path dir; // holds the captured streams
};

// Starts argv[0] (a path) with `argv`, in `cwd` when given, with the extra
// environment entries "NAME=value" in `env` (which replace entries of the
// same name); both output streams are captured.
inline RunningChild start_child(const std::vector<std::string> &argv,
                                const std::vector<std::string> &env = {},
                                const std::filesystem::path &cwd = {}) {
  namespace fs = std::filesystem;
  static int serial = 0;
  RunningChild child;
  child.dir = fs::temp_directory_path() /
              ("qor_child_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
  fs::create_directories(child.dir);
  fs::path out = child.dir / "out", err = child.dir / "err";

  std::vector<std::string> envs = env;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string &x : env)
      if (x.substr(0, x.find('=')) == name)
        replaced = true;
    if (!replaced)
      envs.push_back(entry);
  }
  std::vector<char *> cargv, cenv;
  for (const auto &a : argv)
    cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto &e : envs)
    cenv.push_back(const_cast<char *>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0)
    child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for a child of start_child and collects its status and streams.
inline ChildResult finish_child(RunningChild &child) {
  ChildResult r;
  if (child.pid > 0) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = slurp(child.dir / "out");
  r.err = slurp(child.dir / "err");
  std::error_code ec;
  std::filesystem::remove_all(child.dir, ec);
  child.pid = -1;
  return r;
}

// Runs argv[0] to its end (see start_child).
inline ChildResult run_child(const std::vector<std::string> &argv,
                             const std::vector<std::string> &env = {},
                             const std::filesystem::path &cwd = {}) {
  RunningChild child = start_child(argv, env, cwd);
  return finish_child(child);
}

// A fresh scratch directory for one test, removed with the object.
class ScratchDir {
public:
  explicit ScratchDir(const std::string &tag) {
    path_ = qor_test::make_temp_dir("qor_" + tag + "_");
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path &path() const { return path_; }
  std::string str(const std::string &name = {}) const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }

private:
  std::filesystem::path path_;
};

} // namespace qor_test

#endif // QOR_TESTS_BASE_UTIL_CHILD_H
