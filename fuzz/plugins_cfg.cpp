// A "plugins.cfg" text through the workbench's plug-in reader, then every
// accepted plug-in's command line with values taken from the input. The
// table must hold terminated texts, valid types and at most ten plug-ins.

#include "fuzz_support.h"

#include "workbench_core.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  qor_fuzz::guarded([&] {
    ExternalCommand commands[kMaxExternalCommands];
    std::vector<std::string> warnings;
    const int n = parse_external_commands(text, commands, &warnings);
    if (n < 0 || n > kMaxExternalCommands)
      std::abort();
    const std::vector<std::string> values = {text.substr(0, 8), "12", "-3.5e2", text};
    for (int i = 0; i < n; ++i) {
      const ExternalCommand &c = commands[i];
      if (!std::memchr(c.name, 0, sizeof c.name) || !std::memchr(c.command, 0, sizeof c.command) ||
          !std::memchr(c.comment, 0, sizeof c.comment) || c.num_args < 0 || c.num_args > 4)
        std::abort();
      for (const Arg &a : c.args)
        if (a.type < 0 || a.type > 3 || (a.type && !external_format_fits(a.type, a.format)))
          std::abort();
      if (external_command_line(c, values).size() > 510)
        std::abort();
    }
    split_quoted_fields(text);
  });
  return 0;
}
