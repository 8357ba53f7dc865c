// GAMMA import: the main image (intensity or complex), an interferogram and
// a coherence image as bands of one internal product, and the InSAR block of
// an interferometric pair from the slave parameters and the baseline file.

#include "import_products.h"

#include "c2p.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "products_internal.h"
#include "raw_lines_internal.h"

using namespace qor_products;

namespace {

// The speed of light of the GAMMA translation, m/s.
constexpr double kSpeedOfLight = 299792456.2;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

bool named(const char *name) {
  return name && *name;
}

std::string first_line(const char *file) {
  File fp(FOPEN(file, "r"));
  std::string line;
  qor_read_line(fp.get(), line);
  return line;
}

// A raster must hold at least lines x bytes_per_line bytes; checked before
// the output is created, so that a short file leaves no partial product. A
// longer file is read from its start, with a warning: it may hold samples of
// another type than the parameter file says.
void require_raster_size(const char *file, int lines, int samples, int bytes_per_sample,
                         const char *sample_type) {
  const int64_t need = static_cast<int64_t>(lines) * samples * bytes_per_sample;
  const int64_t have = fileSize(file);
  if (have < need)
    qorPrintError("%s holds %lld bytes, fewer than the %lld bytes of %d lines of %d samples.\n",
                  file, static_cast<long long>(have), static_cast<long long>(need), lines, samples);
  if (have > need)
    qorPrintWarning("%s holds %lld bytes, more than the %lld bytes of %d lines of %d %s "
                    "samples;\nonly the first %lld bytes are read.\n",
                    file, static_cast<long long>(have), static_cast<long long>(need), lines,
                    samples, sample_type, static_cast<long long>(need));
}

// The complex samples of a GAMMA file: big-endian float pairs (FCOMPLEX) or
// 16-bit integer pairs (SCOMPLEX).
enum class ComplexSamples { Float, Short };

std::size_t complex_sample_bytes(ComplexSamples kind) {
  return kind == ComplexSamples::Float ? 8 : 4;
}

// Sample i of a line of complex pairs.
void load_pair(const unsigned char *in, std::size_t i, ComplexSamples kind, float &re, float &im) {
  if (kind == ComplexSamples::Float) {
    re = load_be_float(in + 8 * i);
    im = load_be_float(in + 8 * i + 4);
    return;
  }
  const unsigned char *p = in + 4 * i;
  re = static_cast<std::int16_t>((p[0] << 8) | p[1]);
  im = static_cast<std::int16_t>((p[2] << 8) | p[3]);
}

// Complex pairs to big-endian amplitudes and, when `phase` is set, phases,
// in float.
void to_amplitude_phase(const unsigned char *in, std::size_t n, ComplexSamples kind,
                        unsigned char *amp, unsigned char *phase) {
  std::vector<float> a(n), p(n);
  for (std::size_t i = 0; i < n; ++i) {
    float re = 0.0f, im = 0.0f;
    load_pair(in, i, kind, re, im);
    if (re == 0.0f && im == 0.0f) {
      a[i] = p[i] = 0.0f;
    } else {
      a[i] = std::sqrt(re * re + im * im);
      p[i] = std::atan2(im, re);
    }
  }
  store_be_floats(a.data(), n, amp);
  if (phase)
    store_be_floats(p.data(), n, phase);
}

// Complex lines of `file` (geometry of `out`) to the amplitude band and,
// with `with_phase`, the phase band after it.
void write_complex_bands(const char *file, FILE *out_fp, const meta_parameters *out, int amp_band,
                         ComplexSamples kind = ComplexSamples::Float, bool with_phase = true) {
  const std::size_t samples = static_cast<std::size_t>(out->general->sample_count);
  File fp(FOPEN(file, "rb"));
  const int both[] = {amp_band, amp_band + 1};
  const std::span<const int> bands(both, with_phase ? 2 : 1);
  convert_raw_lines(fp.get(), samples * complex_sample_bytes(kind), out_fp, out, bands,
                    [&](const unsigned char *raw, int count, unsigned char *stored) {
                      const std::size_t n = samples * static_cast<std::size_t>(count);
                      to_amplitude_phase(raw, n, kind, stored,
                                         with_phase ? stored + 4 * n : nullptr);
                    });
}

// Float lines of `file` to one band, square-rooted for an intensity.
void write_float_band(const char *file, FILE *out_fp, const meta_parameters *out, int band,
                      bool intensity) {
  const std::size_t samples = static_cast<std::size_t>(out->general->sample_count);
  File fp(FOPEN(file, "rb"));
  const int bands[] = {band};
  convert_raw_lines(fp.get(), samples * 4, out_fp, out, bands,
                    [&](const unsigned char *raw, int count, unsigned char *stored) {
                      const std::size_t n = samples * static_cast<std::size_t>(count);
                      if (intensity)
                        be_float_sqrt(raw, n, stored); // a negative intensity gives NaN
                      else
                        std::memcpy(stored, raw, 4 * n); // stored as read
                    });
}

// The value of the first line that starts with `key` (blanks trimmed), or
// empty.
std::string par_value(const char *file, std::string_view key) {
  File fp(FOPEN(file, "r"));
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    std::string_view word = trim(line);
    if (word.starts_with(key))
      return std::string(trim(word.substr(key.size())));
  }
  return {};
}

