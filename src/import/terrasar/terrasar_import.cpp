// TerraSAR-X / TanDEM-X level-1 products: complex COSAR layers as amplitude
// and phase bands, detected GeoTIFF layers as one band each, calibrated on
// request.

#include "import_sar.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <xtiffio.h>

#include "calibrate.h"
#include "output_stage.h"
#include "products_internal.h"
#include "sar_geometry.h"
#include "sar_import_internal.h"
#include "terrasar.h"
#include "tiff_rows_internal.h"
#include "xml_util.h"

using namespace qor_products;
using namespace qor_sar_import;

namespace {

// One row of the radiometry table: the words used in messages, the changes to the record and the
// scale flag. Zero and NaN mark "leave the record alone", so import_terrasar tests both before it
// overwrites anything.
struct Radiometry {
  const char *text;
  image_data_type_t type; // 0: unchanged
  float no_data;          // NaN: unchanged
  // Nonzero for decibel output; handed through geotiff_layer to get_cal_dn.
  int db;
};

// Amplitude and power keep the record's data type and no-data value. For the calibrated cases the
// no-data value follows the scale: 0.0001 in power and -40 in decibels are the same level, since
// 10 * log10(0.0001) = -40.
Radiometry radiometry_info(radiometry_t r) {
  const float keep = META_UNSET_DOUBLE;
  switch (r) {
  case r_AMP:
    return {"amplitude", static_cast<image_data_type_t>(0), keep, 0};
  case r_SIGMA:
    return {"calibrated sigma (power scale)", SIGMA_IMAGE, 0.0001f, 0};
  case r_BETA:
    return {"calibrated beta (power scale)", BETA_IMAGE, 0.0001f, 0};
  case r_GAMMA:
    return {"calibrated gamma (power scale)", GAMMA_IMAGE, 0.0001f, 0};
  case r_SIGMA_DB:
    return {"calibrated sigma (decibel)", SIGMA_IMAGE, -40.0f, 1};
  case r_BETA_DB:
    return {"calibrated beta (decibel)", BETA_IMAGE, -40.0f, 1};
  case r_GAMMA_DB:
    return {"calibrated gamma (decibel)", GAMMA_IMAGE, -40.0f, 1};
  case r_POWER:
    return {"power", static_cast<image_data_type_t>(0), keep, 0};
  }
  return {"unknown", static_cast<image_data_type_t>(0), keep, 0};
}

// A range test, so it depends on the order of the enumerators: the calibrated kinds, in both
// scales, must lie from r_SIGMA to r_GAMMA_DB with amplitude and power outside. Reordering
// radiometry_t would change the answer without a compile error.
bool calibrated(radiometry_t r) {
  return r >= r_SIGMA && r <= r_GAMMA_DB;
}

// Lets a unique_ptr release a libxml2 document, which has to go back through xmlFreeDoc and not
// through delete.
struct XmlDocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

// ---- COSAR --------------------------------------------------------------------------

class Cosar {
public:
  // Reads the 32-byte header and checks it against the real file size before any buffer is sized
  // by it. Once the constructor has returned, every line from 0 to tnl_ - 1 lies inside the file.
  explicit Cosar(const std::string &file) : name_(file), fp_(FOPEN(file.c_str(), "rb")) {
    size_ = fileSize(file.c_str());
    unsigned char head[32];
    if (size_ < 32 || std::fread(head, 1, 32, fp_.get()) != 32)
      bad("its header is incomplete");
    for (int i = 0; i < 8; ++i)
      h_[i] = bigInt32(head + 4 * i);
    // Words 2, 3, 5 and 6 of the header serve as range samples, azimuth samples, bytes per line
    // and total lines; the checks below and seek() use them in these roles.
    rs_ = h_[2];
    as_ = h_[3];
    b_ = h_[5];
    tnl_ = h_[6];
    if (rs_ < 1 || as_ < 1)
      bad("no range or azimuth samples");
    // A line is 8 leading bytes and then 4 bytes per sample, so 1000 samples need at least 4008
    // bytes. The sum is done in 64 bits because 4 * rs_ could overflow an int.
    if (static_cast<int64_t>(b_) < 8 + 4 * static_cast<int64_t>(rs_))
      bad("range lines too short for their samples");
    // Four lines come before the data lines: 1000 azimuth samples need at least 1004 lines.
    if (tnl_ < 4 || static_cast<int64_t>(as_) + 4 > tnl_)
      bad("fewer lines than its azimuth samples");
    if (static_cast<int64_t>(tnl_) * b_ > size_)
      bad("more lines than the file holds");
  }

  int range_samples() const { return rs_; }
  int azimuth_samples() const { return as_; }

