// The start-up banner of the command-line programs.

#include "qor_convert.h"

#include "qor.h"

#include <string>
#include <unistd.h>

void qorSplashScreen(int argc, char *argv[]) {
  std::string line = "\nCommand line:\n";
  for (int i = 0; i < argc; ++i)
    line += std::string(" ") + argv[i];
  qorPrintStatus("%s\n\nDate: %s\nPID:  %i\nVersion: %s\n\n", line.c_str(), date_time_stamp(),
                 static_cast<int>(getpid()), version_string(argc > 0 ? argv[0] : ""));
}
