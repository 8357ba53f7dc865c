// slant_to_ground: a slant-range image to ground range.

#include "qor.h"
#include "qor_tools.h"
#include "range_geometry.h"

#include <cstdlib>

namespace {

// Checks the command line, then has slant_to_ground_pixsiz write the ground-range image under the
// name that tool_product supplies, and commits it at the end.
const tool_help kHelp = {
    "slant_to_ground",
    "slant_to_ground <infile> <outfile> <pixel size> [-license] [-version] [-help]",
    "   Converts a slant-range image into ground range on square pixels.",
    "   <infile>      the slant-range image (internal format).",
    "   <outfile>     the ground-range image (internal format).",
    "   <pixel size>  ground pixel size in metres (negative: the input's azimuth\n"
    "                 pixel size).",
    "   to_slant",
    nullptr};

} // namespace

int main(int argc, char *argv[]) {
  check_for_help(argc, argv, kHelp);
  handle_common_qor_args(&argc, &argv, "slant_to_ground");
  // Counted after handle_common_qor_args, which gets both variables by address and can remove its
  // options: the program name and three arguments remain.
  if (argc != 4) {
    usage(kHelp);
    return TOOL_USAGE;
  }
  require_input_raster(argv[1]);
  qorPrintStatus("Converting from slant to ground range...\n");
  tool_product product(argv[2]);
  slant_to_ground_pixsiz(argv[1], product.name(), static_cast<float>(std::atof(argv[3])));
  // Reached only when the conversion has returned.
  product.commit();
  return TOOL_SUCCESS;
}
