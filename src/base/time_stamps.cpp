// Date and time stamps for banners and directory names. Month names are
// English whatever the locale, so names and logs look the same everywhere.

#include "qor.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::string format_stamp(bool with_time, const char *date_time_sep, char time_sep) {
  std::tm t = local_now();
  char text[64];
  // The `% 12` keeps the month index inside kMonths, and tm_year counts from 1900. n is the length
  // of the date, where the time is appended: 5 March 2024 gives "05-Mar-2024" and n = 11.
  int n = std::snprintf(text, sizeof text, "%02d-%s-%d", t.tm_mday, kMonths[t.tm_mon % 12],
                        t.tm_year + 1900);
  if (with_time)
    std::snprintf(text + n, sizeof text - n, "%s%02d%c%02d%c%02d", date_time_sep, t.tm_hour,
                  time_sep, t.tm_min, time_sep, t.tm_sec);
  return text;
}

char *new_text(const std::string &s) {
  char *out = static_cast<char *>(MALLOC(s.size() + 1));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

} // namespace

// The text sits in one static buffer, so the next call overwrites it and the caller must not free
// it.
const char *date_time_stamp(void) {
  static char text[32];
  std::string s = format_stamp(true, ", ", ':');
  strncpy_safe(text, s.c_str(), sizeof text);
  return text;
}

// The caller owns the returned heap copy.
char *date_stamp(void) {
  return new_text(format_stamp(false, "", ':'));
}

// Avoids colons, commas and spaces so that the stamp suits a directory name, as in
// "05-Mar-2024_14-07-09".
char *time_stamp_dir(void) {
  return new_text(format_stamp(true, "_", '-'));
}
