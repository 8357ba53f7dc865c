// Option recognition of the tools: exact option words, the whole-line prefix
// search and the common words of the leading option loop.

#include "qor_tools.h"

#include "log.h"
#include "caplib.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Returns 1 when the word equals one of the options, letter for letter. The list must end with a
// null pointer, since that is the only thing that stops the loop; without it va_arg would read
// beyond the arguments.
int strmatches(const char *word, ...) {
  if (!word)
    return 0;
  va_list ap;
  va_start(ap, word);
  int found = 0;
  for (const char *option = va_arg(ap, const char *); option; option = va_arg(ap, const char *))
    if (std::strcmp(word, option) == 0) {
      found = 1;
      // Leaves the loop instead of returning, so that va_end runs on every path after va_start.
      break;
    }
  va_end(ap);
  return found;
}

// Gives the index of the first matching word, or -1. The scan starts at argv[0], so 0 is a
// possible index and callers must compare with -1. Empty words and lone dashes are skipped before
// strmatch sees them, because they name no option.
int checkForOption(const char *option, int argc, char **argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] && argv[i][0] && std::strcmp(argv[i], "-") != 0 &&
        std::strcmp(argv[i], "--") != 0 && strmatch(option, argv[i]))
      return i;
  return -1;
}

void tool_usage_exit(const char *usage_text) {
  std::printf("\nUsage:\n   %s\n\n", usage_text);
  std::fflush(stdout);
  std::exit(TOOL_USAGE);
}

int tool_has_values(int i, int count, int argc, char **argv) {
  // The last value sits at i + count, which must be below argc: with i = 3, count = 1 and argc =
  // 5, word 4 exists. A caller can pass a smaller argc to keep its positional words from being
  // taken as values.
  if (i + count < argc)
    return 1;
  std::printf("   *****You need %i arguments for the keyword %s.\n\n", count, argv[i]);
  return 0;
}

void tool_open_log(const char *name) {
  const size_t length = std::strlen(name);
  // The test is >= because the terminating zero needs a place in logFile too; the copy below takes
  // length + 1 bytes.
  if (length >= sizeof logFile) {
    std::printf("Log file name is too long (at most %zu characters):\n%s\n", sizeof logFile - 1,
                name);
    std::fflush(stdout);
    std::exit(TOOL_USAGE);
  }
  std::memcpy(logFile, name, length + 1);
  // A second -log closes the first file before the handle is replaced.
  if (fLog)
    FCLOSE(fLog);
  // Opened for appending, so the log of an earlier run is kept.
  fLog = FOPEN(logFile, "a");
  logflag = 1;
}

// Returns 1 when the word was a common one and 0 when the caller has to handle it. For -log, *i is
// left on the file name, the last word used, so the caller's own ++i lands on the next option.
int tool_common_option(int *i, int argc, char **argv, const char *usage_text) {
  const char *word = argv[*i];
  if (strmatches(word, "-log", "--log", nullptr)) {
    if (!tool_has_values(*i, 1, argc, argv))
      tool_usage_exit(usage_text);
    ++*i;
    tool_open_log(argv[*i]);
    return 1;
  }
  if (strmatches(word, "-quiet", "--quiet", "-q", nullptr)) {
    // -real-quiet anywhere wins over -quiet.
    if (quietflag < 2)
      quietflag = 1;
    return 1;
  }
  if (strmatches(word, "-real-quiet", "--real-quiet", "-qq", nullptr)) {
    quietflag = 2;
    return 1;
  }
  return 0;
}

int tool_positional_ok(int i, int argc, char **argv, int required) {
  const int left = argc - i;
  if (left < required) {
    std::printf("Insufficient arguments.\n");
    return 0;
  }
  // Words are left over when the option loop stopped early at a word it did not know, and that
  // word is argv[i]. With argc = 5, i = 2 and two required, three are left and argv[2] is
  // reported.
  if (left > required) {
    std::printf("Unknown argument: %s\n", argv[i]);
    return 0;
  }
  return 1;
}
