// The texts of the workflow's modes of several inputs: a batch or mosaic
// list (whole lines, LF or CRLF), and a project's naming scheme applied to
// the metadata of a ".meta" file. The input holds three parts cut at "--"
// lines: the list, the naming scheme, the metadata. A built name never holds
// a path separator taken from the metadata, nor a control character.

#include "fuzz_support.h"

#include "../src/workflow/run/run_modes.h"
#include "qor.h"
#include "qor_meta.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[3];
  qor_fuzz::split_input(data, size, parts, 3);
  const std::string list = qor_fuzz::write_file("data.lst", parts[0]);
  const std::string meta_file = qor_fuzz::write_file("scene.meta", parts[2]);
  qor_fuzz::guarded([&] {
    for (const std::string &name : qor_run::read_input_list(list.c_str())) {
      if (name.empty() || name.front() == ' ' || name.back() == ' ' ||
          name.find('\n') != std::string::npos)
        std::abort();
      qor_run::usable_list_name(name);
    }
  });
  qor_fuzz::guarded([&] {
    meta_parameters *meta = meta_read(meta_file.c_str());
    std::string scheme(parts[1].substr(0, 254));
    std::string short_name = "p1", long_name = "Project";
    s_project project{short_name.data(), long_name.data(), scheme.data()};
    const std::string name = qor_run::project_output_name(&project, meta, r_SIGMA_DB);
    for (const char c : name)
      if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
        std::abort();
    meta_free(meta);
  });
  return 0;
}
