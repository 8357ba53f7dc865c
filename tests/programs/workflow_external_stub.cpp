// Test helper standing in for a user's external program in a workflow run:
// workflow_external_stub <args-file> <exit-status> <input> <output> [log]
// Writes every argument after the program name, each followed by a NUL
// byte, to <args-file>; copies <input>.img/.meta to <output>.img/.meta; with
// a log name writes two lines into it; exits with <exit-status>. With the
// exit status "wait" it waits, after writing <args-file>, until a signal ends it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
bool copy(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() || in.eof();
}
} // namespace

int main(int argc, char **argv) {
  if (argc < 5)
    return 120;
  {
    std::ofstream args(argv[1], std::ios::binary);
    for (int i = 1; i < argc; ++i)
      args << argv[i] << '\0';
  }
  if (std::string(argv[2]) == "wait")
    for (;;)
      pause();
  const std::string in = argv[3], out = argv[4];
  if (!copy(in + ".img", out + ".img") || !copy(in + ".meta", out + ".meta"))
    return 121;
  if (argc > 5) {
    std::ofstream log(argv[5]);
    log << "stub: first line\nstub: second line\n";
  }
  return std::atoi(argv[2]);
}
