// Column catalogues: the first line names the section, the rest is the
// catalogue file. Every entry read must be a terminated name with a known
// type; the comma helpers take every line of the input.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string format;
  std::string_view rest;
  if (!qor_fuzz::split_first_line(data, size, format, rest))
    return 0;
  const std::string path = qor_fuzz::write_file("header.lst", rest);
  qor_fuzz::guarded([&] {
    column_def *columns = nullptr;
    int count = 0;
    const int found = read_header_config_ext(format.c_str(), &columns, &count, path.c_str());
    if ((found == 0 && (columns || count)) || count < 0 || (count > 0) != (columns != nullptr))
      std::abort();
    for (int i = 0; i < count; ++i) {
      if (!std::memchr(columns[i].name, '\0', sizeof columns[i].name) || columns[i].type < 1 ||
          columns[i].type > 3)
        std::abort();
      if (isVisible(columns, count, columns[i].name) != (columns[i].visible ? 1 : 0) &&
          columns[i].visible)
        std::abort();
    }
    FREE(columns);
    std::string line;
    for (char c : rest) {
      if (c != '\n') {
        line += c;
        continue;
      }
      std::string copy = line;
      const int n = get_number_columns(copy.data());
      char *field = get_column(copy.data(), n);
      if (std::strlen(field) > 255)
        std::abort();
      FREE(field);
      line.clear();
    }
  });
  return 0;
}
