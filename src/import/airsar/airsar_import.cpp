// AirSAR scenes: the main header text, the 50-byte header records at the
// start of every data file, the metadata record of a data file and the
// import of the polarimetric and cross-track interferometric data sets.

#include "import_sar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "airsar_internal.h"
#include "geolocate.h"
#include "products_internal.h"

using namespace qor_products;

namespace {

constexpr std::size_t kRecord = 50;         // bytes of one header record
// Upper bound of what general_region reads; a line break before it ends the header sooner.
constexpr std::size_t kGeneralBytes = 4399; // bytes searched for the general header

// Takes the field as an array reference, so its size comes from the declaration and cannot be
// passed wrongly.
template <std::size_t N> void put_trimmed(char (&field)[N], std::string_view text) {
  put_field(field, trim(text));
}

// ---- main header ---------------------------------------------------------------------

struct GeneralKey {
  const char *key;
  // Decides how read_airsar_general writes the member: TEXT as a char array, REAL as a double,
  // FLAG as an int. The write goes through a cast of a raw offset, so the compiler cannot catch a
  // kind that does not suit the member.
  enum Kind { TEXT, REAL, FLAG } kind;
  std::size_t offset; // of the member in airsar_general
  std::size_t size;   // of a text member
};

// The size is taken from the member itself, so the cut made on reading follows the array's
// declared length.
#define TEXT_KEY(key, member)                                                                      \
  GeneralKey {                                                                                     \
    key, GeneralKey::TEXT, offsetof(airsar_general, member), sizeof(airsar_general::member)        \
  }
#define REAL_KEY(key, member)                                                                      \
  GeneralKey {                                                                                     \
    key, GeneralKey::REAL, offsetof(airsar_general, member), 0                                     \
  }
#define FLAG_KEY(key, member)                                                                      \
  GeneralKey {                                                                                     \
    key, GeneralKey::FLAG, offsetof(airsar_general, member), 0                                     \
  }

// Keys are compared with the start of a line and the first hit wins, so a key that begins with
// another key's whole text must stand before it. Spellings such as "Acquistion" are part of the
// match and must stay as they are.
const GeneralKey kGeneralKeys[] = {
    TEXT_KEY("SCENE ID", scene_id),
    TEXT_KEY("Name of Flight-line", flight_line),
    TEXT_KEY("Date of Acquistion", acquisition_date),
    TEXT_KEY("Date of Processing", processing_date),
    TEXT_KEY("Radar Projection (for highest freq product)", radar_projection),
    REAL_KEY("Width in Km(for highest freq product)", width),
    REAL_KEY("Length in Km(for highest freq product)", length),
    REAL_KEY("Range pixel spacing", range_pixel_spacing),
    REAL_KEY("Azimuth pixel spacing", azimuth_pixel_spacing),
    REAL_KEY("Corner 1 latitude in degrees", corner1_lat),
    REAL_KEY("Corner 1 longitude in degrees", corner1_lon),
    REAL_KEY("Corner 2 latitude in degrees", corner2_lat),
    REAL_KEY("Corner 2 longitude in degrees", corner2_lon),
    REAL_KEY("Corner 3 latitude in degrees", corner3_lat),
    REAL_KEY("Corner 3 longitude in degrees", corner3_lon),
    REAL_KEY("Corner 4 latitude in degrees", corner4_lat),
    REAL_KEY("Corner 4 longitude in degrees", corner4_lon),
    REAL_KEY("C-band Radar Bandwidth in MHZ", c_bandwidth),
    REAL_KEY("L-band Radar Bandwidth in MHZ", l_bandwidth),
    REAL_KEY("P-band Radar Bandwidth in MHZ", p_bandwidth),
    TEXT_KEY("AIRSAR Mode", mode),
    FLAG_KEY("C-band Polarimetric data", c_pol),
    FLAG_KEY("L-band Polarimetric data", l_pol),
    FLAG_KEY("P-band Polarimetric data", p_pol),
    FLAG_KEY("C-band Cross Track Interferometric data", c_cross_track),
    FLAG_KEY("L-band Cross Track Interferometric data", l_cross_track),
    FLAG_KEY("C-band Along Track Interferometric data", c_along_track),
    FLAG_KEY("L-band Along Track Interferometric data", l_along_track),
    TEXT_KEY("Interferometry Baseline Length", baseline),
    TEXT_KEY("Single Frequency/Channel band 1", band1),
    TEXT_KEY("Single Frequency/Channel band 2", band2),
    TEXT_KEY("Single Frequency/Channel band 3", band3),
    TEXT_KEY("Data Format for band 1", format1),
    TEXT_KEY("Data Format for band 2", format2),
    TEXT_KEY("Data Format for band 3", format3),
};

// ---- in-file headers -------------------------------------------------------------------

// The value of a key in a header region: the rest of the 50 characters that
// begin at the key; empty when the key is missing.
std::string_view header_value(std::string_view region, std::string_view key) {
  const std::size_t at = region.find(key);
  if (at == std::string_view::npos)
    return {};
  // The value shares the key's 50 bytes, so a longer key leaves less room: "RECORD LENGTH IN BYTES
  // =" takes 24 and leaves 26. Without this limit the value would run on into the next record.
  const std::size_t end = std::min(region.size(), at + kRecord);
  const std::size_t from = at + key.size();
  return from < end ? region.substr(from, end - from) : std::string_view{};
}

double value_double(std::string_view region, std::string_view key) {
  // The copy into a string supplies the terminating zero that the header bytes lack.
  return text_double(std::string(header_value(region, key)).c_str());
}
int value_int(std::string_view region, std::string_view key) {
  return text_int(std::string(header_value(region, key)).c_str());
}
template <std::size_t N>
void value_text(std::string_view region, std::string_view key, char (&field)[N]) {
  put_trimmed(field, header_value(region, key));
}

// The bytes [from, to) of a file; empty when nothing is there.
std::string read_region(const char *file, int64_t from, int64_t to) {
  std::string bytes;
  if (from < 0 || to <= from)
    return bytes;
  const int64_t size = fileSize(file);
  if (size < 0 || from >= size)
    return bytes;
  // A region said to end past the file is cut to the file's size, so a short file gives fewer
  // bytes rather than an error.
  to = std::min(to, size);
  File fp(FOPEN(file, "rb"));
  FSEEK64(fp.get(), from, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(to - from));
  // The second resize drops the bytes that fread did not deliver, so the length is that of the
  // data actually read.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), fp.get()));
  return bytes;
}

// The block is zeroed, so members that no key fills stay 0 and texts stay empty. It comes from
// CALLOC, not new, and must be released to match.
template <typename T> T *new_record() {
  return static_cast<T *>(CALLOC(1, sizeof(T)));
}

// The general header region: the first bytes of the file up to a line break.
std::string general_region(const char *file) {
  // The cut keeps the line break itself. A file without one within the limit gives all the bytes
  // read.
  std::string bytes = read_region(file, 0, kGeneralBytes);
  const std::size_t nl = bytes.find('\n');
  if (nl != std::string::npos)
    bytes.resize(nl + 1);
  return bytes;
}

// The end of the region that begins at `offset`: the next header, else the
// data.
int64_t region_end(const airsar_header *h, int offset) {
  // With headers at 1000, 2000 and 3000 and data at 5000, the region from 1000 ends at 2000 and
  // that from 3000 at 5000. Absent headers have offset 0 and drop out because they are not past
  // the start.
  int64_t end = h->data_offset;
  for (int next : {h->param_offset, h->cal_offset, h->dem_offset})
    if (next > offset && next < end)
      end = next;
  return end;
}

[[noreturn]] void no_param_header() {
  qorPrintError("Could not read parameter header\n");
}

// The region of one in-file header, checked against the file.
std::string header_region(const char *file, const airsar_header *h, int offset) {
  // An offset of 0 means that the header is absent, so callers for which it is optional must test
  // the offset before they ask.
  if (offset <= 0 || offset >= fileSize(file))
    no_param_header();
  std::string bytes = read_region(file, offset, region_end(h, offset));
  // Also reached when the data offset is not past the header's, because the region then has no
  // length.
  if (bytes.empty())
    no_param_header();
  return bytes;
}

} // namespace

