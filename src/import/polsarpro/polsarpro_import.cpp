// Import of a PolSARpro product (matrix, decomposition, segmentation,
// parameter or any one-band image) into the internal format, by itself when
// geocoded or behind the amplitude of the product it was derived from.

#include "polsarpro.h"

#include "caplib.h"
#include "import_ceos.h"
#include "import_sar.h"
#include "envi.h"
#include "file_stats.h"
#include "log.h"
#include "output_stage.h"
#include "polsarpro_internal.h"
#include "product_recognize.h"
#include "qor.h"
#include "qor_util.h"
#include "radarsat2.h"
#include "raster_lines.h"
#include "resample.h"
#include "terrasar.h"
#include "uavsar.h"

#include "../dispatch/pending_readers.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace polsarpro_detail;
using namespace qor_pending_readers;

namespace {

// Turns PolSARpro float rasters into one multi-band image plus its metadata record.
// import_polsarpro checks the input first, takes the size from the ENVI header and lists the band
// files. A geocoded input starts a new image from its own header. One that is not geocoded has the
// ancillary product's amplitude written first, and the record of that step is read back and
// extended. write_band then appends the bands in list order, steered by a BandPlan, and the
// metadata is written last. Errors go to qorPrintError, which ends the process, so the helpers
// return no error codes.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Owns the C strings that the recognisers and name helpers hand out, so that they are released on
// each way out of a scope.
struct TextFree {
  void operator()(char *t) const { FREE(t); }
};
using Text = std::unique_ptr<char, TextFree>;

// The band name is a separate allocation inside the header and has to go before the struct that
// points to it. unique_ptr does not call a deleter on null, so a header that failed to read needs
// no test here.
struct EnviFree {
  void operator()(envi_header *e) const {
    FREE(e->band_name);
    FREE(e);
  }
};

// What the caller declares the input to be. It decides which recogniser is binding, how the band
// list is built and which image data type the record gets.
enum class Kind { MATRIX, DECOMPOSITION, SEGMENTATION, PARAMETER, IMAGE };

// The comparison ignores case. Null and any unlisted keyword fall back to IMAGE, so a misspelt
// keyword is not reported but leads to a one-band import without a binding recogniser.
Kind kind_of(const char *keyword) {
  if (!keyword)
    return Kind::IMAGE;
  if (strcasecmp(keyword, "POLARIMETRIC_MATRIX") == 0)
    return Kind::MATRIX;
  if (strcasecmp(keyword, "POLARIMETRIC_DECOMPOSITION") == 0)
    return Kind::DECOMPOSITION;
  if (strcasecmp(keyword, "POLARIMETRIC_SEGMENTATION") == 0)
    return Kind::SEGMENTATION;
  if (strcasecmp(keyword, "POLARIMETRIC_PARAMETER") == 0)
    return Kind::PARAMETER;
  return Kind::IMAGE;
}

// The matrix name counts only for Kind::MATRIX and may be empty for the others. It is compared
// without regard to case, so "t3" gives POLARIMETRIC_T3_MATRIX, and a name outside the table gives
// the general POLARIMETRIC_IMAGE.
image_data_type_t output_image_data_type(Kind kind, const std::string &matrix) {
  switch (kind) {
  case Kind::SEGMENTATION:
    return POLARIMETRIC_SEGMENTATION;
  case Kind::DECOMPOSITION:
    return POLARIMETRIC_DECOMPOSITION;
  case Kind::PARAMETER:
    return POLARIMETRIC_PARAMETER;
  case Kind::MATRIX: {
    static const struct {
      const char *name;
      image_data_type_t type;
    } types[] = {{"C2", POLARIMETRIC_C2_MATRIX},
                 {"C3", POLARIMETRIC_C3_MATRIX},
                 {"C4", POLARIMETRIC_C4_MATRIX},
                 {"T3", POLARIMETRIC_T3_MATRIX},
                 {"T4", POLARIMETRIC_T4_MATRIX}};
    for (const auto &t : types)
      if (strcasecmp(t.name, matrix.c_str()) == 0)
        return t.type;
    return POLARIMETRIC_IMAGE;
  }
  case Kind::IMAGE:
    break;
  }
  return POLARIMETRIC_IMAGE;
}

// Runs a recogniser; its message ends the process only when the caller
// declared that kind, and is dropped otherwise.
void settle(int recognised, char *message, bool declared) {
  // Takes over the message whether or not it is shown, so the caller must not free it and has to
  // reset its pointer before the next recogniser.
  Text owned(message);
  if (!recognised && declared && owned)
    qorPrintError("%s\n", owned.get());
}

// Extends the comma-separated band list in place: "AMP" and "T11" become "AMP,T11", while an empty
// list gets no leading comma. Names must be appended in the order the bands are written, since the
// position in the list is what ties a name to its band.
void append_band(meta_general *general, const std::string &name) {
  std::string bands = general->bands;
  if (!bands.empty())
    bands += ",";
  bands += name;
  // The array also has to hold the terminating null, so a list exactly as long as the array is
  // already too long. Stopping here keeps a band name from being cut off silently.
  if (bands.size() >= sizeof general->bands)
    qorPrintError("Too many band names for the metadata record:\n%s\n", bands.c_str());
  strncpy_safe(general->bands, bands.c_str(), sizeof general->bands);
}

// Where the ancillary product's amplitude comes from.
enum class Ancillary { CEOS, AIRSAR, RADARSAT2, TERRASAR, UAVSAR };

// What the ancillary product contributes: its kind, its metadata, which this struct owns, and the
// flips. The flips are applied to the PolSARpro bands while they are copied, to bring them into
// line with the amplitude band.
struct Geometry {
  Ancillary kind;
  Meta record;
  bool flip_vertical = false;
  bool flip_horizontal = false;
  std::string uavsar_type; // "MLC", "GRD" or empty
};

// Accepts a PolSARpro size that is a whole multiple of the ancillary size plus at most 4. Against
// 1000 lines, 1003 leaves 3 and 2004 leaves 4, so both pass, while 1010 leaves 10 and fails. The
// test for a positive size comes first because a remainder by zero is undefined.
bool close_in_size(int polsarpro, int ancillary) {
  return ancillary > 0 && polsarpro % ancillary <= 4;
}

// Asks each recogniser in turn and then takes the first match in the order CEOS, AirSAR,
// Radarsat-2, TerraSAR-X, UAVSAR. That order decides when more than one accepts the same name. The
// reasons for refusal are dropped, since a refusal by one format says nothing about the others.
Geometry ancillary_geometry(const char *ancillary, int lines, int samples) {
  char *reason = nullptr;
  const int ceos = isCEOS(ancillary, &reason);
  // The pointer is cleared after each release so that a recogniser that leaves it untouched does
  // not cause the same text to be freed twice.
  FREE(reason), reason = nullptr;
  const int airsar = isAIRSAR(ancillary);
  const int radarsat2 = isRadarsat2(ancillary, &reason);
  FREE(reason), reason = nullptr;
  const int terrasar = isTerrasar_ext(ancillary, 1, &reason);
  FREE(reason), reason = nullptr;
  const int uavsar = isUAVSAR(ancillary);

  Geometry g{Ancillary::CEOS, nullptr, false, false, {}};
  if (ceos) {
    g.record.reset(meta_read(ancillary));
  } else if (airsar) {
    g.kind = Ancillary::AIRSAR;
    g.record.reset(import_airsar_meta(ancillary, ancillary, 1));
  } else if (radarsat2) {
    g.kind = Ancillary::RADARSAT2;
    radarsat2_meta *rs2 = read_radarsat2_meta(ancillary);
    g.record.reset(radarsat2meta(rs2));
    // The time orderings are text in the Radarsat-2 record, so they must be compared before that
    // record is freed below. Its three gain arrays are allocations of their own and go before the
    // struct.
    g.flip_vertical = strcasecmp(rs2->lineTimeOrdering, "DECREASING") == 0;
    g.flip_horizontal = strcasecmp(rs2->pixelTimeOrdering, "DECREASING") == 0;
    FREE(rs2->gains_beta);
    FREE(rs2->gains_gamma);
    FREE(rs2->gains_sigma);
    FREE(rs2);
  } else if (terrasar) {
    g.kind = Ancillary::TERRASAR;
    terrasar_meta *tsx = read_terrasar_meta(ancillary);
    g.record.reset(terrasar2meta(tsx));
    FREE(tsx);
    // For TerraSAR-X the vertical flip follows from the orbit direction alone: 'A' flips the
    // lines, and no horizontal flip is set.
    g.flip_vertical = g.record->general->orbit_direction == 'A';
  } else if (uavsar) {
    g.kind = Ancillary::UAVSAR;
    // Tries the MLC parameters first and then GRD, and keeps the first whose lines and samples
    // both fit. If neither fits, the record is left holding the GRD metadata with uavsar_type
    // empty, which ingest_ancillary turns into an error.
    for (const auto &[type, name] : {std::pair{POLSAR_MLC, "MLC"}, std::pair{POLSAR_GRD, "GRD"}}) {
      uavsar_polsar *params = read_uavsar_polsar_params(ancillary, type);
      g.record.reset(uavsar_polsar2meta(params));
      free(params);
      if (close_in_size(lines, g.record->general->line_count) &&
          close_in_size(samples, g.record->general->sample_count)) {
        g.uavsar_type = name;
        break;
      }
    }
  } else {
    qorPrintError("Ancillary file is in an unsupported format (required):\n%s\n", ancillary);
  }
  if (!g.record)
    qorPrintError("Could not read the metadata of the ancillary file:\n%s\n", ancillary);
  return g;
}

// Amplitude of the AirSAR ancillary data at the PolSARpro size: the
// compressed scattering matrix's total power, sqrt(2^b0 (b1 / 254 + 1.5)).
void ingest_airsar_amplitude(const char *ancillary, const std::string &unscaled) {
  Meta meta(import_airsar_meta(ancillary, nullptr, 1));
  if (!meta)
    qorPrintError("Could not read the metadata of the ancillary file:\n%s\n", ancillary);
  // The record must describe one REAL32 band before the first line goes out, because
  // put_float_line is given this record with each line and it is also what gets saved beside the
  // raster.
  meta->general->data_type = REAL32;
  meta->general->band_count = 1;
  strncpy_safe(meta->general->bands, "AMP", sizeof meta->general->bands);
  airsar_header *header = read_airsar_header(ancillary);
  const int64_t offset = header->data_offset;
  FREE(header);
  const int samples = meta->general->sample_count, lines = meta->general->line_count;
  if (samples <= 0 || lines <= 0 || offset < 0)
    qorPrintError("Invalid AirSAR image size or data offset in %s\n", ancillary);
  // The pixels are 10 bytes each; the file must hold the lines before a
  // line buffer of the header's size is made.
  const int64_t room = fileSize(ancillary) - offset;
  // Dividing the room instead of multiplying the header's sizes avoids an overflow on absurd
  // values and counts whole lines. With 1000 samples and 500 lines, 4,999,999 bytes give 499 lines
  // and are refused, while 5,000,000 are enough.
  if (room < 0 || room / 10 / samples < lines)
    qorPrintError("AirSAR data file %s does not hold the %d lines of %d samples its header "
                  "gives from byte %lld.\n",
                  ancillary, lines, samples, static_cast<long long>(offset));
  FILE *in = FOPEN(ancillary, "rb");
  FILE *out = FOPEN((unscaled + ".img").c_str(), "wb");
  std::vector<signed char> bytes(static_cast<size_t>(samples) * 10);
  std::vector<float> amplitude(samples);
  for (int line = 0; line < lines; ++line) {
    FSEEK64(in, offset + static_cast<int64_t>(line) * samples * 10, SEEK_SET);
    FREAD(bytes.data(), 10, samples, in);
    for (int s = 0; s < samples; ++s) {
      // The first byte is the power of two and the second the mantissa, both signed. Bytes 2 and
      // 127 give 127 / 254 + 1.5 = 2.0, times 2^2 = 8, and an amplitude of about 2.83. The
      // mantissa stays above 0.99 even for -128, so the square root never sees a negative number.
      const double power = std::ldexp(bytes[10 * s + 1] / 254.0 + 1.5, bytes[10 * s]);
      amplitude[s] = static_cast<float>(std::sqrt(power));
    }
    put_float_line(out, meta.get(), line, amplitude.data());
    qorLineMeter(line, lines);
  }
  FCLOSE(out);
  FCLOSE(in);
  meta_write(meta.get(), unscaled.c_str());
}

// Reads the image stored under the unscaled base name and writes the result under the output base
// name. A factor below 1 shrinks that direction.
void resample_from(const std::string &unscaled, const char *out_base_name, double range,
                   double azimuth) {
  qorPrintStatus("Resampling with scale factors: %f range, %f azimuth.\n", range, azimuth);
  resample(unscaled.c_str(), out_base_name, range, azimuth);
}

// Writes the ancillary product's amplitude at the PolSARpro size as band 1 of
// the output; returns the multilook flag.
int ingest_ancillary(Geometry &g, const char *ancillary, int lines, int samples,
                     const char *out_base_name) {
  const int record_lines = g.record->general->line_count;
  const int record_samples = g.record->general->sample_count;
  if (record_lines <= 0 || record_samples <= 0)
    qorPrintError("The ancillary file gives no image size:\n%s\n", ancillary);
  double azimuth = 1.0, range = 1.0;
  int multilook = 0;
  if (record_lines != lines || record_samples != samples) {
    // Factors are output size over ancillary size. An ancillary image of 8000 lines by 2000
    // samples against PolSARpro data of 2000 by 2000 gives azimuth 0.25 and range 1.0. The two
    // differ, so the multilook flag is set. Equal factors, such as 0.5 and 0.5, leave it at 0.
    azimuth = static_cast<double>(lines) / record_lines;
    range = static_cast<double>(samples) / record_samples;
    multilook = std::fabs(azimuth - range) > 1e-9;
  }
  const std::string unscaled = std::string(out_base_name) + "_unscale";
  switch (g.kind) {
  case Ancillary::CEOS:
    qorPrintStatus("   Ingesting CEOS data ...\n");
    // Only the CEOS path multiplies the azimuth factor by the look count: 0.25 with 4 looks
    // becomes 1.0. The multilook flag was settled before this and is not affected.
    if (g.record->sar && g.record->sar->azimuth_look_count > 0)
      azimuth *= g.record->sar->azimuth_look_count;
    // The CEOS importer receives the scale factors and the final output name, so this branch needs
    // no unscaled intermediate image. The UAVSAR branch works the same way.
    import_ceos(ancillary, out_base_name, "none", nullptr, &range, &azimuth, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 1, 0);
    break;
  case Ancillary::AIRSAR:
    qorPrintStatus("   Ingesting AirSAR data ...\n");
    ingest_airsar_amplitude(ancillary, unscaled);
    resample_from(unscaled, out_base_name, range, azimuth);
    break;
  case Ancillary::RADARSAT2:
    qorPrintStatus("   Ingesting Radarsat-2 data ...\n");
    import_radarsat2(ancillary, r_AMP, unscaled.c_str(), 1);
    resample_from(unscaled, out_base_name, range, azimuth);
    break;
  case Ancillary::TERRASAR:
    qorPrintStatus("   Ingesting TerraSAR-X data ...\n");
    import_terrasar(ancillary, r_AMP, unscaled.c_str(), 1);
    resample_from(unscaled, out_base_name, range, azimuth);
    break;
  case Ancillary::UAVSAR:
    if (g.uavsar_type.empty())
      qorPrintError("Unsupported UAVSAR data type!\n");
    qorPrintStatus("   Ingesting UAVSAR %s data ...\n", g.uavsar_type.c_str());
    ingest_uavsar_polsar_amp(ancillary, out_base_name, g.uavsar_type.c_str(), &range, &azimuth);
    break;
  }
  return multilook;
}

// Puts the value together byte by byte, so the result does not depend on the byte order of the
// machine. Bytes 00 00 80 3F give 0x3F800000, which is 1.0. Each byte is widened to unsigned
// first, because shifting a high byte by 24 in a signed int would overflow.
float little_endian_float(const unsigned char *p) {
  const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return std::bit_cast<float>(bits);
}

// Linear stretch of a band to 0..255, used when a parameter is stored as bytes for a colour map.
// With min -10 and max 40 the value 15 becomes 25 * 255 / 50 = 127.5. Values outside the range are
// clamped, and NaN or infinity becomes 0.
struct ByteScale {
  bool on = false;
  double min = 0.0, max = 0.0;
  float apply(float v) const {
    if (!std::isfinite(v) || !(max > min))
      return 0.0f; // a constant band maps to 0 instead of dividing by zero
    const double scaled = (v - min) * 255.0 / (max - min);
    return static_cast<float>(std::clamp(scaled, 0.0, 255.0));
  }
};

// Settings shared by all bands of one import. The input size comes from the ENVI header, while the
// output size is taken from the output metadata and may differ by some lines or samples.
struct BandPlan {
  int in_lines, in_samples;
  bool flip_vertical, flip_horizontal;
  bool decibel;
  ByteScale scale;
};

// Appends one PolSARpro band (little-endian floats) to the open output.
void write_band(const std::string &data_file, const BandPlan &plan, FILE *out,
                const meta_parameters *out_meta) {
  FILE *in = FOPEN(data_file.c_str(), "rb");
  const int out_lines = out_meta->general->line_count;
  const int out_samples = out_meta->general->sample_count;
  const size_t line_bytes = static_cast<size_t>(plan.in_samples) * 4;
  std::vector<unsigned char> raw(line_bytes);
  // Sized for the wider of the two images, so that a narrow input leaves zeros on the right and a
  // wide one still fits. An input of 100 samples for an output of 102 ends in two zeros.
  std::vector<float> line(std::max(plan.in_samples, out_samples));
  for (int u = 0; u < std::max(plan.in_lines, out_lines); ++u) {
    std::fill(line.begin(), line.end(), 0.0f);
    if (u < plan.in_lines) {
      const int source = plan.flip_vertical ? plan.in_lines - 1 - u : u;
      FSEEK64(in, static_cast<int64_t>(source) * static_cast<int64_t>(line_bytes), SEEK_SET);
      FREAD(raw.data(), 1, line_bytes, in);
      for (int s = 0; s < plan.in_samples; ++s) {
        float v = little_endian_float(&raw[4 * static_cast<size_t>(s)]);
        // Byte scaling takes precedence over decibels, so a band never gets both.
        if (plan.scale.on)
          v = plan.scale.apply(v);
        else if (plan.decibel)
          v = static_cast<float>(10.0 * std::log10(std::max(static_cast<double>(v), 1e-15)));
        line[s] = v;
      }
      // Only the samples read from the input are reversed. Reversing the whole buffer would move
      // the zero padding to the left edge and shift the data.
      if (plan.flip_horizontal)
        std::reverse(line.begin(), line.begin() + plan.in_samples);
    }
    // Lines beyond the output are dropped; missing ones are written as 0 so
    // that the next band starts where it belongs.
    if (u < out_lines)
      put_float_line(out, out_meta, u, line.data());
    if (u < plan.in_lines)
      qorLineMeter(u, plan.in_lines);
  }
  FCLOSE(in);
}

} // namespace

