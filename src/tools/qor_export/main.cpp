// qor_export: an internal product (".img" + ".meta") to graphics and
// scientific formats.

#include "band_names.h"
#include "cla.h"
#include "export.h"
#include "output_stage.h"
#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kUsage =
    "qor_export [-format <output_format>] [-byte <sample mapping option>]\n"
    "              [-rgb <red> <green> <blue>] [-band <band_id | all>]\n"
    "              [-lut <look up table file>] [-truecolor] [-falsecolor]\n"
    "              [-log <log_file>] [-quiet] [-license] [-version] [-help]\n"
    "              <in_base_name> <out_full_name>";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_export\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Exports an internal product to a graphics or scientific format.\n\n"
              "Input:\n"
              "   <in_base_name>  the internal product (.img and .meta).\n\n"
              "Output:\n"
              "   <out_full_name> the output file; several files, named after their bands,\n"
              "   when the bands of a multi-band product are written one by one.\n\n"
              "Options:\n"
              "   -format <output_format>\n"
              "        geotiff (default), tiff, jpeg, pgm, png, png_alpha, png_ge, envi,\n"
              "        esri, kml, polsarpro, hdf5, netcdf. kml writes a KML overlay: the\n"
              "        product geocoded as <out>.png with <out>.kml placing it (with\n"
              "        -band or -rgb only; qor_kml_overlay has its other settings).\n"
              "   -byte <sample mapping option>\n"
              "        truncate, minmax, sigma or histogram_equalize. By default GeoTIFF\n"
              "        keeps the samples and the byte formats use sigma.\n"
              "   -rgb <red> <green> <blue>\n"
              "        Bands of a colour output; \"ignore\" leaves a plane out.\n"
              "   -band <band_id | all>\n"
              "        One band, or every band (the default).\n"
              "   -lut <look up table file>\n"
              "        Colour look-up table for a single-band product.\n"
              "   -truecolor, -falsecolor\n"
              "        Colour composites of optical products.\n"
              "   Only one of -rgb, -band, -truecolor and -falsecolor at a time.\n"
              "   -log <log_file>\n"
              "        Log file (by default a temporary log, removed at the end).\n"
              "   -quiet, -license, -version, -help\n\n"
              "Examples:\n"
              "   qor_export -format jpeg scene scene.jpg\n\n"
              "See also:\n   qor_import\n\n"
              "Version:\n   %s\n\n",
              kUsage, version_string("qor_export"));
  std::exit(1);
}

[[noreturn]] void usage() {
  tool_usage_exit(kUsage);
}

struct FormatWord {
  const char *word;
  export_format_t code;
};
// The words must be upper case, because main compares them with the upper-cased command-line word.
// Alternative spellings such as JPG and JPEG share one code.
const FormatWord kFormats[] = {{"ENVI", export_format_t::ENVI},
                               {"ESRI", export_format_t::ESRI},
                               {"GEOTIFF", export_format_t::GEOTIFF},
                               {"GEOTIF", export_format_t::GEOTIFF},
                               {"TIFF", export_format_t::TIFF},
                               {"TIF", export_format_t::TIFF},
                               {"JPEG", export_format_t::JPEG},
                               {"JPG", export_format_t::JPEG},
                               {"PGM", export_format_t::PGM},
                               {"PNG", export_format_t::PNG},
                               {"PNG_ALPHA", export_format_t::PNG_ALPHA},
                               {"PNG_GE", export_format_t::PNG_GE},
                               {"KML", export_format_t::KML},
                               {"POLSARPRO", export_format_t::POLSARPRO},
                               {"HDF5", export_format_t::HDF5},
                               {"NETCDF", export_format_t::NETCDF}};

// Band names in BAND_NAME_SLOTS slots, the unused ones null.
struct BandSlots {
  // Owns the text of the names, while slots holds plain pointers into it for the C-style
  // interface. Adding a name after data() may move the strings, so the pointers count as valid
  // just until the next add().
  std::vector<std::string> names;
  std::vector<char *> slots = std::vector<char *>(BAND_NAME_SLOTS, nullptr);
  void add(const std::string &name) {
    // Names beyond BAND_NAME_SLOTS are dropped silently, which keeps the index in data() inside
    // slots.
    if (names.size() < BAND_NAME_SLOTS)
      names.push_back(name);
  }
  char **data() {
    // The pointers are set afresh on each call, since earlier growth of names may have moved the
    // texts. Slots past the last name stay null.
    for (size_t i = 0; i < names.size(); ++i)
      slots[i] = names[i].data();
    return slots.data();
  }
};

