// ROI_PAC import: the amplitude, interferogram and correlation files of one
// interferometric pair (little-endian floats, each with a ".rsc" resource
// file) as bands of one internal product; state vectors interpolated from
// the pair's state-vector file and an InSAR block from its baseline file.

#include "import_products.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "products_internal.h"
#include "raw_lines_internal.h"

using namespace qor_products;

namespace {

// The speed of light of the ROI_PAC translation, m/s.
constexpr double kSpeedOfLight = 299792456.2;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kDaysPerYear = 365.25;

// The lines of a resource file as (key, value) pairs, split at the first
// blank and trimmed.
std::vector<std::pair<std::string, std::string>> read_resource_file(const char *file) {
  File fp(FOPEN(file, "r"));
  std::vector<std::pair<std::string, std::string>> items;
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    std::string_view t = trim(line);
    if (t.empty())
      continue;
    // A line such as "WIDTH   5000" stops at blank = 5 and gives the key "WIDTH" and the value
    // "5000". A key that stands alone runs to blank == t.size(), and its value is then an empty
    // string rather than a skipped line.
    std::size_t blank = 0;
    while (blank < t.size() && !is_blank(t[blank]))
      ++blank;
    items.emplace_back(std::string(t.substr(0, blank)),
                       std::string(trim(t.substr(std::min(blank, t.size())))));
  }
  return items;
}

bool key_is(const std::string &key, const char *name) {
  return strcmp_case(key.c_str(), name) == 0;
}

// One line of a state-vector file: time (seconds of day), position (m),
// velocity (m/s).
struct Node {
  double t;
  // v[0] to v[2] hold the position and v[3] to v[5] the velocity. state_at and ROI_PAC_HDR2polynom
  // take the array apart in this order.
  double v[6];
};

// Every line of seven numbers; nodes with a time already seen are skipped
// (the interpolation divides by the differences of the times).
std::vector<Node> ReadStateVectorFile(const char *file) {
  std::vector<Node> nodes;
  // A file that cannot be read gives an empty list and a message, not the end of the process.
  // meta_read_roipac tests for the empty list and goes on without an orbit.
  FILE *fp = fopen_regular(file, "r");
  if (!fp) {
    std::fprintf(stderr, "Cannot read file '%s'\n", file);
    return nodes;
  }
  std::string line;
  while (qor_read_line(fp, line)) {
    double n[7];
    // Headings, blank lines and short lines yield fewer than seven numbers and are passed over, so
    // they need no marking in the file.
    if (scan_doubles(line.c_str(), n, 7) != 7)
      continue;
    // The times are compared exactly because only a difference of exactly zero would make lagrange
    // divide by zero. The first node with a given time is the one kept.
    bool repeated = false;
    for (const Node &known : nodes)
      repeated = repeated || known.t == n[0];
    if (repeated)
      continue;
    nodes.push_back(Node{n[0], {n[1], n[2], n[3], n[4], n[5], n[6]}});
  }
  std::fclose(fp);
  return nodes;
}

// The Lagrange polynomial through all nodes at time t, per component.
void lagrange(const std::vector<Node> &nodes, double t, double out[6]) {
  // Without nodes the sums below add nothing, so the result is six zeros.
  for (int c = 0; c < 6; ++c)
    out[c] = 0.0;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    // The weight of node k is 1 at its own time and 0 at the time of any other node, so the curve
    // passes through them all. With nodes at 0 and 10 and t = 4, the weights are (10 - 4) / (10 -
    // 0) = 0.6 and (0 - 4) / (0 - 10) = 0.4. A single node keeps the weight 1 and gives a
    // constant.
    double w = 1.0;
    for (std::size_t j = 0; j < nodes.size(); ++j)
      if (j != k)
        w *= (nodes[j].t - t) / (nodes[j].t - nodes[k].t);
    for (int c = 0; c < 6; ++c)
      out[c] += nodes[k].v[c] * w;
  }
}

// The velocity is interpolated from the velocity columns by itself; it is not the derivative of
// the interpolated position.
stateVector state_at(const std::vector<Node> &nodes, double t) {
  double v[6];
  lagrange(nodes, t, v);
  return stateVector{vector{v[0], v[1], v[2]}, vector{v[3], v[4], v[5]}};
}

const char *month_name(int month) {
  static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The range test keeps the index inside the table. It matters because the acquisition date text
  // is made before the month has been checked.
  return month >= 1 && month <= 12 ? names[month - 1] : "Unknown";
}

