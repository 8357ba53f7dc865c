// Dates and times: conversions between calendar dates, ordinal dates,
// times of day and second counts from the system's epochs; parsers of the
// date texts of the product formats; printers and stamps.

#include "date_time.h"
#include "qor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

// Second counts are reached through ordinal dates (a year plus a day of year): a calendar date
// goes through date_ymd2jd and then seconds_since, and split_seconds followed by date_jd2ymd leads
// back. add_time and sub_time work on the calendar fields directly and carry or borrow from the
// second up to the year. The parsers cut fixed columns out of a text with field and convert them
// either with scan_into, which keeps the old value when there are no digits, or with to_int, which
// then gives 0. A count that cannot be placed in the calendar comes back as kUnsetInt in the
// integer fields and NaN in the second, so callers test for that before converting further.
const int monthStart_leap[13] = {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336, 367};
// Entry m - 1 is the day of year on which month m starts, so 1 March is day 60 here and 61 in a
// leap year. The 13th entry is the day after 31 December.
const int monthStart_nonleap[13] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

namespace {

// Marks an integer field that has no value. Test a year against it before handing the date to
// date_jd2ymd, because check_year reports such a year as an error.
constexpr int kUnsetInt = -999999999;
constexpr int kEarliestYear = 1536;
constexpr double kDaySeconds = 86400.0;
// 400 Gregorian years: the calendar repeats after this many days.
constexpr int64_t kCycleDays = 146097;
constexpr double kCycleSeconds = 146097.0 * 86400.0;
// Amounts beyond this (about 31 million years) are not times; they give an
// unset result instead of an endless or overflowing walk through the calendar.
constexpr double kAbsurdSeconds = 1e15;

const char *const kMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_leap(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int year_days(int64_t year) {
  return is_leap(year) ? 366 : 365;
}

// Rounds towards minus infinity, where the built-in division rounds towards zero: -1 / 12 gives 0,
// floor_div(-1, 12) gives -1. normalise_month needs this for month 0 and below.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

// Days of the years before `year`, counted from year 0 (proleptic).
int64_t days_before_year(int64_t year) {
  // Each rounded-up quotient counts the multiples of 4, 100 or 400 from year 0 to year - 1, year 0
  // included. For year 1 this is 365 + 1 - 1 + 1 = 366, since year 0 is a leap year.
  return 365 * year + floor_div(year + 3, 4) - floor_div(year + 99, 100) +
         floor_div(year + 399, 400);
}

// Sum of the lengths of the years from `first` to `last_excl` - 1; empty
// (0) when last_excl <= first.
int64_t days_of_years(int64_t first, int64_t last_excl) {
  if (last_excl <= first)
    return 0;
  return days_before_year(last_excl) - days_before_year(first);
}

// Month length for month 1..12 of the given year.
int month_days(int month, int64_t year) {
  // Slot 0 is padding so that the month number is the index. February is answered before the table
  // is read, and the caller must already have brought the month into 1..12.
  static const int kDim[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2)
    return is_leap(year) ? 29 : 28;
  return kDim[month];
}

void check_year(int year) {
  if (year < kEarliestYear)
    qorPrintError("The gregorian calender was not used before year %d!\n", year);
}

// Splits a second count from the start of epoch_year into an ordinal date
// and a time of day.
void split_seconds(double secs, int epoch_year, ordinal_date *date, clock_time *time) {
  // This test has to come before the integer casts below, because casting a NaN or an infinity to
  // an integer is undefined. Both outputs are filled with markers, so a caller can recognise the
  // case from the year alone.
  if (!std::isfinite(secs) || std::fabs(secs) > kAbsurdSeconds) {
    date->year = kUnsetInt;
    date->day_of_year = kUnsetInt;
    time->hour = kUnsetInt;
    time->minute = kUnsetInt;
    time->second = NAN;
    return;
  }
  int64_t year = epoch_year;
  double rest = secs;
  // A count of -5 becomes day 1 of the epoch year, 00:00 and second -5. seconds_since turns these
  // fields back into -5, so the round trip holds although the fields are not a normal time of day.
  if (rest < 0) {
    // Before the epoch: stays in the epoch year with a negative second.
    date->year = epoch_year;
    date->day_of_year = 1;
    time->hour = 0;
    time->minute = 0;
    time->second = rest;
    return;
  }
  // Whole 400-year cycles are removed in one step, so the year-by-year loop below has at most
  // about 400 years to walk, however large the count is. The leap year pattern is the same after
  // the jump.
  if (rest >= kCycleSeconds) {
    double cycles = std::floor(rest / kCycleSeconds);
    rest -= cycles * kCycleSeconds;
    year += static_cast<int64_t>(cycles) * 400;
    if (rest < 0) { // guard against rounding of the division
      rest += kCycleSeconds;
      year -= 400;
    }
  }
  while (rest >= year_days(year) * kDaySeconds) {
    rest -= year_days(year) * kDaySeconds;
    ++year;
  }
  // The rest is not negative here, so the cast rounds down; the 1 is added because days of year
  // start at 1. With epoch 1985, 5400000 s is 62.5 days: day 63, a rest of 43200 s, hence 12:00 on
  // 4 March.
  int doy = static_cast<int>(rest / kDaySeconds) + 1;
  rest -= (doy - 1) * kDaySeconds;
  int hour = static_cast<int>(rest / 3600.0);
  rest -= hour * 3600.0;
  int minute = static_cast<int>(rest / 60.0);
  rest -= minute * 60.0;
  date->year = static_cast<int>(year);
  date->day_of_year = doy;
  time->hour = hour;
  time->minute = minute;
  time->second = rest;
}

// Inverse of split_seconds for the same epoch year. Day 1 adds nothing, so day 2 of the epoch year
// at 3600 s gives 90000.
double seconds_since(int epoch_year, const ordinal_date *date, double sec_of_day) {
  double days = static_cast<double>(days_of_years(epoch_year, date->year));
  return (days + (static_cast<double>(date->day_of_year) - 1.0)) * kDaySeconds + sec_of_day;
}

// Seconds relative to 00:00 of 31 December of (base - 1), counting whole
// years on both sides of the base year.
double signed_seconds_since(int base, const calendar_date *date, const clock_time *time) {
  ordinal_date od;
  date_ymd2jd(date, &od);
  // For a year before the base the days in between are subtracted and the day of year is added
  // back: with base 1990, 31 December 1989 gives -365 + 365 = 0, and 1 January 1990 gives 1 day.
  int64_t days =
      date->year >= base ? days_of_years(base, date->year) : -days_of_years(date->year, base);
  return (static_cast<double>(days) + od.day_of_year) * kDaySeconds + date_hms2sec(time);
}

// Brings a month outside 1..12 into range by carrying whole years.
void normalise_month(calendar_date *date) {
  if (date->month >= 1 && date->month <= 12)
    return;
  // Works on a zero-based month in 64 bits, so that the subtraction cannot overflow. Month 14
  // becomes month 2 of the next year; month 0 becomes month 12 of the year before.
  int64_t m = static_cast<int64_t>(date->month) - 1;
  int64_t years = floor_div(m, 12);
  date->year = static_cast<int>(date->year + years);
  date->month = static_cast<int>(m - years * 12 + 1);
}

// ---- text fields ----------------------------------------------------------------

// Characters first..last (0-based, inclusive) of the text, cut at its end.
std::string field(const char *s, size_t first, size_t last) {
  // A null text, or one that ends before the field, gives an empty string. The parsers therefore
  // need no length checks of their own, and a field cut short by the end of the text is read with
  // what is left of it.
  if (!s)
    return {};
  size_t len = std::strlen(s);
  if (first >= len)
    return {};
  return std::string(s + first, std::min(last + 1, len) - first);
}

// "%d" scan: skips leading white space, takes an optional sign and digits;
// false when there are no digits.
bool scan_int(const std::string &f, long long *out) {
  // from_chars accepts a minus sign but neither white space nor a plus sign, so both are skipped
  // by hand. Characters after the digits are ignored: "12:" reads as 12.
  size_t i = 0;
  while (i < f.size() && std::isspace(static_cast<unsigned char>(f[i])))
    ++i;
  if (i < f.size() && f[i] == '+')
    ++i;
  const char *b = f.data() + i;
  const char *e = f.data() + f.size();
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  // from_chars leaves v untouched on overflow, so the sign character decides which limit applies.
  // A number that fits long long but not int, such as 99999999999, is cut by the clamp further
  // down.
  if (r.ec == std::errc::result_out_of_range) {
    // Saturate like the C library does.
    v = (b < e && *b == '-') ? INT32_MIN : INT32_MAX;
  } else if (r.ec != std::errc()) {
    // The output is left as it was; scan_seconds relies on this to keep a fraction of 0.
    return false;
  }
  *out = std::clamp<long long>(v, INT32_MIN, INT32_MAX);
  return true;
}

// "%d" scan into an int field: a field without digits leaves it unchanged.
void scan_into(const std::string &f, int *target) {
  long long v;
  if (scan_int(f, &v))
    *target = static_cast<int>(v);
}

// atoi-style: 0 when there are no digits.
long long to_int(const std::string &f) {
  long long v;
  return scan_int(f, &v) ? v : 0;
}

// Whole seconds plus a fraction field of `digits` digits. A seconds field
// without digits leaves the time's second unchanged; a fraction field
// without digits counts as 0.
void scan_seconds(const std::string &whole, const std::string &frac, double scale,
                  clock_time *time) {
  long long s;
  if (!scan_int(whole, &s))
    return;
  long long f = 0;
  if (!frac.empty())
    scan_int(frac, &f);
  // The divisor is fixed by the caller and not by the number of digits found, so it must match the
  // full width of the fraction field: "07" and "250" with scale 1000 give 7.25.
  time->second = static_cast<double>(s) + static_cast<double>(f) / scale;
}

// Month name (three letters, any case): 1..12; 0 for an empty field; -1
// for an unknown name.
int month_from_name(const std::string &f) {
  if (f.empty())
    return 0;
  if (f.size() == 3) {
    char up[3];
    for (int i = 0; i < 3; ++i)
      up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
    for (int m = 0; m < 12; ++m) {
      const char *n = kMonthAbbrev[m];
      if (up[0] == std::toupper(n[0]) && up[1] == std::toupper(n[1]) && up[2] == std::toupper(n[2]))
        return m + 1;
    }
  }
  return -1;
}

// An unknown name keeps the month as it was, but a text too short to contain the name sets it to
// 0. date_ymd2jd later reports that month as invalid and leaves the day of year unset.
void scan_month_name(const std::string &f, calendar_date *date) {
  int m = month_from_name(f);
  if (m >= 0)
    date->month = m;
}

// DD-MON-YYYY, hh:mm:ss
void parse_dmy_whole(const char *str, calendar_date *date, clock_time *time) {
  // The separator columns 2, 6, 11, 12, 15 and 18 are skipped without being checked, and anything
  // after column 20, such as a fraction of a second, is dropped.
  scan_into(field(str, 0, 1), &date->day);
  scan_month_name(field(str, 3, 5), date);
  scan_into(field(str, 7, 10), &date->year);
  scan_into(field(str, 13, 14), &time->hour);
  scan_into(field(str, 16, 17), &time->minute);
  scan_seconds(field(str, 19, 20), {}, 1.0, time);
}

// Besides filling the date and time, this rewrites the caller's text in place. The replacement
// takes 22 bytes with its terminator, so the buffer must be that large even though it holds three
// characters on entry; a string literal must not be passed.
bool replace_unset_text(char *str, calendar_date *date, clock_time *time) {
  if (!str || std::strcmp(str, "???") != 0)
    return false;
  std::strcpy(str, "01-Jan-1900, 00:00:00");
  date->year = 1900;
  date->month = 1;
  date->day = 1;
  time->hour = 0;
  time->minute = 0;
  time->second = 0.0;
  return true;
}

} // namespace

// ---- conversions -------------------------------------------------------------------

int date_getDaysInYear(int year) {
  check_year(year);
  return year_days(year);
}

void date_ymd2jd(const calendar_date *in, ordinal_date *out) {
  check_year(in->year);
  // Only a month out of range stops the conversion, since the month indexes the table. An odd day
  // is simply added to the start of its month, so the day of year then runs on into a later month.
  if (in->month > 12 || in->month < 1 || in->day > 31)
    qorPrintStatus("Invalid month '%d' or day '%d' passed to date_ymd2jd!\n", in->month, in->day);
  out->year = in->year;
  if (in->month < 1 || in->month > 12) {
    out->day_of_year = kUnsetInt;
    return;
  }
  const int *start = is_leap(in->year) ? monthStart_leap : monthStart_nonleap;
  out->day_of_year = start[in->month - 1] - 1 + in->day;
}

void date_jd2ymd(const ordinal_date *in, calendar_date *out) {
  check_year(in->year);
  if (in->day_of_year > year_days(in->year))
    qorPrintError("Invalid julian day '%d' passed to date_jd2ymd!\n", in->day_of_year);
  const int *start = is_leap(in->year) ? monthStart_leap : monthStart_nonleap;
  out->year = in->year;
  // Zero and negative days also take this branch. The search below therefore starts with a day of
  // at least start[1] and ends at month 2 at the latest, without running off the front of the
  // table.
  if (in->day_of_year < start[1]) {
    out->month = 1;
    out->day = in->day_of_year;
    return;
  }
  // Searches back from December for the last month that starts on or before the day. Day 60 is 29
  // February in a leap year, where March starts at 61, and 1 March otherwise.
  int m = 12;
  while (start[m - 1] > in->day_of_year)
    --m;
  out->month = m;
  out->day = in->day_of_year - start[m - 1] + 1;
}

// Gives the same number as date_ymd2jd for a valid date, but without its messages or its check of
// the year. The cap at 12 keeps month_days within its table; a month below 2 adds nothing to the
// day.
int date_ymd2gmt(const calendar_date *date) {
  int doy = date->day;
  int last = std::min(date->month - 1, 12);
  for (int m = 1; m <= last; ++m)
    doy += month_days(m, date->year);
  return doy;
}

// The fields need not be in range: minute 75 counts as 4500 s. A NaN second makes the whole result
// NaN, which split_seconds then turns into unset fields.
double date_hms2sec(const clock_time *time) {
  return (time->hour * 60.0 + time->minute) * 60.0 + time->second;
}

void date_sec2hms(double sec_of_day, clock_time *time) {
  if (!std::isfinite(sec_of_day) || std::fabs(sec_of_day) > kAbsurdSeconds) {
    time->hour = kUnsetInt;
    time->minute = kUnsetInt;
    time->second = NAN;
    return;
  }
  // Hours do not wrap at 24, so 90000 s gives 25:00:00. Truncation towards zero gives the parts of
  // a negative count the same sign: -3661 s becomes -1, -1, -1, which date_hms2sec adds up to
  // -3661 again.
  double hours = std::trunc(sec_of_day / 3600.0);
  double rest = sec_of_day - hours * 3600.0;
  double minutes = std::trunc(rest / 60.0);
  // Counts that pass the test above can still exceed the int range in hours (1e15 s is about
  // 2.8e11 hours), and casting such a double would be undefined.
  time->hour = static_cast<int>(std::clamp(hours, double(INT32_MIN), double(INT32_MAX)));
  time->minute = static_cast<int>(minutes);
  time->second = rest - minutes * 60.0;
}

double date2sec(const ordinal_date *date, const clock_time *time) {
  return seconds_since(1900, date, date_hms2sec(time));
}

void sec2date(double secs, ordinal_date *date, clock_time *time) {
  split_seconds(secs, 1900, date, time);
}

// Counts from 1985, while date2sec and sec2date count from 1900. The two scales lie 31046 days
// apart, so a count must go back through seconds2date and not through sec2date.
double date2seconds(const ordinal_date *date, double sec_of_day) {
  return seconds_since(1985, date, sec_of_day);
}

void seconds2date(double secs, calendar_date *date, clock_time *time) {
  ordinal_date od;
  split_seconds(secs, 1985, &od, time);
  if (od.year == kUnsetInt) {
    date->year = date->month = date->day = kUnsetInt;
    return;
  }
  date_jd2ymd(&od, date);
}

// Whole days with 1 January 1950 as day 0; day 32 of 1951 gives 365 + 32 - 1 = 396.
int date_getMJD(const ordinal_date *date) {
  return static_cast<int>(days_of_years(1950, date->year) + date->day_of_year - 1);
}

double date_getJD(const calendar_date *date) {
  double y, month_term;
  // January and February are counted as the last months of the year before, which puts the leap
  // day at the end of the counted year. For 1 January 2000, y is 1999 and the month term 336, and
  // the result is 2451544.5, the Julian date at 0 h.
  if (date->month == 1 || date->month == 2) {
    y = date->year - 1;
    month_term = date->month == 1 ? 336 : 367;
  } else {
    y = date->year;
    month_term = std::floor((date->month - 2) * 30.59);
  }
  return date->day + 1721088.5 + std::floor(365.25 * y) + std::floor(y / 400) -
         std::floor(y / 100) + month_term;
}

double timeSince(const calendar_date *date, const clock_time *time, int base_year) {
  ordinal_date od;
  date_ymd2jd(date, &od);
  // Every year counted must be Gregorian; the earliest counted is the base.
  if (date->year > base_year)
    check_year(base_year);
  // The day of year is added without subtracting 1, so 00:00 on 1 January of the base year gives
  // 86400 and not 0, a day more than seconds_since gives for the same epoch.
  double days = static_cast<double>(days_of_years(base_year, date->year));
  return (days + od.day_of_year) * kDaySeconds + date_hms2sec(time);
}

double date_difference(const calendar_date *date1, const clock_time *time1,
                       const calendar_date *date2, const clock_time *time2) {
  return std::fabs(time_difference(date1, time1, date2, time2));
}

double time_difference(const calendar_date *date1, const clock_time *time1,
                       const calendar_date *date2, const clock_time *time2) {
  // Positive when the first time is the later one. Both counts start from the same instant, so the
  // choice of 1990 cancels out.
  return signed_seconds_since(1990, date1, time1) - signed_seconds_since(1990, date2, time2);
}

int compare_time(const calendar_date *date1, const clock_time *time1, const calendar_date *date2,
                 const clock_time *time2) {
  // The first field that differs decides, and nothing is normalised: 23:60 on one day sorts before
  // 00:00 on the next. A NaN second is neither smaller nor larger, so it compares as equal.
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  int c;
  if ((c = cmp(date1->year, date2->year)))
    return c;
  if ((c = cmp(date1->month, date2->month)))
    return c;
  if ((c = cmp(date1->day, date2->day)))
    return c;
  if ((c = cmp(time1->hour, time2->hour)))
    return c;
  if ((c = cmp(time1->minute, time2->minute)))
    return c;
  return cmp(time1->second, time2->second);
}

void add_time(double seconds, calendar_date *date, clock_time *time) {
  // Each of the two functions hands a negative amount to the other with its sign turned, so both
  // loops below deal with one direction only. An amount that is not a usable time sets the second
  // to NaN and leaves the other fields alone.
  if (seconds < 0) {
    sub_time(-seconds, date, time);
    return;
  }
  if (!std::isfinite(seconds) || seconds > kAbsurdSeconds) {
    time->second = NAN;
    return;
  }
  double sec = time->second + seconds;
  if (std::fabs(sec) > kAbsurdSeconds) {
    // An absurd second on entry would walk the calendar without end.
    time->second = NAN;
    return;
  }
  // Written as a negated comparison so that a NaN second also ends here instead of reaching the
  // integer cast below.
  if (!(sec >= 60.0)) {
    time->second = sec;
    return;
  }
  double rest = std::fmod(sec, 60.0);
  // The carry stops at the first field that can take it, and the fields above stay untouched.
  // Adding 15 s to 23:59:50 on 31 December 1999 gives second 5, minute 60, hour 24 and day 32,
  // which the month loop turns into 1 January 2000.
  int64_t minute = time->minute + static_cast<int64_t>((sec - rest) / 60.0);
  time->second = rest;
  if (minute < 60) {
    time->minute = static_cast<int>(minute);
    return;
  }
  int64_t hour = time->hour + minute / 60;
  time->minute = static_cast<int>(minute % 60);
  if (hour < 24) {
    time->hour = static_cast<int>(hour);
    return;
  }
  int64_t day = date->day + hour / 24;
  time->hour = static_cast<int>(hour % 24);

  normalise_month(date);
  int64_t year = date->year;
  int month = date->month;
  // Without these jumps the largest accepted amount would walk hundreds of millions of months. The
  // extra 31 keeps the day positive after a subtraction.
  while (day > kCycleDays + 31) {
    day -= kCycleDays;
    year += 400;
  }
  while (day > month_days(month, year)) {
    day -= month_days(month, year);
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  date->year = static_cast<int>(year);
  date->month = month;
  date->day = static_cast<int>(day);
}

void sub_time(double seconds, calendar_date *date, clock_time *time) {
  if (seconds < 0) {
    add_time(-seconds, date, time);
    return;
  }
  if (!std::isfinite(seconds) || seconds > kAbsurdSeconds) {
    time->second = NAN;
    return;
  }
  double sec = time->second - seconds;
  if (std::fabs(sec) > kAbsurdSeconds) {
    time->second = NAN;
    return;
  }
  if (!(sec < 0.0)) {
    time->second = sec;
    return;
  }
  // Borrow whole minutes until the second is no longer negative.
  double borrow = std::ceil(-sec / 60.0);
  sec += borrow * 60.0;
  // Rounding in the division can leave the borrow one minute short.
  if (sec < 0) {
    sec += 60.0;
    borrow += 1;
  }
  time->second = sec;
  int64_t minute = time->minute - static_cast<int64_t>(borrow);
  if (minute >= 0) {
    time->minute = static_cast<int>(minute);
    return;
  }
  // Rounds the borrow up to whole hours: minute -1 and minute -60 borrow one hour and become 59
  // and 0, minute -61 borrows two. The day borrow below works the same way with 24.
  int64_t hborrow = (-minute + 59) / 60;
  time->minute = static_cast<int>(minute + hborrow * 60);
  int64_t hour = time->hour - hborrow;
  if (hour >= 0) {
    time->hour = static_cast<int>(hour);
    return;
  }
  int64_t dborrow = (-hour + 23) / 24;
  time->hour = static_cast<int>(hour + dborrow * 24);
  int64_t day = date->day - dborrow;

  normalise_month(date);
  int64_t year = date->year;
  int month = date->month;
  while (day < -kCycleDays) {
    day += kCycleDays;
    year -= 400;
  }
  // Day 0 is the last day of the month before, so the month steps back first and its length is
  // added afterwards. Taking 10 s from 00:00:05 on 1 March 2000 reaches day 0, then 29 February at
  // 23:59:55.
  while (day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    day += month_days(month, year);
  }
  date->year = static_cast<int>(year);
  date->month = month;
  date->day = static_cast<int>(day);
}

void average_ymdTimes(const calendar_date *date1, const calendar_date *date2,
                      const clock_time *time1, const clock_time *time2, calendar_date *ave_date,
                      clock_time *ave_time) {
  ordinal_date o1, o2, oa;
  date_ymd2jd(date1, &o1);
  date_ymd2jd(date2, &o2);
  double mid = (date2sec(&o1, time1) + date2sec(&o2, time2)) / 2.0;
  sec2date(mid, &oa, ave_time);
  if (oa.year == kUnsetInt) {
    // An unset (NaN) time on either side: no mid-point to name.
    ave_date->year = ave_date->month = ave_date->day = kUnsetInt;
    return;
  }
  date_jd2ymd(&oa, ave_date);
}

void get_current_date(calendar_date *date, clock_time *time) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Gives the local time zone and not UTC. The tm fields count years from 1900 and months from 0,
  // hence the additions.
  localtime_r(&now, &tm);
  date->year = tm.tm_year + 1900;
  date->month = tm.tm_mon + 1;
  date->day = tm.tm_mday;
  time->hour = tm.tm_hour;
  time->minute = tm.tm_min;
  time->second = tm.tm_sec;
}

double seconds_from_str(char *str) {
  calendar_date date{};
  clock_time time{};
  ordinal_date od;
  parse_date(str, &date, &time);
  date_ymd2jd(&date, &od);
  return date2sec(&od, &time);
}

// ---- parsers --------------------------------------------------------------------------

void parse_ymdTime(const char *str, calendar_date *date, clock_time *time) {
  date->year = static_cast<int>(to_int(field(str, 0, 3)));
  date->month = static_cast<int>(to_int(field(str, 4, 5)));
  date->day = static_cast<int>(to_int(field(str, 6, 7)));
  time->hour = static_cast<int>(to_int(field(str, 8, 9)));
  time->minute = static_cast<int>(to_int(field(str, 10, 11)));
  // Seconds and milliseconds are read as one five-digit number: "07250" gives 7.25.
  time->second = static_cast<double>(to_int(field(str, 12, 16))) / 1000.0;
}

// Same columns as parse_ymdTime, but a field without digits keeps the value the caller had in it,
// so the structs should be set before the call.
void date_dssr2date(const char *str, calendar_date *date, clock_time *time) {
  scan_into(field(str, 0, 3), &date->year);
  scan_into(field(str, 4, 5), &date->month);
  scan_into(field(str, 6, 7), &date->day);
  scan_into(field(str, 8, 9), &time->hour);
  scan_into(field(str, 10, 11), &time->minute);
  scan_seconds(field(str, 12, 13), field(str, 14, 16), 1000.0, time);
}

void date_alos2date(const char *str, calendar_date *date, clock_time *time) {
  scan_into(field(str, 0, 3), &date->year);
  scan_into(field(str, 4, 5), &date->month);
  scan_into(field(str, 6, 7), &date->day);
  scan_into(field(str, 9, 10), &time->hour);
  scan_into(field(str, 12, 13), &time->minute);
  scan_seconds(field(str, 15, 16), field(str, 18, 20), 1000.0, time);
}

void date_terrasar2date(const char *str, calendar_date *date, clock_time *time) {
  scan_into(field(str, 0, 3), &date->year);
  scan_into(field(str, 5, 6), &date->month);
  scan_into(field(str, 8, 9), &date->day);
  scan_into(field(str, 11, 12), &time->hour);
  scan_into(field(str, 14, 15), &time->minute);
  scan_seconds(field(str, 17, 18), field(str, 20, 25), 1000000.0, time);
}

void date_sirc2date(const char *str, calendar_date *date, clock_time *time) {
  scan_into(field(str, 0, 3), &date->year);
  scan_into(field(str, 5, 6), &date->month);
  scan_into(field(str, 8, 9), &date->day);
  scan_into(field(str, 11, 12), &time->hour);
  scan_into(field(str, 14, 15), &time->minute);
  scan_seconds(field(str, 17, 18), field(str, 20, 22), 1000.0, time);
}

// A single separator stands between year and hour here, so the time starts one column earlier than
// in parse_dmy_whole.
void date_dssr2time(const char *str, calendar_date *date, clock_time *time) {
  scan_into(field(str, 0, 1), &date->day);
  scan_month_name(field(str, 3, 5), date);
  scan_into(field(str, 7, 10), &date->year);
  scan_into(field(str, 12, 13), &time->hour);
  scan_into(field(str, 15, 16), &time->minute);
  scan_seconds(field(str, 18, 19), field(str, 21, 23), 1000.0, time);
}

void parse_DMYdate(const char *str, calendar_date *date, clock_time *time) {
  parse_dmy_whole(str, date, time);
}

void parse_date(char *str, calendar_date *date, clock_time *time) {
  if (replace_unset_text(str, date, time))
    return;
  parse_dmy_whole(str, date, time);
}

void vorn2date(char *str, calendar_date *date, clock_time *time) {
  if (replace_unset_text(str, date, time))
    return;
  // The month name comes first in this layout. A day padded with a blank is read correctly because
  // scan_int skips leading white space.
  scan_month_name(field(str, 0, 2), date);
  scan_into(field(str, 4, 5), &date->day);
  scan_into(field(str, 7, 10), &date->year);
  scan_into(field(str, 12, 13), &time->hour);
  scan_into(field(str, 15, 16), &time->minute);
  scan_seconds(field(str, 18, 19), {}, 1.0, time);
}

void date_ppr2date(const char *str, ordinal_date *date, clock_time *time) {
  scan_into(field(str, 0, 3), &date->year);
  scan_into(field(str, 5, 7), &date->day_of_year);
  scan_into(field(str, 9, 10), &time->hour);
  scan_into(field(str, 12, 13), &time->minute);
  scan_seconds(field(str, 15, 16), field(str, 18, 20), 1000.0, time);
}

void parse_refTime(const char *str, ordinal_date *date, clock_time *time) {
  date->year = static_cast<int>(to_int(field(str, 0, 3)));
  date->day_of_year = static_cast<int>(to_int(field(str, 4, 6)));
  time->hour = static_cast<int>(to_int(field(str, 7, 8)));
  time->minute = static_cast<int>(to_int(field(str, 9, 10)));
  time->second = static_cast<double>(to_int(field(str, 11, 12)));
  // The milliseconds are optional. "2003045123015250" is day 45 of 2003 at 12:30:15.25, and the
  // same text without its last three digits gives second 15.
  if (str && std::strlen(str) > 13)
    time->second += static_cast<double>(to_int(field(str, 13, 15))) / 1000.0;
}

void parse_odlTime(const char *str, calendar_date *date, clock_time *time) {
  ordinal_date od;
  od.year = static_cast<int>(to_int(field(str, 0, 3)));
  od.day_of_year = static_cast<int>(to_int(field(str, 5, 7)));
  time->hour = static_cast<int>(to_int(field(str, 9, 10)));
  time->minute = static_cast<int>(to_int(field(str, 12, 13)));
  // Joins seconds and milliseconds across the separator, so "07" and "250" become 7250 and then
  // 7.25; the divisor expects all three fraction digits.
  std::string secs = field(str, 15, 16) + field(str, 18, 20);
  time->second = static_cast<double>(to_int(secs)) / 1000.0;
  date_jd2ymd(&od, date);
}

// ---- printers ---------------------------------------------------------------------------

void date_dssr2time_stamp(const calendar_date *date, const clock_time *time, char *buf) {
  // Formatted by hand with the C locale's month names, so that a program
  // running in another locale writes the same stamp.
  const char *mon = (date->month >= 1 && date->month <= 12) ? kMonthAbbrev[date->month - 1] : "???";
  // The second is truncated, so 59.9 prints as 59 and never as 60. The clamp keeps the cast
  // defined for huge values.
  int sec = std::isfinite(time->second) ? static_cast<int>(std::clamp(time->second, -1e9, 1e9)) : 0;
  // The buffer needs 22 bytes: 21 characters and the terminator. Wider values are cut off at that
  // length.
  std::snprintf(buf, 22, "%02d-%s-%04d, %02d:%02d:%02d", date->day, mon, date->year, time->hour,
                time->minute, sec);
}

void date_shr2date_stamp(const char *str, char *buf) {
  // Copies characters first..last of the text as one word (stops at white
  // space and at the end of the text).
  auto word = [&](size_t first, size_t last, char *out) {
    std::string f = field(str, first, last);
    size_t n = 0;
    while (n < f.size() && !std::isspace(static_cast<unsigned char>(f[n])))
      *out++ = f[n++];
    return out;
  };
  // "12MAR04" becomes "12-MAR-04", which needs 10 bytes. The dashes are written even when the text
  // is too short to fill the parts.
  char *p = buf;
  p = word(0, 1, p);
  *p++ = '-';
  p = word(2, 4, p);
  *p++ = '-';
  p = word(5, 6, p);
  *p = '\0';
}

// Writes exactly `width` digits, padded with zeros, without a sign or a terminator, and returns
// the place after them. Higher digits are dropped: 2003 in width 2 gives "03". The negation is
// done in a wider type so that the smallest int is handled too.
char *date_writeInt(int value, int width, char *buf) {
  unsigned long long v = value < 0
                             ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(value))
                             : static_cast<unsigned long long>(value);
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return buf + std::max(width, 0);
}

