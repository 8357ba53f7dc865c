// File-name helpers: the system's known extensions and the name arithmetic
// built on them. Both '/' and '\' separate directories.

#include "qor.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Takes file names apart and builds new ones, treating a suffix as an extension only if it is in
// this list. The search for that extension and the split after the last separator underlie most of
// the functions. Some return a new string that the caller must free, others write into a caller's
// buffer that must be large enough, and findExt points into the name it was given. Apart from
// extExists, nothing here looks at the disk.
constexpr std::array<const char *, 63> kKnownExtensions = {
    ".META",  ".ENVI",  ".BIN",  ".HDR", ".ESRI",  ".DDR", ".IMG",    ".DEM",  ".TIF",
    ".TIFF",  ".JPG",   ".JPEG", ".PNG", ".PGM",   ".PPM", ".CFG",    ".CSV",  ".CPX",
    ".KML",   ".LUT",   ".IN",   ".LDR", ".RAW",   ".000", ".AIRSAR", ".VVI2", ".DEMI2",
    ".DATGR", ".CORGR", ".D",    ".L",   ".BIL",   ".BSQ", ".PAR",    ".PAL",  ".SHP",
    ".SHX",   ".DBF",   ".PRJ",  ".PI",  ".TAR",   ".NUL", ".VOL",    ".BRS",  ".AMP",
    ".COR",   ".INT",   ".RSC",  ".NC",  ".H5",    ".CC",  ".SM",     ".DIFF", ".XML",
    ".ANN",   ".GRD",   ".MLC",  ".DAT", ".SPECS", ".FLT", ".HGT",    ".DIS",  ".ZIP"};

// Extensions that append_band_ext keeps after the band name.
constexpr std::array<const char *, 10> kImageExtensions = {".IMG", ".TIF", ".TIFF", ".JPG", ".JPEG",
                                                           ".PNG", ".PGM", ".BIN",  ".NC",  ".H5"};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The whole extension is compared with its dot and without regard to case, so ".tif" matches
// ".TIF" but ".ti" does not.
template <size_t N> bool in_list(const std::array<const char *, N> &list, const char *ext) {
  for (const char *known : list)
    if (strcasecmp(known, ext) == 0)
      return true;
  return false;
}

// Offset of the known extension's '.', or npos.
size_t ext_offset(const char *name) {
  if (!name)
    return std::string::npos;
  const size_t length = std::strlen(name);
  // Walks back from the end and stops at index 1, so a name such as ".cfg" has no extension.
  for (size_t i = length; i-- > 1;) {
    if (is_separator(name[i]))
      return std::string::npos;
    // The last dot alone decides: "a.img.foo" has no known extension, although ".img" is one.
    if (name[i] == '.')
      return in_list(kKnownExtensions, name + i) ? i : std::string::npos;
  }
  return std::string::npos;
}

std::string without_ext(const char *name) {
  const size_t offset = ext_offset(name);
  return offset == std::string::npos ? std::string(name) : std::string(name, offset);
}

void drop_one_trailing_dot(std::string &name) {
  // Drops a single dot, so "a.." becomes "a.".
  if (!name.empty() && name.back() == '.')
    name.pop_back();
}

// Offset just past the last separator (0 when there is none).
size_t file_part_offset(std::string_view path) {
  const size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? 0 : last + 1;
}

