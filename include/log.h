#ifndef QOR_LOG_H
#define QOR_LOG_H

// Reporting: status lines, warnings, fatal errors, progress meters, the log
// copy, the one-line status file and the stop file.
//
// Every printf-style reporter is checked by the compiler: text that comes
// from outside (file names, product values, messages of other programs) is
// passed as a "%s" argument, never as the format.

#include <cstdio>

#if defined(__GNUC__) || defined(__clang__)
#define QOR_PRINTF_FORMAT(fmt_index, first_arg)                                                    \
  __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QOR_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// Level of a message given to qorReport.
typedef enum {
  REPORT_LEVEL_NONE = 1,
  REPORT_LEVEL_LOG = 2,
  REPORT_LEVEL_STATUS = 3,
  REPORT_LEVEL_WARNING = 4,
  REPORT_LEVEL_ERROR = 5
} report_level_t;

// Process-wide reporting state (not locked; single-threaded use).
extern int quietflag;     // 0 normal, 1 quiet, 2 real quiet
extern int logflag;       // non-zero while a log file is in use
extern FILE *fLog;        // the open log, or nullptr
extern char logFile[256]; // name of the log file (at most 255 characters)
extern char logbuf[4096]; // shared scratch text (overwritten by meters and status lines)
extern char errbuf[256];  // scratch text for messages before printErr/qorPrintError
extern report_level_t g_report_level; // default REPORT_LEVEL_WARNING
extern int statusflag;                // non-zero while status-file reporting is on
extern char *g_status_file;           // path of the status file, or nullptr

// Console and log.
void qorPrintStatus(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void qorForcePrintStatus(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void qorPrintToLogOnly(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void qorPrintWarning(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
[[noreturn]] void qorPrintError(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void qorPrintErrorMaybe(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void qorReport(report_level_t level, const char *format, ...) QOR_PRINTF_FORMAT(2, 3);

// Progress meters; line counts from 0, fraction from 0 to 1.
void qorLineMeter(int line, int total);
void qorPercentMeter(double fraction);
void qorRunWatchDog(double interval);
void qorStopWatchDog(void);

// Ends the process with "Interrupted by user." when "stop.txt" exists in the
// temporary directory (the file is deleted first).
void check_stop(void);

// Raw write of a text to the log: no check of logflag, no flush.
void printLog(const char *text);

// Status file.
void set_status_file(const char *path);
void update_status(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
void clear_status_file(void);
void status_on(void);
void status_off(void);

// Assertions. The message is a printf format filled from the further
// arguments; file name and condition text are printed as they are.
void require_function(const char *file, int line, int condition, const char *condition_text,
                      const char *message, ...) QOR_PRINTF_FORMAT(5, 6);
[[noreturn]] void die_function(const char *file, int line, const char *message, ...)
    QOR_PRINTF_FORMAT(3, 4);

#define QOR_REQUIRE(condition, ...)                                                                \
  require_function(__FILE__, __LINE__, (condition) ? 1 : 0, #condition, __VA_ARGS__)
#define QOR_DIE(...) die_function(__FILE__, __LINE__, __VA_ARGS__)

// Prints the text verbatim to standard error (and to the log, which is then
// closed) and ends the process with exit status 1.
[[noreturn]] void printErr(const char *text);

#endif // QOR_LOG_H
