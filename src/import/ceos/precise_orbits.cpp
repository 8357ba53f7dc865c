// Precision orbits of ERS-1 and ERS-2: ODR arcs listed in an arclist file
// (nine vectors interpolated around the scene replace the product's state
// vectors) and PRC state-vector files (the vector closest to a time).

#include "import_ceos.h"

#include "caplib.h"
#include "date_time.h"
#include "log.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_util.h"
#include "cla.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Degrees in one radian: angles are divided by it before the trigonometric calls, and results are
// multiplied by it.
constexpr double kDegPerRad = 57.29577951308232;
// Records follow each other without separators, so record i starts at byte 130 * i. The field
// widths in each fetch function below add up to the same 130.
constexpr int kPrcRecordLength = 130;

// The settings value of the last update_state_vectors call.
std::string g_precise_orbits_setting;

// Closes the file on every way out of a function. A unique_ptr doesn't call its deleter for a null
// pointer.
struct FileCloser {
  void operator()(FILE *f) const { FCLOSE(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string trim(const std::string &s) {
  std::size_t b = 0, e = s.size();
  // isspace is defined only for unsigned char values and EOF, hence the cast: where char is
  // signed, a byte above 127 would arrive as a negative number.
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

bool ends_with_separator(const std::string &s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// An arclist file: readable and its first line names the sensor.
bool is_arclist_of(const std::string &path, const char *sensor) {
  if (path.empty() || is_dir(path.c_str()))
    return false;
  FILE *f = fopen_regular(path.c_str(), "rb");
  if (!f)
    return false;
  std::string line;
  // The sensor name may stand anywhere in the first line but must match in case, so a list for
  // ERS-2 isn't taken for an ERS-1 scene.
  bool ok = qor_read_line(f, line) && line.find(sensor) != std::string::npos;
  std::fclose(f);
  return ok;
}

// YYMMDD with a two-digit year (up to 50: 20YY) as YYYYMMDD.
long full_date(long yymmdd) {
  // 950801 gives yy = 95 and 19950801; 000101 arrives as 101, so yy = 0 and the result is
  // 20000101. Results compare as plain integers in date order.
  long yy = yymmdd / 10000;
  long year = yy <= 50 ? 2000 + yy : 1900 + yy;
  return year * 10000 + yymmdd % 10000;
}

// The bytes are widened to uint32_t first, because shifting a set top bit into the sign of an int
// must be avoided. The final cast restores negative values: FF FF FF FE gives -2.
int32_t be32(const unsigned char *b) {
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                              (uint32_t(b[2]) << 8) | uint32_t(b[3]));
}

// The earth-fixed position of an ODR record.
void record_position(const odr_record &r, double out[4]) {
  // out receives the time first, then x, y and z. polar2cartesian takes the height as a distance
  // from the earth's centre, so the record has to pass through geocentric_latlon before it.
  odr_record g;
  geocentric_latlon(&r, &g);
  polar2cartesian(&g, &out[0], &out[1]);
}

// The settings value of "precise orbits <sensor>"; empty when none.
std::string settings_orbit_path(const char *sensor, bool *found_file) {
  // found_file separates a missing settings file from one without a usable entry; both give an
  // empty string, but update_state_vectors reports them differently.
  std::string settings = std::string(get_qor_share_dir()) + "/quorvane_settings.cfg";
  *found_file = fileExists(settings.c_str()) != 0;
  if (!*found_file)
    return {};
  FILE *raw = FOPEN(settings.c_str(), "r");
  if (!raw)
    qorPrintError("Could not open quorvane_settings.cfg");
  FilePtr f(raw);
  const std::string key = std::string("precise orbits ") + sensor;
  std::string line;
  while (qor_read_line(f.get(), line)) {
    if (line.size() > 1023)
      line.resize(1023);
    // The first line that begins with the key decides: "precise orbits ERS-1 = /data/arclist"
    // gives "/data/arclist". If that line has no equals sign the result is empty, and later lines
    // aren't looked at.
    if (line.compare(0, key.size(), key) != 0)
      continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      return {};
    std::string value = line.substr(eq + 1);
    std::size_t b = value.find_first_not_of(" \t");
    value = b == std::string::npos ? std::string() : value.substr(b);
    if (value.size() > 249)
      value.resize(249);
    value = trim(value);
    // The placeholder text counts as no entry.
    if (strcmp_case(value.c_str(), "<location of arclist file>") == 0)
      value.clear();
    return value;
  }
  return {};
}

// ---- PRC --------------------------------------------------------------------

struct prc_record {
  std::string key;
  double utc; // seconds since 2000-01-01 12:00:00 UTC
  double pos[3];
  double vel[3];
};

// Neighbouring fields touch, so the digits are cut out into their own string; parsed in place, a
// number would run on into the next field. Leading blanks are skipped, and a field without a
// number gives 0.
long long field_ll(const char *rec, int pos, int width) {
  std::string s(rec + pos, rec + pos + width);
  return std::strtoll(s.c_str(), nullptr, 10);
}

int field_int(const char *rec, int pos, int width) {
  return static_cast<int>(field_ll(rec, pos, width));
}

// Copies a text field of `width` characters and ends it.
void field_text(const char *rec, int pos, int width, char *out) {
  std::memcpy(out, rec + pos, width);
  // out needs room for width + 1 characters, as the fields in the file have no terminator.
  out[width] = '\0';
}

// Record `index` (from 0) of a PRC file: false when the file ends first.
bool read_prc_raw(FILE *fp, long index, char *rec) {
  // Each read seeks from the start of the file, so records can be fetched in any order. The offset
  // is computed in 64 bits.
  if (!fp || index < 0 ||
      FSEEK64(fp, static_cast<int64_t>(index) * kPrcRecordLength, SEEK_SET) != 0)
    return false;
  // Only a complete record counts, so a cut-off last record reads as the end of the file.
  return FREAD_CHECKED(rec, 1, kPrcRecordLength, fp, 1) == kPrcRecordLength;
}

void print_field(const char *label, const char *value) {
  qorPrintStatus("%-22s: %s\n", label, value);
}
// The overloads match the value types of the records. A plain int would fit the long long, double
// and char forms equally well and not compile, which is why the display functions cast their int
// fields.
void print_field(const char *label, long long value) {
  qorPrintStatus("%-22s: %lld\n", label, value);
}
void print_field(const char *label, double value) {
  qorPrintStatus("%-22s: %f\n", label, value);
}
void print_field(const char *label, char value) {
  qorPrintStatus("%-22s: %c\n", label, value);
}

// Subtracting two date2sec values cancels that function's own epoch, leaving seconds from noon of
// 1 January 2000, the scale of prc_record::utc. Midnight at the start of 2 January 2000 gives
// 43200.
double seconds_since_j2000(const calendar_date *date, const clock_time *time) {
  ordinal_date od;
  date_ymd2jd(date, &od);
  calendar_date j2000d{2000, 1, 1};
  ordinal_date j2000;
  date_ymd2jd(&j2000d, &j2000);
  clock_time noon{12, 0, 0.0};
  return date2sec(&od, time) - date2sec(&j2000, &noon);
}

// Serves the state vectors of one PRC file in metres and metres per second. The TDT - UTC
// difference is read once, at construction, because the time of each record needs it.
class PrcFile {
public:
  explicit PrcFile(const std::string &path) : f_(FOPEN(path.c_str(), "rb")) {
    const int64_t size = fileSize(path.c_str());
    // The identification and header records take the first 2 * 130 = 260 bytes. A file of 650
    // bytes therefore holds (650 - 260) / 130 = 3 state vectors; a partial record at the end isn't
    // counted.
    count_ = size > 260 ? static_cast<long>((size - 260) / kPrcRecordLength) : 0;
    prc_header_record h{};
    fetch_prc_header(f_.get(), &h);
    tdt_utc_ = h.tdt_utc;
  }

  // State-vector record k (from 0); false past the end of the file.
  bool read(long k, prc_record *out) {
    prc_state_record r{};
    if (!fetch_prc_rec(f_.get(), k, &r))
      return false;
    out->key = r.key;
    out->utc = prc_date_time(&r, tdt_utc_);
    const long long p[3] = {r.x, r.y, r.z};
    const long long v[3] = {r.xv, r.yv, r.zv};
    for (int i = 0; i < 3; ++i) {
      // The file counts millimetres and micrometres per second: 7000000000 becomes 7000000 m.
      out->pos[i] = static_cast<double>(p[i]) / 1000.0;
      out->vel[i] = static_cast<double>(v[i]) / 1000000.0;
    }
    return true;
  }

  long count() const { return count_; }

  // As read, but the end of the file ends the process.
  prc_record need(long k) {
    prc_record r;
    if (!read(k, &r))
      qorPrintError("No state vector found - read past end of file \n");
    return r;
  }

private:
  FilePtr f_;
  double tdt_utc_ = 0.0;
  long count_ = 0;
};

void display_prc_rec_mod(const prc_record &r) {
  // Adding the seconds to noon of 1 January 2000 reverses seconds_since_j2000.
  calendar_date d{2000, 1, 1};
  clock_time t{12, 0, 0.0};
  add_time(r.utc, &d, &t);
  qorPrintStatus("   Date/Time of state vector: %.4i%.2i%.2iT%.2i%.2i%5.3f\n", d.year, d.month,
                 d.day, t.hour, t.minute, t.second);
  qorPrintStatus("   X-Coordinate          : %f\n", r.pos[0]);
  qorPrintStatus("   Y-Coordinate          : %f\n", r.pos[1]);
  qorPrintStatus("   Z-Coordinate          : %f\n", r.pos[2]);
  qorPrintStatus("   X-Velocity            : %f\n", r.vel[0]);
  qorPrintStatus("   Y-Velocity            : %f\n", r.vel[1]);
  qorPrintStatus("   Z-Velocity            : %f\n", r.vel[2]);
}

} // namespace

// ---- PRC records ------------------------------------------------------------

int fetch_prc_id(FILE *fp, prc_id_record *out) {
  char rec[kPrcRecordLength];
  if (!read_prc_raw(fp, 0, rec))
    return 0;
  // "%6c%15c%6c%103c"
  field_text(rec, 0, 6, out->key);
  field_text(rec, 6, 15, out->product_id);
  field_text(rec, 21, 6, out->data_type);
  field_text(rec, 27, 103, out->spare);
  return 1;
}

int fetch_prc_header(FILE *fp, prc_header_record *out) {
  char rec[kPrcRecordLength];
  // Record 1 is the header. out isn't touched when the read fails, so a caller that cleared it
  // beforehand, as PrcFile does, keeps zeros.
  if (!read_prc_raw(fp, 1, rec))
    return 0;
  // "%6c%6c%6c%6c%6c%2c%2c%4c%4c%4c%c%5c%78c"
  field_text(rec, 0, 6, out->key);
  // Dates are stored in tenths of a day: 12345 stands for 1234.5.
  out->start_date = static_cast<double>(field_ll(rec, 6, 6)) / 10.0;
  out->end_date = static_cast<double>(field_ll(rec, 12, 6)) / 10.0;
  field_text(rec, 18, 6, out->obs_type);
  field_text(rec, 24, 6, out->obs_level);
  out->model_id = field_int(rec, 30, 2);
  out->release_id = field_int(rec, 32, 2);
  out->rms_fit = field_int(rec, 34, 4);
  out->sigma_position = field_int(rec, 38, 4);
  out->sigma_velocity = field_int(rec, 42, 4);
  out->quality = rec[46];
  // Stored in milliseconds: 64184 is 64.184 s.
  out->tdt_utc = static_cast<double>(field_ll(rec, 47, 5)) / 1000.0;
  field_text(rec, 52, 78, out->comments);
  return 1;
}

int fetch_prc_rec(FILE *fp, long k, prc_state_record *out) {
  char rec[kPrcRecordLength];
  // State vectors follow the identification and header records, hence the 2. The test of k is
  // needed too, as k = -1 would read the header as a state vector.
  if (k < 0 || !read_prc_raw(fp, 2 + k, rec))
    return 0;
  // "%6c%7c%c%6c%11c%12c%12c%12c%11c%11c%11c%6c%6c%6c%2c%3c%c%4c%2c"
  field_text(rec, 0, 6, out->key);
  out->satellite_id = field_int(rec, 6, 7);
  out->orbit_type = rec[13];
  out->days = static_cast<double>(field_ll(rec, 14, 6)) / 10.0;
  // A day has 86400000000 microseconds, too many for 32 bits.
  out->microseconds = field_ll(rec, 20, 11);
  out->x = field_ll(rec, 31, 12);
  out->y = field_ll(rec, 43, 12);
  out->z = field_ll(rec, 55, 12);
  out->xv = field_ll(rec, 67, 11);
  out->yv = field_ll(rec, 78, 11);
  out->zv = field_ll(rec, 89, 11);
  out->roll = static_cast<double>(field_ll(rec, 100, 6)) / 1000.0;
  out->pitch = static_cast<double>(field_ll(rec, 106, 6)) / 1000.0;
  out->yaw = static_cast<double>(field_ll(rec, 112, 6)) / 1000.0;
  out->ascending = field_int(rec, 118, 2);
  out->checksum = field_int(rec, 120, 3);
  out->quality = rec[123];
  out->radial_correction = field_int(rec, 124, 4);
  field_text(rec, 128, 2, out->spare);
  return 1;
}

double prc_date_time(const prc_state_record *r, double tdt_utc) {
  // The file's times are TDT, so the difference is subtracted to reach UTC. Day 1.5 with 30000000
  // microseconds and a difference of 64.184 s gives 129600 + 30 - 64.184 = 129565.816.
  return r->days * 86400.0 + static_cast<double>(r->microseconds) / 1e6 - tdt_utc;
}

void display_prc_id(const prc_id_record *r) {
  print_field("Record Key", r->key);
  print_field("Product ID", r->product_id);
  print_field("Data Type", r->data_type);
  print_field("Spare", r->spare);
}

void display_prc_header(const prc_header_record *r) {
  print_field("Record Key", r->key);
  print_field("Start Date", r->start_date);
  print_field("End Date", r->end_date);
  print_field("Observation Type", r->obs_type);
  print_field("Observation Level", r->obs_level);
  print_field("Model ID", static_cast<long long>(r->model_id));
  print_field("Release ID", static_cast<long long>(r->release_id));
  print_field("RMS Fit", static_cast<long long>(r->rms_fit));
  print_field("Sigma Position", static_cast<long long>(r->sigma_position));
  print_field("Sigma Velocity", static_cast<long long>(r->sigma_velocity));
  print_field("Quality Flag", r->quality);
  print_field("TDT - UTC", r->tdt_utc);
  print_field("Comments", r->comments);
}

void display_prc_rec(const prc_state_record *r) {
  print_field("Record Key", r->key);
  print_field("Satellite ID", static_cast<long long>(r->satellite_id));
  print_field("Orbit Type", r->orbit_type);
  print_field("Days since J2000", r->days);
  print_field("Microseconds", r->microseconds);
  print_field("X-Coordinate (mm)", r->x);
  print_field("Y-Coordinate (mm)", r->y);
  print_field("Z-Coordinate (mm)", r->z);
  print_field("X-Velocity (um/s)", r->xv);
  print_field("Y-Velocity (um/s)", r->yv);
  print_field("Z-Velocity (um/s)", r->zv);
  print_field("Roll", r->roll);
  print_field("Pitch", r->pitch);
  print_field("Yaw", r->yaw);
  print_field("Ascending Flag", static_cast<long long>(r->ascending));
  print_field("Checksum", static_cast<long long>(r->checksum));
  print_field("Quality Flag", r->quality);
  print_field("Radial Correction", static_cast<long long>(r->radial_correction));
  print_field("Spare", r->spare);
}

// ---- ODR --------------------------------------------------------------------

void geocentric_latlon(const odr_record *in, odr_record *out) {
  const double phi = in->lat / kDegPerRad;
  const double h = in->height;
  // psi is the geocentric latitude of the ellipsoid point below the satellite. The factor is 1 -
  // e², with the same e² that appears in R.
  const double psi = std::atan(0.993305615000412 * std::tan(phi));
  const double c = std::cos(psi);
  // The distance of that point from the earth's centre: the polar radius itself at the poles, and
  // 6356752.298 / sqrt(0.993305615), about 6378137 m, at the equator.
  const double R = 6356752.298215967603 / std::sqrt(1.0 - 0.00669438499958795 * c * c);
  const double delta = phi - psi;
  // The height is measured along the ellipsoid normal, which is tilted by delta against the line
  // to the centre. The two lengths therefore add by the law of cosines and not as R + h.
  const double r = std::sqrt(h * h + R * R + 2.0 * h * R * std::cos(delta));
  // Latitude and height were saved in locals above, so in and out may be the same record.
  out->time = in->time;
  // the angle at the earth's centre between the ellipsoid point and the point
  // above it along the normal
  out->lat = (psi + std::asin(h * std::sin(delta) / r)) * kDegPerRad;
  out->lon = in->lon;
  out->height = r;
}

// Expects the output of geocentric_latlon: a geocentric latitude, and the distance from the centre
// as height. The x axis points to longitude 0, y to longitude 90 east and z to the north pole.
void polar2cartesian(const odr_record *in, double *time, double xyz[3]) {
  const double lat = in->lat / kDegPerRad, lon = in->lon / kDegPerRad;
  *time = in->time;
  xyz[0] = in->height * std::cos(lat) * std::cos(lon);
  xyz[1] = in->height * std::cos(lat) * std::sin(lon);
  xyz[2] = in->height * std::sin(lat);
}

// Lagrange interpolation of degree 8 in Cartesian coordinates, where a longitude jump at 180
// degrees does no harm. The caller must pass last = first + 8 and evenly spaced records: only the
// two end times are used, and the records between are addressed by position.
void interpolate_prc_vectors(const odr_record *records, int first, int last, double time,
                             double out[4]) {
  // D[k - 1] is the product of (k - j) over the other nodes j from 1 to 9. For k = 2 that is 1 *
  // (-1) * (-2) * ... * (-7) = -5040.
  static const double D[9] = {40320, -5040, 1440, -720, 576, -720, 1440, -5040, 40320};
  const double t0 = std::trunc(records[first].time), t8 = std::trunc(records[last].time);
  // Maps the time to node numbers, with record first at 1 and record last at 9. For records 60 s
  // apart, a time 270 s after the first gives 270 / 480 * 8 + 1 = 5.5, halfway between the fifth
  // and sixth.
  const double p = (time - t0) / (t8 - t0) * 8.0 + 1.0;
  double L = 1.0;
  for (int k = 1; k <= 9; ++k)
    L *= p - k;
  // At a node L is 0 and that node's weight would be 0 / 0. This close to one, the record itself
  // is taken instead: p = 5 picks records[first + 4].
  if (std::fabs(L) > 1e-9) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    for (int k = 1; k <= 9; ++k) {
      double pos[4];
      record_position(records[first + k - 1], pos);
      const double w = L / (D[k - 1] * (p - k));
      for (int i = 0; i < 4; ++i)
        out[i] += w * pos[i];
    }
  } else {
    record_position(records[first - 1 + static_cast<int>(std::trunc(p + 0.5))], out);
  }
}

// Returns 1 with an array that the caller releases with FREE, or 0 with a null array when the file
// doesn't start with xODR.
int read_odr_file(const char *odrName, odr_record **records, int *count) {
  *records = nullptr;
  *count = 0;
  const int64_t size = fileSize(odrName);
  FilePtr f(FOPEN(odrName, "rb"));
  unsigned char header[32];
  if (size < 32)
    qorPrintError("Precision state vector file (%s) is too short for its header\n", odrName);
  FREAD(header, 1, 32, f.get());
  if (strncmp_case(reinterpret_cast<const char *>(header), "xODR", 4) != 0)
    return 0;
  const int32_t n = be32(header + 24);
  // The count from the header is checked against the file size before memory is reserved for it:
  // 1000 records need 32 + 16 * 1000 = 16032 bytes.
  if (n < 0 || (size - 32) / 16 < n)
    qorPrintError("Precision state vector file (%s) holds fewer records than its header "
                  "counts (%d)\n",
                  odrName, n);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 16);
  if (n > 0)
    FREAD(bytes.data(), 16, static_cast<std::size_t>(n), f.get());
  auto *recs = static_cast<odr_record *>(CALLOC(n > 0 ? n : 1, sizeof(odr_record)));
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char *b = bytes.data() + 16 * i;
    recs[i].time = be32(b);
    // Angles are stored in units of 1e-7 degree and heights in millimetres: 523456789 gives
    // 52.3456789 degrees, and 785000000 gives 785000 m.
    recs[i].lat = be32(b + 4) * 1e-7;
    recs[i].lon = be32(b + 8) * 1e-7;
    recs[i].height = be32(b + 12) * 1e-3;
  }
  *records = recs;
  *count = n;
  return 1;
}

