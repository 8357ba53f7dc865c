// qor_import: any supported input format into the internal format (".img"
// raster and ".meta" text).

#include "qor.h"
#include "qor_convert.h"
#include "qor_import.h"
#include "qor_tools.h"
#include "output_stage.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Turns a command line into one importer call. main looks up the positions of the option words,
// checks that the word count and the places of the values fit the options found, opens the log,
// then converts the values and tests them against the input format. The import writes under a name
// supplied by a tool_product, which is committed once the call returns. A position above 0 means
// that an option was given, and its value is the next word. The log state is kept in the globals
// logFile, fLog, logflag and quietflag, set before the import and partly reset after it.
const char *const kUsage =
    "qor_import [-amplitude | -sigma | -gamma | -beta | -power] [-db]\n"
    "              [-format <inputFormat>] [-ancillary-file <file>]\n"
    "              [-colormap <colormap_file>] [-band <band_id | all>]\n"
    "              [-no-ers2-gain-fix] [-image-data-type <type>] [-lut <file>]\n"
    "              [-lat <lower> <upper>] [-prc <path>] [-log <logFile>]\n"
    "              [-quiet] [-real-quiet] [-license] [-version] [-multilook]\n"
    "              [-azimuth-look-count <looks>] [-range-look-count <looks>]\n"
    "              [-amp0] [-complex] [-metadata <file>]\n"
    "              [-interferogram <file>] [-coherence <file>]\n"
    "              [-slave <file>] [-baseline <file>] [-cpx_gamma]\n"
    "              [-uavsar <type>] [-subset <latUL> <lonUL> <latLR> <lonLR>]\n"
    "              [-line <start>] [-sample <start>] [-width <count>]\n"
    "              [-height <count>] [-save-intermediates] [-metaonly]\n"
    "              [-range-scale[=<scale>]] [-azimuth-scale[=<scale>]]\n"
    "              [-fix-meta-ypix[=<pixsiz>]] [-help]\n"
    "              <inBaseName> <outBaseName>";

// The three arguments after the text must keep the order of its conversions: the usage lines for
// the first %s, the ERS-2 range scale for %f, the version for the last %s. Asking for help ends
// with status 1, not 0.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_import\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Ingests a product of one of the supported formats and writes it in the\n"
              "   internal format: <outBaseName>.img and <outBaseName>.meta.\n\n"
              "Input:\n"
              "   <inBaseName>  the product to import (its data or leader file, or base name).\n\n"
              "Output:\n"
              "   <outBaseName> base name of the internal product.\n\n"
              "Options:\n"
              "   -amplitude, -sigma, -beta, -gamma, -power\n"
              "        Radiometry of the output (default amplitude); at most one of them.\n"
              "   -db  Decibels for -sigma, -beta or -gamma.\n"
              "   -format <inputFormat>\n"
              "        Input format (default CEOS): STF, CEOS, GEOTIFF, BIL, GRIDFLOAT,\n"
              "        AIRSAR, UAVSAR, VP, JAXA_L0, ALOS_MOSAIC, TERRASAR, RADARSAT2,\n"
              "        POLSARPRO, GAMMA, ROIPAC, SMAP, SEASAT_H5.\n"
              "   -band <band_id | all>\n"
              "        Import one band only (CEOS); \"all\" imports every band.\n"
              "   -complex, -multilook, -azimuth-look-count <n>, -range-look-count <n>, -amp0\n"
              "        Single-look complex handling of CEOS input.\n"
              "   -lut <file>\n"
              "        Apply a look-up table instead of calibrating (not with a radiometry).\n"
              "   -lat <lower> <upper>\n"
              "        Import only the part of an STF product between the two latitudes.\n"
              "   -prc <path>\n"
              "        Precision state vectors (CEOS and STF input).\n"
              "   -metadata <file>\n"
              "        Metadata file of another name (required for GAMMA input).\n"
              "   -interferogram, -coherence, -slave, -baseline <file>, -cpx_gamma\n"
              "        Interferometric side files of GAMMA and ROI_PAC input.\n"
              "   -uavsar <type>\n"
              "        UAVSAR product type (required for UAVSAR input).\n"
              "   -subset <latUL> <lonUL> <latLR> <lonLR>\n"
              "        Geographic subset of SMAP input.\n"
              "   -line, -sample, -width, -height <n>\n"
              "        Image subset.\n"
              "   -ancillary-file <file>, -colormap <file>, -image-data-type <type>\n"
              "        PolSARpro ancillary product, colour map, image data type\n"
              "        (GeoTIFF and PolSARpro input).\n"
              "   -no-ers2-gain-fix\n"
              "        Leave out the ERS-2 gain correction.\n"
              "   -range-scale[=<scale>], -azimuth-scale[=<scale>], -fix-meta-ypix[=<pixsiz>]\n"
              "        Scale corrections; without a value the default applies (range scale\n"
              "        %f for ERS-2).\n"
              "   -save-intermediates, -metaonly\n"
              "        Keep intermediate files; write the metadata only.\n"
              "   -log <logFile>, -quiet, -real-quiet\n"
              "        Log file (by default a temporary log, removed at the end) and quiet\n"
              "        levels.\n"
              "   -license, -version, -help\n\n"
              "Examples:\n"
              "   qor_import -format geotiff scene.tif scene\n\n"
              "See also:\n   qor_export\n\n"
              "Version:\n   %s\n\n",
              kUsage, 1.003436, version_string("qor_import"));
  std::exit(1);
}

