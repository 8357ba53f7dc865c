// Scanner of the native metadata text: cuts the text into names, ":", "{",
// "}", numbers and texts, in three states (between values, after a ":" and
// after the ":" of the satellite time keys, whose values are always texts).

#include "meta_parse_internal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>

namespace {

enum class scan_state { name, value, rest_of_line };

// A token with the rest of its line must fit the scanner's buffer.
constexpr size_t scanner_buffer_size = 16384;

struct scanner {
  std::string input;
  size_t pos = 0;
  scan_state state = scan_state::name;
};

scanner the_scanner;

[[noreturn]] void scanner_fatal(const std::string &cause) {
  meta_parse_fatal(2, cause);
}

// The cause for a character the scanner cannot take.
std::string unexpected(char c) {
  const auto u = static_cast<unsigned char>(c);
  char shown[64];
  if (u >= 0x20 && u < 0x7f)
    std::snprintf(shown, sizeof shown, "the character '%c' is not allowed here.", c);
  else
    std::snprintf(shown, sizeof shown, "the byte 0x%02X is not allowed here.", u);
  return shown;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters a name may hold anywhere before its end.
bool is_plain_name_char(char c) {
  if (is_ascii_letter(c) || is_digit(c) || is_blank(c))
    return true;
  switch (c) {
  case '_':
  case '-':
  case '(':
  case ')':
  case '[':
  case ']':
  case '\'':
  case ',':
  case '/':
  case ';':
  case '=':
  case '>':
    return true;
  default:
    return false;
  }
}

bool is_name_end(char c) {
  return c == ':' || c == '{';
}

// -?(D+.?D*|.D+)([eE][+-]?D+)?
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-')
    ++i;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t fraction = 0;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++fraction;
    if (digits == 0 && fraction == 0)
      return false;
  } else if (digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    size_t exponent = 0;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++exponent;
    if (exponent == 0)
      return false;
  }
  return i == s.size();
}

// Zero or more groups of "0x" (or "0X") and hexadecimal digits.
bool is_hex_groups(std::string_view s) {
  if (s.empty())
    return true;
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
    return false;
  for (size_t i = 2; i < s.size(); ++i) {
    if (s[i] == 'x' || s[i] == 'X') {
      if (s[i - 1] != '0')
        return false;
    } else if (!is_hex_digit(s[i])) {
      return false;
    }
  }
  return true;
}

// The letters n, a, n in any case, with optional groups of "0x" and
// hexadecimal digits before and after.
bool is_nan_text(std::string_view s) {
  const size_t n = s.find_first_of("nN");
  if (n == std::string_view::npos || n + 3 > s.size())
    return false;
  if (s[n + 1] != 'a' && s[n + 1] != 'A')
    return false;
  if (s[n + 2] != 'n' && s[n + 2] != 'N')
    return false;
  return is_hex_groups(s.substr(0, n)) && is_hex_groups(s.substr(n + 3));
}

size_t line_end_from(size_t pos) {
  const size_t end = the_scanner.input.find('\n', pos);
  return end == std::string::npos ? the_scanner.input.size() : end;
}

void check_buffer(size_t token_start, size_t line_end) {
  if (line_end - token_start >= scanner_buffer_size)
    scanner_fatal("a line is longer than " + std::to_string(scanner_buffer_size - 1) +
                  " characters.");
}

// The longest name starting at pos that ends before a ":" or "{" on the same
// line: letters, digits, blanks and _ - ( ) [ ] ' , / ; = > in any mix; once
// any other character has appeared, a blank may only be followed by more
// blanks and then the ending character. Returns the end, or npos.
size_t match_name(size_t pos) {
  const std::string &in = the_scanner.input;
  const size_t line_end = line_end_from(pos);
  check_buffer(pos, line_end);
  size_t first_other = pos + 1;
  while (first_other < line_end && is_plain_name_char(in[first_other]))
    ++first_other;
  if (first_other >= line_end)
    return std::string::npos;

  size_t best = is_name_end(in[first_other]) ? first_other : std::string::npos;
  size_t blank = first_other;
  while (blank < line_end && !is_blank(in[blank]))
    ++blank;
  for (size_t e = first_other + 1; e < blank; ++e)
    if (is_name_end(in[e]))
      best = e;
  if (blank < line_end) {
    size_t after = blank;
    while (after < line_end && is_blank(in[after]))
      ++after;
    if (after < line_end && is_name_end(in[after]))
      best = after;
  }
  return best;
}

void skip_blanks() {
  const std::string &in = the_scanner.input;
  while (the_scanner.pos < in.size() && is_blank(in[the_scanner.pos]))
    ++the_scanner.pos;
}