// The returned pointer is past the terminator, so a caller that appends to the text must step back
// by one. A zero separator leaves the separators out, giving "20030412" in 9 bytes instead of 11.
char *date_printDate(const calendar_date *date, char sep, char *buf) {
  char *p = date_writeInt(date->year, 4, buf);
  if (sep)
    *p++ = sep;
  p = date_writeInt(date->month, 2, p);
  if (sep)
    *p++ = sep;
  p = date_writeInt(date->day, 2, p);
  *p++ = '\0';
  return p;
}

char *date_printY2Kdate(const calendar_date *date, char sep, char *buf) {
  calendar_date d = *date;
  d.year = date->year % 100;
  char *p = date_writeInt(d.year, 2, buf);
  if (sep)
    *p++ = sep;
  p = date_writeInt(d.month, 2, p);
  if (sep)
    *p++ = sep;
  p = date_writeInt(d.day, 2, p);
  *p++ = '\0';
  return p;
}

char *date_printTime(const clock_time *time, int precision, char sep, char *buf) {
  double s = std::isfinite(time->second) ? time->second : 0.0;
  double whole = std::trunc(s);
  char *p = date_writeInt(time->hour, 2, buf);
  if (sep)
    *p++ = sep;
  p = date_writeInt(time->minute, 2, p);
  if (sep)
    *p++ = sep;
  p = date_writeInt(static_cast<int>(std::clamp(whole, -1e9, 1e9)), 2, p);
  if (precision > 0) {
    *p++ = '.';
    // Truncated fraction; the small allowance keeps a value such as 9.123,
    // stored as 9.12299999..., from printing as .122.
    double frac = std::fabs(s - whole);
    // Ten to the 15th still fits long long and is exact in a double; further places asked for are
    // filled with zeros.
    int digits = std::min(precision, 15);
    double scaled = std::floor(frac * std::pow(10.0, digits) + 1e-6);
    // A fraction just below 1 can reach a full unit through the allowance. The cap then prints all
    // nines, since the whole seconds are already written and cannot take a carry.
    double limit = std::pow(10.0, digits) - 1;
    long long v = static_cast<long long>(std::min(scaled, limit));
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += digits;
    for (int i = digits; i < precision; ++i)
      *p++ = '0';
  }
  *p++ = '\0';
  return p;
}