// Callers go on as if the options were valid once past this call, so tool_usage_exit must not
// return.
[[noreturn]] void usage() {
  tool_usage_exit(kUsage);
}

// An option of the form "-range-scale[=x]": the index of the first word
// whose part before "=" equals one of the names, or -1; the value after "="
// (strtod), -1 when missing or unreadable.
int find_scale_option(int argc, char **argv, const char *name, const char *alias, double *value) {
  // The first matching word wins. The scan covers the whole command line and does not stop at the
  // two base names.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const size_t eq = word.find('=');
    // Without "=", eq is npos and the key is the whole word. With "-range-scale=1.5", eq is 12,
    // the key is the 12 characters before it and the value text is "1.5".
    const std::string key = word.substr(0, eq);
    if (key != name && key != alias)
      continue;
    *value = -1.0;
    // The value text points into argv itself, so end can be compared with it: end equal to text
    // means that strtod found no number, and -1 stays. Text after a readable number is ignored, so
    // "=1.5x" gives 1.5.
    if (eq != std::string::npos) {
      const char *text = argv[i] + eq + 1;
      char *end = nullptr;
      const double v = std::strtod(text, &end);
      if (end != text)
        *value = v;
    }
    return i;
  }
  // *value is not touched on this path, so the caller's starting value stands when the option is
  // missing.
  return -1;
}

struct FormatWord {
  const char *word;
  import_format_t code;
};

// decode_format takes the first entry that fits and compares just the length of the entry. No word
// here is the beginning of another, so the order does not matter now; a new word that begins with
// an existing one would have to come before it.
const FormatWord kFormats[] = {{"STF", STF},
                               {"CEOS", CEOS},
                               {"GEOTIFF", GEOTIFF},
                               {"BIL", BIL},
                               {"GRIDFLOAT", GRIDFLOAT},
                               {"AIRSAR", AIRSAR},
                               {"UAVSAR", UAVSAR},
                               {"VP", VP},
                               {"JAXA_L0", JAXA_L0},
                               {"ALOS_MOSAIC", ALOS_MOSAIC},
                               {"TERRASAR", TERRASAR},
                               {"RADARSAT2", RADARSAT2},
                               {"POLSARPRO", POLSARPRO},
                               {"GAMMA", GAMMA},
                               {"ROIPAC", ROIPAC},
                               {"SMAP", SMAP},
                               {"SEASAT_H5", SEASAT_H5}};

