#ifndef QOR_IMPORT_PRODUCTS_INTERNAL_H
#define QOR_IMPORT_PRODUCTS_INTERNAL_H

// Shared by the GAMMA, ROI_PAC, Vexcel Plain and ALOS mosaic imports: the
// numbers and fields of their text headers, read the same whatever the
// process locale is, and owners of the records, texts and streams they use.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qor_meta.h"

namespace qor_products {

inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The next real after leading white space, as scanf's "%lf" reads it; on
// success the position moves behind it.
inline bool scan_double(const char *&pos, double &value) {
  char *end = nullptr;
  double v = qor_strtod(pos, &end);
  if (end == pos)
    return false;
  value = v;
  pos = end;
  return true;
}

// The next decimal integer after leading white space ("%d"); a value outside
// the range of int is refused.
inline bool scan_int(const char *&pos, int &value) {
  const char *p = pos;
  while (is_blank(*p))
    ++p;
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  value = static_cast<int>(v);
  pos = end;
  return true;
}

// Up to n reals from the text into out[0..n-1]; the count read (the rest
// keep their values).
inline int scan_doubles(const char *text, double *out, int n) {
  int count = 0;
  while (count < n && scan_double(text, out[count]))
    ++count;
  return count;
}
inline int scan_ints(const char *text, int *out, int n) {
  int count = 0;
  while (count < n && scan_int(text, out[count]))
    ++count;
  return count;
}

// atof and atoi as the product headers expect them: a text without a number
// gives 0; an integer out of range gives the unset integer.
inline double text_double(const char *text) {
  double v = 0.0;
  return scan_double(text, v) ? v : 0.0;
}
inline int text_int(const char *text) {
  const char *p = text;
  while (is_blank(*p))
    ++p;
  if (*p == '+' || *p == '-')
    ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return 0;
  int v = 0;
  return scan_int(text, v) ? v : META_UNSET_INT;
}

// Copies a text into a fixed field, cut to fit, always terminated.
template <std::size_t N> void put_field(char (&field)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n)
    std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Blocks and texts of the allocation wrappers.
struct BlockFree {
  void operator()(void *p) const { FREE(p); }
};
using Text = std::unique_ptr<char, BlockFree>;

struct FileClose {
  void operator()(FILE *fp) const { FCLOSE(fp); }
};
using File = std::unique_ptr<FILE, FileClose>;

} // namespace qor_products

#endif // QOR_IMPORT_PRODUCTS_INTERNAL_H
