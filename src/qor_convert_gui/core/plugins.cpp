// Plug-in definitions ("plugins.cfg"): reading, validation, and the command
// line of a chosen plug-in with its parameter values.
#include "workbench_core.h"

#include "child_process.h"

#include <glib.h>

#include <cstdio>
#include <cstring>

namespace {

// In an all-blank text the first loop runs to the end, the second does nothing, and the result is
// empty.
std::string trim(const std::string &s) {
  std::size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a]))
    ++a;
  while (b > a && g_ascii_isspace(s[b - 1]))
    --b;
  return s.substr(a, b - a);
}

// The first snprintf only measures, the second writes. The extra byte in its size is the string's
// own terminator. Arguments go through C varargs, so pass c_str() and not a std::string. A failed
// measurement gives an empty text.
template <typename... A> std::string fmt(const char *format, A... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string s(n > 0 ? n : 0, '\0');
  std::snprintf(s.data(), s.size() + 1, format, args...);
  return s;
}

// Zero bytes mean empty texts and argument type 0, which stands for a parameter not specified.
// This holds only while the struct has plain members.
void clear(ExternalCommand &c) { std::memset(&c, 0, sizeof c); }

bool equals_nocase(const std::string &a, const char *b) {
  return g_ascii_strcasecmp(a.c_str(), b) == 0;
}

// The search resumes behind the inserted text, so a replacement that contains the marker itself is
// not expanded again and the loop ends. The marker must not be empty.
void replace_all(std::string &text, const std::string &what, const std::string &with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A parameter's value text holds at most this many characters (it is
// formatted into 64 bytes); a wider field or a longer precision would only
// make the formatting work (or allocate) for characters that are cut.
constexpr int kValueChars = 63;

// One pass over a printf pattern: its conversions (but "%%"), whether each
// takes a value of the type, and whether a width or a precision exceeds the
// value text.
struct FormatScan {
  // Counts every conversion, fitting or not, so that callers can insist on exactly one.
  int conversions = 0;
  // Turns false at the first conversion that does not suit the type and stays false.
  bool typed = true;
  bool oversized = false;
};

// The digits at p as a count, held at kValueChars + 1 once it passes it.
int field_count(const char *&p) {
  // Once the count exceeds 63, further digits are passed over without being added, so a long digit
  // run cannot overflow: "99999" returns 99. The caller's pointer still ends up behind all the
  // digits.
  int n = 0;
  for (; g_ascii_isdigit(*p); ++p)
    if (n <= kValueChars)
      n = n * 10 + (*p - '0');
  return n;
}

// Follows the printf order of flags, width, precision and conversion letter. Anything it does not
// know, such as a length modifier, lands in the place of the letter and is refused.
FormatScan scan_format(int type, const char *format) {
  FormatScan scan;
  for (const char *p = format; *p; ++p) {
    if (*p != '%')
      continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-+ #0", *p))
      ++p;
    if (field_count(p) > kValueChars)
      scan.oversized = true;
    if (*p == '.') {
      ++p;
      if (field_count(p) > kValueChars)
        scan.oversized = true;
    }
    const char conv = *p;
    // The pattern ended inside a conversion, as in "%5". Leaving the loop here matters, because
    // its increment would step past the terminator.
    if (!conv) {
      scan.typed = false;
      break;
    }
    // "%ld" fails at the "l" and "%*d" at the "*", so snprintf is not led to read a wider or an
    // additional argument. With type 0, every conversion counts as unfitting.
    if (!((type == 2 && (conv == 'd' || conv == 'i')) ||
          (type == 1 && std::strchr("feEgG", conv)) || (type == 3 && conv == 's')))
      scan.typed = false;
    ++scan.conversions;
  }
  return scan;
}

} // namespace

