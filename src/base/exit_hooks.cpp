// What the process undoes on its way out, in one list: hooks (see
// exit_hooks.h) and paths removed with their contents (cleanup_add, see
// output_stage.h). One exit handler runs the hooks, the last added first,
// then removes the paths. The signal handlers of output_stage.cpp remove the
// same paths through cleanup_for_each_path.

#include "exit_hooks.h"

#include "exit_list_internal.h"
#include "output_stage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<qor_exit_hook> &hooks() {
  // Never destroyed: the hooks run from an exit handler, after the static
  // objects of other files may be gone.
  static auto *list = new std::vector<qor_exit_hook>();
  return *list;
}

// Guards the list of hooks: readers on the workbench's threads add theirs
// (a GeoTIFF preview's handles) while another thread may do the same.
std::mutex &hooks_mutex() {
  static auto *mutex = new std::mutex();
  return *mutex;
}

// The paths sit in fixed slots of plain pointers, so that a signal handler
// can read them without taking a lock or allocating.
constexpr int kSlots = 64;
std::atomic<char *> g_paths[kSlots];
// Folders removed only when empty (cleanup_add_if_empty), in the order given.
constexpr int kEmptySlots = 16;
std::atomic<char *> g_empty_dirs[kEmptySlots];

std::string absolute_of(const char *path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? std::string(path) : p.lexically_normal().string();
}

void remove_registered_paths() {
  for (std::atomic<char *> &slot : g_paths) {
    if (char *p = slot.exchange(nullptr)) {
      std::error_code ec;
      fs::remove_all(p, ec);
      std::free(p);
    }
  }
  for (std::atomic<char *> &slot : g_empty_dirs) {
    if (char *p = slot.exchange(nullptr)) {
      std::error_code ec;
      if (fs::is_empty(p, ec) && !ec)
        fs::remove(p, ec);
      std::free(p);
    }
  }
}

bool add_to(std::atomic<char *> *slots, int count, const char *path) {
  char *copy = strdup(absolute_of(path).c_str());
  if (!copy)
    return false;
  for (int i = 0; i < count; ++i) {
    char *empty = nullptr;
    if (slots[i].compare_exchange_strong(empty, copy))
      return true;
  }
  std::free(copy);
  return false;
}

bool forget_in(std::atomic<char *> *slots, int count, const std::string &abs) {
  for (int i = 0; i < count; ++i) {
    char *p = slots[i].load();
    if (p && abs == p && slots[i].compare_exchange_strong(p, nullptr)) {
      std::free(p);
      return true;
    }
  }
  return false;
}

// The exit handler: everything once, whichever of its registrations runs
// first.
void run_at_exit() {
  static bool done = false;
  if (done)
    return;
  done = true;
  qor_run_exit_hooks();
  remove_registered_paths();
}

} // namespace

void qor_add_exit_hook(qor_exit_hook hook) {
  if (!hook)
    return;
  std::lock_guard<std::mutex> lock(hooks_mutex());
  std::vector<qor_exit_hook> &list = hooks();
  if (std::find(list.begin(), list.end(), hook) != list.end())
    return;
  list.push_back(hook);
  // Registered anew with every new hook, so after the exit handler of the
  // library that the hook serves (exit handlers run last registered first).
  std::atexit(run_at_exit);
}

void qor_run_exit_hooks(void) {
  static bool running = false;
  if (running)
    return;
  running = true;
  // A copy: a hook may add another, and the lock is not held while they run.
  std::vector<qor_exit_hook> list;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex());
    list = hooks();
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    (*it)();
  running = false;
}

void cleanup_add(const char *path) {
  if (!path || !*path)
    return;
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(run_at_exit); });
  add_to(g_paths, kSlots, path);
}

void cleanup_add_if_empty(const char *dir) {
  if (!dir || !*dir)
    return;
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(run_at_exit); });
  add_to(g_empty_dirs, kEmptySlots, dir);
}

void cleanup_forget(const char *path) {
  if (!path || !*path)
    return;
  const std::string abs = absolute_of(path);
  if (!forget_in(g_paths, kSlots, abs))
    forget_in(g_empty_dirs, kEmptySlots, abs);
}

void cleanup_for_each_path(void (*visit)(const char *path)) {
  for (std::atomic<char *> &slot : g_paths)
    if (const char *p = slot.load())
      visit(p);
}

void cleanup_for_each_empty_dir(void (*visit)(const char *dir)) {
  for (std::atomic<char *> &slot : g_empty_dirs)
    if (const char *p = slot.load())
      visit(p);
}