namespace qor_airsar {

// Needs ten bytes in and room for nine floats out. Byte 0 is a power of two and byte 1 a fraction
// between 1 and 2: b[0] = 3 and b[1] = 0 give 1.5 * 8 = 12.
void decode_polarimetric_pixel(const signed char *b, radiometry_t radiometry, float *out) {
  const float power = static_cast<float>(std::ldexp(b[1] / 254.0 + 1.5, b[0]));
  out[0] = std::sqrt(power);
  // Scale of the four complex values, which are stored relative to the total power. With power 4,
  // s is 4, and a real byte of 127 with an imaginary byte of 0 gives amplitude 4.
  const float s = static_cast<float>(2.0 * std::sqrt(static_cast<double>(power)));
  // Bytes 2 to 9 hold four pairs of real and imaginary part; each becomes an amplitude and a phase
  // in out[1] to out[8].
  for (int k = 0; k < 4; ++k) {
    const double re = s * b[2 + 2 * k] / 127.0, im = s * b[3 + 2 * k] / 127.0;
    const float a = static_cast<float>(std::sqrt(re * re + im * im));
    // Sigma asks for power, so the amplitude is squared (4 becomes 16); the other radiometries get
    // the amplitude. The phase in radians is the same for all, and out[0] does not depend on the
    // radiometry.
    out[1 + 2 * k] = radiometry == r_SIGMA ? a * a : a;
    out[2 + 2 * k] = static_cast<float>(std::atan2(im, re));
  }
}

std::string main_header_name(const char *name) {
  return std::string(name) + "_meta.airsar";
}

} // namespace qor_airsar

