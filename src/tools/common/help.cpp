// The tools' help layout.

#include "qor_tools.h"

#include <cstdio>

namespace {

FILE *stream_of(const tool_help &help) { return help.stream ? help.stream : stdout; }

// Whether any word after the program name is a leading part of `key`.
bool any_leading_part(int argc, char **argv, const char *key) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && strmatch(key, argv[i]))
      return true;
  return false;
}

} // namespace

void print_help(const tool_help &help) {
  FILE *out = stream_of(help);
  auto section = [out](const char *format, const char *text) {
    if (text)
      std::fprintf(out, format, text);
  };
  section("\nTool name:\n   %s\n", help.name);
  section("\nUsage:\n   %s\n\n", help.usage);
  section("Description:\n%s\n\n", help.description);
  section("Input:\n%s\n\n", help.input);
  section("Output:\n%s\n\n", help.output);
  section("Options:\n%s\n\n", help.options);
  section("See Also:\n%s\n\n", help.see_also);
  std::fflush(out);
  print_version(help.name);
}

void usage(const tool_help &help) {
  std::fprintf(stream_of(help), "\nUsage:\n   %s\n\n", help.usage ? help.usage : "");
  std::fflush(stream_of(help));
}

void check_for_help(int argc, char **argv, const tool_help &help) {
  if (argc <= 1)
    return;
  for (const char *key : {"--help", "-h", "-help"})
    if (any_leading_part(argc, argv, key))
      print_help(help);
}
