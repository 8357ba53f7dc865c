#ifndef QOR_PLATFORM_INTERNAL_H
#define QOR_PLATFORM_INTERNAL_H

// The operating-system layer of the base library: where the program and its
// data files live, and how other programs are started.

#include <string>
#include <vector>

namespace qor_platform {

// Folder of the running program (from /proc/self/exe), without a trailing
// separator; empty when it cannot be determined.
std::string program_dir();

// The share directory: $QOR_SHARE_DIR, <bin>/../share/quorvane, the source
// tree's share/, the installed location; the first that is a directory.
// Empty when none is.
std::string find_share_dir();

struct SpawnResult {
  bool started = false;
  int error = 0;  // errno of a failed start
  int status = 0; // exit status of a waited child; 128 + signal when killed
};

// Starts words[0] (searched in PATH when it holds no '/') with the argument
// vector `words`, without a shell; the child inherits standard input, output
// and error only. With `wait` the call returns when the child has ended;
// otherwise the child is reaped in the background when it ends.
SpawnResult spawn(const std::vector<std::string> &words, bool wait);

// Starts words[0] like spawn() but leaves the child to its caller, who must
// reap it (poll_child or stop_child). The pid goes to `pid`.
SpawnResult spawn_watched(const std::vector<std::string> &words, long *pid);
// 1 when the child has ended (status stored), 0 while it runs, -1 on error.
// Waits up to `timeout_ms`.
int poll_child(long pid, int timeout_ms, int *status);
// SIGTERM, up to `grace_ms` for the end, then SIGKILL; the exit status.
int stop_child(long pid, int grace_ms);

} // namespace qor_platform

#endif // QOR_PLATFORM_INTERNAL_H
