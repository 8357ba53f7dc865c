// The export step: one of five export modes chosen from the product and the
// export settings (look-up table, RGB banding, true or false colour, one
// band, all bands), the colour composite of a polarimetric decomposition and
// the list of files written.

#include "qor_convert.h"

#include "band_names.h"
#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using qor_config::equals_case;
using qor_config::starts_with_case;
using qor_run::take;
using qor_run::upper;

namespace {

// Size in bytes with the terminator, so a name in such a buffer has at most 24 characters.
constexpr std::size_t kBandNameCap = 25;

// A band-name array of the export library: BAND_NAME_SLOTS slots, unused ones null.
struct BandSlots {
  // The destructor frees every slot, so a slot may hold only null or an allocated string of its
  // own; a literal has to go in through STRDUP.
  std::vector<char *> slots = std::vector<char *>(BAND_NAME_SLOTS, nullptr);
  BandSlots() = default;
  // Takes the texts of the first `count` slots and the array itself.
  BandSlots(char **owned, int count) {
    // A null array is accepted and leaves all slots null.
    for (int i = 0; owned && i < count && i < BAND_NAME_SLOTS; ++i)
      slots[i] = owned[i];
    FREE(owned);
  }
  // A copy would hold the same pointers, and both destructors would free them.
  BandSlots(const BandSlots &) = delete;
  BandSlots &operator=(const BandSlots &) = delete;
  ~BandSlots() {
    for (char *s : slots)
      FREE(s);
  }
  char **data() { return slots.data(); }
};

// Band names of the metadata in BAND_NAME_SLOTS slots.
char **band_slots_of(const meta_parameters *meta, BandSlots &holder) {
  // The returned array belongs to holder and is valid only as long as holder lives. With no names
  // extracted it comes back with its slots as they were.
  const int count = meta->general->band_count;
  char **names = extract_band_names(meta->general->bands, count);
  for (int i = 0; names && i < count && i < BAND_NAME_SLOTS; ++i)
    holder.slots[i] = names[i];
  // Names beyond the slots have no owner in holder, so they are freed here; after that the array
  // goes, its other strings having moved to holder.
  for (int i = BAND_NAME_SLOTS; names && i < count; ++i)
    FREE(names[i]);
  FREE(names);
  return holder.data();
}

// Takes over the names and their array. Each name is copied into the list that run_configuration
// reports from, noted as an intermediate, and then freed.
void list_outputs(const convert_config *cfg, int count, char **names) {
  for (int i = 0; i < count; ++i) {
    qor_run::exported_files().emplace_back(names[i]);
    qor_run::list_intermediate(cfg, "Output", names[i]);
    FREE(names[i]);
  }
  FREE(names);
}

// Exports and lists what was written; a non-zero result ends the run.
void export_and_list(const convert_config *cfg, export_format_t format, sample_mapping_t scale,
                     int rgb, int true_color, int false_color, const char *lut,
                     const std::string &in, const std::string &out, char **bands,
                     const char *failure) {
  int count = 0;
  char **names = nullptr;
  // The export library allocates names and sets count; on success list_outputs frees them. The
  // failure text goes through "%s" so that it is not read as a format.
  if (qor_export_bands(format, scale, rgb, true_color, false_color, lut, in.c_str(), out.c_str(),
                       bands, &count, &names) != 0)
    qorPrintError("%s", failure);
  list_outputs(cfg, count, names);
}

// The range test depends on the order of the type constants: a constant placed between these two
// counts as polarimetric.
bool is_polarimetric(int type) {
  return type >= POLARIMETRIC_SEGMENTATION && type <= POLARIMETRIC_T4_MATRIX;
}

// Compares whole names, so "TSVM_alpha_s" is not found in a product that has just "TSVM_alpha_s1".
// The loop runs on after a match because each extracted name still has to be freed.
bool has_band(const meta_parameters *meta, const char *name) {
  const int count = meta->general->band_count;
  char **names = extract_band_names(meta->general->bands, count);
  bool found = false;
  for (int i = 0; names && i < count; ++i) {
    found = found || strcmp_case(names[i], name) == 0;
    FREE(names[i]);
  }
  FREE(names);
  return found;
}

// The colour composite of a decomposition: a temporary copy of the product
// marked RGB_STACK (the product itself is never changed).
void export_decomposition_composite(const convert_config *cfg, export_format_t format,
                                    sample_mapping_t scale, const std::string &in,
                                    const std::string &out, const meta_parameters *meta) {
  // The name is empty when the bands fit no known decomposition; there is no composite then, and
  // that is no error.
  const std::string decomposition = take(find_decomposition(meta));
  if (decomposition.empty())
    return;
  char *red = nullptr, *green = nullptr, *blue = nullptr;
  const std::string config = qor_config::join_dir(get_qor_share_dir(), "polarimetry.cfg");
  const int found =
      read_polarimetry_config(config.c_str(), decomposition.c_str(), &red, &green, &blue);
  // read_polarimetry_config allocates the three texts even when it finds nothing, so they can be
  // copied without a null test and must be freed before the return below.
  const std::string r = red, g = green, b = blue;
  FREE(red);
  FREE(green);
  FREE(blue);
  // Decompositions without a section in the polarimetry file end here. That includes Freeman2 and
  // the Touzi ones, whose section heads the reader does not look for.
  if (!found)
    return;
  BandSlots bands;
  bands.slots[0] = STRDUP(r.c_str());
  bands.slots[1] = STRDUP(g.c_str());
  bands.slots[2] = STRDUP(b.c_str());
  qorPrintStatus("\nExporting decomposition into single color file:\nRed band  : %s\n"
                 "Green band: %s\nBlue band : %s\n\n",
                 r.c_str(), g.c_str(), b.c_str());

  const std::string stack = qor_config::join_dir(get_qor_tmp_dir(), "rgb_stack_" + decomposition);
  meta_parameters *copy = meta_copy(meta);
  copy->general->image_data_type = RGB_STACK;
  meta_write(copy, (stack + ".meta").c_str());
  meta_free(copy);
  std::error_code ec;
  // The link needs an absolute target: a relative one would be resolved from the temporary
  // directory in which the link lies.
  const std::filesystem::path image = std::filesystem::absolute(in + ".img", ec);
  // create_symlink fails on an existing name, so a leftover link goes first. The error code of
  // this removal is overwritten by the next call, so a missing leftover does not matter.
  std::filesystem::remove(stack + ".img", ec);
  std::filesystem::create_symlink(image, stack + ".img", ec);
  if (ec)
    qorPrintError("Could not link %s for the decomposition composite: %s\n", image.c_str(),
                  ec.message().c_str());

  // For Freeman3 an output folder "dir" gives the file name "Freeman3_RGB" in it, and an output
  // "scene" gives "scene_Freeman3_RGB", apart from the single-band files.
  const std::string target = is_dir(out.c_str()) ? qor_config::join_dir(out, decomposition + "_RGB")
                                                 : out + "_" + decomposition + "_RGB";
  int count = 0;
  char **names = nullptr;
  check_return(qor_export_bands(format, scale, 1, 0, 0, nullptr, stack.c_str(), target.c_str(),
                                bands.data(), &count, &names),
               "export data file (qor_export), polarimetric decomposition.\n");
  list_outputs(cfg, count, names);
  // This removes the link itself and leaves the product's image in place.
  std::filesystem::remove(stack + ".img", ec);
  std::filesystem::remove(stack + ".meta", ec);
}

} // namespace

