// geoid_correct: adds the geoid height to every valid height of a DEM.

#include "qor.h"
#include "qor_convert.h"
#include "qor_geocode.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kUsage = "geoid_correct <input dem> <output dem>";

// Ends the program with status 0.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   geoid_correct\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Adds the EGM96 geoid height to every valid height of a DEM, turning\n"
              "   heights above the geoid into heights above the WGS84 ellipsoid.\n\n"
              "Input:\n   <input dem>   the DEM (internal format).\n\n"
              "Output:\n   <output dem>  the corrected DEM (internal format).\n\n"
              "Options:\n"
              "   -log <logFile>  Log file.\n"
              "   -quiet          Suppresses the status messages.\n"
              "   -help           Prints this help and exits.\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

} // namespace

int main(int argc, char *argv[]) {
  // Runs on every start, ahead of the arguments, so even a call for help passes through it.
  test_geoid();
  handle_license_and_version_args(argc, argv, "geoid_correct");
  qorSplashScreen(argc, argv);
  // A single word cannot name both DEMs, so it leads to the usage text, unless it is the help
  // word, which goes on to the loop.
  if (argc == 1 || (argc == 2 && !strmatches(argv[1], "-help", "--help", nullptr)))
    tool_usage_exit(kUsage);

  const int required = 2;
  int i = 1;
  for (; i < argc; ++i) {
    // Help comes before the test for the last two words; in "geoid_correct -help" the word at i =
    // 1 already meets that test.
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    if (i >= argc - required)
      break;
    // The tool has no options of its own besides help. Any other word ends the loop and is
    // reported below as unknown.
    if (!tool_common_option(&i, argc, argv, kUsage))
      break;
  }
  // With "-foo in out" the loop stops at i = 1 and argc is 4, so three words are left and "-foo"
  // is named.
  const int left = argc - i;
  if (left < required) {
    std::printf("Insufficient arguments.  Expected %d, got %d.\n", required, left);
    tool_usage_exit(kUsage);
  }
  if (left > required) {
    std::printf("Unknown argument: %s\n", argv[i]);
    tool_usage_exit(kUsage);
  }
  // Done before the output is staged, so an unsuitable input raster is reported first.
  require_input_raster(argv[i]);
  tool_product product(argv[i + 1]);
  const int code = geoid_correct(argv[i], product.name());
  // A failed correction is not committed, and an earlier output DEM stays as it was.
  if (code == 0)
    product.commit();
  qorPrintStatus(code ? "Failed.\n" : "Done.\n");
  return tool_status_of(code);
}
