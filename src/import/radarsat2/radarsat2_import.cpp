// RADARSAT-2 complex products: one GeoTIFF of I and Q sample planes per
// polarisation, imported as an amplitude and a phase band each.

#include "import_sar.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <xtiffio.h>

#include "band_names.h"
#include "calibrate.h"
#include "products_internal.h"
#include "radarsat2.h"
#include "sar_import_internal.h"
#include "tiff_rows_internal.h"

using namespace qor_products;
using namespace qor_sar_import;

namespace {

struct Radarsat2Free {
  void operator()(radarsat2_meta *r) const {
    // The gain tables are separate blocks reached only through the record, so they go first.
    FREE(r->gains_beta);
    FREE(r->gains_gamma);
    FREE(r->gains_sigma);
    FREE(r);
  }
};

// The product's folder as the record's base name: the input's directory
// part, or the current directory.
std::string product_folder(const std::string &xml) {
  Text dir(get_dirname(xml.c_str()));
  std::string folder = dir.get();
  if (folder.empty()) {
    // With a null buffer getcwd allocates the text itself by malloc, hence std::free and not the
    // FREE wrapper. If it fails, the folder is empty.
    std::unique_ptr<char, void (*)(void *)> cwd(getcwd(nullptr, 0), std::free);
    folder = cwd ? std::string(cwd.get()) + "/" : std::string();
  }
  return folder;
}

// Writes polarisation p of the product. The line and sample counts come from the metadata, and the
// citation key of the GeoTIFF must name uncorrected satellite data, in any case of letters.
void polarisation(const std::string &file, meta_parameters *meta, FILE *out, int p, int amp_only,
                  bool flip_lines, bool flip_samples) {
  std::string citation;
  std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(open_layer_tiff(file, meta, 2, &citation)));
  if (citation.empty())
    qorPrintError("Problem with GTCitationGeoKey. Was looking for 'Uncorrected Satellite Data',\n"
                  "did not find any key!\n");
  if (strcmp_case(citation.c_str(), "UNCORRECTED SATELLITE DATA") != 0)
    qorPrintError("Problem with GTCitationGeoKey. Was looking for 'Uncorrected Satellite Data',\n"
                  "found '%s' instead!\n",
                  citation.c_str());
  tiff_type_t type{};
  get_tiff_type(tiff.get(), &type);
  if (type.format != SCANLINE_TIFF && type.format != STRIP_TIFF && type.format != TILED_TIFF)
    qorPrintError("Can't read the GeoTIFF file (%s). Unrecognized TIFF type!\n", file.c_str());
  qorPrintStatus("\n   Importing %s ...\n", file.c_str());
  uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TiffBandReader reader(tiff.get(), 2, static_cast<short>(planar), type);

  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  if (flip_lines)
    qorPrintStatus("   Data will be flipped vertically while ingesting!\n");
  if (flip_samples)
    qorPrintStatus("   Data will be flipped horizontally while ingesting!\n");
  std::vector<float> i_line(samples), q_line(samples), amp(samples), phase(samples);
  // Rows are read in file order (the decoded strip is kept between rows);
  // the output line decides where they go.
  for (int row = 0; row < lines; ++row) {
    reader.read_floats(row, 0, 16, format, i_line.data(), samples);
    reader.read_floats(row, 1, 16, format, q_line.data(), samples);
    for (int j = 0; j < samples; ++j) {
      // Mirrors the line on a flip: with 5 samples, output sample 0 takes input sample 4.
      const int k = flip_samples ? samples - 1 - j : j;
      // Worked in double, so that the squares of large floats do not overflow. I = 3 and Q = 4
      // give the amplitude 5 and the phase atan2(4, 3), about 0.927 radians.
      const double i = i_line[k], q = q_line[k];
      amp[j] = static_cast<float>(std::sqrt(i * i + q * q));
      phase[j] = static_cast<float>(std::atan2(q, i));
    }
    const int r = flip_lines ? lines - 1 - row : row;
    // Bands come in pairs: polarisation 1 fills bands 2 and 3. With amplitude only, a single
    // polarisation is imported and band 0 is the only one.
    put_band_float_line(out, meta, amp_only ? 0 : 2 * p, r, amp.data());
    if (!amp_only)
      put_band_float_line(out, meta, 2 * p + 1, r, phase.data());
    qorLineMeter(row, lines);
  }
  // The rows kept by the cache are given up while the TIFF is still open; it closes on leaving
  // this function.
  tiff_row_cache_release();
}

} // namespace

void import_radarsat2(const char *in_name, radiometry_t radiometry, const char *out_base,
                      int amp_only) {
  if (radiometry != r_AMP)
    qorPrintWarning("Radiometry other than AMPLITUDE is currently not supported.\n");
  const std::string xml = annotation_name(in_name);
  const std::string img = std::string(out_base) + ".img";

  std::unique_ptr<radarsat2_meta, Radarsat2Free> rs2(read_radarsat2_meta(xml.c_str()));
  qorPrintStatus("   DataType: %s, ProductType: %s\n", rs2->dataType, rs2->productType);
  if (strcmp_case(rs2->dataType, "COMPLEX") != 0)
    qorPrintError("Currently only complex data supported!\nThe RADARSAT-2 product %s holds "
                  "data of the type %s (dataType); only complex (SLC) products are imported.\n",
                  xml.c_str(), meta_is_valid_string(rs2->dataType) ? rs2->dataType : "not given");

  Meta meta(radarsat2meta(rs2.get()));
  create_cal_params(xml.c_str(), meta.get(), REPORT_LEVEL_NONE);
  meta_write(meta.get(), img.c_str());

  // The file names come from the product record: the record's base name
  // holds only their first 255 characters.
  const int pols = meta_is_valid_int(rs2->band_count) && rs2->band_count > 0 ? rs2->band_count : 0;
  char **names = pols ? extract_band_names(rs2->filename, pols) : nullptr;
  File out(FOPEN(img.c_str(), "wb"));
  // Amplitude alone is taken from the first polarisation only.
  const int n = amp_only ? std::min(1, pols) : pols;
  if (amp_only) {
    put_field(meta->general->bands, "AMP");
    meta->general->band_count = 1;
  }
  // Decreasing time order in lines or samples asks for a flip along that axis; the two are
  // independent, and any other value leaves the axis as stored.
  const bool flip_lines = strcmp_case(rs2->lineTimeOrdering, "DECREASING") == 0;
  const bool flip_samples = strcmp_case(rs2->pixelTimeOrdering, "DECREASING") == 0;
  for (int p = 0; p < n; ++p) {
    const std::string file = product_file(xml, names[p]);
    polarisation(file, meta.get(), out.get(), p, amp_only, flip_lines, flip_samples);
  }
  // Runs over all the names, not just the n imported ones, since with amplitude only the others
  // were extracted too.
  for (int p = 0; p < pols; ++p)
    FREE(names[p]);
  FREE(names);
  // Closes the image, and so flushes it, before the final metadata are written.
  out.reset();

  put_field(meta->general->basename, product_folder(xml));
  meta_write(meta.get(), img.c_str());
}