char *findInArcList(const char *acquisition_date, const char *arclist) {
  calendar_date d;
  clock_time t;
  parse_DMYdate(acquisition_date, &d, &t);
  const long acq = d.year * 10000L + d.month * 100L + d.day;
  FILE *raw = FOPEN(arclist, "r");
  if (!raw)
    qorPrintError("Failed to open: %s\n", arclist);
  FilePtr f(raw);
  char *dir = get_dirname(arclist);
  std::string result;
  std::string line;
  while (qor_read_line(f.get(), line)) {
    if (line.size() > 1023)
      line.resize(1023);
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    int arc, sd, sh, sm, ed, eh, em;
    // Lines that don't yield all seven numbers are passed over. "042  950801 12:00 - 950807 12:00"
    // gives arc 42 and its two dates; the hours are parsed but play no part in the choice.
    if (std::sscanf(line.c_str(), "%d  %d %d:%d - %d %d:%d", &arc, &sd, &sh, &sm, &ed, &eh, &em) !=
        7)
      continue;
    // Both comparisons are strict and on whole days: an arc from 950801 to 950807 serves scenes of
    // 2 to 6 August 1995. Where arcs overlap, the first one listed wins.
    if (full_date(sd) < acq && acq < full_date(ed)) {
      char name[32];
      std::snprintf(name, sizeof name, "ODR.%03d", arc);
      result = std::string(dir) + name;
      break;
    }
  }
  FREE(dir);
  // Without a matching arc this is an empty string, not null. The caller releases it with FREE.
  return STRDUP(result.c_str());
}