airsar_general *read_airsar_general(char *name) {
  std::string file;
  // The name may be the header file itself or the base name of the scene; for the latter the file
  // name is built by main_header_name.
  if (fileExists(name)) {
    file = name;
    // Shortens the caller's own buffer, "scene_meta.airsar" to "scene", so the name must be
    // writable. import_airsar_meta relies on this to get the base name for its DEM files.
    if (char *cut = std::strstr(name, "_meta.airsar"))
      *cut = '\0';
  } else {
    file = qor_airsar::main_header_name(name);
  }
  auto *g = new_record<airsar_general>();
  File fp(FOPEN(file.c_str(), "r"));
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    // Lines without '=' carry no value and are passed over.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string value = line.substr(eq + 1);
    for (const GeneralKey &k : kGeneralKeys) {
      // The key must begin in the first column; text between the key and the '=' is ignored.
      if (line.compare(0, std::strlen(k.key), k.key) != 0)
        continue;
      char *member = reinterpret_cast<char *>(g) + k.offset;
      switch (k.kind) {
      case GeneralKey::TEXT: {
        // Longer values are cut to leave room for the terminating zero. Blanks after the '=' are
        // kept in the text.
        const std::size_t n = std::min(value.size(), k.size - 1);
        std::memcpy(member, value.data(), n);
        member[n] = '\0';
        break;
      }
      case GeneralKey::REAL:
        *reinterpret_cast<double *>(member) = text_double(value.c_str());
        break;
      case GeneralKey::FLAG:
        // The word must follow the '=' directly and in this case. Anything else leaves the flag at
        // the 0 it was created with.
        if (value.compare(0, 3, "Yes") == 0)
          *reinterpret_cast<int *>(member) = 1;
        else if (value.compare(0, 4, "None") == 0)
          *reinterpret_cast<int *>(member) = 0;
        break;
      }
      // Leaves the key loop, not the switch: a line fills one member at most.
      break;
    }
  }
  return g;
}

