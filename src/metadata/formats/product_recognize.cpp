// Product recognition tests.

#include "qor_meta.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, DocFree>;

const char kWrongDataType[] = "Wrong data type!\nPolarimetric processing requires SLC data!\n";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Whether the name's known extension is `ext` (any case).
bool has_known_ext(const char *name, const char *ext) {
  const char *e = findExt(name);
  return e && iequals(e, ext);
}

bool is_regular_file(const std::string &name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char *name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// Directory part of a name with a trailing '/' (empty when it has none).
std::string dir_with_slash(std::string_view name) {
  size_t sep = name.find_last_of("/\\");
  if (sep == std::string_view::npos)
    return {};
  return std::string(name.substr(0, sep + 1));
}

std::string file_part(std::string_view name) {
  size_t sep = name.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

std::string join_dir(const std::string &dir, std::string_view rest) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/' && out.back() != '\\')
    out += '/';
  out += rest;
  return out;
}

// Hands a collected reason to the caller (only when there is one).
void give_reason(const std::string &text, char **reason) {
  if (reason && !text.empty())
    *reason = STRDUP(text.c_str());
}

std::string text_at(const xmlDoc *doc, const std::string &path) {
  return xml_find_string(doc, path).value_or(META_UNSET_STRING);
}

// Processor version of one AirSAR header candidate; 0 when the file cannot be
// opened or read or carries no version marker.
double airsar_version(const std::string &file) {
  static const std::string_view marker = "JPL AIRCRAFT SAR PROCESSOR VERSION";
  if (!is_regular_file(file))
    return 0.0;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return 0.0;
  // The header is one line of at most 4399 characters.
  std::string line(4399, '\0');
  in.getline(line.data(), static_cast<std::streamsize>(line.size() + 1));
  line.resize(static_cast<size_t>(in.gcount()));
  size_t at = line.find(marker);
  if (at == std::string::npos)
    return 0.0;
  std::string_view after = std::string_view(line).substr(at + marker.size(), 16);
  size_t i = after.find_first_not_of(" \t=:");
  if (i == std::string_view::npos)
    return 0.0;
  double version = 0.0;
  std::from_chars(after.data() + i, after.data() + after.size(), version);
  return version;
}

} // namespace

int isCEOS(const char *name, char **reason) {
  if (!name || !*name)
    return 0;
  std::string file = file_part(name);

  char **meta_names = nullptr;
  int trailer = 0;
  int leader_found = get_ceos_metadata_name(name, &meta_names, &trailer) != 0;

  char **data_names = nullptr;
  int data_count = 0;
  std::vector<char> base(std::strlen(name) + 1024, '\0');
  int data_found = get_ceos_data_name(name, base.data(), &data_names, &data_count) != 0;
  free_ceos_names(data_names, meta_names);

  std::string why;
  if (!data_found)
    why += "Data file" + std::string(data_count > 1 ? "s" : "") + " of original data (" + file +
           ") missing.\n";
  if (!leader_found)
    why += "Metadata file of original data (" + file + ") missing.\n";
  if (reason)
    *reason = why.empty() ? nullptr : STRDUP(why.c_str());
  return leader_found && data_found ? 1 : 0;
}

int isAIRSAR(const char *name) {
  if (!name || !*name || is_directory(name))
    return 0;
  std::string n(name);
  std::vector<std::string> candidates;
  // The product's files differ in the suffix after the last '_' of the file
  // part (an '_' in a directory name is no suffix).
  size_t file_start = n.find_last_of("/\\");
  file_start = file_start == std::string::npos ? 0 : file_start + 1;
  size_t underscore = n.rfind('_');
  if (underscore == std::string::npos || underscore < file_start) {
    candidates.assign(3, n);
  } else {
    std::string base = n.substr(0, underscore);
    for (const char *suffix : {"_l.dat", "_c.dat", "_p.dat"})
      candidates.push_back(base + suffix);
  }
  for (const auto &c : candidates)
    if (airsar_version(c) > 0.0)
      return 1;
  return 0;
}

