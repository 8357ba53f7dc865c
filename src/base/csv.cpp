// Delimited-text fields: a field parser that understands quoted fields with
// doubled quote marks, and getters for the fields of comma-separated lines.

#include "qor.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Splits delimited lines into fields and reads single fields as text, numbers or characters. The
// work is done by one parser that stores a field and returns where the next one starts, or null
// after the last; callers loop on that result. The getters parse the line from its beginning at
// each call and count fields from 0. They pass through a buffer kept per thread, which the next
// getter call on that thread overwrites.
constexpr char kQuote = '"';
constexpr int kArrayFieldSize = 512;
// Getter fields are cut to 255 characters plus the terminator; split_into_array allows 511.
constexpr int kGetterFieldSize = 256;

// White space that may surround a field. The delimiter itself never counts,
// so tab-separated lines keep their empty fields.
bool is_field_blank(char c, char delimiter) {
  if (c == delimiter)
    return false;
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies at most size - 1 characters of `s` into `field`.
void store(char *field, int size, std::string_view s) {
  if (!field || size <= 0)
    return;
  std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(size - 1));
  if (n)
    std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

const char *parse_field(const char *text, char *field, int size, int line, char delimiter) {
  // A null text means that an earlier call already took the last field. The message appears only
  // for a positive line number, so 0 parses silently.
  if (!text) {
    if (line > 0)
      std::printf("Line %d: Not enough data columns.\n", line);
    store(field, size, "");
    return nullptr;
  }
  const char *p = text;
  while (*p && is_field_blank(*p, delimiter))
    ++p;

  if (*p != kQuote) {
    const char *end = std::strchr(p, delimiter);
    // strchr with '\0' finds the terminator, and end + 1 would then point past the text. A zero
    // delimiter therefore means that the rest is one field.
    if (delimiter == '\0')
      end = nullptr;
    std::string_view content(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
    // Cut before trimming, so blanks at the new end go too: with size 4, "ab cd" becomes "ab " and
    // then "ab".
    if (size > 0 && content.size() > static_cast<std::size_t>(size - 1))
      content = content.substr(0, size - 1);
    // Trailing blanks go; the first character always stays.
    while (content.size() > 1 && is_field_blank(content.back(), delimiter))
      content.remove_suffix(1);
    store(field, size, content);
    // After a trailing delimiter this points at the terminator, not null, so "a," has a second,
    // empty field.
    return end ? end + 1 : nullptr;
  }

  const char *start = p + 1;
  // The closing quote is the first quote not followed by another one; a pair
  // is passed over, unless no quote follows it at all, when the pair's first
  // quote closes the field.
  const char *closing = nullptr;
  // In "a""b" the doubled quote is passed over, because another quote follows, and the last quote
  // closes the field.
  for (const char *q = start; (q = std::strchr(q, kQuote)) != nullptr;) {
    if (q[1] == kQuote) {
      if (!std::strchr(q + 2, kQuote)) {
        closing = q;
        break;
      }
      q += 2;
      continue;
    }
    closing = q;
    break;
  }
  if (!closing) {
    // Without a closing quote the rest of the line is the field, delimiters included, and nothing
    // follows it.
    store(field, size, start);
    return nullptr;
  }

  const char *after = closing + 1;
  while (*after && is_field_blank(*after, delimiter))
    ++after;
  const char *next = nullptr;
  if (*after == delimiter && delimiter != '\0') {
    next = after + 1;
  } else if (*after) {
    if (line > 0)
      std::printf("Line %d: Column entry has extra characters\n", line);
    // Characters between the closing quote and the next delimiter are skipped, so the following
    // field still starts in the right place.
    const char *d = delimiter ? std::strchr(after, delimiter) : nullptr;
    next = d ? d + 1 : nullptr;
  }

  std::string content;
  for (const char *q = start; q < closing; ++q) {
    // Of each doubled quote one is kept: a""b becomes a"b.
    content += *q;
    if (*q == kQuote && q + 1 < closing && q[1] == kQuote)
      ++q;
  }
  store(field, size, content);
  return next;
}

// The fields of a line, parsed without line messages.
std::vector<std::string> fields_of(const char *line, char delimiter, int field_size) {
  std::vector<std::string> out;
  std::vector<char> field(static_cast<std::size_t>(field_size));
  const char *p = line ? line : "";
  // Runs at least once, so an empty or null line gives one empty field rather than none.
  do {
    p = parse_field(p, field.data(), field_size, 0, delimiter);
    out.emplace_back(field.data());
  } while (p);
  return out;
}

// The n-th field of a comma-separated line, or an empty text.
std::string nth_field(const char *line, int n) {
  if (n < 0 || !line)
    return {};
  char field[kGetterFieldSize];
  const char *p = line;
  // Reaching field n takes n + 1 parses. A line that ends earlier gives an empty text, the same as
  // an empty field.
  for (int i = 0; i <= n; ++i) {
    if (!p)
      return {};
    p = parse_field(p, field, kGetterFieldSize, 0, ',');
  }
  return field;
}

} // namespace

const char *quoted_string_parse(const char *text, char *field, int size, int line, char delimiter) {
  return parse_field(text, field, size, line, delimiter);
}

char *quoted_string_parse(char *text, char *field, int size, int line, char delimiter) {
  // The result points into the caller's own writable text or is null, so the cast gives no new
  // access.
  return const_cast<char *>(parse_field(text, field, size, line, delimiter));
}

// The array and each text in it are separate allocations; release them with free_char_array and
// the same count.
void split_into_array(const char *text, char delimiter, int *count, char ***array) {
  std::vector<std::string> fields = fields_of(text, delimiter, kArrayFieldSize);
  auto **arr = static_cast<char **>(CALLOC(fields.size(), sizeof(char *)));
  for (std::size_t i = 0; i < fields.size(); ++i)
    arr[i] = STRDUP(fields[i].c_str());
  if (count)
    *count = static_cast<int>(fields.size());
  if (array)
    *array = arr;
}

void free_char_array(char ***array, int count) {
  if (!array || !*array)
    return;
  for (int i = 0; i < count; ++i)
    std::free((*array)[i]);
  // The pointer is cleared afterwards, so a second call returns at once.
  std::free(*array);
  *array = nullptr;
}

const char *get_str(const char *line, int n) {
  // Copy the result to keep it: the numeric and character getters overwrite this buffer too.
  thread_local char buffer[kGetterFieldSize];
  strncpy_safe(buffer, nth_field(line, n).c_str(), kGetterFieldSize);
  return buffer;
}

int get_int(const char *line, int n) {
  // Text that does not start with a number gives 0, as does a missing field; get_req_int tells a
  // missing field apart.
  return n < 0 ? 0 : std::atoi(get_str(line, n));
}

long get_long(const char *line, int n) {
  return n < 0 ? 0 : std::atol(get_str(line, n));
}

double get_double(const char *line, int n) {
  if (n < 0)
    return 0.0;
  return qor_strtod(get_str(line, n), nullptr);
}

char get_char(const char *line, int n) {
  const char *s = n < 0 ? "" : get_str(line, n);
  return *s ? *s : '?';
}

int get_req_int(const char *line, int n, int *found) {
  const char *s = n < 0 ? "" : get_str(line, n);
  // Tells whether the field has any text, not whether it is a number: "abc" sets 1 and returns 0.
  if (found)
    *found = *s ? 1 : 0;
  return *s ? std::atoi(s) : 0;
}

long get_req_long(const char *line, int n, int *found) {
  const char *s = n < 0 ? "" : get_str(line, n);
  if (found)
    *found = *s ? 1 : 0;
  return *s ? std::atol(s) : 0;
}

double get_req_double(const char *line, int n, int *found) {
  const char *s = n < 0 ? "" : get_str(line, n);
  if (found)
    *found = *s ? 1 : 0;
  return *s ? qor_strtod(s, nullptr) : 0.0;
}

char get_req_char(const char *line, int n, int *found) {
  const char *s = n < 0 ? "" : get_str(line, n);
  if (found)
    *found = *s ? 1 : 0;
  return *s ? *s : '?';
}

int find_nth_str(const char *line, const char *name, int nth) {
  if (!line || !name)
    return -1;
  std::vector<std::string> fields = fields_of(line, ',', kGetterFieldSize);
  const std::size_t len = std::strlen(name);
  int seen = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Matches by prefix: in "LON,LATITUDE,LAT" the name "LAT" is found first at 1 and second at 2.
    // Shorter fields are ruled out before the comparison.
    if (fields[i].size() >= len &&
        strncmp_case(fields[i].c_str(), name, static_cast<int>(len)) == 0) {
      // nth counts from 1 while the returned position counts from 0; an nth of 0 or less finds
      // nothing.
      if (++seen == nth)
        return static_cast<int>(i);
    }
  }
  return -1;
}

int find_str(const char *line, const char *name) {
  return find_nth_str(line, name, 1);
}

int find_2nd_str(const char *line, const char *name) {
  return find_nth_str(line, name, 2);
}