// Splits at commas outside quotes and returns at least one field, even for an empty text. The
// input double, "a, ""b""", x gives three fields: double, then a, "b" with its comma and inner
// quotes, then x.
std::vector<std::string> split_quoted_fields(const std::string &text) {
  std::vector<std::string> fields;
  std::string current;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one literal quote; the index moves on so that the
      // second is not taken as the closing one.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      // Blanks before the opening quote do not count.
      if (trim(current).empty())
        current.clear();
      // The mark outlives the closing quote: it keeps the field's inner blanks from being trimmed
      // and lets blanks after the quote be dropped.
      quoted = was_quoted = true;
    } else if (c == ',') {
      fields.push_back(was_quoted ? current : trim(current));
      current.clear();
      was_quoted = false;
    } else if (!(was_quoted && g_ascii_isspace(c))) {
      current += c;
    }
  }
  // The last field has no comma behind it. A quote that was never closed keeps its text up to the
  // end.
  fields.push_back(was_quoted ? current : trim(current));
  return fields;
}

// With type 1, "%5.2f" fits; "%d" has the wrong letter, "%f %f" has two conversions, and a pattern
// without any conversion fails too.
int external_format_fits(int type, const char *format) {
  const FormatScan scan = scan_format(type, format);
  return scan.conversions == 1 && scan.typed && !scan.oversized;
}

// Expects the line after the plug-in's last one, hence the subtraction. The checks form a chain,
// so only the first missing field is reported, but every unspecified parameter marker is. Returns
// 1 without touching the warnings when all is well.
int is_valid_external(const ExternalCommand &c, int line, std::vector<std::string> *w) {
  const int n = line - 1;
  std::vector<std::string> faults;
  if (!*c.name) {
    faults.push_back(fmt("Name field not found for plugin ending on line %d.\n", n));
  } else if (!*c.command) {
    faults.push_back(fmt("Command field not found for plugin ending on line %d.\n", n));
  } else if (!std::strstr(c.command, "{Input}")) {
    faults.push_back(fmt("Command field does not specify {Input} placeholder for the input "
                         "file,\nfor plugin ending on line %d.\n",
                         n));
  } else if (!std::strstr(c.command, "{Output}")) {
    faults.push_back(fmt("Command field does not specify {Output} placeholder for the output "
                         "file,\nfor plugin ending on line %d.\n",
                         n));
  } else {
    // Covers markers that have no parameter line; the opposite case, a parameter without a marker,
    // is dropped while parsing.
    for (int k = 1; k <= 4; ++k) {
      const std::string marker = fmt("$P%d", k);
      if (std::strstr(c.command, marker.c_str()) && c.args[k - 1].type == 0)
        faults.push_back(fmt("%s not specified for command ending on line %d.\n", marker.c_str(), n));
    }
  }
  if (faults.empty())
    return 1;
  for (const std::string &f : faults)
    w->push_back(f);
  w->push_back(*c.name ? fmt("*** Plugin '%s' was not added!\n", c.name)
                       : fmt("*** Plugin ending on line %d not added!\n", n));
  return 0;
}