// Distance from the earth's centre to the ellipsoid at a geodetic latitude
// (degrees); NaN when a value is missing.
double ellipsoid_radius(double a, double b, double latitude) {
  const double lat = latitude * kDegToRad;
  const double bc = b * std::cos(lat), as = a * std::sin(lat);
  return a * b / std::sqrt(bc * bc + as * as);
}

bool exists(const std::string &name) {
  return fileExists(name.c_str()) != 0;
}

// One raster of the pair.
struct Input {
  Input(const char *label_text, const char *shortened_text)
      : label(label_text), shortened(shortened_text) {}
  const char *label;     // "Amplitude", "Interferogram", "Correlation"
  const char *shortened; // the truncation status
  // The paths of the raster and of its resource file. import_roipac uses the input only when both
  // exist.
  std::string data, rsc;
  bool present = false;
  // Owns the metadata read from the resource file. import_roipac keeps a plain pointer to one of
  // these as the model for the output, so the Input must outlive that use.
  Meta meta;
  // Both start as the resource file gives them; import_roipac then lowers lines to the number of
  // whole lines the data file really holds.
  int width = 0, lines = 0;
};

// Converts a file of complex pairs into magnitude and phase bands of the
// output (a band of -1 is not written).
void ingest_roipac_cpx(const char *file, FILE *out_fp, const Input &input,
                       const meta_parameters *out, int amp_band, int phase_band) {
  // The size comes from the output, which is the smallest of all inputs. Samples to the right of
  // it and lines below it are left out.
  const int lines = out->general->line_count;
  const std::size_t samples = static_cast<std::size_t>(out->general->sample_count);
  // The caller has already taken the minimum over the inputs, so this can fail only through a
  // mistake in the program. Going on would read past the end of the data.
  if (input.lines < lines)
    qorPrintError("Internal error: Bad line counts: %d<%d\n", input.lines, lines);
  File fp(FOPEN(file, "rb"));
  // The step from line to line follows the input's own width, not the output's, since the raster
  // may be wider. A sample is two 4-byte floats, hence 8.
  const std::size_t in_line = static_cast<std::size_t>(input.width) * 8;
  // Magnitude comes before phase here, and the conversion below must fill its blocks in the same
  // order, because convert_raw_lines matches them by position.
  std::vector<int> bands;
  for (int band : {amp_band, phase_band})
    if (band != -1)
      bands.push_back(band);
  std::vector<float> phase(samples);
  convert_raw_lines(fp.get(), in_line, out_fp, out, bands,
                    [&](const unsigned char *raw, int count, unsigned char *stored) {
                      const std::size_t band_bytes = samples * 4 * static_cast<std::size_t>(count);
                      for (std::size_t l = 0; l < static_cast<std::size_t>(count); ++l) {
                        const unsigned char *pairs = raw + l * in_line;
                        unsigned char *dest = stored + l * samples * 4;
                        if (amp_band != -1) {
                          le_pair_magnitudes(pairs, samples, dest);
                          // Moves on to the phase block only when a magnitude was stored. With
                          // amp_band at -1 the phase is the first and only block and starts at
                          // offset 0.
                          dest += band_bytes;
                        }
                        if (phase_band == -1)
                          continue;
                        // The imaginary part is at byte 4 of a pair and the real part at byte 0.
                        // The imaginary part is passed first, in the argument order of atan2.
                        for (std::size_t s = 0; s < samples; ++s)
                          phase[s] = static_cast<float>(atan2_check(
                              load_le_float(pairs + 8 * s + 4), load_le_float(pairs + 8 * s)));
                        store_be_floats(phase.data(), samples, dest);
                      }
                    });
}

// The correlation half of each line of a correlation file.
void ingest_correlation(const Input &input, FILE *out_fp, const meta_parameters *out, int band) {
  const std::size_t samples = static_cast<std::size_t>(out->general->sample_count);
  File fp(FOPEN(input.data.c_str(), "rb"));
  // Lines are stepped by the input's width, while only the leftmost samples that the output has
  // room for are converted.
  const std::size_t width = static_cast<std::size_t>(input.width);
  const int bands[] = {band};
  std::vector<float> values(samples);
  convert_raw_lines(fp.get(), width * 8, out_fp, out, bands,
                    [&](const unsigned char *raw, int count, unsigned char *stored) {
                      for (std::size_t l = 0; l < static_cast<std::size_t>(count); ++l) {
                        // Unlike the complex files, a line here is two separate runs of width
                        // floats, and the second run is the one wanted. At a width of 500 a line
                        // has 4000 bytes and its correlation starts at byte 2000.
                        const unsigned char *half = raw + l * width * 8 + width * 4;
                        for (std::size_t s = 0; s < samples; ++s)
                          values[s] = load_le_float(half + 4 * s);
                        store_be_floats(values.data(), samples, stored + l * samples * 4);
                      }
                    });
}