  // Integers of a line from byte `at`.
  std::vector<int32_t> ints(int line, int at, int count) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * 4);
    // `at` counts bytes within the line: 0 reads the two leading words, 8 skips them and starts at
    // the first sample's column.
    seek(line, at);
    FREAD(bytes.data(), 1, bytes.size(), fp_.get());
    std::vector<int32_t> v(count);
    for (int i = 0; i < count; ++i)
      v[i] = bigInt32(&bytes[4 * static_cast<std::size_t>(i)]);
    return v;
  }

  // Samples first..last (from 1) of a line as 16-bit I and Q pairs.
  void samples(int line, int first, int last, std::vector<unsigned char> &out) {
    // Both ends are included: samples 11 to 20 are 10 samples, 40 bytes. The caller's buffer is
    // reused from line to line.
    out.resize(static_cast<std::size_t>(last - first + 1) * 4);
    // Samples count from 1 and follow 8 leading bytes: sample 1 starts at byte 8, sample 10 at
    // byte 44.
    seek(line, first * 4 + 4);
    FREAD(out.data(), 1, out.size(), fp_.get());
  }

  // Valid range samples (from 1) of every data line and valid azimuth
  // samples (from 1) of those range samples.
  void valid_window(int &first, int &last, int &az_first, int &az_last) {
    // The window starts as the full range and each line can only narrow it, so the result is the
    // intersection: lines valid over 5..900 and 8..880 give 8..880. It also keeps first and last
    // within 1..rs_, which the indexing further down needs.
    first = 1;
    last = rs_;
    for (int line = 4; line < tnl_; ++line) {
      const std::vector<int32_t> v = ints(line, 0, 2);
      first = std::max(first, v[0]);
      last = std::min(last, v[1]);
    }
    // Lines without a common sample end up crossed: 1..100 and 200..300 give first 200 and last
    // 100.
    if (first > last)
      bad("no range sample valid on every line");
    const std::vector<int32_t> fv = ints(2, 8, rs_), lv = ints(3, 8, rs_);
    az_first = 1;
    az_last = as_;
    // Only range samples inside the window count, so a column that is dropped anyway cannot
    // shorten the image. `s` counts from 1, the vectors from 0.
    for (int s = first; s <= last; ++s) {
      az_first = std::max(az_first, fv[s - 1]);
      az_last = std::min(az_last, lv[s - 1]);
    }
    if (az_first > az_last)
      bad("no azimuth sample valid in every range sample");
  }

private:
  [[noreturn]] void bad(const char *why) {
    qorPrintError("COSAR data file (%s) is damaged: %s.\n", name_.c_str(), why);
  }
  // The product is taken in 64 bits, as the byte position can pass 2 GB.
  void seek(int line, int at) {
    FSEEK64(fp_.get(), static_cast<int64_t>(line) * b_ + at, SEEK_SET);
  }

  std::string name_;
  File fp_;
  int64_t size_ = 0;
  int32_t h_[8] = {};
  int rs_ = 0, as_ = 0, b_ = 0, tnl_ = 0;
};

// Converts a layer one line at a time, so memory holds a single line. The valid window found in
// the file replaces the image size in the record, and later layers are held to the size set by the
// first.
void cosar_layer(const std::string &file, meta_parameters *meta, FILE *out, int layer,
                 int amp_only) {
  Cosar cosar(file);
  int first = 1, last = 1, az_first = 1, az_last = 1;
  cosar.valid_window(first, last, az_first, az_last);
  meta_general *g = meta->general;
  // Every layer is a band of one image: the later layers must have the
  // first one's valid window size.
  if (layer > 0 && (g->line_count != az_last - az_first + 1 || g->sample_count != last - first + 1))
    qorPrintError("COSAR data file (%s) holds %d lines of %d valid samples; the first layer "
                  "holds %d lines of %d.\n",
                  file.c_str(), az_last - az_first + 1, last - first + 1, g->line_count,
                  g->sample_count);
  // Set before any line is written, because the band writer works from this record. Samples 11 to
  // 1010 give a count of 1000.
  g->line_count = az_last - az_first + 1;
  g->sample_count = last - first + 1;
  const bool flip = g->orbit_direction == 'A';
  std::vector<unsigned char> raw;
  std::vector<float> amp(g->sample_count), phase(g->sample_count);
  for (int a = az_first; a <= az_last; ++a) {
    cosar.samples(a + 3, first, last, raw);
    for (int j = 0; j < g->sample_count; ++j) {
      // The cast to 16 bits keeps the sign: the bytes FF FF stand for -1, not 65535.
      const double i = static_cast<int16_t>(bigInt16(&raw[4 * static_cast<std::size_t>(j)]));
      const double q = static_cast<int16_t>(bigInt16(&raw[4 * static_cast<std::size_t>(j) + 2]));
      // I = 3 and Q = 4 give amplitude 5 and phase 0.927 radians; a sample of two zeros gives 0
      // for both.
      amp[j] = static_cast<float>(std::sqrt(i * i + q * q));
      phase[j] = static_cast<float>(std::atan2(q, i));
    }
    const int line = a - az_first;
    const int out_line = flip ? g->line_count - 1 - line : line;
    // Layer n fills bands 2n and 2n + 1, so the second layer goes to bands 2 and 3. With amp_only
    // a single layer is read, into band 0.
    put_band_float_line(out, meta, amp_only ? 0 : 2 * layer, out_line, amp.data());
    if (!amp_only)
      put_band_float_line(out, meta, 2 * layer + 1, out_line, phase.data());
    qorLineMeter(line, g->line_count);
  }
}

