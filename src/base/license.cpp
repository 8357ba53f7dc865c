// Version and licence texts.

#include "qor.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

const char *const kLicenseConditions =
    "Redistribution and use in source and binary forms, with or without\n"
    "modification, are permitted provided that the following conditions are met:\n"
    "\n"
    "  * Redistributions of source code must retain the above copyright notice,\n"
    "    this list of conditions and the following disclaimer.\n"
    "  * Redistributions in binary form must reproduce the above copyright\n"
    "    notice, this list of conditions and the following disclaimer in the\n"
    "    documentation and/or other materials provided with the distribution.\n"
    "  * Neither the name of the copyright holder nor the names of its\n"
    "    contributors may be used to endorse or promote products derived from\n"
    "    this software without specific prior written permission.\n"
    "\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDER AND CONTRIBUTORS \"AS IS\"\n"
    "AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE\n"
    "IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE\n"
    "ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE\n"
    "LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR\n"
    "CONSEQUENTIAL DAMAGES ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE,\n"
    "EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n";

} // namespace

void print_copyright(void) {
  std::printf("\nCopyright (c) %d, Quellhaven Remote Sensing Co.\nAll rights reserved.\n\n",
              current_year());
}

void print_license(int kind) {
  print_copyright();
  if (kind == 1)
    std::printf("%s\n", kLicenseConditions);
  std::fflush(stdout);
  std::exit(EXIT_SUCCESS);
}

// The result points to one static buffer: the next call overwrites it, and callers must not free
// it. Text beyond 1023 characters is cut off, and a null tool name counts as empty.
const char *version_string(const char *tool_name) {
  static char text[1024];
  std::snprintf(text, sizeof text, "%s, part of %s %s", tool_name ? tool_name : "",
                QOR_PRODUCT_NAME, QOR_VERSION_STRING);
  return text;
}

void print_version(const char *tool_name) {
  std::printf("%s, part of %s %s\n", tool_name ? tool_name : "", QOR_PRODUCT_NAME,
              QOR_VERSION_STRING);
  print_copyright();
  std::fflush(stdout);
  std::exit(EXIT_SUCCESS);
}

void handle_license_and_version_args(int argc, char **argv, const char *tool_name) {
  // Starts at 1 to pass over the program name. The first match ends the process, so with "-version
  // -license" only the version text appears. Options must match in full.
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!a)
      continue;
    if (std::strcmp(a, "-license") == 0 || std::strcmp(a, "--license") == 0)
      print_license(1);
    if (std::strcmp(a, "-version") == 0 || std::strcmp(a, "--version") == 0)
      print_version(tool_name);
  }
}
