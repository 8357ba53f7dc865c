// The vector converter end to end from a configuration file: the input is a
// vector-conversion configuration, then after lines "--" the file it
// converts, a column catalogue and a product of a list. The configuration
// chooses the formats, styles, the list flag and the catalogue; the input
// and output names are the target's own scratch files (keeping the
// configured names' extensions, by which some readers find their files). A
// configured catalogue file is the third part (without one the share
// directory's is read). With the list flag the second part is the list:
// each of its lines (at most eight) becomes a scratch file of the line's
// extension holding the fourth part, so that a list names nothing outside
// the input.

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

// The list of the second part with its names replaced by scratch files that
// hold the product part.
std::string scratch_list(std::string_view list, std::string_view product) {
  std::string out;
  size_t at = 0;
  for (int line = 0; line < 8 && at < list.size(); ++line) {
    size_t end = list.find('\n', at);
    if (end == std::string_view::npos)
      end = list.size();
    const std::string name(list.substr(at, end - at));
    at = end + 1;
    out += qor_fuzz::write_file("item" + extension(name.c_str()), product) + "\n";
  }
  return out;
}

template <std::size_t N> void set(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[4];
  qor_fuzz::split_input(data, size, parts, 4);
  const std::string config = qor_fuzz::write_file("in.config", parts[0]);
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::guarded([&] {
    vector_convert_config *cfg = read_vector_convert_config(config.c_str());
    if (!cfg)
      return;
    const std::string in_ext = extension(cfg->input_file);
    const std::string out_ext = extension(cfg->output_file);
    const std::string input =
        cfg->list ? qor_fuzz::write_file("in" + in_ext, scratch_list(parts[1], parts[3]))
                  : qor_fuzz::write_file("in" + in_ext, parts[1]);
    set(cfg->input_file, input);
    set(cfg->output_file, dir + "/out" + out_ext);
    if (cfg->header_file[0])
      set(cfg->header_file, qor_fuzz::write_file("header" + extension(cfg->header_file), parts[2]));
    vector_convert(cfg);
    FREE(cfg);
  });
  return 0;
}
