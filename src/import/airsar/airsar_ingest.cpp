// AirSAR import: the polarimetric data sets and the cross-track
// interferometric DEM, amplitude and coherence images that a scene's main
// header announces, and their XML metadata.

#include "import_sar.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "airsar_internal.h"
#include "meta_xml.h"
#include "products_internal.h"
#include "sar_import_internal.h"

using namespace qor_products;

namespace {

// Turns the files of one AirSAR scene into float images with metadata, or into XML metadata alone.
// The scene's main header announces which bands exist, and each announced band is then looked up
// by file name, so a band can be announced and still be skipped. Cross-track layers go through
// ingest_layer and nine-band polarimetric sets through ingest_polarimetric. Both build a metadata
// record first, check the file size against it or the file's own header, and then convert line by
// line. read_meta_airsar uses the same record builders but converts no samples.
const char *const kPolBands[] = {
    "AMP,AMP_HH,PHASE_HH,AMP_HV,PHASE_HV,AMP_VH,PHASE_VH,AMP_VV,PHASE_VV",
    "AMP,SIGMA-AMP-HH,SIGMA-PHASE-HH,SIGMA-AMP-HV,SIGMA-PHASE-HV,SIGMA-AMP-VH,SIGMA-PHASE-VH,"
    "SIGMA-AMP-VV,SIGMA-PHASE-VV",
    "AMP,SIGMA_DB-AMP-HH,SIGMA_DB-PHASE-HH,SIGMA_DB-AMP-HV,SIGMA_DB-PHASE-HV,SIGMA_DB-AMP-VH,"
    "SIGMA_DB-PHASE-VH,SIGMA_DB-AMP-VV,SIGMA_DB-PHASE-VV"};

// The names are in the order in which decode_polarimetric_pixel fills its nine outputs, so the two
// must change together. A radiometry other than the two sigma kinds gets the amplitude names.
const char *pol_bands(radiometry_t radiometry) {
  return radiometry == r_SIGMA      ? kPolBands[1]
         : radiometry == r_SIGMA_DB ? kPolBands[2]
                                    : kPolBands[0];
}

// The data of a file must hold `lines` lines of `line_bytes` from `offset`.
void check_data(const std::string &file, int64_t offset, int lines, int samples, int sample_bytes) {
  if (!qor_sar_import::file_holds(file.c_str(), offset, lines, samples, sample_bytes))
    qorPrintError("AirSAR data file %s does not hold the %d lines of %d samples its header "
                  "gives from byte %lld.\n",
                  file.c_str(), lines, samples, static_cast<long long>(offset));
}

// The header lines of a file of `sample_bytes` samples: the byte offset of
// the data over the line length.
int64_t header_lines(const airsar_header *h, int sample_bytes) {
  // Integer division drops a partial line: with 1000 samples of 2 bytes, an offset of 4500 gives 2
  // lines, so reading starts at byte 4000. The sample count is the divisor, so the caller must
  // have ruled out zero first.
  return h->data_offset / (static_cast<int64_t>(sample_bytes) * h->sample_count);
}

// The values index the table in layer_info, so a new layer needs its row at the same position
// there.
enum class Layer { DEM, AMP, COH };

// `missing` is a format string that takes the file name, while `found` is printed as plain text.
// `sample_bytes` is the size in the input file; output samples are floats for each layer.
struct LayerInfo {
  const char *ext, *out_suffix, *found, *missing, *bands, *xml_title;
  image_data_type_t type;
  int sample_bytes;
};

// The table is static, so the returned reference stays valid after the call.
const LayerInfo &layer_info(Layer layer) {
  static const LayerInfo info[] = {{".demi2", "_dem", "   Ingesting DEM ...\n",
                                    "   Could not find DEM file (%s) ...\n", "DEM", "DEM", DEM, 2},
                                   {".vvi2", "_vv", "   Ingesting amplitude image ...\n",
                                    "   Could not find amplitude file (%s) ...\n", "AMP",
                                    "amplitude image", AMPLITUDE_IMAGE, 2},
                                   {".corgr", "_coh", "   Ingesting coherence image ...\n",
                                    "   Could not find coherence image (%s) ...\n", "COH",
                                    "coherence image", COHERENCE_IMAGE, 1}};
  return info[static_cast<int>(layer)];
}

// Base "scene", band 'c' and ".demi2" give "scene_c.demi2".
std::string band_file(const std::string &base, char band, const char *ext) {
  return base + "_" + band + ext;
}

// The record of one interferometric layer file: its own headers, with the
// scene's DEM header (the file's size and the DEM's heights).
Meta layer_record(const std::string &file, const std::string &base, Layer layer) {
  Meta meta(import_airsar_meta(file.c_str(), base.c_str(), 0));
  // The lines below dereference `meta`, so they count on qorPrintError not returning.
  if (!meta)
    qorPrintError("Could not find any DEM.\nCan't reliably import this Airsar data.\n");
  const LayerInfo &info = layer_info(layer);
  // The samples are written as floats whatever their size in the input, so the type is set here
  // for both 1-byte and 2-byte layers.
  meta->general->data_type = REAL32;
  meta->general->image_data_type = info.type;
  meta->general->band_count = 1;
  put_field(meta->general->bands, info.bands);
  return meta;
}

// A missing file costs just this layer: it is reported and the caller goes on with the next one.
// The line length comes from the file's own header, the line count from the metadata record.
void ingest_layer(const std::string &base, char band, Layer layer, const std::string &out_base) {
  const LayerInfo &info = layer_info(layer);
  const std::string file = band_file(base, band, info.ext);
  if (!fileExists(file.c_str())) {
    qorPrintStatus(info.missing, file.c_str());
    return;
  }
  qorPrintStatus("%s", info.found);
  Meta meta = layer_record(file, base, layer);
  std::unique_ptr<airsar_header, BlockFree> header(read_airsar_header(file.c_str()));
  const int samples = header->sample_count, lines = meta->general->line_count;
  // This must precede header_lines, which divides by the count. The two widths must also agree
  // because put_float_line is given no length, only the record and a buffer of `samples` floats.
  if (samples <= 0 || samples != meta->general->sample_count)
    qorPrintError("AirSAR data file %s gives no usable line length.\n", file.c_str());
  const int64_t skip = header_lines(header.get(), info.sample_bytes);
  const int64_t line_bytes = static_cast<int64_t>(samples) * info.sample_bytes;
  // Done before the output is opened, so a file that is too short leaves no partial image behind.
  check_data(file, skip * line_bytes, lines, samples, info.sample_bytes);

  double increment = 1.0, offset = 0.0;
  // A stored DEM value v becomes offset + v * increment: 100 with increment 0.5 and offset 10
  // gives 60. Without an AirSAR block in the record, the defaults keep the stored value.
  if (layer == Layer::DEM && meta->airsar) {
    increment = meta->airsar->elevation_increment;
    offset = meta->airsar->elevation_offset;
  }
  const std::string img = out_base + "_" + band + info.out_suffix + ".img";
  File in(FOPEN(file.c_str(), "rb"));
  FSEEK64(in.get(), skip * line_bytes, SEEK_SET);
  File out(FOPEN(img.c_str(), "wb"));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(line_bytes));
  std::vector<float> values(samples);
  for (int i = 0; i < lines; ++i) {
    FREAD(bytes.data(), 1, bytes.size(), in.get());
    for (int j = 0; j < samples; ++j) {
      if (info.sample_bytes == 2) {
        // The cast to a signed 16-bit type keeps negative values negative: the bytes FF FE give
        // -2, not 65534.
        const double v = static_cast<int16_t>(bigInt16(&bytes[2 * static_cast<std::size_t>(j)]));
        values[j] = static_cast<float>(layer == Layer::DEM ? offset + v * increment : v);
      } else {
        // Coherence bytes are unsigned and go out unscaled, as 0 to 255.
        values[j] = bytes[j];
      }
    }
    put_float_line(out.get(), meta.get(), i, values.data());
    qorLineMeter(i, lines);
  }
  out.reset();
  meta_write(meta.get(), img.c_str());
}