// Coefficients of the baseline along the track: a value at the first line, a rate per unit of
// distance and, for the horizontal part, a quadratic term. A key that is absent from the file
// counts as zero.
struct BaselineValues {
  double h_top = 0, h_rate = 0, h_acc = 0, v_top = 0, v_rate = 0, p_top = 0, p_bottom = 0;
  double years = 0;
};

void make_insar_block(meta_parameters *out, const std::string &baseline_file,
                      const std::string &slc_rsc) {
  // Fills the InSAR block in two stages. Length, time span and Doppler need only the two resource
  // files and the metadata; the look angle and what follows from it also need a known geometry.
  // The metadata must already have its final line and sample counts, as the scene centre is taken
  // from them.
  BaselineValues b;
  for (const auto &[key, value] : read_resource_file(baseline_file.c_str())) {
    const double v = text_double(value.c_str());
    if (key_is(key, "H_BASELINE_TOP_HDR"))
      b.h_top = v;
    else if (key_is(key, "H_BASELINE_RATE_HDR"))
      b.h_rate = v;
    else if (key_is(key, "H_BASELINE_ACC_HDR"))
      b.h_acc = v;
    else if (key_is(key, "V_BASELINE_TOP_HDR"))
      b.v_top = v;
    else if (key_is(key, "V_BASELINE_RATE_HDR"))
      b.v_rate = v;
    else if (key_is(key, "P_BASELINE_TOP_HDR"))
      b.p_top = v;
    else if (key_is(key, "P_BASELINE_BOTTOM_HDR"))
      b.p_bottom = v;
    else if (key_is(key, "TIME_SPAN_YEAR"))
      b.years = v;
  }
  double azimuth_pixel_size = 0.0;
  int file_length = 0;
  // Spacing and line count come from this single-look file, not from the output metadata, since
  // its lines are the ones the distance below is measured in.
  for (const auto &[key, value] : read_resource_file(slc_rsc.c_str())) {
    if (key_is(key, "AZIMUTH_PIXEL_SIZE"))
      azimuth_pixel_size = text_double(value.c_str());
    else if (key_is(key, "FILE_LENGTH"))
      file_length = text_int(value.c_str());
  }
  // An unset length becomes 0, so the distance below is 0 and the baseline is the one at the first
  // line.
  if (!meta_is_valid_int(file_length))
    file_length = 0;

  qorPrintStatus("Calculating baseline values...\n");
  // Along-track distance from the first line to the scene centre.
  const double n = azimuth_pixel_size * file_length * 0.5;
  // With a spacing of 4 and 20000 lines, n is 40000. A top value of 100, a rate of 0.001 and no
  // quadratic term then give h = 100 + 40 = 140. If v is 48, the length is 148.
  const double h = b.h_top + b.h_rate * n + b.h_acc * n * n;
  const double v = b.v_top + b.v_rate * n;
  const double length = std::hypot(h, v);
  const double perpendicular = (b.p_top + b.p_bottom) * 0.5;
  // The remaining side of the right triangle: a length of 148 and a perpendicular part of 140
  // leave 48. This value goes only to the printout; the stored components are worked out from the
  // look angle further down.
  const double parallel = std::sqrt(length * length - perpendicular * perpendicular);
  // Whole days in the time span; a year of the calendar's average length.
  const double days = b.years * kDaysPerYear + 0.5;
  // With the half day added above, cutting off the fraction rounds a positive span to the nearest
  // day: 0.0958 years are 34.99 days, then 35.49, then 35. The test comes first because converting
  // a double that is not finite or does not fit an int is undefined.
  const int temporal =
      std::isfinite(days) && std::fabs(days) < 2e9 ? static_cast<int>(days) : META_UNSET_INT;
  std::printf("\nAt line %d:\nHorizontal = %f\nVertical = %f\nLength = %f\nPerpendicular = %f\n"
              "Parallel = %f\nTemporal = %d\n\n",
              file_length / 2, h, v, length, perpendicular, parallel, temporal);
  std::fflush(stdout);

  // The copied metadata may have no InSAR block yet; one that exists is filled in place.
  if (!out->insar)
    out->insar = meta_insar_init();
  meta_insar *insar = out->insar;
  std::strcpy(insar->processor, "ROI_PAC");
  insar->baseline_length = length;
  insar->baseline_temporal = temporal;
  // These coefficients were already multiplied by the PRF in meta_read_roipac, so they are not
  // scaled again here.
  insar->doppler = out->sar->range_doppler_coefficients[0];
  insar->doppler_rate = out->sar->range_doppler_coefficients[1];
  // The geometry needs either an orbit or both the earth radius and the satellite height. Without
  // them the function returns here, and the length, time span and Doppler set above stay valid.
  if (!out->state_vectors &&
      !(std::isfinite(out->sar->earth_radius) && std::isfinite(out->sar->satellite_height))) {
    qorPrintWarning("Neither state vectors nor the earth radius and satellite height are known:\n"
                    "the look angle and the baseline components are left unset.\n");
    return;
  }
  const double line = out->general->line_count / 2, sample = out->general->sample_count / 2;
  const double theta = meta_look(out, line, sample);
  const double s = std::sin(theta), c = std::cos(theta);
  // theta stays in radians for the sine and cosine; only the stored angle is in degrees.
  insar->center_look_angle = theta * kRadToDeg;
  // Turns the horizontal and vertical parts into parts along and across the line of sight. At a
  // look angle of 30 degrees, h = 100 and v = 0 give 50 parallel and 86.6 perpendicular. These use
  // the values at the first line, while baseline_length is taken at the scene centre; the rates
  // are turned in the same way.
  insar->baseline_parallel = b.h_top * s - b.v_top * c;
  insar->baseline_parallel_rate = b.h_rate * s - b.v_rate * c;
  insar->baseline_perpendicular = b.h_top * c + b.v_top * s;
  insar->baseline_perpendicular_rate = b.h_rate * c + b.v_rate * s;
  // The perpendicular baseline at which the two images lose all coherence, with the sampling rate
  // in the place of the bandwidth. A wavelength of 0.0566 m, a range of 850 km, 18.96 MHz and an
  // incidence angle of 23 degrees give about 1290 m. The absolute value makes it independent of
  // the sign of the angle.
  insar->baseline_critical =
      std::fabs(std::tan(meta_incid(out, line, sample)) * meta_get_slant(out, line, sample) *
                out->sar->wavelength * out->sar->range_sampling_rate / kSpeedOfLight);
}

} // namespace

