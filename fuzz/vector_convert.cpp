// The vector converter end to end from a configuration file: the input is a
// vector-conversion configuration, a line "--", then the bytes of the file
// it converts. The configuration chooses the formats and styles; the input
// and output names are the target's own scratch files (keeping the
// configured names' extensions, by which some readers find their files), a
// list flag is cleared (a list would name files outside the input) and so is
// the catalogue file (the share directory's is read).

#include "fuzz_support.h"

#include "qor.h"
#include "qor_vector.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The extension of a configured name: at most five letters, digits or
// underscores behind its last '.', or none.
std::string extension(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (!dot || std::strchr(dot, '/'))
    return std::string();
  std::string ext = ".";
  for (const char *c = dot + 1; *c && ext.size() <= 5; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
      return std::string();
    ext += *c;
  }
  return ext.size() > 1 && ext.size() <= 6 ? ext : std::string();
}

template <std::size_t N> void set(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string config = qor_fuzz::write_file("in.config", parts[0]);
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::guarded([&] {
    vector_convert_config *cfg = read_vector_convert_config(config.c_str());
    if (!cfg)
      return;
    const std::string in_ext = extension(cfg->input_file);
    const std::string out_ext = extension(cfg->output_file);
    const std::string input = qor_fuzz::write_file("in" + in_ext, parts[1]);
    set(cfg->input_file, input);
    set(cfg->output_file, dir + "/out" + out_ext);
    cfg->list = 0;
    cfg->header_file[0] = '\0';
    vector_convert(cfg);
    FREE(cfg);
  });
  return 0;
}