// Takes over the first `count` of the `allocated` new texts of a band
// lookup and releases the list.
void take(BandSlots &into, char **list, int count, int allocated) {
  // The two counts differ for a colour lookup: three names may be found in a list with
  // BAND_NAME_SLOTS allocated texts. Copying stops at the smaller count, but the next loop frees
  // all allocated texts, since stopping at count would leak the rest. A null entry becomes an
  // empty name, and a null list adds nothing.
  for (int i = 0; list && i < count && i < allocated; ++i)
    into.add(list[i] ? list[i] : "");
  for (int i = 0; list && i < allocated; ++i)
    FREE(list[i]);
  FREE(list);
}

// An empty word gives false, and so does a sign, so "-1" and "+5" are not band numbers. The cast
// is needed because isdigit is undefined for negative char values.
bool all_digits(const std::string &s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// How often a band name occurs in the product's band list.
int occurrences(const meta_parameters *meta, const std::string &band) {
  // Compares whole names between commas. In "HH,HV,VV" the name HV counts once and H not at all,
  // which a plain substring search would get wrong. For the last name comma is npos, and substr
  // then takes the rest of the text.
  int n = 0;
  std::string rest = meta->general->bands;
  while (true) {
    const size_t comma = rest.find(',');
    if (rest.substr(0, comma) == band)
      ++n;
    if (comma == std::string::npos)
      break;
    rest = rest.substr(comma + 1);
  }
  return n;
}

} // namespace

