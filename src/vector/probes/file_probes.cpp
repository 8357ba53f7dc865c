// Probes that tell what kind of product a name refers to.

#include "qor_vector.h"

#include "ceos.h"
#include "qor.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Longest stretch of a parameter file looked at: a text of 10000 lines, not
// the whole of a large binary file given by mistake.
constexpr int kMaxLines = 10000;
constexpr long kMaxBytes = 16L * 1024 * 1024;

bool starts_with_case(const std::string &line, std::size_t at, const char *word) {
  const std::size_t n = std::strlen(word);
  if (line.size() - at < n)
    return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[at + i])) !=
        std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

} // namespace

int isleader(const char *name) {
  if (!name || !*name)
    return 0;
  char **meta_name = nullptr;
  int trailer = 0;
  const int found = get_ceos_metadata_name(name, &meta_name, &trailer);
  free_ceos_names(nullptr, meta_name);
  return found ? 1 : 0;
}

int isparfile(const char *name) {
  if (!name || !*name)
    return 0;
  std::string file = name;
  const char *ext = findExt(name);
  if (ext && strcmp_case(ext, ".par") != 0) {
    file += ".par";
    if (!fileExists(file.c_str()))
      return 0;
  }
  FILE *fp = std::fopen(file.c_str(), "rb");
  if (!fp)
    return 0;
  int found = 0, lines = 0;
  long bytes = 0;
  std::string line;
  for (int c = 0; !found && lines < kMaxLines && bytes < kMaxBytes;) {
    c = std::fgetc(fp);
    ++bytes;
    if (c != EOF && c != '\n') {
      if (line.size() < 256)
        line += static_cast<char>(c);
      continue;
    }
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    found = starts_with_case(line, at, "processor_name: SKY");
    line.clear();
    ++lines;
    if (c == EOF)
      break;
  }
  std::fclose(fp);
  return found;
}
