// qor_kml_overlay: a KML overlay (PNG in the equirectangular world projection
// and the KML placing it) of one product.

#include "qor.h"
#include "cla.h"
#include "output_stage.h"
#include "qor_convert.h"
#include "qor_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Checks the command line of the overlay maker and hands the values to kml_overlay_ext, which does
// the work. main takes out the common quiet flag, finds the options by position, and compares the
// word count and places with what those options need. The two numbers are range-checked before a
// log is created, so a bad value ends the run early. After that the log globals are set, the
// overlay is made and the log is closed.
const char *const kUsageLines =
    "   qor_kml_overlay [-reduction_factor <factor>] [-transparency <factor>]\n"
    "                [-colormap <look up table>] [-rgb <red>,<green>,<blue>]\n"
    "                [-polsarpro <type>] [-band <band name>] [-log <logFile>]\n"
    "                [-quiet] [-license] [-version] [-help]\n"
    "                <inFile> <outFile>";

[[noreturn]] void print_usage() {
  std::printf("\nUsage:\n%s\n\n", kUsageLines);
  std::exit(1);
}

// The closing arguments must match the four %s in order: usage, version, product name, version
// again. It ends with status 1, like the usage text.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_kml_overlay\n\n"
              "Usage:\n%s\n\n"
              "Description:\n"
              "   This program can generates KML overlay files from CEOS level one data.\n\n"
              "Required Arguments:\n"
              "   inFile\n        The QOR internal or PolSARPro data file.\n"
              "   outFile\n        The basename of the KML overlay file.\n\n"
              "Options:\n"
              "   -reduction_factor <factor>\n"
              "        Defines the factor that the pixel size is multiplied to reduce\n"
              "        the size of the output image.\n"
              "   -transparency <factor>\n"
              "        Defines the level of transparency of the overlay. Values range\n"
              "        from 0 to 100. The default value is 0.\n"
              "   -colormap <look up table>\n"
              "        Defines the look up table that is applied to generate a\n"
              "        color-coded output.\n"
              "   -rgb <red>,<green>,<blue>\n"
              "        Defines the RGB channels to form a color output, e.g. from\n"
              "        PolSARPro decompositions.\n"
              "   -polsarpro <type>\n"
              "        Defines the type of PolSARPro image data.\n"
              "        Values are: segmentation, decomposition and parameter.\n"
              "   -band <band name>\n"
              "        Defines the band name to to used from a multi-band image.\n"
              "   -log <logFile>\n"
              "        Set the name and location of the log file. Default behavior is to\n"
              "        log to a private file in the system's temporary folder, removed at\n"
              "        the end.\n"
              "   -quiet\n"
              "        Suppresses most non-essential output.\n"
              "   -license\n"
              "        Print copyright and license for this software then exit.\n"
              "   -version\n"
              "        Print version and copyright then exit.\n"
              "   -help\n"
              "        Print this help page and exit.\n\n"
              "Limitations:\n"
              "   Level 0 data is not yet supported.  GeoTIFF SAR files created by QOR tools\n"
              "   do not contain SAR related data and this prevents certain processing:\n"
              "   terrain correction etc. when importing and processing from the GeoTIFF\n"
              "   format.\n\n"
              "See also:\n   qor_quorvane, vector_convert\n\n"
              "Version:\n   %s (part of %s %s)\n\n",
              kUsageLines, QOR_VERSION_STRING, QOR_PRODUCT_NAME, QOR_VERSION_STRING);
  std::exit(1);
}

} // namespace

