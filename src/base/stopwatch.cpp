// A CPU stopwatch.

#include "qor.h"

#include <cstdlib>
#include <ctime>

namespace {

// Measures CPU time, not wall time, from one start mark shared by the console and log variants, so
// a new start replaces the earlier one. A start must come before any stop, or the program aborts.
std::clock_t start_time = static_cast<std::clock_t>(START_TIME_UNSET_SENTINEL);

[[noreturn]] void assertion_failed(const char *condition) {
  // abort need not flush stdio buffers, so pending output is written first.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: Assertion `%s' failed.\n", __FILE__, condition);
  std::abort();
}

void start() {
  start_time = std::clock();
  if (start_time == static_cast<std::clock_t>(-1))
    assertion_failed("start_time != (clock_t) -1");
}

double stop() {
  if (start_time == static_cast<std::clock_t>(START_TIME_UNSET_SENTINEL))
    assertion_failed("start_time != START_TIME_UNSET_SENTINEL");
  std::clock_t now = std::clock();
  // With the POSIX value of 1,000,000 ticks per second, 2,500,000 ticks give 2.5. The mark is
  // kept, so a second stop measures from the same start.
  return static_cast<double>(now - start_time) / CLOCKS_PER_SEC;
}

} // namespace

void StartWatch(void) {
  start();
}

void StopWatch(void) {
  std::printf("Total CPU time = %f seconds.\n\n", stop());
}

void StartWatchLog(FILE *log_stream) {
  // Runs before the null test, so timing works without a log.
  start();
  if (!log_stream)
    return;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::fprintf(log_stream, "Stopwatch started on date: %s %s %2d %02d:%02d:%02d %d\n",
               days[t.tm_wday % 7], months[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
               t.tm_year + 1900);
}

void StopWatchLog(FILE *log_stream) {
  double seconds = stop();
  if (log_stream)
    std::fprintf(log_stream, "Total CPU time = %f seconds.\n\n", seconds);
}
