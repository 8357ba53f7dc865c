// Level-1 band pass of the CEOS import: detected and complex samples with
// radiometry, incidence-angle look-up tables and the ERS-2 gain fix.

#include "ceos_import_internal.h"

#include "calibrate.h"
#include "caplib.h"
#include "ceos.h"
#include "cla.h"
#include "date_time.h"
#include "log.h"
#include "multilook_geometry.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_util.h"
#include "raster_lines.h"
#include "sar_geometry.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Imports one band of a CEOS level-1 product into the output image and its metadata. The pass
// settles sample type, radiometry, look counts and band names on the record, checks the data
// file's geometry, then reads lines in order, decodes big-endian samples to floats, calibrates or
// multilooks them and writes the band. The open output file is shared by successive passes through
// file-level state: band 1 opens it and the last band closes it. Passes for several bands must
// therefore run in band order. The same code also reads the angle look-up tables, picks one for a
// scene and computes the ERS-2 gain.
constexpr double kDegPerRad = 57.29577951308232;

// The output image of the import in progress.
FILE *g_out = nullptr;
// Tells "closed after the last band" from "not opened yet", since the handle is null in both
// cases. A band above 1 that arrives after the close is refused instead of overwriting the
// finished image.
bool g_out_closed = false;

// Bytes of one pixel in the input file, so a complex type counts both parts: COMPLEX_INTEGER16
// gives 4. An unlisted type gives 0, which the pass turns into a fatal error before reading.
int sample_bytes_of(data_type_t t) {
  switch (t) {
  case QOR_BYTE:
    return 1;
  case INTEGER16:
  case COMPLEX_BYTE:
    return 2;
  case INTEGER32:
  case REAL32:
  case COMPLEX_INTEGER16:
    return 4;
  case REAL64:
  case COMPLEX_INTEGER32:
  case COMPLEX_REAL32:
    return 8;
  case COMPLEX_REAL64:
    return 16;
  }
  return 0;
}

const char *type_name(data_type_t t) {
  switch (t) {
  case QOR_BYTE:
    return "BYTE";
  case INTEGER16:
    return "INTEGER16";
  case INTEGER32:
    return "INTEGER32";
  case REAL32:
    return "REAL32";
  case REAL64:
    return "REAL64";
  case COMPLEX_BYTE:
    return "COMPLEX_BYTE";
  case COMPLEX_INTEGER16:
    return "COMPLEX_INTEGER16";
  case COMPLEX_INTEGER32:
    return "COMPLEX_INTEGER32";
  case COMPLEX_REAL32:
    return "COMPLEX_REAL32";
  case COMPLEX_REAL64:
    return "COMPLEX_REAL64";
  }
  return "???";
}

