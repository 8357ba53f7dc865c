// Command-line option helpers and the options common to every tool.

#include "qor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// Finds, reads and removes options in an argument vector, and sets the log and quiet settings
// shared by the tools. The variadic helpers gather their option names up to a closing null pointer
// and compare them with whole arguments. Value options go through one scan that hands each match
// to a parse function, and a found mark shared by the names of a call lets one value be accepted.
// Extracted arguments are not dropped: they move behind the remaining ones and the count shrinks,
// so later calls no longer see them.
constexpr std::size_t kLogFileMax = 255;

std::vector<const char *> collect_names(va_list ap) {
  std::vector<const char *> names;
  // The caller's list must end with a null pointer; without it va_arg would read past the
  // arguments that were passed.
  while (const char *name = va_arg(ap, const char *))
    names.push_back(name);
  return names;
}

// The "--" form of a name that begins with a single '-' and is longer than
// two characters; empty when it has none.
std::string double_dash_form(const char *name) {
  std::size_t n = std::strlen(name);
  // "-log" gives "--log"; "-q" is too short and "--log" already has two dashes, so both give an
  // empty text.
  if (n > 2 && name[0] == '-' && name[1] != '-')
    return std::string("-") + name;
  return {};
}

// Moves `count` arguments at `index` behind the remaining ones, keeping the
// order of both groups, and lowers the count.
void move_behind(int *argc, char **argv, int index, int count) {
  // With {tool, -a, 1, x}, index 1 and count 2, the vector becomes {tool, x, -a, 1} and the count
  // 2. The pointers are only reordered, so a value already taken from a removed argument stays
  // valid.
  std::rotate(argv + index, argv + index + count, argv + *argc);
  *argc -= count;
}

bool equal(const char *a, const char *b) {
  return a && b && std::strcmp(a, b) == 0;
}

// Common checks of the parse functions: the index moves to the argument;
// 0 when there is none or the option was already taken.
bool has_fresh_argument(int *index, int argc, char **argv, const int *found) {
  const char *option = argv[*index];
  // The index moves before the checks, so after a failure the caller still finds it past the
  // option and can go on from there.
  ++*index;
  if (*index >= argc) {
    qorPrintWarning("No argument specified for option: %s\n", option);
    return false;
  }
  if (*found) {
    qorPrintWarning("Option occurs twice: %s\n", argv[*index]);
    return false;
  }
  return true;
}

// A string option's argument, kept in a std::string so that no buffer of
// ours limits it.
int parse_string_to(int *index, int argc, char **argv, int *found, std::string &out) {
  if (!has_fresh_argument(index, argc, argv, found))
    return 0;
  *found = 1;
  out = argv[*index];
  return 1;
}

// The scan shared by the value options: at each argument equal to `name`
// the parse function runs; a success removes option and argument and the
// scan goes on two positions after the option, a failure after the argument.
template <typename Parse>
void scan_option(int *argc, char **argv, const char *name, bool remove, Parse parse) {
  int i = 0;
  while (i < *argc) {
    if (!equal(argv[i], name)) {
      ++i;
      continue;
    }
    // The parse function moves its own index, so the option's position is kept apart for the
    // removal.
    int at = i;
    int index = i;
    if (parse(&index)) {
      if (remove) {
        move_behind(argc, argv, at, 2);
        i = at + 2;
      } else {
        i = index + 1;
      }
    } else {
      // A failed option stays in the vector. When no argument followed it, index equals the count
      // and the loop ends.
      i = index + 1;
    }
  }
}

int extract_string_impl(int *argc, char **argv, std::string &out,
                        const std::vector<const char *> &names, bool remove) {
  // Shared by the scans of all names, so the order of the names decides, not the order on the
  // command line. With names --log, -log and arguments "-log a --log b", b is taken and "-log a"
  // stays behind with a warning.
  int found = 0;
  for (const char *name : names)
    scan_option(argc, argv, name, remove,
                [&](int *index) { return parse_string_to(index, *argc, argv, &found, out); });
  return found;
}

} // namespace