int scan_value(bool always_text) {
  const std::string &in = the_scanner.input;
  const size_t start = the_scanner.pos;
  if (start >= in.size())
    scanner_fatal("the file ends after a ':': it may be cut short.");
  if (in[start] == '\n' || in[start] == '#')
    scanner_fatal("a field has no value.");
  const size_t stop = in.find_first_of("\n#", start);
  if (stop == std::string::npos)
    scanner_fatal("the last line has no line end: the file may be cut short.");
  check_buffer(start, stop);

  // The value ends at its last character that is not a blank; a carriage
  // return before the line end belongs to the line end.
  size_t end = stop;
  while (end > start && (is_blank(in[end - 1]) || in[end - 1] == '\r'))
    --end;
  if (end == start)
    scanner_fatal("a field has no value.");

  the_scanner.pos = end;
  the_scanner.state = scan_state::name;
  // The value is handed on whole: each field cuts a text at its own
  // capacity, and the band list holds up to 1023 characters.
  const std::string_view text(in.data() + start, end - start);
  meta_yylval.text.assign(text);
  if (!always_text) {
    if (is_decimal_number(text)) {
      meta_yylval.number = qor_strtod(meta_yylval.text.c_str(), nullptr);
      return META_TOKEN_NUMBER;
    }
    if (is_nan_text(text)) {
      meta_yylval.number = std::numeric_limits<double>::quiet_NaN();
      return META_TOKEN_NUMBER;
    }
  }
  return META_TOKEN_TEXT;
}

} // namespace

void meta_scanner_start(FILE *file) {
  the_scanner = scanner{};
  std::string &in = the_scanner.input;
  char chunk[8192];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    in.append(chunk, got);
    if (got < sizeof chunk)
      break;
  }
  if (std::ferror(file))
    scanner_fatal(std::string("the file cannot be read: ") + std::strerror(errno));
}

void meta_scanner_finish() {
  the_scanner = scanner{};
}

int meta_yywrap() {
  return 1;
}

int meta_yylex() {
  const std::string &in = the_scanner.input;
  if (the_scanner.state == scan_state::value)
    return scan_value(false);
  if (the_scanner.state == scan_state::rest_of_line)
    return scan_value(true);

  for (;;) {
    size_t &pos = the_scanner.pos;
    if (pos >= in.size())
      return META_TOKEN_END;
    const char c = in[pos];

    if (c == '#') {
      const size_t end = in.find('\n', pos);
      pos = end == std::string::npos ? in.size() : end;
      continue;
    }
    if (c == '\n' || c == '\r' || is_blank(c)) {
      // Blanks and carriage returns that end in a newline: one line more.
      size_t j = pos;
      while (j < in.size() && (is_blank(in[j]) || in[j] == '\r'))
        ++j;
      if (j < in.size() && in[j] == '\n') {
        pos = j + 1;
        ++line_number;
        continue;
      }
      size_t k = pos;
      while (k < in.size() && is_blank(in[k]))
        ++k;
      if (k < in.size() && in[k] == '}') {
        pos = k + 1;
        skip_blanks();
        return META_TOKEN_CLOSE;
      }
      if (k == pos)
        scanner_fatal("a carriage return stands inside a line.");
      pos = k;
      continue;
    }
    if (c == '}') {
      ++pos;
      skip_blanks();
      return META_TOKEN_CLOSE;
    }
    if (c == '{') {
      ++pos;
      skip_blanks();
      return META_TOKEN_OPEN;
    }
    if (c == ':') {
      ++pos;
      skip_blanks();
      the_scanner.state = looking_at_numeric_string ? scan_state::rest_of_line : scan_state::value;
      return META_TOKEN_COLON;
    }
    if (is_ascii_letter(c)) {
      const size_t end = match_name(pos);
      if (end == std::string::npos) {
        const size_t line_end = line_end_from(pos);
        if (line_end >= in.size())
          scanner_fatal("the last line has no line end: the file may be cut short.");
        scanner_fatal("the name '" + std::string(in, pos, line_end - pos) +
                      "' is followed by neither ':' nor '{'.");
      }
      size_t trimmed = end;
      while (trimmed > pos && is_blank(in[trimmed - 1]))
        --trimmed;
      meta_yylval.text.assign(in, pos, trimmed - pos);
      pos = end;
      looking_at_numeric_string = (meta_yylval.text == "satellite_binary_time" ||
                                   meta_yylval.text == "satellite_clock_time")
                                      ? 1
                                      : 0;
      return META_TOKEN_NAME;
    }
    scanner_fatal(unexpected(c));
  }
}