void ROI_PAC_HDR2polynom(const char *state_vector_file, double time, double *x, double *y,
                         double *z, double *vx, double *vy, double *vz) {
  double v[6];
  // The file is read anew on every call, so for many times it is cheaper to keep the nodes and
  // call state_at. If no nodes can be read, all six results are 0.
  lagrange(ReadStateVectorFile(state_vector_file), time, v);
  *x = v[0], *y = v[1], *z = v[2], *vx = v[3], *vy = v[4], *vz = v[5];
}

meta_parameters *meta_read_roipac(const char *rsc_file, const char *state_vector_file) {
  // The result belongs to the caller. state_vector_file may be null. Values that depend on several
  // keys are computed after the loop over the resource file, so the order of its lines does not
  // affect them.
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  strncpy_safe(g->basename, rsc_file, sizeof g->basename);
  // Describes the input rasters; import_roipac sets the type of its output on a copy.
  g->data_type = COMPLEX_REAL32;
  g->image_data_type = IMAGE;
  std::strcpy(g->sensor_name, "SAR");
  g->processor[0] = '\0';
  // This group is assumed for every pair: no key below changes the image type, look direction,
  // deskewing or multilook flag.
  s->image_type = 'S';
  s->look_direction = 'R';
  s->deskewed = 1;
  s->multilook = 1;
  s->slant_shift = s->time_shift = 0.0;
  s->line_increment = s->sample_increment = 1.0;

  // Starts as unset so that the isfinite tests below can tell an absent key from a real value.
  double eccentricity_squared = META_UNSET_DOUBLE;
  double prf = META_UNSET_DOUBLE;
  double doppler[3] = {META_UNSET_DOUBLE, META_UNSET_DOUBLE, META_UNSET_DOUBLE};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double millisecond = 0.0;
  // Counts the six date and time keys from year to second. Milliseconds are not counted and
  // default to 0.
  int time_items = 0;
  // Seconds of the day, where 0 means that the key was not found.
  double first_utc = 0.0, center_utc = 0.0, last_utc = 0.0;
  double height_top = META_UNSET_DOUBLE;
  std::string processor;

  // Unlisted keys are ignored and a repeated key overwrites the earlier value. The exceptions are
  // the two PROCESSING keys, which are joined in file order, and BEAM, whose mere presence sets
  // the mode.
  for (const auto &[key, value] : read_resource_file(rsc_file)) {
    const char *v = value.c_str();
    if (key_is(key, "WIDTH"))
      g->sample_count = text_int(v);
    else if (key_is(key, "FILE_LENGTH"))
      g->line_count = text_int(v);
    else if (key_is(key, "XMIN"))
      g->start_sample = text_int(v);
    else if (key_is(key, "YMIN"))
      g->start_line = text_int(v);
    else if (key_is(key, "RANGE_PIXEL_SIZE"))
      g->x_pixel_size = text_double(v);
    else if (key_is(key, "AZIMUTH_PIXEL_SIZE"))
      g->y_pixel_size = text_double(v);
    else if (key_is(key, "LATITUDE"))
      g->center_latitude = text_double(v);
    else if (key_is(key, "LONGITUDE"))
      g->center_longitude = text_double(v);
    else if (key_is(key, "EQUATORIAL_RADIUS"))
      g->re_major = text_double(v);
    else if (key_is(key, "ECCENTRICITY_SQUARED"))
      eccentricity_squared = text_double(v);
    else if (key_is(key, "STARTING_RANGE"))
      s->slant_range_first_pixel = text_double(v);
    else if (key_is(key, "CHIRP_SLOPE"))
      s->chirp_rate = text_double(v);
    else if (key_is(key, "RANGE_SAMPLING_FREQUENCY"))
      s->range_sampling_rate = text_double(v);
    else if (key_is(key, "PULSE_LENGTH"))
      s->pulse_duration = text_double(v);
    else if (key_is(key, "DELTA_LINE_UTC"))
      s->azimuth_time_per_pixel = text_double(v);
    else if (key_is(key, "PROCESSING_SYSTEM") || key_is(key, "PROCESSING_VERSION"))
      processor += value + " ";
    else if (key_is(key, "WAVELENGTH"))
      s->wavelength = text_double(v);
    else if (key_is(key, "POLARIZATION"))
      strncpy_safe(s->polarization, v, sizeof s->polarization);
    else if (key_is(key, "PLATFORM"))
      strncpy_safe(g->sensor, v, sizeof g->sensor);
    else if (key_is(key, "BEAM"))
      std::strcpy(g->mode, "InSAR");
    else if (key_is(key, "HEIGHT_TOP"))
      height_top = text_double(v);
    else if (key_is(key, "PRF"))
      s->prf = prf = text_double(v);
    else if (key_is(key, "DOPPLER_RANGE0"))
      doppler[0] = text_double(v);
    else if (key_is(key, "DOPPLER_RANGE1"))
      doppler[1] = text_double(v);
    else if (key_is(key, "DOPPLER_RANGE2"))
      doppler[2] = text_double(v);
    else if (key_is(key, "ORBIT_DIRECTION"))
      g->orbit_direction = strcmp_case(v, "descending") == 0  ? 'D'
                           : strcmp_case(v, "ascending") == 0 ? 'A'
                                                              : '?';
    else if (key_is(key, "EARTH_RADIUS"))
      s->earth_radius = text_double(v);
    else if (key_is(key, "FIRST_FRAME"))
      g->frame = text_int(v);
    else if (key_is(key, "ORBIT_NUMBER"))
      g->orbit = text_int(v); // the number before the first '-'
    else if (key_is(key, "FIRST_LINE_YEAR"))
      year = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_LINE_MONTH_OF_YEAR"))
      month = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_LINE_DAY_OF_MONTH"))
      day = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_CENTER_HOUR_OF_DAY"))
      hour = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_CENTER_MN_OF_HOUR"))
      minute = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_CENTER_S_OF_MN"))
      second = text_int(v), ++time_items;
    else if (key_is(key, "FIRST_CENTER_MS_OF_S"))
      millisecond = text_double(v);
    else if (key_is(key, "FIRST_LINE_UTC"))
      first_utc = text_double(v);
    else if (key_is(key, "CENTER_LINE_UTC"))
      center_utc = text_double(v);
    else if (key_is(key, "LAST_LINE_UTC"))
      last_utc = text_double(v);
  }
  strncpy_safe(g->processor, processor.c_str(), sizeof g->processor);
  // After all keys, so that the order of the two lines does not matter.
  if (std::isfinite(g->re_major) && std::isfinite(eccentricity_squared))
    g->re_minor = g->re_major * std::sqrt(1.0 - eccentricity_squared);

  if (time_items == 6) {
    std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%02d-%s-%04d, %02d:%02d:%02d",
                  day, month_name(month), year, hour, minute, second);
    // Checked before the date is turned into a day of the year. The date text above is written
    // even if this fails.
    const bool usable_date =
        year >= 1536 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
    // Each failed condition only prints a status and leaves state_vectors null, which leads to the
    // fallback below. The file is read last, once the times and the date are known to be usable.
    if (!state_vector_file) {
      qorPrintStatus("State vector file not available.\n");
    } else if (!(first_utc > 0.0 && center_utc > 0.0 && last_utc > 0.0)) {
      qorPrintStatus("Not all time values found in %s\n", rsc_file);
    } else if (!usable_date) {
      qorPrintStatus("No usable acquisition date in %s for the state vectors.\n", rsc_file);
    } else if (const std::vector<Node> nodes = ReadStateVectorFile(state_vector_file);
               nodes.empty()) {
      qorPrintStatus("No state vectors in %s.\n", state_vector_file);
    } else {
      // Three vectors are enough for the product: the first, centre and last line.
      meta_state_vectors *sv = meta_state_vectors_init(3);
      calendar_date cd{year, month, day};
      ordinal_date od{};
      date_ymd2jd(&cd, &od);
      sv->year = year;
      sv->julDay = od.day_of_year;
      // 10 h 22 min 7 s and 500 ms give 36000 + 1320 + 7 + 0.5 = 37327.5.
      sv->second = hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0;
      const double times[3] = {first_utc, center_utc, last_utc};
      for (int i = 0; i < 3; ++i) {
        // The stored time counts from the first line, but the interpolation takes the seconds of
        // the day, as the nodes do. Times of 37320, 37328 and 37336 are stored as 0, 8 and 16.
        sv->vecs[i].time = times[i] - first_utc;
        sv->vecs[i].vec = state_at(nodes, times[i]);
      }
      // Attached before the next call so that the earth radius is worked out from metadata that
      // already has the orbit. The result replaces any EARTH_RADIUS of the file.
      meta->state_vectors = sv;
      s->earth_radius = meta_get_earth_radius(meta, g->line_count / 2, g->sample_count / 2);
      // Despite its name this is a distance from the earth's centre, the length of the last
      // position vector; the fallback below keeps to the same meaning.
      s->satellite_height = vecMagnitude(sv->vecs[2].vec.pos);
    }
  } else {
    qorPrintStatus("Incomplete time information in %s", rsc_file);
  }

  if (!meta->state_vectors) {
    // Without an orbit the geometry rests on the earth radius and the
    // satellite height: the radius of the ellipsoid at the scene centre
    // unless the file gives one, and HEIGHT_TOP, a height above the earth's
    // surface, from the earth's centre as the state vectors would give it.
    if (!std::isfinite(s->earth_radius))
      s->earth_radius = ellipsoid_radius(g->re_major, g->re_minor, g->center_latitude);
    // HEIGHT_TOP counts only if no state-vector file was named. A radius of 6371000 and a height
    // of 790000 give 7161000. If a file was named but could not be used, the height is not set
    // here.
    if (!state_vector_file && std::isfinite(height_top))
      s->satellite_height = s->earth_radius + height_top;
  }

  // Keeps the full size of this input; import_roipac later shrinks line_count and sample_count in
  // its copy, not these two.
  s->original_line_count = g->line_count;
  s->original_sample_count = g->sample_count;
  // The file gives the Doppler as a fraction of the PRF: 0.1 at a PRF of 1680 Hz is 168 Hz.
  for (int i = 0; i < 3; ++i)
    s->range_doppler_coefficients[i] = prf * doppler[i];
  // Along the track only the constant term is known, so the Doppler is taken as not changing with
  // azimuth.
  s->azimuth_doppler_coefficients[0] = prf * doppler[0];
  s->azimuth_doppler_coefficients[1] = s->azimuth_doppler_coefficients[2] = 0.0;
  return meta;
}