// Replaces the state vectors of an ERS scene by nine from an ODR file and writes the metadata
// back. Returns 1 when done, and 0 with the metadata unwritten for other sensors, a missing
// setting or a scene outside the file. A path that is given but can't be used ends the process.
int update_state_vectors(const char *baseName, const char *prcPath) {
  meta_parameters *meta = meta_read(baseName);
  const char *s = meta->general->sensor;
  const char *sensor = nullptr;
  if (strcmp_case(s, "E1") == 0 || strcmp_case(s, "ERS1") == 0 || strcmp_case(s, "ERS-1") == 0)
    sensor = "ERS-1";
  else if (strcmp_case(s, "E2") == 0 || strcmp_case(s, "ERS2") == 0 || strcmp_case(s, "ERS-2") == 0)
    sensor = "ERS-2";
  if (!sensor) {
    meta_free(meta);
    return 0;
  }
  qorPrintStatus("\nChecking for %s precision state vectors...\n", sensor);

  std::string path = prcPath ? prcPath : "";
  if (path.empty()) {
    bool found = false;
    path = settings_orbit_path(sensor, &found);
    if (!found) {
      qorPrintWarning("Could not find quorvane_settings.cfg");
      meta_free(meta);
      return 0;
    }
    g_precise_orbits_setting = path;
    if (path.empty()) {
      qorPrintStatus("No precise orbits found in quorvane_settings.cfg for %s\n", sensor);
      meta_free(meta);
      return 0;
    }
  }

  std::string odr;
  // The path may be a directory with an arclist, an arclist itself or a single ODR file. With an
  // arclist, the acquisition date of the scene selects the ODR file.
  if (is_dir(path.c_str())) {
    std::string arclist = path + (ends_with_separator(path) ? "arclist" : "/arclist");
    if (!is_arclist_of(arclist, sensor))
      qorPrintError("No arclist file found in %s\n", path.c_str());
    char *name = findInArcList(meta->general->acquisition_date, arclist.c_str());
    odr = name;
    FREE(name);
  } else if (path.find("arclist") != std::string::npos && is_arclist_of(path, sensor)) {
    char *name = findInArcList(meta->general->acquisition_date, path.c_str());
    odr = name;
    FREE(name);
  } else if (fileExists(path.c_str())) {
    odr = path;
  } else {
    qorPrintError("Not found: %s\n", path.c_str());
  }

  if (odr.empty() || !fileExists(odr.c_str()))
    qorPrintError("Precision state vector file (%s) does not exist!\n", odr.c_str());
  qorPrintStatus("Refining %s orbits using ODR file: %s\n", sensor, odr.c_str());
  odr_record *recs = nullptr;
  int n = 0;
  if (!read_odr_file(odr.c_str(), &recs, &n))
    qorPrintError("Unsupported precision state vector file (%s) type\n", odr.c_str());

  meta_state_vectors *old = meta->state_vectors;
  int c = -1;
  if (old && old->vector_count > 0) {
    ordinal_date epoch{old->year, old->julDay};
    const double epoch_s = date2seconds(&epoch, old->second);
    // Stored vector times are relative to the epoch of their block; adding the epoch puts them on
    // the scale of the ODR times. The middle vector is the one to match.
    const double T = epoch_s + old->vecs[old->vector_count / 2].time;
    // Records 8640000 s (100 days) or more away don't count, so c can stay -1 even when records
    // were read.
    double best = 8640000.0;
    for (int i = 0; i < n; ++i) {
      double d = std::fabs(recs[i].time - T);
      if (d < best) {
        best = d;
        c = i;
      }
    }
  }
  // The nine-record window must lie inside the file.
  if (c < 4 || c + 4 >= n) {
    qorPrintStatus("\nCould not update orbit information with precision state vectors\n"
                   "Orbit information not available in orbit file (%s).\n\n",
                   odr.c_str());
    FREE(recs);
    meta_free(meta);
    return 0;
  }
  qorPrintStatus("Updating orbit information with precision state vectors.\n\n");
  ordinal_date epoch{old->year, old->julDay};
  const double epoch_s = date2seconds(&epoch, old->second);
  // The new block keeps the old epoch, which has to be copied before the old block is freed.
  meta_state_vectors *sv = meta_state_vectors_init(9);
  sv->year = old->year;
  sv->julDay = old->julDay;
  sv->second = old->second;
  for (int j = c - 4; j <= c + 4; ++j) {
    state_loc &v = sv->vecs[j - c + 4];
    double pos[4], plus[4], minus[4];
    record_position(recs[j], pos);
    // ODR records carry no velocity. It comes from the interpolated positions half a second after
    // and before the record; as these are one second apart, their difference is already in metres
    // per second.
    interpolate_prc_vectors(recs, c - 4, c + 4, recs[j].time + 0.5, plus);
    interpolate_prc_vectors(recs, c - 4, c + 4, recs[j].time - 0.5, minus);
    v.time = recs[j].time - epoch_s;
    v.vec.pos = {pos[1], pos[2], pos[3]};
    v.vec.vel = {plus[1] - minus[1], plus[2] - minus[2], plus[3] - minus[3]};
  }
  FREE(meta->state_vectors);
  meta->state_vectors = sv;
  meta_write(meta, baseName);
  FREE(recs);
  meta_free(meta);
  return 1;
}

