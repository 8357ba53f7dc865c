// Dates and times. Expected second counts, days of year, MJD and Julian Day
// values were computed once with python's datetime (proleptic Gregorian,
// no leap seconds): (d - datetime(1900,1,1)).total_seconds(),
// d.timetuple().tm_yday, (d - date(1950,1,1)).days, d.toordinal() + 1721424.5.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

#include "date_time.h"
#include "qor.h"

namespace {

// One row holds the same instant in each form the conversions give. The columns s1985 and days1950
// are filled for rows before their epochs too, with negative numbers, but the table test compares
// them only from the epoch year on.
struct Instant {
  int year, month, day, hour, minute;
  double second;
  int doy;      // day of year
  double s1900; // seconds since 1900-01-01
  double s1985; // seconds since 1985-01-01
  int days1950; // days since 1950-01-01 (only for years >= 1950)
};

// The rows sit on calendar edges. 1901-01-01 is 365 * 86400 = 31536000 s after the epoch, so 1900
// must count as a common year. 1904-03-01 is day 31 + 29 + 1 = 61 of a leap year, 2000-02-29 needs
// the 400-year rule, and 2004-12-31 is day 366.
const Instant kInstants[] = {
    {1900, 1, 1, 0, 0, 0.0, 1, 0.0, -2682374400.0, -18262},
    {1901, 1, 1, 0, 0, 0.0, 1, 31536000.0, -2650838400.0, -17897},
    {1904, 3, 1, 0, 0, 0.0, 61, 131328000.0, -2551046400.0, -16742},
    {1985, 6, 1, 0, 0, 0.0, 152, 2695420800.0, 13046400.0, 12935},
    {2000, 2, 29, 23, 59, 59.5, 60, 3160857599.5, 478483199.5, 18321},
    {2004, 12, 31, 12, 0, 0.0, 366, 3313483200.0, 631108800.0, 20088},
    {2026, 12, 17, 18, 9, 13.25, 351, 4006519753.25, 1324145353.25, 28109},
};

void expect_date(const calendar_date &d, int y, int m, int day) {
  EXPECT_EQ(d.year, y);
  EXPECT_EQ(d.month, m);
  EXPECT_EQ(d.day, day);
}

// Seconds get a tolerance because they may come out of a large count: near 4e9 s a double moves in
// steps of about 4.8e-7 s, so a fraction cannot return exactly.
void expect_time(const clock_time &t, int h, int m, double s) {
  EXPECT_EQ(t.hour, h);
  EXPECT_EQ(t.minute, m);
  EXPECT_NEAR(t.second, s, 1e-6);
}

// date_shr2date_stamp in the parsers' shape, for the prefix test.
void date_shr2date_stamp_adapter(const char *text, calendar_date *, clock_time *) {
  // The longest text passed here, "05MAR07", becomes "05-MAR-07", ten bytes with its terminator.
  // The result is dropped, since the prefix test is only about what is read.
  char out[16];
  date_shr2date_stamp(text, out);
}

// Runs a statement in a death test with standard output folded into
// standard error, so that the framed message can be matched.
#define EXPECT_FATAL(statement, code, pattern)                                                     \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        fflush(stdout);                                                                            \
        dup2(2, 1);                                                                                \
        statement;                                                                                 \
      },                                                                                           \
      ::testing::ExitedWithCode(code), pattern)