// Prefers ".datgr" and falls back to ".dat". The returned name may not exist either, so callers
// test it again.
std::string polarimetric_file(const std::string &base, char band) {
  std::string file = band_file(base, band, ".datgr");
  if (!fileExists(file.c_str()))
    file = band_file(base, band, ".dat");
  return file;
}

// The band names must match the radiometry given to the decoder, since the record is what tells a
// reader which of the nine bands is which.
Meta polarimetric_record(const std::string &file, const std::string &base,
                         radiometry_t radiometry) {
  Meta meta(import_airsar_meta(file.c_str(), base.c_str(), 0));
  if (!meta)
    qorPrintError("Could not find any DEM.\nCan't reliably import this Airsar data.\n");
  meta->general->data_type = REAL32;
  meta->general->image_data_type = POLARIMETRIC_IMAGE;
  meta->general->band_count = 9;
  put_field(meta->general->bands, pol_bands(radiometry));
  return meta;
}

// Unlike ingest_layer, this seeks to the header's exact data offset instead of rounding it down to
// a whole line.
void ingest_polarimetric(const std::string &base, char band, radiometry_t radiometry,
                         const std::string &out_base) {
  const std::string file = polarimetric_file(base, band);
  if (!fileExists(file.c_str())) {
    qorPrintStatus("   Cound not find polarimetric data set (%s_%c) ...\n", base.c_str(), band);
    return;
  }
  Meta meta = polarimetric_record(file, base, radiometry);
  std::unique_ptr<airsar_header, BlockFree> header(read_airsar_header(file.c_str()));
  const int lines = header->line_count, samples = header->sample_count;
  // A pixel takes 10 bytes, so 1000 samples make a line of 10000 bytes.
  check_data(file, header->data_offset, lines, samples, 10);
  // The file's own dimensions replace those of the record, so that the written metadata agrees
  // with the loops below.
  meta->general->line_count = lines;
  meta->general->sample_count = samples;

  const std::string img = out_base + "_" + band + ".img";
  File in(FOPEN(file.c_str(), "rb"));
  FSEEK64(in.get(), header->data_offset, SEEK_SET);
  File out(FOPEN(img.c_str(), "wb"));
  std::vector<signed char> bytes(static_cast<std::size_t>(samples) * 10);
  // Pixels are decoded one at a time into nine values, but the output takes one line of one band
  // per call, so a full line of each band is collected first.
  std::vector<std::vector<float>> bands(9, std::vector<float>(samples));
  float pixel[9];
  for (int i = 0; i < lines; ++i) {
    FREAD(bytes.data(), 1, bytes.size(), in.get());
    for (int j = 0; j < samples; ++j) {
      qor_airsar::decode_polarimetric_pixel(&bytes[10 * static_cast<std::size_t>(j)], radiometry,
                                            pixel);
      for (int b = 0; b < 9; ++b)
        bands[b][j] = pixel[b];
    }
    for (int b = 0; b < 9; ++b)
      put_band_float_line(out.get(), meta.get(), b, i, bands[b].data());
    qorLineMeter(i, lines);
  }
  out.reset();
  meta_write(meta.get(), img.c_str());
}

} // namespace