namespace qor_run {

// One list for the whole program, allocated once and never destroyed. list_outputs adds to it and
// run_configuration clears it before each product.
std::vector<std::string> &exported_files() {
  static auto *files = new std::vector<std::string>;
  return *files;
}

// The two TIFF keywords are handled here because get_format does not know them and would answer
// JPEG. "GEOTIFF" does not begin with "TIFF", so the order of the two tests does not matter.
export_format_t export_format_of(const s_export *ex) {
  if (starts_with_case(ex->format, "TIFF"))
    return export_format_t::TIFF;
  if (starts_with_case(ex->format, "GEOTIFF"))
    return export_format_t::GEOTIFF;
  return get_format(ex);
}

// Matches by the beginning of the text. Empty or unknown text gives SIGMA, and so does "NONE"
// unless none_is_none is set.
sample_mapping_t sample_mapping_of(const char *byte, bool none_is_none) {
  struct Entry {
    const char *keyword;
    sample_mapping_t code;
  };
  // MINMAX_MEDIAN has to stand before MINMAX, which is its beginning and would match first.
  constexpr Entry kScalings[] = {{"TRUNCATE", TRUNCATE},
                                 {"MINMAX_MEDIAN", MINMAX_MEDIAN},
                                 {"MINMAX", MINMAX},
                                 {"SIGMA", SIGMA},
                                 {"HISTOGRAM_EQUALIZE", HISTOGRAM_EQUALIZE}};
  for (const Entry &e : kScalings)
    if (starts_with_case(byte, e.keyword))
      return e.code;
  if (none_is_none && starts_with_case(byte, "NONE"))
    return NONE;
  return SIGMA;
}

} // namespace qor_run

