// The process-wide temporary directory, where a run keeps its intermediate
// files and where the stop file is looked for.

#include "qor.h"
#include "child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

// An empty optional means that no directory has been set yet; get_qor_tmp_dir then fills in ".".
// Being a function-local static, it is built on first use.
std::optional<std::string> &tmp_dir() {
  static std::optional<std::string> directory;
  return directory;
}

std::string tmp_path(const char *name) {
  std::string path = get_qor_tmp_dir();
  path += '/';
  path += name ? name : "";
  return path;
}

} // namespace

void set_qor_tmp_dir(const char *directory) {
  std::string copy = (directory && *directory) ? directory : ".";
  // tmp_path adds its own '/', so one trailing separator is dropped: "/tmp/" becomes "/tmp". The
  // size test keeps a lone "/" whole.
  if (copy.size() > 1 && (copy.back() == '\\' || copy.back() == '/'))
    copy.pop_back();
  tmp_dir() = std::move(copy);
}

// The pointer refers to the stored string and must not be used after the next set_qor_tmp_dir.
const char *get_qor_tmp_dir(void) {
  if (!tmp_dir())
    tmp_dir().emplace(1, '.');
  return tmp_dir()->c_str();
}

namespace {
std::string &stop_dir() {
  static std::string directory;
  return directory;
}
} // namespace

void set_qor_stop_dir(const char *directory) {
  std::string copy = directory ? directory : "";
  if (copy.size() > 1 && (copy.back() == '\\' || copy.back() == '/'))
    copy.pop_back();
  stop_dir() = std::move(copy);
}

const char *get_qor_stop_dir(void) { return stop_dir().c_str(); }

FILE *fopen_tmp_file(const char *name, const char *mode) {
  return FOPEN(tmp_path(name).c_str(), mode);
}

int unlink_tmp_file(const char *name) {
  const std::string path = tmp_path(name);
  struct stat info;
  // lstat looks at a link itself, so a dangling link is still removed. A name that is not there
  // counts as success.
  if (lstat(path.c_str(), &info) != 0)
    return 0;
  if (unlink(path.c_str()) == 0)
    return 0;
  qorPrintWarning("unlink_tmp_file '%s': %s\n", path.c_str(), std::strerror(errno));
  return -1;
}
