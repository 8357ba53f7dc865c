#ifndef QOR_TOOLS_H
#define QOR_TOOLS_H

// What the command-line tools share: the help layout, the ways options are
// recognised, the common words of the leading option loop and the exit
// statuses. The start-up banner is qorSplashScreen (qor_convert.h).

#include "cla.h"
#include "output_stage.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- exit statuses -----------------------------------------------------------

// Success; a usage error or a failed library call. (Fatal errors end through
// qorPrintError with 1; FOPEN and MALLOC failures with their own codes.)
enum tool_exit_status { TOOL_SUCCESS = 0, TOOL_USAGE = 1, TOOL_FAILURE = 1 };

// 1 when a library call's return code is non-zero, else 0.
inline int tool_status_of(int code) {
  return code != 0 ? TOOL_FAILURE : TOOL_SUCCESS;
}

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
// Whether a word after the program name asks for help: a leading part of
// "-help" or "--help" longer than its dashes ("-h", "-he", "-hel", "-help",
// "--h", ..., "--help"). A lone "-" is a name and a lone "--" ends the
// options: words after it are names, never options.
bool tool_asks_for_help(int argc, char **argv);
// Shows the help when tool_asks_for_help; returns otherwise.
void check_for_help(int argc, char **argv, const tool_help &help);

// ---- option recognition -------------------------------------------------------

// Non-zero when `word` equals (byte for byte) one of the listed option words
// (list closed by a null pointer).
int strmatches(const char *word, ...) QOR_SENTINEL;

// Whole-line search: index of the first word (index 0, the program name,
// included) that is a leading part of `option` (strmatch), or -1. An empty
// word, a lone "-" and a lone "--" are names (or the end of the options),
// never an option.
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

// ---- products -------------------------------------------------------------------

// The product (".img" and ".meta", and what else the tool names) that a tool
// writes under the base name the user gave. The library writes it into a
// private folder beside the output (name() is the base name there), and the
// tool's intermediates go there too (it becomes the temporary directory when
// none is set); commit() moves the product's files over the earlier ones.
// An interrupt (SIGINT, SIGTERM), a file size limit or a fatal error before
// commit() leaves the earlier product as it was and removes the folder.
// A folder beside the output that cannot be made is a fatal error.
class tool_product {
public:
  // `output`: the output as the user gave it, with or without ".img" or
  // ".meta".
  explicit tool_product(const std::string &output);
  ~tool_product();
  tool_product(const tool_product &) = delete;
  tool_product &operator=(const tool_product &) = delete;

  // The output's name inside the private folder, in the form it was given
  // (with its extension, if any).
  const char *name() const { return staged_.c_str(); }
  // commit() keeps the files of the product: "<leaf>.*" and "<leaf>_*" (a
  // mask, a saved mapping, the products of a multi-product import), where
  // <leaf> is the output's file name without ".img" or ".meta"; and the
  // files whose names a predicate given here accepts.
  void also_keep_if(std::function<bool(const std::string &file)> keep) {
    predicates_.push_back(std::move(keep));
  }
  // Keeps every file the run left in the folder (a tool told to keep its
  // intermediates).
  void keep_everything() { everything_ = true; }
  // Moves the product's files into place; a failure is fatal.
  void commit();

private:
  std::unique_ptr<OutputStage> stage_;
  std::string output_, staged_, leaf_;
  std::vector<std::function<bool(const std::string &)>> predicates_;
  bool everything_ = false;
};

// A single output file (a report, a parameter file, a header) written under
// a private name beside it: start_output_file gives the name to write to;
// commit() of the stage puts it in place. A failure to make the private name
// is fatal.
std::unique_ptr<OutputStage> start_output_file(const std::string &final_name);
// Commits a stage from start_output_file; a failure is fatal.
void finish_output_file(OutputStage &stage, const std::string &final_name);

// Ends the run before any work when the raster of an input product (`name`
// with or without ".img" or ".meta") does not hold what its metadata say,
// naming the ".img" as given. A product without ".meta" is left to the
// caller's own checks.
void require_input_raster(const std::string &name);

// ---- browse work report ----------------------------------------------------------

// What the work report of an ALOS PALSAR browse image says of the image:
// "Brs_NoOfBrowseLines" and "Brs_NoOfBrowsePixels" (-1 when absent or not a
// number), and whether "Brs_BrowseBitPixel" says 8 bits per pixel.
struct browse_work_report {
  int lines = -1;
  int samples = -1;
  bool byte_pixels = false;
};

// Reads the report's lines (any length; CRLF or LF). A line beginning with a
// key gives the integer that follows the key's equals sign, in double quotes
// (Brs_NoOfBrowseLines="1200"). False when the file cannot be read.
bool read_browse_work_report(const char *file_name, browse_work_report *report);

#endif // QOR_TOOLS_H
