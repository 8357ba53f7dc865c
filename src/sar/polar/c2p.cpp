// Complex to amplitude and phase, band by band and line by line.

#include "c2p.h"

#include "band_names.h"
#include "polar_kernel.h"
#include "sar_files.h"

#include <string>
#include <vector>

using namespace qor_sar;

namespace {

// A range test, which relies on the complex types being consecutive in the enumeration.
bool is_complex(int data_type) {
  return data_type >= COMPLEX_BYTE && data_type <= COMPLEX_REAL64;
}

// "AMP-<x>,PHASE-<x>" for band b of the input.
std::string polar_names(const meta_general *g, int band) {
  std::string name = take(get_band_name(g->bands, g->band_count, band));
  if (strncmp_case(name.c_str(), "COMPLEX-", 8) == 0)
    name = name.substr(8);
  else if (name == "???")
    name.clear();
  // Unnamed bands are numbered from 1 when there are several, so that their names differ: the
  // first gives "AMP-01,PHASE-01". A single one becomes plain "AMP,PHASE".
  if (name.empty() && g->band_count > 1) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", band + 1);
    name = number;
  }
  return name.empty() ? "AMP,PHASE" : "AMP-" + name + ",PHASE-" + name;
}

} // namespace

// Asking for multilooking only brings a warning, and the last argument has no effect.
void c2p_ext(const char *inDataName, const char *inMetaName, const char *outfile, int multilook,
             int /*banded*/) {
  Meta in(meta_read(inMetaName));
  const meta_general *ig = in->general;
  if (!is_complex(ig->data_type))
    qorPrintError("c2p: %s is not a complex image.\n", inDataName);
  if (!in->sar)
    qorPrintError("c2p: %s is missing a SAR block.\n", inDataName);
  if (multilook)
    qorPrintWarning("Complex to polar conversion does not multilook: the amplitude and phase\n"
                    "keep the full resolution of %s.\n",
                    inDataName);
  require_raster_size(inDataName, in.get());
  qorPrintStatus("Converting complex image to amplitude/phase ...\n");

  // Read a second time because the input's own type and band count are still needed to read its
  // lines after the output's have been changed.
  Meta out(meta_read(inMetaName));
  meta_general *og = out->general;
  og->data_type = static_cast<data_type_t>(meta_complex2polar(ig->data_type));
  og->band_count = 2 * ig->band_count;

  std::string bands;
  for (int b = 0; b < ig->band_count; ++b)
    bands.append(b ? "," : "").append(polar_names(ig, b));
  // Equality is refused too, as the terminating null needs a byte; otherwise snprintf would cut
  // the list short.
  if (bands.size() >= sizeof og->bands)
    qorPrintError("c2p: the band names of %s do not fit the metadata (%zu characters).\n",
                  inDataName, bands.size());
  std::snprintf(og->bands, sizeof og->bands, "%s", bands.c_str());

  File in_fp(FOPEN(inDataName, "rb"));
  OutputProduct product(outfile);
  const int lines = ig->line_count, samples = ig->sample_count;
  std::vector<complexFloat> line(samples);
  std::vector<float> amp(samples), phase(samples);
  for (int b = 0; b < ig->band_count; ++b) {
    const std::string name = take(get_band_name(ig->bands, ig->band_count, b));
    qorPrintStatus("\nConverting band: %s\n", name.c_str());
    for (int l = 0; l < lines; ++l) {
      get_complexFloat_line(in_fp.get(), in.get(), b * lines + l, line.data());
      complex_to_polar(line.data(), line.size(), amp.data(), phase.data());
      // Amplitude goes to the even band and phase to the odd one after it, matching the order in
      // which polar_names lists them.
      put_band_float_line(product.raster(), out.get(), 2 * b, l, amp.data());
      put_band_float_line(product.raster(), out.get(), 2 * b + 1, l, phase.data());
      qorPercentMeter(static_cast<double>(l) / lines);
    }
    qorPercentMeter(1.0);
  }
  // The input is closed first, and the commit waits until both rasters of the last band are
  // written.
  in_fp.reset();
  product.commit(out.get());
}

void c2p(const char *infile, const char *outfile, int multilook, int banded) {
  const std::string img = img_name(infile);
  const std::string meta = take(appendExt(infile, ".meta"));
  c2p_ext(img.c_str(), meta.c_str(), outfile, multilook, banded);
}
