// The work report of an ALOS PALSAR browse image.

#include "qor_tools.h"

#include "caplib.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A line shorter than the key compares unequal, so no separate length test is needed. An empty
// line matches no key.
bool starts_with(const std::string &line, const char *key) {
  return line.compare(0, std::strlen(key), key) == 0;
}

// The integer after the line's equals sign, in double quotes; -1 when there
// is none.
int quoted_int(const std::string &line) {
  // A line without an equals sign holds no value and ends here, before the position after the sign
  // is computed.
  const size_t eq = line.find('=');
  if (eq == std::string::npos)
    return -1;
  size_t at = eq + 1;
  while (at < line.size() && line[at] == ' ')
    ++at;
  // The opening quote may be absent: both ="1200" and = 1200 give 1200.
  if (at < line.size() && line[at] == '"')
    ++at;
  int value = -1;
  const char *begin = line.data() + at, *end = line.data() + line.size();
  // Parsing stops at the first character that is not a digit, so the closing quote ends the number
  // by itself.
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop == begin)
    return -1;
  return value;
}

} // namespace

bool read_browse_work_report(const char *file_name, browse_work_report *report) {
  *report = browse_work_report{};
  if (is_special_file(file_name))
    return false;
  std::ifstream in(file_name, std::ios::binary);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so lines that end in CR LF still carry the CR here.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (starts_with(line, "Brs_NoOfBrowseLines"))
      report->lines = quoted_int(line);
    else if (starts_with(line, "Brs_NoOfBrowsePixels"))
      report->samples = quoted_int(line);
    else if (starts_with(line, "Brs_BrowseBitPixel=\"8\""))
      report->byte_pixels = true;
  }
  // The loop ends by setting the stream's eof and fail bits, which is normal; bad() reports only a
  // real read error. A report without any of the keys therefore still returns true, with the
  // defaults.
  return !in.bad();
}