uint16_t be16(const unsigned char *b) {
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
// Each byte is widened to unsigned before the shift; a first byte of 0x80 or more shifted by 24 as
// a plain int would run into the sign bit.
uint32_t be32u(const unsigned char *b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
uint64_t be64u(const unsigned char *b) {
  return (uint64_t(be32u(b)) << 32) | be32u(b + 4);
}

// Value k (a real value, or one part of a complex pair) of a line.
float value_at(const unsigned char *b, data_type_t t, std::size_t k) {
  switch (t) {
  case QOR_BYTE:
  case COMPLEX_BYTE:
    return b[k];
  case INTEGER16:
    // Real 16-bit samples are unsigned and the complex parts below are signed: the bytes FF FF
    // give 65535 here and -1 there.
    return be16(b + 2 * k);
  case COMPLEX_INTEGER16:
    return static_cast<int16_t>(be16(b + 2 * k));
  case INTEGER32:
  case COMPLEX_INTEGER32:
    // The bits are read as signed before the conversion. A float holds whole numbers exactly only
    // up to 2^24, so larger samples are rounded.
    return static_cast<float>(static_cast<int32_t>(be32u(b + 4 * k)));
  case REAL32:
  case COMPLEX_REAL32: {
    uint32_t u = be32u(b + 4 * k);
    float f;
    // Copies the bit pattern, already put in host order by the shifts, into the float; a cast
    // would convert the integer's value instead.
    std::memcpy(&f, &u, 4);
    return f;
  }
  case REAL64:
  case COMPLEX_REAL64: {
    uint64_t u = be64u(b + 8 * k);
    double d;
    std::memcpy(&d, &u, 8);
    return static_cast<float>(d);
  }
  }
  return 0.0f;
}

// The first `count` values of a line (parts of complex pairs counted
// singly), the type chosen once per line.
template <class F> void decode_each(const unsigned char *b, std::size_t count, float *out, F f) {
  // The decoder is a template argument, so the loop for a common type carries no type switch for
  // each sample.
  for (std::size_t k = 0; k < count; ++k)
    out[k] = f(b, k);
}

// Here count is the number of values, not pixels: a complex line of 5000 pixels needs 10000 and
// the same room in out. The types without a loop of their own go through value_at and give the
// same values more slowly.
void decode_values(const unsigned char *b, data_type_t t, std::size_t count, float *out) {
  switch (t) {
  case QOR_BYTE:
  case COMPLEX_BYTE:
    decode_each(b, count, out, [](const unsigned char *p, std::size_t k) { return float(p[k]); });
    break;
  case INTEGER16:
    decode_each(b, count, out,
                [](const unsigned char *p, std::size_t k) { return float(be16(p + 2 * k)); });
    break;
  default:
    for (std::size_t k = 0; k < count; ++k)
      out[k] = value_at(b, t, k);
  }
}

// Relies on the enum's order: COMPLEX_BYTE has to stay the first complex type, with no real type
// after it.
bool is_complex(data_type_t t) {
  return t >= COMPLEX_BYTE;
}

// Compares only as many characters as the prefix has, so a processor name with a version behind it
// still matches.
bool begins_case(const char *text, const char *prefix) {
  return strncmp_case(text, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

// One value by the radiometry; a zero in a decibel band is no-data.
float radiometric_value(const meta_parameters *meta, int radiometry, float v, float theta, int i,
                        const char *band) {
  switch (radiometry) {
  case r_AMP:
    return v;
  // Amplitude to power: a sample of 12 becomes 144.
  case r_POWER:
    return v * v;
  case r_SIGMA:
  case r_BETA:
  case r_GAMMA:
    return get_cal_dn(meta, theta, i, v, band, 0);
  case r_SIGMA_DB:
  case r_BETA_DB:
  case r_GAMMA_DB:
    // Zero has no logarithm, so it is caught before the decibel calibration and marked with the
    // record's no-data value.
    if (v == 0.0f)
      return static_cast<float>(meta->general->no_data);
    return get_cal_dn(meta, theta, i, v, band, 1);
  default:
    return v;
  }
}

// Applies the result of get_ers2_gain_adj, which is an offset for decibel bands and a factor for
// linear ones, so the two must choose by the same radiometry. Amplitude is left as it is. With a
// gain of 1.5, a value of -10 dB becomes -8.5 and a linear 0.2 becomes 0.3.
float apply_gain(float value, float g, int radiometry, bool enabled) {
  if (!enabled || radiometry == r_AMP)
    return value;
  // The range test needs the three decibel radiometries to stay next to each other in the enum,
  // with sigma first and gamma last.
  if (radiometry >= r_SIGMA_DB && radiometry <= r_GAMMA_DB)
    return value + g;
  return value * g;
}

void append_band_list(meta_parameters *meta, const char *text) {
  char *bands = meta->general->bands;
  const std::size_t have = std::strlen(bands), room = sizeof meta->general->bands;
  // The 1 is for the terminating zero: a list of 5 characters and a text of 3 need 9 bytes. The
  // check must precede strcat, which does not know the size of the field.
  if (have + std::strlen(text) + 1 > room)
    qorPrintError("Band list too long for the metadata: %s%s\n", bands, text);
  std::strcat(bands, text);
}

} // namespace

// ---- descriptor geometry ------------------------------------------------------

ceos_line_geometry ceos_data_geometry(const char *dataName, int samples, int lines,
                                      int sample_bytes, bool optical_layout) {
  ceos_line_geometry g;
  IOF_VFDR d{};
  // The layout has to match the product, because it selects both the descriptor reader and whether
  // the prefix and suffix counts widen the margins below.
  int found = optical_layout ? get_ALOS_optical_ifiledr(dataName, &d) : get_ifiledr(dataName, &d);
  if (found != 1)
    qorPrintError("The data file %s has no image file descriptor\n", dataName);
  g.left = d.lbrdrpxl + (optical_layout ? d.predata : 0);
  g.right = d.rbrdrpxl + (optical_layout ? d.sufdata : 0);
  const int64_t first = firstRecordLen(dataName);
  const int64_t size = fileSize(dataName);
  if (samples <= 0 || lines <= 0)
    qorPrintError("The metadata of %s give %d lines of %d samples\n", dataName, lines, samples);
  // This has to come before the size arithmetic: a negative margin would make a line look shorter
  // than it is and let it pass the record check.
  if (d.reclen <= 12 || d.bytgroup != sample_bytes || g.left < 0 || g.right < 0)
    qorPrintError("The image file descriptor of %s does not fit its samples: record length "
                  "%d, %d bytes per sample (%d expected), borders %d and %d, %d samples\n",
                  dataName, d.reclen, d.bytgroup, sample_bytes, g.left, g.right, samples);
  // Computed in 64 bits, margins included, so that large counts in a damaged descriptor cannot
  // overflow before they are compared with the record length.
  const int64_t line_bytes = (int64_t(samples) + g.left + g.right) * sample_bytes;
  if (line_bytes > int64_t(d.reclen) - 12)
    qorPrintError("A record of %d bytes cannot hold %d samples with borders %d and %d "
                  "(%d bytes each) in %s\n",
                  d.reclen, samples, g.left, g.right, sample_bytes, dataName);
  g.reclen = d.reclen;
  g.samples = samples;
  g.lines = lines;
  // Pixels and margins are taken to fill the end of a record, so the start is found by counting
  // back from there. With a first record and line records of 10012 bytes and 5000 two-byte samples
  // without margins, it is 10012 + 10012 - 10000 = 10024, 12 bytes into the first line's record.
  g.first = first + d.reclen - line_bytes + int64_t(g.left) * sample_bytes;
  // Lines start after the first record, and the last one must lie wholly inside the file. This
  // check lets the reader fetch any line below the count without testing the file size again.
  if (first <= 0 || first + int64_t(lines) * d.reclen > size)
    qorPrintError("The data file %s holds fewer than %d records of %d bytes\n", dataName, lines,
                  d.reclen);
  return g;
}

ceos_line_reader::ceos_line_reader(FILE *fp, const ceos_line_geometry &g, int sample_bytes)
    : fp_(fp), g_(g), sample_bytes_(sample_bytes) {}

// Serves a line from the block in memory if it is there, otherwise reads a new block starting at
// it. With records of 10012 bytes, a sequential miss reads 4194304 / 10012 = 418 lines at once.
// The pointer leads into the shared buffer, which the next miss overwrites.
const unsigned char *ceos_line_reader::line(int y) {
  const std::size_t line_bytes = static_cast<std::size_t>(g_.samples) * sample_bytes_;
  const bool sequential = y == next_;
  next_ = y + 1;
  if (count_ > 0 && y >= first_ && y < first_ + count_)
    return block_.data() + static_cast<std::size_t>(y - first_) * g_.reclen;
  // Records of about 4 MiB from y on, none past the lines the file was
  // checked to hold; one record when the lines do not come in order.
  constexpr int64_t kBlockBytes = int64_t{4} << 20;
  int n = 1;
  if (sequential && y >= 0 && y < g_.lines)
    n = static_cast<int>(
        std::clamp<int64_t>(kBlockBytes / std::max<int64_t>(g_.reclen, 1), 1, g_.lines - y));
  // The last record is read only to the end of its samples. As the read begins inside a record, n
  // full record lengths would run past that record, and at the last line past the end of the file.
  const std::size_t bytes = static_cast<std::size_t>(n - 1) * g_.reclen + line_bytes;
  if (block_.size() < bytes)
    block_.resize(bytes);
  // The block counts as empty until the new read is through, so a read that does not complete
  // cannot leave old line numbers attached to new bytes.
  count_ = 0;
  FSEEK64(fp_, g_.first + int64_t(y) * g_.reclen, SEEK_SET);
  FREAD(block_.data(), 1, bytes, fp_);
  first_ = y;
  count_ = n;
  return block_.data();
}

// ---- small services --------------------------------------------------------------

float get_ers2_gain_adj(const meta_general *general, radiometry_t radiometry) {
  // The correction follows from the days between the acquisition and the reference date, through a
  // piecewise linear fit in decibels. At 1000 days e is 0.0023 - 1.8 = -1.7977, which gives +1.80
  // dB for decibel bands or a factor of 10^0.17977, about 1.51, for linear ones.
  calendar_date d, ref{1995, 4, 21};
  clock_time t, reft{0, 0, 0.0};
  parse_DMYdate(general->acquisition_date, &d, &t);
  const double days = std::fabs(date_difference(&d, &t, &ref, &reft)) / 24.0 / 60.0 / 60.0;
  double e;
  if (days < 2082)
    e = 0.0023 - 0.0018 * days;
  else if (days < 2869)
    e = 0.9296 - 0.002247 * days;
  else
    e = 3 - 0.3323 - 0.0018 * days;
  if (radiometry >= r_SIGMA_DB && radiometry <= r_GAMMA_DB) {
    qorPrintStatus("ERS2 Gain Adjustment: %.2f (constant adjustment)\n", -e);
    return static_cast<float>(-e);
  }
  // The zero is no factor; apply_gain passes amplitude through without using it.
  if (radiometry == r_AMP)
    return 0.0f;
  const double f = std::pow(10.0, -e / 10.0);
  qorPrintStatus("ERS2 Gain Adjustment: %.2f (constant scale factor)\n", f);
  return static_cast<float>(f);
}

// Evaluates a cubic-style polynomial in line and sample; c must hold 11 coefficients. The pass
// uses the result as radians. Line and sample become doubles first, as products such as l * l * s
// * s soon leave the range a float holds exactly.
double quadratic_2_incidence_angle(int64_t line, int64_t sample, const float *c) {
  const double l = static_cast<double>(line), s = static_cast<double>(sample);
  return c[0] + c[1] * l + c[2] * s + c[3] * l * l + c[4] * l * s + c[5] * s * s +
         c[6] * l * l * s + c[7] * l * s * s + c[8] * l * l * s * s + c[9] * l * l * l +
         c[10] * s * s * s;
}

int is_alos_palsar_1_5_plus(const char *inDataName) {
  ceos_description *ceos = get_ceos_description(inDataName, REPORT_LEVEL_STATUS);
  // The answer is taken before the description is freed, because it reads two of its fields.
  const int r = ceos->sensor == PALSAR && ceos->product == SGI;
  FREE(ceos);
  return r;
}

// ---- look-up tables ----------------------------------------------------------------

namespace {

// One-based number of the entry nearest to t, or 0 for an empty table or a t at least 1e8 away
// from the first angle. It walks on only while the next entry is nearer, which relies on rising
// angles. For 20, 25, 30 and t = 26 it stops at 25 and returns 2.
int nearest_after(const double *angle, int n, double t) {
  if (n <= 0 || std::fabs(t - angle[0]) >= 1e8)
    return 0;
  int k = 0;
  while (k + 1 < n && std::fabs(angle[k + 1] - t) < std::fabs(angle[k] - t))
    ++k;
  return k + 1;
}

} // namespace

// Reads pairs of incidence angle in degrees and factor, and hands both arrays to the caller, who
// must free them. min and max receive the one-based entries nearest to the smallest and largest
// incidence angle at the scene's corners. A bad entry or an empty table ends the process.
void read_cal_lut(const meta_parameters *meta, const char *lutName, double **incid_table,
                  double **lut_table, int *min, int *max, int *entries) {
  auto *angle = static_cast<double *>(CALLOC(CAL_LUT_MAX, sizeof(double)));
  auto *factor = static_cast<double *>(CALLOC(CAL_LUT_MAX, sizeof(double)));
  FILE *f = FOPEN(lutName, "r");
  std::string line;
  int n = 0, number = 0;
  bool warned = false;
  while (qor_read_line(f, line)) {
    ++number;
    if (line.size() > 254)
      line.resize(254);
    if (!line.empty() && line[0] == '#')
      continue;
    double a, v;
    // Lines that do not begin with two numbers are skipped without a message. The tab in the
    // format matches any white space, so columns separated by spaces are read as well.
    if (std::sscanf(line.c_str(), "%lf\t%lf", &a, &v) != 2)
      continue;
    // Tested before the entry is stored, since both arrays have room for exactly CAL_LUT_MAX
    // values. The flag keeps the warning to one however many lines follow.
    if (n == CAL_LUT_MAX) {
      if (!warned)
        qorPrintWarning("The look-up table %s holds more than %d entries; the rest is "
                        "ignored.\n",
                        lutName, CAL_LUT_MAX);
      warned = true;
      continue;
    }
    // Every pixel is interpolated between two entries: an entry that is no
    // number, or angles that do not rise, would make a wrong image of every
    // pixel (and no bracket for the search).
    std::string cause;
    // Needed because sscanf accepts words such as "nan" and "inf" as numbers.
    if (!std::isfinite(a))
      cause = "its incidence angle is not a finite number";
    else if (!std::isfinite(v))
      cause = "its factor is not a finite number";
    else if (n > 0 && !(a > angle[n - 1])) {
      // to_chars writes the shortest text that reads back as the same double, so two angles that
      // differ only in late digits still look different in the message. 32 characters are enough
      // for any double.
      char before[32];
      const auto end = std::to_chars(before, before + sizeof before, angle[n - 1]).ptr;
      cause = "its incidence angle does not rise above the " + std::string(before, end) +
              " degrees of entry " + std::to_string(n) +
              " (the angles must increase from entry to entry)";
    }
    if (!cause.empty()) {
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      FCLOSE(f);
      qorPrintError("The look-up table %s cannot be used: entry %d (line %d: \"%s\"): %s.\n",
                    lutName, n + 1, number, line.c_str(), cause.c_str());
    }
    angle[n] = a;
    factor[n] = v;
    ++n;
  }
  if (n == 0) {
    FCLOSE(f);
    qorPrintError("The look-up table %s holds no entry (lines of an incidence angle in "
                  "degrees and a factor).\n",
                  lutName);
  }
  FCLOSE(f);
  // Without SAR data these starting values go straight into the search. Otherwise they are
  // replaced by the corner angles, which are computed in radians and turned into degrees below to
  // match the table.
  double lo = 100.0, hi = 0.0;
  if (meta->sar) {
    const double lc = meta->general->line_count, sc = meta->general->sample_count;
    const double th[4] = {meta_incid(meta, 0, 0), meta_incid(meta, lc, 0), meta_incid(meta, 0, sc),
                          meta_incid(meta, lc, sc)};
    lo = std::min(th[0], 100.0);
    hi = std::max(th[0], 0.0);
    for (int i = 1; i < 4; ++i) {
      lo = std::min(lo, th[i]);
      hi = std::max(hi, th[i]);
    }
    lo *= kDegPerRad;
    hi *= kDegPerRad;
  }
  *min = nearest_after(angle, n, lo);
  *max = nearest_after(angle, n, hi);
  *incid_table = angle;
  *lut_table = factor;
  if (entries)
    *entries = n;
}

// Linear interpolation in a table of rising angles; outside it the first or last factor holds, and
// an empty table gives 0. With angles 20, 25, 30, factors 1, 1.5, 2.5 and a = 27, the search ends
// between entries 1 and 2 and returns 1.5 + 1.0 * 2 / 5 = 1.9.
double cal_lut_factor(const double *angle, const double *factor, int n, double a) {
  if (n <= 0)
    return 0.0;
  if (n == 1 || a <= angle[0])
    return factor[0];
  if (a >= angle[n - 1])
    return factor[n - 1];
  // Bisection between entries 0 and n - 1: lo and hi stay inside the table
  // whatever its values or the angle (NaN included); over rising angles it
  // ends with angle[lo] <= a < angle[hi], hi = lo + 1.
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (a < angle[mid])
      hi = mid;
    else
      lo = mid;
  }
  const double span = angle[hi] - angle[lo];
  // Written as a negation so that a NaN span takes this way out too, as does a zero span that
  // could not be divided by.
  if (!(span > 0))
    return factor[hi];
  return factor[lo] + (factor[hi] - factor[lo]) * (a - angle[lo]) / span;
}

// Looks through the import table directory for a file whose first line names this scene's sensor
// and a start date not after the acquisition. Returns an allocated path that the caller must free,
// or null if the directory cannot be opened or nothing matches.
char *check_luts(const meta_parameters *meta) {
  const std::string dirName = std::string(get_qor_share_dir()) + "/look_up_tables/import";
  DIR *dir = opendir(dirName.c_str());
  if (!dir)
    return nullptr;
  char *result = nullptr;
  calendar_date acq;
  clock_time acqt;
  parse_DMYdate(meta->general->acquisition_date, &acq, &acqt);
  while (dirent *e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
      continue;
    // An overlong name abandons the whole search, so a match found earlier is freed and null is
    // returned.
    if (dirName.size() + std::strlen(e->d_name) + 1 > 1024) {
      qorPrintWarning("dirwalk: name %s/%s exceeds buffersize.\n", dirName.c_str(), e->d_name);
      FREE(result);
      closedir(dir);
      return nullptr;
    }
    const std::string path = dirName + "/" + e->d_name;
    FILE *f = fopen_regular(path.c_str(), "r");
    if (!f)
      continue;
    std::string line;
    bool got = qor_read_line(f, line);
    std::fclose(f);
    if (!got || line.empty() || line[0] != '#')
      continue;
    if (line.size() > 254)
      line.resize(254);
    std::size_t at = line.find("QOR Import");
    if (at == std::string::npos)
      continue;
    int y, m, d;
    char sensor[255] = "";
    // The 10 skips the tag "QOR Import" itself; year/month/day and the sensor name must follow it.
    // The width of 254 leaves room for the terminating zero in sensor.
    if (std::sscanf(line.c_str() + at + 10, "%d/%d/%d %254s", &y, &m, &d, sensor) != 4 ||
        !sensor[0] || strcmp_case(sensor, meta->general->sensor) != 0)
      continue;
    // Dates as YYYYMMDD numbers, in 64 bits: the table's first line gives
    // any int.
    const auto ymd = [](int64_t year, int64_t month, int64_t day) {
      return year * 10000 + month * 100 + day;
    };
    // Weighting the year by 10000 and the month by 100 makes the numbers sort as the dates do. A
    // later match in the directory's order replaces the earlier one, whose string is freed first.
    if (ymd(acq.year, acq.month, acq.day) >= ymd(y, m, d)) {
      char *base = get_basename(path.c_str());
      qorPrintStatus("Applying look up table: %s\n", base);
      FREE(base);
      FREE(result);
      result = STRDUP(path.c_str());
    }
  }
  closedir(dir);
  return result;
}

// ---- the pass ----------------------------------------------------------------------

void import_ceos_data(const char *inDataName, const char *inMetaName, char *outDataName,
                      char *outMetaName, char *bandExt, int band, int nBands, int nBandsToImport,
                      radiometry_t radiometry, int line, int sample, int width, int height,
                      int import_single_band, int complex_flag, int multilook_flag,
                      int azimuth_look_count, int range_look_count, const char *lutName,
                      int amp0_flag, int apply_ers2_gain_fix) {
  (void)line;
  (void)sample;
  (void)width;
  (void)height;
  // The window arguments are ignored and the whole image is imported. The record created here
  // passes to the call below, which frees it.
  meta_parameters *meta = meta_create(inMetaName);
  import_ceos_data_record(meta, inDataName, inMetaName, outDataName, outMetaName, bandExt, band,
                          nBands, nBandsToImport, radiometry, import_single_band, complex_flag,
                          multilook_flag, azimuth_look_count, range_look_count, lutName, amp0_flag,
                          apply_ers2_gain_fix);
}

// Runs in a fixed order: settle type, radiometry and looks, name the bands, check the file, adjust
// the metadata for multilooking, then open the output and process the samples. Later steps read
// fields that earlier ones changed, so moving one can alter the result. bandExt must be writable,
// as optical data get their band number stored in it.
void import_ceos_data_record(meta_parameters *meta, const char *inDataName, const char *inMetaName,
                             char *outDataName, char *outMetaName, char *bandExt, int band,
                             int nBands, int nBandsToImport, radiometry_t radiometry_in,
                             int import_single_band, int complex_flag, int multilook_flag,
                             int azimuth_look_count, int range_look_count, const char *lutName,
                             int amp0_flag, int apply_ers2_gain_fix) {
  int radiometry = radiometry_in;
  if (band == 1 || import_single_band) {
    if (g_out)
      qorPrintError("Impossible: Output file should not be opened!\n");
    g_out_closed = false;
  } else if (g_out_closed) {
    qorPrintError("Impossible: Output file has already been closed!\n");
  }
  meta_general *gen = meta->general;
  // Kept apart from the record because gen->data_type is soon overwritten with the output type,
  // while decoding still needs the input type.
  const data_type_t t = gen->data_type;
  const int sbytes = sample_bytes_of(t);
  if (sbytes == 0)
    qorPrintError("Unknown sample type %d in %s\n", static_cast<int>(t), inDataName);
  const bool cplx = is_complex(t);
  const bool use_lut = lutName && *lutName;
  std::strncpy(gen->basename, inDataName, sizeof gen->basename - 1);
  gen->image_data_type = cplx ? COMPLEX_IMAGE : use_lut ? LUT_IMAGE : AMPLITUDE_IMAGE;
  gen->radiometry = static_cast<radiometry_t>(radiometry);
  const bool use_poly = meta->sar && meta->sar->image_type == 'P' && meta->projection;

  double *lut_angle = nullptr, *lut_factor = nullptr;
  int lut_n = 0;
  if (use_lut) {
    if (!meta->sar)
      qorPrintError("The look-up table %s needs incidence angles, and %s is not a SAR "
                    "product\n",
                    lutName, inMetaName);
    int lo, hi;
    read_cal_lut(meta, lutName, &lut_angle, &lut_factor, &lo, &hi, &lut_n);
  }
  // The product description is read from the file only if the first two conditions hold, so other
  // sensors and radiometries do not pay for it.
  if (std::strcmp(gen->sensor, "ALOS") == 0 && radiometry == r_POWER &&
      !is_alos_palsar_1_5_plus(inDataName))
    qorPrintError("POWER is a currently unsupported radiometry for ALOS!\n");
  if (!import_single_band && nBands < 4 && strcmp_case(gen->sensor_name, "AVNIR") == 0) {
    qorPrintWarning("Only %d bands were found, but 4 bands are expected for ALOS AVNIR data.\n"
                    "Band numbering in metadata file may not properly identify the list of\n"
                    "available bands, i.e. if bands 01, 03, and 04 were found, the metadata\n"
                    "will still use \"01,02,03\" for the band names.\n\nWere some files "
                    "deleted?\n\n",
                    nBands);
    gen->band_count = nBands;
  }
  if (meta->optical) {
    gen->data_type = QOR_BYTE;
    // The local value and the record are changed together: the local one steers the pixel loops
    // and the record describes the output.
    if (radiometry >= r_SIGMA && radiometry <= r_GAMMA_DB) {
      qorPrintWarning("Cannot apply SIGMA, GAMMA or BETA radiometry to optical data.\n"
                      "Set radiometry to the default amplitude\n");
      radiometry = r_AMP;
      gen->radiometry = r_AMP;
    }
  } else {
    gen->data_type = REAL32;
  }
  if (complex_flag && cplx && radiometry != r_AMP) {
    qorPrintWarning("Complex samples are kept as they are: the requested radiometry is not "
                    "applied and the bands hold the complex amplitude.\n");
    radiometry = r_AMP;
    gen->radiometry = r_AMP;
  }
  // The caller's count comes first, then the one in the metadata, then 1. A caller's 0 with 4
  // looks in the metadata gives 4. Both counts are divisors further down, so neither may stay
  // below 1.
  if (azimuth_look_count < 1)
    azimuth_look_count = meta->sar ? meta->sar->azimuth_look_count : 1;
  if (range_look_count < 1)
    range_look_count = meta->sar ? meta->sar->range_look_count : 1;
  // still below 1 after the metadata (unset or zero there): single look
  if (azimuth_look_count < 1)
    azimuth_look_count = 1;
  if (range_look_count < 1)
    range_look_count = 1;
  if (std::strstr(gen->processor, "PREC") && meta->sar) {
    double re, at;
    pp_get_corrected_vals(inMetaName, &re, &at);
    meta->sar->earth_radius_pp = re;
  }
  // The calibration parameters must be in the record before the pixel loops call get_cal_dn; the
  // last argument separates linear from decibel scaling.
  if (meta->sar) {
    if (radiometry >= r_SIGMA && radiometry <= r_GAMMA)
      create_cal_params_ext(inMetaName, meta, 0);
    else if (radiometry >= r_SIGMA_DB && radiometry <= r_GAMMA_DB)
      create_cal_params_ext(inMetaName, meta, 1);
  }
  if (strcmp_case(gen->sensor, "ERS1") == 0 || strcmp_case(gen->sensor, "ERS2") == 0 ||
      strcmp_case(gen->sensor, "JERS1") == 0 || strcmp_case(gen->sensor, "RSAT-1") == 0)
    qorPrintWarning("The noise floor removal is not applied to the data!\n");
  // Amplitude and phase are formed only in the multilook branch, so complex input that is not kept
  // complex has to take it, even with 1 by 1 looks.
  if (cplx && !complex_flag)
    multilook_flag = 1;
  status_data_type(gen, meta->projection, t, static_cast<radiometry_t>(radiometry), complex_flag,
                   multilook_flag);
  qorPrintStatus("   Data type: %s\n", type_name(t));

  // band names and counts
  if (meta->sar) {
    assign_band_names(meta, outMetaName, bandExt, band, nBands, nBandsToImport, radiometry,
                      complex_flag);
    // The counts cover the bands up to this one. Complex input split into amplitude and phase
    // makes two each, so band 3 gives 6.
    if (complex_flag && cplx) {
      gen->data_type = COMPLEX_REAL32;
      gen->band_count = import_single_band ? 1 : band;
    } else if (cplx) {
      gen->data_type = REAL32;
      gen->band_count = strcmp_case(bandExt, "AMP") == 0 ? 1 : import_single_band ? 2 : 2 * band;
    } else {
      gen->data_type = REAL32;
      gen->band_count = import_single_band ? 1 : band;
    }
  } else if (meta->optical) {
    // Two decimal digits: band 3 becomes "03" and band 12 becomes "12". Three characters of
    // bandExt are written.
    bandExt[0] = static_cast<char>('0' + band / 10 % 10);
    bandExt[1] = static_cast<char>('0' + band % 10);
    bandExt[2] = '\0';
    if (nBands > 1)
      qorPrintStatus("   Input band: %s\n", bandExt);
    // The names of the earlier bands come from the metadata file the previous pass wrote, so that
    // file must exist before band 2 is imported. With "01" read back, the list becomes "01,02".
    if (band > 1 && !import_single_band && strcmp_case(gen->sensor_name, "PRISM") != 0) {
      meta_parameters *sofar = meta_read(outMetaName);
      append_band_list(meta, sofar->general->bands);
      meta_free(sofar);
    }
    if (gen->bands[0])
      append_band_list(meta, ",");
    append_band_list(meta, bandExt);
  }
  if (meta->sar) {
    if (nBands == 1) {
      std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "%s", bandExt);
    } else if (nBands == 2 || nBands == 4) {
      std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "%s",
                    nBands == 2 ? "dual-pol" : "quad-pol");
      gen->image_data_type = POLARIMETRIC_IMAGE;
    } else {
      qorPrintError("Impossible: nbands = %d\n", nBands);
    }
  }

  // record geometry
  const bool optical_layout = (std::strcmp(gen->sensor, "ALOS") == 0 && meta->optical) ||
                              begins_case(gen->processor, "CSTARS");
  // Saved before multilooking divides the counts in the record; the loops below still run over
  // input lines.
  const int in_lines = gen->line_count, in_samples = gen->sample_count;
  const ceos_line_geometry geo =
      ceos_data_geometry(inDataName, in_samples, in_lines, sbytes, optical_layout);
  const int ns = geo.samples;
  gen->sample_count = ns;
  // For these processors a descending scene is mirrored left to right while its lines are read.
  // Data in a ScanSAR projection keep their order.
  const bool flip = gen->orbit_direction == 'D' &&
                    !(meta->projection && meta->projection->type == SCANSAR_PROJECTION) &&
                    (begins_case(gen->processor, "CDPF") || begins_case(gen->processor, "RSI") ||
                     begins_case(gen->processor, "KACST"));

  // multilook metadata
  const int al = azimuth_look_count, rl = range_look_count;
  if (meta->sar) {
    meta->sar->multilook = cplx ? 0 : 1;
    // Detected samples carry no phase to average, so a request for looks is dropped.
    if (!cplx)
      multilook_flag = 0;
    if (cplx && multilook_flag) {
      // An output pixel is dated and ranged at the middle of its looks.
      multilook_look_centres(meta, al, rl);
      // Lines that do not fill a whole set of looks are dropped. 1003 lines of 900 samples with 4
      // by 2 looks become 250 lines of 450 samples; spacing and time per pixel grow by the same
      // factors, so the extent on the ground is kept.
      gen->line_count = in_lines / al;
      gen->sample_count = ns / rl;
      gen->y_pixel_size *= al;
      gen->x_pixel_size *= rl;
      meta->sar->azimuth_time_per_pixel *= al;
      meta->sar->range_time_per_pixel *= rl;
      meta->sar->multilook = 1;
      // The looks the product now holds (the leader's, or the caller's).
      meta->sar->azimuth_look_count = al;
      meta->sar->range_look_count = rl;
      if (strcmp_case(gen->sensor, "ALOS") == 0) {
        gen->line_scaling = al;
        gen->sample_scaling = rl;
      }
    }
  } else if (!cplx) {
    multilook_flag = 0;
  }
  // More looks than lines or samples would leave an image without pixels; this stops the import
  // before the output is opened.
  if (cplx && multilook_flag && (gen->line_count < 1 || gen->sample_count < 1))
    qorPrintError("%d lines of %d samples cannot take %d by %d looks\n", in_lines, ns, al, rl);
  const bool need_angles =
      meta->sar && (use_lut || (radiometry >= r_SIGMA && radiometry <= r_GAMMA_DB));
  // Built after the multilook changes, so that it belongs to the output grid, which is the one
  // angle_at is indexed by.
  float *incid = need_angles ? incid_init(meta) : nullptr;
  // Incidence angle in radians for an output pixel. With the polynomial it depends on line and
  // sample; otherwise the table has one entry per column and y is not used. It gives 0 if the
  // radiometry needs no angle.
  auto angle_at = [&](int y, int x) -> float {
    if (!incid)
      return 0.0f;
    return use_poly ? static_cast<float>(quadratic_2_incidence_angle(y, x, incid)) : incid[x];
  };
  // ERS-2 named either way the leaders write it
  const bool gain_on =
      (std::strcmp(gen->sensor, "ERS2") == 0 || std::strcmp(gen->sensor, "ERS-2") == 0) &&
      apply_ers2_gain_fix;
  const float g = gain_on ? get_ers2_gain_adj(gen, static_cast<radiometry_t>(radiometry)) : 0.0f;

  // output
  std::string imgName = std::string(outDataName) + ".img";
  std::string metaOut = outMetaName;
  // These modes get the band in the name of both files, so that an output "scene" with band "02"
  // becomes scene_02.img and scene_02.meta.
  if (strcmp_case(gen->sensor_name, "PRISM") == 0 &&
      (std::strcmp(gen->mode, "1A") == 0 || std::strcmp(gen->mode, "1B1") == 0)) {
    imgName = std::string(outDataName) + "_" + bandExt + ".img";
    metaOut = std::string(outDataName) + "_" + bandExt + ".meta";
  }
  // Only the first pass opens the file; later bands go on writing through the same handle at their
  // own band position.
  if (!g_out)
    g_out = FOPEN(imgName.c_str(), "wb");
  FILE *fp = FOPEN(inDataName, "rb");
  ceos_line_reader reader(fp, geo, sbytes);

  if (!cplx) {
    const int pos = import_single_band ? 0 : band - 1;
    const bool lut_type = t == QOR_BYTE || t == INTEGER16;
    if (use_lut && !lut_type)
      qorPrintStatus("LUT not implemented for this data type!\n");
    // lines go out in blocks, each decoded with one type switch, straight
    // into the block (each output sample depends on its input sample only)
    constexpr int kBlock = 64;
    std::vector<float> block(static_cast<std::size_t>(kBlock) * ns);
    // Amplitude without a table is the decoded value itself, and apply_gain would not change it,
    // so the pixel loop can be skipped.
    const bool plain = !use_lut && radiometry == r_AMP;
    for (int y0 = 0; y0 < in_lines; y0 += kBlock) {
      // The last block may be shorter: 130 lines go out as 64, 64 and 2.
      const int n = std::min(kBlock, in_lines - y0);
      for (int l = 0; l < n; ++l) {
        const int y = y0 + l;
        qorLineMeter(y, in_lines);
        float *out = block.data() + static_cast<std::size_t>(l) * ns;
        decode_values(reader.line(y), t, static_cast<std::size_t>(ns), out);
        if (flip)
          std::reverse(out, out + ns);
        if (plain)
          continue;
        // Runs after the mirroring, because x has to be the output column for both the angle and
        // the calibration.
        for (int x = 0; x < ns; ++x) {
          const float v = out[x];
          float o;
          if (use_lut)
            o = lut_type ? static_cast<float>(v * cal_lut_factor(lut_angle, lut_factor, lut_n,
                                                                 angle_at(y, x) * kDegPerRad))
                         : 0.0f;
          else
            o = radiometric_value(meta, radiometry, v, angle_at(y, x), x, bandExt);
          // A zero sample keeps its no-data or zero value; adding a decibel gain would shift the
          // marker so that it no longer equals no_data.
          out[x] = v == 0.0f && !use_lut ? o : apply_gain(o, g, radiometry, gain_on);
        }
      }
      put_band_float_lines(g_out, meta, pos, y0, n, block.data());
    }
  } else {
    // Each complex input band fills two output bands, amplitude and then phase: band 3 goes to
    // positions 4 and 5, counted from 0. Kept complex it takes only position 2.
    const int amp_pos = import_single_band ? 0 : 2 * band - 2;
    const int cpx_pos = import_single_band ? 0 : band - 1;
    // With amp0_flag the phase is left out for the pass that writes position 0, which is band 1 or
    // a single-band import.
    const bool phase_too = !(amp0_flag && amp_pos == 0);
    const int block = multilook_flag ? al : 1;
    const int out_ns = multilook_flag ? gen->sample_count : ns;
    std::vector<float> re(static_cast<std::size_t>(block) * ns),
        im(static_cast<std::size_t>(block) * ns);
    std::vector<float> amp(out_ns), phase(out_ns);
    std::vector<complexFloat> cpx(out_ns);
    std::vector<float> pairs(2 * static_cast<std::size_t>(ns));
    const int blocks = multilook_flag ? in_lines / al : in_lines;
    int done = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int l = 0; l < block; ++l) {
        const int y = b * block + l;
        qorLineMeter(done++, multilook_flag ? blocks * al : in_lines);
        decode_values(reader.line(y), t, 2 * static_cast<std::size_t>(ns), pairs.data());
        for (int x = 0; x < ns; ++x) {
          // Mirrors whole pixels and keeps the order inside a pair. With 5 samples, output 0 takes
          // pair 4, that is values 8 and 9.
          const std::size_t k = flip ? ns - 1 - x : x;
          re[std::size_t(l) * ns + x] = pairs[2 * k];
          im[std::size_t(l) * ns + x] = pairs[2 * k + 1];
        }
      }
      // Only complex output gets here, as the flag was set for everything else. A block is then
      // one line, so b is also the input line.
      if (!multilook_flag) {
        for (int x = 0; x < ns; ++x)
          cpx[x] = complexFloat{re[x], im[x]};
        put_band_complexFloat_line(g_out, meta, cpx_pos, b, cpx.data());
        continue;
      }
      for (int k = 0; k < out_ns; ++k) {
        const int x0 = k * rl;
        // The last output pixel also takes the samples left over by the division: 10 samples with
        // 4 range looks give two pixels, 4 and 6 samples wide.
        const int w = k == out_ns - 1 ? ns - x0 : rl;
        double sr = 0, si = 0, sp = 0;
        for (int l = 0; l < block; ++l)
          for (int x = x0; x < x0 + w; ++x) {
            const double a = re[std::size_t(l) * ns + x], c = im[std::size_t(l) * ns + x];
            sr += a;
            si += c;
            sp += a * a + c * c;
          }
        // Uses the pixel's real width, so the wider last pixel is still a proper mean.
        const double N = double(block) * w;
        const double mr = sr / N, mi = si / N, P = sp / N;
        if (complex_flag) {
          cpx[k] = complexFloat{static_cast<float>(mr), static_cast<float>(mi)};
          continue;
        }
        // Without any signal there is no phase and no logarithm, so the pixel gets the fill value
        // directly and skips calibration and gain.
        if (sp == 0.0 && sr == 0.0 && si == 0.0) {
          amp[k] = radiometry >= r_SIGMA_DB && radiometry <= r_GAMMA_DB
                       ? static_cast<float>(gen->no_data)
                       : 0.0f;
          phase[k] = 0.0f;
          continue;
        }
        const float v = static_cast<float>(std::sqrt(P));
        // Amplitude comes from the mean power and phase from the mean complex value. Samples 3+4i
        // and 0 give P = 12.5 and an amplitude of 3.54, while the mean 1.5+2i gives a phase of
        // 0.93 radians. The angle is taken on the output grid, the calibration column is the input
        // sample at the pixel's middle.
        float o = radiometry == r_POWER
                      ? static_cast<float>(P)
                      : radiometric_value(meta, radiometry, v, angle_at(b, k), x0 + w / 2, bandExt);
        amp[k] = apply_gain(o, g, radiometry, gain_on);
        phase[k] = static_cast<float>(std::atan2(mi, mr));
      }
      if (complex_flag) {
        put_band_complexFloat_line(g_out, meta, cpx_pos, b, cpx.data());
      } else {
        put_band_float_line(g_out, meta, amp_pos, b, amp.data());
        if (phase_too)
          put_band_float_line(g_out, meta, amp_pos + 1, b, phase.data());
      }
    }
  }
  FCLOSE(fp);
  FREE(incid);
  FREE(lut_angle);
  FREE(lut_factor);

  // Clearing the handle lets the next import begin with band 1, and the flag stops further bands
  // of this one.
  if (band == nBandsToImport || import_single_band) {
    FCLOSE(g_out);
    g_out = nullptr;
    g_out_closed = true;
  }
  gen->radiometry = static_cast<radiometry_t>(radiometry);
  // The final count comes from the list of names and replaces the earlier values: "01,02,03" has
  // two commas and gives 3. The file written next is what the following optical band reads its
  // list from.
  gen->band_count = count_char(gen->bands, ',') + 1;
  meta_write(meta, metaOut.c_str());
  meta_free(meta);
}