// Reads blocks that each start with a name line and returns how many were stored. The commands
// array needs room for kMaxExternalCommands entries. Problems are appended to the warnings and
// parsing goes on.
int parse_external_commands(const std::string &text, ExternalCommand *commands,
                            std::vector<std::string> *w) {
  // The index only tells whether a block is open: -1 before the first field, 0 from then on.
  int index = -1, count = 0, line_no = 0;
  bool have_command = false, have_comment = false;
  ExternalCommand current;
  clear(current);
  // Closes the plug-in in progress: a valid one takes a slot, unless the
  // table is full.
  auto close_current = [&](int line) {
    // Nothing is open yet when the first name line arrives.
    if (index < 0)
      return;
    if (is_valid_external(current, line, w)) {
      if (count < kMaxExternalCommands)
        commands[count++] = current;
      else
        w->push_back(fmt("Plugin '%s' ignored: at most %d plugins are supported.\n", current.name,
                         kMaxExternalCommands));
    }
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string raw = text.substr(at, end - at);
    at = end + 1;
    // Blank and comment lines count as well, so the numbers in warnings match the file.
    ++line_no;
    if (raw.size() > 1023)
      raw.resize(1023);
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#')
      continue;
    const std::size_t eq = line.find('=');
    // Without an equals sign the whole line becomes the key and the value stays empty.
    const std::string key = trim(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));

    // A prefix is enough to open a new block, but only the exact key sets the name. "Names = x"
    // therefore ends the previous plug-in and is then reported as an invalid key.
    const bool starts_name = g_ascii_strncasecmp(key.c_str(), "Name", 4) == 0;
    if (starts_name) {
      // The finished plug-in must be checked and stored before the shared record is cleared.
      close_current(line_no);
      index = 0;
      clear(current);
      have_command = have_comment = false;
    }
    // Fields before any name are reported once. They open a block without a name, which validation
    // refuses when it is closed.
    if (index < 0) {
      w->push_back("\"Name\" is not first specified field!\n");
      index = 0;
      clear(current);
    }
    if (equals_nocase(key, "Name")) {
      if (value.size() > 31)
        w->push_back(fmt("Plugin name:  %s\nis too long, truncated.\nMaximum %d characters.  "
                         "(Line %d)\n",
                         value.c_str(), 32, line_no));
      g_strlcpy(current.name, value.c_str(), sizeof current.name);
    } else if (equals_nocase(key, "Command")) {
      if (have_command)
        w->push_back(fmt("Multiple command entries found! (line %d).\n", line_no));
      if (value.size() > 1023)
        w->push_back(fmt("Plugin command:\n  %s\ntoo long, truncated.\nMaximum 1024 characters. "
                         "(Line %d)\n",
                         value.c_str(), line_no));
      g_strlcpy(current.command, value.c_str(), sizeof current.command);
      // A repeated command is reported, and the later one replaces the earlier.
      have_command = true;
    } else if (equals_nocase(key, "Comment")) {
      if (have_comment)
        w->push_back(fmt("Multiple comment entries found! (line %d).\n", line_no));
      if (value.size() > 399)
        w->push_back(fmt("Plugin comment:\n  %s\ntoo long, truncated.\nMaximum %d characters.  "
                         "(Line %d)\n",
                         value.c_str(), 400, line_no));
      g_strlcpy(current.comment, value.c_str(), sizeof current.comment);
      have_comment = true;
    } else if (key.size() == 2 && key[0] == 'P' && g_ascii_isdigit(key[1])) {
      const int d = key[1] - '0';
      const std::vector<std::string> cols = split_quoted_fields(value);
      // A line with the wrong number of columns is dropped whole; if the command uses its marker,
      // validation later refuses the plug-in as well.
      if (cols.size() != 4) {
        w->push_back(fmt("Did not find 4 columns on line %d.\n", line_no));
        continue;
      }
      // The type starts at 0. An unknown type word leaves it so, and validation then treats the
      // parameter as unspecified and rejects the plug-in.
      Arg arg{};
      if (equals_nocase(cols[0], "double"))
        arg.type = 1;
      else if (equals_nocase(cols[0], "int"))
        arg.type = 2;
      else if (equals_nocase(cols[0], "string"))
        arg.type = 3;
      else
        w->push_back(fmt("Invalid type entry on line %d: %s\n", line_no, cols[0].c_str()));
      if (equals_nocase(cols[1], "optional"))
        arg.optional = 1;
      else if (equals_nocase(cols[1], "required"))
        arg.optional = 0;
      else {
        w->push_back(
            fmt("Invalid required/optional flag on line %d: %s\n", line_no, cols[1].c_str()));
        // An unreadable flag counts as optional, so an empty value is accepted later.
        arg.optional = 1;
      }
      if (cols[2].size() > 32)
        w->push_back(fmt("Format specification on line %d too long, truncated to 32 "
                         "characters.\n",
                         line_no));
      if (cols[3].size() > 32)
        w->push_back(
            fmt("Description on line %d too long, truncated to 32 characters.\n", line_no));
      g_strlcpy(arg.format, cols[2].substr(0, 29).c_str(), sizeof arg.format);
      g_strlcpy(arg.description, cols[3].substr(0, 29).c_str(), sizeof arg.description);
      const std::string marker = fmt("$P%d", d);
      // The marker is looked up in the command read so far, so the command line has to come before
      // its parameter lines within a block.
      if (!std::strstr(current.command, marker.c_str())) {
        w->push_back(fmt("%s specified on line %d is not in the command string (no %s).\n",
                         key.c_str(), line_no, marker.c_str()));
        continue;
      }
      // Keys P0 and P5 to P9 get this far when the command holds their marker; this check keeps
      // the array index below within 0 to 3.
      if (d < 1 || d > 4) {
        w->push_back(fmt("Currently, the maximum number of args is %d, arg %d on line %d is "
                         "ignored.\n",
                         4, d, line_no));
        continue;
      }
      // A pattern that does not take exactly one value of the type would
      // read arguments that are not there.
      if (arg.type != 0 && scan_format(arg.type, arg.format).oversized) {
        w->push_back(fmt("The format on line %d of plugins.cfg gives a width or precision beyond "
                         "the %d characters of a value: %s\n",
                         line_no, kValueChars, arg.format));
        continue;
      }
      if (arg.type != 0 && !external_format_fits(arg.type, arg.format)) {
        w->push_back(fmt("The format on line %d does not fit a value of type %s: %s\n", line_no,
                         cols[0].c_str(), arg.format));
        continue;
      }
      if (current.args[d - 1].type != 0)
        w->push_back(fmt("Multiple %s entries found! (line %d).\n", key.c_str(), line_no));
      current.args[d - 1] = arg;
      // Holds the highest parameter number and not a count: a plug-in with only P3 gets 3.
      if (d > current.num_args)
        current.num_args = d;
    } else {
      w->push_back(fmt("Invalid key found on line %d: %s\n", line_no, key.c_str()));
    }
  }
  // The last block has no following name line to close it. One is added because validation
  // subtracts one again.
  close_current(line_no + 1);
  return count;
}

