// Support of the fuzz targets: the guarded call, the scratch files and, in
// the fuzzing build, the replaced exit() and stream openers.

#include "fuzz_support.h"

#include "exit_hooks.h"
#include "qor.h"
#include "recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::string make_scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qor_fuzz_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void remove_scratch_dir();

} // namespace

namespace qor_fuzz {

const std::string &scratch_dir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string &dir = *[] {
    auto *made = new std::string(make_scratch_dir());
    std::atexit(remove_scratch_dir);
    // The readers' warnings and status lines would only slow fuzzing down.
    quietflag = 2;
    return made;
  }();
  return dir;
}

std::string scratch_subdir(std::string_view name) {
  const std::string dir = scratch_dir() + "/" + std::string(name);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

const std::string &scratch_share_dir(std::initializer_list<std::string_view> subfolders) {
  static const std::string &dir = *[&subfolders] {
    auto *made = new std::string(scratch_subdir("share"));
    for (std::string_view sub : subfolders)
      scratch_subdir("share/" + std::string(sub));
    setenv("QOR_SHARE_DIR", made->c_str(), 1);
    return made;
  }();
  return dir;
}

void link_share_files(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const std::filesystem::path link = scratch_subdir("share") + "/" + std::string(name);
    std::error_code ec;
    std::filesystem::create_directories(link.parent_path(), ec);
    std::filesystem::create_symlink(std::string(QOR_FUZZ_SOURCE_SHARE) + "/" + std::string(name),
                                    link, ec);
  }
}

void clear_scratch(std::initializer_list<std::string_view> emptied,
                   std::initializer_list<std::string_view> kept) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(scratch_dir(), ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && std::find(kept.begin(), kept.end(), name) == kept.end())
      std::filesystem::remove(e.path(), ec);
  }
  for (std::string_view sub : emptied)
    for (const auto &e :
         std::filesystem::directory_iterator(scratch_dir() + "/" + std::string(sub), ec))
      std::filesystem::remove_all(e.path(), ec);
}

std::string write_file(std::string_view name, const uint8_t *data, size_t size) {
  std::string path = scratch_dir() + "/" + std::string(name);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

std::string write_file(std::string_view name, std::string_view text) {
  return write_file(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void remove_file(std::string_view name) {
  std::error_code ignored;
  std::filesystem::remove(scratch_dir() + "/" + std::string(name), ignored);
}

void split_input(const uint8_t *data, size_t size, std::string_view *parts, size_t count) {
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  static constexpr std::string_view separator = "\n--\n";
  for (size_t i = 0; i < count; ++i) {
    if (i + 1 == count) {
      parts[i] = rest;
      rest = {};
      continue;
    }
    const size_t at = rest.find(separator);
    parts[i] = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + separator.size());
  }
}

std::vector<std::string> write_parts(const uint8_t *data, size_t size,
                                     std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> parts(names.size());
  split_input(data, size, parts.data(), parts.size());
  std::vector<std::string> paths;
  size_t i = 0;
  for (std::string_view name : names) {
    paths.push_back(name.empty() ? std::string() : write_file(name, parts[i]));
    ++i;
  }
  return paths;
}

std::set<int> open_descriptors() {
  std::set<int> fds;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        fds.insert(std::atoi(e->d_name));
    closedir(d);
  }
  return fds;
}

void close_descriptors_opened_since(const std::set<int> &before) {
  for (int fd : open_descriptors())
    if (!before.count(fd))
      close(fd);
}

bool split_first_line(const uint8_t *data, size_t size, std::string &first,
                      std::string_view &rest) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t newline = input.find('\n');
  if (newline == std::string_view::npos)
    return false;
  first.assign(input.substr(0, newline));
  rest = input.substr(newline + 1);
  return true;
}

} // namespace qor_fuzz

namespace {

void remove_scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(qor_fuzz::scratch_dir(), ignored);
}

} // namespace

bool qor_fuzz::replaying() {
#ifdef QOR_FUZZ_EXIT_HOOK
  return false;
#else
  return true;
#endif
}

#ifdef QOR_FUZZ_EXIT_HOOK

