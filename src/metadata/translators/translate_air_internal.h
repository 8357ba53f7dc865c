#ifndef QOR_TRANSLATE_AIR_INTERNAL_H
#define QOR_TRANSLATE_AIR_INTERNAL_H

// Small helpers shared by the UAVSAR, AirSAR, GAMMA, Vexcel Plain, SMAP and
// ALOS mosaic translators.

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qor_meta.h"

namespace qor_translate {

// Speed of light of the GAMMA, Vexcel Plain and ALOS translations.
inline constexpr double kSpeedOfLight = 299792456.2;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// The text of a fixed field of `size` bytes that may lack its terminator.
inline std::string_view field_text(const char *field, std::size_t size) {
  if (!field)
    return {};
  return std::string_view(field, strnlen(field, size));
}
template <std::size_t N> std::string_view field_text(const char (&field)[N]) {
  return field_text(field, N);
}

// Copies a text into a fixed field, cut to fit, always terminated.
inline void put_text(char *field, std::size_t size, std::string_view text) {
  if (size == 0)
    return;
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n)
    std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
template <std::size_t N> void put_text(char (&field)[N], std::string_view text) {
  put_text(field, N, text);
}
template <std::size_t N> void put_text(char (&field)[N], const char *text) {
  put_text(field, N, text ? std::string_view(text) : std::string_view());
}

// Number at the start of a text in the manner of atof/atoi but independent
// of the locale: leading blanks and a '+' are skipped, a text without a
// number gives 0.
inline double text_to_double(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  if (i < text.size() && text[i] == '+')
    ++i;
  double value = 0.0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it over- or underflows.
    bool negative = i < text.size() && text[i] == '-';
    std::string copy(text.substr(i));
    value = qor_strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value))
      value = negative ? -HUGE_VAL : HUGE_VAL;
    return value;
  }
  return r.ec == std::errc() ? value : 0.0;
}
inline int text_to_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  if (i < text.size() && text[i] == '+')
    ++i;
  int value = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  return r.ec == std::errc() ? value : 0;
}

// A real as an integer by truncation; the unset integer for NaN, infinities
// and values outside the range of int.
inline int to_int_checked(double value) {
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
    return META_UNSET_INT;
  return static_cast<int>(value);
}

// "Jan" ... "Dec" for months 1 to 12; empty otherwise.
inline const char *month_abbreviation(int month) {
  static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

// "%2d-%s-%4d" of a day, month and year into the general block's date.
inline void put_day_month_year(meta_general *general, int day, int month, int year) {
  std::snprintf(general->acquisition_date, sizeof general->acquisition_date, "%2d-%s-%4d", day,
                month_abbreviation(month), year);
}

// The chirp rate (Hz/s) of a linear chirp that sweeps `bandwidth` (Hz) in
// `pulse_length` (s); unset unless both are finite and positive.
inline double chirp_rate_of(double bandwidth, double pulse_length) {
  if (!(std::isfinite(bandwidth) && bandwidth > 0.0 && std::isfinite(pulse_length) &&
        pulse_length > 0.0))
    return META_UNSET_DOUBLE;
  const double rate = bandwidth / pulse_length;
  return std::isfinite(rate) ? rate : META_UNSET_DOUBLE;
}

inline bool starts_with_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (std::toupper(a) != std::toupper(b))
      return false;
  }
  return true;
}
inline bool equals_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_case(a, b);
}

// A text without leading and trailing blanks.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

} // namespace qor_translate

#endif // QOR_TRANSLATE_AIR_INTERNAL_H
