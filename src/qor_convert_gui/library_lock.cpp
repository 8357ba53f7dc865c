// One lock around the workbench's calls into the libraries.
//
// The libraries keep static state and were written for one thread; the
// workbench calls them from its user-interface thread (validation, the
// metadata dialog, overlays, pop-ups) and from its thumbnail worker. Every
// such call runs while holding this lock, and a report level set for the
// call is set and restored under it, so that one thread's quiet setting
// never leaks into another's call.

#include "qor_convert_gui.h"

#include "log.h"

#include <mutex>

namespace {

std::recursive_mutex &library_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

} // namespace

LibraryLock::LibraryLock(int quiet) : lock_(library_mutex()), saved_quiet_(quietflag) {
  if (quiet >= 0)
    quietflag = quiet;
}

LibraryLock::~LibraryLock() { quietflag = saved_quiet_; }
