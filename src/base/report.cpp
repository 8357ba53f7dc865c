// Status lines, warnings, fatal errors, progress meters, the log copy, the
// status file, the stop file and assertions.

#include "qor.h"
#include "child_process.h"
#include "output_stage.h"
#include "recovery.h"
#include "report_internal.h"

#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Composes messages and sends them to the console, the log and, for fatal errors, to whatever
// handles the end. The print functions format their arguments, pass the text through
// output_shown_text and write it according to quietflag and logflag. Errors meet in error_frame,
// which hands over to a relay or a recovery point, or else closes the log and exits. Status lines
// and progress meters also poll for the stop file, so these calls may not return. The flags,
// streams and buffers here are plain globals without a lock.
int quietflag = 0;
int logflag = 0;
FILE *fLog = nullptr;
char logFile[256] = "";
char logbuf[4096] = "";
char errbuf[256] = "";
report_level_t g_report_level = REPORT_LEVEL_WARNING;
int statusflag = 0;
char *g_status_file = nullptr;

namespace qor_internal {

// Formats twice: the first pass measures on a copy, because reading a va_list uses it up, and the
// second fills a string of that length. A null format, a formatting error or an empty result gives
// an empty string.
std::string vformat(const char *format, va_list args) {
  if (!format)
    return {};
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return {};
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte is the string's own terminator slot, which vsnprintf fills with a zero.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void emit_error_text(const std::string &message) {
  const std::string text = output_shown_text(message);
  // Under a relay the text is collected, not printed; the relay emits it later, so several threads
  // do not mix their output.
  if (fatal_capture *capture = active_capture()) {
    capture->text += text;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (fLog) {
    std::fwrite(text.data(), 1, text.size(), fLog);
    std::fflush(fLog);
  }
  qor_recovery_note_message(text);
}

size_t saturating_product(size_t size, size_t count) {
  size_t product = 0;
  // A wrapped product would look like a small, valid size; the largest size_t cannot be mistaken
  // for one.
  if (__builtin_mul_overflow(size, count, &product))
    return static_cast<size_t>(-1);
  return product;
}

} // namespace qor_internal

using qor_internal::vformat;

namespace {

// Starts at -1 so that a first report of 0 percent counts as progress (0 - -1 = 1) and is shown.
int g_last_percent = -1;
struct timeval g_spinner_time = {0, 0};
int g_spinner_index = 0;

void write_text(FILE *stream, const std::string &text) {
  if (stream && !text.empty())
    std::fwrite(text.data(), 1, text.size(), stream);
}

void write_log(const std::string &text) {
  if (logflag && fLog) {
    write_text(fLog, text);
    std::fflush(fLog);
  }
}

// A log flag without an open log: drop the flag and say so once, on the console.
void log_guard() {
  if (logflag && !fLog) {
    // Cleared before the warning, because qorPrintWarning calls log_guard again and would
    // otherwise recurse without end.
    logflag = 0;
    qorPrintWarning("Error writing to log file: invalid file pointer\n");
  }
}

// Keeps the shared scratch text in step with the last composed message.
void copy_to_logbuf(const std::string &text) {
  // Longer messages are cut to 4095 bytes, leaving room for the terminator.
  const size_t n = std::min(text.size(), sizeof(logbuf) - 1);
  std::memcpy(logbuf, text.data(), n);
  logbuf[n] = '\0';
}

// A quiet run (-quiet) shows a warning that repeats the one before it once,
// and then how often it came again; the log keeps every one.
std::string g_last_warning;
long g_warning_repeats = 0;

// Prints the pending count, if there is one, and resets it. It runs before a different warning or
// an error is shown, and at exit for repeats that nothing followed.
void report_repeats() {
  if (g_warning_repeats > 0) {
    const std::string text =
        qor_internal::format("(The warning above came %ld more time%s.)\n\n", g_warning_repeats,
                             g_warning_repeats == 1 ? "" : "s");
    write_text(stdout, text);
    std::fflush(stdout);
  }
  g_warning_repeats = 0;
}

// Whether the console shows this warning; a repeat in a quiet run is counted.
bool console_shows_warning(const std::string &message) {
  if (quietflag >= 2)
    return false;
  // For the warnings A, A, A, B in a quiet run, A is shown once, the next two raise the count to
  // 2, and B first prints that count and then itself.
  if (quietflag == 1 && !g_last_warning.empty() && message == g_last_warning) {
    // The static initializer registers the exit handler once, at the first repeat.
    static const bool at_exit = std::atexit(report_repeats) == 0;
    (void)at_exit;
    ++g_warning_repeats;
    return false;
  }
  report_repeats();
  // Outside a quiet run the text is cleared, so a later switch to quiet starts without a warning
  // to compare against.
  g_last_warning = quietflag == 1 ? message : std::string();
  return true;
}

// The log gets the full frame even when the console shows nothing.
void warning_frame(const std::string &message) {
  static const std::string header = "\n** Warning: ********\n";
  static const std::string footer = "** End of warning **\n\n";
  if (!console_shows_warning(message)) {
    write_log(header);
    write_log(message);
    write_log(footer);
    return;
  }
  if (quietflag < 2)
    write_text(stdout, header);
  write_log(header);
  if (quietflag < 2)
    write_text(stdout, message);
  write_log(message);
  if (quietflag < 2) {
    write_text(stdout, footer);
    std::fflush(stdout);
  }
  write_log(footer);
}

[[noreturn]] void error_frame(const std::string &message) {
  // Under a relay nothing is printed here: the bare message is stored and qor_exit_or_recover
  // throws to the relay. Its finish() passes the message to qorPrintError again, which then adds
  // the frame.
  if (qor_internal::fatal_capture *capture = qor_internal::active_capture()) {
    capture->framed = true;
    capture->message = message;
    qor_exit_or_recover(1);
  }
  static const std::string header = "\n** Error: ********\n";
  static const std::string footer = "** End of error **\n\n";
  report_repeats();
  write_text(stdout, header);
  write_log(header);
  write_text(stdout, message);
  write_log(message);
  write_text(stdout, footer);
  std::fflush(stdout);
  write_log(footer);
  if (qor_in_recovery_point()) {
    // The caller survives this error: the log stays open and the status
    // file keeps its line.
    qor_recovery_note_message(message);
    qor_exit_or_recover(1);
  }
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
  // The order matters: clear_status_file frees the path that update_status writes to. The file
  // itself stays, holding "Error".
  update_status("Error");
  clear_status_file();
  std::exit(1);
}

// Character 13 returns the cursor to the line start, so each report overwrites the one before. The
// log gets just the final line, not every step.
void meter_output(const std::string &text, bool final_line) {
  copy_to_logbuf(text);
  if (quietflag == 0) {
    std::printf("%c%s", 13, text.c_str());
    std::fflush(nullptr);
  }
  if (logflag && final_line)
    printLog((text + "\n").c_str());
}

} // namespace

void qorPrintStatus(const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  const std::string message = output_shown_text(vformat(format, args));
  va_end(args);
  if (quietflag == 0) {
    write_text(stdout, message);
    std::fflush(stdout);
  }
  write_log(message);
  // Comes last, so the message is already out if a stop request ends the run here.
  check_stop();
}

// Ignores quietflag and, unlike qorPrintStatus, does not look for the stop file.
void qorForcePrintStatus(const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  const std::string message = output_shown_text(vformat(format, args));
  va_end(args);
  write_text(stdout, message);
  write_log(message);
}

void qorPrintToLogOnly(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = output_shown_text(vformat(format, args));
  va_end(args);
  write_log(message);
}

void qorPrintWarning(const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  const std::string message = output_shown_text(vformat(format, args));
  va_end(args);
  warning_frame(message);
}

void qorPrintError(const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  const std::string message = output_shown_text(vformat(format, args));
  va_end(args);
  error_frame(message);
}

void qorPrintErrorMaybe(const char *format, ...) {
  if (g_report_level == REPORT_LEVEL_NONE)
    return;
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  // The finished text goes through "%s" so that percent signs in it are not read as conversions.
  qorPrintError("%s", message.c_str());
}

void qorReport(report_level_t level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  copy_to_logbuf(message);
  switch (level) {
  case REPORT_LEVEL_LOG:
    qorPrintToLogOnly("%s", message.c_str());
    break;
  case REPORT_LEVEL_STATUS:
    qorPrintStatus("%s", message.c_str());
    break;
  case REPORT_LEVEL_WARNING:
    qorPrintWarning("%s", message.c_str());
    break;
  case REPORT_LEVEL_ERROR:
    // Does not return, so control never falls through to the default case.
    qorPrintError("%s", message.c_str());
  default:
    break;
  }
}

void qorLineMeter(int line, int total) {
  const long long n = static_cast<long long>(line) + 1;
  const bool final_line = n == total;
  if (!(n == 1 || n % 128 == 0 || final_line))
    return;
  const std::string text =
      qor_internal::format("Process%s %5lld of %5d lines.%s", final_line ? "ed " : "ing", n, total,
                           final_line ? "\n" : "");
  meter_output(text, final_line);
  if (n % 640 == 0 || final_line)
    check_stop();
}

void qorPercentMeter(double fraction) {
  if (!std::isfinite(fraction))
    return;
  const double scaled = std::trunc(fraction * 100.0);
  // Clamped first, since converting a double outside the range of int is undefined.
  const int p =
      scaled > 1e9 ? 1000000000 : (scaled < -1e9 ? -1000000000 : static_cast<int>(scaled));
  const int d = p - g_last_percent;
  // Stored even when the value falls, so a new meter can follow a finished one: after 100, a 0
  // prints nothing but resets the base, and 1 is shown again.
  g_last_percent = p;
  if (d <= 0)
    return;
  const std::string text = qor_internal::format("Processed %3d%%%s", p, p == 100 ? "\n" : "");
  meter_output(text, p == 100);
  if (p % 10 == 0)
    check_stop();
}

void qorRunWatchDog(double interval) {
  static const char frames[4] = {'|', '/', '-', '\\'};
  struct timeval now;
  gettimeofday(&now, nullptr);
  // The microsecond part may be negative: from 5.9 s to 7.1 s it is 2 - 0.8 = 1.2. The zero start
  // time makes the first call draw at once for ordinary intervals.
  const double elapsed = static_cast<double>(now.tv_sec - g_spinner_time.tv_sec) +
                         static_cast<double>(now.tv_usec - g_spinner_time.tv_usec) * 1e-6;
  if (elapsed > interval) {
    // The escape sequence hides the cursor while the spinner turns; qorStopWatchDog blanks the
    // last frame and shows the cursor again.
    std::printf("%c[?25l%c%c", 27, 13, frames[g_spinner_index]);
    std::fflush(stdout);
    g_spinner_index = (g_spinner_index + 1) % 4;
    g_spinner_time = now;
  }
}

void qorStopWatchDog(void) {
  std::printf("%c %c[?25h\n", 13, 27);
  std::fflush(stdout);
}

void check_stop(void) {
  for (const char *dir : {get_qor_tmp_dir(), get_qor_stop_dir()}) {
    if (!dir || !*dir)
      continue;
    std::string path = dir;
    path += "/stop.txt";
    copy_to_logbuf(path);
    if (fileExists(path.c_str())) {
      // Removed before the error, which does not return; a file left behind would stop the next
      // run as well.
      std::remove(path.c_str());
      qorPrintError("Interrupted by user.\n");
    }
  }
}

void printLog(const char *text) {
  if (fLog && text)
    std::fputs(text, fLog);
}

void set_status_file(const char *path) {
  if (path && *path) {
    // Copied before the old path is freed, so passing g_status_file itself works.
    char *copy = STRDUP(path);
    FREE(g_status_file);
    g_status_file = copy;
    statusflag = 1;
  } else if (g_status_file) {
    FREE(g_status_file);
    g_status_file = nullptr;
    statusflag = 0;
  }
}

void update_status(const char *format, ...) {
  if (!statusflag || !g_status_file || !*g_status_file)
    return;
  va_list args;
  va_start(args, format);
  const std::string message = vformat(format, args);
  va_end(args);
  // Mode "w" empties the file, so it holds just the latest status. A file that cannot be opened is
  // skipped silently.
  FILE *status = std::fopen(g_status_file, "w");
  if (!status)
    return;
  write_text(status, message);
  std::fclose(status);
}

void clear_status_file(void) {
  if (g_status_file) {
    FREE(g_status_file);
    g_status_file = nullptr;
    statusflag = 0;
  }
}

void status_on(void) {
  // Sets the flag alone; update_status still writes nothing until a path is set.
  statusflag = 1;
}
void status_off(void) {
  statusflag = 0;
}

void require_function(const char *file, int line, int condition, const char *condition_text,
                      const char *message, ...) {
  if (condition)
    return;
  va_list args;
  va_start(args, message);
  const std::string filled = vformat(message, args);
  va_end(args);
  const std::string text = qor_internal::format("%s:%d: failed assertion `%s'\n", file ? file : "",
                                                line, condition_text ? condition_text : "") +
                           filled;
  // The condition text may hold a percent sign, as in `n % 2 == 0`, so it must not serve as the
  // format.
  qorPrintError("%s", text.c_str());
}

void die_function(const char *file, int line, const char *message, ...) {
  va_list args;
  va_start(args, message);
  const std::string filled = vformat(message, args);
  va_end(args);
  const std::string text =
      qor_internal::format("At source file %s line %d: ", file ? file : "", line) + filled;
  qorPrintError("%s", text.c_str());
}

void printErr(const char *message) {
  const std::string text = output_shown_text(message ? message : "");
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  if (fLog) {
    std::fputs(text.c_str(), fLog);
    std::fclose(fLog);
    // The log writers test for null, so they skip the closed stream if a caller survives this end.
    fLog = nullptr;
  }
  qor_exit_or_recover(1);
}