// Each row goes from calendar date to day of year to seconds and back again, so an error shows up
// in the direction that makes it and cannot cancel out in a round trip.
TEST(DateConversions, TableAgainstIndependentCalendar) {
  for (const Instant &c : kInstants) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    calendar_date cd{c.year, c.month, c.day};
    clock_time ct{c.hour, c.minute, c.second};
    ordinal_date od;
    date_ymd2jd(&cd, &od);
    EXPECT_EQ(od.year, c.year);
    EXPECT_EQ(od.day_of_year, c.doy);
    EXPECT_EQ(date_ymd2gmt(&cd), c.doy);

    calendar_date back;
    date_jd2ymd(&od, &back);
    expect_date(back, c.year, c.month, c.day);

    // od comes from date_ymd2jd above, so this count also depends on that step being right.
    EXPECT_DOUBLE_EQ(date2sec(&od, &ct), c.s1900);
    ordinal_date od2;
    clock_time ct2;
    // Starts from the table's count and not from the result of date2sec, which keeps the two
    // directions independent.
    sec2date(c.s1900, &od2, &ct2);
    EXPECT_EQ(od2.year, c.year);
    EXPECT_EQ(od2.day_of_year, c.doy);
    expect_time(ct2, c.hour, c.minute, c.second);

    // Counts from 1985 do not go negative for earlier years, so those rows have nothing to
    // compare. For 1985-06-01 the 151 days before it give 151 * 86400 = 13046400 s.
    if (c.year >= 1985) {
      EXPECT_DOUBLE_EQ(date2seconds(&od, date_hms2sec(&ct)), c.s1985);
      calendar_date cd3;
      clock_time ct3;
      seconds2date(c.s1985, &cd3, &ct3);
      expect_date(cd3, c.year, c.month, c.day);
      expect_time(ct3, c.hour, c.minute, c.second);
    }
    // Earlier years add nothing to date_getMJD, as the 1949 check in the next test shows, so the
    // table's negative day counts would not match.
    if (c.year >= 1950) {
      EXPECT_EQ(date_getMJD(&od), c.days1950);
    }
  }
}

// Covers the 4, 100 and 400-year rules, then what the conversions do with days and years outside
// their normal range: they compute on and do not reject them.
TEST(DateConversions, LeapYearsAndEpochEdges) {
  EXPECT_EQ(date_getDaysInYear(2000), 366);
  EXPECT_EQ(date_getDaysInYear(2400), 366);
  EXPECT_EQ(date_getDaysInYear(1900), 365);
  EXPECT_EQ(date_getDaysInYear(2100), 365);
  // 1536 follows directly on 1535, a year for which the same call ends the program (see
  // DateFatal).
  EXPECT_EQ(date_getDaysInYear(1536), 366);

  calendar_date d{2003, 2, 31};
  ordinal_date od;
  date_ymd2jd(&d, &od);
  // January's 31 days plus 31 make 62, which is 3 March in a common year.
  EXPECT_EQ(od.day_of_year, 62); // a day beyond the month's end is not rejected

  ordinal_date o{2004, 366};
  calendar_date c;
  date_jd2ymd(&o, &c);
  expect_date(c, 2004, 12, 31);
  // Day 0 comes back as 0 January of the same year; it does not roll back to 31 December.
  o = {2003, 0};
  date_jd2ymd(&o, &c);
  expect_date(c, 2003, 1, 0);

  // Years at or before an epoch contribute nothing.
  ordinal_date y1949{1949, 100};
  // Only the day of year is left: 100 - 1 = 99.
  EXPECT_EQ(date_getMJD(&y1949), 99);
  ordinal_date y1899{1899, 2};
  clock_time noon{12, 0, 0};
  // Day 2 gives one whole day, 86400 s, and noon adds 43200 s.
  EXPECT_DOUBLE_EQ(date2sec(&y1899, &noon), 86400.0 + 43200.0);

  // A negative count stays in the epoch year with a negative second.
  ordinal_date neg;
  clock_time negt;
  sec2date(-10.0, &neg, &negt);
  EXPECT_EQ(neg.year, 1900);
  EXPECT_EQ(neg.day_of_year, 1);
  EXPECT_DOUBLE_EQ(negt.second, -10.0);
}

