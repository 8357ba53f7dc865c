// The share directory (data files read at run time), the bin directory and
// the program's own directory.

#include "qor.h"

#include "platform_internal.h"

#include <string>

namespace {

std::string &recorded_argv0_dir() {
  static std::string dir;
  return dir;
}
bool argv0_recorded = false;

std::string join_share(const char *name) {
  std::string path = get_qor_share_dir();
  path += '/';
  if (name)
    path += name;
  return path;
}

} // namespace

const char *get_qor_share_dir(void) {
  static const std::string dir = qor_platform::find_share_dir();
  return dir.c_str();
}

const char *get_qor_bin_dir_win(void) {
  static const std::string dir = qor_platform::program_dir();
  return dir.c_str();
}

const char *get_qor_bin_dir(void) {
  // No drive letters to rewrite on this platform: the same folder.
  return get_qor_bin_dir_win();
}

FILE *fopen_share_file(const char *name, const char *mode) {
  std::string path = join_share(name);
  FILE *fp = std::fopen(path.c_str(), mode);
  if (!fp)
    qorPrintWarning("Could not open share file: %s\n", name ? name : "");
  return fp;
}

int share_file_exists(const char *name) {
  return fileExists(join_share(name).c_str());
}

const char *get_qor_share_dir_with_argv0(const char *argv0) {
  if (!argv0_recorded) {
    argv0_recorded = true;
    std::string s = argv0 ? argv0 : "";
    std::size_t sep = s.find_last_of("/\\");
    recorded_argv0_dir() = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
  }
  return get_qor_share_dir();
}

const char *get_argv0(void) {
  return argv0_recorded ? recorded_argv0_dir().c_str() : nullptr;
}
