// faraday_fix: corrects the Faraday rotation of a quad-pol SAR product.

#include "faraday.h"
#include "qor.h"
#include "qor_convert.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char *const kUsage =
    "faraday_fix [-log <logfile>] [-quiet] [-keep] [-single-angle]\n"
    "               [-threshold <threshold angle>  [-sigma | -beta | -gamma ] [-db]\n"
    "               <in_base_name> <out_base_name>";

// Ends the program with status 0, so the option loop needs no branch for what follows a help
// request.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   faraday_fix\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Estimates the Faraday rotation angle of a quad-pol SAR product and turns\n"
              "   the four channels back by it.\n\n"
              "Input:\n   <in_base_name>   quad-pol product in the internal format.\n\n"
              "Output:\n   <out_base_name>  corrected product in the internal format.\n\n"
              "Options:\n"
              "   -keep (-k)           Keeps the rotation angle images, beside the output\n"
              "                        (<in_base_name>_farrot).\n"
              "   -single-angle (-s)   Corrects by the average angle of the scene instead of\n"
              "                        the locally averaged angles.\n"
              "   -threshold <angle>   Corrects only when the average angle (degrees) exceeds\n"
              "                        the threshold.\n"
              "   -ksize <size>        Kernel size of the local average (default 599).\n"
              "   -sigma | -beta | -gamma  Calibrates the amplitudes.\n"
              "   -db                  Calibrated values in decibels.\n"
              "   -log <logFile>       Log file.\n"
              "   -quiet               Suppresses the status messages.\n"
              "   -help                Prints this help and exits.\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

} // namespace

int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "faraday_fix");
  qorSplashScreen(argc, argv);
  if (argc == 1)
    tool_usage_exit(kUsage);

  // The input and output names, which are the last two words of the line.
  const int required = 2;
  int keep = 0, single = 0, sigma = 0, beta = 0, gamma = 0, db = 0, ksize = 599;
  // These values hold when the option is not given; the threshold of -1 is then handed to
  // faraday_correct as it is.
  double threshold = -1;
  int i = 1;
  for (; i < argc; ++i) {
    // Tested before the check for the reserved words, because in "faraday_fix -help" the only word
    // already lies among the last two and would otherwise end the loop unseen.
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    // The last two words are never read as options, so a base name may begin with a dash. With
    // argc = 6 the loop stops at word 4 at the latest.
    if (i >= argc - required)
      break;
    if (strmatches(argv[i], "-keep", "--keep", "-k", nullptr)) {
      keep = 1;
    } else if (strmatches(argv[i], "-single-angle", "--single-angle", "-s", nullptr)) {
      single = 1;
    } else if (strmatches(argv[i], "-sigma", "--sigma", nullptr)) {
      sigma = 1;
    } else if (strmatches(argv[i], "-beta", "--beta", nullptr)) {
      beta = 1;
    } else if (strmatches(argv[i], "-gamma", "--gamma", nullptr)) {
      gamma = 1;
    } else if (strmatches(argv[i], "-db", "--db", nullptr)) {
      db = 1;
    } else if (strmatches(argv[i], "-threshold", "--threshold", nullptr)) {
      // The count is reduced by the two names, so an option cannot take one of them as its value.
      // In "-threshold in out", argc is 4 and i is 1; 1 + 1 < 2 fails and the usage is shown.
      if (!tool_has_values(i, 1, argc - required, argv))
        tool_usage_exit(kUsage);
      threshold = std::atof(argv[++i]);
    } else if (strmatches(argv[i], "-ksize", "--ksize", nullptr)) {
      // Same rule as for -threshold: the size must come before the two names.
      if (!tool_has_values(i, 1, argc - required, argv))
        tool_usage_exit(kUsage);
      ksize = std::atoi(argv[++i]);
    } else if (!tool_common_option(&i, argc, argv, kUsage)) {
      // Neither an option of this tool nor a common one. The index stays on the word, so that
      // tool_positional_ok can name it.
      break;
    }
  }

  // The flags are 0 or 1, so the sum counts the different calibrations asked for; giving -sigma
  // twice still counts once.
  if (sigma + beta + gamma > 1)
    qorPrintError("More than one calibration option (-sigma, -beta, or -gamma) was "
                  "specified.\n");
  // Amplitude is the default. With a calibration option, -db selects the decibel form of the same
  // quantity; alone it changes nothing and only brings a warning.
  radiometry_t radiometry = r_AMP;
  if (sigma)
    radiometry = db ? r_SIGMA_DB : r_SIGMA;
  else if (beta)
    radiometry = db ? r_BETA_DB : r_BETA;
  else if (gamma)
    radiometry = db ? r_GAMMA_DB : r_GAMMA;
  else if (db)
    qorPrintWarning("-db option ignored.  No calibration radiometry (-sigma, -beta, or -gamma) "
                    "was specified.\n");

  // For "-foo in out" the loop stops at i = 1 with three words left, one more than required, so
  // "-foo" is reported as unknown.
  if (!tool_positional_ok(i, argc, argv, required))
    tool_usage_exit(kUsage);
  qorPrintStatus("Using kernel size: %d\n", ksize);
  // Checked before the product is created, so a raster that does not fit its metadata is reported
  // before any output is begun.
  require_input_raster(argv[i]);
  tool_product product(argv[i + 1]);
  if (keep)
    product.keep_everything();
  // The angle images are written in the output's private folder, so that an
  // interrupted or failed run leaves nothing beside the input; with -keep
  // they come out beside the output with it.
  const std::string staged = product.name();
  const size_t slash = staged.find_last_of('/');
  char *in_leaf = get_basename(argv[i]);
  // Joins the private folder of the output with the file name of the input: a staged name "x/b"
  // and an input "in/a" give "x/a". Without a slash in the staged name, the leaf stands alone.
  const std::string angles =
      (slash == std::string::npos ? std::string() : staged.substr(0, slash + 1)) + in_leaf;
  // The string above holds its own copy, so the buffer can go.
  FREE(in_leaf);
  faraday_correct(argv[i], product.name(), threshold, keep, single, radiometry, ksize,
                  angles.c_str());
  // Last step, after all files of the product are written; only now do they replace earlier ones.
  product.commit();
  qorPrintStatus("Done.\n");
  return 0;
}
