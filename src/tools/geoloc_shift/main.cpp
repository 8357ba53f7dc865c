// geoloc_shift: moves the geolocation of a product by a given amount.

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"
#include "terrain_correct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char *const kUsage = "geoloc_shift [-log <logfile>] [-quiet] [-update | -copy-image]\n"
                           "                <x-shift> <y-shift> <in_base_name> [<out_base_name>]";

// Ends the program with status 0.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   geoloc_shift\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Shifts the geolocation of a product by the given amounts. A shift is in\n"
              "   pixels, or in metres when it ends in \"m\" (30m). Positive values shift\n"
              "   the image content right and down: the feature at a pixel is afterwards\n"
              "   found that many pixels further right (down). Map-projected products get\n"
              "   new start coordinates; SAR products new time and slant-range shifts.\n\n"
              "Input:\n"
              "   <x-shift> <y-shift>  the shifts.\n"
              "   <in_base_name>       the product (internal format).\n\n"
              "Output:\n"
              "   <out_base_name>      the metadata with the new geolocation (.meta).\n\n"
              "Options:\n"
              "   -update (-u)      Rewrites the input's metadata; no output name.\n"
              "   -copy-image (-c)  Also copies the image to <out_base_name>.img.\n"
              "   -log <logfile>    Log file.\n"
              "   -quiet (-q)       Suppresses the status messages.\n"
              "   -help             Prints this help and exits.\n\n"
              "Examples:\n"
              "   geoloc_shift 30m -2 scene shifted\n\n"
              "Version:\n   %s\n\n",
              kUsage, version_string("geoloc_shift"));
  std::exit(0);
}

// Pixels of a shift word: metres (a trailing "m" or "M") divided by the
// pixel size of its axis, else pixels.
double shift_pixels(const char *word, double pixel_size) {
  // The length test guards the look at the last character; an empty word counts as a shift of 0.
  const size_t n = std::strlen(word);
  // With a pixel size of 12.5, "30m" is cut to "30" and gives 30 / 12.5 = 2.4 pixels, while "-2"
  // is taken as -2 pixels whatever the pixel size.
  if (n > 0 && (word[n - 1] == 'm' || word[n - 1] == 'M'))
    return std::atof(std::string(word, n - 1).c_str()) / pixel_size;
  return std::atof(word);
}

using owned_text = std::unique_ptr<char, decltype(&std::free)>;

} // namespace

