// Band choosers, input-format recognisers, the file-name rules of a
// product's metadata and data files, and the PolSARpro information of the
// input list.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "ceos.h"
#include "import_sar.h"
#include "qor.h"
#include "recovery.h"
#include "xml_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- band choosers ---------------------------------------------------------------------------

void set_combobox_items_user_defined(const char *widget_name) {
  // Clearing first keeps a repeated call from listing the items twice; "-" is appended first and
  // so becomes item 0.
  clear_combobox(widget_name);
  for (const char *item : {"-", "HH", "HV", "VH", "VV", "1", "2", "3", "4", "Entropy",
                           "Anisotropy", "Alpha"})
    add_to_combobox(widget_name, item);
}

// The three choosers must exist in the loaded interface description, since each lookup goes
// through get_widget_checked. The limit of 20 characters concerns the text in a chooser's entry;
// the longest listed item, "Anisotropy", needs 10.
void setup_band_comboboxes(void) {
  for (const char *w : {"red_combo", "green_combo", "blue_combo"}) {
    set_combobox_items_user_defined(w);
    set_combobox_entry_maxlen(w, 20);
  }
}

// ---- recognisers -----------------------------------------------------------------------------

namespace {

// The known extension of a name, lower-cased, or "" when it has none.
std::string extension_of(const char *name) {
  const char *ext = name ? findExt(name) : nullptr;
  if (!ext)
    return {};
  // ext points into name (is_polsarpro subtracts the two pointers), so the text is copied before
  // the loop changes its case.
  std::string e = ext;
  for (char &c : e)
    c = static_cast<char>(g_ascii_tolower(c));
  return e;
}

// The listed extensions must be lower-case and carry their dot, because the name's own is
// lower-cased and then compared exactly: "A.TIF" matches ".tif". A null name or one without a
// known extension gives "", which matches no real extension.
bool has_ext(const char *name, std::initializer_list<const char *> exts) {
  const std::string e = extension_of(name);
  return std::any_of(exts.begin(), exts.end(), [&](const char *x) { return e == x; });
}

// Copies the library's text into a string and frees the original here, so callers have nothing to
// release. A null result becomes "".
std::string with_ext(const char *name, const char *ext) {
  char *replaced = appendExt(name, ext);
  std::string s = replaced ? replaced : "";
  FREE(replaced);
  return s;
}

// The text of an element path of an XML file, or "" when the file cannot be
// parsed or lacks the element. The parser's global state stays up: other
// threads (thumbnails) may be parsing at the same time.
std::string xml_value(const char *file, const char *path) {
  xmlDoc *doc = xml_load_file(file);
  if (!doc)
    return {};
  // The path is passed as an argument of "%s" because the function takes a format; a percent sign
  // in the path would otherwise be read as a conversion.
  std::string value = xml_get_string_value(doc, "%s", path);
  xmlFreeDoc(doc);
  return value == "???" ? std::string() : value;
}

std::string uavsar_data_type(const char *file) {
  char *type = check_data_type(file);
  std::string s = type ? type : "";
  FREE(type);
  return s;
}

} // namespace

// Accepts any of three spellings of one pair: "T11.bin", "T11.bin.hdr" or plain "T11". Both the
// data file and its header, named by adding ".hdr" to the full data name, must exist.
int is_polsarpro(const char *infile) {
  if (!infile || !*infile)
    return 0;
  const std::string e = extension_of(infile);
  if (e == ".bin")
    return fileExists(infile) && fileExists((std::string(infile) + ".hdr").c_str());
  if (e == ".hdr") {
    // Cuts off ".hdr" and looks at what is left: "T11.bin.hdr" leaves "T11.bin" and goes on, while
    // "T11.hdr" leaves "T11" and is refused.
    std::string rest(infile, findExt(infile) - infile);
    if (extension_of(rest.c_str()) == ".bin")
      return fileExists(rest.c_str()) && fileExists(infile);
    return 0;
  }
  if (!e.empty())
    return 0;
  // The recursion is one level deep, because the name now ends in ".bin" and is settled by the
  // first branch.
  const std::string bin = std::string(infile) + ".bin";
  return is_polsarpro(bin.c_str());
}

int is_geotiff(const char *infile) { return has_ext(infile, {".tif", ".tiff"}); }

// Either half of the pair is accepted, but only when the other half lies beside it: "a.img" needs
// "a.meta" and the reverse. The existence of the named file itself is not tested here.
int is_qor_internal(const char *infile) {
  const std::string e = extension_of(infile);
  if (e == ".img")
    return fileExists(with_ext(infile, ".meta").c_str());
  if (e == ".meta")
    return fileExists(with_ext(infile, ".img").c_str());
  return 0;
}

