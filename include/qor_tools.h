#ifndef QOR_TOOLS_H
#define QOR_TOOLS_H

// What the command-line tools share: the help layout, the ways options are
// recognised, the common words of the leading option loop and the exit
// statuses. The start-up banner is qorSplashScreen (qor_convert.h).

#include "cla.h"

#include <cstdio>

// ---- exit statuses -----------------------------------------------------------

// Success; a usage error or a failed library call. (Fatal errors end through
// qorPrintError with 1; FOPEN and MALLOC failures with their own codes.)
enum tool_exit_status { TOOL_SUCCESS = 0, TOOL_USAGE = 1, TOOL_FAILURE = 1 };

// 1 when a library call's return code is non-zero, else 0.
inline int tool_status_of(int code) { return code != 0 ? TOOL_FAILURE : TOOL_SUCCESS; }

// ---- help module -------------------------------------------------------------

// One tool's help texts. The usage text carries its own continuation lines;
// a null section is left out; a null stream is standard output.
struct tool_help {
  const char *name;
  const char *usage;
  const char *description;
  const char *input;
  const char *output;
  const char *options;
  const char *see_also;
  FILE *stream;
};

// Prints the sections ("Tool name:", "Usage:", "Description:", "Input:",
// "Output:", "Options:", "See Also:"), then the version line and the rights
// notice (print_version), and ends the process with status 0.
[[noreturn]] void print_help(const tool_help &help);
// "\nUsage:\n   <usage>\n\n" on the help's stream; returns.
void usage(const tool_help &help);
// With more than the program name: shows the help when any word after it is
// a leading part of "--help", then of "-h", then of "-help" (so a lone "-"
// shows it). Returns otherwise.
void check_for_help(int argc, char **argv, const tool_help &help);

// ---- option recognition -------------------------------------------------------

// Non-zero when `word` equals (byte for byte) one of the listed option words
// (list closed by a null pointer).
int strmatches(const char *word, ...) QOR_SENTINEL;

// Whole-line search: index of the first word (index 0, the program name,
// included) that is a leading part of `option` (strmatch), or -1. An empty
// word and a lone "-" are leading parts of every option.
int checkForOption(const char *option, int argc, char **argv);

// ---- leading option loop ----------------------------------------------------------

// The usage text "\nUsage:\n   <usage>\n\n" on standard output and status 1.
[[noreturn]] void tool_usage_exit(const char *usage_text);

// 1 when `count` values follow argv[i]; otherwise prints
// "   *****You need %i arguments for the keyword %s.\n\n" and returns 0.
int tool_has_values(int i, int count, int argc, char **argv);

// Opens `name` as the log for appending through FOPEN (which ends the process
// when it cannot) and sets logflag. A name longer than logFile holds is
// refused: a message and status 1, nothing overrun.
void tool_open_log(const char *name);

// The common words of the leading option loop, tried on argv[*i]:
// "-log"/"--log" <file> (tool_open_log), "-quiet"/"--quiet"/"-q" (quietflag
// 1). Returns 1 and moves *i onto the last word used when argv[*i] was one of
// them; 0 otherwise. A -log without its file shows `usage_text` (status 1).
int tool_common_option(int *i, int argc, char **argv, const char *usage_text);

// After the leading loop, with `i` the first word left: 1 when exactly
// `required` words are left; otherwise prints "Insufficient arguments.\n" or
// "Unknown argument: %s\n" (the first word left) and returns 0.
int tool_positional_ok(int i, int argc, char **argv, int required);

#endif // QOR_TOOLS_H