// Validates the command line, opens the log, and then splits: KML has a path of its own that
// returns early, while the other formats settle the sample mapping and the bands and end in one
// call of qor_export_bands.
int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  // Installed before the temporary log or any staged output exists, so that the handlers are in
  // place by the time there are files to clean up.
  install_cleanup_signal_handlers();
  if (tool_asks_for_help(argc, argv))
    print_help();
  get_qor_share_dir_with_argv0(argv[0]);
  handle_license_and_version_args(argc, argv, "qor_export");

  auto find = [&](const char *option) { return checkForOption(option, argc, argv); };
  const int format = find("-format"), log = find("-log"), byte = find("-byte"),
            band = find("-band"), lut = find("-lut"), rgb = find("-rgb"), quiet = find("-quiet"),
            truecolor = find("-truecolor"), falsecolor = find("-falsecolor");
  // Counts how long a correct line must be: the program and two names make 3, an option with a
  // value adds 2, -rgb adds 4 and a flag adds 1. "qor_export -format jpeg -quiet in out" needs 3 +
  // 2 + 1 = 6. An unknown word makes argc differ and leads to the usage text, so a new option must
  // be added to this sum.
  int needed = 3;
  for (int at : {format, log, byte, band, lut})
    needed += at > 0 ? 2 : 0;
  needed += rgb > 0 ? 4 : 0;
  for (int at : {quiet, truecolor, falsecolor})
    needed += at > 0;
  if (argc != needed)
    usage();
  const int first_positional = argc - 2;
  if (argv[argc - 1][0] == '-' || argv[argc - 2][0] == '-')
    usage();
  // The count alone cannot tell where the words stand. This makes sure that an option's value lies
  // before the two product names and is not itself an option.
  for (int at : {format, log, byte, band, lut})
    if (at > 0 && (at + 1 >= first_positional || argv[at + 1][0] == '-'))
      usage();
  // The three band words must also end before the input name, or the names would be read as
  // channels.
  if (rgb > 0 && (rgb + 3 >= first_positional ||
                  (argv[rgb + 1][0] == '-' && argv[rgb + 2][0] == '-' && argv[rgb + 3][0] == '-')))
    usage();

  if ((rgb > 0) + (band > 0) + (truecolor > 0) + (falsecolor > 0) > 1) {
    qorPrintWarning("The following options may only be used one at a time:\n"
                    "    %s\n    %s\n    %s\n    %s\n",
                    "-rgb", "-band", "-truecolor", "-falsecolor");
    print_help();
  }
  // A look-up table turns one grey band into colours, so it cannot be combined with options that
  // already fill the three colour planes.
  if (lut > 0 && (rgb > 0 || truecolor > 0 || falsecolor > 0))
    qorPrintError("Look up table option can only be used on single-band images.\n");

  // The log: -log names it; otherwise a private temporary log, removed at
  // the end.
  std::string log_name = log > 0 ? argv[log + 1] : private_file("qor_export", ".log");
  tool_open_log(log_name.c_str());
  // -quiet gives level 1 and the real-quiet option then overrides it with 2. Both are set before
  // the splash screen, which is the first regular message.
  quietflag = quiet > 0;
  if (real_quiet)
    quietflag = 2;
  qorSplashScreen(argc, argv);
  // The temporary log goes at the end; a named one stays.
  auto close_temporary_log = [&] {
    if (log >= 0)
      return;
    // Closes the file before removing it, and clears fLog and logflag so that later messages do
    // not go to a closed file. The name is dropped from the cleanup list last, when nothing is
    // left to remove. Both successful ends of main call this after their final messages.
    FCLOSE(fLog);
    fLog = nullptr;
    logflag = 0;
    std::remove(log_name.c_str());
    cleanup_forget(log_name.c_str());
  };

  std::string in_base_name = argv[argc - 2];
  const char *output_name = argv[argc - 1];
  // A name must be longer than the extension, so ".img" alone is not cut down to nothing.
  // "scene.img" becomes "scene", and names such as in_base_name + ".img" below depend on that.
  if (in_base_name.size() > 4 &&
      strcmp_case(in_base_name.c_str() + in_base_name.size() - 4, ".img") == 0)
    in_base_name.resize(in_base_name.size() - 4);
  // The metadata is read from the name with ".meta" in place of a known
  // extension (a product imported as "scene.tif" is "scene.img" and
  // "scene.meta"): the raster is looked for beside it.
  {
    char *meta_name = appendExt(in_base_name.c_str(), ".meta");
    // The extension is stripped just when the metadata file exists. Otherwise the name stays as
    // given, including any dot that belongs to it. Both helper strings are heap copies and are
    // freed in this block.
    if (fileExists(meta_name)) {
      char *base = stripExt(in_base_name.c_str());
      in_base_name = base;
      FREE(base);
    }
    FREE(meta_name);
  }

  std::string format_word = format > 0 ? uc(argv[format + 1]) : "GEOTIFF";
  // The initial value is a zero code and cannot show that no word matched, so a separate flag
  // records the match.
  export_format_t format_code{};
  bool known = false;
  for (const FormatWord &f : kFormats)
    if (format_word == f.word) {
      format_code = f.code;
      known = true;
    }
  if (!known)
    qorPrintError("Unrecognized output format specified\n");

  if (format_code == export_format_t::KML) {
    // A KML overlay: the product geocoded to the world's equirectangular
    // grid as a PNG, and the KML that places it, written together.
    for (int at : {byte, lut, truecolor, falsecolor})
      if (at > 0)
        qorPrintError("-format kml makes a KML overlay (a PNG with the KML that places it): it "
                      "takes -band or -rgb, not %s. qor_kml_overlay offers the overlay's other "
                      "settings.\n",
                      argv[at]);
    // This metadata block serves the size check alone and is freed at once, as kml_overlay_ext is
    // given the product name and not the block.
    meta_parameters *product = meta_read(in_base_name.c_str());
    meta_require_raster_size(product, (in_base_name + ".img").c_str(), true);
    meta_free(product);
    std::string rgb_banding;
    // Joins the channels into one comma-separated word, so "-rgb 3 2 1" is passed on as "3,2,1".
    if (rgb > 0)
      rgb_banding = std::string(argv[rgb + 1]) + "," + argv[rgb + 2] + "," + argv[rgb + 3];
    // The PNG and the KML are built under a staged name and moved together by commit(), so that
    // one is not left in place without the other.
    OutputStage stage(output_name);
    if (!stage.ok())
      qorPrintError("Cannot write the output %s:\n%s\n", output_name, stage.error().c_str());
    // A null banding or band argument stands for an option that was not given; "-band all" is
    // treated the same way as no -band.
    kml_overlay_ext(in_base_name.c_str(), stage.staged().c_str(), 8, 0, nullptr,
                    rgb > 0 ? rgb_banding.c_str() : nullptr, nullptr,
                    band > 0 && strcmp_case(argv[band + 1], "all") != 0 ? argv[band + 1] : nullptr,
                    0);
    if (!stage.commit())
      qorPrintError("Cannot put the overlay's files in place:\n%s\n", stage.error().c_str());
    qorPrintStatus("Export successful!\n\n");
    close_temporary_log();
    return TOOL_SUCCESS;
  }

  // This block stays in use for the optical test, the band names and the look-up table check, and
  // is released just before the export.
  meta_parameters *meta = meta_read(in_base_name.c_str());
  // An image that is not the size its metadata say would export as garbage.
  meta_require_raster_size(meta, (in_base_name + ".img").c_str(), true);
  const bool optical = meta->optical != nullptr;

  // Stays 0 for the formats that none of the branches below names, such as ENVI or HDF5, when the
  // product is not optical and -byte is absent.
  int scale = 0;
  if (byte > 0) {
    const std::string word = uc(argv[byte + 1]);
    if (word == "TRUNCATE")
      scale = TRUNCATE;
    else if (word == "MINMAX")
      scale = MINMAX;
    else if (word == "SIGMA")
      scale = SIGMA;
    else if (word == "HISTOGRAM_EQUALIZE")
      scale = HISTOGRAM_EQUALIZE;
    else if (word == "NONE") {
      qorPrintWarning("Sample remapping method (-byte option) is set to NONE\n"
                      "which doesn't make sense.  Defaulting to TRUNCATE...\n");
      // NONE is replaced here, so after an explicit -byte option scale is not NONE. The look-up
      // table check near the end builds on that.
      scale = TRUNCATE;
    } else
      qorPrintError("Unrecognized byte scaling method '%s'.\n", argv[byte + 1]);
  } else if (optical || format_code == export_format_t::GEOTIFF) {
    // Optical data is tested before the format, so an optical product keeps its samples even for
    // JPEG or PNG, while a non-optical one gets SIGMA in the next branch.
    scale = NONE;
  } else if (format_code == export_format_t::TIFF || format_code == export_format_t::JPEG ||
             format_code == export_format_t::PNG || format_code == export_format_t::PGM ||
             format_code == export_format_t::PNG_ALPHA || format_code == export_format_t::PNG_GE) {
    scale = SIGMA;
  }

  bool use_rgb = rgb > 0, use_true = truecolor > 0, use_false = falsecolor > 0;
  if (format_code == export_format_t::PGM && (use_rgb || use_true || use_false || lut > 0)) {
    qorPrintWarning("Greyscale PGM output is not compatible with color options:\n"
                    "(RGB, True Color, False Color, color look-up tables, etc\n"
                    ")...Defaulting to producing separate greyscale PGM files for available "
                    "band.\n");
    // PGM holds grey values alone, so the run goes on as if no colour option had been given. As
    // -rgb and -band exclude each other, a dropped -rgb leads to all bands being written.
    use_rgb = use_true = use_false = false;
  }
  const bool use_lut = lut > 0 && format_code != export_format_t::PGM;

  std::string channels[3];
  bool expand = false;
  if (use_rgb) {
    int ignored = 0;
    for (int c = 0; c < 3; ++c) {
      std::string word = argv[rgb + 1 + c];
      // Any spelling of "ignore" is replaced by the one word "Ignored", and the count makes it
      // possible to refuse an image with all three planes left out.
      if (strcmp_case(word.c_str(), "ignore") == 0) {
        word = "Ignored";
        ++ignored;
      } else if (all_digits(word) && word.size() <= 2) {
        const int id = std::atoi(word.c_str());
        // Numbers from 1 to 50 are brought to two digits, so 3 becomes "03", the form also used in
        // the ALOS tables below. Other words, among them "0", "51" and "007", are looked up as
        // typed.
        if (id >= 1 && id <= 50) {
          char text[8];
          std::snprintf(text, sizeof text, "%02d", id);
          word = text;
        }
      }
      channels[c] = word;
    }
    if (ignored == 3)
      qorPrintError("Cannot ignore all bands.  Exported image would be blank.\n");
  }
  if (use_true || use_false) {
    if (!optical)
      qorPrintError("-truecolor or -falsecolor option selected with non-optical data\n");
    // ALOS bands have fixed names, so the channels come from tables: 03, 02, 01 for true colour
    // and 04, 03, 02 for false colour. use_true or use_false stays set on this path and reaches
    // qor_export_bands.
    if (strncmp(meta->general->sensor, "ALOS", 4) == 0) {
      static const char *const kTrue[] = {"03", "02", "01"};
      static const char *const kFalse[] = {"04", "03", "02"};
      const char *const *bands = use_true ? kTrue : kFalse;
      for (int c = 0; c < 3; ++c)
        channels[c] = bands[c];
      expand = true;
      qorPrintStatus(use_true ? "Applying True Color contrast expansion to following channels:"
                              : "Applying False Color contrast expansion to the following "
                                "channels:");
    } else {
      qorPrintWarning(use_true ? "Attempting to use the -truecolor option with non-ALOS\n"
                                 "optical data.\n"
                               : "Attempting to use the -falsecolor option with non-ALOS\n"
                                 "optical data.\n");
      // The two checks on count protect the indexing that follows: true colour reads list
      // positions 0 to 2 and false colour 1 to 3, hence at least 3 and 4 bands.
      const int count = meta->general->band_count;
      if (use_true && count < 3)
        qorPrintError("-truecolor option specified for non-true color optical image.\n");
      if (use_false && count < 4)
        qorPrintError("-falsecolor option specified for an optical image with fewer than 4 "
                      "bands.\n");
      char **names = extract_band_names(meta->general->bands, count);
      // The channels are taken by position, counting down from first. For true colour red is
      // names[2], green names[1] and blue names[0]; for false colour red starts at names[3].
      const int first = use_true ? 2 : 3;
      for (int c = 0; c < 3; ++c)
        channels[c] = names && names[first - c] ? names[first - c] : "";
      for (int i = 0; names && i < count; ++i)
        FREE(names[i]);
      FREE(names);
      // From here on the request is handled as an ordinary -rgb choice, without the contrast
      // expansion of the ALOS path. The flags must change before colour is computed below.
      use_true = use_false = false;
      use_rgb = true;
    }
  }

  BandSlots bands;
  // Computed after the PGM and non-ALOS adjustments, because both change these flags.
  const bool colour = use_rgb || use_true || use_false;
  if (colour) {
    const char *how = expand ? "w/sigma" : "";
    qorPrintStatus("\nRed channel  : %s %s\n", channels[0].c_str(), how);
    qorPrintStatus("Green channel: %s %s\n", channels[1].c_str(), how);
    qorPrintStatus("Blue channel : %s %s\n\n", channels[2].c_str(), how);
    int found = 0;
    char **list = find_bands(in_base_name.c_str(), 1, channels[0].c_str(), channels[1].c_str(),
                             channels[2].c_str(), &found);
    // The list is released in take with BAND_NAME_SLOTS as the allocated size, whatever number was
    // found. The check on found comes afterwards, as the names are already copied by then.
    take(bands, list, found, BAND_NAME_SLOTS);
    if (found < 3)
      qorPrintError("Not all RGB channels found.\n");
    qorPrintStatus("Exporting multiband image ...\n\n");
  } else {
    const std::string band_id = band > 0 ? argv[band + 1] : "all";
    if (strcmp_case(band_id.c_str(), "all") != 0) {
      // The name must match exactly one entry of the band list. Zero matches means that the band
      // is missing, and two or more would leave it open which band is meant.
      if (occurrences(meta, band_id) != 1)
        qorPrintError("Band could not be found in the image.\n");
      bands.add(band_id);
      if (use_lut)
        qorPrintStatus("Exporting band '%s' applying look up table ...\n\n", band_id.c_str());
      else
        qorPrintStatus("Exporting band '%s' as greyscale ...\n\n", band_id.c_str());
    } else {
      int found = 0;
      char **list = find_single_band(in_base_name.c_str(), "all", &found);
      // For "all" the list has as many texts as bands found, so the same number serves as count
      // and as allocated size.
      take(bands, list, found, found);
      // The branch chooses the message alone; the HDF5 and netCDF formats keep the bands together,
      // where the others give one file per band.
      if (format_code == export_format_t::HDF5 || format_code == export_format_t::NETCDF)
        qorPrintStatus("Exporting multiband image ...\n\n");
      else if (found > 1)
        qorPrintStatus("Exporting each band into individual greyscale files ...\n\n");
    }
  }
  // scale is NONE here when an optical product or a GeoTIFF is exported without -byte. A single
  // floating-point band with -lut is then refused, because a table needs byte values; adding
  // "-byte sigma" gets past this check. Products whose band list mentions POLSARPRO are exempt.
  if (use_lut && scale == NONE && meta->general->band_count == 1 &&
      meta->general->data_type != QOR_BYTE && !std::strstr(meta->general->bands, "POLSARPRO"))
    qorPrintError("Look up tables can only be applied to byte output images\n");
  meta_free(meta);

  // The metadata is already freed, so the export is given the base name instead. The table name is
  // read from argv just when use_lut is set, since lut + 1 means nothing without the option. bands
  // must outlive this call because data() points into it.
  qor_export_bands(format_code, static_cast<sample_mapping_t>(scale), use_lut || colour ? 1 : 0,
                   use_true, use_false, use_lut ? argv[lut + 1] : "", in_base_name.c_str(),
                   output_name, bands.data(), nullptr, nullptr);

  close_temporary_log();
  return TOOL_SUCCESS;
}