void import_airsar(char *in_name, radiometry_t radiometry, const char *out_base) {
  // r_SIGMA_DB is accepted as well; anything else continues as amplitude, which keeps decoder and
  // band names in step.
  if (radiometry != r_AMP && radiometry != r_SIGMA && radiometry != r_SIGMA_DB) {
    qorPrintWarning("Radiometry other than AMPLITUDE and SIGMA is not supported for AirSAR "
                    "data.\nDefaulting back to AMPLITUDE.\n");
    radiometry = r_AMP;
  }
  std::unique_ptr<airsar_general, BlockFree> general(read_airsar_general(in_name));
  const std::string base = in_name, out = out_base;

  // Applies to scenes with cross-track data. One DEM of either band is enough to go on; a missing
  // C-band DEM brings a warning even if just the L band was announced.
  if (general->c_cross_track || general->l_cross_track) {
    const bool c_dem = fileExists(band_file(base, 'c', ".demi2").c_str());
    const bool l_dem = fileExists(band_file(base, 'l', ".demi2").c_str());
    if (!c_dem && !l_dem)
      qorPrintError("Could not find any DEM.\nCan't reliably import this Airsar data.\n");
    if (!c_dem)
      qorPrintWarning("Could not find C-band DEM.\nRequired for most reliable metadata "
                      "extraction\n");
    const struct {
      int announced;
      char band;
      const char *title;
    } xtrack[] = {{general->c_cross_track, 'c',
                   "\n   Ingesting C-band cross track interferometric data ...\n\n"},
                  {general->l_cross_track, 'l',
                   "\n   Ingesting L-band cross track interferometric data ...\n\n"}};
    for (const auto &x : xtrack) {
      if (!x.announced)
        continue;
      qorPrintStatus("%s", x.title);
      // Each layer is looked up separately, so a band without a coherence file still yields its
      // DEM and amplitude images.
      for (Layer layer : {Layer::DEM, Layer::AMP, Layer::COH})
        ingest_layer(base, x.band, layer, out);
    }
  }

  // Handled independently of the cross-track data, so a scene may have either or both. P band
  // appears here alone.
  const struct {
    int announced;
    char band;
    const char *title;
  } pol[] = {{general->c_pol, 'c', "\n   Ingesting C-band polarimetric data ...\n\n"},
             {general->l_pol, 'l', "\n   Ingesting L-band polarimetric data ...\n\n"},
             {general->p_pol, 'p', "\n   Ingesting P-band polarimetric data ...\n\n"}};
  for (const auto &p : pol) {
    if (!p.announced)
      continue;
    qorPrintStatus("%s", p.title);
    ingest_polarimetric(base, p.band, radiometry, out);
  }
}