namespace {

// The files an import writes under its output base name (the product and
// the unscaled ancillary amplitude), removed when the process ends before
// the product is complete.
class OutputsInProgress {
public:
  // Registers the names before the files exist, so that an error during the very first write is
  // covered as well.
  explicit OutputsInProgress(const char *out_base_name) {
    for (const char *suffix : {".img", ".meta", "_unscale.img", "_unscale.meta"})
      files_.push_back(std::string(out_base_name) + suffix);
    for (const std::string &f : files_)
      cleanup_add(f.c_str());
  }
  // Leaving the scope also drops the registrations. Copying is disabled because the destructor of
  // a copy would do so while the import is still writing.
  ~OutputsInProgress() { done(); }
  OutputsInProgress(const OutputsInProgress &) = delete;
  OutputsInProgress &operator=(const OutputsInProgress &) = delete;
  void done() const {
    for (const std::string &f : files_)
      cleanup_forget(f.c_str());
  }

private:
  std::vector<std::string> files_;
};

// The palette of a colour map asked for, checked before any band is read:
// a missing palette ends the import with nothing written, one that is no
// JASC palette is warned about (and left out, as the palette step does).
void check_palette(const char *colormap_name) {
  // Null and an empty name both mean that no colour map was asked for.
  if (!colormap_name || !*colormap_name)
    return;
  const std::string path = palette_file(colormap_name);
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp)
    qorPrintError("The color map %s cannot be applied: its palette\n  %s\ncannot be read (%s).  "
                  "Nothing was imported.\n",
                  colormap_name, path.c_str(), std::strerror(errno));
  const int entries = palette_entries(fp);
  std::fclose(fp);
  if (entries == 0)
    qorPrintWarning("The color map %s (%s) is no JASC palette of 1 to 512 entries:\n"
                    "it is not applied.\n",
                    colormap_name, path.c_str());
}

} // namespace

