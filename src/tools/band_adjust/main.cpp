// band_adjust: combines, selects and reorders the bands of several products
// of one size into one product.

#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char *const kUsage =
    "band_adjust [-log <logfile>] [-quiet] [-bands <band list>]\n"
    "                <in_base_name #1> ... <in base_name #n> <out_base_name>";

[[noreturn]] void print_help() {
  std::printf(
      "\nTool name:\n   band_adjust\n\n"
      "Usage:\n   %s\n\n"
      "Description:\n"
      "   Puts bands of one or more products of the same size into one product:\n"
      "   all bands of every input in order, or the bands named in a list, each\n"
      "   taken from the first input (in command-line order) that has it.\n\n"
      "Input:\n   <in_base_name #1> ... <in_base_name #n>  products in the internal format.\n\n"
      "Output:\n   <out_base_name>  the combined product in the internal format.\n\n"
      "Options:\n"
      "   -bands <band list>  Comma-separated band names of the output, in order\n"
      "                       (default ALL: every band of every input).\n"
      "   -log <logFile>      Log file.\n"
      "   -quiet              Suppresses the status messages.\n"
      "   -help               Prints this help and exits.\n\n"
      "Examples:\n   band_adjust -bands HH,VV quad dual\n\n"
      "Version:\n   %s\n\n",
      kUsage, version_string("band_adjust"));
  std::exit(0);
}

// Empty pieces are kept, so positions in the result match positions in the list: "HH,,VV" gives
// three names, "HH," gives two and an empty list gives one empty name.
std::vector<std::string> split(const std::string &list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// main fills name, meta and bands while reading the arguments, opens file only once the output
// bands are settled, and closes and frees both at the end.
struct Input {
  std::string name;
  meta_parameters *meta = nullptr;
  FILE *file = nullptr;
  std::vector<std::string> bands;
};

void set_band_list(meta_parameters *meta, const std::string &list) {
  // The list goes into a fixed-size array that also needs room for the terminating zero. Checking
  // first reports a long list, where snprintf alone would silently cut a band name.
  if (list.size() >= sizeof meta->general->bands)
    qorPrintError("The output's band list is too long (at most %zu characters):\n%s\n",
                  sizeof meta->general->bands - 1, list.c_str());
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", list.c_str());
}

} // namespace

