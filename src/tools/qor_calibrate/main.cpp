// qor_calibrate: radiometric calibration of a SAR product into sigma, beta or
// gamma nought, linear or in decibels.

#include "qor.h"
#include "qor_calibrate.h"
#include "qor_convert.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

const char *const kUsage =
    "qor_calibrate [-db] [-wh_scale] -sigma | -gamma | -beta <input file> <output file>";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_calibrate\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Applies the radiometric calibration of a SAR product: the amplitudes become\n"
              "   sigma, gamma or beta nought, as power values or in decibels.\n\n"
              "Input:\n   <input file>   SAR product in the internal format (amplitude).\n\n"
              "Output:\n   <output file>  calibrated product in the internal format.\n\n"
              "Options:\n"
              "   -sigma | -gamma | -beta  Radiometry of the output (required).\n"
              "   -db                      Values in decibels.\n"
              "   -wh_scale                Byte values scaled as\n"
              "                            cal DN [byte] = (cal DN + 31) / 0.15 + 1\n"
              "                            (decibels), with 0 as no-data value.\n"
              "   -log <logFile>           Log file.\n"
              "   -quiet                   Suppresses the status messages.\n"
              "   -help                    Prints this help and exits.\n\n"
              "Examples:\n   qor_calibrate -db -gamma scene scene_gamma\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

} // namespace

// Parses the options and the radiometry word, then calibrates into a staged product that is
// committed on success alone.
int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "qor_calibrate");
  qorSplashScreen(argc, argv);
  if (argc == 1)
    tool_usage_exit(kUsage);

  // The radiometry word counts as one of the three required words, so it must stand directly
  // before the input and output names.
  const int required = 3;
  int db = 0, wh_scale = 0;
  int i = 1;
  // For "-db -gamma scene out", argc is 5: -db is read at i = 1 and the loop stops at i = 2 with
  // three words left. A word that no branch accepts also ends the loop, and then more than three
  // words are left.
  for (; i < argc; ++i) {
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    if (i >= argc - required)
      break;
    // Both flags are just recorded here. db selects the radiometry code further down, while
    // wh_scale travels to qor_calibrate as a separate argument. By the formula in the help text,
    // -31 dB gives byte 1 and -16 dB gives 101, which keeps 0 free for no-data.
    if (strmatches(argv[i], "-db", "--db", nullptr))
      db = 1;
    else if (strmatches(argv[i], "-wh_scale", "--wh_scale", nullptr))
      wh_scale = 1;
    else if (!tool_common_option(&i, argc, argv, kUsage))
      break;
  }
  const int left = argc - i;
  if (left < required) {
    std::printf("Insufficient arguments.  Expected %d, got %d.\n", required, left);
    tool_usage_exit(kUsage);
  }
  // Too many words means that the loop stopped early, so argv[i] is the word it could not
  // interpret.
  if (left > required) {
    std::printf("Unknown argument: %s\n", argv[i]);
    tool_usage_exit(kUsage);
  }

  const char *word = argv[i];
  radiometry_t radiometry;
  // The comparison ignores case, and the db flag is already final because options come before this
  // word. The last branch assigns no value, so the code relies on qorPrintError not returning.
  if (strcasecmp(word, "-SIGMA") == 0)
    radiometry = db ? r_SIGMA_DB : r_SIGMA;
  else if (strcasecmp(word, "-BETA") == 0)
    radiometry = db ? r_BETA_DB : r_BETA;
  else if (strcasecmp(word, "-GAMMA") == 0)
    radiometry = db ? r_GAMMA_DB : r_GAMMA;
  else
    qorPrintError("Unknown radiometry (%s)\n", word);

  // The input is checked before the output product is set up, so a bad input name is reported
  // first.
  require_input_raster(argv[i + 1]);
  tool_product product(argv[i + 2]);
  // The calibration writes to product.name() and not to the name from the command line. The commit
  // depends on code 0; any other code skips it, prints "Failed." and is turned into the exit
  // status by tool_status_of.
  const int code = qor_calibrate(argv[i + 1], product.name(), radiometry, wh_scale);
  if (code == 0)
    product.commit();
  qorPrintStatus(code ? "Failed.\n" : "Done.\n");
  return tool_status_of(code);
}
