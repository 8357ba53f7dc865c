#ifndef QOR_FUZZ_SUPPORT_H
#define QOR_FUZZ_SUPPORT_H

// Shared pieces of the fuzz targets in fuzz/*.cpp.
//
// The readers end the process on bad input (qorPrintError, err_die, the
// file wrappers: all through exit()). Under libFuzzer that end is a normal
// outcome of an input, not a finding: run the reader inside
// qor_fuzz::guarded() and an exit() made inside it returns there instead.
// The fuzzing build links every target with -Wl,--wrap=exit (and wraps the
// stream openers, so that the streams an interrupted reader left open are
// closed); nothing changes for the libraries themselves or for any other
// program. In the replay build (the ordinary test build) each input runs in
// a child process of its own, and exit() ends that child as usual.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qor_fuzz {

// Calls body(context). Returns true when it returned, false when the code
// under test called exit() (fuzzing build only; elsewhere exit() ends the
// process as usual).
bool run_guarded(void (*body)(void *), void *context, bool close_after_return = false);

template <class F> bool guarded(F &&body) {
  return run_guarded([](void *context) { (*static_cast<decltype(&body)>(context))(); },
                     const_cast<void *>(static_cast<const void *>(&body)));
}

// As guarded(), and the streams and descriptors that the body opened are
// closed even when it returned: code that runs its reader under a recovery
// point of its own (the workbench's) returns after a fatal end, leaving
// open what the abandoned reader had opened (fuzzing build only).
template <class F> bool guarded_closing(F &&body) {
  return run_guarded([](void *context) { (*static_cast<decltype(&body)>(context))(); },
                     const_cast<void *>(static_cast<const void *>(&body)), true);
}

// True in the replay build, where every input runs in a child process of its
// own: a target may then take a costly path (a whole mosaic, a drawn map)
// for every input that the fuzzing build takes only for some.
bool replaying();

// A scratch folder of this process (made on first use, removed at exit).
const std::string &scratch_dir();

// <scratch_dir>/<name> (with its parents), made if missing.
std::string scratch_subdir(std::string_view name);

// A share directory of this process's own, <scratch_dir>/share with the
// given subfolders, set as QOR_SHARE_DIR on the first call (before anything
// asks for the share directory); later calls return it as it is.
const std::string &scratch_share_dir(std::initializer_list<std::string_view> subfolders);

// Links the installation's own data files (the geoid grid "WW15MGH.DAC",
// "look_up_tables/interferogram.lut", ...), as the source tree's share folder
// holds them, into the scratch share directory under the same names.
void link_share_files(std::initializer_list<std::string_view> names);

// What one input left for the next: removes the regular files of the
// scratch folder (but those named in `kept`) and everything inside the
// subfolders named in `emptied`.
void clear_scratch(std::initializer_list<std::string_view> emptied = {},
                   std::initializer_list<std::string_view> kept = {});

// Writes bytes to <scratch_dir>/<name> (replacing it) and returns its path.
std::string write_file(std::string_view name, const uint8_t *data, size_t size);
std::string write_file(std::string_view name, std::string_view text);

// Removes <scratch_dir>/<name> if present.
void remove_file(std::string_view name);

// Splits an input into `count` parts at the separator byte sequence "\n--\n"
// (missing parts are empty): targets whose reader takes two files (a header
// and its parameters, an annotation and its look-up table) read both from
// one input.
void split_input(const uint8_t *data, size_t size, std::string_view *parts, size_t count);

// Writes the parts of an input (cut as split_input cuts them) to the
// scratch files of the names given, one part each, and returns their paths:
// the targets of whole imports read a product of several files from one
// input. An empty name leaves its part out.
std::vector<std::string> write_parts(const uint8_t *data, size_t size,
                                     std::initializer_list<std::string_view> names);

// The file descriptors open now. A reader that ended through exit() leaves
// the descriptors it opened itself (a TIFF handle) open:
// close_descriptors_opened_since closes those not in `before`, so that the
// fuzzer does not run out of them.
std::set<int> open_descriptors();
void close_descriptors_opened_since(const std::set<int> &before);

// Splits "<first line>\n<rest>" (a field path and the file to look it up
// in, say); false when the input has no line end.
bool split_first_line(const uint8_t *data, size_t size, std::string &first, std::string_view &rest);

// Fills a record of plain values with the next bytes of the input (zeros
// once it runs out) and moves the input on: the translators take records
// that a reader filled from a foreign file, so any value may arrive.
template <class T> void fill_record(T &record, const uint8_t *&data, size_t &size) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  const size_t n = std::min(size, sizeof record);
  std::memcpy(static_cast<void *>(&record), data, n);
  data += n;
  size -= n;
}

// Ends a text field of a filled record, as its reader does.
template <size_t N> void terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

} // namespace qor_fuzz

#endif // QOR_FUZZ_SUPPORT_H