char *date_str(double secs) {
  // The result lives in this static buffer and is overwritten by the next call, so a caller that
  // keeps it must copy it. The count is on the 1900 scale of sec2date.
  static char buf[64];
  ordinal_date od;
  clock_time time;
  calendar_date date;
  sec2date(secs, &od, &time);
  if (od.year == kUnsetInt) {
    std::snprintf(buf, sizeof buf, "???");
    return buf;
  }
  date_jd2ymd(&od, &date);
  std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d", date.month, date.day, time.hour,
                time.minute);
  return buf;
}

char *date_str_long(double secs) {
  static char buf[64];
  ordinal_date od;
  clock_time time;
  calendar_date date;
  // Round the whole count first, so that 59.6 s carries into the minute
  // instead of printing a seconds field of 60.
  sec2date(std::round(secs), &od, &time);
  if (od.year == kUnsetInt) {
    std::snprintf(buf, sizeof buf, "???");
    return buf;
  }
  date_jd2ymd(&od, &date);
  // The count was rounded beforehand, so lround merely removes what floating-point splitting may
  // have left on the second.
  std::snprintf(buf, sizeof buf, "%02d-%s-%4d, %02d:%02d:%02d", date.day,
                kMonthAbbrev[date.month - 1], date.year, time.hour, time.minute,
                static_cast<int>(std::lround(time.second)));
  return buf;
}

char *fgdc_date(void) {
  // The caller owns the returned buffer and has to release it. The text is the local date as eight
  // digits.
  char *buf = static_cast<char *>(MALLOC(25));
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(buf, 25, "%Y%m%d", &tm);
  return buf;
}