airsar_header *read_airsar_header(const char *dataFile) {
  const std::string region = general_region(dataFile);
  if (region.empty())
    qorPrintError("Could not read general header\n");
  auto *h = new_record<airsar_header>();
  // Without a processor version the zeroed record is returned instead of an error. Its zero counts
  // make import_airsar_meta refuse the file, and its zero offsets make header_region do so.
  const double version = value_double(region, "JPL AIRCRAFT SAR PROCESSOR VERSION");
  if (!(version > 0.0))
    return h;
  h->record_length = value_int(region, "RECORD LENGTH IN BYTES =");
  h->header_records = value_int(region, "NUMBER OF HEADER RECORDS =");
  h->sample_count = value_int(region, "NUMBER OF SAMPLES PER RECORD =");
  h->line_count = value_int(region, "NUMBER OF LINES IN IMAGE =");
  value_text(region, "JPL AIRCRAFT SAR PROCESSOR VERSION", h->version);
  // Two bytes per sample is the one type recognised; 0 stands for any other.
  h->data_type = trim(header_value(region, "DATA TYPE =")) == "INTEGER*2" ? 2 : 0;
  value_text(region, "RANGE PROJECTION =", h->range_projection);
  h->range_pixel_spacing = value_double(region, "RANGE PIXEL SPACING (METERS) =");
  h->azimuth_pixel_spacing = value_double(region, "AZIMUTH PIXEL SPACING (METERS) =");
  h->data_offset = value_int(region, "BYTE OFFSET OF FIRST DATA RECORD =");
  // Without a stated offset the data begin after the header records: 2 records of 2560 bytes give
  // 5120. The product is formed in 64 bits, and one that does not fit an int becomes 0.
  if (h->data_offset == 0) {
    const int64_t product = static_cast<int64_t>(h->record_length) * h->header_records;
    h->data_offset = product > 0 && product <= INT32_MAX ? static_cast<int>(product) : 0;
  }
  // These three offsets bound one another's regions in region_end, so all must be read before any
  // in-file header is.
  h->param_offset = value_int(region, "BYTE OFFSET OF PARAMETER HEADER =");
  h->cal_offset = value_int(region, "BYTE OFFSET OF CALIBRATION HEADER =");
  h->dem_offset = value_int(region, "BYTE OFFSET OF DEM HEADER =");
  return h;
}

