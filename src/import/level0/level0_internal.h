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

} // namespace qor_level0

#endif // QOR_LEVEL0_INTERNAL_H
