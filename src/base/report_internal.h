#ifndef QOR_REPORT_INTERNAL_H
#define QOR_REPORT_INTERNAL_H

// Helpers shared by the reporting and file-wrapper sources of the base library.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace qor_internal {

// printf-style formatting into a string of any length.
std::string vformat(const char *format, va_list args);
std::string format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes a wrapper message to standard error and, when a log stream is open,
// to the log (flushed).
void emit_error_text(const std::string &text);

// A file the program must seek in that is a pipe, a device or a socket: the
// box naming it, then exit 199, or -1 returned when `may_return` and the
// wrappers continue on errors (CONTINUE).
int refuse_unseekable(const std::string &shown_name, bool may_return);

// size * count, saturated at the largest size_t instead of wrapping.
size_t saturating_product(size_t size, size_t count);

// What a thread running under a qor_fatal_relay (recovery.h) met instead of
// ending the process: the wrapper texts it would have printed, or the
// message of a qorPrintError frame.
struct fatal_capture {
  std::string text;
  bool framed = false;
  std::string message;
  size_t points = 0; // recovery points of the thread when the relay began
};
// The capture of the calling thread when a fatal end now goes to a relay
// (null outside one, or inside a recovery point set within it).
fatal_capture *active_capture();

} // namespace qor_internal

#endif // QOR_REPORT_INTERNAL_H
