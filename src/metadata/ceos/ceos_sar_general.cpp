// The part of a CEOS SAR product's metadata that every facility writes the
// same way, and small readers of the data file's signal data records.

#include "qor_meta.h"

#include "date_time.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Fills the general and SAR blocks of the metadata from the data set summary record and, when the
// data file may be used, from its imagery options record. Small readers beside it open the data
// file, go to one line's record and pick big-endian fields from the prefix behind its header.
// Times from both sources become seconds of the day, and their difference gives the time per line.
// get_azimuth_time is another way to that value, from the orbit; it reads the line spacing and
// earth radii in the general block and writes to the SAR block, so both must exist first.
constexpr int kHeaderLength = 12;
// Prefix offsets leave out the 12-byte header, so prefix + 32 is byte 44 of the record.
constexpr int kPrefixLength = 184;

// The text up to the first blank that follows a non-blank character.
std::string first_word(const char *text) {
  // Leading blanks are skipped in the search but stay in the result: "  AB CD" gives "  AB". A
  // null pointer gives an empty string.
  std::string s(text ? text : "");
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  const std::size_t blank = s.find(' ', i);
  return blank == std::string::npos ? s : s.substr(0, blank);
}

std::string trimmed(const std::string &s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The size comes from the array type, so a plain pointer does not compile here. A longer value is
// cut to N - 1 characters and is still terminated.
template <std::size_t N> void set_text(char (&field)[N], const std::string &value) {
  std::snprintf(field, N, "%s", value.c_str());
}

// Twice the scene centre's line or pixel number (the scene's size when the
// imagery options record gives none); the unset integer when the field holds
// no number an int can take.
int twice_centre(double centre) {
  // Converting a double that an int cannot hold is undefined, hence the test first. The lower
  // limit is one below the smallest int because the cast drops the fraction. A centre of 2560.5
  // gives 5121.
  const double v = centre * 2;
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
    return META_UNSET_INT;
  return static_cast<int>(v);
}

std::uint32_t be32(const unsigned char *p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}
int be16(const unsigned char *p) {
  return (p[0] << 8) | p[1];
}

// The prefix (after the 12-byte header) of the signal data record of image
// line `line` (from 1): data records all have the length of the first one.
// Ends the process through the file wrappers when the file is shorter.
void read_line_prefix(const char *dataName, int line, unsigned char *prefix, int length) {
  FILE *fp = FOPEN(dataName, "rb");
  unsigned char header[kHeaderLength];
  FREAD(header, 1, kHeaderLength, fp);
  // The first record's length is also the offset of the first data record.
  const std::int64_t descriptor = be32(header + 8);
  FSEEK64(fp, descriptor, SEEK_SET);
  FREAD(header, 1, kHeaderLength, fp);
  const std::int64_t record = be32(header + 8);
  if (line > 1) {
    FSEEK64(fp, descriptor + (line - 1) * record, SEEK_SET);
    FREAD(header, 1, kHeaderLength, fp);
  }
  FREAD(prefix, 1, static_cast<std::size_t>(length), fp);
  FCLOSE(fp);
}

// Builds a code from the bytes per sample plus 5 when there are two samples per group, so 6, 7 and
// 9 are complex types with 1, 2 and 4 bytes per part.
data_type_t data_type_of(const IOF_VFDR &iof) {
  int bits = iof.bitssamp;
  // If the group is too small for the stated samples, the bit count covers the whole pair and is
  // halved. With 32 bits, two samples and a 4-byte group, 32 < 64 gives 16 bits, so 2 + 5 = 7, a
  // COMPLEX_INTEGER16.
  if (iof.bytgroup * 8 < bits * iof.sampdata)
    bits /= 2;
  int size = (bits + 7) / 8 + (iof.sampdata - 1) * 5;
  // Handles complex data described as a single sample: 2 bytes become 2 + 4 = 6 and 4 bytes become
  // 4 + 3 = 7, the same codes as for pairs.
  if (size <= 5 && std::strncmp(iof.formatid, "COMPLEX", 7) == 0)
    size += (10 - size) / 2;
  switch (size) {
  case 2:
    return INTEGER16;
  case 4:
    return INTEGER32;
  case 6:
    return COMPLEX_BYTE;
  case 7:
    return COMPLEX_INTEGER16;
  case 9:
    return COMPLEX_REAL32;
  default:
    return QOR_BYTE;
  }
}

// The flag chooses between two text layouts. The date is parsed but dropped, so two results can be
// subtracted just within one day.
double dssr_seconds_of_day(const char *text, bool beijing) {
  calendar_date date{};
  clock_time time{};
  if (beijing)
    date_dssr2time(text, &date, &time);
  else
    date_dssr2date(text, &date, &time);
  return date_hms2sec(&time);
}

} // namespace