void copy_out(char *out, const std::string &text) {
  if (out)
    std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

char *findExt(char *name) {
  const size_t offset = ext_offset(name);
  // Points into name itself, so writing '\0' there cuts the extension off.
  return offset == std::string::npos ? nullptr : name + offset;
}

const char *findExt(const char *name) {
  const size_t offset = ext_offset(name);
  return offset == std::string::npos ? nullptr : name + offset;
}

char *stripExt(const char *name) {
  if (!name)
    return nullptr;
  return STRDUP(without_ext(name).c_str());
}

char *appendExt(const char *name, const char *extension) {
  if (!name)
    return nullptr;
  if (!extension)
    return STRDUP(name);
  // A known extension is replaced, an unknown one is kept: with "tif", "a.img" gives "a.tif" and
  // "scene.v2" gives "scene.v2.tif". An empty extension just strips.
  std::string result = without_ext(name);
  drop_one_trailing_dot(result);
  if (*extension) {
    if (extension[0] != '.')
      result += '.';
    result += extension;
  }
  return STRDUP(result.c_str());
}

int extExists(const char *base, const char *extension) {
  char *name = appendExt(base, extension);
  const int exists = name ? fileExists(name) : 0;
  FREE(name);
  return exists;
}

char *appendToBasename(const char *name, const char *suffix) {
  if (!name)
    return nullptr;
  const std::string add = suffix ? suffix : "";
  const size_t offset = ext_offset(name);
  std::string result;
  // The suffix goes before a known extension, so "a.img" with "_x" gives "a_x.img", while "a.v2"
  // gives "a.v2_x".
  if (offset != std::string::npos) {
    result.assign(name, offset);
    result += add;
    result += name + offset;
  } else {
    result = name;
    drop_one_trailing_dot(result);
    result += add;
  }
  return STRDUP(result.c_str());
}

char *create_name(char *out, const char *name, const char *extension) {
  if (!out)
    return out;
  // No dot is added, unlike in appendExt, so the extension must bring its own. The result is
  // complete before it is copied, so out may be the same buffer as name.
  std::string result = name ? without_ext(name) : std::string();
  if (extension)
    result += extension;
  copy_out(out, result);
  return out;
}

void append_ext_if_needed(char *name, const char *extension, const char *alternative) {
  if (!name || !extension || !*extension)
    return;
  const char *found = findExt(static_cast<const char *>(name));
  // A different known extension is kept and added to: "a.img" with ".tif" becomes "a.img.tif".
  if (found &&
      (strcasecmp(found, extension) == 0 || (alternative && strcasecmp(found, alternative) == 0)))
    return;
  const size_t length = std::strlen(name);
  std::string add;
  // Avoids a double dot: "a." with ".tif" becomes "a.tif".
  if (length > 0 && name[length - 1] == '.') {
    add = extension[0] == '.' ? extension + 1 : extension;
  } else {
    if (extension[0] != '.')
      add = ".";
    add += extension;
  }
  // Appends in place, so the buffer of name needs room for the extension, a possible dot and the
  // terminator.
  std::memcpy(name + length, add.c_str(), add.size() + 1);
}

void append_band_ext(const char *name, char *out, const char *band) {
  if (!out)
    return;
  const char *source = name ? name : "";
  const char *ext = findExt(source);
  const bool has_band = band && *band;
  std::string result;
  // For image extensions the band goes before the extension: "s.img" with "HH" gives "s_HH.img".
  if (ext && in_list(kImageExtensions, ext)) {
    result.assign(source, static_cast<size_t>(ext - source));
    if (has_band)
      result += std::string("_") + band;
    result += ext;
  } else {
    result = source;
    if (has_band)
      result += std::string("_") + band;
    if (ext)
      result += ext;
  }
  copy_out(out, result);
}

void split_dir_and_file(const char *path, char *dir_out, char *file_out) {
  const std::string_view whole = path ? path : "";
  const size_t split = file_part_offset(whole);
  // "a/b/c.img" gives "a/b/" and "c.img". The file part is still read from path after this write,
  // so dir_out must not overlap it.
  copy_out(dir_out, std::string(whole.substr(0, split)));
  copy_out(file_out, std::string(whole.substr(split)));
}

int split_base_and_ext(const char *name, int side, char separator, char *first_out,
                       char *second_out) {
  const std::string whole = name ? name : "";
  // Stays npos for a side other than 1 or -1, which then counts as not found: the whole name goes
  // to first_out and the result is 0.
  size_t at = std::string::npos;
  if (side == 1)
    at = whole.rfind(separator);
  else if (side == -1)
    at = whole.find(separator);
  if (at == std::string::npos || separator == '\0') {
    copy_out(first_out, whole);
    copy_out(second_out, "");
    return 0;
  }
  // The separator stays with second_out on either side. "a.b.c" split at '.' gives "a.b" and ".c"
  // for side 1, "b.c" and "a." for side -1.
  if (side == 1) {
    copy_out(first_out, whole.substr(0, at));
    copy_out(second_out, whole.substr(at));
  } else {
    copy_out(first_out, whole.substr(at + 1));
    copy_out(second_out, whole.substr(0, at + 1));
  }
  return 1;
}

char *get_basename(const char *path) {
  if (!path)
    return nullptr;
  // The directory goes first, then a known extension: "d/a.img" gives "a", "d/a.v2" gives "a.v2".
  const std::string file(std::string_view(path).substr(file_part_offset(path)));
  return STRDUP(without_ext(file.c_str()).c_str());
}

char *get_dirname(const char *path) {
  if (!path)
    return nullptr;
  // Keeps the trailing separator, so "a/b" gives "a/"; a name without a directory gives an empty
  // text.
  return STRDUP(std::string(path, file_part_offset(path)).c_str());
}

char *get_filename(const char *path) {
  if (!path)
    return nullptr;
  return STRDUP(path + file_part_offset(path));
}

char *getPath(const char *path) {
  if (!path)
    return nullptr;
  // Like get_dirname but without the trailing separator: "a/b/c" gives "a/b", "/c" gives "/" and
  // "c" gives an empty text.
  std::string dir(path, file_part_offset(path));
  // The root directory keeps its separator; any other directory loses it.
  if (dir.size() > 1)
    dir.pop_back();
  return STRDUP(dir.c_str());
}
