// Starting other programs: posix_spawnp with an argument vector (never a
// shell), waitpid for the end.

#include "platform_internal.h"

#include "output_stage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace qor_platform {

namespace {

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

} // namespace

SpawnResult spawn(const std::vector<std::string> &words, bool wait) {
  SpawnResult result;
  if (words.empty() || words[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (const std::string &w : words)
    argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the standard streams reach the child (an open log, for instance,
  // must not).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // What this process has buffered must come out before the child's output.
  std::fflush(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.started = true;
  if (wait) {
    // An interrupt of this process stops the child as well.
    cleanup_track_child(pid);
    result.status = wait_for(pid);
    cleanup_track_child(0);
  } else {
    // Nobody waits for this child; reap it when it ends so it leaves no
    // zombie behind.
    try {
      std::thread([pid] { wait_for(pid); }).detach();
    } catch (const std::system_error &) {
      // No thread to spare: the child is still running; it is reaped at the
      // latest when this process ends.
    }
  }
  return result;
}

} // namespace qor_platform
