// Probes that tell what kind of product a name refers to.

#include "qor_vector.h"

#include "caplib.h"
#include "ceos.h"
#include "qor.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <xtiffio.h>

namespace {

// Longest stretch of a parameter file looked at: a text of 10000 lines, not
// the whole of a large binary file given by mistake.
constexpr int kMaxLines = 10000;
// Bounds the reading of files with few or no line ends, where the line limit alone would let the
// whole file through.
constexpr long kMaxBytes = 16L * 1024 * 1024;

// Tests for a prefix, so text after the word does not matter. `at` must not exceed the line's
// length: the subtraction is unsigned and would wrap to a huge number. The casts to unsigned char
// keep bytes above 127 valid for tolower.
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
  // Only the result of the search counts; the names it hands back are freed whether or not it
  // succeeded.
  const int found = get_ceos_metadata_name(name, &meta_name, &trailer);
  free_ceos_names(nullptr, meta_name);
  return found ? 1 : 0;
}

int isparfile(const char *name) {
  if (!name || !*name)
    return 0;
  std::string file = name;
  const char *ext = findExt(name);
  // An extension other than .par is kept and added to: "a.img" is looked up as "a.img.par". A name
  // without an extension is opened as it stands.
  if (ext && strcmp_case(ext, ".par") != 0) {
    file += ".par";
    if (!fileExists(file.c_str()))
      return 0;
  }
  FILE *fp = fopen_regular(file.c_str(), "rb");
  if (!fp)
    return 0;
  int found = 0, lines = 0;
  long bytes = 0;
  std::string line;
  for (int c = 0; !found && lines < kMaxLines && bytes < kMaxBytes;) {
    c = std::fgetc(fp);
    ++bytes;
    if (c != EOF && c != '\n') {
      // The rest of a longer line is read but dropped, which bounds the memory for binary input.
      // The marker must therefore lie within the first 256 characters, leading white space
      // included.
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
    // The end of the file is checked only after the test above, so a last line without a line end
    // is still examined.
    if (c == EOF)
      break;
  }
  std::fclose(fp);
  return found;
}

namespace {

// The first `limit` lines of a file, line end and leading white space
// removed; none when it cannot be opened.
bool head_lines(const std::string &file, int limit, std::vector<std::string> &lines) {
  FILE *fp = fopen_regular(file.c_str(), "rb");
  if (!fp)
    return false;
  // Cleared only once the file is open, so a caller can pass the same vector for one candidate
  // after another without mixing their lines.
  lines.clear();
  std::string line;
  long bytes = 0;
  int c = 0;
  // A line is stored only when its end or the end of the file is reached. One cut off by the byte
  // limit is left out.
  while (static_cast<int>(lines.size()) < limit && bytes < kMaxBytes && c != EOF) {
    c = std::fgetc(fp);
    ++bytes;
    if (c != EOF && c != '\n') {
      if (line.size() < 4096)
        line += static_cast<char>(c);
      continue;
    }
    // The nothing that follows a final line end is not a line: "a\nb" and "a\nb\n" both give two
    // lines.
    if (c == EOF && line.empty())
      break;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    lines.push_back(line.substr(at));
    line.clear();
  }
  std::fclose(fp);
  return true;
}

// The name, the name with the extension appended, then the base name
// (directory kept) with it: the first that opens.
std::vector<std::string> candidates(const char *name, const std::vector<const char *> &exts) {
  // For "dir/a.b" and ".csv" the order is "dir/a.b", "dir/a.b.csv", "dir/a.csv". The order
  // matters, because the list and metadata probes judge the first file they can read and try no
  // other.
  std::vector<std::string> names = {name};
  for (const char *ext : exts)
    names.push_back(std::string(name) + ext);
  char *stem = stripExt(name);
  for (const char *ext : exts)
    names.push_back(std::string(stem ? stem : name) + ext);
  FREE(stem);
  return names;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Looks for a header line such as "# File, Point": it starts with '#', its first field contains
// FILE and its second contains the kind. Both fields are put in upper case before the search, so
// `kind` must be given in upper case.
int is_list_text(const char *name, const char *kind) {
  if (!name || !*name)
    return 0;
  std::vector<std::string> lines;
  for (const std::string &file : candidates(name, {".csv"})) {
    if (!fileExists(file.c_str()) || !head_lines(file, 101, lines))
      continue;
    for (const std::string &line : lines) {
      if (line.empty() || line[0] != '#')
        continue;
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos)
        continue;
      const std::string first = upper(line.substr(0, comma));
      std::string second = upper(line.substr(comma + 1));
      // Cuts the second field at the next comma, so a kind named in a later column does not count.
      // Without another comma, find gives npos and the whole rest is kept.
      second = second.substr(0, second.find(','));
      if (first.find("FILE") != std::string::npos && second.find(kind) != std::string::npos)
        return 1;
    }
    // The first readable candidate decides, even when its answer is no.
    return 0;
  }
  return 0;
}

} // namespace

int ismetadata(const char *name) {
  if (!name || !*name)
    return 0;
  std::vector<std::string> lines;
  for (const std::string &file : candidates(name, {".meta"})) {
    if (!fileExists(file.c_str()) || !head_lines(file, 101, lines))
      continue;
    // Set by the line that opens the general block; a NAME: line counts only after it. Indentation
    // is no obstacle, as head_lines has already removed it.
    bool general = false;
    for (const std::string &line : lines) {
      if (general && starts_with_case(line, 0, "NAME:"))
        return 1;
      if (starts_with_case(line, 0, "GENERAL {"))
        general = true;
    }
    return 0;
  }
  return 0;
}

int ispoint(const char *name) {
  // "POLYGON" holds no "POINT": the two probes exclude each other.
  return is_list_text(name, "POINT");
}

int ispolygon(const char *name) {
  return is_list_text(name, "POLYGON");
}

int isshape(const char *name) {
  if (!name || !*name)
    return 0;
  // A name without an extension passes, but one with an extension other than .shp is refused
  // before any file is opened.
  const char *ext = findExt(name);
  if (ext && strcmp_case(ext, ".shp") != 0)
    return 0;
  // The attribute table is looked for beside the shapes under the same base name; both files must
  // open for a yes.
  char *stem = stripExt(name);
  const std::string dbf = std::string(stem ? stem : name) + ".dbf";
  FREE(stem);
  DBFHandle dbase = DBFOpen(dbf.c_str(), "rb");
  if (!dbase)
    return 0;
  DBFClose(dbase);
  SHPHandle shape = SHPOpen(name, "rb");
  if (!shape)
    return 0;
  int entities = 0, type = 0;
  SHPGetInfo(shape, &entities, &type, nullptr, nullptr);
  SHPClose(shape);
  // An empty shapefile is refused, and so are the types with Z or M values, which have type codes
  // of their own.
  return entities > 0 && (type == SHPT_POINT || type == SHPT_ARC || type == SHPT_POLYGON ||
                          type == SHPT_MULTIPOINT);
}

int isgeotiff(const char *name) {
  if (!name || !*name)
    return 0;
  std::vector<std::string> names = {name, std::string(name) + ".tif"};
  char *stem = stripExt(name);
  names.push_back(std::string(stem ? stem : name) + ".tif");
  names.push_back(std::string(stem ? stem : name) + ".tiff");
  FREE(stem);
  for (const std::string &file : names) {
    FILE *fp = fopen_regular(file.c_str(), "rb");
    if (!fp)
      continue;
    char magic[2] = {0, 0};
    // The two bytes are the TIFF byte order mark. A file without it is turned down here and never
    // reaches the TIFF library, and the remaining names are not tried.
    const bool tiff = std::fread(magic, 1, 2, fp) == 2 && ((magic[0] == 'I' && magic[1] == 'I') ||
                                                           (magic[0] == 'M' && magic[1] == 'M'));
    std::fclose(fp);
    if (!tiff)
      return 0;
    // The file found is the one tested.
    TIFFErrorHandler saved_error = TIFFSetErrorHandler(nullptr);
    // The handlers are global to the library, so both are silenced only for this probe and put
    // back on the single way out below.
    TIFFErrorHandler saved_warning = TIFFSetWarningHandler(nullptr);
    TIFF *t = XTIFFOpen(file.c_str(), "r");
    int found = 0;
    if (t) {
      uint16_t ties = 0, scales = 0;
      double *tie = nullptr, *scale = nullptr;
      // Both fields must be there: at least six tie values and exactly three scales. Six ties
      // without scales give 0. The arrays belong to the open TIFF, so they are not freed here and
      // must not be used after the close.
      found = TIFFGetField(t, 33922, &ties, &tie) && ties >= 6 &&
              TIFFGetField(t, 33550, &scales, &scale) && scales == 3;
      XTIFFClose(t);
    }
    TIFFSetErrorHandler(saved_error);
    TIFFSetWarningHandler(saved_warning);
    return found;
  }
  return 0;
}

int isrgps(void) {
  return 0;
}