// ---- detected GeoTIFF layers -----------------------------------------------------------

void geotiff_layer(const std::string &file, meta_parameters *meta, FILE *out, int layer,
                   radiometry_t radiometry, int db) {
  // The size, keys and sample type are checked against the record here, with an end of the process
  // on a mismatch, so the loop below can take its line and sample counts from the record.
  std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(open_layer_tiff(file, meta, 0, nullptr)));
  tiff_type_t type{};
  get_tiff_type(tiff.get(), &type);
  if (type.format != SCANLINE_TIFF && type.format != STRIP_TIFF && type.format != TILED_TIFF)
    qorPrintError("Can't read the GeoTIFF file (%s). Unrecognized TIFF type!\n", file.c_str());
  uint16_t format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TiffBandReader reader(tiff.get(), 1, static_cast<short>(planar), type);
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  const bool flip = meta->general->orbit_direction == 'A';
  std::vector<float> line(samples);
  for (int r = 0; r < lines; ++r) {
    // The layer check admits 16-bit integers only, hence the fixed 16. The sample format goes
    // along because the same bits mean different numbers when read as signed or unsigned.
    reader.read_floats(r, 0, 16, format, line.data(), samples);
    // Each pixel gets its own incidence angle, so a calibrated import evaluates meta_incid once
    // per pixel.
    if (calibrated(radiometry))
      for (int j = 0; j < samples; ++j)
        line[j] = get_cal_dn(meta, static_cast<float>(meta_incid(meta, r, j)), j, line[j], "", db);
    put_band_float_line(out, meta, layer, flip ? lines - 1 - r : r, line.data());
    qorLineMeter(r, lines);
  }
  tiff_row_cache_release();
}

} // namespace

