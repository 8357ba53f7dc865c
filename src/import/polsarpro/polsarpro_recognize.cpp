// Recognisers of PolSARpro products (matrix directories, decompositions,
// segmentations, parameters), the geocoding test and the palette of a
// PolSARpro colour map.

#include "polsarpro.h"

#include "caplib.h"
#include "envi.h"
#include "log.h"
#include "look_up_table.h"
#include "polsarpro_internal.h"
#include "qor.h"
#include "qor_util.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace polsarpro_detail {

// Recognises PolSARpro products from their file and folder names and from the companion files that
// must lie beside them, and copies a palette into the metadata. The recognisers return 1 for a
// complete product; otherwise they return 0, mostly with a new message text naming what is
// missing. Matrix checks go from a path to its folder, whose name selects a table row of element
// files; decomposition checks match the file name against a second table and then look for each
// component. A palette is validated by its header first and only then loaded into the colour map.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The trailing separator stays in the result, so this part and the file part put together give the
// path again. A bare file name gives an empty text.
std::string directory_part(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_part(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string &directory, const std::string &file) {
  if (directory.empty())
    return file;
  if (is_separator(directory.back()))
    return directory + file;
  return directory + "/" + file;
}

bool is_file(const std::string &name) {
  return fileExists(name.c_str()) && !is_dir(name.c_str());
}

// Each row holds the folder name, the matrix type and the base names of the element files.
// Off-diagonal elements are stored as a real and an imaginary file, so T3 needs 3 + 2 * 3 = 9
// files and T4 needs 4 + 2 * 6 = 16.
const std::vector<MatrixKind> &matrix_kinds() {
  static const std::vector<MatrixKind> kinds = {
      {"T3",
       "coherency",
       {"T11", "T12_real", "T12_imag", "T13_real", "T13_imag", "T22", "T23_real", "T23_imag",
        "T33"}},
      {"T4",
       "coherency",
       {"T11", "T12_real", "T12_imag", "T13_real", "T13_imag", "T14_real", "T14_imag", "T22",
        "T23_real", "T23_imag", "T24_real", "T24_imag", "T33", "T34_real", "T34_imag", "T44"}},
      {"C2", "covariance", {"C11", "C12_real", "C12_imag", "C22"}},
      {"C3",
       "covariance",
       {"C11", "C12_real", "C12_imag", "C13_real", "C13_imag", "C22", "C23_real", "C23_imag",
        "C33"}},
      {"C4",
       "covariance",
       {"C11", "C12_real", "C12_imag", "C13_real", "C13_imag", "C14_real", "C14_imag", "C22",
        "C23_real", "C23_imag", "C24_real", "C24_imag", "C33", "C34_real", "C34_imag", "C44"}},
  };
  return kinds;
}

// The comparison ignores case, so a folder named "t3" is found as T3. The pointer refers to the
// static table and must not be freed; an unknown name gives a null pointer.
const MatrixKind *find_matrix_kind(const std::string &name) {
  for (const MatrixKind &kind : matrix_kinds())
    if (strcasecmp(kind.name, name.c_str()) == 0)
      return &kind;
  return nullptr;
}

// Accepts the matrix folder itself or a file in it: "/data/T3", "/data/T3/" and "/data/T3/T11.bin"
// all give "/data/T3", whose last part is then the matrix name.
std::string matrix_directory(const std::string &path) {
  std::string directory = is_dir(path.c_str()) ? path : directory_part(path);
  if (directory.empty()) {
    // A bare file name has no folder part, yet the caller needs the folder's real name to tell the
    // matrix kind, so the current directory is spelled out. The fallback "." names no matrix.
    std::vector<char> cwd(4096);
    directory = getcwd(cwd.data(), cwd.size()) ? cwd.data() : ".";
  }
  // With the separator left on, the file part of the folder would be empty. The size test keeps
  // the root "/" as it is.
  if (directory.size() > 1 && is_separator(directory.back()))
    directory.pop_back();
  return directory;
}

namespace {

struct DecompositionKind {
  // CONTAINS looks for a pattern anywhere in the file name and respects case; EQUALS compares the
  // whole name, extension included, and ignores case.
  enum Test { CONTAINS, EQUALS } test;
  std::vector<const char *> patterns;
  const char *display_name;
  // Base names without ".bin"; the data file and its header are both derived from them.
  std::vector<const char *> components;
};

// The order of the rows matters, as the first hit wins. The general "TSVM_" row must stay last:
// "TSVM_psi1.bin" contains that pattern too, but has to be taken as "Touzi psi", while
// "TSVM_psi.bin" matches none of the exact rows and falls through to "Touzi 4 components".
const std::vector<DecompositionKind> &decomposition_kinds() {
  static const std::vector<DecompositionKind> kinds = {
      {DecompositionKind::CONTAINS,
       {"Freeman2_"},
       "Freeman 2",
       {"Freeman2_Ground", "Freeman2_Vol"}},
      {DecompositionKind::CONTAINS,
       {"Freeman_"},
       "Freeman 3",
       {"Freeman_Dbl", "Freeman_Odd", "Freeman_Vol"}},
      {DecompositionKind::CONTAINS,
       {"VanZyl3_"},
       "Van Zyl 3",
       {"VanZyl3_Dbl", "VanZyl3_Odd", "VanZyl3_Vol"}},
      {DecompositionKind::CONTAINS,
       {"Yamaguchi3_"},
       "Yamaguchi 3",
       {"Yamaguchi3_Dbl", "Yamaguchi3_Odd", "Yamaguchi3_Vol"}},
      {DecompositionKind::CONTAINS,
       {"Yamaguchi4_"},
       "Yamaguchi 4",
       {"Yamaguchi4_Dbl", "Yamaguchi4_Hlx", "Yamaguchi4_Odd", "Yamaguchi4_Vol"}},
      {DecompositionKind::CONTAINS,
       {"Krogager_"},
       "Krogager",
       {"Krogager_Kd", "Krogager_Kh", "Krogager_Ks"}},
      {DecompositionKind::EQUALS,
       {"TSVM_alpha_s1.bin", "TSVM_alpha_s2.bin", "TSVM_alpha_s3.bin"},
       "Touzi alpha_s",
       {"TSVM_alpha_s1", "TSVM_alpha_s2", "TSVM_alpha_s3"}},
      {DecompositionKind::EQUALS,
       {"TSVM_phi_s1.bin", "TSVM_phi_s2.bin", "TSVM_phi_s3.bin"},
       "Touzi phi_s",
       {"TSVM_phi_s1", "TSVM_phi_s2", "TSVM_phi_s3"}},
      {DecompositionKind::EQUALS,
       {"TSVM_tau_m1.bin", "TSVM_tau_m2.bin", "TSVM_tau_m3.bin"},
       "Touzi tau_m",
       {"TSVM_tau_m1", "TSVM_tau_m2", "TSVM_tau_m3"}},
      {DecompositionKind::EQUALS,
       {"TSVM_psi1.bin", "TSVM_psi2.bin", "TSVM_psi3.bin"},
       "Touzi psi",
       {"TSVM_psi1", "TSVM_psi2", "TSVM_psi3"}},
      {DecompositionKind::CONTAINS,
       {"TSVM_"},
       "Touzi 4 components",
       {"TSVM_alpha_s", "TSVM_phi_s", "TSVM_tau_m", "TSVM_psi"}},
  };
  return kinds;
}

const DecompositionKind *match_decomposition(const std::string &file) {
  for (const DecompositionKind &kind : decomposition_kinds())
    for (const char *pattern : kind.patterns) {
      const bool hit = kind.test == DecompositionKind::CONTAINS
                           ? file.find(pattern) != std::string::npos
                           : strcasecmp(file.c_str(), pattern) == 0;
      if (hit)
        return &kind;
    }
  return nullptr;
}

char *new_text(const std::string &text) {
  return STRDUP(text.c_str());
}

template <typename... Args> std::string format(const char *pattern, Args... args) {
  // The first call only measures the text. A negative result, a formatting error, gives an empty
  // string.
  const int size = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(size > 0 ? size : 0, '\0');
  // The size passed includes the terminator, which lands on the string's own closing zero.
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

int recognise_single(const char *path, char **message, const char *data_text, const char *kind) {
  // Without a path the message is left untouched, so a caller must set it beforehand if it wants
  // to read it after a 0.
  if (!path || !*path)
    return 0;
  if (!is_file(path)) {
    *message = new_text(data_text);
    return 0;
  }
  // The header name is appended to the full file name: "classes.bin" needs "classes.bin.hdr", not
  // "classes.hdr".
  if (!is_file(std::string(path) + ".hdr")) {
    *message = new_text(
        format("PolSARPro metadata file (%s.hdr) for %s missing.", file_part(path).c_str(), kind));
    return 0;
  }
  *message = nullptr;
  return 1;
}

// A whole decimal number of a palette line (blanks around it allowed).
bool line_integer(const std::string &line, int &value) {
  size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return false;
  const char *begin = line.c_str() + first;
  const char *end = line.c_str() + line.size();
  // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over here. It also
  // ignores the locale and reports a value outside the range of int as an error.
  if (*begin == '+')
    ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr != begin;
}

} // namespace

// Takes the display name exactly as the table spells it, the same text that
// isPolsarproDecomposition hands out; an unknown name gives an empty list.
std::vector<std::string> decomposition_components(const std::string &display_name) {
  for (const DecompositionKind &kind : decomposition_kinds())
    if (display_name == kind.display_name)
      return {kind.components.begin(), kind.components.end()};
  return {};
}

} // namespace polsarpro_detail

using namespace polsarpro_detail;

// A null part counts as empty. The result is a new copy that the caller has to release.
char *getFileName(const char *directory, const char *file) {
  return STRDUP(join(directory ? directory : "", file ? file : "").c_str());
}

// Tests the input file first and then one component in the directory, so a wrong input is reported
// before a missing companion. The kind only words the message; the caller passes names that
// already end in ".bin" or ".bin.hdr".
int checkDecompositionFile(const char *kind, const char *directory, const char *input,
                           const char *component, const char *display_name, char **message) {
  if (!input || !is_file(input)) {
    *message = new_text(
        format("Decomposition file (%s) does not exist.", file_part(input ? input : "").c_str()));
    return 0;
  }
  if (!is_file(join(directory ? directory : "", component ? component : ""))) {
    *message = new_text(
        format("%s file (%s) of %s decomposition missing.", kind, component, display_name));
    return 0;
  }
  *message = nullptr;
  return 1;
}

int isPolsarproMatrix(const char *path, char **matrix_name, char **message) {
  if (!path || !*path)
    return 0;
  const std::string directory = matrix_directory(path);
  const std::string name = file_part(directory);
  const MatrixKind *kind = find_matrix_kind(name);
  // The folder name is handed back even on failure, so that the caller can show what was found in
  // place of a matrix name.
  if (!kind) {
    *matrix_name = new_text(name);
    *message =
        new_text(format("Matrix does not exist: the folder (%s) must be named after its matrix "
                        "(C2, C3, C4, T3 or T4).",
                        name.c_str()));
    return 0;
  }
  for (const char *element : kind->elements) {
    const std::string data = join(directory, std::string(element) + ".bin");
    const std::string header = data + ".hdr";
    const bool data_missing = !is_file(data);
    // Stops at the first gap. If T12_real.bin is there but T12_real.bin.hdr is not, the message
    // names the header; if both are missing, it names the data file. The matrix name is not set in
    // this case.
    if (data_missing || !is_file(header)) {
      *message = new_text(format("%s file (%s) of %s matrix element missing.",
                                 data_missing ? "Data" : "Header",
                                 (data_missing ? data : header).c_str(), name.c_str()));
      return 0;
    }
  }
  *matrix_name = new_text(name);
  *message = nullptr;
  return 1;
}

// One component stands for the whole set: given Freeman_Odd.bin, the files Freeman_Dbl.bin,
// Freeman_Odd.bin and Freeman_Vol.bin must all be there, each with its ".hdr". The display name is
// set before these checks and so remains set when one of them fails.
int isPolsarproDecomposition(const char *path, char **decomposition, char **message) {
  if (!path || !*path)
    return 0;
  const std::string directory = directory_part(path);
  const DecompositionKind *kind = match_decomposition(file_part(path));
  if (!kind) {
    *decomposition = new_text("");
    *message = new_text("Decomposition file does not exist.");
    return 0;
  }
  *decomposition = new_text(kind->display_name);
  const std::string header = std::string(path) + ".hdr";
  for (const char *component : kind->components) {
    const std::string data = std::string(component) + ".bin";
    if (!checkDecompositionFile("Data", directory.c_str(), path, data.c_str(), kind->display_name,
                                message) ||
        !checkDecompositionFile("Header", directory.c_str(), header.c_str(),
                                (data + ".hdr").c_str(), kind->display_name, message))
      return 0;
  }
  *message = nullptr;
  return 1;
}

int isPolsarproSegmentation(const char *path, char **message) {
  return recognise_single(path, message, "PolSARPro data file for segmentation missing.",
                          "segmentation");
}

int isPolsarproParameter(const char *path, char **message) {
  return recognise_single(path, message, "PolSARPro ata file for parameter missing.", "parameter");
}

// Only the projection text of the ENVI header decides: any value but "not map projected" counts as
// geocoded. A header that can't be read gives 0, the same answer as for an image without a
// projection.
int isGeocoded(const char *name) {
  const std::string header = std::string(name ? name : "") + ".hdr";
  envi_header *envi = read_envi(header.c_str());
  if (!envi)
    return 0;
  const int geocoded = strcasecmp(envi->projection, "not map projected") != 0;
  // The band names are a block of their own and must go before the record that points to them.
  FREE(envi->band_name);
  FREE(envi);
  return geocoded;
}

namespace polsarpro_detail {

std::string palette_file(const char *palette_name) {
  // "jet" and "jet.pal" name the same palette.
  char *stripped = stripExt(palette_name);
  const std::string name = stripped ? stripped : palette_name;
  FREE(stripped);
  return std::string(get_qor_share_dir()) + "/look_up_tables/" + name + ".pal";
}

// Reads the three header lines: a text starting with "JASC", the version 100 and the number of
// entries. A count from 1 to 512 is returned; 0 means that the file is refused. After a failed
// read no further line is tried.
int palette_entries(FILE *fp) {
  std::array<std::string, 3> lines;
  bool complete = true;
  for (std::string &line : lines)
    complete = complete && qor_read_line(fp, line);
  int version = 0, count = 0;
  if (!complete || lines[0].compare(0, 4, "JASC") != 0 || !line_integer(lines[1], version) ||
      version != 100 || !line_integer(lines[2], count) || count < 1 || count > 512)
    return 0;
  return count;
}

} // namespace polsarpro_detail

void apply_polsarpro_palette_to_metadata(const char *palette_name, meta_parameters *meta) {
  if (!palette_name || !meta)
    return;
  // The metadata stay unchanged until the header has been accepted, so a missing or refused
  // palette leaves an earlier colour map in place.
  const std::string path = palette_file(palette_name);
  FILE *fp = FOPEN(path.c_str(), "r");
  if (!fp)
    return;
  int count = palette_entries(fp);
  FCLOSE(fp);
  if (count == 0)
    return;
  // The map keeps 256 entries at most: a palette of 300 is cut to its first 256 after the warning.
  if (count > 256) {
    qorPrintWarning("PolSARpro look-up table contains more than 256 elements (%d).\n"
                    "Only the first %d will be read and mapped to data.\n",
                    count, 256);
    count = 256;
  }
  // Zero-filled, so entries that read_lut does not set come out black.
  std::vector<unsigned char> table(3 * MAX_LUT_DN);
  read_lut(path.c_str(), table.data());
  if (!meta->colormap)
    meta->colormap = meta_colormap_init();
  meta_colormap *map = meta->colormap;
  strncpy_safe(map->band_id, "POLSARPRO", sizeof map->band_id);
  char *stripped = stripExt(palette_name);
  const std::string name = stripped ? stripped : palette_name;
  FREE(stripped);
  strncpy_safe(map->look_up_table, (name + ".pal").c_str(), sizeof map->look_up_table);
  // A colour map already present is reused, so its old entries are released before the new block
  // replaces them.
  FREE(map->rgb);
  map->num_elements = count;
  map->rgb = static_cast<meta_rgb *>(CALLOC(count, sizeof(meta_rgb)));
  for (int i = 0; i < count; ++i) {
    // The table holds red, green and blue in turn: entry 2 comes from bytes 6, 7 and 8.
    map->rgb[i].red = table[3 * i];
    map->rgb[i].green = table[3 * i + 1];
    map->rgb[i].blue = table[3 * i + 2];
  }
}