int strmatch(const char *text, const char *prefix) {
  if (!text || !prefix)
    return 0;
  // An empty prefix compares zero characters and so matches every text.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

void remove_args(int start, int end, int *argc, char ***argv) {
  // Both ends belong to the range: start 1 and end 2 remove two arguments. A range that is
  // reversed or reaches past the count changes nothing.
  if (start < 0 || end < start || end >= *argc)
    return;
  move_behind(argc, *argv, start, end - start + 1);
}

int detect_flag_options(int argc, char **argv, ...) {
  va_list ap;
  va_start(ap, argv);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  // Starts at 1 so that the program name never counts as a flag. Names match exactly as given; no
  // double-dash form is added here.
  for (int i = 1; i < argc; ++i)
    for (const char *name : names)
      if (equal(argv[i], name))
        return 1;
  return 0;
}

int extract_flag_options(int *argc, char ***argv, ...) {
  va_list ap;
  va_start(ap, argv);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  // The names as given plus their double-dash forms, so a caller that passes "-quiet" accepts
  // "--quiet" too.
  std::vector<std::string> forms;
  for (const char *name : names) {
    forms.emplace_back(name);
    if (std::string dd = double_dash_form(name); !dd.empty())
      forms.push_back(dd);
  }
  int removed = 0;
  for (int i = 1; i < *argc;) {
    const char *arg = (*argv)[i];
    bool hit = arg && std::any_of(forms.begin(), forms.end(),
                                  [&](const std::string &f) { return f == arg; });
    if (hit) {
      // i stays where it is: the next argument has slid into this slot and must be checked as
      // well. Repeated flags are thus all removed.
      move_behind(argc, *argv, i, 1);
      removed = 1;
    } else {
      ++i;
    }
  }
  return removed;
}

int extract_string_options(int *argc, char ***argv, char *buffer, ...) {
  va_list ap;
  va_start(ap, buffer);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  std::string value;
  // The value is collected in a string and copied once at the end; without a match the buffer
  // keeps its old content. The buffer must have room for the value and its terminator, as no size
  // is passed.
  int found = extract_string_impl(argc, *argv, value, names, true);
  if (found && buffer)
    std::memcpy(buffer, value.c_str(), value.size() + 1);
  return found;
}

int detect_string_options(int argc, char **argv, char *buffer, ...) {
  va_list ap;
  va_start(ap, buffer);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  // Cleared up front, so a missing option leaves an empty text here, unlike in
  // extract_string_options.
  if (buffer)
    buffer[0] = '\0';
  std::string value;
  // argc is this function's own copy and removal is switched off, so the caller's vector and count
  // stay as they were.
  int found = extract_string_impl(&argc, argv, value, names, false);
  if (found && buffer)
    std::memcpy(buffer, value.c_str(), value.size() + 1);
  return found;
}

int extract_double_options(int *argc, char ***argv, double *value, ...) {
  va_list ap;
  va_start(ap, value);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  // One mark for both forms of all names: once a value is accepted, a further occurrence gets a
  // warning and stays in the vector.
  int found = 0;
  for (const char *name : names) {
    std::string dd = double_dash_form(name);
    for (const std::string &form : {std::string(name), dd}) {
      if (form.empty())
        continue;
      // The count is read through the pointer at each match, so the check for a missing argument
      // follows the removals made so far.
      scan_option(argc, *argv, form.c_str(), true, [&](int *index) {
        return parse_double_option(index, *argc, *argv, &found, value);
      });
    }
  }
  return found;
}

int extract_int_options(int *argc, char ***argv, int *value, ...) {
  va_list ap;
  va_start(ap, value);
  std::vector<const char *> names = collect_names(ap);
  va_end(ap);
  int found = 0;
  for (const char *name : names) {
    std::string dd = double_dash_form(name);
    for (const std::string &form : {std::string(name), dd}) {
      if (form.empty())
        continue;
      scan_option(argc, *argv, form.c_str(), true,
                  [&](int *index) { return parse_int_option(index, *argc, *argv, &found, value); });
    }
  }
  return found;
}

int parse_double_option(int *index, int argc, char **argv, int *found, double *value) {
  const char *option = argv[*index];
  if (!has_fresh_argument(index, argc, argv, found))
    return 0;
  // Parsed into a local first: a bad argument leaves both the caller's value and the found mark
  // alone, so a later occurrence can still be accepted.
  double v = 0.0;
  if (!parse_double(argv[*index], &v)) {
    qorPrintWarning("Bad argument specified for option %s: %s\n", option, argv[*index]);
    return 0;
  }
  *found = 1;
  if (value)
    *value = v;
  return 1;
}

int parse_int_option(int *index, int argc, char **argv, int *found, int *value) {
  const char *option = argv[*index];
  if (!has_fresh_argument(index, argc, argv, found))
    return 0;
  *found = 1;
  // Unlike parse_double_option, the mark is already set and the value is written even when parsing
  // fails, so a bad argument counts as the option's occurrence.
  int v = 0;
  int ok = parse_int(argv[*index], &v);
  if (value)
    *value = v;
  if (!ok) {
    qorPrintWarning("Bad argument specified for option %s: %s\n", option, argv[*index]);
    return 0;
  }
  return 1;
}

int parse_string_option(int *index, int argc, char **argv, int *found, char *buffer) {
  std::string value;
  if (!parse_string_to(index, argc, argv, found, value))
    return 0;
  if (buffer)
    std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

int parse_double(const char *text, double *value) {
  if (!text || !*text) {
    if (value)
      *value = 0.0;
    return 0;
  }
  char *end = nullptr;
  double v = qor_strtod(text, &end);
  if (value)
    *value = v;
  // Success needs the whole text to be consumed; the value has been stored by then, even if
  // characters are left over.
  return *end == '\0' ? 1 : 0;
}

int parse_int(const char *text, int *value) {
  if (!text || !*text) {
    if (value)
      *value = 0;
    return 0;
  }
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  bool in_range = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
  // Out-of-range numbers are stored as the nearest int but reported as failures: "3000000000"
  // stores 2147483647 and returns 0. "12x" stores 12 and returns 0 as well.
  if (value)
    *value = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
  return (*end == '\0' && in_range) ? 1 : 0;
}

void parse_log_options(int *argc, char ***argv) {
  std::string log_name;
  // Both spellings are listed because the string scan, unlike the flag and number helpers, adds no
  // double-dash form.
  logflag = extract_string_impl(argc, *argv, log_name, {"--log", "-log"}, true);
  if (logflag) {
    // Checked before the copy into logFile; 255 characters pass, 256 raise the error.
    if (log_name.size() > kLogFileMax)
      qorPrintError("Log file name is too long (at most %zu characters):\n%s\n", kLogFileMax,
                    log_name.c_str());
    std::memcpy(logFile, log_name.c_str(), log_name.size() + 1);
  }
  // This sets 0 or 1, and the next step may raise it to 2. In the other order, a missing -q would
  // reset the stronger setting.
  quietflag = extract_flag_options(argc, argv, "--quiet", "-quiet", "-q", nullptr);
  if (extract_flag_options(argc, argv, "--real-quiet", "-real-quiet", "-qq", nullptr))
    quietflag = 2;
}

const char *handle_common_qor_args(int *argc, char ***argv, const char *tool_name) {
  handle_license_and_version_args(*argc, *argv, tool_name);
  parse_log_options(argc, argv);
  // Must follow parse_log_options, which fills logflag and logFile. Append mode keeps the content
  // of an existing log.
  fLog = logflag ? FOPEN(logFile, "a") : nullptr;
  return get_qor_share_dir_with_argv0(*argc > 0 ? (*argv)[0] : nullptr);
}