// Follows the same announcements and file names as import_airsar, but passes over missing files
// silently and does not test for a DEM beforehand.
void read_meta_airsar(char *in_name, const char *out_base) {
  std::unique_ptr<airsar_general, BlockFree> general(read_airsar_general(in_name));
  const std::string base = in_name;
  const struct {
    int announced;
    char band;
    const char *name;
  } xtrack[] = {{general->c_cross_track, 'c', "C-band"}, {general->l_cross_track, 'l', "L-band"}};
  for (const auto &x : xtrack) {
    if (!x.announced)
      continue;
    for (Layer layer : {Layer::DEM, Layer::AMP, Layer::COH}) {
      const LayerInfo &info = layer_info(layer);
      const std::string file = band_file(base, x.band, info.ext);
      if (!fileExists(file.c_str()))
        continue;
      qorPrintStatus("%s %s ...\n", x.name, info.xml_title);
      Meta meta = layer_record(file, base, layer);
      // Output base "out" gives "out_c_dem.xml" for the C-band DEM, the same stem as the image
      // that ingest_layer writes.
      const std::string xml = std::string(out_base) + "_" + x.band + info.out_suffix + ".xml";
      meta_write_xml(meta.get(), xml.c_str());
    }
  }
  const struct {
    int announced;
    char band;
    const char *name;
  } pol[] = {{general->c_pol, 'c', "C-band"},
             {general->l_pol, 'l', "L-band"},
             {general->p_pol, 'p', "P-band"}};
  for (const auto &p : pol) {
    if (!p.announced)
      continue;
    const std::string file = polarimetric_file(base, p.band);
    if (!fileExists(file.c_str()))
      continue;
    qorPrintStatus("%s polarimetric data set ...\n", p.name);
    // There is no radiometry argument here, so the XML carries the amplitude band names.
    Meta meta = polarimetric_record(file, base, r_AMP);
    const std::string xml = std::string(out_base) + "_" + p.band + ".xml";
    meta_write_xml(meta.get(), xml.c_str());
  }
}
