// The tools' help layout.

#include "qor_tools.h"

#include <cstdio>
#include <string_view>

namespace {

// Help goes to stdout unless the tool names another stream.
FILE *stream_of(const tool_help &help) {
  return help.stream ? help.stream : stdout;
}

} // namespace

void print_help(const tool_help &help) {
  FILE *out = stream_of(help);
  // Each format holds exactly one %s for the section's text. A null text drops the heading along
  // with it, so a tool fills in only the sections it has.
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
  // Unlike in print_help, the heading appears even without a text, so a null usage has to become
  // an empty string for the %s.
  std::fprintf(stream_of(help), "\nUsage:\n   %s\n\n", help.usage ? help.usage : "");
  std::fflush(stream_of(help));
}

bool tool_asks_for_help(int argc, char **argv) {
  // The scan covers the whole line, not just the leading options, until a "--" word ends it.
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view word = argv[i];
    if (word == "--")
      return false;
    // A leading part of "-help" or "--help" that names more than the dashes:
    // "-h" to "-help", "--h" to "--help". A lone "-" or "--" is no help word.
    const std::string_view dashes = word.substr(0, word.starts_with("--") ? 2 : 1);
    const std::string_view key = "help";
    const std::string_view rest = word.substr(dashes.size());
    // The dash test is needed because the split above takes off one character whatever it is:
    // "xhelp" would otherwise leave "help" and match. The size test keeps longer words such as
    // "-helpme" out.
    if (word.starts_with('-') && !rest.empty() && rest.size() <= key.size() &&
        key.starts_with(rest))
      return true;
  }
  return false;
}

void check_for_help(int argc, char **argv, const tool_help &help) {
  if (argc <= 1)
    return;
  if (tool_asks_for_help(argc, argv))
    print_help(help);
}
