// geoloc_refine: refines the geolocation of a SAR product against a DEM,
// without correcting it.

#include "qor.h"
#include "qor_convert.h"
#include "qor_tools.h"
#include "terrain_correct.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const kUsage = "geoloc_refine [-log <logfile>] [-quiet] [-update]\n"
                           "          [-mask-file <filename> | -auto-water-mask]\n"
                           "          [-mask-height-cutoff <height in meters>] [-other-file "
                           "<basename>]\n"
                           "          <in_base_name> <dem_base_name> <out_base_name>";

// Further products accepted by -other-file; the help text states the same limit and has to change
// with it.
constexpr int kMaxOtherFiles = 10;

[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   geoloc_refine\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Refines the geolocation of a SAR product by matching it against a\n"
              "   simulation from a DEM. The image itself is not changed.\n\n"
              "Input:\n"
              "   <in_base_name>   the SAR product (internal format).\n"
              "   <dem_base_name>  the DEM (internal format).\n\n"
              "Output:\n"
              "   <out_base_name>  the product with the refined metadata (not with\n"
              "                    -update, which rewrites the input's metadata).\n\n"
              "Options:\n"
              "   -update (-u)               Rewrites the input's metadata.\n"
              "   -mask-file <filename>      Areas to leave out of the matching.\n"
              "   -auto-water-mask           Leaves out the DEM's low areas.\n"
              "   -mask-height-cutoff <h>    Their height in metres (1.0).\n"
              "   -other-file <basename>     Refines a further product alike (up to 10).\n"
              "   -log <logfile>, -quiet, -help\n\n"
              "See also:\n   qor_terrcorr\n\n"
              "Version:\n   3.2.1 (part of Quorvane 3.2.1)\n\n",
              kUsage);
  std::exit(1);
}

// Shorthand for the usage exit with this tool's text; it does not return.
[[noreturn]] void usage() {
  tool_usage_exit(kUsage);
}

} // namespace

int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "geoloc_refine");
  qorSplashScreen(argc, argv);
  // Tested apart from the loop, which leaves the last two words unread: in "geoloc_refine -help"
  // argc is 2 and the loop body never runs.
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();

  int update = 0, water_mask = 0;
  float cutoff = 1.0f;
  std::string mask_file;
  std::vector<std::string> other_files;
  int i = 1;
  // Two words are held back, the number needed with -update. Without it, three are needed, and the
  // first of them ends the loop because it matches no option. For "in dem out" the loop stops at i
  // = 1 with three words left.
  for (; i < argc - 2; ++i) {
    const char *w = argv[i];
    // For -log this moves i on to the file name, and the loop's ++i then reaches the next option.
    if (tool_common_option(&i, argc, argv, kUsage))
      continue;
    if (strmatches(w, "-help", "--help", nullptr))
      print_help();
    else if (strmatches(w, "-update", "--update", "-u", nullptr))
      update = 1;
    else if (strmatches(w, "-auto-water-mask", "--auto-water-mask", nullptr))
      water_mask = 1;
    else if (strmatches(w, "-mask-file", "--mask-file", nullptr)) {
      // The count includes the positional words, so an option without its value may take one of
      // them. tool_positional_ok then notices: "-mask-file in dem" leaves only one word where
      // three are needed.
      if (!tool_has_values(i, 1, argc, argv))
        usage();
      mask_file = argv[++i];
    } else if (strmatches(w, "-mask-height-cutoff", "--mask-height-cutoff", nullptr)) {
      if (!tool_has_values(i, 1, argc, argv))
        usage();
      cutoff = static_cast<float>(std::atof(argv[++i]));
    } else if (strmatches(w, "-other-file", "--other-file", nullptr)) {
      if (!tool_has_values(i, 1, argc, argv))
        usage();
      // Checked before the name is added, so the tenth product is accepted and the eleventh is an
      // error.
      if (static_cast<int>(other_files.size()) == kMaxOtherFiles)
        qorPrintError("-other-file option only supported %d times.\n", kMaxOtherFiles);
      other_files.emplace_back(argv[++i]);
    } else
      break;
  }
  // With -update there is no output name, so only the product and the DEM are expected.
  if (!tool_positional_ok(i, argc, argv, update ? 2 : 3))
    usage();

  const char *in_base = argv[i];
  // The refined product, or with -update the input's refined metadata,
  // replaces the earlier files only when complete.
  tool_product product(update ? std::string(in_base) : std::string(argv[i + 2]));
  std::vector<char *> others;
  // The pointers lead into the strings of other_files, which therefore must not be changed or
  // destroyed before geoloc_refine returns.
  for (std::string &name : other_files)
    others.push_back(name.data());
  // The null pointer marks the end of the list; with no further products it is the only entry.
  others.push_back(nullptr);
  const int code =
      geoloc_refine(in_base, argv[i + 1], mask_file.empty() ? nullptr : mask_file.c_str(),
                    product.name(), 0, water_mask, cutoff, 1, others.data());
  if (code == 0) {
    if (update) {
      // Only the metadata replace the input's; the image stays.
      std::unique_ptr<char, decltype(&std::free)> img(appendExt(product.name(), ".img"), std::free);
      // Must come before the commit, which would otherwise move the staged image over the input's.
      // A missing image does no harm, so the result is not looked at. With the image gone, the
      // commit also leaves out its comparison of raster size and metadata.
      std::remove(img.get());
    }
    // Reached only when the refinement succeeded; after a failure the earlier files remain.
    product.commit();
  }
  return tool_status_of(code);
}