// What the main image's samples are, from the parameter file's
// "image_format:" (the -cpx_gamma flag decides for a file without one).
struct MainImage {
  bool complex = false;
  ComplexSamples kind = ComplexSamples::Float;
  const char *type = "FLOAT"; // the format word, for messages
};

MainImage main_image(const char *par_file, const std::string &kind_line, int complex_flag) {
  MainImage image;
  image.complex = complex_flag != 0;
  image.type = image.complex ? "FCOMPLEX" : "FLOAT";
  if (kind_line.find("ISP") == std::string::npos)
    return image; // the MSP import reads an amplitude image
  std::string format = par_value(par_file, "image_format:");
  format = format.substr(0, format.find_first_of(" \t"));
  if (format.empty())
    return image;
  if (strcmp_case(format.c_str(), "FCOMPLEX") == 0) {
    image = MainImage{true, ComplexSamples::Float, "FCOMPLEX"};
  } else if (strcmp_case(format.c_str(), "SCOMPLEX") == 0) {
    image = MainImage{true, ComplexSamples::Short, "SCOMPLEX"};
  } else if (strcmp_case(format.c_str(), "FLOAT") == 0) {
    if (complex_flag)
      qorPrintError("Metadata file (%s) gives the image format FLOAT: the image is not complex,\n"
                    "and -cpx_gamma (a complex image as two bands) does not apply to it.\n",
                    par_file);
    image = MainImage{false, ComplexSamples::Float, "FLOAT"};
  } else {
    qorPrintError("Metadata file (%s) gives the image format %s, which this import does not "
                  "read\n(it reads FCOMPLEX, SCOMPLEX and FLOAT images).\n",
                  par_file, format.c_str());
  }
  return image;
}

// The "date:" of a parameter file; false when it has none that is usable.
bool read_par_date(const char *file, calendar_date &date) {
  File fp(FOPEN(file, "r"));
  std::string line;
  bool found = false;
  while (qor_read_line(fp.get(), line)) {
    std::string_view word = trim(line);
    if (!word.starts_with("date:"))
      continue;
    int d[3] = {META_UNSET_INT, META_UNSET_INT, META_UNSET_INT};
    found = scan_ints(line.c_str() + line.find(':') + 1, d, 3) == 3;
    date = calendar_date{d[0], d[1], d[2]};
  }
  return found && date.year >= 1536 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= 31;
}

// The number after "key" of a parameter file (its last line that gives the
// key); NaN when the file has none.
double read_par_number(const char *file, std::string_view key) {
  File fp(FOPEN(file, "r"));
  std::string line;
  double value = META_UNSET_DOUBLE;
  while (qor_read_line(fp.get(), line)) {
    std::string_view word = trim(line);
    if (!word.starts_with(key))
      continue;
    const std::string rest(word.substr(key.size()));
    const char *p = rest.c_str();
    double v = META_UNSET_DOUBLE;
    if (scan_double(p, v))
      value = v;
  }
  return value;
}

// "key %lf %lf %lf" at the start of a line, in the manner of scanf.
bool scan_baseline_line(FILE *fp, std::string_view key, double out[3]) {
  std::string line;
  if (!qor_read_line(fp, line) || line.compare(0, key.size(), key) != 0)
    return false;
  return scan_doubles(line.c_str() + key.size(), out, 3) == 3;
}

struct Baseline {
  double c, n, c_rate, n_rate;
};

void put_baseline(meta_insar *insar, const Baseline &b, double theta) {
  const double s = std::sin(theta), c = std::cos(theta);
  insar->baseline_length = std::sqrt(b.c * b.c + b.n * b.n);
  insar->baseline_parallel = b.c * s - b.n * c;
  insar->baseline_parallel_rate = b.c_rate * s - b.n_rate * c;
  insar->baseline_perpendicular = b.c * c + b.n * s;
  insar->baseline_perpendicular_rate = b.c_rate * c + b.n_rate * s;
}

