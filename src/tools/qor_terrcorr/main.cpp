// qor_terrcorr: terrain correction of a SAR product against a DEM.

#include "qor.h"
#include "qor_convert.h"
#include "qor_tools.h"
#include "terrain_correct.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The synopsis is shared by usage() and print_help(), so one edit changes both. Nothing ties it to
// the parsing in main(), so a new option has to be added here, in the help text and in the option
// loop.
const char *const kUsage =
    "qor_terrcorr [-log <logfile>] [-quiet] [-keep (-k)]\n"
    "          [-no-resample] [-no-interp] [-pixel-size <size>]\n"
    "          [-mask-file <filename> | -auto-water-mask]\n"
    "          [-mask-height-cutoff <height in meters>]\n"
    "          [-fill <fill value> | -no-fill] [-update-original-meta (-u)]\n"
    "          [-other-file <basename>] [-do-radiometric] [-smooth-dem-holes]\n"
    "          [-no-match] [-offsets <range> <azimuth>]\n"
    "          [-use-zero-offsets-if-match-fails] [-save-ground-range-dem]\n"
    "          [-save-incidence-angles] [-use-nearest-neighbor]\n"
    "          [-use-bilinear]\n"
    "          <in_base_name> <dem_base_name> <out_base_name>";

// The limit is tested before a name is added, so the tenth -other-file is accepted and the
// eleventh ends in an error.
constexpr int kMaxOtherFiles = 10;

// The two open places in the format are filled in order, first by kUsage and then by the version
// string, so text added between them must not bring in a bare percent sign.
[[noreturn]] void print_help() {
  std::printf("\nTool name:\n   qor_terrcorr\n\n"
              "Usage:\n   %s\n\n"
              "Description:\n"
              "   Corrects a SAR product for terrain: the DEM is brought into the image's\n"
              "   slant-range geometry, matched against the image to refine its\n"
              "   geolocation, and each pixel is put at the ground range of its DEM\n"
              "   height. The output keeps the SAR geometry (ground range, the image's\n"
              "   own lines); geocoding (qor_geocode) puts it on a map grid.\n\n"
              "Input:\n"
              "   <in_base_name>   the SAR product (internal format).\n"
              "   <dem_base_name>  the DEM (internal format), or a folder of DEMs.\n\n"
              "Output:\n"
              "   <out_base_name>  the terrain-corrected product, with its layover/shadow\n"
              "                    mask of the values:\n"
              "                      Normal 1, User Masked 2, Shadow 3, Layover 4, Invalid 5.\n\n"
              "Options:\n"
              "   -keep (-k)                 Keeps the intermediate files.\n"
              "   -no-resample               Leaves the DEM's pixel size as it is.\n"
              "   -no-interp                 Leaves layover regions uninterpolated.\n"
              "   -pixel-size (-ps) <size>   Ignored: the output keeps the SAR image's\n"
              "                              geometry. Geocoding sets the spacing\n"
              "                              (qor_geocode -pixel-size, or \"pixel spacing\"\n"
              "                              in [Geocoding] of a Quorvane configuration).\n"
              "   -dem-grid-size <n>         Grid of the DEM slant-range conversion (20).\n"
              "   -mask-file <filename>      Areas to leave out of the matching.\n"
              "   -auto-water-mask           Leaves out the DEM's low areas.\n"
              "   -mask-height-cutoff <h>    Their height in metres (1.0).\n"
              "   -fill <value> | -no-fill   Value of masked pixels, or the image's own.\n"
              "   -update-original-meta (-u) Writes the offsets into the input's metadata.\n"
              "   -other-file <basename>     Corrects a further product alike (up to 10).\n"
              "   -do-radiometric            Corrects the radiometry for the terrain too.\n"
              "   -smooth-dem-holes          Fills holes of the DEM.\n"
              "   -no-match                  Trusts the geolocation: no matching.\n"
              "   -offsets <range> <azimuth> Applies these offsets instead of matching.\n"
              "   -use-zero-offsets-if-match-fails  Goes on when the matching fails.\n"
              "   -save-ground-range-dem     Keeps the DEM in ground range.\n"
              "   -save-incidence-angles     Keeps the incidence angles and the heights\n"
              "                              used (with -do-radiometric: the correction\n"
              "                              factors too) as <out_base_name>_terrcorr_side_products.\n"
              "   -use-nearest-neighbor | -use-bilinear  Resampling (bilinear).\n"
              "   -no-verify-match, -no-speckle, -use-gr-dem, -use-sr-dem\n"
              "   -log <logfile>, -quiet, -license, -version, -help\n\n"
              "Examples:\n"
              "   qor_terrcorr scene dem scene_tc\n\n"
              "See also:\n   geoloc_refine, qor_geocode\n\n"
              "Version:\n   %s\n\n",
              kUsage, version_string("qor_terrcorr"));
  // Asking for help ends with status 1, so a calling script does not take it for a finished
  // correction.
  std::exit(1);
}

