#ifndef QOR_DATE_TIME_H
#define QOR_DATE_TIME_H

// Dates and times.
//
// All times are UTC in the proleptic Gregorian calendar with 86400-second
// days (no leap seconds, no time zones; only get_current_date and fgdc_date
// look at the machine's local time).

#include <cstdio>

// A calendar date: Gregorian year, month 1-12, day 1-31.
struct calendar_date {
  int year;
  int month;
  int day;
};

// An ordinal date: year and 1-based day of the year (1 January is day 1).
struct ordinal_date {
  int year;
  int day_of_year;
};

// A time of day: hour 0-23, minute 0-59, second (with fraction) 0 to below 60.
struct clock_time {
  int hour;
  int minute;
  double second;
};

// 1-based day of year on which each month begins, then one more than the
// year's length.
extern const int monthStart_leap[13];
extern const int monthStart_nonleap[13];

// ---- conversions between the types -----------------------------------------

int date_getDaysInYear(int year);
void date_ymd2jd(const calendar_date *in, ordinal_date *out);
void date_jd2ymd(const ordinal_date *in, calendar_date *out);
int date_ymd2gmt(const calendar_date *date);
double date_hms2sec(const clock_time *time);
void date_sec2hms(double sec_of_day, clock_time *time);

// Seconds since 1900-01-01 00:00:00.
double date2sec(const ordinal_date *date, const clock_time *time);
void sec2date(double secs, ordinal_date *date, clock_time *time);

// Seconds since 1985-01-01 00:00:00 (epoch of precise orbit files).
double date2seconds(const ordinal_date *date, double sec_of_day);
void seconds2date(double secs, calendar_date *date, clock_time *time);

// Whole days since 1950-01-01.
int date_getMJD(const ordinal_date *date);
// Julian Day at 00:00 of the date.
double date_getJD(const calendar_date *date);

// Seconds since 00:00 of 31 December of (base_year - 1).
double timeSince(const calendar_date *date, const clock_time *time, int base_year);
// |second - first| and first - second, in seconds.
double date_difference(const calendar_date *date1, const clock_time *time1,
                       const calendar_date *date2, const clock_time *time2);
double time_difference(const calendar_date *date1, const clock_time *time1,
                       const calendar_date *date2, const clock_time *time2);
// -1 when the first instant is earlier, 1 when later, 0 when equal.
int compare_time(const calendar_date *date1, const clock_time *time1, const calendar_date *date2,
                 const clock_time *time2);

void add_time(double seconds, calendar_date *date, clock_time *time);
void sub_time(double seconds, calendar_date *date, clock_time *time);

// Mid-point of two instants (both dates first, then both times).
void average_ymdTimes(const calendar_date *date1, const calendar_date *date2,
                      const clock_time *time1, const clock_time *time2, calendar_date *ave_date,
                      clock_time *ave_time);

void get_current_date(calendar_date *date, clock_time *time);

// Seconds since 1900 of a text "DD-MON-YYYY, hh:mm:ss" (see parse_date:
// a text "???" is overwritten in place).
double seconds_from_str(char *str);

// ---- parsers of date texts ------------------------------------------------------
// Fixed character positions; fields past the end of a short text are empty.

void parse_ymdTime(const char *str, calendar_date *date, clock_time *time);  // YYYYMMDDhhmmssttt
void date_dssr2date(const char *str, calendar_date *date, clock_time *time); // YYYYMMDDhhmmssttt
void date_alos2date(const char *str, calendar_date *date,
                    clock_time *time); // YYYYMMDD hh:mm:ss.ttt
void date_terrasar2date(const char *str, calendar_date *date,
                        clock_time *time); // YYYY-MM-DDThh:mm:ss.uuuuuu
void date_sirc2date(const char *str, calendar_date *date,
                    clock_time *time); // YYYY-MM-DDThh:mm:ss.ttt
void date_dssr2time(const char *str, calendar_date *date,
                    clock_time *time); // DD-MON-YYYY hh:mm:ss.ttt
void parse_DMYdate(const char *str, calendar_date *date, clock_time *time); // DD-MON-YYYY, hh:mm:ss
// As parse_DMYdate; a text that is exactly "???" is first overwritten with
// "01-Jan-1900, 00:00:00" (the buffer must hold 22 bytes).
void parse_date(char *str, calendar_date *date, clock_time *time);
void vorn2date(char *str, calendar_date *date, clock_time *time);           // MON DD YYYY hh:mm:ss
void date_ppr2date(const char *str, ordinal_date *date, clock_time *time);  // YYYY-DDD hh:mm:ss.ttt
void parse_refTime(const char *str, ordinal_date *date, clock_time *time);  // YYYYDDDhhmmss[ttt]
void parse_odlTime(const char *str, calendar_date *date, clock_time *time); // YYYY-DDDThh:mm:ss.ttt

// ---- printers and stamps ----------------------------------------------------------

// "%d-%b-%Y, %H:%M:%S"; writes at most 22 bytes.
void date_dssr2time_stamp(const calendar_date *date, const clock_time *time, char *buf);
// DDMMMYY -> DD-MMM-YY; buf must hold 10 bytes.
void date_shr2date_stamp(const char *str, char *buf);
// Each returns the position just behind the terminator it wrote.
char *date_printDate(const calendar_date *date, char sep, char *buf);
char *date_printY2Kdate(const calendar_date *date, char sep, char *buf);
char *date_printTime(const clock_time *time, int precision, char sep, char *buf);
// The value's last `width` decimal digits, no terminator; returns the end.
char *date_writeInt(int value, int width, char *buf);
// Static buffers, overwritten by the next call.
char *date_str(double secs);
char *date_str_long(double secs);
// Today's local date "%Y%m%d" in a new 25-byte block from MALLOC.
char *fgdc_date(void);

#endif // QOR_DATE_TIME_H