void make_insar_block(meta_parameters *out, const meta_parameters *in, const char *par_file,
                      const char *slave_par_file, const char *baseline_file) {
  meta_insar *insar = meta_insar_init();
  FREE(out->insar);
  out->insar = insar;
  std::strcpy(insar->processor, "GAMMA");
  Text master(get_basename(par_file)), slave(get_basename(slave_par_file));
  strncpy_safe(insar->master_image, master.get(), sizeof insar->master_image);
  strncpy_safe(insar->slave_image, slave.get(), sizeof insar->slave_image);

  const double line = out->general->line_count / 2, sample = out->general->sample_count / 2;
  insar->center_look_angle = meta_look(out, line, sample) * kRadToDeg;
  const double theta = insar->center_look_angle * kDegToRad;
  insar->doppler = in->sar->range_doppler_coefficients[0];
  insar->doppler_rate = in->sar->range_doppler_coefficients[1] * in->general->y_pixel_size;

  File fp(FOPEN(baseline_file, "r"));
  double initial[3], initial_rate[3];
  if (scan_baseline_line(fp.get(), "initial_baseline(TCN):", initial) &&
      scan_baseline_line(fp.get(), "initial_baseline_rate:", initial_rate)) {
    put_baseline(insar, Baseline{initial[1], initial[2], initial_rate[1], initial_rate[2]}, theta);
    double precise[3], precise_rate[3];
    if (scan_baseline_line(fp.get(), "precision_baseline(TCN):", precise) &&
        scan_baseline_line(fp.get(), "precision_baseline_rate:", precise_rate) &&
        std::fabs(precise[1]) > 1e-9 && std::fabs(precise[2]) > 1e-9)
      put_baseline(insar, Baseline{precise[1], precise[2], precise_rate[1], precise_rate[2]},
                   theta);
  } else {
    qorPrintWarning("Baseline file %s does not begin with the initial baseline and its rate;\n"
                    "the baseline is left unset.\n",
                    baseline_file);
  }

  calendar_date master_date{}, slave_date{};
  if (read_par_date(par_file, master_date) && read_par_date(slave_par_file, slave_date)) {
    clock_time midnight{0, 0, 0.0};
    const double seconds = date_difference(&master_date, &midnight, &slave_date, &midnight);
    insar->baseline_temporal = static_cast<int>(seconds / 86400.0 + 0.5);
  } else {
    qorPrintWarning("The parameter files %s and %s do not both give a date;\n"
                    "the temporal baseline is left unset.\n",
                    par_file, slave_par_file);
  }

  // B_crit = tan(incidence) * R * lambda * B / c, with B the range (chirp)
  // bandwidth in Hz of the parameter file.
  const double range_bandwidth = read_par_number(par_file, "chirp_bandwidth:");
  insar->baseline_critical = std::tan(meta_incid(out, line, sample)) *
                             meta_get_slant(out, line, sample) * out->sar->wavelength *
                             range_bandwidth / kSpeedOfLight;
}

// The image size of a parameter record; a size the file cannot describe
// ends the import.
void require_image_size(const meta_parameters *meta, const char *par_file) {
  if (meta->general->line_count <= 0 || meta->general->sample_count <= 0)
    qorPrintError("Metadata file (%s) gives no image size (%d lines of %d samples).\n", par_file,
                  meta->general->line_count, meta->general->sample_count);
}

} // namespace

meta_parameters *meta_read_gamma(const char *par_file, int complex_flag) {
  const std::string kind = first_line(par_file);
  if (kind.find("ISP") == std::string::npos && kind.find("MSP") == std::string::npos &&
      kind.find("DEM/MAP") != std::string::npos)
    qorPrintError("Metadata file (%s) is a GAMMA DEM/MAP parameter file (the map grid of a\n"
                  "DEM or a geocoded image), which this import does not read: it reads the\n"
                  "ISP image parameter files and MSP processing parameter files of SAR images.\n",
                  par_file);
  Meta meta;
  if (kind.find("ISP") != std::string::npos)
    meta.reset(
        meta_read_gamma_isp(par_file, "FLOAT", complex_flag ? "COMPLEX_IMAGE" : "INSAR_STACK"));
  else if (kind.find("MSP") != std::string::npos)
    meta.reset(meta_read_gamma_msp(par_file, "FLOAT", "AMPLITUDE_IMAGE"));
  else
    qorPrintError("Metadata file (%s) is not in Gamma format\n", par_file);
  require_image_size(meta.get(), par_file);
  return meta.release();
}

