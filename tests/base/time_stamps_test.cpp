// Date and time stamps, and the CPU stopwatch.

#include "qor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Matches `text` against `shape`: '9' is a digit, 'M' the start of an
// English month abbreviation (three letters), 'A' any letter, anything else
// itself.
bool has_shape(const std::string &text, const std::string &shape) {
  static const char *const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::size_t t = 0;
  for (std::size_t s = 0; s < shape.size(); ++s) {
    // Text that ends before the shape does is a mismatch; this check also keeps the reads of
    // text[t] below in range.
    if (t >= text.size())
      return false;
    char c = shape[s];
    if (c == '9') {
      if (!std::isdigit(static_cast<unsigned char>(text[t++])))
        return false;
    } else if (c == 'A') {
      if (!std::isalpha(static_cast<unsigned char>(text[t++])))
        return false;
    } else if (c == 'M') {
      std::string m = text.substr(t, 3);
      const char *hit = m.size() == 3 ? std::strstr(months, m.c_str()) : nullptr;
      // Abbreviations start at multiples of 3 in the table: "Feb" is found at 3 and accepted,
      // whereas "anF" is found at 1, across two months, and refused.
      if (!hit || (hit - months) % 3 != 0)
        return false;
      t += 3;
    } else if (text[t++] != c) {
      return false;
    }
  }
  // Text left over after the shape is used up is a mismatch too.
  return t == text.size();
}

// Copies a malloc'ed string and frees it, so the caller must not use the pointer again.
std::string own(char *s) {
  std::string out = s;
  std::free(s);
  return out;
}

TEST(TimeStamps, Formats) {
  EXPECT_TRUE(has_shape(date_time_stamp(), "99-M-9999, 99:99:99")) << date_time_stamp();
  std::string dir = own(time_stamp_dir());
  EXPECT_TRUE(has_shape(dir, "99-M-9999_99-99-99")) << dir;
  std::string date = own(date_stamp());
  EXPECT_TRUE(has_shape(date, "99-M-9999")) << date;
}

TEST(StopwatchDeathTest, StoppingAnUnstartedWatchAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(StopWatch(), "START_TIME_UNSET_SENTINEL");
}

TEST(Stopwatch, ReportsCpuTime) {
  char *text = nullptr;
  std::size_t size = 0;
  FILE *log = open_memstream(&text, &size);
  StartWatchLog(log);
  StopWatchLog(log);
  // Closing the stream flushes it and brings text and size up to date; the buffer is then ours to
  // free.
  std::fclose(log);
  std::string s = text;
  std::free(text);
  const std::string head = "Stopwatch started on date: ";
  ASSERT_EQ(s.rfind(head, 0), 0u) << s;
  std::size_t nl = s.find('\n');
  std::string when = s.substr(head.size(), nl - head.size());
  // The second shape is for days 1 to 9, which are padded with a space instead of a zero.
  EXPECT_TRUE(has_shape(when, "AAA M 99 99:99:99 9999") ||
              has_shape(when, "AAA M  9 99:99:99 9999"))
      << when;
  // nl + 1 skips the start line, so the total must be all that follows; the shape allows one digit
  // before the point, that is, less than ten seconds.
  EXPECT_TRUE(has_shape(s.substr(nl + 1), "Total CPU time = 9.999999 seconds.\n\n")) << s;

  testing::internal::CaptureStdout();
  StartWatch();
  StopWatch();
  std::fflush(stdout);
  EXPECT_TRUE(
      has_shape(testing::internal::GetCapturedStdout(), "Total CPU time = 9.999999 seconds.\n\n"));
}

} // namespace