[[noreturn]] void usage() {
  tool_usage_exit(kUsage);
}

// stripExt() hands back a string that has to be released, so the text is copied into base before
// FREE. If it returns null, the name is used as it stands.
std::string without_ext(const std::string &name) {
  char *stripped = stripExt(name.c_str());
  std::string base = stripped ? stripped : name;
  FREE(stripped);
  return base;
}

// Expects a base name without extension, as without_ext() gives it, because the extension is
// appended here. A .ddr file counts as well as a .meta file.
bool has_metadata(const std::string &base) {
  return fileExists((base + ".meta").c_str()) || fileExists((base + ".ddr").c_str());
}

// A name without an extension gives a null pointer, which has to be ruled out before the
// comparison. The dot belongs to the extension that is compared.
bool is_tiff(const std::string &name) {
  const char *ext = findExt(name.c_str());
  return ext && (strcmp_case(ext, ".tif") == 0 || strcmp_case(ext, ".tiff") == 0);
}

// A DEM or mask given as a GeoTIFF: the file, or none.
std::string geotiff_of(const std::string &name) {
  // The name as typed comes first, then the name with an extension appended: for "dem" the file
  // "dem.tif" is tried before "dem.TIF", and the first one that exists wins. An empty result means
  // that there is none.
  if (is_tiff(name) && fileExists(name.c_str()))
    return name;
  for (const char *ext : {".tif", ".tiff", ".TIF", ".TIFF"})
    if (fileExists((name + ext).c_str()))
      return name + ext;
  return "";
}

// The SAR product, the DEM and the mask are read in Quorvane's own format
// (.img and .meta); the DEM may also be a folder of DEMs or a file listing
// such folders. What cannot be read so is named, with the import that makes
// a GeoTIFF readable.
void refuse_unreadable_inputs(const std::string &sar, const std::string &dem,
                              const std::string &mask) {
  // The product has no alternative form, unlike the DEM, so missing metadata is an error at once.
  // The extension is stripped first, so "scene", "scene.img" and "scene.meta" are to lead to the
  // same metadata file.
  if (!has_metadata(without_ext(sar)))
    qorPrintError("The SAR product %s cannot be read: %s.meta does not exist.\n"
                  "qor_terrcorr reads a product in Quorvane's own format (.img and .meta):\n"
                  "import the product first (qor_import).\n",
                  sar.c_str(), without_ext(sar).c_str());
  // The first text names the input in the messages, the second builds the name suggested for the
  // import: a mask "lake.tif" yields "lake_mask".
  struct Input {
    const char *what, *suffix;
    std::string name;
  };
  for (const Input &input : {Input{"DEM", "dem", dem}, Input{"mask", "mask", mask}}) {
    const char *what = input.what;
    const std::string &name = input.name;
    // An empty name means that no mask was asked for. A folder has no metadata file of its own, so
    // it has to pass before the metadata test below.
    if (name.empty() || is_dir(name.c_str()))
      continue;
    const std::string base = without_ext(name);
    // Metadata is looked for before any GeoTIFF, so "dem.tif" is accepted when "dem.meta" lies
    // beside it; the base name is what counts.
    if (has_metadata(base))
      continue;
    // This comes before the general message so that the user gets the import command. The flow
    // relies on qorPrintError not returning, or the second error would follow the first.
    const std::string tiff = geotiff_of(name);
    if (!tiff.empty())
      qorPrintError("The %s %s is a GeoTIFF: qor_terrcorr reads a %s in Quorvane's own\n"
                    "format (.img and .meta). Import it first, for instance:\n"
                    "   qor_import -format geotiff %s %s_%s\n"
                    "and give %s_%s as the %s.\n",
                    what, tiff.c_str(), what, tiff.c_str(), base.c_str(), input.suffix,
                    base.c_str(), input.suffix, what);
    // A DEM name may be a file that lists folders of DEMs.
    const bool raster_name = name.ends_with(".img") || name.ends_with(".meta");
    // Only a DEM can be a list. An existing .img or .meta name is excluded because it denotes a
    // raster whose metadata is missing, not a text file of folders. The string_view makes this a
    // comparison of text; comparing the bare pointers would compare addresses.
    const bool list = std::string_view(what) == "DEM" && fileExists(name.c_str()) && !raster_name;
    if (!list)
      qorPrintError("The %s %s cannot be read: %s.meta does not exist.\n", what, name.c_str(),
                    base.c_str());
  }
}