// Julian Days begin at noon, so a date at midnight ends in .5. From 2000-01-01 to 2000-03-01 the
// value grows by 31 + 29 = 60, which needs the leap day of 2000.
TEST(DateConversions, JulianDay) {
  // Reference: date.toordinal() + 1721424.5.
  struct {
    calendar_date d;
    double jd;
  } cases[] = {{{2000, 1, 1}, 2451544.5},
               {{2000, 3, 1}, 2451604.5},
               {{1999, 12, 31}, 2451543.5},
               {{2100, 2, 28}, 2488127.5},
               {{1582, 10, 15}, 2299160.5}};
  for (auto &c : cases)
    EXPECT_DOUBLE_EQ(date_getJD(&c.d), c.jd) << c.d.year << "-" << c.d.month;
}

TEST(DateConversions, TimeSinceAndDifferences) {
  calendar_date d{1900, 1, 1};
  clock_time t{0, 0, 0};
  // timeSince counts 1 January as a full day, so the first midnight of the base year gives 86400.
  // date2sec gives 0 for the same instant, so the two counts cannot be mixed.
  EXPECT_DOUBLE_EQ(timeSince(&d, &t, 1900), 86400.0);

  calendar_date a{1999, 12, 31}, b{2000, 1, 1};
  clock_time ta{23, 59, 59}, tb{0, 0, 1};
  // The two instants lie one second either side of a new year. For the same argument order the
  // functions have opposite signs: time_difference is first minus second, so an earlier first
  // argument gives a negative result.
  EXPECT_DOUBLE_EQ(date_difference(&a, &ta, &b, &tb), 2.0);
  EXPECT_DOUBLE_EQ(time_difference(&a, &ta, &b, &tb), -2.0);

  // Whole years before the base year count too (python: 365 days).
  calendar_date c{1985, 6, 1}, e{1986, 6, 1};
  // No 29 February lies between June 1985 and June 1986, hence 365 days.
  EXPECT_DOUBLE_EQ(date_difference(&c, &t, &e, &t), 365.0 * 86400.0);
  // Across the base year: 1989-07-01 to 1991-07-01 is 730 days.
  calendar_date f{1989, 7, 1}, g{1991, 7, 1};
  EXPECT_DOUBLE_EQ(time_difference(&g, &t, &f, &t), 730.0 * 86400.0);
}

// The result is -1, 0 or 1. Fractions of a second count, and the date outranks the clock: in the
// last check a later date wins although its time of day is the earlier one.
TEST(DateConversions, CompareTime) {
  calendar_date d{2007, 3, 5};
  clock_time a{14, 2, 9.25}, b{14, 2, 9.5};
  EXPECT_EQ(compare_time(&d, &a, &d, &a), 0);
  EXPECT_EQ(compare_time(&d, &a, &d, &b), -1);
  EXPECT_EQ(compare_time(&d, &b, &d, &a), 1);
  calendar_date later{2007, 4, 1};
  EXPECT_EQ(compare_time(&later, &a, &d, &b), 1);
}