// The field counts thousandths of a second: 43200500 becomes 43200.5.
double get_firstTime(const char *dataName) {
  unsigned char prefix[kPrefixLength];
  read_line_prefix(dataName, 1, prefix, kPrefixLength);
  return be32(prefix + 32) / 1000.0;
}

// Returns two letters in a new string that the caller must free. The third byte, zeroed by CALLOC,
// ends it. Codes 0 and 1 give "HV", and a code other than these gives a question mark.
char *get_polarization(const char *dataName) {
  unsigned char prefix[kPrefixLength];
  read_line_prefix(dataName, 1, prefix, kPrefixLength);
  auto letter = [](int code) { return code == 0 ? 'H' : code == 1 ? 'V' : '?'; };
  auto *pol = static_cast<char *>(CALLOC(3, 1));
  pol[0] = letter(be16(prefix + 40));
  pol[1] = letter(be16(prefix + 42));
  return pol;
}

int get_alos_band_number(const char *dataName) {
  unsigned char prefix[kPrefixLength];
  read_line_prefix(dataName, 1, prefix, kPrefixLength);
  return static_cast<int>(be32(prefix + 4));
}

double get_chirp_rate(const char *dataName) {
  unsigned char prefix[kPrefixLength];
  read_line_prefix(dataName, 1, prefix, kPrefixLength);
  return be16(prefix + 64);
}

// The caller's buffer must hold 180 bytes. They start behind the record header, so offsets in it
// match those of the other readers.
void get_alos_linehdr(unsigned char *linehdr, int line, const char *dataName) {
  read_line_prefix(dataName, line, linehdr, 180);
}

double get_alos_firstTime(const char *dataName) {
  return get_alos_centerTime(dataName, 1);
}

double get_alos_centerTime(const char *dataName, int line) {
  unsigned char prefix[180];
  read_line_prefix(dataName, line, prefix, 180);
  return be32(prefix + 32) / 1000.0;
}

// Returns the yaw; roll and pitch are just printed.
double get_sensor_orientation(const char *dataName) {
  unsigned char prefix[kPrefixLength];
  read_line_prefix(dataName, 1, prefix, kPrefixLength);
  const double pitch = be16(prefix + 168);
  const double roll = be16(prefix + 172);
  const double yaw = be16(prefix + 176);
  std::printf("roll: %f\n", roll);
  std::printf("yaw: %f\n", yaw);
  std::printf("pitch: %f\n", pitch);
  return yaw;
}

// The pointers are tested before use, so incomplete metadata gives 0. The sensor names match in
// either case, but the image type must be a capital S.
int is_alos_slc(const meta_parameters *meta) {
  return meta && meta->general && meta->sar && strcasecmp(meta->general->sensor, "ALOS") == 0 &&
         strcasecmp(meta->general->sensor_name, "SAR") == 0 &&
         meta->general->image_data_type == COMPLEX_IMAGE && meta->sar->image_type == 'S';
}