// The fuzzing build: exit() inside a guarded call jumps back to it. The
// streams the interrupted reader opened through fopen() are closed, and so
// are descriptors it left open otherwise (a C++ stream, for instance), so
// that a long run neither runs out of descriptors nor flushes a stale
// stream later.

extern "C" {
[[noreturn]] void __real_exit(int status);
FILE *__real_fopen(const char *path, const char *mode);
FILE *__real_fopen64(const char *path, const char *mode);
FILE *__real_fdopen(int fd, const char *mode);
int __real_fclose(FILE *stream);
}

namespace {

std::jmp_buf g_exit_point;
// Readers open and close streams on several threads at once (the geocoding
// workers): the list is kept under a lock, and only the thread that set the
// exit point may jump back to it.
std::atomic<bool> g_guarding{false};
std::thread::id g_guarding_thread;
std::mutex g_streams_mutex;
std::vector<FILE *> g_open_streams;

FILE *track(FILE *stream) {
  if (stream && g_guarding) {
    std::lock_guard<std::mutex> lock(g_streams_mutex);
    g_open_streams.push_back(stream);
  }
  return stream;
}

void forget_streams() {
  std::lock_guard<std::mutex> lock(g_streams_mutex);
  g_open_streams.clear();
}

void close_leftovers(int first_free_fd) {
  std::vector<FILE *> streams;
  {
    std::lock_guard<std::mutex> lock(g_streams_mutex);
    streams.swap(g_open_streams);
  }
  for (FILE *stream : streams)
    __real_fclose(stream);
  for (int fd = first_free_fd; fd < first_free_fd + 256; ++fd)
    if (fcntl(fd, F_GETFD) != -1)
      close(fd);
}

} // namespace

extern "C" {

// What a reader ended by exit() had allocated is left behind by design: the
// leak check would only report that.
const char *__asan_default_options() {
  return "detect_leaks=0";
}

[[noreturn]] void __wrap_exit(int status) {
  // A caller's own recovery point (the workbench's) comes first, as in the
  // workbench itself, and so does a fatal relay (the DEM walk reads each
  // DEM's metadata under one): jumping past it would leave it capturing.
  if (qor_in_recovery_point() || qor_in_fatal_relay())
    qor_exit_or_recover(status);
  if (g_guarding && std::this_thread::get_id() == g_guarding_thread) {
    g_guarding = false;
    // What the exit path would close before the libraries' exit handlers
    // (HDF5 files the reader left open) is closed now, before the guard
    // closes the descriptors below them.
    qor_run_exit_hooks();
    std::longjmp(g_exit_point, 1);
  }
  __real_exit(status);
}

FILE *__wrap_fopen(const char *path, const char *mode) {
  return track(__real_fopen(path, mode));
}

FILE *__wrap_fopen64(const char *path, const char *mode) {
  return track(__real_fopen64(path, mode));
}

FILE *__wrap_fdopen(int fd, const char *mode) {
  return track(__real_fdopen(fd, mode));
}

int __wrap_fclose(FILE *stream) {
  {
    std::lock_guard<std::mutex> lock(g_streams_mutex);
    std::erase(g_open_streams, stream);
  }
  return __real_fclose(stream);
}

} // extern "C"

bool qor_fuzz::run_guarded(void (*body)(void *), void *context, bool close_after_return) {
  scratch_dir();
  // The lowest free descriptor now: anything from there up that is still
  // open after an interrupted reader belongs to that reader.
  const int first_free_fd = dup(0);
  if (first_free_fd >= 0)
    close(first_free_fd);
  forget_streams();
  g_guarding_thread = std::this_thread::get_id();
  if (setjmp(g_exit_point) != 0) {
    close_leftovers(first_free_fd < 0 ? 3 : first_free_fd);
    return false;
  }
  g_guarding = true;
  body(context);
  g_guarding = false;
  if (close_after_return)
    close_leftovers(first_free_fd < 0 ? 3 : first_free_fd);
  else
    forget_streams();
  return true;
}

#else

bool qor_fuzz::run_guarded(void (*body)(void *), void *context, bool) {
  scratch_dir();
  body(context);
  return true;
}

#endif