int is_airsar(const char *infile) { return has_ext(infile, {".airsar"}); }

// The extension is tested first, so other files are never handed to the XML parser. Only the first
// three letters of the mission count, in any case, so a longer name such as "TSX-1" also passes.
int is_terrasarx(const char *infile) {
  if (!has_ext(infile, {".xml"}))
    return 0;
  const std::string mission = xml_value(infile, "level1Product.productInfo.missionInfo.mission");
  return g_ascii_strncasecmp(mission.c_str(), "TSX", 3) == 0 ||
                 g_ascii_strncasecmp(mission.c_str(), "TDX", 3) == 0
             ? 1
             : 0;
}

// Unlike the prefix test of is_terrasarx, the whole satellite name must match, though in any case.
// A file that cannot be parsed gives "" and is refused.
int is_radarsat2(const char *infile) {
  if (!has_ext(infile, {".xml"}))
    return 0;
  const std::string satellite = xml_value(infile, "product.sourceAttributes.satellite");
  return g_ascii_strcasecmp(satellite.c_str(), "RADARSAT-2") == 0 ? 1 : 0;
}

int is_roipac(const char *infile) { return has_ext(infile, {".rsc"}); }
int is_seasat_h5(const char *infile) { return has_ext(infile, {".h5"}); }

// Judges by the header beside the data, not by an extension: for "N10" it tries "N10_HDR", then
// "N10_HDR.txt". The header must contain the marker text, and reading stops at the first line that
// has it.
int is_alos_mosaic(const char *infile) {
  if (!infile)
    return 0;
  std::string header = std::string(infile) + "_HDR";
  if (!fileExists(header.c_str())) {
    header += ".txt";
    if (!fileExists(header.c_str()))
      return 0;
  }
  FILE *fp = fopen_regular(header.c_str(), "r");
  if (!fp)
    return 0;
  char line[512];
  int found = 0;
  while (!found && std::fgets(line, sizeof line, fp))
    found = std::strstr(line, "SIGMA-SAR-MOSAIC") != nullptr;
  std::fclose(fp);
  return found;
}

// The type comes from the content of the annotation file, so this and is_uavsar_insar tell apart
// files that share the extension ".ann".
int is_uavsar_polsar(const char *infile) {
  if (!has_ext(infile, {".ann"}))
    return 0;
  return g_ascii_strcasecmp(uavsar_data_type(infile).c_str(), "PolSAR") == 0 ? 1 : 0;
}

int is_uavsar_insar(const char *infile) {
  if (!has_ext(infile, {".ann"}))
    return 0;
  return g_ascii_strcasecmp(uavsar_data_type(infile).c_str(), "InSAR") == 0 ? 1 : 0;
}

// Runs a recogniser on a file picked by the user so that a library error becomes a message box and
// the value refused, instead of ending the program. The caller chooses refused to suit its check.
int check_user_file(int (*check)(const char *), const char *file_name, int refused) {
  int result = refused;
  std::string message;
  int failed;
  {
    // The lock covers the check alone; it is released at the end of this block, before the message
    // is built and shown.
    LibraryLock lock;
    failed = qor_run_recoverable([&] { result = check(file_name); }, &message);
  }
  if (!failed)
    return result;
  std::string text = "The file cannot be used:\n  ";
  text += file_name ? file_name : "";
  // The library's message, without its frame.
  std::string detail = message;
  const std::string header = "\n** Error: ********\n";
  // compare with a shorter message gives a non-zero result, so the frame is removed only when it
  // is there in full.
  if (detail.compare(0, header.size(), header) == 0)
    detail.erase(0, header.size());
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
    detail.pop_back();
  if (!detail.empty())
    text += "\n\n" + detail;
  message_box(text.c_str());
  return refused;
}

// ---- metadata and data file names ---------------------------------------------------------------

namespace {

// Asks the library for the file pair that file_name belongs to and returns the first metadata or
// data name. The result stays "" when there is no pair, no band or no name, or when the library
// reports an error, which is not shown to the user.
std::string ceos_name(const char *file_name, bool metadata) {
  std::string result;
  qor_run_recoverable([&] {
    char base[1024] = "";
    char **data = nullptr, **meta = nullptr;
    int bands = 0, trailer = 0;
    ceos_file_pairs_t pair = get_ceos_names(file_name, base, &data, &meta, &bands, &trailer);
    if (pair != NO_CEOS_FILE_PAIR && bands >= 1) {
      const char *name = metadata ? (meta ? meta[0] : nullptr) : (data ? data[0] : nullptr);
      if (name)
        result = name;
    }
    free_ceos_names(data, meta);
  });
  return result;
}

std::string airsar_data_name(const char *file_name) {
  std::string name = file_name;
  size_t at = name.find("_meta.airsar");
  if (at == std::string::npos)
    return {};
  const std::string stem = name.substr(0, at);
  // The order is the preference: for "f_meta.airsar" the first existing file among "f_c.vvi2",
  // "f_l.vvi2", "f_c.dat", "f_l.dat" and "f_p.dat" wins.
  for (const char *suffix : {"_c.vvi2", "_l.vvi2", "_c.dat", "_l.dat", "_p.dat"}) {
    const std::string candidate = stem + suffix;
    if (fileExists(candidate.c_str()))
      return candidate;
  }
  return {};
}

} // namespace

