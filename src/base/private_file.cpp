// Private temporary files and folders in the system's temporary folder.

#include "output_stage.h"

#include "qor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// "<system temporary folder>/<stem>-XXXXXX<suffix>" as a writable template.
std::vector<char> private_template(const char *stem, const char *suffix) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string name =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX" + suffix;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  return buffer;
}

} // namespace

std::string private_file(const char *stem, const char *suffix) {
  std::vector<char> buffer = private_template(stem, suffix);
  const std::string name = buffer.data();
  // mkstemps creates the file with O_EXCL and mode 0600.
  const int fd = mkstemps(buffer.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) {
    std::fprintf(stderr, "Could not create a temporary file %s: %s\n", name.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  close(fd);
  // Removed at every exit: fatal errors and interrupts included.
  cleanup_add(buffer.data());
  return buffer.data();
}

std::string private_folder(const char *stem) {
  std::vector<char> buffer = private_template(stem, "");
  const std::string name = buffer.data();
  // mkdtemp creates the folder with mode 0700.
  if (!mkdtemp(buffer.data()))
    qorPrintError("Could not create a temporary directory %s: %s\n", name.c_str(),
                  std::strerror(errno));
  cleanup_add(buffer.data());
  return buffer.data();
}