void ceos_init_sar_general(ceos_description *ceos, const char *fileName, meta_parameters *meta,
                           int ignore_data) {
  const dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  // The old SAR block is thrown away, so values set in it earlier are lost and pointers to it must
  // not be used afterwards.
  if (meta->sar)
    FREE(meta->sar);
  meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;

  IOF_VFDR iof{};
  // With ignore_data set the options record is not fetched, and the data type, image size and
  // first-line time fall back on other values below.
  const bool have_iof = !ignore_data && get_ifiledr(fileName, &iof) == 1;

  char *base = get_basename(fileName);
  set_text(g->basename, base);
  FREE(base);
  set_text(g->sensor, first_word(dssr.mission_id));
  set_text(g->sensor_name, "SAR");
  // An empty beam name leaves the mode as it was.
  if (dssr.beam1[0])
    set_text(g->mode, dssr.beam1);

  set_text(g->processor, trimmed(first_word(dssr.fac_id)) + "/" + first_word(dssr.sys_id) + "/" +
                             first_word(dssr.ver_id));
  g->data_type = have_iof ? data_type_of(iof) : INTEGER16;

  {
    calendar_date date{};
    clock_time time{};
    if (ceos->facility == BEIJING)
      date_dssr2time(dssr.inp_sctim, &date, &time);
    else
      date_dssr2date(dssr.inp_sctim, &date, &time);
    char stamp[64];
    date_dssr2time_stamp(&date, &time, stamp);
    set_text(g->acquisition_date, stamp);
  }

  g->orbit = std::atoi(dssr.revolution);
  g->orbit_direction = dssr.asc_des[0];
  g->band_count = 1;
  g->bands[0] = '\0';

  // Image size from the imagery options record; the mend: a zero byte group
  // never divides.
  int lines = 0, samples = 0;
  if (have_iof && iof.numofrec != 0 && iof.bytgroup > 0) {
    lines = iof.numofrec;
    // Bytes around the line's pixels go before the division, border pixels after it. A record of
    // 20192 bytes with 192 in front, none behind, 4 bytes per group and no borders gives 20000 / 4
    // = 5000 samples.
    samples = (iof.reclen - iof.predata - iof.sufdata) / iof.bytgroup - iof.lbrdrpxl - iof.rbrdrpxl;
    g->line_count = lines;
    g->sample_count = samples;
  } else {
    g->line_count = twice_centre(dssr.sc_lin);
    g->sample_count = twice_centre(dssr.sc_pix);
  }
  g->start_line = g->start_sample = 0;

  g->x_pixel_size = dssr.pixel_spacing;
  g->y_pixel_size = dssr.line_spacing;
  if (dssr.pixel_spacing == 0 && std::strncmp(dssr.beam1, "EL1", 3) == 0) {
    qorPrintWarning("No range pixel size specified for EL1, using 12.5m\n");
    g->x_pixel_size = 12.5;
  }
  if (dssr.line_spacing == 0 && std::strncmp(dssr.beam1, "EL1", 3) == 0) {
    qorPrintWarning("No azimuth pixel size specified for EL1, using 12.5m\n");
    g->y_pixel_size = 12.5;
  }

  g->center_latitude = dssr.pro_lat;
  g->center_longitude = dssr.pro_long;
  // An axis below 10000 is taken as kilometres: 6378.137 becomes 6378137 metres.
  g->re_major = dssr.ellip_maj < 10000.0 ? dssr.ellip_maj * 1000.0 : dssr.ellip_maj;
  g->re_minor = dssr.ellip_min < 10000.0 ? dssr.ellip_min * 1000.0 : dssr.ellip_min;

  // These products use 0 for pixels without data. The others get NaN, which equals nothing, itself
  // included, so test it with isnan.
  switch (ceos->product) {
  case SCANSAR:
  case SSG:
  case SPG:
  case SCN:
  case GEC:
  case LEVEL_1B2G:
    g->no_data = 0.0f;
    break;
  default:
    g->no_data = NAN;
    break;
  }

  sar->look_direction = dssr.clock_ang >= 0 ? 'R' : 'L';
  // Both sizes must be positive here, because half the line count becomes a divisor below.
  if (have_iof && lines >= 1 && samples >= 1) {
    sar->original_line_count = lines;
    sar->original_sample_count = samples;
  } else {
    sar->original_line_count = twice_centre(dssr.sc_lin);
    sar->original_sample_count = twice_centre(dssr.sc_pix);
  }
  sar->line_increment = sar->sample_increment = 1.0;

  // Looks divided by the sampling rate in hertz. A rate given as 18.96 is scaled by 1e6, so one
  // look gives about 5.27e-8 s. A rate of 0 gives NaN.
  sar->range_time_per_pixel =
      dssr.rng_samp_rate != 0
          ? dssr.n_rnglok / (get_units(dssr.rng_samp_rate, 1.8e7) * dssr.rng_samp_rate)
          : NAN;
  sar->slant_shift = 0.0;

  const bool beijing = ceos->facility == BEIJING;
  double first_time = NAN;
  // For the facilities listed the summary record supplies the first line's time. For the others it
  // is read from the first data record, which needs the data file; without it first_time stays
  // NaN.
  switch (ceos->facility) {
  case ESA:
  case CSTARS:
  case DPAF:
  case IPAF:
  case DERA:
    first_time = dssr_seconds_of_day(dssr.az_time_first, true);
    break;
  default:
    if (have_iof) {
      char **dataName = nullptr;
      int nBands = 0;
      require_ceos_data(fileName, &dataName, &nBands);
      first_time = get_firstTime(dataName[0]);
      free_ceos_names(dataName, nullptr);
    }
    break;
  }
  const double centre_time = dssr_seconds_of_day(dssr.inp_sctim, beijing);
  // Without a first-line time (leader only) the time per line stays unset;
  // the facility rules and the leader-only callers fill it from the orbit.
  const int half = sar->original_line_count / 2;
  // The centre lies half the lines after the start: 8.4 s over 14000 lines gives 0.0006 s per
  // line.
  sar->azimuth_time_per_pixel =
      (half > 0 && std::isfinite(first_time)) ? (centre_time - first_time) / half : NAN;
  // Descending images get no shift, ascending ones the whole image duration, such as 0.0006 *
  // 28000 = 16.8 s. With another direction letter the value from meta_sar_init stays.
  if (g->orbit_direction == 'D')
    sar->time_shift = 0.0;
  else if (g->orbit_direction == 'A')
    sar->time_shift = std::fabs(sar->azimuth_time_per_pixel * sar->original_line_count);

  // The second argument of get_units is a typical size that settles the unit. A prf stored as
  // 1.679 is compared with 1700 and becomes 1679.
  sar->wavelength = get_units(dssr.wave_length, 0.056) * dssr.wave_length;
  sar->prf = get_units(dssr.prf, 1700) * dssr.prf;
  set_text(sar->satellite_binary_time, first_word(dssr.sat_bintim));
  set_text(sar->satellite_clock_time, first_word(dssr.sat_clktim));
  for (int i = 0; i < 3; ++i)
    sar->azimuth_doppler_coefficients[i] = dssr.alt_dopcen[i];
  // A first coefficient this large discredits the whole set, so all three are unset together.
  if (std::fabs(dssr.alt_dopcen[0]) >= 15000)
    for (double &c : sar->azimuth_doppler_coefficients)
      c = NAN;
  sar->azimuth_processing_bandwidth = dssr.bnd_azi;
  sar->chirp_rate = dssr.phas_coef[2];
  sar->pulse_duration = dssr.rng_length / 1e6;
  sar->range_sampling_rate = get_units(dssr.rng_samp_rate, 1.9e7) * dssr.rng_samp_rate;
  sar->multilook = 1;
  sar->incid_a[0] = dssr.incident_ang;
}