airsar_param_header *read_airsar_params(const char *dataFile) {
  // The general header is read anew on each call just for its offsets and is freed when the
  // function returns, on which the caller owns only the parameter record.
  std::unique_ptr<airsar_header, BlockFree> h(read_airsar_header(dataFile));
  const std::string r = header_region(dataFile, h.get(), h->param_offset);
  auto *p = new_record<airsar_param_header>();
  // The keys of this header are given without '=', so a value starts right after the key's text.
  // Each search takes the first place in the region where the key occurs, so a key must not also
  // appear inside an earlier entry.
  value_text(r, "SITE NAME", p->site_name);
  value_text(r, "CCT TYPE", p->cct_type);
  p->cct_id = value_int(r, "CCT ID");
  p->lat_start = value_double(r, "LATITUDE AT START OF SCENE (DEGREES)");
  p->lon_start = value_double(r, "LONGITUDE AT START OF SCENE (DEGREES)");
  p->lat_end = value_double(r, "LATITUDE AT END OF SCENE (DEGREES)");
  p->lon_end = value_double(r, "LONGITUDE AT END OF SCENE (DEGREES)");
  value_text(r, "DATE OF ACQUISITION (GMT)", p->acquisition_date);
  p->acquisition_seconds = value_double(r, "TIME OF ACQUISITION: SECONDS IN DAY");
  value_text(r, "FREQUENCIES COLLECTED", p->frequencies);
  p->prf = value_double(r, "PRF AT START OF TRANSFER (HZ)");
  p->sampling_rate = value_double(r, "SAMPLING RATE (MHZ)");
  p->chirp_bandwidth = value_double(r, "CHIRP BANDWIDTH (MHZ)");
  p->pulse_length = value_double(r, "PULSE LENGTH (MICROSECONDS)");
  p->wavelength = value_double(r, "PROCESSOR WAVELENGTH (METERS)");
  p->near_slant_range = value_double(r, "NEAR SLANT RANGE (METERS)");
  p->far_slant_range = value_double(r, "FAR SLANT RANGE (METERS)");
  p->near_look_angle = value_double(r, "NEAR LOOK ANGLE (DEGREES)");
  // "DEGEES" belongs to the text searched for; with the usual spelling a different string would be
  // looked up.
  p->far_look_angle = value_double(r, "FAR LOOK ANGLE (DEGEES)");
  p->azimuth_looks = value_int(r, "NUMBER OF LOOKS PROCESSED IN AZIMUTH");
  p->range_looks = value_int(r, "NUMBER OF LOOKS PROCESSED IN RANGE");
  p->deskew_flag = value_int(r, "DESKEW FLAG (1=DESKEWED, 2=NOT DESKEWED)");
  p->range_spacing = value_double(r, "SLANT RANGE SAMPLE SPACING (METERS)");
  p->range_resolution = value_double(r, "NOMINAL SLANT RANGE RESOLUTION (METERS)");
  p->azimuth_spacing = value_double(r, "AZIMUTH SAMPLE SPACING (METERS)");
  p->azimuth_resolution = value_double(r, "NOMINAL AZIMUTH RESOLUTION (METERS)");
  p->center_lat = value_double(r, "IMAGE CENTER LATITUDE (DEGREES)");
  p->center_lon = value_double(r, "IMAGE CENTER LONGITUDE (DEGREES)");
  p->scale_factor = value_double(r, "GENERAL SCALE FACTOR");
  p->cal_factor_hh = value_double(r, "CALIBRATION FACTOR APPLIED, DB, HH");
  p->cal_factor_hv = value_double(r, "CALIBRATION FACTOR APPLIED, DB, HV");
  p->cal_factor_vh = value_double(r, "CALIBRATION FACTOR APPLIED, DB, VH");
  p->cal_factor_vv = value_double(r, "CALIBRATION FACTOR APPLIED, DB, VV");
  p->gps_altitude = value_double(r, "GPS ALTITUDE, M");
  p->lat_peg_point = value_double(r, "LATITUDE OF PEG POINT");
  p->lon_peg_point = value_double(r, "LONGITUDE OF PEG POINT");
  p->head_peg_point = value_double(r, "HEADING AT PEG POINT");
  // The two blanks before "(M)" are part of the key. The DEM header's key for the same quantity
  // has one blank and a '='.
  p->along_track_offset = value_double(r, "ALONG-TRACK OFFSET S0  (M)");
  p->cross_track_offset = value_double(r, "CROSS-TRACK OFFSET C0  (M)");
  return p;
}

airsar_dem_header *read_airsar_dem(const char *dataFile) {
  std::unique_ptr<airsar_header, BlockFree> h(read_airsar_header(dataFile));
  // Ends in an error when the file has no DEM header, which is why import_airsar_meta tests
  // dem_offset before it asks a data file for one.
  const std::string r = header_region(dataFile, h.get(), h->dem_offset);
  auto *d = new_record<airsar_dem_header>();
  d->elevation_increment = value_double(r, "ELEVATION INCREMENT (M) =");
  d->elevation_offset = value_double(r, "ELEVATION OFFSET (M) =");
  // Latitude and longitude alternate, so corner c, counted from 0, has its pair at 2c and 2c + 1.
  // The loop below depends on this order.
  double *corners[] = {&d->corner1_lat, &d->corner1_lon, &d->corner2_lat, &d->corner2_lon,
                       &d->corner3_lat, &d->corner3_lon, &d->corner4_lat, &d->corner4_lon};
  for (int c = 0; c < 4; ++c) {
    const std::string n = std::to_string(c + 1);
    *corners[2 * c] = value_double(r, "LATITUDE OF CORNER " + n + " =");
    *corners[2 * c + 1] = value_double(r, "LONGITUDE OF CORNER " + n + " =");
  }
  d->lat_peg_point = value_double(r, "LATITUDE OF PEG POINT =");
  d->lon_peg_point = value_double(r, "LONGITUDE OF PEG POINT =");
  d->head_peg_point = value_double(r, "HEADING AT PEG POINT (DEGREES) =");
  d->along_track_offset = value_double(r, "ALONG-TRACK OFFSET S0 (M) =");
  d->cross_track_offset = value_double(r, "CROSS-TRACK OFFSET C0 (M) =");
  return d;
}