void import_gamma(const char *data_file, const char *par_file, const char *slave_par_file,
                  const char *interferogram_file, const char *coherence_file,
                  const char *baseline_file, int complex_flag, const char *out_base) {
  std::string report;
  char text[1200];
  if (!fileExists(data_file)) {
    std::snprintf(text, sizeof text,
                  complex_flag ? "Missing complex image file (%s)\n"
                               : "Missing amplitude image file (%s)\n",
                  data_file);
    report += text;
  }
  if (!fileExists(par_file)) {
    std::snprintf(text, sizeof text, "Missing metadata file (%s)\n", par_file);
    report += text;
  }
  if (!report.empty())
    qorPrintError("Could not find all files!\n%s\n", report.c_str());

  const bool with_interferogram = !complex_flag && named(interferogram_file);
  const bool with_coherence = !complex_flag && named(coherence_file);

  const std::string kind = first_line(par_file);
  const MainImage image = main_image(par_file, kind, complex_flag);
  Meta in(meta_read_gamma(par_file, complex_flag));
  Meta out(meta_copy(in.get()));
  meta_general *g = out->general;
  const int lines = g->line_count, samples = g->sample_count;

  // Every input is checked before the output is created (a named optional
  // file that is missing ends the import here).
  require_raster_size(data_file, lines, samples,
                      image.complex ? static_cast<int>(complex_sample_bytes(image.kind)) : 4,
                      image.type);
  if (with_interferogram)
    require_raster_size(interferogram_file, lines, samples, 8, "FCOMPLEX");
  if (with_coherence)
    require_raster_size(coherence_file, lines, samples, 4, "FLOAT");

  Text img_name(appendExt(out_base, ".img"));
  File out_fp(FOPEN(img_name.get(), "wb"));
  std::string bands;
  if (complex_flag) {
    qorPrintStatus("\nWriting complex image...\n");
    g->band_count = 2;
    write_complex_bands(data_file, out_fp.get(), out.get(), 0, image.kind);
    bands = "AMP,PHASE";
  } else {
    qorPrintStatus("Writing amplitude image ...\n");
    g->band_count = 1 + (with_interferogram ? 2 : 0) + (with_coherence ? 1 : 0);
    // A complex image gives its amplitude, an intensity image its square
    // root.
    if (image.complex)
      write_complex_bands(data_file, out_fp.get(), out.get(), 0, image.kind, false);
    else
      write_float_band(data_file, out_fp.get(), out.get(), 0, true);
    bands = "AMP";
    int coherence_band = 1;
    if (with_interferogram) {
      qorPrintStatus("\nWriting interferogram ...\n");
      write_complex_bands(interferogram_file, out_fp.get(), out.get(), 1);
      bands += ",INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE";
      coherence_band = 3;
    }
    if (with_coherence) {
      qorPrintStatus("\nWriting coherence image ...\n");
      write_float_band(coherence_file, out_fp.get(), out.get(), coherence_band, false);
      bands += ",COHERENCE";
    }
  }
  out_fp.reset();
  strncpy_safe(g->bands, bands.c_str(), sizeof g->bands);

  if (named(slave_par_file) && named(baseline_file))
    make_insar_block(out.get(), in.get(), par_file, slave_par_file, baseline_file);

  meta_write(out.get(), img_name.get());
}

void import_gamma_msp(const char *data_file, const char *par_file, const char *data_type,
                      const char *image_data_type, const char *out_base) {
  Meta meta(meta_read_gamma_msp(par_file, data_type, image_data_type));
  require_image_size(meta.get(), par_file);
  const meta_general *g = meta->general;
  require_raster_size(data_file, g->line_count, g->sample_count,
                      data_type2sample_size(g->data_type), data_type);
  Text img_name(appendExt(out_base, ".img"));
  meta_write(meta.get(), img_name.get());
  fileCopy(data_file, img_name.get());
}

void import_gamma_isp(const char *data_file, const char *par_file, const char *data_type,
                      const char *image_data_type, int complex_flag, int multilook_flag,
                      const char *out_base) {
  Meta meta(meta_read_gamma_isp(par_file, data_type, image_data_type));
  require_image_size(meta.get(), par_file);
  const meta_general *g = meta->general;
  require_raster_size(data_file, g->line_count, g->sample_count,
                      data_type2sample_size(g->data_type), data_type);
  const bool complex_data = g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64;
  Text img_name(appendExt(out_base, ".img"));
  if (!complex_data || (complex_flag && !multilook_flag)) {
    meta_write(meta.get(), img_name.get());
    fileCopy(data_file, img_name.get());
    return;
  }
  // The complex data's record beside the output, for the conversion only.
  Text base(stripExt(out_base));
  const std::string cpx_meta = std::string(base.get()) + "_cpx.meta";
  meta_write(meta.get(), cpx_meta.c_str());
  c2p_ext(data_file, cpx_meta.c_str(), img_name.get(), multilook_flag, 0);
  remove_file(cpx_meta.c_str());
}