// Puts the values into the command: values[0] replaces "$P1", and so on up to "$P4". A list that
// is too short counts as empty values. The {Input} and {Output} markers are left in place.
std::string external_command_line(const ExternalCommand &c,
                                  const std::vector<std::string> &values) {
  constexpr std::size_t kMax = 510;
  std::string line = std::string(c.command).substr(0, kMax);
  for (int k = 0; k < 4; ++k) {
    const Arg &a = c.args[k];
    if (a.type == 0)
      continue;
    const std::string v = k < static_cast<int>(values.size()) ? values[k] : "";
    std::string value;
    // An empty optional value removes its marker from the line. An empty required number is still
    // formatted, as 0. The pattern is checked again here because it goes to snprintf as a format,
    // and the command may have been built without the parser.
    if (!(v.empty() && a.optional) && external_format_fits(a.type, a.format)) {
      char buf[kValueChars + 1] = "";
      int written = 0;
      if (a.type == 2)
        written = std::snprintf(buf, sizeof buf, a.format, std::atoi(v.c_str()));
      else if (a.type == 1)
        written = std::snprintf(buf, sizeof buf, a.format, g_ascii_strtod(v.c_str(), nullptr));
      else if (!v.empty())
        // One word for the driver's split, whatever blanks or quotes it holds.
        written = std::snprintf(buf, sizeof buf, a.format, qor_quote_word(v).c_str());
      // A failed formatting leaves the buffer unspecified: no value then.
      if (written >= 0)
        value = buf;
    }
    replace_all(line, fmt("$P%d", k + 1), value);
    // The limit applies after each replacement, so text cut off here, later markers included, is
    // not seen by the next rounds.
    if (line.size() > kMax)
      line.resize(kMax);
  }
  return line;
}