// Knows no TIFF keyword: code that may meet one has to ask export_format_of. Unknown text gives
// JPEG.
export_format_t get_format(const s_export *ex) {
  struct Entry {
    const char *keyword;
    export_format_t code;
  };
  // PNG_ALPHA and PNG_GE stand before PNG for the same reason: "PNG_GE" also begins with "PNG".
  constexpr Entry kFormats[] = {{"JPEG", export_format_t::JPEG},
                                {"PGM", export_format_t::PGM},
                                {"PNG_ALPHA", export_format_t::PNG_ALPHA},
                                {"PNG_GE", export_format_t::PNG_GE},
                                {"PNG", export_format_t::PNG},
                                {"POLSARPRO", export_format_t::POLSARPRO}};
  for (const Entry &e : kFormats)
    if (starts_with_case(ex->format, e.keyword))
      return e.code;
  return export_format_t::JPEG;
}

// Names the decomposition whose bands are all present in the product, or gives an empty string.
// The result is allocated and belongs to the caller.
char *find_decomposition(const meta_parameters *meta) {
  struct Row {
    const char *name;
    std::vector<const char *> bands;
  };
  const Row rows[] = {
      {"Freeman2", {"Freeman2_Ground", "Freeman2_Vol"}},
      {"Freeman3", {"Freeman_Dbl", "Freeman_Odd", "Freeman_Vol"}},
      {"VanZyl3", {"VanZyl3_Dbl", "VanZyl3_Odd", "VanZyl3_Vol"}},
      {"Yamaguchi3", {"Yamaguchi3_Dbl", "Yamaguchi3_Odd", "Yamaguchi3_Vol"}},
      {"Yamaguchi4", {"Yamaguchi4_Dbl", "Yamaguchi4_Hlx", "Yamaguchi4_Odd", "Yamaguchi4_Vol"}},
      {"Krogager", {"Krogager_Kd", "Krogager_Kh", "Krogager_Ks"}},
      {"Touzi1", {"TSVM_alpha_s1", "TSVM_alpha_s2", "TSVM_alpha_s3"}},
      {"Touzi2", {"TSVM_phi_s1", "TSVM_phi_s2", "TSVM_phi_s3"}},
      {"Touzi3", {"TSVM_tau_m1", "TSVM_tau_m2", "TSVM_tau_m3"}},
      {"Touzi4", {"TSVM_psi1", "TSVM_psi2", "TSVM_psi3"}},
      {"Touzi5", {"TSVM_alpha_s", "TSVM_phi_s", "TSVM_tau_m", "TSVM_psi"}}};
  const char *found = "";
  // The search does not stop at a match, so when the bands of several rows are present the last
  // such row gives the name.
  for (const Row &row : rows) {
    bool all = true;
    for (const char *band : row.bands)
      all = all && has_band(meta, band);
    if (all)
      found = row.name;
  }
  char *text = static_cast<char *>(CALLOC(kBandNameCap, 1));
  // At most 24 characters are copied into 25 zeroed bytes, so the text stays terminated.
  std::strncpy(text, found, kBandNameCap - 1);
  return text;
}

