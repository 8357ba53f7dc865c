// to_slant: a ground-range or map-projected image to slant range.

#include "qor.h"
#include "qor_tools.h"
#include "range_geometry.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Accepts an image with or without a pixel size, picks the matching conversion and commits the
// product once that has returned.
const tool_help kHelp = {
    "to_slant",
    "to_slant [-p <pixsize>] <infile> <outfile> [-license] [-version] [-help]",
    "   Converts a ground-range or map-projected image into slant range,\n"
    "   through the product's orbit and a DEM-free earth model.",
    "   <infile>   the image (internal format).",
    "   <outfile>  the slant-range image (internal format).",
    "   -p <pixsize>  slant-range pixel size in metres (default: the input's).",
    "   slant_to_ground",
    nullptr};

using owned_text = std::unique_ptr<char, decltype(&std::free)>;

} // namespace

int main(int argc, char *argv[]) {
  check_for_help(argc, argv, kHelp);
  handle_common_qor_args(&argc, &argv, "to_slant");

  // "-p" counts only as the first argument: "-p 10 in out" makes argc 5, and the file names then
  // start at index 3.
  const bool with_pixel_size = argc == 5 && std::strcmp(argv[1], "-p") == 0;
  // Without the second test, "-p 10" alone would be taken for an input and an output name.
  const bool plain = argc == 3 && std::strcmp(argv[1], "-p") != 0;
  if (!with_pixel_size && !plain) {
    std::printf("**Not enough arguments\n");
    usage(kHelp);
    return TOOL_USAGE;
  }
  const int first = with_pixel_size ? 3 : 1;
  // appendExt returns an allocated string; owned_text frees it when main returns.
  owned_text in(appendExt(argv[first], ".img"), std::free);
  require_input_raster(argv[first]);
  tool_product product(argv[first + 1]);
  owned_text out(appendExt(product.name(), ".img"), std::free);
  qorPrintStatus("Converting to slant range...\n");
  if (with_pixel_size)
    to_slant_pixsiz(in.get(), out.get(), static_cast<float>(std::atof(argv[2])));
  else
    to_slant(in.get(), out.get());
  product.commit();
  return TOOL_SUCCESS;
}