int main(int argc, char *argv[]) {
  handle_license_and_version_args(argc, argv, "band_adjust");
  qorSplashScreen(argc, argv);
  if (argc == 1)
    tool_usage_exit(kUsage);

  std::string band_list = "ALL";
  int i = 1;
  for (; i < argc; ++i) {
    // Tested before the check on the last two arguments; otherwise a lone -help, where argc - 2 is
    // 0, would leave the loop unseen.
    if (strmatches(argv[i], "-help", "--help", nullptr))
      print_help();
    // The last two arguments are kept for an input and the output, so they are not taken as
    // options other than -help.
    if (i >= argc - 2)
      break;
    if (strmatches(argv[i], "-bands", "--bands", "-band", "--band", nullptr)) {
      if (!tool_has_values(i, 1, argc - 2, argv))
        tool_usage_exit(kUsage);
      band_list = argv[++i];
    } else if (!tool_common_option(&i, argc, argv, kUsage)) {
      // The first word that is not an option starts the input names.
      break;
    }
  }
  // At least one input and the output name must remain after the options.
  if (argc - i < 2) {
    std::printf("Insufficient arguments.\n");
    tool_usage_exit(kUsage);
  }
  const char *out_name = argv[argc - 1];

  std::vector<Input> inputs;
  for (int k = i; k < argc - 1; ++k) {
    Input in;
    in.name = argv[k];
    in.meta = meta_read(in.name.c_str());
    char *img = appendExt(in.name.c_str(), ".img");
    meta_require_raster_size(in.meta, img, true);
    FREE(img);
    in.bands = split(in.meta->general->bands);
    inputs.push_back(std::move(in));
  }
  // Every input is read with the first one's line length: all must have its
  // size.
  const meta_general *first = inputs[0].meta->general;
  for (const Input &in : inputs) {
    const meta_general *g = in.meta->general;
    if (g->line_count != first->line_count || g->sample_count != first->sample_count)
      qorPrintError("Input file '%s' does not have the same size as the\nfirst input file: "
                    "%dx%d vs %dx%d.  All input files must\nbe the same size.\n",
                    in.name.c_str(), g->line_count, g->sample_count, first->line_count,
                    first->sample_count);
  }

  // The output bands: (input, band number) each.
  std::vector<std::pair<int, int>> sources;
  // Apart from the band list, band count and statistics, the output's metadata is that of the
  // first input.
  meta_parameters *out_meta = meta_copy(inputs[0].meta);
  const bool all = strcasecmp(band_list.c_str(), "ALL") == 0;
  if (all) {
    qorPrintStatus("Putting all bands from the inputs into the output.\n");
    std::string names;
    int count = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
      // Bands are counted by band_count and not by the names in the list, so a band without a name
      // is still copied.
      const int bands = inputs[k].meta->general->band_count;
      for (int b = 0; b < bands; ++b)
        sources.emplace_back(static_cast<int>(k), b);
      // Each input adds its list and a comma, and the last comma is dropped below: "HH,HV" and
      // "VV" become "HH,HV,VV". As there is at least one input, names is not empty at that point.
      names += std::string(inputs[k].meta->general->bands) + ",";
      count += bands;
    }
    names.pop_back();
    set_band_list(out_meta, names);
    out_meta->general->band_count = count;
  } else {
    bool all_found = true;
    const std::vector<std::string> wanted = split(band_list);
    for (const std::string &name : wanted) {
      bool found = false;
      // The search ends at the first input that has the name, which makes the order on the command
      // line decide between duplicates. For the list "VV,HH" and a first input with bands
      // HH,HV,VH,VV, sources becomes (0, 3), (0, 0). Names must match exactly, including case,
      // unlike the word ALL.
      for (size_t k = 0; k < inputs.size() && !found; ++k)
        for (size_t b = 0; b < inputs[k].bands.size(); ++b)
          if (inputs[k].bands[b] == name &&
              static_cast<int>(b) < inputs[k].meta->general->band_count) {
            sources.emplace_back(static_cast<int>(k), static_cast<int>(b));
            found = true;
            break;
          }
      if (!found) {
        qorPrintWarning("Band '%s' not found in the input!\n", name.c_str());
        // The search goes on after a miss, so that every missing band is named before the error.
        all_found = false;
      }
    }
    if (!all_found)
      qorPrintError("Not all requested output bands were found in the input files.\n");
    set_band_list(out_meta, band_list);
    // Each wanted name has added exactly one source by now, so the count matches sources even when
    // a name is repeated in the list.
    out_meta->general->band_count = static_cast<int>(wanted.size());
  }
  if (out_meta->stats) {
    // Statistics of the first input no longer describe the bands.
    FREE(out_meta->stats);
    out_meta->stats = nullptr;
  }

  // Both output files are written under product.name(), and commit() comes last, after the image
  // is closed. An error on the way therefore leaves the product uncommitted.
  tool_product product(out_name);
  const std::string out_img = std::string(product.name()) + ".img";
  const std::string out_meta_name = std::string(product.name()) + ".meta";
  meta_write(out_meta, out_meta_name.c_str());
  FILE *out = FOPEN(out_img.c_str(), "wb");
  for (Input &in : inputs) {
    char *img = appendExt(in.name.c_str(), ".img");
    in.file = FOPEN(img, "rb");
    FREE(img);
  }
  const int lines = first->line_count, samples = first->sample_count;
  // One line of samples is enough for the whole copy, because all inputs were checked to have the
  // same size.
  std::vector<float> buf(static_cast<size_t>(samples));
  int last_input = -1;
  for (size_t ob = 0; ob < sources.size(); ++ob) {
    const auto [k, b] = sources[ob];
    const Input &in = inputs[static_cast<size_t>(k)];
    // The name serves the status messages only. When band_count exceeds the number of names, it is
    // left empty instead of being read past the end of the list.
    const std::string band = b < static_cast<int>(in.bands.size()) ? in.bands[b] : "";
    if (all) {
      if (k != last_input)
        qorPrintStatus("\nFile: %s\n", in.name.c_str());
      qorPrintStatus("Band: %s\n", band.c_str());
    } else {
      qorPrintStatus("Working on band #%d: %s (from '%s')\n", static_cast<int>(ob), band.c_str(),
                     in.name.c_str());
    }
    last_input = k;
    // The output is filled one whole band after another, and within a band line by line; the
    // values pass through float whatever type the input stores.
    for (int l = 0; l < lines; ++l) {
      get_band_float_line(in.file, in.meta, b, l, buf.data());
      put_band_float_line(out, out_meta, static_cast<int>(ob), l, buf.data());
      qorLineMeter(l, lines);
    }
  }
  FCLOSE(out);
  for (Input &in : inputs) {
    FCLOSE(in.file);
    meta_free(in.meta);
  }
  // Read before out_meta is freed, for the message after the commit.
  const int written = out_meta->general->band_count;
  meta_free(out_meta);
  product.commit();
  qorPrintStatus("\nWrote %d band%s to the output.\n", written, written == 1 ? "" : "s");
  qorPrintStatus("Done.\n");
  return 0;
}
