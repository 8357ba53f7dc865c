#ifndef QOR_LEVEL0_INTERNAL_H
#define QOR_LEVEL0_INTERNAL_H

// Helpers shared by the level-0 decoders' sources.

#include <clocale>
#include <string>

namespace qor_level0 {

// Numbers in the processor files and the decoders' diagnostics are written
// with a full stop whatever the caller's locale.
struct CNumericLocale {
  std::string saved;
  CNumericLocale() {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~CNumericLocale() { std::setlocale(LC_NUMERIC, saved.c_str()); }
  CNumericLocale(const CNumericLocale &) = delete;
  CNumericLocale &operator=(const CNumericLocale &) = delete;
};

// The STF parameter file of a data file's name (ends the process when there
// is none), and its fields: a text with its trailing blanks removed ("" when
// absent), a real (NaN when absent), and a whole number, `otherwise` when the
// field holds no number an int can hold.
std::string par_of(const char *dataName);
std::string lz_text(const std::string &par, const std::string &field);
double lz_num(const std::string &par, const std::string &field);
int lz_whole(const std::string &par, const std::string &field, int otherwise);

} // namespace qor_level0

#endif // QOR_LEVEL0_INTERNAL_H