// extract_flag_options gets the addresses of argc and argv so that it can take its flag out of
// them. It must therefore run before positions are looked up and words are counted, as -real-quiet
// is not part of that count. The closing nullptr marks the end of the spellings.
int main(int argc, char *argv[]) {
  // -real-quiet (also --real-quiet, -qq), common to every program: nothing
  // but errors.
  const bool real_quiet =
      extract_flag_options(&argc, &argv, "--real-quiet", "-real-quiet", "-qq", nullptr) != 0;
  quietflag = 0;
  logflag = 0;
  install_cleanup_signal_handlers();
  if (detect_flag_options(argc, argv, "--help", "-h", "-help", nullptr))
    print_help();
  get_qor_share_dir_with_argv0(argv[0]);
  handle_license_and_version_args(argc, argv, "qor_kml_overlay");

  const int log = checkForOption("-log", argc, argv);
  const int quiet = checkForOption("-quiet", argc, argv);
  const int reduction = checkForOption("-reduction_factor", argc, argv);
  const int transparency = checkForOption("-transparency", argc, argv);
  const int colormap = checkForOption("-colormap", argc, argv);
  const int rgb = checkForOption("-rgb", argc, argv);
  const int polsarpro = checkForOption("-polsarpro", argc, argv);
  const int band = checkForOption("-band", argc, argv);
  // Options that take a value in the next word. -quiet takes none and is handled apart wherever
  // words are counted.
  const std::initializer_list<int> valued = {log, reduction, transparency, colormap,
                                             rgb, polsarpro, band};

  // Three words are fixed: the program and the two file names. "qor_kml_overlay -band HH in out"
  // has argc 5, which is 3 + 2. Unknown words and repeated options make the numbers differ.
  int needed = 3;
  int options = 0;
  if (quiet > 0) {
    needed += 1;
    ++options;
  }
  for (int at : valued)
    if (at > 0) {
      needed += 2;
      ++options;
    }
  if (argc != needed)
    print_usage();
  // A value may not fall on the two file names, which start at argc - 2, nor begin with "-". That
  // keeps an option without its value from taking the next word.
  for (int at : valued)
    if (at > 0 && (at + 1 >= argc - 2 || argv[at + 1][0] == '-'))
      print_usage();
  const int positions[] = {log, quiet, reduction, transparency, colormap, rgb, polsarpro, band};
  // A single option must be the first word. For the options with a value the check above already
  // ensures this; here it matters for -quiet: in "in -quiet out" it stands at 2, and the usage
  // text is shown.
  if (options == 1) {
    for (int at : positions)
      if (at > 0 && at != 1)
        print_usage();
  } else if (options > 1) {
    // With several options, none may stand at argc - 3 or later. In "-quiet -band HH in out" argc
    // is 6, and the positions 1 and 2 are both below 3.
    for (int at : positions)
      if (at > 0 && at >= argc - 3)
        print_usage();
  }

  // Gives the fallback when the option is missing, otherwise a whole decimal number from lo to hi.
  // Anything else ends the program through print_usage, so the return is reached with a valid
  // number.
  auto int_value = [&](int at, int fallback, const char *name, long lo, long hi) {
    if (at <= 0)
      return fallback;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error has to be
    // removed first.
    errno = 0;
    const long v = std::strtol(argv[at + 1], &end, 10);
    // The tests catch, in turn, text without digits, characters left over as in "8x", overflow and
    // values out of range.
    if (end == argv[at + 1] || *end || errno || v < lo || v > hi) {
      std::fprintf(stderr, "Invalid value for %s: %s\n", name, argv[at + 1]);
      print_usage();
    }
    // The cast loses nothing, as the largest limit passed below is 100000.
    return static_cast<int>(v);
  };
  // Without the options the reduction factor is 8 and the transparency 0. A transparency of 100 is
  // accepted and 101 is refused.
  const int reduction_factor = int_value(reduction, 8, "-reduction_factor", 1, 100000);
  const int transparency_level = int_value(transparency, 0, "-transparency", 0, 100);
  auto text = [&](int at) -> const char * { return at > 0 ? argv[at + 1] : nullptr; };

  // A name given with -log is used as it stands, so a relative one is taken from the current
  // folder.
  std::string log_name;
  if (log > 0)
    log_name = argv[log + 1];
  else
    log_name = private_file("qor_kml_overlay", ".log");
  // Checked first, as snprintf would cut the name short and the log would go to another file.
  if (log_name.size() >= sizeof logFile) {
    std::fprintf(stderr, "Log file name too long: %s\n", log_name.c_str());
    return 1;
  }
  std::snprintf(logFile, sizeof logFile, "%s", log_name.c_str());
  fLog = FOPEN(logFile, "a");
  logflag = 1;
  quietflag = quiet > 0 ? 1 : 0;
  // Comes after the -quiet assignment so that -real-quiet wins when both are given.
  if (real_quiet)
    quietflag = 2;

  // The count and position checks above ensure that the last two words are the input and output
  // names.
  const char *in = argv[argc - 2];
  const char *out = argv[argc - 1];
  qorSplashScreen(argc, argv);
  qorPrintStatus("A system independent zipping function is currently not available.\n"
                 "For the moment the KML and PNG files need to be manually zipped together.\n\n");
  // Options that were not given are passed as null pointers, the two numbers as their defaults.
  kml_overlay_ext(in, out, reduction_factor, transparency_level, text(colormap), text(rgb),
                  text(polsarpro), text(band), 0);
  qorPrintStatus("\nSuccessful completion!\n\n");
  // The pointer is cleared along with logflag so that nothing later writes to the closed log.
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
  logflag = 0;
  return 0;
}
