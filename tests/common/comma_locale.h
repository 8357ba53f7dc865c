#ifndef QOR_TESTS_COMMA_LOCALE_H
#define QOR_TESTS_COMMA_LOCALE_H

// Puts the process into a locale whose decimal separator is a comma (the
// workbench runs with the user's locale), building a German locale into
// `dir` when the system has the sources but not the compiled locale.
// restore_c_numeric() goes back to the "C" numbers.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qor_test {

inline bool use_comma_locale(const std::filesystem::path &dir) {
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name))
      return true;
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "de_DE.UTF-8").string();
  const char *argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!std::filesystem::exists(out))
    return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

inline void restore_c_numeric() {
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

} // namespace qor_test

#endif // QOR_TESTS_COMMA_LOCALE_H