// ---- PRC --------------------------------------------------------------------

char *find_prc_file(const char *prcDir, int orbit) {
  struct stat st;
  if (stat(prcDir, &st) != 0) {
    std::perror("stat");
    std::exit(1);
  }
  if (!S_ISDIR(st.st_mode))
    qorPrintError("   ERROR: '%s' is not a directory\n", prcDir);
  DIR *dir = opendir(prcDir);
  if (!dir) {
    std::perror("opendir");
    std::exit(1);
  }
  std::string best;
  long distance = 1000000;
  while (dirent *e = readdir(dir)) {
    const char *name = e->d_name;
    // The orbit number starts at character 11, so shorter names can't hold one: PRC_950801_21159
    // gives 21159.
    if (std::strncmp(name, "PRC_", 4) != 0 || std::strlen(name) < 12)
      continue;
    // Found here, not named by the user: only a regular file is read (a
    // pipe would wait for a writer).
    struct stat entry;
    // Flag 0 follows symbolic links, so a link to a regular file is accepted.
    if (fstatat(dirfd(dir), name, &entry, 0) != 0 || !S_ISREG(entry.st_mode))
      continue;
    long number = std::atol(name + 11);
    // Only numbers below the orbit qualify, and the nearest wins. For orbit 21200, files 21100 and
    // 21159 are 100 and 41 away, so 21159 is chosen; a file numbered 21200 is passed over.
    if (number >= orbit)
      continue;
    if (orbit - number < distance) {
      distance = orbit - number;
      best = name;
    }
  }
  closedir(dir);
  if (best.empty())
    qorPrintError("No PRC file for orbit %d (none numbered below it) in %s\n", orbit, prcDir);
  qorPrintStatus("   Closest file found is %s\n", best.c_str());
  return STRDUP((std::string(prcDir) + "/" + best).c_str());
}