// Gives the band names for red, green and blue from the section of one decomposition. The three
// buffers are allocated on every path, also when 0 is returned, and the caller frees them.
int read_polarimetry_config(const char *file, const char *decomposition, char **red, char **green,
                            char **blue) {
  *red = static_cast<char *>(CALLOC(kBandNameCap, 1));
  *green = static_cast<char *>(CALLOC(kBandNameCap, 1));
  *blue = static_cast<char *>(CALLOC(kBandNameCap, 1));
  FILE *fp = fopen_regular(file, "r");
  if (!fp)
    return 0;
  static const char *const kSections[] = {"[Freeman3]", "[VanZyl3]", "[Yamaguchi3]", "[Yamaguchi4]",
                                          "[Krogager]"};
  std::string section, line;
  int found = 0;
  while (qor_read_line(fp, line)) {
    // The brackets are cut off: "[Freeman3]" has 10 characters, so 8 are taken from the second one
    // on, "Freeman3".
    for (const char *head : kSections)
      if (line.starts_with(head))
        section = std::string(head + 1, std::strlen(head) - 2);
    if (section.empty() || !equals_case(section, decomposition))
      continue;
    // Set as soon as the section is met, its head line included, so 1 does not promise that all
    // three colours have a name; a colour without a line stays empty.
    found = 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // Blanks around the value go, and so does the carriage return of a file with DOS line ends: "
    // Freeman_Dbl \r" becomes "Freeman_Dbl". For a value of blanks only, find_last_not_of gives
    // npos, npos + 1 is 0, and erase(0) leaves it empty.
    const std::size_t first = value.find_first_not_of(" \t\r");
    value = first == std::string::npos ? "" : value.substr(first);
    value.erase(value.find_last_not_of(" \t\r") + 1);
    // The key keeps its blanks, so it is matched by its beginning: "red = x" has the key "red ".
    char *target = key.starts_with("red")     ? *red
                   : key.starts_with("green") ? *green
                   : key.starts_with("blue")  ? *blue
                                              : nullptr;
    // strncpy fills the rest with zeros, so a repeated key replaces a longer earlier value
    // completely.
    if (target)
      std::strncpy(target, value.c_str(), kBandNameCap - 1);
  }
  std::fclose(fp);
  return found;
}