// Estimates the time per line as the line spacing divided by the speed of the ground track,
// assuming a circular orbit.
void get_azimuth_time(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  double a = meta->general->re_major, b = meta->general->re_minor;
  if (!meta_is_valid_double(a) || !meta_is_valid_double(b)) {
    a = 6378137.0;
    b = 6356752.31414;
  }
  const double phi = ceos->dssr.plat_lat * M_PI / 180.0;
  // Radius of the ellipsoid at the platform's latitude: a at the equator, b at the poles.
  const double R =
      a * b /
      std::sqrt(b * b * std::cos(phi) * std::cos(phi) + a * a * std::sin(phi) * std::sin(phi));
  const double tc = dssr_seconds_of_day(ceos->dssr.inp_sctim, ceos->facility == BEIJING);
  // The struct starts zeroed and the result is not tested: without the record there are no points,
  // best stays 0 and the zero position leads to the NaN exit below.
  platform_pos_rec ppdr{};
  get_ppdr(fileName, &ppdr);
  int best = 0;
  double best_diff = 9999999.0;
  for (int i = 0; i < ppdr.num_points; ++i) {
    // Points are evenly spaced in time, so the i-th is i intervals after the first. The one
    // closest to the scene centre is used.
    const double diff = std::fabs(ppdr.sec_of_day + i * ppdr.interval - tc);
    if (diff < best_diff) {
      best_diff = diff;
      best = i;
    }
  }
  const double *p = ppdr.pos_vel[best];
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  if (r <= 0) {
    meta->sar->azimuth_time_per_pixel = NAN;
    return;
  }
  // Orbital speed from surface gravity, then scaled down to the surface; r has to be in metres,
  // like R. With R = 6371000 and r = 7160000, v is about 7457 m/s and ground about 6636 m/s, so
  // 12.5 m lines take about 0.00188 s.
  const double v = std::sqrt(9.81 * R * R / r);
  const double ground = v * R / r;
  meta->sar->azimuth_time_per_pixel = meta->general->y_pixel_size / ground;
}
