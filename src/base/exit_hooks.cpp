// Hooks run on the way out of the process (see log.h).

#include "exit_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::vector<qor_exit_hook> &hooks() {
  // Never destroyed: the hooks run from an exit handler, after the static
  // objects of other files may be gone.
  static auto *list = new std::vector<qor_exit_hook>();
  return *list;
}

// The exit handler: the hooks once, whichever of its registrations runs
// first.
void run_hooks_at_exit() {
  static bool done = false;
  if (done)
    return;
  done = true;
  qor_run_exit_hooks();
}

} // namespace

void qor_add_exit_hook(qor_exit_hook hook) {
  if (!hook)
    return;
  std::vector<qor_exit_hook> &list = hooks();
  if (std::find(list.begin(), list.end(), hook) != list.end())
    return;
  list.push_back(hook);
  // Registered anew with every new hook, so after the exit handler of the
  // library that the hook serves (exit handlers run last registered first).
  std::atexit(run_hooks_at_exit);
}

void qor_run_exit_hooks(void) {
  static bool running = false;
  if (running)
    return;
  running = true;
  const std::vector<qor_exit_hook> &list = hooks();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    (*it)();
  running = false;
}
