// Value coders of CEOS records: one ASCII field of fixed width to and from a
// number or a text member.

#include "ceos_records.h"
#include "qor_util.h"

#include <cctype>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kScratch = 250;

// The field's text in `scratch` (at most 250 characters, terminated).
// Returns false when every character of the field is a blank.
bool field_text(const unsigned char *field, int width, char (&scratch)[kScratch + 1]) {
  const int n = width < kScratch ? width : kScratch;
  std::memcpy(scratch, field, static_cast<std::size_t>(n > 0 ? n : 0));
  scratch[n > 0 ? n : 0] = '\0';
  for (int i = 0; i < width; ++i)
    if (field[i] != ' ')
      return true;
  return false;
}

// Writes `text` (of `length` characters) into the field left-justified, cut
// or blank-padded to the width.
void put_left(unsigned char *field, int width, const char *text, std::size_t length) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t n = length < w ? length : w;
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', w - n);
}

// Decimals of the fixed-point text of a real field of `width` characters.
int real_decimals(int width) {
  if (width > 22)
    return 20;
  switch (width) {
  case 22:
    return 19;
  case 17:
    return 14;
  case 16:
    return 13;
  case 14:
    return 11;
  default:
    return 6;
  }
}

} // namespace

int flt2asc(double *value, unsigned char *field, int width, int dir) {
  if (width <= 0)
    return 0;
  if (dir) {
    char text[kScratch + 1];
    if (!field_text(field, width, text)) {
      *value = 0.0;
      return 0;
    }
    for (char *c = text; *c; ++c)
      if (*c == 'D')
        *c = 'E'; // 1.5D+03 is an exponent too
    char *end = nullptr;
    const double v = qor_strtod(text, &end);
    if (end != text)
      *value = v;
    return 0;
  }
  // Fixed point with a decimal point whatever the locale; the scratch holds
  // the text of the largest double (309 digits before the point).
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed,
                                       real_decimals(width));
  if (ec != std::errc())
    return 0;
  put_left(field, width, text, static_cast<std::size_t>(end - text));
  return 0;
}

int sng2asc(float *value, unsigned char *field, int width, int dir) {
  double d = *value;
  flt2asc(&d, field, width, dir);
  if (dir) {
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
      *value = d > 0 ? HUGE_VALF : -HUGE_VALF;
    else
      *value = static_cast<float>(d);
  }
  return 0;
}

int long2asc(int *value, unsigned char *field, int width, int dir) {
  if (width <= 0)
    return 0;
  if (dir) {
    char text[kScratch + 1];
    if (!field_text(field, width, text)) {
      *value = 0;
      return 0;
    }
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text)
      return 0;
    // A number beyond the int range keeps its low 32 bits (a 14-digit field
    // read into a short keeps the low 16 bits of the number itself).
    *value = static_cast<int>(static_cast<unsigned long long>(v));
    return 0;
  }
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", *value);
  if (n >= width) {
    std::memcpy(field, text, static_cast<std::size_t>(width)); // leading characters
  } else {
    std::memset(field, ' ', static_cast<std::size_t>(width - n));
    std::memcpy(field + (width - n), text, static_cast<std::size_t>(n));
  }
  return 0;
}

int int2asc(int *value, unsigned char *field, int width, int dir) {
  return long2asc(value, field, width, dir);
}

int shrt2asc(short *value, unsigned char *field, int width, int dir) {
  int v = *value;
  long2asc(&v, field, width, dir);
  if (dir)
    *value = static_cast<short>(static_cast<unsigned short>(v)); // the low 16 bits
  return 0;
}

int str2asc(char *text, unsigned char *field, int width, int dir) {
  if (width <= 0)
    return 0;
  if (dir) {
    std::memcpy(text, field, static_cast<std::size_t>(width));
    text[width] = '\0';
    return 0;
  }
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) && text[n] != '\0')
    ++n;
  put_left(field, width, text, n);
  return 0;
}

void right_justify(unsigned char *field, int width) {
  int last = width - 1;
  while (last >= 0 && std::isspace(field[last]))
    --last;
  if (last < 0 || last == width - 1)
    return;
  const int shift = width - 1 - last;
  std::memmove(field + shift, field, static_cast<std::size_t>(last + 1));
  std::memset(field, ' ', static_cast<std::size_t>(shift));
}