// The incidence angles and heights of the correction (and its factors,
// when radiometric) are written beside the staged output under a fixed
// name; they are kept under the output's name, as the workflow keeps them.
void keep_side_products(const std::string &staged_output) {
  // The path given is the staged output, so both the files looked for and their new name lie in
  // the private folder. With "tmp/scene_tc", "tmp/terrcorr_side_products" becomes
  // "tmp/scene_tc_terrcorr_side_products".
  const std::string staged = without_ext(staged_output);
  char *dir = get_dirname(staged.c_str());
  std::string folder = dir ? dir : "";
  FREE(dir);
  // An empty folder stays empty and means the current directory; adding a slash to it would point
  // at the root of the file system.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  const std::string side = folder + "terrcorr_side_products";
  // Missing side products give a warning and an early return, so main() still commits the
  // corrected product.
  if (!fileExists((side + ".img").c_str())) {
    qorPrintWarning("The terrain correction wrote no incidence angles to keep.\n");
    return;
  }
  renameImgAndMeta(side.c_str(), (staged + "_terrcorr_side_products").c_str());
}

// Whether argv[i] is the option in its one- or two-dash form.
bool is(const char *word, const char *option, const char *alias = nullptr) {
  // The option already carries one dash, so "-keep" also matches as "--keep". An alias matches
  // only as written: "-k" does, "--k" does not. Without an alias the option is repeated in its
  // place, which keeps the null pointer as the end of the list.
  const std::string two = std::string("-") + option;
  return strmatches(word, option, two.c_str(), alias ? alias : option, nullptr);
}

} // namespace