int isTerrasar_ext(const char *name, int complex_required, char **reason) {
  if (!name || !has_known_ext(name, ".xml"))
    return 0;
  XmlDocPtr doc(xml_load_file(name));
  if (!doc)
    return 0;

  std::string mission = text_at(doc.get(), "level1Product.productInfo.missionInfo.mission");
  if (!istarts_with(mission, "TSX") && !istarts_with(mission, "TDX"))
    return 0;

  std::string why;
  int ok = 1;
  if (complex_required &&
      !iequals(text_at(doc.get(), "level1Product.productInfo.imageDataInfo.imageDataType"),
               "COMPLEX")) {
    why += kWrongDataType;
    ok = 0;
  }

  std::string dir = dir_with_slash(name);
  int layers =
      xml_text_to_int(text_at(doc.get(), "level1Product.productInfo.imageDataInfo.numberOfLayers"));
  for (int i = 0; i < layers; ++i) {
    const std::string layer =
        "level1Product.productComponents.imageData[" + std::to_string(i) + "]";
    const std::string component = layer + ".file.location.";
    std::string path = text_at(doc.get(), component + "path");
    std::string file = text_at(doc.get(), component + "filename");
    std::string data = join_dir(dir, path) + "/" + file;
    if (!is_regular_file(data)) {
      why += "Data file (" + data + ") does not exist!\n";
      ok = 0;
    }
    // A layer count above the layers the annotation describes names no
    // further files: one line says so, instead of one per counted layer
    // (a huge count would otherwise run for hours and exhaust memory).
    if (!xml_find_string(doc.get(), layer))
      break;
  }
  if (!ok)
    give_reason(why, reason);
  return ok;
}

int isTerrasar(const char *name) {
  return isTerrasar_ext(name, 0, nullptr);
}

int isRadarsat2(const char *name, char **reason) {
  if (!name || !*name)
    return 0;
  std::string file(name);
  if (!is_regular_file(file) && !findExt(name))
    file += ".xml";
  if (!is_regular_file(file) || !has_known_ext(file.c_str(), ".xml"))
    return 0;
  XmlDocPtr doc(xml_load_file(file.c_str()));
  if (!doc)
    return 0;

  auto first19 = [](std::string s) { return s.size() > 19 ? s.substr(0, 19) : s; };
  if (!iequals(first19(text_at(doc.get(), "product.sourceAttributes.satellite")), "RADARSAT-2"))
    return 0;

  std::string why;
  int ok = 1;
  if (!iequals(first19(text_at(doc.get(), "product.imageAttributes.rasterAttributes.dataType")),
               "COMPLEX")) {
    why += kWrongDataType;
    ok = 0;
  }

  std::string pols =
      first19(text_at(doc.get(), "product.sourceAttributes.radarParameters.polarizations"));
  int count = 0;
  for (const char *p : {"HH", "VV", "HV", "VH"})
    count += pols.find(p) != std::string::npos;

  std::string dir = dir_with_slash(file);
  for (int j = 0; j < count; ++j) {
    std::string data =
        join_dir(dir, text_at(doc.get(), "product.imageAttributes.fullResolutionImageData[" +
                                             std::to_string(j) + "]"));
    if (!is_regular_file(data)) {
      why += "Data file (" + data + ") does not exist!\n";
      ok = 0;
    }
  }
  if (!ok)
    give_reason(why, reason);
  return ok;
}

int isUAVSAR(const char *name) {
  if (!name || !has_known_ext(name, ".ann") || !is_regular_file(name))
    return 0;
  // Read in blocks (a file of any size, with or without line ends, takes
  // bounded memory); the tail of each block is kept so that the host name is
  // found across block borders. The host name holds no line end, so searching
  // the text is searching its lines.
  std::ifstream in(name, std::ios::binary);
  const std::string_view host = UAVSAR_SERVICE_HOST;
  std::string window;
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    window.append(block.data(), static_cast<size_t>(in.gcount()));
    if (window.find(host) != std::string::npos)
      return 1;
    window.erase(0, window.size() - std::min(window.size(), host.size() - 1));
  }
  return 0;
}