void import_terrasar(const char *in_name, radiometry_t radiometry, const char *out_base,
                     int amp_only) {
  const std::string xml = annotation_name(in_name);
  const std::string img = std::string(out_base) + ".img";
  if (!fileExists(xml.c_str()))
    qorPrintError("Metadata file (%s) does not exist!\n", xml.c_str());

  std::unique_ptr<terrasar_meta, BlockFree> ts(read_terrasar_meta(xml.c_str()));
  qorPrintStatus("   ImageDataType: %s, imageDataFormat: %s\n", ts->imageDataType,
                 ts->imageDataFormat);
  const Radiometry info = radiometry_info(radiometry);
  qorPrintStatus("   Radiometry: %s\n", info.text);
  // A complex product must match in both type and format. COMPLEX data in another format matches
  // neither flag and is refused further down.
  const bool complex_data = strcmp_case(ts->imageDataType, "COMPLEX") == 0 &&
                            strcmp_case(ts->imageDataFormat, "COSAR") == 0;
  const bool detected = strcmp_case(ts->imageDataType, "DETECTED") == 0;

  Meta meta(terrasar2meta(ts.get()));
  // Without a finite factor no calibration is created, and the later test of meta->calibration
  // then refuses calibrated output of detected data.
  if (std::isfinite(ts->calFactor))
    create_cal_params(xml.c_str(), meta.get(), REPORT_LEVEL_NONE);
  if (complex_data && radiometry != r_AMP && radiometry != r_POWER)
    // The complex layers always give amplitude and phase: the record keeps
    // describing them as such.
    qorPrintWarning("Complex data are imported as amplitude and phase; the %s radiometry "
                    "applies to detected products only.\n",
                    info.text);
  else {
    if (info.type)
      meta->general->image_data_type = info.type;
    if (!std::isnan(info.no_data))
      meta->general->no_data = info.no_data;
    if (calibrated(radiometry))
      meta->general->radiometry = radiometry;
  }
  // The raster and its metadata are written under staged names and moved
  // into place together once complete: an import that stops on an error
  // leaves no output (and keeps an earlier one of the same name).
  OutputStage stage(img);
  if (!stage.ok())
    qorPrintError("%s\n", stage.error().c_str());
  const std::string staged = stage.staged();
  auto commit = [&] {
    if (!stage.commit())
      qorPrintError("%s\n", stage.error().c_str());
  };
  meta_write(meta.get(), staged.c_str());

  std::unique_ptr<xmlDoc, XmlDocFree> doc(xml_load_file(xml.c_str()));
  if (!doc)
    qorPrintError("Could not parse file %s\n", xml.c_str());

  // A product without image layers holds nothing to import: refused, never
  // an import that ends well with metadata alone.
  const int layers = amp_only ? 1 : ts->numberOfLayers;
  if (layers < 1 || (!amp_only && !meta_is_valid_int(ts->numberOfLayers)))
    qorPrintError("The TerraSAR-X product %s lists no image layers (numberOfLayers %s): it holds "
                  "no image to import.\n",
                  xml.c_str(),
                  meta_is_valid_int(ts->numberOfLayers) ? std::to_string(ts->numberOfLayers).c_str()
                                                        : "not given");
  if (!complex_data && !detected)
    qorPrintError("Data type (%s) and data format (%s) currently not supported!\n",
                  ts->imageDataType, ts->imageDataFormat);
  if (detected && calibrated(radiometry) && !meta->calibration)
    qorPrintError("The product gives no calibration factor: %s values cannot be computed.\n",
                  info.text);

  meta_general *g = meta->general;
  std::string bands;
  int band_count = 0;
  // For complex data this name stays, since the loop names no bands when amp_only is set; for
  // detected data the loop replaces it with the layer's polarization.
  if (amp_only) {
    bands = "AMP";
    band_count = 1;
  }
  File out(FOPEN(staged.c_str(), "wb"));
  for (int i = 0; i < layers; ++i) {
    const std::string entry =
        "level1Product.productComponents.imageData[" + std::to_string(i) + "]";
    const int index = xml_get_int_attribute(doc.get(), "%s.layerIndex", entry.c_str());
    qorPrintStatus("attribute: %i\n", index);
    // Entries are addressed from 0 and layerIndex counts from 1. The order matters because the
    // loop index decides which bands a layer is written to.
    if (index != i + 1)
      qorPrintError("LayerIndex of imageData in metadata out of order!\n");
    // The path is optional; without one the file name is used alone, with no leading slash.
    std::string dir = xml_get_string_value(doc.get(), "%s.file.location.path", entry.c_str());
    if (dir == META_UNSET_STRING)
      dir.clear();
    const std::string name =
        xml_get_string_value(doc.get(), "%s.file.location.filename", entry.c_str());
    const std::string file = product_file(xml, dir.empty() ? name : dir + "/" + name);
    if (!fileExists(file.c_str()))
      qorPrintError("Data file (%s) does not exist!\n", file.c_str());
    const long size = xml_get_long_value(doc.get(), "%s.file.size", entry.c_str());
    if (size != fileSize(file.c_str()))
      qorPrintWarning("Size of data file (%s) differ from metadata!\n", file.c_str());
    qorPrintStatus("\nIngesting data file %d/%d (%s) ...\n\n", i + 1, ts->numberOfLayers,
                   file.c_str());
    const std::string pol = xml_get_string_value(doc.get(), "%s.polLayer", entry.c_str());
    // The bands of the layer are named (and counted) before it is written.
    if (complex_data) {
      if (!amp_only) {
        // Layers HH and VV give AMP-HH,PHASE-HH,AMP-VV,PHASE-VV and a count of 4.
        bands += (band_count ? "," : "") + ("AMP-" + pol + ",PHASE-" + pol);
        band_count += 2;
      }
    } else {
      if (amp_only || band_count == 0)
        bands = pol;
      else
        bands += "," + pol;
      band_count = amp_only ? 1 : band_count + 1;
    }
    put_field(g->bands, bands);
    g->band_count = band_count;
    if (complex_data)
      cosar_layer(file, meta.get(), out.get(), i, amp_only);
    else
      geotiff_layer(file, meta.get(), out.get(), i, radiometry, info.db);
  }
  // Closed before the commit, so that the raster is complete on disk when it is moved; release()
  // keeps the holder from closing it a second time.
  FCLOSE(out.release());
  // Written again because the loop has since set the band list and, for complex data, the image
  // size. It has to precede the commit, which moves raster and metadata together.
  meta_write(meta.get(), staged.c_str());
  commit();
}
