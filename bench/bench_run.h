#ifndef QOR_BENCH_RUN_H
#define QOR_BENCH_RUN_H

// Runs a peer tool (found on PATH) with an argument vector and waits for it:
// true when it exited with status 0.

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace qor_bench {

inline bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qor_bench

#endif // QOR_BENCH_RUN_H