TEST(DateArithmetic, AddAndSubtractCarries) {
  struct Case {
    const char *what;
    // Signed seconds; the sign decides which of the two functions runs first.
    double amount;
    calendar_date d;
    clock_time t;
    calendar_date ed;
    clock_time et;
  } cases[] = {
      {"into a leap day", 86400, {2004, 2, 28}, {12, 0, 0}, {2004, 2, 29}, {12, 0, 0}},
      {"common February", 86400, {2005, 2, 28}, {12, 0, 0}, {2005, 3, 1}, {12, 0, 0}},
      {"new year", 1.5, {2004, 12, 31}, {23, 59, 59.0}, {2005, 1, 1}, {0, 0, 0.5}},
      {"borrow into a leap day", -10, {2008, 3, 1}, {0, 0, 5}, {2008, 2, 29}, {23, 59, 55}},
      {"borrow into common February", -10, {2009, 3, 1}, {0, 0, 5}, {2009, 2, 28}, {23, 59, 55}},
      {"borrow over the year", -86400 * 2.0, {2001, 1, 1}, {6, 0, 0}, {2000, 12, 30}, {6, 0, 0}},
      // python: datetime(1999,1,1) + timedelta(seconds=1e9) = 2030-09-09 01:46:40
      {"many years", 1e9, {1999, 1, 1}, {0, 0, 0}, {2030, 9, 9}, {1, 46, 40}},
      // python: datetime(2030,9,9,1,46,40) - timedelta(seconds=1e9) = 1999-01-01
      {"many years back", -1e9, {2030, 9, 9}, {1, 46, 40}, {1999, 1, 1}, {0, 0, 0}},
      // python: datetime(2000,1,1) + timedelta(seconds=1e11) = 5168-11-15 09:46:40
      {"millennia", 1e11, {2000, 1, 1}, {0, 0, 0}, {5168, 11, 15}, {9, 46, 40}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // add_time and sub_time change their arguments in place, so they work on copies and the case
    // stays intact for the mirrored call.
    calendar_date d = c.d;
    clock_time t = c.t;
    if (c.amount >= 0)
      add_time(c.amount, &d, &t);
    else
      sub_time(-c.amount, &d, &t);
    expect_date(d, c.ed.year, c.ed.month, c.ed.day);
    expect_time(t, c.et.hour, c.et.minute, c.et.second);
    // The mirror operation with a negative amount does the same.
    d = c.d;
    // The first call has already moved both values, so they start again from the case.
    t = c.t;
    if (c.amount >= 0)
      sub_time(-c.amount, &d, &t);
    else
      add_time(c.amount, &d, &t);
    expect_date(d, c.ed.year, c.ed.month, c.ed.day);
    expect_time(t, c.et.hour, c.et.minute, c.et.second);
  }
}

// Only a field that receives a carry is normalised. Adding 0 s carries nothing out of the seconds,
// so hour 25 stays and the day does not advance.
TEST(DateArithmetic, FieldsNoCarryReachesStayAsTheyAre) {
  calendar_date d{2004, 5, 6};
  clock_time t{25, 0, 0};
  add_time(0, &d, &t);
  EXPECT_EQ(t.hour, 25);
  expect_date(d, 2004, 5, 6);
}

TEST(DateArithmetic, NonFiniteAmountsEndAtOnce) {
  // The finite 1e300 is in the list because it is as hopeless as infinity: stepping through the
  // calendar for it would not end in any useful time.
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
    calendar_date d{2004, 5, 6};
    clock_time t{1, 2, 3};
    add_time(bad, &d, &t);
    // The seconds become NaN to mark the failure, while the date keeps its old value.
    EXPECT_TRUE(std::isnan(t.second)) << bad;
    // The call above left NaN here; without a good value the sub_time check would pass whatever
    // sub_time did.
    t.second = 3;
    sub_time(bad, &d, &t);
    EXPECT_TRUE(std::isnan(t.second)) << bad;
    expect_date(d, 2004, 5, 6);

    ordinal_date od;
    clock_time ct;
    sec2date(bad, &od, &ct);
    EXPECT_TRUE(std::isnan(ct.second)) << bad;
    // sec2date has no earlier date to keep, so it writes the same number that date_ymd2jd leaves
    // as the day of year for a bad month.
    EXPECT_EQ(od.year, -999999999);
    calendar_date cd;
    seconds2date(bad, &cd, &ct);
    EXPECT_EQ(cd.year, -999999999);
    // This is the text that parse_date and vorn2date replace with the start of 1900.
    EXPECT_STREQ(date_str(bad), "???");
    EXPECT_STREQ(date_str_long(bad), "???");
  }
}