int main(int argc, char *argv[]) {
  // Both arguments go in by address, so the common options can be taken out of the list. This has
  // to happen before main() counts positions from the end.
  handle_common_qor_args(&argc, &argv, "qor_terrcorr");
  qorSplashScreen(argc, argv);
  // The option loop stops short of the last three arguments, so with "-help" alone (argc 2) it
  // would not run at all. The request is therefore tested here first.
  if (argc > 1 && is(argv[1], "-help"))
    print_help();

  // These values describe a run without options: intermediates removed, DEM resampled, layover
  // interpolated and matching done. Most options only flip one of them, and where two options
  // share a variable, such as -use-gr-dem and -use-sr-dem, the later one wins.
  int clean_files = 1, do_resample = 1, do_verify = 1, do_interp = 1, no_matching = 0;
  int use_gr_dem = 0, add_speckle = 1, zero_offsets_if_fails = 0, dem_grid_size = 20;
  int generate_water_mask = 0, update_original = 0, fill_value = 0, do_radiometric = 0;
  int smooth_dem_holes = 0, save_ground_dem = 0, save_incidence = 0, nearest = 0;
  double pixel_size = -1, range_offset = 0, azimuth_offset = 0;
  float cutoff = 1.0f;
  // Records that the option was typed, because a typed 1.0 could not be told from the default.
  bool cutoff_given = false;
  std::string mask_file;
  std::vector<std::string> other_files;

  const int required = 3;
  int i = 1;
  // Captures i by reference and must be called while i still stands on the option, before ++i
  // steps to its value.
  auto values = [&](int count) {
    if (!tool_has_values(i, count, argc, argv))
      usage();
  };
  // The last three arguments are kept for the names and are not read as options. For "-k -u scene
  // dem out" argc is 6, so the loop takes indices 1 and 2 and leaves i at 3, the SAR product.
  for (; i < argc - required; ++i) {
    const char *w = argv[i];
    if (is(w, "-keep", "-k"))
      clean_files = 0;
    else if (is(w, "-no-resample"))
      do_resample = 0;
    else if (is(w, "-no-verify-match"))
      do_verify = 0;
    else if (is(w, "-no-corner-match"))
      ;
    else if (is(w, "-no-interp"))
      do_interp = 0;
    else if (is(w, "-no-match"))
      no_matching = 1;
    else if (is(w, "-use-gr-dem"))
      use_gr_dem = 1;
    else if (is(w, "-use-sr-dem"))
      use_gr_dem = 0;
    else if (is(w, "-no-speckle"))
      add_speckle = 0;
    else if (is(w, "-use-zero-offsets-if-match-fails"))
      zero_offsets_if_fails = 1;
    else if (is(w, "-pixel-size", "-ps")) {
      values(1);
      pixel_size = std::atof(argv[++i]);
    } else if (is(w, "-dem-grid-size")) {
      values(1);
      dem_grid_size = std::atoi(argv[++i]);
    } else if (is(w, "-mask-file")) {
      values(1);
      mask_file = argv[++i];
    } else if (is(w, "-auto-water-mask"))
      generate_water_mask = 1;
    else if (is(w, "-mask-height-cutoff")) {
      values(1);
      cutoff = static_cast<float>(std::atof(argv[++i]));
      cutoff_given = true;
    } else if (is(w, "-update-original-meta", "-u"))
      update_original = 1;
    else if (is(w, "-fill")) {
      values(1);
      fill_value = std::atoi(argv[++i]);
    } else if (is(w, "-no-fill"))
      fill_value = -1;
    else if (is(w, "-offsets")) {
      // Both values are checked for before either is read. Giving offsets also switches matching
      // off, since they stand in for its result.
      values(2);
      range_offset = std::atof(argv[++i]);
      azimuth_offset = std::atof(argv[++i]);
      no_matching = 1;
    } else if (is(w, "-do-radiometric"))
      do_radiometric = 5;
    else if (is(w, "-smooth-dem-holes"))
      smooth_dem_holes = 1;
    else if (is(w, "-save-ground-range-dem"))
      save_ground_dem = 1;
    else if (is(w, "-save-incidence-angles"))
      save_incidence = 1;
    else if (is(w, "-use-nearest-neighbor"))
      nearest = 1;
    else if (is(w, "-use-bilinear"))
      nearest = 0;
    else if (is(w, "-other-file")) {
      values(1);
      // The test precedes the insertion, so the list cannot grow past the limit.
      if (static_cast<int>(other_files.size()) == kMaxOtherFiles)
        qorPrintError("-other-file option only supported %d times.\n", kMaxOtherFiles);
      other_files.emplace_back(argv[++i]);
    } else if (is(w, "-help"))
      print_help();
    else {
      std::printf("\n**Invalid option:  %s\n", w);
      usage();
    }
  }
  // Catches too few names, for instance argc 3 with i still 1, which leaves 2. It also holds when
  // an option's values have moved i into the last three places.
  if (argc - i < required) {
    std::printf("Insufficient arguments.\n");
    usage();
  }
  // Checked after the loop because the two options may come in either order.
  if (cutoff_given && !generate_water_mask)
    qorPrintWarning("Ignoring -mask-height-cutoff option, as you did not request a water mask.\n");

  // Runs before the staged product is set up, so an unreadable input ends the run without touching
  // an earlier output.
  refuse_unreadable_inputs(argv[i], argv[i + 1], mask_file);

  // The pointers lead into the strings of other_files, so they are taken only now that the vector
  // no longer grows, and other_files must outlive the call below. A null pointer marks the end:
  // two files give three entries, none gives one.
  std::vector<char *> others;
  for (std::string &name : other_files)
    others.push_back(name.data());
  others.push_back(nullptr);
  // The product and its layover/shadow mask replace earlier ones only when
  // complete; the intermediates (clipped and ground-range DEMs, the side
  // products) stay in the private folder and go with it, unless kept.
  tool_product product(argv[i + 2]);
  // Keeping needs both halves: clean_files tells the correction not to delete its intermediates,
  // and this call stops them from going with the private folder.
  if (!clean_files)
    product.keep_everything();
  if (save_ground_dem)
    product.also_keep_if([](const std::string &file) {
      // Dropping the extension lets the image and its metadata pass the same test:
      // "dem_ground.img" and "dem_ground.meta" both have the stem "dem_ground". Without a dot the
      // whole name is the stem. The stem must be longer than the seven characters of "_ground".
      const size_t dot = file.rfind('.');
      const std::string stem = file.substr(0, dot);
      return stem.size() > 7 && stem.compare(stem.size() - 7, 7, "_ground") == 0;
    });
  // The arguments are matched by position, and many neighbours are plain integers, so a swapped
  // pair would still compile. save_incidence is not among them; it only decides about the renaming
  // afterwards.
  const int code = qor_terrcorr_ext(
      argv[i], argv[i + 1], mask_file.empty() ? nullptr : mask_file.c_str(), product.name(),
      pixel_size, clean_files, do_resample, 0, do_interp, do_verify, dem_grid_size, 1, fill_value,
      generate_water_mask, 0, update_original, cutoff, do_radiometric, smooth_dem_holes,
      others.data(), no_matching, range_offset, azimuth_offset, use_gr_dem, add_speckle,
      zero_offsets_if_fails, save_ground_dem, 1, nearest);
  // The side products are renamed while they are still in the private folder, so this has to come
  // before commit(). With any other code nothing is committed and an earlier product stays in
  // place.
  if (code == 0) {
    if (save_incidence)
      keep_side_products(product.name());
    product.commit();
  }
  return tool_status_of(code);
}
