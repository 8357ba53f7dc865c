// Case-insensitive string helpers and small text utilities.

#include "qor.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Compares, searches, trims, splits and rewrites C strings, mostly treating null as empty text or
// as no match. Functions that build new text return it through new_text in memory from MALLOC,
// which the caller owns. uc and lc instead return a fixed buffer per thread, and the in-place
// helpers change the caller's own text.
constexpr std::size_t kCaseTextSize = 1024;

int upper(char c) {
  // The cast matters for bytes above 127: a negative char other than EOF is undefined for toupper.
  return std::toupper(static_cast<unsigned char>(c));
}
int lower(char c) {
  return std::tolower(static_cast<unsigned char>(c));
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char *new_text(std::string_view s) {
  char *out = static_cast<char *>(MALLOC(s.size() + 1));
  if (!s.empty())
    std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

// Text beyond 1023 characters is cut, and null gives an empty string.
template <int (*Convert)(char)>
const char *case_copy(const char *text, char (&buffer)[kCaseTextSize]) {
  std::size_t i = 0;
  if (text)
    for (; text[i] && i < kCaseTextSize - 1; ++i)
      buffer[i] = static_cast<char>(Convert(text[i]));
  buffer[i] = '\0';
  return buffer;
}

} // namespace

// The next call on the same thread overwrites the result, so two uc results cannot be compared
// with each other; lc has its own buffer.
const char *uc(const char *text) {
  thread_local char buffer[kCaseTextSize];
  return case_copy<upper>(text, buffer);
}

const char *lc(const char *text) {
  thread_local char buffer[kCaseTextSize];
  return case_copy<lower>(text, buffer);
}

int strcmp_case(const char *a, const char *b) {
  return strncmp_case(a, b, 0);
}

// A limit of zero or less means no limit, which strcmp_case relies on. A null on either side gives
// -1, even when both are null.
int strncmp_case(const char *a, const char *b, int n) {
  if (!a || !b)
    return -1;
  for (int i = 0;; ++i) {
    if (n > 0 && i >= n)
      return 0;
    int ca = upper(a[i]), cb = upper(b[i]);
    if (ca != cb)
      return ca - cb;
    if (ca == 0)
      return 0;
  }
}

const char *strstr_case(const char *haystack, const char *needle) {
  // An empty haystack gives null even for an empty needle.
  if (!haystack || !needle || !*haystack)
    return nullptr;
  if (!*needle)
    return haystack;
  const std::size_t n = std::strlen(needle);
  for (const char *p = haystack; *p; ++p) {
    std::size_t k = 0;
    while (k < n && p[k] && lower(p[k]) == lower(needle[k]))
      ++k;
    if (k == n)
      return p;
  }
  return nullptr;
}

char *strstr_case(char *haystack, const char *needle) {
  return const_cast<char *>(strstr_case(static_cast<const char *>(haystack), needle));
}

char *appendStr(const char *a, const char *b) {
  std::string s = a ? a : "";
  if (b)
    s += b;
  return new_text(s);
}

// The size counts the terminator: with size 4, "hello" becomes "hel".
char *strncpy_safe(char *dest, const char *src, int size) {
  if (!dest || size <= 0)
    return dest;
  int i = 0;
  if (src)
    for (; i < size - 1 && src[i]; ++i)
      dest[i] = src[i];
  dest[i] = '\0';
  return dest;
}

char *trim_spaces(const char *text) {
  std::string_view s = text ? text : "";
  std::size_t begin = 0, end = s.size();
  while (begin < end && is_blank(s[begin]))
    ++begin;
  while (end > begin && is_blank(s[end - 1]))
    --end;
  return new_text(s.substr(begin, end - begin));
}

// Removes one line feed at most; a carriage return before it stays.
void chomp(char *text) {
  if (!text)
    return;
  std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n')
    text[n - 1] = '\0';
}

// Ignores case, so "A.TXT" ends with ".txt"; an empty suffix matches any text.
int endsWith(const char *text, const char *suffix) {
  if (!text || !suffix)
    return 0;
  std::size_t n = std::strlen(text), m = std::strlen(suffix);
  if (m > n)
    return 0;
  return strcmp_case(text + (n - m), suffix) == 0 ? 1 : 0;
}

// Cuts the text in place and returns pointers into it. Runs of delimiters count as one, so ",a,,b"
// with "," gives "a", "b" and then null.
char *STRTOK_R(char *text, const char *delimiters, char **save) {
  if (!save)
    return nullptr;
  char *p = text ? text : *save;
  if (!p)
    return nullptr;
  p += std::strspn(p, delimiters);
  if (!*p) {
    *save = p;
    return nullptr;
  }
  char *end = p + std::strcspn(p, delimiters);
  if (*end) {
    *end = '\0';
    *save = end + 1;
  } else {
    *save = end;
  }
  return p;
}

int count_char(const char *text, char c) {
  if (!text)
    return 0;
  int n = 0;
  for (; *text; ++text)
    if (*text == c)
      ++n;
  return n;
}

char *qor_strReplace(const char *text, const char *pattern, const char *replacement) {
  std::string_view s = text ? text : "";
  std::string_view pat = pattern ? pattern : "";
  std::string_view rep = replacement ? replacement : "";
  // An empty pattern matches nowhere useful; the text comes back unchanged.
  if (pat.empty())
    return new_text(s);
  std::string out;
  std::size_t pos = 0;
  // The search resumes behind each hit and does not look at inserted text: replacing "aa" by "a"
  // in "aaa" gives "aa".
  for (std::size_t hit; (hit = s.find(pat, pos)) != std::string_view::npos;
       pos = hit + pat.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(rep);
  }
  out.append(s.substr(pos));
  return new_text(out);
}

// Splits at the first separator and trims both halves: "a = b = c" at '=' gives "a" and "b = c".
// Without a separator the left half is the whole text and the right is empty.
void split2(const char *text, char separator, char **left, char **right) {
  std::string_view s = text ? text : "";
  std::size_t at = s.find(separator);
  std::string l(s.substr(0, at));
  std::string r = at == std::string_view::npos ? std::string() : std::string(s.substr(at + 1));
  if (left)
    *left = trim_spaces(l.c_str());
  if (right)
    *right = trim_spaces(r.c_str());
}

double qor_strtod(const char *text, char **end) {
  // Made once and kept, so the decimal point is '.' whatever locale the program has set.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, end, c_locale);
}
