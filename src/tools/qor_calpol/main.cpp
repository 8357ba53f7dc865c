// qor_calpol: polarimetric decompositions and the entropy/anisotropy/alpha
// classification of a quad-pol SAR product.

#include "polarimetry.h"
#include "qor.h"
#include "qor_convert.h"
#include "qor_tools.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kUsage =
    "qor_calpol [-log <logfile>] [-quiet] [-c <classification file>]\n"
    "              [-pauli] [-sinclair] [-freeman] [-make-feasible-boundary <size>]\n"
    "              <in_base_name> <out_base_name>";

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_calpol\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Decomposes a quad-pol SAR product. Without a decomposition option the\n"
              "   output holds these bands:\n"
              "      0      amplitude\n"
              "      1 - 3  Pauli: HH-VV, 2*HV, HH+VV\n"
              "      4      entropy\n"
              "      5      anisotropy\n"
              "      6      alpha\n"
              "      7 - 9  Sinclair: HH, (HV+VH)/2, VV\n\n"
              "Input:\n   <in_base_name>   quad-pol product in the internal format.\n\n"
              "Output:\n   <out_base_name>  decomposition in the internal format.\n\n"
              "Options:\n"
              "   -c <classification file>  Amplitude and the entropy/anisotropy/alpha\n"
              "                             classification of the named table.\n"
              "   -pauli                    Amplitude and the Pauli decomposition.\n"
              "   -sinclair                 The Sinclair decomposition.\n"
              "   -freeman                  Amplitude and the Freeman-Durden decomposition.\n"
              "   -make-feasible-boundary <size>\n"
              "                             Writes the boundary of the feasible region of the\n"
              "                             entropy/alpha plane with <size> points to\n"
              "                             ea_boundary.txt.\n"
              "   -log <logFile>            Log file.\n"
              "   -quiet                    Suppresses the status messages.\n"
              "   -help                     Prints this help and exits.\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(0);
}

} // namespace

// Options are taken out of argc and argv as they are found, in any position. What remains after
// that should be the program name and the two product names, and the later checks on argc rest on
// this.
int main(int argc, char *argv[]) {
  handle_common_qor_args(&argc, &argv, "qor_calpol");
  qorSplashScreen(argc, argv);

  // Room for the longest word of the line, whichever the value is.
  std::size_t longest = 0;
  // extract_string_options gets a bare buffer without a size, so the buffer must fit any word on
  // the line. If the longest word has 10 characters, the string holds 11 bytes, which leaves room
  // for the closing null.
  for (int k = 0; k < argc; ++k)
    longest = std::max(longest, std::strlen(argv[k]));
  std::string class_file(longest + 1, '\0');
  const int classify = extract_string_options(&argc, &argv, class_file.data(), "-c", nullptr);
  // Cuts the string at its first null, so that "table.cla" ends up with length 9 instead of the
  // buffer's length. The buffer starts as all nulls, so without -c the name is empty.
  class_file.resize(class_file.find('\0'));
  // Removed from the line like the other options so that it does not count as a product name; it
  // is refused further down, once help and usage have been dealt with.
  const int debug = extract_flag_options(&argc, &argv, "-debug", "-d", nullptr);
  const int pauli = extract_flag_options(&argc, &argv, "-pauli", "-p", nullptr);
  const int sinclair = extract_flag_options(&argc, &argv, "-sinclair", "-s", nullptr);
  const int freeman = extract_flag_options(&argc, &argv, "-freeman", "-f", nullptr);
  int boundary_points = 0;
  const int boundary =
      extract_int_options(&argc, &argv, &boundary_points, "-make-feasible-boundary", nullptr);

  // The boundary curve needs no product. If nothing but the program name is left, the run ends
  // here; otherwise it goes on to the decomposition, so this option can be combined with one of
  // the others.
  if (boundary) {
    const char *file = "ea_boundary.txt";
    qorPrintStatus("Generating entropy/alpha boundary curve file: %s\n", file);
    qorPrintStatus("Number of points: %d\n", boundary_points);
    make_entropy_alpha_boundary(file, boundary_points);
    if (argc == 1) {
      qorPrintStatus("Done.\n");
      return 1;
    }
  }
  // These four choose what goes into the one output product, so at most one may be set. The
  // boundary option is not part of the sum because it writes its own file.
  if (pauli + sinclair + freeman + classify > 1)
    qorPrintError("Use only one of the -pauli, -sinclair, -freeman or -c options.\n");
  // Looking at argv[1] is enough here, since recognised options placed before -help have already
  // been removed.
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();
  if (argc < 3)
    tool_usage_exit(kUsage);
  if (argc > 3) {
    std::printf("Unknown argument: %s\n", argv[1]);
    tool_usage_exit(kUsage);
  }
  if (debug)
    qorPrintError("Debug mode no longer available.\n");

  // The input check comes before the output product is created, so a wrong input name stops the
  // run before any output work.
  require_input_raster(argv[1]);
  tool_product product(argv[2]);
  const char *in = argv[1], *out = product.name();
  // The numbers after the names are output band positions, and -1 leaves a quantity out. Here
  // amplitude is band 0 and the classification, with its table, is band 1. The default call at the
  // end uses positions 0 to 9 in the order listed in the help text and passes no table.
  if (classify)
    polarimetric_decomp(in, out, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                        class_file.c_str(), 1);
  else if (pauli)
    cpx2pauli(in, out, 1);
  else if (sinclair)
    cpx2sinclair(in, out, 0);
  else if (freeman)
    cpx2freeman_durden(in, out, 1);
  else
    polarimetric_decomp(in, out, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, nullptr, -1);
  // The decompositions wrote to product.name(); this step comes after them so that an unfinished
  // result is not put in place.
  product.commit();
  qorPrintStatus("Done.\n");
  return 0;
}