// The steps depend on their order: everything that can be checked from the input comes before the
// first output byte, the amplitude comes before the PolSARpro bands, and the metadata comes after
// the last band.
void import_polsarpro(const char *input_name, const char *ancillary_file, const char *colormap_name,
                      const char *image_data_type, int db_flag, const char *out_base_name) {
  check_palette(colormap_name);
  const Kind kind = kind_of(image_data_type);
  std::string working = input_name ? input_name : "";
  if (working.empty())
    qorPrintError("No PolSARpro input file given.\n");
  // A matrix may be given as a directory, so its name is left alone. For the other kinds the data
  // file itself is needed: "span" becomes "span.bin", and its header is then looked for as
  // "span.bin.hdr".
  if (kind != Kind::MATRIX) {
    const char *ext = findExt(working.c_str());
    if (!ext || strcasecmp(ext, ".bin") != 0) {
      Text with_bin(appendExt(working.c_str(), ".bin"));
      working = with_bin.get();
    }
  }
  const std::string input_directory = directory_part(working);

  // Validation: the declared kind's recogniser must accept the input.
  char *message = nullptr;
  // These three recognisers run whatever kind was declared, but a refusal matters only for the
  // declared one. The decomposition result is also used further down, for the decibel setting and
  // the band names.
  const int segmentation = isPolsarproSegmentation(working.c_str(), &message);
  settle(segmentation, message, kind == Kind::SEGMENTATION);
  message = nullptr;
  char *decomposition_name = nullptr;
  const int decomposition =
      isPolsarproDecomposition(working.c_str(), &decomposition_name, &message);
  Text decomposition_owned(decomposition_name);
  settle(decomposition, message, kind == Kind::DECOMPOSITION);
  message = nullptr;
  const int parameter = isPolsarproParameter(working.c_str(), &message);
  settle(parameter, message, kind == Kind::PARAMETER);
  std::string matrix, matrix_dir;
  int is_matrix = 0;
  if (kind == Kind::MATRIX) {
    message = nullptr;
    char *matrix_name = nullptr;
    is_matrix = isPolsarproMatrix(working.c_str(), &matrix_name, &message);
    Text matrix_owned(matrix_name);
    settle(is_matrix, message, true);
    matrix = matrix_name;
    matrix_dir = matrix_directory(working);
    const MatrixKind *mk = find_matrix_kind(matrix);
    qorPrintStatus("   Found all elements of the %s matrix %s.\n", mk->kind, matrix.c_str());
    // From here on the first matrix element stands for the whole matrix: its header sets the size
    // that all element files are checked against.
    working = join(matrix_dir, std::string(mk->elements.front()) + ".bin");
  }

  // The header of the (first) data file gives the size.
  std::unique_ptr<envi_header, EnviFree> envi(read_envi((working + ".hdr").c_str()));
  if (!envi)
    qorPrintError("Cannot read the ENVI header %s.hdr\n", working.c_str());
  // The size check and write_band both count on 4 bytes per sample, so another type would be read
  // as wrong values at wrong offsets.
  if (envi->data_type != 4)
    qorPrintError("PolSARpro data file %s holds ENVI data type %d; only 32-bit floats (4) "
                  "can be imported.\n",
                  working.c_str(), envi->data_type);
  const int lines = envi->lines, samples = envi->samples;
  if (lines <= 0 || samples <= 0)
    qorPrintError("Invalid image size in the ENVI header %s.hdr: %d lines, %d samples\n",
                  working.c_str(), lines, samples);
  Meta in_meta(envi2meta(envi.get()));

  // Band files and names.
  std::vector<std::pair<std::string, std::string>> bands; // data file, band name
  if (kind == Kind::MATRIX) {
    // The order of the table is the order of the bands in the output, and each element name serves
    // as both file name and band name.
    for (const char *element : find_matrix_kind(matrix)->elements)
      bands.emplace_back(join(matrix_dir, std::string(element) + ".bin"), element);
  } else if (kind == Kind::DECOMPOSITION) {
    for (const std::string &component : decomposition_components(decomposition_owned.get()))
      bands.emplace_back(input_directory + component + ".bin", component);
  } else {
    bands.emplace_back(working, "");
  }

  // Every band file must hold what the header announces before anything
  // is sized by it.
  const int64_t band_bytes = static_cast<int64_t>(lines) * samples * 4;
  for (const auto &band : bands)
    if (fileSize(band.first.c_str()) < band_bytes)
      qorPrintError("PolSARpro data file (%s) is smaller than its header says\n"
                    "(%d lines of %d samples of 4 bytes).\n",
                    band.first.c_str(), lines, samples);

  // From here on the import writes its output: a fatal error before the
  // record is written removes what it made (a raster without a ".meta"
  // would look like a product).
  const OutputsInProgress made(out_base_name);

  // A projection in the ENVI header is what makes the input geocoded. It decides whether the
  // product stands alone or needs an ancillary file.
  const bool geocoded = in_meta->projection != nullptr;
  const bool has_colormap = colormap_name && *colormap_name;
  // Decibels depend on the recogniser's finding, not on the declared kind, so the flag has no
  // effect on data not recognised as a decomposition.
  BandPlan plan{lines, samples, false, false, decomposition && db_flag, {}};
  Meta out_meta;
  int multilook = 0;
  if (geocoded) {
    out_meta.reset(envi2meta(envi.get()));
    meta_general *general = out_meta->general;
    // Replaces the band names taken from the header. Matrix and decomposition start with an empty
    // list because the band loop appends their names one at a time.
    strncpy_safe(general->bands,
                 kind == Kind::SEGMENTATION || kind == Kind::PARAMETER ? "POLSARPRO" : "",
                 sizeof general->bands);
    strncpy_safe(general->basename, working.c_str(), sizeof general->basename);
    general->data_type = REAL32;
    // Only a geocoded parameter with a colour map is stretched to bytes. The range is taken over
    // the whole file before the first line is converted, so that all lines share one scale.
    if (has_colormap && kind == Kind::PARAMETER) {
      plan.scale.on = true;
      calc_minmax_polsarpro(working.c_str(), &plan.scale.min, &plan.scale.max);
      general->data_type = QOR_BYTE;
    }
  } else {
    if (!ancillary_file || !*ancillary_file)
      qorPrintError("Please add ancillary files to the PolSARpro input files as appropriate\n");
    Geometry g = ancillary_geometry(ancillary_file, lines, samples);
    plan.flip_vertical = g.flip_vertical;
    plan.flip_horizontal = g.flip_horizontal;
    multilook = ingest_ancillary(g, ancillary_file, lines, samples, out_base_name);
    g.record.reset();
    // The ancillary step has written its own metadata under the output name. Reading that back
    // gives the size and band list that the PolSARpro bands are fitted to and appended behind.
    out_meta.reset(meta_read(out_base_name));
    if (!is_matrix && !decomposition)
      append_band(out_meta->general, "POLSARPRO");
  }

  const std::string out_image = std::string(out_base_name) + ".img";
  for (size_t b = 0; b < bands.size(); ++b) {
    const auto &[data_file, name] = bands[b];
    // Only the first band of a geocoded product starts a new file. In the other case the amplitude
    // is already there as band 1, and opening with "wb" would erase it. Append mode writes at the
    // end of the file, which is why write_band must put out exactly the output's number of lines.
    FILE *out = FOPEN(out_image.c_str(), b == 0 && geocoded ? "wb" : "ab");
    if (kind == Kind::MATRIX)
      qorPrintStatus("\n   Ingesting PolSARPro matrix file (%s) ...\n", data_file.c_str());
    else if (kind == Kind::DECOMPOSITION)
      qorPrintStatus("\n   Ingesting PolSARPro decomposition file (%s) ...\n", data_file.c_str());
    else
      qorPrintStatus("\n   Ingesting PolSARPro data (%s) ...\n", data_file.c_str());
    if (kind == Kind::MATRIX || kind == Kind::DECOMPOSITION)
      append_band(out_meta->general, name);
    if (plan.flip_horizontal)
      qorPrintStatus("   Data will be flipped horizontally while ingesting!\n");
    if (plan.flip_vertical)
      qorPrintStatus("   Data will be flipped vertically while ingesting!\n");
    write_band(data_file, plan, out, out_meta.get());
    FCLOSE(out);
  }
  if (has_colormap)
    apply_polsarpro_palette_to_metadata(colormap_name, out_meta.get());

  meta_general *general = out_meta->general;
  // Not each record has a SAR block, so the flag is stored only where there is one.
  if (out_meta->sar)
    out_meta->sar->multilook = multilook;
  general->image_data_type = output_image_data_type(kind, matrix);
  if (kind == Kind::SEGMENTATION && out_meta->projection)
    strncpy_safe(general->bands, "POLSARPRO", sizeof general->bands);
  // Counts the amplitude band in front of data that is not geocoded: nine matrix elements give 9
  // when geocoded and 10 otherwise.
  general->band_count = static_cast<int>(bands.size()) + (geocoded ? 0 : 1);
  // The record is written before the cleanup registrations are dropped, so a failure while writing
  // it still removes the raster.
  meta_write(out_meta.get(), out_base_name);
  made.done();
}

// Format numbers start at 1: 1 gives "STF", 13 "POLSARPRO" and 14 "GAMMA". Anything outside 1 to
// 14 gives "UNKNOWN", as do the gaps in the table, so new entries have to keep the positions. The
// strings are static and must not be freed.
const char *input_format_to_str(int input_format) {
  static const char *const kNames[] = {
      "STF", "CEOS",    "GENERIC GEOTIFF", "BIL",     "GRIDFLOAT", "AIRSAR",    "UNKNOWN",
      "VP",  "JAXA_L0", "ALOS_MOSAIC",     "UNKNOWN", "UNKNOWN",   "POLSARPRO", "GAMMA"};
  constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
  return input_format >= 1 && input_format <= kCount ? kNames[input_format - 1] : "UNKNOWN";
}
