#ifndef QOR_TESTS_WORKFLOW_TEST_UTIL_H
#define QOR_TESTS_WORKFLOW_TEST_UTIL_H

// Helpers of the workflow configuration tests.

#include "qor_convert.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace qor_test {

struct ConfigFree {
  void operator()(convert_config *c) const { free_convert_config(c); }
};
using ConfigPtr = std::unique_ptr<convert_config, ConfigFree>;

inline void write_text_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_text_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "key = value" lines of a configuration text by section ("" before the
// first heading); comments and lines without " = " are left out.
using SectionMap = std::map<std::string, std::map<std::string, std::string>>;
inline SectionMap parse_sections(const std::string &text) {
  SectionMap out;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      section = line;
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (line.empty() || line[0] == '#' || eq == std::string::npos)
      continue;
    out[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return out;
}

} // namespace qor_test

#endif // QOR_TESTS_WORKFLOW_TEST_UTIL_H