int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "geoloc_shift");
  qorSplashScreen(argc, argv);
  // The loop below holds back the last three words, so a lone -help has to be found here.
  if (argc > 1 && strmatches(argv[1], "-help", "--help", nullptr))
    print_help();

  int update = 0, copy_image = 0;
  int i = 1;
  // Three words are held back, the number needed with -update, so a negative shift among them is
  // not looked at as an option. Without -update the x shift is looked at too, but "30m" or "-2"
  // matches no option and ends the loop. For "30m -2 scene shifted" it stops at i = 1 with four
  // words left.
  for (; i < argc - 3; ++i) {
    if (tool_common_option(&i, argc, argv, kUsage))
      continue;
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    else if (strmatches(argv[i], "-update", "--update", "-u", nullptr))
      update = 1;
    else if (strmatches(argv[i], "-copy-image", "--copy-image", "-c", nullptr))
      copy_image = 1;
    else
      break;
  }
  // Without -update the output name is the fourth word.
  if (!tool_positional_ok(i, argc, argv, update ? 3 : 4))
    tool_usage_exit(kUsage);
  // With -update the output name is the input's, so there is no second place for a copy of the
  // image.
  if (update && copy_image) {
    std::printf("** The -update and -copy-image flags cannot be used together!\n");
    tool_usage_exit(kUsage);
  }
  const char *x_word = argv[i], *y_word = argv[i + 1], *in_base = argv[i + 2];
  // The new metadata (and image copy) replace the earlier files only when
  // complete; with -update the input's own metadata are replaced.
  tool_product product(update ? in_base : argv[i + 3]);
  const char *out_base = product.name();

  // The metadata are read under the input's real name, not the staged one. The owned_text pointers
  // release the buffers of appendExt with free when they go out of scope.
  owned_text in_meta(appendExt(in_base, ".meta"), std::free);
  meta_parameters *meta = meta_read(in_meta.get());
  const double x_size = meta->general->x_pixel_size, y_size = meta->general->y_pixel_size;
  // Each axis uses its own pixel size, as the two may differ. From here on both shifts are in
  // pixels, whichever unit was typed.
  const double dx = shift_pixels(x_word, x_size), dy = shift_pixels(y_word, y_size);
  qorPrintStatus("Shifting by: %.5f pixels (%.5f meters) in X.\n", dx, dx * x_size);
  qorPrintStatus("             %.5f pixels (%.5f meters) in Y.\n\n", dy, dy * y_size);
  qorPrintStatus("Input Metadata: %s\n", in_meta.get());

  // A product with a projection block that is neither map projected nor lat/lon pseudo goes on to
  // the SAR branch.
  if (meta->projection && (is_map_projected(meta) || is_lat_lon_pseudo(meta))) {
    // The content moves right and down: the top-left corner's coordinates
    // move the opposite way, by the pixel steps of the projection.
    meta_projection *p = meta->projection;
    // The old values are kept for the status line only.
    const double x0 = p->startX, y0 = p->startY;
    // With startX = 500000, perX = 12.5 and dx = 2.4, the new startX is 500000 - 30 = 499970. The
    // sign of the step takes care of the direction: with perY = -12.5 and dy = -2, startY drops by
    // 25.
    p->startX -= dx * p->perX;
    p->startY -= dy * p->perY;
    qorPrintStatus("  StartX: %f -> %f\n  StartY: %f -> %f\n", x0, p->startX, y0, p->startY);
  } else if (meta->sar) {
    double dt = 0, ds = 0;
    // Turns the pixel offsets into a time and a slant-range amount, returned in dt and ds.
    refine_offset(dx, dy, meta, &dt, &ds);
    const double t0 = meta->sar->time_shift, s0 = meta->sar->slant_shift;
    // Added to the shifts already in the metadata, so earlier corrections stay and repeated runs
    // with -update add up.
    meta->sar->time_shift += dt;
    meta->sar->slant_shift += ds;
    qorPrintStatus("  Time Shift: %f -> %f\n  Slant Shift: %f -> %f\n", t0, meta->sar->time_shift,
                   s0, meta->sar->slant_shift);
  } else {
    qorPrintError("%s has neither a map projection nor SAR geometry to shift.\n", in_meta.get());
  }

  // Built from the staged name, so with -update too the new metadata are first written to the
  // private folder.
  owned_text out_meta(appendExt(out_base, ".meta"), std::free);
  // The two cases differ in their messages only; the writing below is the same for both.
  if (update) {
    qorPrintStatus("Input file's metadata will be updated.\n");
    qorPrintStatus("Updating %s\n", in_meta.get());
  } else {
    // Shows the name the file will have in the end, not its path in the private folder.
    qorPrintStatus("Writing %s\n", output_shown_name(out_meta.get()).c_str());
  }
  meta_write(meta, out_meta.get());
  meta_free(meta);
  // The copy goes beside the staged metadata, so the commit finds both files and checks the image
  // size against the metadata. Without -copy-image there is only a .meta file and that check does
  // not apply.
  if (copy_image) {
    owned_text in_img(appendExt(in_base, ".img"), std::free);
    owned_text out_img(appendExt(out_base, ".img"), std::free);
    qorPrintStatus("A copy of the input image will be created to match the new metadata file.\n");
    qorPrintStatus("Copying %s to %s...\n", in_img.get(), output_shown_name(out_img.get()).c_str());
    fileCopy(in_img.get(), out_img.get());
  }
  // Comes after the last write; until this point earlier files under the output name, or the
  // input's metadata with -update, are unchanged.
  product.commit();
  qorPrintStatus("Done.\n");
  return TOOL_SUCCESS;
}