TEST(DateArithmetic, AbsurdOrUnsetFieldsEndAtOnce) {
  // An absurd second already in the time would otherwise carry through
  // billions of calendar steps.
  for (double entry : {5e20, -5e20}) {
    calendar_date d{2004, 5, 6};
    clock_time t{1, 2, entry};
    // The amount itself is harmless; the result must depend on the second already stored in t.
    add_time(0.5, &d, &t);
    EXPECT_TRUE(std::isnan(t.second)) << entry;
    t.second = entry;
    sub_time(0.5, &d, &t);
    EXPECT_TRUE(std::isnan(t.second)) << entry;
    expect_date(d, 2004, 5, 6);
  }
  // An unset (NaN) time on one side has no mid-point; it is no fatal
  // calendar error either.
  calendar_date a{2004, 5, 6}, b{2004, 5, 7}, m;
  clock_time ta{0, 0, NAN}, tb{0, 0, 0}, tm;
  average_ymdTimes(&a, &b, &ta, &tb, &m, &tm);
  EXPECT_EQ(m.year, -999999999);
  EXPECT_EQ(m.month, -999999999);
  EXPECT_TRUE(std::isnan(tm.second));
  // The stamp truncates a second it cannot hold to a number it can.
  char buf[32];
  clock_time huge{14, 2, 1e300};
  date_dssr2time_stamp(&a, &huge, buf);
  EXPECT_EQ(std::string(buf).substr(0, 19), "06-May-2004, 14:02:");
  // Position 12 lies past the two dashes of the date, so a dash found from there on would be a
  // minus sign in the seconds.
  EXPECT_EQ(std::string(buf).find('-', 12), std::string::npos) << buf;
}

TEST(DateArithmetic, MonthOutsideRange) {
  // A month beyond December carries into the next year when a day carry
  // needs it: 2004-14-32 is 2005-02-32, that is 2005-03-04.
  calendar_date d{2004, 14, 31};
  clock_time t{23, 59, 59};
  add_time(1, &d, &t);
  // February 2005 has 28 days, so day 32 becomes 32 - 28 = 4 March.
  expect_date(d, 2005, 3, 4);
  // date_ymd2jd reports a bad month and reads no table outside its bounds.
  calendar_date bad{2004, 13, 1};
  ordinal_date od;
  // date_ymd2jd prints its complaint to standard output and returns, so the caller has to look at
  // the day of year to notice the failure.
  testing::internal::CaptureStdout();
  date_ymd2jd(&bad, &od);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid month '13' or day '1' passed to date_ymd2jd!"), std::string::npos);
  EXPECT_EQ(od.day_of_year, -999999999);
  bad.month = 0;
  date_ymd2jd(&bad, &od);
  EXPECT_EQ(od.day_of_year, -999999999);
}

TEST(DateArithmetic, AverageOfTwoInstants) {
  calendar_date a{2004, 2, 28}, b{2004, 3, 1}, m;
  clock_time ta{0, 0, 0}, tb{12, 0, 0}, tm;
  // The instants are 2.5 days apart. Half of that, 1 day and 6 hours, added to 28 February 00:00
  // gives the leap day at 06:00.
  average_ymdTimes(&a, &b, &ta, &tb, &m, &tm);
  expect_date(m, 2004, 2, 29);
  expect_time(tm, 6, 0, 0);
}

