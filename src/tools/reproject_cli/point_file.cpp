// The point file loop of reproject_cli.

#include "point_file.h"

#include "qor.h"

#include <string>

namespace {

// The range from tab to carriage return covers the codes 9 to 13, so the line ends of Windows
// files are trimmed too.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int convert_point_file(point_convert::PointConverter &converter, FILE *in, FILE *out) {
  std::string line;
  int line_number = 0, converted = 0;
  while (qor_read_line(in, line)) {
    ++line_number;
    while (!line.empty() && is_space(line.back()))
      line.pop_back();
    double a = 0, b = 0, c = 0;
    // Trailing blanks are already gone and do not count: 200 characters are still parsed, 201 are
    // copied.
    if (line.size() > 200) {
      qorPrintStatus("Lengthy line %d ignored.\n", line_number);
      std::fprintf(out, "%s\n", line.c_str());
    } else if (line.empty() || line[0] == '#') {
      std::fprintf(out, "%s\n", line.c_str());
    } else if (!point_convert::parse_point_line(line.c_str(), &a, &b, &c)) {
      qorPrintStatus("Invalid line %d ignored.\n", line_number);
      std::fprintf(out, "%s\n", line.c_str());
    } else {
      int zone = 0;
      const std::string point = converter.convert(a, b, c, &zone);
      if (zone)
        qorPrintStatus("Zone: %d\n", zone);
      // No line end is added here, unlike in the copying branches, so the converter's text has to
      // bring its own.
      std::fputs(point.c_str(), out);
      ++converted;
    }
  }
  return converted;
}
