// yaw_analysis's table of a leader list: the input is the list, a line
// "--", then a CEOS leader file. Each name of the list becomes a scratch
// file: the first of every three names the leader of the input, the others
// name files that are not there (blank lines stay blank).

#include "fuzz_support.h"

#include "yaw_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::write_file("leader0", parts[1]);
  std::string list;
  size_t at = 0;
  for (int n = 0; at < parts[0].size(); ++n) {
    size_t end = parts[0].find('\n', at);
    if (end == std::string_view::npos)
      end = parts[0].size();
    const std::string_view line = parts[0].substr(at, end - at);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos)
      list += dir + "/leader" + std::to_string(n % 3);
    list += line.empty() || line.back() != '\r' ? "\n" : "\r\n";
    at = end + 1;
  }
  const std::string list_file = qor_fuzz::write_file("leaders.lst", list);
  const std::string table = dir + "/yaw.csv";
  qor_fuzz::guarded([&] {
    FILE *in = std::fopen(list_file.c_str(), "r");
    FILE *out = std::fopen(table.c_str(), "w");
    if (!in || !out)
      std::abort();
    write_yaw_table(in, out);
    std::fclose(in);
    std::fclose(out);
  });
  return 0;
}