// The layouts all describe 2007-03-05 14:02:09 except the odlTime one, whose day 060 of 2004 is 29
// February and so also exercises the step from day of year to calendar date.
TEST(DateParsers, EveryLayout) {
  struct Case {
    const char *what;
    void (*parse)(const char *, calendar_date *, clock_time *);
    const char *text;
    calendar_date d;
    clock_time t;
  } cases[] = {
      {"ymdTime", parse_ymdTime, "20070305140209123", {2007, 3, 5}, {14, 2, 9.123}},
      {"dssr2date", date_dssr2date, "20070305140209123", {2007, 3, 5}, {14, 2, 9.123}},
      {"alos2date", date_alos2date, "20070305 14:02:09.123", {2007, 3, 5}, {14, 2, 9.123}},
      {"terrasar2date",
       date_terrasar2date,
       "2007-03-05T14:02:09.123456",
       {2007, 3, 5},
       {14, 2, 9.123456}},
      {"sirc2date", date_sirc2date, "2007-03-05T14:02:09.123", {2007, 3, 5}, {14, 2, 9.123}},
      {"dssr2time", date_dssr2time, "05-MAR-2007 14:02:09.123", {2007, 3, 5}, {14, 2, 9.123}},
      {"DMYdate", parse_DMYdate, "05-mar-2007, 14:02:09", {2007, 3, 5}, {14, 2, 9}},
      {"odlTime", parse_odlTime, "2004-060T14:02:09.123", {2004, 2, 29}, {14, 2, 9.123}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fields start at -1, which no case expects, so a field the parser fails to write is
    // noticed.
    calendar_date d{-1, -1, -1};
    clock_time t{-1, -1, -1};
    c.parse(c.text, &d, &t);
    expect_date(d, c.d.year, c.d.month, c.d.day);
    expect_time(t, c.t.hour, c.t.minute, c.t.second);
  }

  char buf[32] = "Mar 05 2007 14:02:09";
  calendar_date d{};
  clock_time t{};
  vorn2date(buf, &d, &t);
  expect_date(d, 2007, 3, 5);
  expect_time(t, 14, 2, 9);

  ordinal_date od{};
  date_ppr2date("2007-064 14:02:09.123", &od, &t);
  EXPECT_EQ(od.year, 2007);
  // 5 March 2007 is day 31 + 28 + 5 = 64.
  EXPECT_EQ(od.day_of_year, 64);
  expect_time(t, 14, 2, 9.123);
  parse_refTime("2007064140209", &od, &t);
  EXPECT_EQ(od.day_of_year, 64);
  expect_time(t, 14, 2, 9.0);
  // Three digits after the seconds are milliseconds, so 500 adds 0.5 s; the shorter text above has
  // none and gives whole seconds.
  parse_refTime("2007064140209500", &od, &t);
  expect_time(t, 14, 2, 9.5);
}

TEST(DateParsers, UnsetMarkerTextIsReplaced) {
  // The buffer must be writable and larger than its text: the three characters are replaced by 21
  // and a terminator.
  char buf[32] = "???";
  calendar_date d{5, 5, 5};
  clock_time t{5, 5, 5};
  parse_date(buf, &d, &t);
  EXPECT_STREQ(buf, "01-Jan-1900, 00:00:00");
  expect_date(d, 1900, 1, 1);
  expect_time(t, 0, 0, 0);

  char buf2[32] = "???";
  // vorn2date puts in the same text as parse_date, although its own layout is month first.
  vorn2date(buf2, &d, &t);
  EXPECT_STREQ(buf2, "01-Jan-1900, 00:00:00");

  char text[32] = "05-Mar-2007, 14:02:09";
  // python: (datetime(2007,3,5,14,2,9) - datetime(1900,1,1)).total_seconds()
  EXPECT_DOUBLE_EQ(seconds_from_str(text), 3382092129.0);
}

TEST(DateParsers, EveryPrefixStaysInsideTheText) {
  // Each parser over every prefix of its layout, in heap blocks of exactly
  // that size: the address sanitizer reports any read past the end.
  using Calendar = void (*)(const char *, calendar_date *, clock_time *);
  using Ordinal = void (*)(const char *, ordinal_date *, clock_time *);
  const std::pair<Calendar, const char *> calendar[] = {
      {parse_ymdTime, "20070305140209123"},
      {date_dssr2date, "20070305140209123"},
      {date_alos2date, "20070305 14:02:09.123"},
      {date_terrasar2date, "2007-03-05T14:02:09.123456"},
      {date_sirc2date, "2007-03-05T14:02:09.123"},
      {date_dssr2time, "05-MAR-2007 14:02:09.123"},
      {parse_DMYdate, "05-Mar-2007, 14:02:09"},
      {date_shr2date_stamp_adapter, "05MAR07"},
  };
  const std::pair<Ordinal, const char *> ordinal[] = {{date_ppr2date, "2007-064 14:02:09.123"},
                                                      {parse_refTime, "2007064140209123"}};
  for (auto &[parse, text] : calendar) {
    // Runs from the empty text up to and including the complete one.
    for (size_t n = 0; n <= std::strlen(text); ++n) {
      // The terminator takes the last byte of the block, so reading one byte further leaves the
      // allocation. No values are checked; without the sanitizer such a read could go unnoticed.
      std::unique_ptr<char[]> copy(new char[n + 1]);
      std::memcpy(copy.get(), text, n);
      copy[n] = '\0';
      calendar_date d{2000, 1, 1};
      clock_time t{0, 0, 0};
      parse(copy.get(), &d, &t);
      char *mutable_copy = copy.get();
      if (parse == parse_DMYdate) {
        parse_date(mutable_copy, &d, &t);
        vorn2date(mutable_copy, &d, &t);
      }
    }
  }
  for (auto &[parse, text] : ordinal) {
    for (size_t n = 0; n <= std::strlen(text); ++n) {
      std::unique_ptr<char[]> copy(new char[n + 1]);
      std::memcpy(copy.get(), text, n);
      copy[n] = '\0';
      ordinal_date d{2000, 1};
      clock_time t{0, 0, 0};
      parse(copy.get(), &d, &t);
    }
  }
}

TEST(DateParsers, ShortAndMalformedTexts) {
  // Fields past the end of the text are empty: "%d" parsers leave their
  // targets alone, the others read 0, an empty month field gives 0 and an
  // unknown month name leaves the month unchanged.
  calendar_date d{1, 2, 3};
  clock_time t{4, 5, 6.5};
  // The month field holds just "0" and is read as 0; the day and time fields are empty and keep
  // their old values.
  date_terrasar2date("2007-0", &d, &t);
  expect_date(d, 2007, 0, 3);
  expect_time(t, 4, 5, 6.5);

  d = {1, 2, 3};
  parse_DMYdate("05", &d, &t);
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(d.month, 0);
  d = {1, 2, 3};
  // The unknown month name does not stop the parse: the year after it is still read.
  parse_DMYdate("05-XYZ-2007", &d, &t);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.year, 2007);

  // Unlike date_terrasar2date, this parser overwrites the missing fields with 0.
  parse_ymdTime("2007", &d, &t);
  expect_date(d, 2007, 0, 0);
  expect_time(t, 0, 0, 0);

  // Seconds without a fraction field: the whole seconds count.
  t = {0, 0, 0};
  date_dssr2date("2007030514020", &d, &t); // one digit of the seconds
  expect_time(t, 14, 2, 0);
  date_dssr2date("20070305140209", &d, &t);
  expect_time(t, 14, 2, 9);
  t.second = 7.5;
  date_dssr2date("200703051402xx", &d, &t); // seconds without digits
  EXPECT_DOUBLE_EQ(t.second, 7.5);
  d = {1, 2, 3};
  t = {4, 5, 6.5};
  date_alos2date("", &d, &t);
  expect_date(d, 1, 2, 3);
  expect_time(t, 4, 5, 6.5);
  ordinal_date od{9, 9};
  // Both fields were 9 before, so the zeros show that an empty text is written through as 0.
  parse_refTime("", &od, &t);
  EXPECT_EQ(od.year, 0);
  EXPECT_EQ(od.day_of_year, 0);
}

