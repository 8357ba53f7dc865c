// Starting other programs: posix_spawnp with an argument vector (never a
// shell), waitpid for the end.

#include "platform_internal.h"

#include "output_stage.h"

#include <cerrno>
#include <chrono>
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

int decode(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return decode(status);
}


// posix_spawnp with only the standard streams passed on.
SpawnResult start(const std::vector<std::string> &words, pid_t *pid) {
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

  int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    result.error = rc;
  else
    result.started = true;
  return result;
}

} // namespace

SpawnResult spawn_watched(const std::vector<std::string> &words, long *pid_out) {
  pid_t pid = 0;
  SpawnResult result = start(words, &pid);
  *pid_out = result.started ? static_cast<long>(pid) : 0;
  return result;
}

int poll_child(long pid, int timeout_ms, int *status) {
  if (pid <= 0)
    return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &raw, WNOHANG);
    if (r == static_cast<pid_t>(pid)) {
      *status = decode(raw);
      return 1;
    }
    if (r < 0 && errno != EINTR)
      return -1;
    if (std::chrono::steady_clock::now() >= deadline)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int stop_child(long pid, int grace_ms) {
  if (pid <= 0)
    return -1;
  int status = -1;
  kill(static_cast<pid_t>(pid), SIGTERM);
  int r = poll_child(pid, grace_ms, &status);
  if (r == 0) {
    kill(static_cast<pid_t>(pid), SIGKILL);
    status = wait_for(static_cast<pid_t>(pid));
  }
  return status;
}

SpawnResult spawn(const std::vector<std::string> &words, bool wait) {
  pid_t pid = 0;
  SpawnResult result = start(words, &pid);
  if (!result.started)
    return result;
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
