// Field lookup in level-zero granule parameter files (".par" files of the
// STF raw-signal products): nested named blocks holding "key: value" lines.

#include "qor_meta.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Width of the value texts handed out (the format's line limit plus the
// terminator).
constexpr std::size_t kValueBuffer = 255;

// Deepest block nesting read; the files nest a handful of levels.
constexpr std::size_t kMaxNesting = 64;

std::string_view first_word(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos)
    return {};
  std::size_t end = line.find_first_of(" \t", start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The line's text without its line end (LF or CRLF), and whether it had one.
bool next_line(std::istream &in, std::string &line, bool *had_end) {
  if (!std::getline(in, line))
    return false;
  *had_end = !in.eof();
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

// Index of a "location" block: the integer after the first word of the line
// that follows its opening line; "?" when there is none (such a block
// cannot be addressed).
std::string location_index(std::string_view line) {
  std::string_view word = first_word(line);
  std::size_t at = word.empty() ? std::string_view::npos : line.find(word) + word.size();
  if (at == std::string_view::npos)
    return "?";
  std::string_view rest = line.substr(at);
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos)
    return "?";
  rest.remove_prefix(start);
  if (!rest.empty() && rest[0] == '+')
    rest.remove_prefix(1);
  int value = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc())
    return "?";
  return std::to_string(value);
}

// Leading number of a text as "%d" reads it.
bool scan_int(const char *text, int *out) {
  std::string_view s(text);
  std::size_t start = s.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string_view::npos)
    return false;
  s.remove_prefix(start);
  if (!s.empty() && s[0] == '+' && s.size() > 1 && s[1] != '-')
    s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc();
}

// Leading number of a text as "%lf" reads it (decimal, exponent, inf, nan).
bool scan_double(const char *text, double *out) {
  std::string_view s(text);
  std::size_t start = s.find_first_not_of(" \t\r\n\v\f");
  if (start == std::string_view::npos)
    return false;
  s.remove_prefix(start);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && (s[0] == '+' || s[0] == '-'))
    return false;
  double v = 0.0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::invalid_argument)
    return false;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as strtod gives them.
    std::string_view num(s.data(), static_cast<std::size_t>(p - s.data()));
    std::size_t e = num.find_first_of("eE");
    v = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-' ? 0.0 : HUGE_VAL;
  }
  *out = negative ? -v : v;
  return true;
}

} // namespace

char *lzStr(const char *granule_file, const char *field_path, int *status) {
  // A pipe is no file to read (opening one would wait for a writer).
  std::ifstream in;
  if (granule_file && !is_special_file(granule_file))
    in.open(granule_file, std::ios::binary);
  if (!granule_file || !in.is_open() || !in) {
    if (status) {
      *status = 3;
      return nullptr;
    }
    std::string message = std::string("   ERROR: Couldn't open VEXCEL Level-Zero file '") +
                          (granule_file ? granule_file : "") + "'!\n";
    printErr(message.c_str());
  }
  // "Polarization" blocks are counted like state vectors; the plain name is
  // the first of them.
  std::string wanted_path(field_path ? field_path : "");
  for (std::string_view plain :
       {std::string_view(".Polarization."), std::string_view("Polarization.")}) {
    const std::size_t at = wanted_path.find(plain);
    if (at != std::string::npos && (plain[0] == '.' || at == 0)) {
      wanted_path.insert(at + plain.size() - 1, "[0]");
      break;
    }
  }
  const std::string_view wanted(wanted_path);
  // The dotted path of the open blocks, and where each outer block's path
  // ends in it: memory stays linear in the depth.
  std::string path;
  std::vector<std::size_t> outer_ends;
  int state_vectors = 0;
  int polarizations = 0;
  std::string line;
  bool had_end = false;
  while (next_line(in, line, &had_end)) {
    if (line.find('{') != std::string::npos) {
      if (outer_ends.size() >= kMaxNesting) {
        std::string message = std::string("   ERROR: Level-zero file '") + granule_file +
                              "' nests blocks more than " + std::to_string(kMaxNesting) +
                              " deep!\n";
        if (!status)
          printErr(message.c_str());
        qorPrintWarning("%s", message.c_str());
        *status = 3;
        return nullptr;
      }
      std::string name(first_word(line));
      if (name == "location") {
        std::string next;
        bool next_end = false;
        name += '[';
        name += next_line(in, next, &next_end) ? location_index(next) : std::string("?");
        name += ']';
      } else if (name == "state_vector") {
        name += '[';
        name += std::to_string(state_vectors++);
        name += ']';
      } else if (name == "Polarization") {
        name += '[';
        name += std::to_string(polarizations++);
        name += ']';
      }
      outer_ends.push_back(path.size());
      if (!path.empty() || outer_ends.size() > 1)
        path += '.';
      path += name;
      continue;
    }
    if (line.find('}') != std::string::npos) {
      if (!outer_ends.empty()) {
        path.resize(outer_ends.back());
        outer_ends.pop_back();
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue; // not a field line
    const std::string_view key = first_word(line);
    const std::size_t prefix = outer_ends.empty() ? 0 : path.size() + 1;
    if (wanted.size() != prefix + key.size() || wanted.substr(prefix) != key ||
        (prefix && (wanted.substr(0, path.size()) != path || wanted[path.size()] != '.')))
      continue;

    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (had_end)
      value += '\n';
    if (value.size() > kValueBuffer - 1)
      value.resize(kValueBuffer - 1);
    char *out = static_cast<char *>(CALLOC(kValueBuffer, 1));
    std::memcpy(out, value.data(), value.size());
    if (status)
      *status = 0;
    return out;
  }
  if (status)
    *status = 1;
  return nullptr;
}

int lzInt(const char *granule_file, const char *field_path, int *status) {
  char *text = lzStr(granule_file, field_path, status);
  if (!text)
    return 0;
  int value = 0;
  if (!scan_int(text, &value)) {
    if (!status) {
      std::string message =
          std::string("   ERROR: Couldn't convert '") + text + "' to an integer.\n";
      FREE(text);
      printErr(message.c_str());
    }
    *status = 3;
    value = 0;
  }
  FREE(text);
  return value;
}

double lzDouble(const char *granule_file, const char *field_path, int *status) {
  char *text = lzStr(granule_file, field_path, status);
  if (!text)
    return 0.0;
  double value = 0.0;
  if (!scan_double(text, &value)) {
    if (!status) {
      std::string message = std::string("   ERROR: Couldn't convert '") + text + "' to a float.\n";
      FREE(text);
      printErr(message.c_str());
    }
    *status = 2;
    value = 0.0;
  }
  FREE(text);
  return value;
}