// Exports one product. The modes are tried in a fixed order: look-up table, RGB bands, true or
// false colour, then a single band or all bands. The first that applies is used, and the warnings
// tell which settings it overrides.
void do_export(convert_config *cfg, const char *in_file, const char *out_file) {
  const s_general *g = cfg->general;
  s_export *ex = cfg->export_;
  const export_format_t format = qor_run::export_format_of(ex);
  sample_mapping_t scale = qor_run::sample_mapping_of(ex->byte, true);
  const std::string in = in_file, out = out_file;

  // The metadata beside the output replaces an earlier one only once the
  // export is complete. An AirSAR or UAVSAR import makes several products,
  // each exported under its own name; an input that is already a product
  // of ours (no import) has its metadata copied like an imported one.
  std::unique_ptr<OutputStage> meta_stage;
  const bool several_products = g->import && (starts_with_case(cfg->import->format, "AIRSAR") ||
                                              starts_with_case(cfg->import->format, "UAVSAR"));
  if (!several_products && fileExists((in + ".meta").c_str())) {
    const std::string meta_out = take(appendExt(out_file, ".meta"));
    // The copy goes to a staged file, and the commit at the very end puts it in place. A failed
    // export ends the run before that, so metadata from an earlier run stays as it was.
    meta_stage = std::make_unique<OutputStage>(meta_out);
    if (!meta_stage->ok())
      qorPrintError("Cannot write the output %s:\n%s\n", meta_out.c_str(),
                    meta_stage->error().c_str());
    fileCopy((in + ".meta").c_str(), meta_stage->staged().c_str());
    qor_run::list_intermediate(cfg, "Meta", meta_out);
  }

  meta_parameters *meta = meta_read(in_file);
  const int type = meta->general->image_data_type;
  // The bands of a colour stack become the RGB setting, which leads to the RGB branch below unless
  // a look-up table is used.
  if (type == RGB_STACK)
    qor_config::text_set_grow(ex->rgb, qor_config::kTextCap, meta->general->bands);
  const bool polarimetric = is_polarimetric(type);
  const bool insar = isInSAR(in_file) != 0;

  std::string lut = ex->lut;
  bool lut_from_product = false;
  // A table named in the export settings comes first. Only polarimetric products without one fall
  // back to the colormap of the import settings, then to the one in their own metadata.
  if (lut.empty() && polarimetric) {
    if (cfg->import->polsarpro_colormap[0])
      lut = cfg->import->polsarpro_colormap;
    else if (meta->colormap && meta->colormap->look_up_table[0])
      lut = meta->colormap->look_up_table;
    lut_from_product = !lut.empty();
  }
  // Applies only to a table found by the fallback; with a table from the export settings the
  // configured mapping stays.
  if (lut_from_product && type == POLARIMETRIC_PARAMETER)
    scale = MINMAX;

  // Clearing the name lets the product go on to the branches below, so it is exported without the
  // table and not refused.
  if (!lut.empty() && !polarimetric && !insar && meta->general->band_count > 1) {
    qorPrintWarning("RGB Look-up-table not allowed for multi-band images. Ignored.\n");
    lut.clear();
  }
  if (!lut.empty()) {
    if (ex->rgb[0])
      qorPrintWarning("RGB Banding option not allowed with RGB look up table. Ignored.\n");
    qorPrintStatus("Exporting using look-up-table: %s\n", lut.c_str());
    // Three cases: polarimetric products go out with the rgb flag off and their mapping kept,
    // interferometric ones with the flag on and their mapping kept, and the rest with the flag on
    // and TRUNCATE forced.
    int rgb = 1;
    if (polarimetric) {
      rgb = 0;
    } else if (!insar && scale != TRUNCATE) {
      qorPrintWarning("Scale option %s not allowed with RGB look-up-table. Using TRUNCATE.\n",
                      ex->byte);
      scale = TRUNCATE;
    }
    BandSlots bands;
    export_and_list(cfg, format, scale, rgb, 0, 0, lut.c_str(), in, out, band_slots_of(meta, bands),
                    "exporting data file (qor_export), using rgb look up table.\n");
  } else if (ex->rgb[0]) {
    char *r = nullptr, *gr = nullptr, *b = nullptr;
    // The setting has to split at commas into three names, in the order red, green, blue.
    if (!split3(ex->rgb, &r, &gr, &b, ','))
      qorPrintError("Invalid listing of RGB bands: %s\n", ex->rgb);
    int found = 0;
    // The holder takes over the array from find_bands, so the split texts can be freed right
    // after.
    BandSlots bands(find_bands(in_file, 1, r, gr, b, &found), BAND_NAME_SLOTS);
    FREE(r);
    FREE(gr);
    FREE(b);
    if (found == 0)
      qorPrintError("The requested bands (%s) were not available in the file: %s\n", ex->rgb,
                    in_file);
    qorPrintStatus("\nExporting RGB bands into single color file:\nRed band  : %s\n"
                   "Green band: %s\nBlue band : %s\n\n",
                   bands.slots[0], bands.slots[1], bands.slots[2]);
    export_and_list(cfg, format, scale, 1, 0, 0, nullptr, in, out, bands.data(),
                    "export data file (qor_export), banded.\n");
  } else if (meta->optical && (ex->truecolor || ex->falsecolor)) {
    // With both settings on, false colour decides which bands are used.
    const bool false_colour = ex->falsecolor != 0;
    qorPrintStatus("\nExporting %s file...\n\n\n", false_colour ? "False Color" : "True Color");
    // Both lists are in the order red, green, blue: false colour shows band 04 as red, 03 as green
    // and 02 as blue.
    static const char *const kFalseColour[] = {"04", "03", "02"};
    static const char *const kTrueColour[] = {"03", "02", "01"};
    const char *const *wanted = false_colour ? kFalseColour : kTrueColour;
    const std::string bands_text = meta->general->bands;
    for (int i = 0; i < 3; ++i)
      if (bands_text.find(wanted[i]) == std::string::npos)
        qorPrintError(false_colour ? "Imported file does not contain required color bands\n"
                                     "necessary for false color output (04, 03, 02)\n"
                                   : "Imported file does not contain required color bands\n"
                                     "necessary for true color output (03, 02, 01)\n");
    // Only the warning depends on scale; the export call below passes SIGMA itself.
    if (scale != SIGMA)
      qorPrintWarning("A byte conversion other than SIGMA was specified.  Since\n"
                      "True Color or False Color output was selected, the byte conversion\n"
                      "will be overridden with SIGMA, a 2-sigma contrast expansion.\n");
    if (meta->general->band_count < 4 || bands_text.empty())
      qorPrintError("Cannot determine band names from imported metadata file:\n  %s\n", in_file);
    BandSlots bands;
    // Copies, because BandSlots frees its slots and these names are literals.
    for (int i = 0; i < 3; ++i)
      bands.slots[i] = STRDUP(wanted[i]);
    bands.slots[3] = STRDUP("");
    export_and_list(cfg, format, SIGMA, 1, ex->truecolor, ex->falsecolor, nullptr, in, out,
                    bands.data(), "exporting data file (qor_export), color banded.\n");
  } else {
    // An empty byte setting became SIGMA in sample_mapping_of, so optical data without a setting
    // is changed to TRUNCATE with this warning as well.
    if (meta->optical && scale != TRUNCATE && scale != NONE) {
      qorPrintWarning("Optical data should not use the specified sample mapping %s.\n"
                      "Changing to TRUNCATE.\n",
                      upper(ex->byte).c_str());
      scale = TRUNCATE;
    }
    // One band leaves nothing to choose, so a band setting is not looked at and no name list is
    // passed.
    if (meta->general->band_count == 1) {
      export_and_list(cfg, format, scale, 0, 0, 0, nullptr, in, out, nullptr,
                      "exporting data file (qor_export), single band.\n");
    } else if (ex->band[0]) {
      qorPrintStatus("\nExporting band \"%s\" in a single greyscale file...\n", ex->band);
      int found = 0;
      char **single = find_single_band(in_file, ex->band, &found);
      BandSlots bands(single, found > 1 ? found : 1);
      // More than one match is refused as well as none: the export needs exactly one band.
      if (found != 1)
        qorPrintError("Selected band for export not found.\n");
      export_and_list(cfg, format, scale, 0, 0, 0, nullptr, in, out, bands.data(),
                      "exporting data file (qor_export), single selected greyscale band.\n");
    } else {
      // This count is for the message only; the export call does not get it. The types tested
      // below are announced with one band less than the metadata lists.
      int count = meta->general->band_count;
      if (type == POLARIMETRIC_DECOMPOSITION ||
          (type >= POLARIMETRIC_C2_MATRIX && type <= POLARIMETRIC_STOKES_MATRIX))
        --count;
      qorPrintStatus("\nExporting %d bands as separate greyscale files ...\n", count);
      BandSlots bands;
      // Band names are passed only for a POLSARPRO import going to GeoTIFF; otherwise the export
      // gets a null list.
      char **list =
          equals_case(cfg->import->format, "POLSARPRO") && format == export_format_t::GEOTIFF
              ? band_slots_of(meta, bands)
              : nullptr;
      export_and_list(cfg, format, scale, 0, 0, 0, nullptr, in, out, list,
                      "exporting data file (qor_export), greyscale bands.\n");
    }
    // The composite comes on top of the greyscale files. It is reached only from this last branch,
    // so a look-up table, RGB or true or false colour export makes none.
    if (type == POLARIMETRIC_DECOMPOSITION && format != export_format_t::POLSARPRO)
      export_decomposition_composite(cfg, format, scale, in, out, meta);
  }
  meta_free(meta);
  // Comes last, after each export call has succeeded. meta_stage is null when several products
  // share the import or the input has no metadata file.
  if (meta_stage && !meta_stage->commit())
    qorPrintError("Cannot put the exported files in place:\n%s\n", meta_stage->error().c_str());
}