airsar_cal_header *read_airsar_cal(const char *dataFile) {
  std::unique_ptr<airsar_header, BlockFree> h(read_airsar_header(dataFile));
  // As with the other in-file headers, a missing region ends in an error, so dem and calibration
  // offsets are tested by the caller first.
  const std::string r = header_region(dataFile, h.get(), h->cal_offset);
  auto *c = new_record<airsar_cal_header>();
  c->scale_factor = value_double(r, "GENERAL SCALE FACTOR (dB)");
  c->amp_cal_hh = value_double(r, "HH AMPLITUDE CALIBRATION FACTOR (dB)");
  c->amp_cal_hv = value_double(r, "HV AMPLITUDE CALIBRATION FACTOR (dB)");
  c->amp_cal_vh = value_double(r, "VH AMPLITUDE CALIBRATION FACTOR (dB)");
  c->amp_cal_vv = value_double(r, "VV AMPLITUDE CALIBRATION FACTOR (dB)");
  c->phase_cal_hh = value_double(r, "HH PHASE CALIBRATION FACTOR (DEGREES)");
  c->phase_cal_hv = value_double(r, "HV PHASE CALIBRATION FACTOR (DEGREES)");
  c->phase_cal_vh = value_double(r, "VH PHASE CALIBRATION FACTOR (DEGREES)");
  c->phase_cal_vv = value_double(r, "VV PHASE CALIBRATION FACTOR (DEGREES)");
  // Noise levels and correction vectors are read for HH, HV and VV; unlike the calibration factors
  // they have no VH entry.
  c->noise_hh = value_double(r, "HH NOISE EQUIVALENT SIGMA ZERO (dB)");
  c->noise_hv = value_double(r, "HV NOISE EQUIVALENT SIGMA ZERO (dB)");
  c->noise_vv = value_double(r, "VV NOISE EQUIVALENT SIGMA ZERO (dB)");
  c->corr_offset_hh = value_int(r, "BYTE OFFSET TO HH CORRECTION VECTOR");
  c->corr_offset_hv = value_int(r, "BYTE OFFSET TO HV CORRECTION VECTOR");
  c->corr_offset_vv = value_int(r, "BYTE OFFSET TO VV CORRECTION VECTOR");
  c->corr_bytes = value_int(r, "NUMBER OF BYTES IN CORRECTION VECTORS");
  return c;
}

namespace {

void print_corner_diagnostics(meta_parameters *meta) {
  double line = 0.0, sample = 0.0;
  meta_get_lineSamp(meta, 37.7697, -122.5218, 0.0, &line, &sample);
  std::printf("center: line: %.3f, sample: %.3f\n", line, sample);
  // The far corners use the counts themselves, one past the last line and sample, so they mark the
  // outer edge of the image.
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  const struct {
    const char *name;
    double line, sample, lat, lon;
  } corners[] = {
      {"start near", 0, 0, meta->location->lat_start_near_range,
       meta->location->lon_start_near_range},
      {"start far", 0, ns, meta->location->lat_start_far_range,
       meta->location->lon_start_far_range},
      {"end near", nl, 0, meta->location->lat_end_near_range, meta->location->lon_end_near_range},
      {"end far", nl, ns, meta->location->lat_end_far_range, meta->location->lon_end_far_range},
  };
  // Pixel to latitude and longitude first, then the reverse from the stored corners. Comparing
  // both lists with the location block shows how well the geometry fits; the results are only
  // printed.
  for (const auto &c : corners) {
    double lat = META_UNSET_DOUBLE, lon = META_UNSET_DOUBLE;
    meta_get_latLon(meta, c.line, c.sample, 0.0, &lat, &lon);
    std::printf("%s - lat: %.4f, lon: %.4f\n", c.name, lat, lon);
  }
  for (const auto &c : corners) {
    meta_get_lineSamp(meta, c.lat, c.lon, 0.0, &line, &sample);
    std::printf("%s - line: %.3f, sample: %.3f, lat: %.4f, lon: %.4f\n", c.name, line, sample,
                c.lat, c.lon);
  }
}

} // namespace

