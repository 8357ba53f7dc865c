// Where the running program and the share directory are.

#include "platform_internal.h"

#include "qor.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qor_platform {

namespace {

// Locates the program's own folder and, from there or from the environment and built-in paths, the
// share directory. Candidates are tried in order and the first existing directory wins. Results
// are normalised before they are returned; an empty string means nothing was found.
bool usable_dir(const fs::path &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// Turns "/opt/q/bin/../share" into "/opt/q/share". If the path cannot be resolved on disk, it is
// tidied by its text alone.
std::string clean(const fs::path &p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  std::string s = (ec ? p.lexically_normal() : c).string();
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

} // namespace

std::string program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty())
    return {};
  return clean(exe.parent_path());
}

std::string find_share_dir() {
  if (const char *env = std::getenv("QOR_SHARE_DIR"); env && *env) {
    if (usable_dir(env))
      return clean(env);
    // An unusable setting only causes a warning; the search goes on.
    qorPrintWarning("QOR_SHARE_DIR does not name a directory: %s\n", env);
  }
  std::vector<fs::path> candidates;
  if (std::string bin = program_dir(); !bin.empty())
    candidates.push_back(fs::path(bin) / ".." / "share" / "quorvane");
#ifdef QOR_SOURCE_SHARE_DIR
  candidates.emplace_back(QOR_SOURCE_SHARE_DIR);
#endif
#ifdef QOR_INSTALL_SHARE_DIR
  candidates.emplace_back(QOR_INSTALL_SHARE_DIR);
#endif
  for (const fs::path &p : candidates)
    if (usable_dir(p))
      return clean(p);
  return {};
}

} // namespace qor_platform