TEST(DatePrinters, StampsAndTexts) {
  calendar_date d{2007, 3, 5};
  // With 9.9 s the stamp below must show 09: it cuts the fraction off and does not round to 10.
  clock_time t{14, 2, 9.9};
  char buf[64];
  date_dssr2time_stamp(&d, &t, buf);
  EXPECT_STREQ(buf, "05-Mar-2007, 14:02:09");

  date_shr2date_stamp("05MAR07", buf);
  EXPECT_STREQ(buf, "05-MAR-07");
  // The blank that pads a one-digit day is dropped.
  date_shr2date_stamp("5 MAR07", buf);
  EXPECT_STREQ(buf, "5-MAR-07");
  // Both dashes are written even when the text ends before the year.
  date_shr2date_stamp("05M", buf);
  EXPECT_STREQ(buf, "05-M-");

  char *end = date_printDate(&d, '-', buf);
  EXPECT_STREQ(buf, "2007-03-05");
  // The text has 10 characters, so the returned pointer lies one past the terminator. Code that
  // appends at it would leave the terminator in between.
  EXPECT_EQ(end, buf + 11);
  // A zero separator means none at all; the digits follow each other directly.
  date_printDate(&d, '\0', buf);
  EXPECT_STREQ(buf, "20070305");
  date_printY2Kdate(&d, '/', buf);
  EXPECT_STREQ(buf, "07/03/05");

  clock_time t2{14, 2, 9.25};
  end = date_printTime(&t2, 3, ':', buf);
  EXPECT_STREQ(buf, "14:02:09.250");
  EXPECT_EQ(end, buf + 13);
  date_printTime(&t2, 0, '\0', buf);
  EXPECT_STREQ(buf, "140209");
  clock_time t3{1, 2, 9.123};
  // 9.123 has no exact binary form, so this checks that cutting off digits does not turn .123 into
  // .122.
  date_printTime(&t3, 3, ':', buf);
  EXPECT_STREQ(buf, "01:02:09.123");
  clock_time t4{1, 2, 9.9999};
  date_printTime(&t4, 2, ':', buf);
  EXPECT_STREQ(buf, "01:02:09.99"); // truncated, never rounded up
  // A negative number of decimals acts like 0.
  date_printTime(&t2, -4, ':', buf);
  EXPECT_STREQ(buf, "14:02:09");

  char digits[8] = "xxxxxxx";
  // A number too wide for the field keeps its lowest digits: 123456 in 4 places is 3456. No
  // terminator is written, as the untouched x shows, and the returned pointer is just past the
  // last digit.
  EXPECT_EQ(date_writeInt(123456, 4, digits), digits + 4);
  EXPECT_EQ(std::string(digits, 5), "3456x");
  date_writeInt(7, 3, digits);
  EXPECT_EQ(std::string(digits, 3), "007");

  // python: datetime(1900,1,1) + timedelta(seconds=3382092129)
  EXPECT_STREQ(date_str(3382092129.0), "03/05 14:02");
  EXPECT_STREQ(date_str_long(3382092129.0), "05-Mar-2007, 14:02:09");
  // 59.6 s rounds into the next minute instead of printing "60".
  EXPECT_STREQ(date_str_long(3382092179.6), "05-Mar-2007, 14:03:00");

  // The call takes no date to compare with, so only the length is checked. The caller owns the
  // returned string and releases it with FREE.
  char *fgdc = fgdc_date();
  EXPECT_EQ(std::strlen(fgdc), 8u);
  FREE(fgdc);
}

TEST(DateFatal, EarliestYearAndInvalidDayOfYear) {
  // In this style googletest starts the test program anew for each death test instead of only
  // forking, so the child does not inherit a half-used state from other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FATAL(date_getDaysInYear(1535), 1,
               "The gregorian calender was not used before year 1535!");
  // 2003 is a common year, so 366 is one day too many.
  ordinal_date od{2003, 366};
  calendar_date cd;
  EXPECT_FATAL(date_jd2ymd(&od, &cd), 1, "Invalid julian day '366' passed to date_jd2ymd!");
  // The date and the base year are both too early here and the message names 1500, the date's
  // year. The last check has a good date, so there the base year 1400 is named.
  calendar_date early{1500, 1, 1};
  clock_time t{0, 0, 0};
  EXPECT_FATAL(timeSince(&early, &t, 1400), 1,
               "The gregorian calender was not used before year 1500!");
  calendar_date ok{2000, 1, 1};
  EXPECT_FATAL(timeSince(&ok, &t, 1400), 1,
               "The gregorian calender was not used before year 1400!");
}

} // namespace
