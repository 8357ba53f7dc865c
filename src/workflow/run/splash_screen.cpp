// The start-up banner of the command-line programs.

#include "qor_convert.h"

#include "qor.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Tools that read their options after the banner: a -real-quiet among the
// arguments already keeps it off the console.
bool real_quiet_asked(int argc, char *argv[]) {
  for (int i = 1; i < argc; ++i)
    for (const char *word : {"-real-quiet", "--real-quiet", "-qq"})
      if (argv[i] && std::strcmp(argv[i], word) == 0)
        return true;
  return false;
}

} // namespace

void qorSplashScreen(int argc, char *argv[]) {
  std::string line = "\nCommand line:\n";
  for (int i = 0; i < argc; ++i)
    line += std::string(" ") + argv[i];
  const char *format = "%s\n\nDate: %s\nPID:  %i\nVersion: %s\n\n";
  const int pid = static_cast<int>(getpid());
  const char *version = version_string(argc > 0 ? argv[0] : "");
  if (quietflag < 2 && real_quiet_asked(argc, argv))
    qorPrintToLogOnly(format, line.c_str(), date_time_stamp(), pid, version);
  else
    qorPrintStatus(format, line.c_str(), date_time_stamp(), pid, version);
}
