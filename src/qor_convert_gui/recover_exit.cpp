// The workbench links with -Wl,--wrap=exit: every exit() of the libraries
// comes here, so that a fatal error met while checking a user's file under
// a recovery point returns to that point instead of ending the workbench.
#include "recovery.h"

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (qor_in_recovery_point())
    qor_exit_or_recover(status);
  __real_exit(status);
}