// Returns the signed distance in seconds from the seek time to the vector found, positive when the
// vector is later. The search relies on the records from the first STTERR one onward being in time
// order.
double find_closest_prc_rec(const char *prcFile, const calendar_date *seek_date,
                            const clock_time *seek_time, stateVector *stVec) {
  PrcFile prc(prcFile);
  const double seek = seconds_since_j2000(seek_date, seek_time);

  qorPrintStatus("   Skipping to earth-fixed state vector records...\n");
  long s = 0;
  for (;; ++s)
    if (prc.need(s).key.compare(0, 6, "STTERR") == 0)
      break;
  qorPrintStatus("   Seeking to the first state vector after seek time...\n");
  // steps of 100 records, the last step clipped to the last record
  long k = s;
  while (prc.need(k).utc < seek) {
    if (k + 1 >= prc.count())
      qorPrintError("No state vector found - read past end of file \n");
    k = std::min(k + 100, prc.count() - 1);
  }
  // The step loop stopped at the first probe not before the seek time, so the record wanted lies
  // at most 100 back. With s = 5 and the match at record 250, the probes are 5, 105, 205 and 305,
  // and the walk runs from 205.
  long a = std::max(s, k - 100);
  prc_record ra = prc.need(a);
  while (ra.utc < seek)
    ra = prc.need(++a);
  prc_record result = ra;
  double offset = std::fabs(ra.utc - seek);
  // ra is the first vector at or after the seek time, so only its predecessor can be closer; on a
  // tie the later one stays. With vectors at 30 s and 60 s and a seek time of 40 s, the offset 20
  // gives way to -10.
  if (a > s) {
    prc_record rb = prc.need(a - 1);
    const double db = std::fabs(rb.utc - seek);
    if (offset > db) {
      result = rb;
      offset = -db;
    }
  }
  qorPrintStatus("   Closest state vector to requested time (offset = %f):\n", offset);
  display_prc_rec_mod(result);
  stVec->pos = {result.pos[0], result.pos[1], result.pos[2]};
  stVec->vel = {result.vel[0], result.vel[1], result.vel[2]};
  return offset;
}

int fetch_prc_stvec(const char *prcDir, const calendar_date *seek_date, const clock_time *seek_time,
                    stateVector *stVec, calendar_date *date_out, clock_time *time_out, int orbit) {
  qorPrintStatus("   Seek Date/Time: %.4i%.2i%.2iT%.2i%.2i%5.3f\n", seek_date->year,
                 seek_date->month, seek_date->day, seek_time->hour, seek_time->minute,
                 seek_time->second);
  char *path = find_prc_file(prcDir, orbit);
  const double offset = find_closest_prc_rec(path, seek_date, seek_time, stVec);
  FREE(path);
  *date_out = *seek_date;
  *time_out = *seek_time;
  // add_time changes its arguments in place, so the seek time is copied first. Adding the signed
  // offset then gives the vector's own time.
  add_time(offset, date_out, time_out);
  return 1;
}