meta_parameters *import_airsar_meta(const char *dataFile, const char *metaFile, int flag) {
  // The order matters: this header gives the image size and the offsets on which every later read
  // depends.
  std::unique_ptr<airsar_header, BlockFree> header(read_airsar_header(dataFile));
  // The counts size everything that follows (the record, the corners'
  // search, the data read): a file without an image is refused first.
  if (header->line_count <= 0 || header->sample_count <= 0)
    qorPrintError("AirSAR data file %s gives no image size (%d lines of %d samples).\n", dataFile,
                  header->line_count, header->sample_count);
  std::unique_ptr<airsar_param_header, BlockFree> params(read_airsar_params(dataFile));
  std::unique_ptr<airsar_general, BlockFree> general;
  std::unique_ptr<airsar_dem_header, BlockFree> dem;
  // A writable copy, because read_airsar_general may cut the name it is given.
  std::string base = metaFile ? metaFile : "";
  // With the flag set the main header is optional and a DEM header is looked for in the data file
  // itself. Without it the main header is always read and decides where the DEM comes from.
  if (flag) {
    if (metaFile)
      general.reset(read_airsar_general(base.data()));
    base.resize(std::strlen(base.c_str()));
    if (header->dem_offset > 0)
      dem.reset(read_airsar_dem(dataFile));
  } else {
    general.reset(read_airsar_general(base.data()));
    // The cut leaves a zero byte inside the string but does not change its size. Without this
    // resize the DEM file names below would carry that zero in the middle and end there when
    // opened.
    base.resize(std::strlen(base.c_str()));
    if (general->c_cross_track || general->l_cross_track) {
      // Cross-track scenes keep the DEM in a file of its own; the first that exists is taken, in
      // the order C, L, P.
      for (const char *ext : {"_c.demi2", "_l.demi2", "_p.demi2"}) {
        const std::string demFile = base + ext;
        if (fileExists(demFile.c_str())) {
          dem.reset(read_airsar_dem(demFile.c_str()));
          break;
        }
      }
      if (!dem)
        return nullptr;
    } else if (header->dem_offset > 0) {
      dem.reset(read_airsar_dem(dataFile));
    }
  }
  if (header->cal_offset > 0)
    std::unique_ptr<airsar_cal_header, BlockFree>(read_airsar_cal(dataFile));

  // The DEM record may be null here, when the data file has no DEM header. All three records stay
  // owned by this function and are freed when it returns.
  meta_parameters *meta = airsar2meta(header.get(), params.get(), dem.get());
  // Just for this processor version the scene's position is taken from the main header's corners
  // instead of what airsar2meta has set.
  if (std::strcmp(meta->general->sensor, "AIRSAR") == 0 &&
      std::strstr(meta->general->processor, "3.56")) {
    if (general) {
      if (meta->airsar) {
        FREE(meta->airsar);
        // Cleared after the release so that nothing later follows a pointer to freed memory.
        meta->airsar = nullptr;
      }
      if (!meta->location)
        meta->location = meta_location_init();
      meta_location *l = meta->location;
      // The header numbers its corners around the image: 1 start near, 2 start far, 3 end far, 4
      // end near. That is why corner 4 is stored before corner 3 here.
      l->lat_start_near_range = general->corner1_lat;
      l->lon_start_near_range = general->corner1_lon;
      l->lat_start_far_range = general->corner2_lat;
      l->lon_start_far_range = general->corner2_lon;
      l->lat_end_near_range = general->corner4_lat;
      l->lon_end_near_range = general->corner4_lon;
      l->lat_end_far_range = general->corner3_lat;
      l->lon_end_far_range = general->corner3_lon;
      // Must come after the corners are stored, since it reads them from the location block.
      print_corner_diagnostics(meta);
    } else {
      // Reached only with the flag set and no main header name given; the record is still
      // returned.
      qorPrintWarning("No main header file available to extract location information. Can't "
                      "geocode this data later\n");
    }
  }
  return meta;
}
