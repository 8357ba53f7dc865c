#ifndef QOR_CLA_H
#define QOR_CLA_H

// Command line, share directory, external commands, version texts, stopwatch.
//
// Option name lists are closed by a null pointer (NULL or nullptr).
// Functions that remove arguments take the count and the vector by address;
// removed arguments are moved behind the remaining ones (whose order is kept)
// and the count is lowered, the array itself is never shortened or freed.

#include <cstdio>
#include <string>
#include <vector>

#define QOR_SENTINEL __attribute__((sentinel))
#define QOR_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

// ---- option helpers --------------------------------------------------------

// 1 when `text` begins with `prefix` (case-sensitive); an empty prefix matches.
int strmatch(const char *text, const char *prefix);

// Removes argv[start..end] (inclusive); *argc drops by end - start + 1.
void remove_args(int start, int end, int *argc, char ***argv);

// 1 when any argument equals any listed name; the vector is unchanged.
int detect_flag_options(int argc, char **argv, ...) QOR_SENTINEL;

// Removes every argument equal to a listed name and, for a name of more than
// two characters that begins with a single '-', also its "--" form.
// 1 when anything was removed.
int extract_flag_options(int *argc, char ***argv, ...) QOR_SENTINEL;

// For each listed name (exact forms only): an occurrence followed by an
// argument copies the argument into `buffer` (which must hold it) and
// removes both. Result: the found flag.
int extract_string_options(int *argc, char ***argv, char *buffer, ...) QOR_SENTINEL;

// As extract_string_options but leaves the vector unchanged; `buffer` is
// emptied first.
int detect_string_options(int argc, char **argv, char *buffer, ...) QOR_SENTINEL;

// For each listed name, then its "--" form (single '-', longer than two
// characters): an occurrence whose argument is a number stores it and
// removes both. Result: the found flag.
int extract_double_options(int *argc, char ***argv, double *value, ...) QOR_SENTINEL;
int extract_int_options(int *argc, char ***argv, int *value, ...) QOR_SENTINEL;

// Parse the argument after the option at argv[*index]; *index advances to
// that argument. 1 on success; warnings and 0 otherwise.
int parse_double_option(int *index, int argc, char **argv, int *found, double *value);
int parse_int_option(int *index, int argc, char **argv, int *found, int *value);
int parse_string_option(int *index, int argc, char **argv, int *found, char *buffer);

// 1 when `text` is not empty and is a number to its end (locale-independent);
// the value is stored in any case.
int parse_double(const char *text, double *value);
int parse_int(const char *text, int *value);

// Takes "--log"/"-log" <file> (into logFile, logflag), "--quiet"/"-quiet"/"-q"
// and "--real-quiet"/"-real-quiet"/"-qq" (quietflag) out of the vector
// without opening the log.
void parse_log_options(int *argc, char ***argv);

// The common start of a command-line tool: licence and version options (may
// end the process), log and quiet options, opens the log for appending
// (exit 203 when it cannot be opened), records the program's directory.
// Returns the share directory.
const char *handle_common_qor_args(int *argc, char ***argv, const char *tool_name);

// ---- licence and version texts ---------------------------------------------

#define QOR_PRODUCT_NAME "Quorvane"
#ifndef QOR_VERSION_STRING
#define QOR_VERSION_STRING "3.2.1"
#endif

// Ends the process with status 0 after printing the licence ("-license",
// "--license") or the version ("-version", "--version"); returns otherwise.
void handle_license_and_version_args(int argc, char **argv, const char *tool_name);
void print_copyright(void);
[[noreturn]] void print_license(int kind);
// "<tool>, part of Quorvane 3.2.1" in a static text overwritten by the next call.
const char *version_string(const char *tool_name);
[[noreturn]] void print_version(const char *tool_name);

// ---- share and bin directories ---------------------------------------------

// The installation lookup that stands in for the registry: only the value
// "Install_Dir" under the product key exists; it holds the share directory.
// `buffer` holds 512 bytes; 0 on success, otherwise the buffer is emptied
// and a nonzero code (2: not found) is returned.
long get_string_from_registry(const char *name, char *buffer);
long get_string_from_registry_ex(const char *key, const char *name, char *buffer);
void print_all_reg_vals(void);

// The share directory: $QOR_SHARE_DIR, then <bin>/../share/quorvane, then the
// source tree's share/, then the installed location; an empty text when none
// exists. No trailing separator. Computed once.
const char *get_qor_share_dir(void);
// The folder of the running program, no trailing separator. Computed once.
const char *get_qor_bin_dir_win(void);
const char *get_qor_bin_dir(void);

// Opens <share dir>/<name> with plain fopen; a warning and none on failure.
FILE *fopen_share_file(const char *name, const char *mode);
int share_file_exists(const char *name);

// Records the directory part of argv0 on its first call (with its trailing
// separator, empty when there is none); returns get_qor_share_dir().
const char *get_qor_share_dir_with_argv0(const char *argv0);
// The recorded program directory, or none.
const char *get_argv0(void);

// ---- external commands -------------------------------------------------------

// Formats a command line from a trusted format and runs it without a shell.
// The format is split into words first (blanks and line ends separate words, double quotes
// group them, \" is a literal quote); every value is then substituted inside
// its own word, so no value can add or split arguments. A command line of
// more than 4094 characters is refused.
// qorSystem waits: 0 when the child exited with status 0, its exit status
// when it failed (128 + signal when killed), -1 when it could not be started.
// qorSystem_NoWait returns 0 once started (the child is reaped in the
// background), -1 when it could not be started.
int qorSystem(const char *format, ...) QOR_PRINTF(1, 2);
int qorSystem_NoWait(const char *format, ...) QOR_PRINTF(1, 2);
// The shared core: `command` is a complete command line, split into words by
// the same rules (no substitution).
int qorSystem_imp(int wait, const char *command);

// Splits a command line into words by the rules above: blanks and line ends
// separate words outside double quotes, quotes group and are removed, \" is
// a literal quote.
std::vector<std::string> qor_split_words(const std::string &command);

// Runs argv[0] (searched in PATH when it holds no '/') with the argument
// vector exactly as given, never through a shell: blanks, quotes and ';'
// reach the program unchanged. Waits when `wait` is set and returns the
// child's exit status (128 + signal when killed); returns 0 once a child that
// is not waited for has started; -1 (with a message) when it could not be
// started, also for an empty vector.
int qor_run_argv(const std::vector<std::string> &argv, int wait = 1);

// ---- time stamps and stopwatch ---------------------------------------------

// "%d-%b-%Y, %H:%M:%S" local time, English month names; static text.
const char *date_time_stamp(void);
// "%d-%b-%Y" local date; new text (caller frees).
char *date_stamp(void);
// "%d-%b-%Y_%H-%M-%S" local time; new text (caller frees).
char *time_stamp_dir(void);

#define START_TIME_UNSET_SENTINEL (-1)
void StartWatch(void);
void StopWatch(void);
void StartWatchLog(FILE *log_stream);
void StopWatchLog(FILE *log_stream);

#endif // QOR_CLA_H