void import_roipac(const char *input_name, const char *out_base) {
  // Base (directory and stem) from the name of any file of the pair.
  std::string name = input_name;
  // The base must be the plain stem, because the names of the other files are built from it:
  // "d/flat_HDR_A-B.int.rsc" becomes "d/A-B.int.rsc" here.
  if (name.find("flat_HDR") != std::string::npos) {
    Text replaced(qor_strReplace(name.c_str(), "flat_HDR_", ""));
    name = replaced.get();
  }
  // Two rounds, since a resource file has two extensions: "A-B.int.rsc" becomes "A-B.int" and then
  // "A-B".
  for (int i = 0; i < 2; ++i) {
    Text stripped(stripExt(name.c_str()));
    name = stripped.get();
  }
  const std::string base = name;
  Text dir_text(get_dirname(base.c_str()));
  std::string dir = dir_text.get();
  // With a closing separator, file names can simply be appended. An empty directory stays empty,
  // so that the names remain relative and do not start at the root.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
    dir += '/';
  const std::size_t file_part = base.find_last_of("/\\");
  const std::string stem = file_part == std::string::npos ? base : base.substr(file_part + 1);

  Input amp{"Amplitude", "Amplitude file size shorter than expected, truncating.\n"};
  Input igram{"Interferogram", "Interferogram file shorter than expected, truncating.\n"};
  Input cor{"Correlation", "Correlation file shorter than expected, truncating.\n"};
  amp.data = base + ".amp", amp.rsc = base + ".amp.rsc";
  cor.data = base + ".cor", cor.rsc = base + ".cor.rsc";
  igram.data = dir + "flat_HDR_" + stem + ".int", igram.rsc = igram.data + ".rsc";
  // Raster and resource file are switched together, so the flattened raster is never paired with
  // the metadata of the unflattened one.
  if (exists(igram.data) && exists(igram.rsc)) {
    qorPrintStatus("Using flattened interferogram file.\n");
  } else {
    qorPrintStatus("flat interferogram not found, trying unflattened.\n");
    igram.data = base + ".int", igram.rsc = base + ".int.rsc";
  }

  // The stem is the two acquisition dates joined by '-'.
  std::string date1, date2;
  // Without a dash both dates stay empty and the search for state vectors is skipped.
  if (const std::size_t dash = stem.find('-'); dash != std::string::npos) {
    date1 = trim(std::string_view(stem).substr(0, dash));
    date2 = trim(std::string_view(stem).substr(dash + 1));
  }
  std::string state_vector_file;
  if (!date1.empty() && !date2.empty()) {
    // The first name that exists wins, so "hdr" goes before "odr". Only the first date of the pair
    // is used.
    for (const char *prefix : {"hdr_data_points_", "odr_data_points_"}) {
      const std::string candidate = dir + prefix + date1 + ".rsc";
      if (exists(candidate)) {
        state_vector_file = candidate;
        qorPrintStatus("Found state vectors file: %s\n", candidate.c_str());
        break;
      }
    }
  }
  // Points into state_vector_file, which must not change while this is in use. Null tells
  // meta_read_roipac that there is no orbit file.
  const char *sv_file = state_vector_file.empty() ? nullptr : state_vector_file.c_str();

  Input *inputs[] = {&amp, &igram, &cor};
  // A pointer without ownership to the metadata of the first input present, in the order
  // amplitude, interferogram, correlation.
  meta_parameters *first = nullptr;
  for (Input *in : inputs) {
    in->present = exists(in->data) && exists(in->rsc);
    if (in->present) {
      in->meta.reset(meta_read_roipac(in->rsc.c_str(), sv_file));
      if (!first)
        first = in->meta.get();
      continue;
    }
    qorPrintStatus("%s file '%s' not found.\n", in->label, in->data.c_str());
    if (in == &amp)
      qorPrintWarning("Since the amplitude file is not present, you will not be able\n"
                      "to terrain correct this data!\n");
  }
  if (!first)
    qorPrintError("No files found.\n");

  // Output size: the narrowest width, the fewest lines the files hold.
  int out_samples = 0, out_lines = 0;
  // Marks that one input has been counted. A line count of 0 can be a real minimum, so it cannot
  // serve as the sign for "none yet".
  bool have_size = false;
  for (Input *in : inputs) {
    if (!in->present)
      continue;
    in->width = in->meta->general->sample_count;
    in->lines = in->meta->general->line_count;
    // The width is a divisor just below, so zero must be stopped here.
    if (in->width <= 0)
      qorPrintError("%s: WIDTH %d is not a usable line width.\n", in->rsc.c_str(), in->width);
    if (in->lines < 0)
      in->lines = 0;
    // All three kinds take 8 bytes a sample, as a complex pair or as one float in each half of the
    // line. The divisions drop an incomplete last line: 20004000 bytes at a width of 5000 are 500
    // lines.
    const int64_t in_file = fileSize(in->data.c_str()) / in->width / 8;
    if (in_file < in->lines) {
      qorPrintStatus("%s  (line count from metadata: %d, from file size: %d)\n", in->shortened,
                     in->lines, static_cast<int>(in_file));
      in->lines = static_cast<int>(in_file);
    }
    out_samples = have_size ? std::min(out_samples, in->width) : in->width;
    out_lines = have_size ? std::min(out_lines, in->lines) : in->lines;
    have_size = true;
  }
  qorPrintStatus("Output line count: %d\n", out_lines);

  std::string bands;
  int band_count = 0;
  // The order of these calls fixes the band numbers and must match the order of writing below.
  // With all three files, AMP is 0, the interferogram has 1 and 2, and COHERENCE is 3.
  auto add_band = [&](const char *band) {
    bands += bands.empty() ? band : std::string(",") + band;
    ++band_count;
  };
  if (amp.present)
    add_band("AMP");
  if (igram.present) {
    add_band("INTERFEROGRAM_AMP");
    add_band("INTERFEROGRAM_PHASE");
  }
  if (cor.present)
    add_band("COHERENCE");

  // A copy, so the inputs' own metadata keep their sizes. Time, orbit and geometry come from the
  // first input present; the fields set below describe the stacked output.
  Meta out(meta_copy(first));
  meta_general *g = out->general;
  g->data_type = REAL32;
  g->image_data_type = INSAR_STACK;
  g->line_count = out_lines;
  g->sample_count = out_samples;
  g->band_count = band_count;
  strncpy_safe(g->bands, bands.c_str(), sizeof g->bands);
  strncpy_safe(g->basename, base.c_str(), sizeof g->basename);
  if (band_count == 0)
    qorPrintError("Nothing to ingest.\n");
  if (out_lines <= 0)
    qorPrintError("The files hold no complete line: nothing to ingest.\n");
  qorPrintStatus("Output file will have %d bands:\n %s\n", band_count, bands.c_str());

  // Opened only after the checks above, so an import refused there neither creates an image nor
  // empties an existing one.
  Text img_name(appendExt(out_base, ".img"));
  File out_fp(FOPEN(img_name.get(), "wb"));
  int band = 0;
  if (amp.present) {
    qorPrintStatus("Processing amplitude file %s...\n", amp.data.c_str());
    // Of the amplitude file only the magnitude is kept; -1 drops the phase.
    ingest_roipac_cpx(amp.data.c_str(), out_fp.get(), amp, out.get(), band, -1);
    band += 1;
  }
  if (igram.present) {
    qorPrintStatus("Processing interferogram file %s...\n", igram.data.c_str());
    ingest_roipac_cpx(igram.data.c_str(), out_fp.get(), igram, out.get(), band, band + 1);
    band += 2;
  }
  if (cor.present) {
    qorPrintStatus("Processing correlation file %s...\n", cor.data.c_str());
    ingest_correlation(cor, out_fp.get(), out.get(), band);
    band += 1;
  }
  // Compares the bands written with the bands listed in the metadata, which catches a change made
  // to only one of the two sequences.
  if (band != band_count)
    qorPrintError("Internal error: failed to calculate the band correctly.\n");
  out_fp.reset();

  const std::string baseline_file = dir + date1 + "_" + date2 + "_baseline.rsc";
  const std::string slc_rsc = dir + date1 + ".slc.rsc";
  bool baseline_inputs = true;
  // Goes through both names without stopping, so that each missing file gets its own warning. The
  // baseline is optional and the product is written without it.
  for (const std::string *f : {&baseline_file, &slc_rsc})
    if (!exists(*f)) {
      qorPrintWarning("Cannot calculate baseline, input file not found: %s\n", f->c_str());
      baseline_inputs = false;
    }
  if (baseline_inputs)
    make_insar_block(out.get(), baseline_file, slc_rsc);

  // Written last, after the image is closed, so a run that ended early leaves no new metadata that
  // claims a finished image.
  meta_write(out.get(), img_name.get());
}
