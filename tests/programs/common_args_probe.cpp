// Test helper: runs the common start of a tool on its own arguments and
// prints what it left behind.

#include "qor.h"

int main(int argc, char **argv) {
  const char *share = handle_common_qor_args(&argc, &argv, "common_args_probe");
  std::printf("argc=%d\n", argc);
  for (int i = 1; i < argc; ++i)
    std::printf("arg=%s\n", argv[i]);
  std::printf("logflag=%d\nquietflag=%d\nlogFile=%s\nlog_open=%d\n", logflag, quietflag,
              logflag ? logFile : "", fLog ? 1 : 0);
  std::printf("share=%s\nbin=%s\n", share, get_qor_bin_dir());
  const char *argv0 = get_argv0();
  std::printf("argv0_dir=%s\n", argv0 ? argv0 : "(none)");
  if (fLog) {
    std::fprintf(fLog, "probe line\n");
    std::fclose(fLog);
    fLog = nullptr;
  }
  return 0;
}