// The comparison covers as many characters as the table word has, so a longer word with the same
// beginning also matches: "GEOTIFF2" gives GEOTIFF. A shorter one such as "GEO" does not.
import_format_t decode_format(const char *word) {
  for (const FormatWord &f : kFormats)
    if (strncmp_case(word, f.word, static_cast<int>(std::strlen(f.word))) == 0)
      return f.code;
  // There is no return value after this call, so the function depends on qorPrintError ending the
  // program.
  qorPrintError("Unsupported format: %s\n", word);
}

} // namespace

int main(int argc, char *argv[]) {
  // Installed before the temporary log and the output product exist, so that an interruption at
  // any later point finds the handlers in place.
  install_cleanup_signal_handlers();
  // Answered before the word count is checked, so that help can be had without the two base names.
  if (tool_asks_for_help(argc, argv))
    print_help();
  handle_license_and_version_args(argc, argv, "qor_import");

  // The results are tested with > 0 for present and < 0 for missing. Position 0 is the program
  // name and so cannot be an option.
  auto find = [&](const char *option) { return checkForOption(option, argc, argv); };
  // Flags.
  const int amplitude = find("-amplitude"), sigma = find("-sigma"), beta = find("-beta"),
            gamma = find("-gamma"), power = find("-power"), db = find("-db"),
            complex = find("-complex"), multilook = find("-multilook"), amp0 = find("-amp0"),
            sprocket = find("-sprocket"), no_gain_fix = find("-no-ers2-gain-fix"),
            old = find("-old"), quiet = find("-quiet"), real_quiet = find("-real-quiet"),
            save_intermediates = find("-save-intermediates"), cpx_gamma = find("-cpx_gamma"),
            metaonly = find("-metaonly");
  // Options with one value.
  int ancillary = find("-ancillary-file");
  // The spelling with an underscore is looked up just when the hyphenated one is missing.
  if (ancillary < 0)
    ancillary = find("-ancillary_file");
  const int format = find("-format"), colormap = find("-colormap"), band = find("-band"),
            image_data_type = find("-image-data-type"), data_type = find("-data-type"),
            lut = find("-lut"), prc = find("-prc"), metadata = find("-metadata"),
            interferogram = find("-interferogram"), coherence = find("-coherence"),
            slave = find("-slave"), baseline = find("-baseline"), uavsar = find("-uavsar"),
            azimuth_looks = find("-azimuth-look-count"), range_looks = find("-range-look-count"),
            line = find("-line"), sample = find("-sample"), width = find("-width"),
            height = find("-height"), log = find("-log");
  // Options with several values.
  const int lat = find("-lat"), subset = find("-subset");

  // These values hold when the option is missing. An option given without a number replaces them
  // with -1, so a bare -range-scale passes -1 on, not 1.
  double range_scale = 1.0, azimuth_scale = 1.0, y_pixel_size = -1.0;
  const int range_scale_at =
      find_scale_option(argc, argv, "-range-scale", "-range_scale", &range_scale);
  const int azimuth_scale_at =
      find_scale_option(argc, argv, "-azimuth-scale", "-azimuth_scale", &azimuth_scale);
  const int fix_ypix_at =
      find_scale_option(argc, argv, "-fix-meta-ypix", "-fix_meta_ypix", &y_pixel_size);
  if (sprocket > 0)
    qorPrintError("Sprocket layers are not yet supported.\n");

  // -lut counts as a radiometry here because it takes the place of calibration. "-sigma -lut
  // table" gives 2 and ends in the usage text.
  int radiometry_options = 0;
  for (int at : {amplitude, sigma, beta, gamma, power, sprocket, lut})
    radiometry_options += at > 0;
  if (radiometry_options > 1)
    usage();
  if (azimuth_scale_at > 0 && fix_ypix_at > 0) {
    std::printf("You cannot specify both -azimuth-scale and -fix-meta-ypix.\n");
    usage();
  }
  // This only prints a message; the run goes on and the look counts are still passed to the
  // importer.
  if ((azimuth_looks > 0 || range_looks > 0) && multilook < 0)
    std::printf("You cannot specify azimuth look counts or range look counts\n"
                "without selecting the -multilook option!\n");

  // The word count that the options found imply.
  int needed = 3;
  // Flags add one word each. The scale options belong here too, as their value is part of the same
  // word after "=".
  for (int at : {amplitude,
                 sigma,
                 beta,
                 gamma,
                 power,
                 complex,
                 multilook,
                 amp0,
                 db,
                 sprocket,
                 no_gain_fix,
                 old,
                 quiet,
                 real_quiet,
                 save_intermediates,
                 range_scale_at,
                 azimuth_scale_at,
                 fix_ypix_at,
                 cpx_gamma,
                 metaonly})
    needed += at > 0;
  // One list serves both the word count and the position check below, so a new option with one
  // value has to be added here to be accepted at all.
  const int valued[] = {
      format,      colormap,      band,      image_data_type, data_type, lut,    prc,
      metadata,    interferogram, coherence, slave,           baseline,  uavsar, azimuth_looks,
      range_looks, line,          sample,    width,           height,    log,    ancillary};
  for (int at : valued)
    needed += at > 0 ? 2 : 0;
  // The option word and its two latitudes make three words; -subset with its four corners makes
  // five.
  if (lat > 0)
    needed += 3;
  if (subset > 0)
    needed += 5;
  // An unknown word makes argc larger than needed, and so does a repeated option, since its
  // position is counted once. For "qor_import -format geotiff scene.tif scene", argc is 5 and
  // needed is 3 + 2.
  if (argc != needed)
    usage();
  const int first_positional = argc - 2;
  // A value must stand before the two base names and must not begin with "-", so an option that
  // lacks its value cannot take the next option or a base name instead. With argc 5 the names
  // start at 3, and -format at 1 has its value at 2. It also means that negative numbers are
  // refused for these options.
  for (int at : valued)
    if (at > 0 && (at + 1 >= first_positional || argv[at + 1][0] == '-'))
      usage();
  // Latitudes and subset corners may be negative.
  if (lat > 0 && lat + 2 >= first_positional)
    usage();
  // The last corner is at subset + 4, and checking that one covers the three before it.
  if (subset > 0 && subset + 4 >= first_positional)
    usage();
  const char *in_base_name = argv[argc - 2];
  const char *out_base_name = argv[argc - 1];

  // The log: a -log name goes into the output's folder unless it is a full
  // path; without -log a private temporary log, removed at the end.
  std::string log_name;
  // The value is joined to the folder text without adding a separator. The text from get_dirname
  // is copied into the string before it is released.
  if (log > 0) {
    const char *value = argv[log + 1];
    char *dir = get_dirname(out_base_name);
    log_name = value[0] == '/' ? std::string(value) : std::string(dir) + value;
    FREE(dir);
  } else {
    log_name = private_file("qor_import", ".log");
  }
  // The copy below takes size() + 1 bytes, the closing NUL included, so a name as long as the
  // buffer is already too long.
  if (log_name.size() >= sizeof logFile) {
    std::printf("Log file name is too long (at most %zu characters):\n%s\n", sizeof logFile - 1,
                log_name.c_str());
    return TOOL_USAGE;
  }
  std::memcpy(logFile, log_name.c_str(), log_name.size() + 1);
  // Append mode keeps what a named log already holds. If the file cannot be opened, logflag
  // becomes 0 and the import runs without a log.
  fLog = std::fopen(logFile, "a");
  logflag = fLog != nullptr;
  // -real-quiet wins when both quiet options are given.
  quietflag = real_quiet > 0 ? 2 : quiet > 0 ? 1 : 0;
  qorSplashScreen(argc, argv);

  // -99 lies outside the valid latitudes and stands for "no limit given"; the longitudes use NAN
  // for the same purpose.
  double lower_lat = -99, upper_lat = -99;
  double lower_right_lon = NAN, upper_left_lon = NAN;
  if (lat > 0) {
    // The two limits may come in either order: "-lat 60 50" gives 50 to 60.
    const double a = std::strtod(argv[lat + 1], nullptr);
    const double b = std::strtod(argv[lat + 2], nullptr);
    lower_lat = std::fmin(a, b);
    upper_lat = std::fmax(a, b);
    // Written as a negated test because comparisons with nan are false: if both values are nan,
    // the limits are refused as well.
    if (!(lower_lat >= -90 && upper_lat <= 90))
      qorPrintError("Invalid latitude constraint (must be -90 to 90)");
  }
  // The corners share the latitude variables with -lat, and as this block runs second, its values
  // stand if both options are given. The upper left corner supplies the upper latitude, the lower
  // right one the lower latitude.
  if (subset > 0) {
    upper_lat = std::strtod(argv[subset + 1], nullptr);
    upper_left_lon = std::strtod(argv[subset + 2], nullptr);
    lower_lat = std::strtod(argv[subset + 3], nullptr);
    lower_right_lon = std::strtod(argv[subset + 4], nullptr);
  }
  // atoi gives 0 for text that is not a number. The fallback differs by use: -1 for look counts, 0
  // for the start line and sample, -99 for width and height.
  auto int_of = [&](int at, int fallback) { return at > 0 ? std::atoi(argv[at + 1]) : fallback; };
  const int azimuth_look_count = int_of(azimuth_looks, -1);
  const int range_look_count = int_of(range_looks, -1);
  const int subset_line = int_of(line, 0), subset_sample = int_of(sample, 0);
  const int subset_width = int_of(width, -99), subset_height = int_of(height, -99);

  if (db > 0 && sigma < 0 && gamma < 0 && beta < 0)
    qorPrintWarning("-db flag must be specified with -sigma, -gamma, or -beta. Ignoring -db.\n");

  // Decoded before the checks below, as they depend on the format. Without -format the input is
  // taken as CEOS.
  const import_format_t format_type = format > 0 ? decode_format(argv[format + 1]) : CEOS;
  if (format_type == GAMMA && metadata < 0)
    qorPrintError("%s ingest requires the specific name of the %s\nmetadata file. See "
                  "qor_import -help for more information.\n",
                  "GAMMA", "GAMMA");
  // These side files belong to interferometric input, so giving one with another format stops the
  // run instead of being ignored.
  if (format_type != GAMMA && format_type != ROIPAC) {
    const std::pair<int, const char *> side[] = {{slave, "-slave"},
                                                 {interferogram, "-interferogram"},
                                                 {coherence, "-coherence"},
                                                 {baseline, "-baseline"}};
    for (const auto &[at, word] : side)
      if (at > 0)
        qorPrintError("Use of the %s option requires the ingest of interferometric data.\n", word);
  }
  if (cpx_gamma > 0 && format_type != GAMMA)
    qorPrintError("Use of the -cpx_gamma option requires the ingest of GAMMA data.\n");
  if (format_type == UAVSAR && uavsar < 0)
    qorPrintError("For UAVSAR data the data type needs to be defined using the -uavsar option.\n");
  // -slave and -baseline must come as a pair: either one alone is an error, none or both is
  // accepted.
  if (format_type == GAMMA || format_type == ROIPAC) {
    if (baseline > 0 && slave < 0)
      qorPrintError("Use of the -baseline option is only valid when the -slave option\n"
                    "is specified at the same time.\n");
    if (slave > 0 && baseline < 0)
      qorPrintError("Use of the -slave option is only valid when the -baseline option\n"
                    "is specified at the same time.\n");
  }
  // A subset for the wrong format is an error, while -prc and -lat just warn below and the import
  // goes on.
  if (subset > 0 && format_type != SMAP)
    qorPrintError("The subset option is only valid for SMAP data!\n");
  if (prc > 0 && format_type != CEOS && format_type != STF)
    qorPrintWarning("Precision state vectors only work with STF data\n"
                    "and will not be used with this data set!\n");
  if (lat > 0 && format_type != STF)
    qorPrintWarning("No latitude constraints only work with STF data\n"
                    "and will not be used with this data set!\n");
  // The option is still counted as two words above, so command lines that use it get this warning
  // and not the usage text.
  if (data_type > 0)
    qorPrintWarning("Use of the -data-type option is currently disabled.\n"
                    "The data type (pixel) will be interpreted as described in\n"
                    "the data set metadata instead.\n");
  // The question marks are passed on as the type when none applies. A given type is put in upper
  // case first.
  std::string image_type = "???";
  if (image_data_type > 0) {
    if (format_type == GEOTIFF || format_type == POLSARPRO)
      image_type = uc(argv[image_data_type + 1]);
    else
      qorPrintWarning("The -image-data-type option is only valid for GeoTIFFs.\n"
                      "If the input format is not \"geotiff\", then the -image-data-type\n"
                      "option is ignored.  If your dataset is a geotiff, please use\n"
                      "the \"-format geotiff\" option on the command line.\n");
  }

  // The count above lets at most one of these through, so the order of the branches does not
  // matter. -amplitude needs no branch, being the starting value.
  radiometry_t radiometry = r_AMP;
  if (sigma > 0)
    radiometry = r_SIGMA;
  else if (beta > 0)
    radiometry = r_BETA;
  else if (gamma > 0)
    radiometry = r_GAMMA;
  else if (power > 0)
    radiometry = r_POWER;
  // "all" leaves band_id just as it is without -band.
  std::string band_id;
  if (band > 0 && strcmp_case(argv[band + 1], "ALL") != 0)
    band_id = argv[band + 1];
  // A missing option becomes a null pointer. A given one points into argv, which lasts for the
  // whole run, so nothing has to be released.
  auto text_of = [&](int at) -> const char * { return at > 0 ? argv[at + 1] : nullptr; };
  // Giving one scale passes both. With "-range-scale=1.5" alone the importer gets 1.5 and an
  // azimuth scale of 1.0; with neither option it gets two null pointers.
  const bool scaled = range_scale_at > 0 || azimuth_scale_at > 0;

  // The imported product replaces an earlier one only when complete: an
  // interrupted or failed import leaves nothing of its own behind.
  tool_product product(out_base_name);
  product.keep_everything();
  // The importer gets product.name() as its output, not out_base_name, so that the commit decides
  // when the result takes its final name. The ERS-2 argument is turned round: -no-ers2-gain-fix
  // passes 0, its absence 1. A missing ancillary file goes in as an empty string, unlike the other
  // names, which become null.
  qor_import(radiometry, db > 0, complex > 0, multilook > 0, azimuth_look_count, range_look_count,
             amp0 > 0, format_type, band_id.c_str(), 0, image_type.c_str(), text_of(lut),
             text_of(prc), lower_lat, upper_lat, lower_right_lon, upper_left_lon, subset_line,
             subset_sample, subset_width, subset_height, save_intermediates > 0,
             scaled ? &range_scale : nullptr, scaled ? &azimuth_scale : nullptr,
             fix_ypix_at > 0 ? &y_pixel_size : nullptr, no_gain_fix > 0 ? 0 : 1, text_of(metadata),
             in_base_name, ancillary > 0 ? argv[ancillary + 1] : "", text_of(colormap),
             text_of(slave), text_of(interferogram), text_of(coherence), text_of(baseline),
             cpx_gamma > 0, text_of(uavsar), metaonly > 0, product.name());
  // Must come after the import has returned, since this is what puts the finished product in place
  // of an earlier one.
  product.commit();

  // fLog is null when the log could not be opened. Clearing it and logflag keeps later messages
  // from going to a closed file.
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
  logflag = 0;
  // Without -log the log was a temporary one: the file is deleted first, then its name is dropped
  // from the cleanup list. A log named by the user stays.
  if (log < 0) {
    std::remove(log_name.c_str());
    cleanup_forget(log_name.c_str());
  }
  return TOOL_SUCCESS;
}