// Decides by extension: the name itself, the name with another extension, or for ".bin" the
// ancillary file recorded in the input list. Names with other extensions or none go to the CEOS
// lookup, which may give "". The swapped names are not checked for existence.
char *meta_file_name(const char *file_name) {
  if (!file_name)
    return g_strdup("");
  const std::string e = extension_of(file_name);
  if (e == ".meta")
    return g_strdup(file_name);
  if (e == ".img")
    return g_strdup(with_ext(file_name, ".meta").c_str());
  if (e == ".h5")
    return g_strdup(with_ext(file_name, ".xml").c_str());
  if (e == ".ann" || e == ".airsar" || e == ".xml" || e == ".tif" || e == ".tiff")
    return g_strdup(file_name);
  if (e == ".bin")
    return get_ancillary_file_from_input_list(file_name);
  return g_strdup(ceos_name(file_name, true).c_str());
}

char *data_file_name(const char *file_name, const char *uavsar_type) {
  if (!file_name)
    return g_strdup("");
  const std::string e = extension_of(file_name);
  if (e == ".img" || e == ".bin")
    return g_strdup(file_name);
  if (e == ".meta")
    return g_strdup(with_ext(file_name, ".img").c_str());

  bool ceos = e.empty();
  // An annotation file can name several data files, so the type selects which ones to gather. When
  // the library fails or finds none, the CEOS lookup is tried instead.
  if (uavsar_type && *uavsar_type && e == ".ann") {
    std::vector<std::string> names;
    qor_run_recoverable([&] {
      char **data = nullptr, **elements = nullptr;
      int *types = nullptr, count = 0;
      get_uavsar_file_names(file_name, uavsar_type_name_to_enum(uavsar_type), &data, &elements,
                            &types, &count);
      for (int i = 0; i < count; ++i)
        if (data && data[i])
          names.emplace_back(data[i]);
      free_uavsar_file_names(data, elements, types);
    });
    if (!names.empty()) {
      // Sorting makes the choice independent of the order in which the library lists the files:
      // the smallest name in byte order is returned.
      std::sort(names.begin(), names.end(),
                [](const std::string &a, const std::string &b) { return a < b; });
      return g_strdup(names.front().c_str());
    }
    ceos = true;
  }
  if (!ceos) {
    if (e == ".h5" || e == ".tif" || e == ".tiff" || e == ".xml")
      return g_strdup(file_name);
    if (e == ".airsar")
      return g_strdup(airsar_data_name(file_name).c_str());
  }
  // Reached by names without a known extension, by annotation files that gave no name, and by
  // extensions not handled above.
  return g_strdup(ceos_name(file_name, false).c_str());
}

// ---- PolSARpro information ---------------------------------------------------------------------

char *encode_polsarpro_aux_info(int image_data_type, const char *lut_basename) {
  // The 16 extra bytes cover the longest int (11 characters), the semicolon and the terminating
  // zero, 13 in all.
  char *text = static_cast<char *>(MALLOC(std::strlen(lut_basename ? lut_basename : "none") + 16));
  std::sprintf(text, "%d;%s", image_data_type, lut_basename ? lut_basename : "none");
  return text;
}

// Undoes the second half of encode_polsarpro_aux_info: "3;jet" gives "jet", while "3;none", "3;"
// and text without a semicolon give "". The result is a new copy in each case, to be released with
// FREE.
char *extract_lut_name(const char *aux) {
  if (!aux || !*aux)
    return STRDUP("");
  const char *semicolon = std::strchr(aux, ';');
  if (!semicolon || !semicolon[1] || g_ascii_strcasecmp(semicolon + 1, "none") == 0)
    return STRDUP("");
  return STRDUP(semicolon + 1);
}

// Reads one character only, so "3;none" gives 3; the type must be a single digit to survive the
// round trip. No text at all gives -1.
int extract_image_data_type(const char *aux) {
  if (!aux || !*aux)
    return -1;
  const char digit[2] = {aux[0], '\0'};
  return std::atoi(digit);
}
