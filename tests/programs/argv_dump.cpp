// Test helper: argv_dump <out-file> <exit-status> [arguments...]
// Writes its process id and then every further argument, each followed by a
// NUL byte, to <out-file> (through a temporary name and a rename, so the file
// appears complete), then exits with <exit-status>.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3)
    return 120;
  std::string tmp = std::string(argv[1]) + ".part";
  FILE *fp = std::fopen(tmp.c_str(), "wb");
  if (!fp)
    return 121;
  std::fprintf(fp, "%ld", static_cast<long>(getpid()));
  std::fputc('\0', fp);
  for (int i = 3; i < argc; ++i) {
    std::fputs(argv[i], fp);
    std::fputc('\0', fp);
  }
  std::fclose(fp);
  if (std::rename(tmp.c_str(), argv[1]) != 0)
    return 122;
  return std::atoi(argv[2]);
}
