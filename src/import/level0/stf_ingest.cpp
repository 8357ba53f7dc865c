// STF level-0 ingest: decoder choice by the parameter file's satellite,
// every echo line (or a latitude subset) into the raw image, the Doppler
// centroid from the parameter file's polynomial, and the metadata.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "ceos.h"
#include "date_time.h"
#include "geolocate.h"
#include "get_stf_names.h"
#include "import_ceos.h"
#include "libqor_proj.h"
#include "log.h"
#include "meta_translators.h"
#include "orbit.h"
#include "output_stage.h"
#include "rd_geolocate.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace qor_level0 {

// Serves two callers: import_stf, which decodes echoes into an image, and meta_read_stf, which
// yields metadata alone. Both look up parameter-file fields by dotted path through the small lz
// helpers and turn block times and state vectors into a Doppler polynomial and a vector index.
// convertMetadata_lz then opens a decoder state, and createMeta_lz turns that state plus those
// results into a metadata file, which both callers read back to add the scene centre. The shared
// bin_state carries the line count, so linesWritten has to be final before createMeta_lz runs.
std::string par_of(const char *dataName) {
  char *par = nullptr;
  if (!get_stf_metadata_name(dataName, &par) || !par)
    qorPrintError("Cannot find %s.par file\n", dataName);
  std::string s = par;
  FREE(par);
  return s;
}

// A missing field comes back as an empty string, so callers test empty(); where missing and blank
// must be told apart, lz_has is the one to ask.
std::string lz_text(const std::string &par, const std::string &field) {
  int status = 0;
  char *t = lzStr(par.c_str(), field.c_str(), &status);
  if (!t)
    return "";
  std::string s = t;
  FREE(t);
  // The cast matters because isspace is undefined for negative char values other than EOF.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
  return s;
}

// The status is dropped, so a caller that must notice an absent field asks lz_has first or goes
// through lz_whole or lz_count.
double lz_num(const std::string &par, const std::string &field) {
  int status = 0;
  return lzDouble(par.c_str(), field.c_str(), &status);
}

// A whole number of the parameter file, or `otherwise` when the field holds
// no number an int can hold.
int lz_whole(const std::string &par, const std::string &field, int otherwise) {
  const double v = lz_num(par, field);
  // The cast truncates toward zero, so the open bounds lie one beyond the int limits: 2147483647.9
  // still becomes 2147483647. Writing the test as a negation also turns NaN away, for which the
  // cast would be undefined.
  if (!(v > -2147483649.0 && v < 2147483648.0))
    return otherwise;
  return static_cast<int>(v);
}

} // namespace qor_level0

namespace {

using qor_level0::lz_num;
using qor_level0::lz_text;
using qor_level0::lz_whole;
using qor_level0::par_of;

bool lz_has(const std::string &par, const std::string &field) {
  int status = 0;
  char *t = lzStr(par.c_str(), field.c_str(), &status);
  FREE(t);
  return t != nullptr;
}

// A count the ingest sizes its work by: a parameter file whose field is no
// count from 0 up is refused, naming the file and the field.
int lz_count(const std::string &par, const std::string &field) {
  // With -1 as the fallback, an unreadable field and a negative one end in the same refusal; the
  // message prints the raw double so that the two can be told apart.
  const int n = lz_whole(par, field, -1);
  if (n < 0)
    qorPrintError("The STF parameter file %s gives no usable %s (%g).\n", par.c_str(),
                  field.c_str(), lz_num(par, field));
  return n;
}

struct Instant {
  calendar_date date{};
  clock_time time{};
};

// Reads the compact date form of the header and location blocks; state vectors carry another form
// and go through vector_date.
Instant lz_date(const std::string &par, const std::string &field) {
  Instant i;
  date_dssr2date(lz_text(par, field).c_str(), &i.date, &i.time);
  return i;
}

double time_of_day(const clock_time &t) {
  return t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

// Turns the day count of date_getMJD into seconds and adds the time of day. time_range2Doppler
// subtracts the polynomial's reference time from this value, so both must count from the same
// epoch.
double since1950(const calendar_date &d, double tod) {
  ordinal_date o;
  date_ymd2jd(&d, &o);
  return date_getMJD(&o) * 86400.0 + tod;
}

// The key carries its own trailing colon: sv_field(2, "x:") ends in "state_vector[2].x:".
std::string sv_field(int i, const char *key) {
  return "prep_block.sensor.ephemeris.sv_block.state_vector[" + std::to_string(i) + "]." + key;
}

std::string loc_field(int k, const char *key) {
  return "prep_block.location[" + std::to_string(k) + "]." + key;
}

// Probes index after index and stops at the first without an x field, so vectors behind a gap in
// the numbering are not counted. The upper limit guarantees that the loop ends.
int vector_count(const std::string &par) {
  int n = 0;
  while (n < 100000 && lz_has(par, sv_field(n, "x:")))
    ++n;
  return n;
}

stateVector read_vector(const std::string &par, int i) {
  stateVector v;
  v.pos.x = lz_num(par, sv_field(i, "x:"));
  v.pos.y = lz_num(par, sv_field(i, "y:"));
  v.pos.z = lz_num(par, sv_field(i, "z:"));
  v.vel.x = lz_num(par, sv_field(i, "xv:"));
  v.vel.y = lz_num(par, sv_field(i, "yv:"));
  v.vel.z = lz_num(par, sv_field(i, "zv:"));
  return v;
}

Instant vector_date(const std::string &par, int i) {
  Instant t;
  parse_ymdTime(lz_text(par, sv_field(i, "Date:")).c_str(), &t.date, &t.time);
  return t;
}

// The vector closest in time of day to `tod`, within the list.
int closest_vector(const std::string &par, double tod) {
  const int n = vector_count(par);
  if (n == 0)
    qorPrintError("The STF parameter file %s holds no state vector.\n", par.c_str());
  int best = 0;
  double best_d = 1e300;
  for (int i = 0; i < n; ++i) {
    const double d = std::fabs(time_of_day(vector_date(par, i).time) - tod);
    // The strict comparison keeps the lower index on a tie and passes over a NaN distance, since
    // NaN is never less than anything.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// The location block whose first-pixel latitude and the next one's bracket
// the target.
int bracketing_block(const std::string &par, double lat) {
  double prev = NAN;
  for (int k = 0; lz_has(par, loc_field(k, "first_pixel_ll:")); ++k) {
    const double cur = lz_num(par, loc_field(k, "first_pixel_ll:"));
    // Either order of latitudes will do, so ascending and descending passes both work. With blocks
    // at 10, 11 and 12 degrees and a target of 11.5, the match comes at k = 2 and block 1 is
    // returned.
    if (k > 0 && ((prev < lat && lat < cur) || (cur < lat && lat < prev)))
      return k - 1;
    prev = cur;
  }
  // Nothing is returned after this call, so the function relies on qorPrintError not coming back.
  qorPrintError("Latitude %f lies outside the location blocks of %s.\n", lat, par.c_str());
}

// The vector closest in time to the location block around the latitude,
// propagated to the block's time.
struct BlockVector {
  stateVector vec;
  double tB;    // time of day of the block, s
  int block;    // location block index
  int svIndex;  // state-vector index
  Instant date; // the block's date and time
};

// The returned vector is valid at tB, not at its own listed time, so the two must be handed to
// lat2time together.
BlockVector lat2stVec(const std::string &par, double lat) {
  BlockVector r;
  r.block = bracketing_block(par, lat);
  r.date = lz_date(par, loc_field(r.block, "line_date:"));
  r.tB = time_of_day(r.date.time);
  r.svIndex = closest_vector(par, r.tB);
  const double tv = time_of_day(vector_date(par, r.svIndex).time);
  r.vec = propagate(read_vector(par, r.svIndex), tv, r.tB);
  return r;
}

// The time of day at which the beam at slant range R and Doppler f reaches
// the target latitude (degrees), searched forward from tB - 1 s.
double lat2time(const stateVector &vec, double tB, double lat, double R, double f) {
  geolocate_context *g = init_geolocate(&vec);
  // The ellipsoid axes come from the context and stay fixed during the search, while the context
  // itself is rebuilt at each step.
  const double a = g->re, b = g->rp;
  const double phi = lat * M_PI / 180.0;
  // Distance from the earth's centre to the ellipsoid at angle p: it gives a at the equator and b
  // at the pole.
  auto radius = [&](double p) {
    return a * b / std::sqrt(b * b * std::cos(p) * std::cos(p) + a * a * std::sin(p) * std::sin(p));
  };
  // A first guess taken from the target latitude; each pass replaces it with the radius at the
  // point the beam really hits.
  g->local_radius = radius(phi);
  double t = tB - 1.0, step = 1.0, prev_err = 0;
  for (int iter = 0; iter < 100; ++iter) {
    double look = 0, yaw = 0;
    getLookYaw(g, R, f, &look, &yaw);
    // Propagation starts from the original vector at tB each time, so errors do not build up from
    // step to step.
    const stateVector v = propagate(vec, tB, t);
    geolocate_context *h = init_geolocate(&v);
    // The radius is carried into the new context before the old one is freed; it is needed by the
    // next getLookYaw call. One context is alive at a time, and each way out frees it.
    h->local_radius = g->local_radius;
    free_geolocate(g);
    g = h;
    // Beam direction in the satellite's own axes, from look and yaw; the next three lines turn it
    // into the axes of the state vector by way of the context's frame.
    const double lv[3] = {std::sin(yaw), -std::sin(look) * std::cos(yaw),
                          -std::cos(look) * std::cos(yaw)};
    const double lx = lv[0] * g->frame[0].x + lv[1] * g->frame[1].x + lv[2] * g->frame[2].x;
    const double ly = lv[0] * g->frame[0].y + lv[1] * g->frame[1].y + lv[2] * g->frame[2].y;
    const double lz = lv[0] * g->frame[0].z + lv[1] * g->frame[1].z + lv[2] * g->frame[2].z;
    const double px = v.pos.x, py = v.pos.y, pz = v.pos.z;
    // Putting the point p + s * l into (x² + y²) / a² + z² / b² = 1 gives the quadratic A s² + B s
    // + C = 0 for the distance s along the beam.
    const double A = (lx * lx + ly * ly) / (a * a) + lz * lz / (b * b);
    const double B = 2 * ((px * lx + py * ly) / (a * a) + pz * lz / (b * b));
    const double C = (px * px + py * py) / (a * a) + pz * pz / (b * b) - 1;
    const double disc = B * B - 4 * A * C;
    // A negative discriminant means that the beam misses the ellipsoid; the search then ends in
    // the refusal below.
    if (disc < 0 || A == 0)
      break;
    // A is positive here, so the minus sign picks the smaller root, the near side of the earth.
    // The larger one would be where the beam leaves on the far side.
    const double sdist = (-B - std::sqrt(disc)) / (2 * A);
    // The next look angle is worked out from this distance rather than from the slant range passed
    // in.
    R = sdist;
    const double x = px + sdist * lx, y = py + sdist * ly, z = pz + sdist * lz;
    const double phic = std::atan2(z, std::sqrt(x * x + y * y));
    g->local_radius = radius(phic);
    const double pt = std::atan(std::tan(phic) / std::sqrt(1 - (a * a - b * b) / (a * a))) * 180 /
                      3.141592653589793;
    const double err = pt - lat;
    // The step keeps its size until the error changes sign, then turns back at half length: 1,
    // -0.5, 0.25 s and so on, closing in on the crossing. The first pass has no earlier error to
    // compare with.
    if (iter > 0 && prev_err / err < 0)
      step = -0.5 * step;
    prev_err = err;
    t += step;
    if (std::fabs(err) < 1e-5) {
      free_geolocate(g);
      return t;
    }
  }
  free_geolocate(g);
  qorPrintError("Cannot find the time of latitude %f within 100 steps.\n", lat);
}

// One row of the name table: the leading text to match and the spheroid it selects.
struct Ellipsoid {
  const char *text;
  spheroid_type_t type;
};

} // namespace

void get_spheroid_axes_lengths(const char *name, double *a, double *b) {
  // Names match by prefix and the first hit wins, so the order counts: plain INTERNATIONAL has to
  // stay behind the longer names that begin with it, or it would take INTERNATIONAL1924 as well.
  static const Ellipsoid kNames[] = {
      {"BESSEL", BESSEL_SPHEROID},
      {"CLARKE1866", CLARKE1866_SPHEROID},
      {"CLARKE1880", CLARKE1880_SPHEROID},
      {"GEM6", GEM6_SPHEROID},
      {"GEM10C", GEM10C_SPHEROID},
      {"GRS1980", GRS1980_SPHEROID},
      {"HUGHES", HUGHES_SPHEROID},
      {"INTERNATIONAL1924", INTERNATIONAL1924_SPHEROID},
      {"INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997",
       INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997_SPHEROID},
      {"INTERNATIONAL1967", INTERNATIONAL1967_SPHEROID},
      {"INTERNATIONAL", INTERNATIONAL1967_SPHEROID},
      {"WGS66", WGS66_SPHEROID},
      {"WGS84", WGS84_SPHEROID},
      {"WGS72", WGS72_SPHEROID},
      {"TOKYO", TOKYO_SPHEROID},
      {"JGD2000", JGD2000_SPHEROID},
  };
  // A null or empty name becomes a text that matches no row, and so ends in the WGS84 fallback
  // with its warning.
  const std::string n = name && *name ? name : "UNKNOWN";
  for (const Ellipsoid &e : kNames) {
    if (n.compare(0, std::strlen(e.text), e.text) != 0)
      continue;
    if (e.type == INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997_SPHEROID) {
      spheroid_axes_lengths(GRS1980_SPHEROID, a, b); // the frame uses the GRS 1980 ellipsoid
    } else if (e.type == WGS66_SPHEROID) {
      *a = 6378145.0;
      *b = *a * (1.0 - 1.0 / 298.25);
    } else {
      spheroid_axes_lengths(e.type, a, b);
    }
    return;
  }
  qorPrintWarning("Unrecognized spheroid name string (%s).\nCannot determine spheroid axis "
                  "lengths.  Defaulting\nto WGS84...",
                  n.c_str());
  *a = 6378137.0;
  *b = 6356752.314247833;
}

// Samples the two-dimensional polynomial at time t for 100 ranges from r0 outward, then fits a
// parabola to them by least squares. The results are coefficients in the sample number, not in
// metres. t must be on the time scale of since1950 and r0 in the unit of the table's reference
// range.
void time_range2Doppler(const char *dataName, double t, double r0, float *c0, float *c1,
                        float *c2) {
  const std::string par = par_of(dataName);
  const std::string pre =
      "prep_block.sensor.beam.DopplerCentroidParameters.doppler_centroid_coefficients.";
  const double ref_r = lz_num(par, pre + "reference_first_dimension:");
  const double ref_t = lz_num(par, pre + "reference_second_dimension:");
  const int nr = lz_whole(par, pre + "number_of_coefficients_first_dimension:", -1);
  const int nt = lz_whole(par, pre + "number_of_coefficients_second_dimension:", -1);
  // Keeps the loops inside a[3][4], whose first index is the power of time and second the power of
  // range. The fallback of -1 brings unreadable counts here too.
  if (nr < 0 || nr > 4 || nt < 0 || nt > 3)
    qorPrintError("The Doppler table of %s has %d x %d coefficients (at most 3 x 4 are "
                  "possible).\n",
                  par.c_str(), nt, nr);
  // Zeroed in full, then filled only as far as the counts reach; field "a12:" belongs to time to
  // the first power and range squared.
  double a[3][4] = {};
  for (int i = 0; i < nt; ++i)
    for (int j = 0; j < nr; ++j)
      a[i][j] = lz_num(par, pre + "a" + std::to_string(i) + std::to_string(j) + ":");
  // The factor is half the speed of light in m/s, because the echo travels out and back. At 15 MHz
  // a sample spans about 9.99 m.
  const double dr = (1.0 / lz_num(par, "prep_block.sensor.beam.sampling_freq:")) * 149896229.0;
  const int n_samples = lz_count(par, "prep_block.sensor.beam.nr_of_samples:");
  // at least one sample between the fit points, so that the fit has a spread
  const int step = n_samples / 100 > 0 ? n_samples / 100 : 1;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, y = 0, xy = 0, x2y = 0;
  const double n = 100;
  for (int k = 0; k < 100; ++k) {
    // With 5616 samples the step is 56, and the fit points run from 0 to 99 * 56 = 5544.
    const float x = static_cast<float>(k * step);
    const double r = x * dr + r0;
    float f = 0;
    for (int i = 0; i < nt; ++i)
      for (int j = 0; j < nr; ++j)
        f += static_cast<float>(a[i][j] * std::pow(t - ref_t, i) * std::pow(r - ref_r, j));
    const double xd = x;
    s1 += xd, s2 += xd * xd, s3 += xd * xd * xd, s4 += xd * xd * xd * xd;
    y += f, xy += xd * f, x2y += xd * xd * f;
  }
  // Solves the three normal equations by elimination. Taking out the constant term leaves d * l +
  // g * q = e and a second equation of the same shape, from which q follows first, then l, then
  // the constant. d cannot be zero, since the step is at least one sample.
  const double d = n * s2 - s1 * s1, e = n * xy - s1 * y, g = n * s3 - s2 * s1;
  const double q = (d * (n * x2y - s2 * y) - e * g) / (d * (n * s4 - s2 * s2) - g * g);
  const double l = (e - g * q) / d;
  *c2 = static_cast<float>(q);
  *c1 = static_cast<float>(l);
  *c0 = static_cast<float>((y - s2 * q - s1 * l) / n);
}

// Takes the moment halfway between first and last date, finds the location block that holds it,
// and evaluates the Doppler table at that time from the block's near range.
void estimateDoppler(const char *dataName, float *c0, float *c1, float *c2) {
  constexpr double kDateResolution = 0.001; // s, of the parameter file's dates
  const std::string par = par_of(dataName);
  Instant first = lz_date(par, "prep_block.first_date:");
  const Instant last = lz_date(par, "prep_block.last_date:");
  const double span = date_difference(&first.date, &first.time, &last.date, &last.time);
  Instant centre = first;
  add_time(span / 2, &centre.date, &centre.time);
  // Two time scales for one moment: this one is compared with the block dates, the next one goes
  // into the Doppler polynomial.
  const double centre1900 = timeSince(&centre.date, &centre.time, 1900);
  const double centre1950 = since1950(centre.date, time_of_day(centre.time));
  int k = 0, found = -1;
  double prev_t = -1e300;
  for (;; ++k) {
    // Ends the search on a parameter file with an endless run of blocks.
    if (k > 1000)
      qorPrintError("Can't resolve center time from metadata...\n");
    if (!lz_has(par, loc_field(k, "line_date:"))) {
      qorPrintWarning("Unable to bracket center time with location block timing info...\nUsing "
                      "last found location block to determine range and continuing.\nDoppler "
                      "estimation may be off...\n");
      // The fallback uses the last block read; the guard keeps the index from becoming -1 when the
      // first block is already absent.
      found = k > 0 ? k - 1 : 0;
      break;
    }
    const Instant b = lz_date(par, loc_field(k, "line_date:"));
    const double bt = timeSince(&b.date, &b.time, 1900);
    // The dates are given to the millisecond: a block within half of one of
    // the centre is at the centre, and brackets it with the block after it.
    if (k > 0 && bt > centre1900 + kDateResolution / 2 &&
        prev_t <= centre1900 + kDateResolution / 2) {
      // The block before the first one past the centre. With the centre at 100 s and blocks at 90,
      // 100.0002 and 110 s, the second is not yet past 100.0005, so the third closes the bracket
      // and block 1 is chosen.
      found = k - 1;
      break;
    }
    prev_t = bt;
  }
  const double r = lz_num(par, loc_field(found, "near_range:"));
  time_range2Doppler(dataName, centre1950, r, c0, c1, c2);
}

// The name is compared by its leading letters, so a satellite number behind them does not matter.
// The init call fills in the reader along with the state. The caller owns the returned state and
// frees it with delete_bin_state.
bin_state *convertMetadata_lz(const char *dataName, const char *outName, int *nLines,
                              readPulseFunc *reader) {
  const std::string par = par_of(dataName);
  const std::string sat = lz_text(par, "prep_block.satellite:");
  bin_state *s = nullptr;
  if (sat.compare(0, 3, "ERS") == 0)
    s = ERS_decoder_init(dataName, outName, reader);
  else if (sat.compare(0, 4, "JERS") == 0)
    s = JRS_decoder_init(dataName, outName, reader);
  else if (sat.compare(0, 4, "RSAT") == 0)
    s = RSAT_decoder_init(dataName, outName, reader);
  else
    qorPrintError("   Unrecognized satellite '%s'!\n", sat.c_str());
  *nLines = lz_count(par, "prep_block.number_lines:");
  // The decode loop of import_stf stops once curFrame reaches this count.
  s->totalFrames = lz_count(par, "prep_block.number_frames:");
  writeTIRVOformat(s, outName);
  return s;
}

// Builds the metadata in memory, writes it to outName and frees it, so callers read the file back
// if they need it. s stays with the caller and must already hold its final linesWritten, from
// which the duration is taken. A null dateText means the date of location block 0.
void createMeta_lz(bin_state *s, const char *dataName, const char *outName, const char *dateText,
                   int svIndex, float c0, float c1, float c2, int prcFlag, const char *prcPath) {
  meta_parameters *meta = raw_init();
  if (!meta->sar)
    meta->sar = meta_sar_init();
  const std::string par = par_of(dataName);
  Instant first;
  date_dssr2date(dateText ? dateText : lz_text(par, "prep_block.location[0].line_date:").c_str(),
                 &first.date, &first.time);
  ordinal_date first_jd;
  date_ymd2jd(&first.date, &first_jd);
  stateVector vec;
  ordinal_date vec_jd;
  clock_time vec_time;
  // The start vector comes either from the precise orbit files, chosen by date and orbit number,
  // or from the parameter file's own list.
  if (prcFlag) {
    calendar_date d;
    fetch_prc_stvec(prcPath, &first.date, &first.time, &vec, &d, &vec_time,
                    lz_whole(par, "prep_block.OrbitNr:", META_UNSET_INT));
    date_ymd2jd(&d, &vec_jd);
  } else {
    const int n = vector_count(par);
    // meta_read_stf passes a fixed index of 3, so a file with fewer than four vectors is refused
    // here rather than read past its end.
    if (svIndex < 0 || svIndex >= n)
      qorPrintError("State vector %d is not in %s (%d vectors).\n", svIndex, par.c_str(), n);
    vec = read_vector(par, svIndex);
    const Instant t = vector_date(par, svIndex);
    date_ymd2jd(&t.date, &vec_jd);
    vec_time = t.time;
  }
  meta->state_vectors = meta_state_vectors_init(1);
  meta->state_vectors->year = first_jd.year;
  meta->state_vectors->julDay = first_jd.day_of_year;
  meta->state_vectors->second = time_of_day(first.time);
  meta->state_vectors->vecs[0].vec = vec;
  // Vector times are relative to the start of the image and may be negative: a vector at 10:00:00
  // for a start at 10:00:12 gets -12.
  meta->state_vectors->vecs[0].time =
      date2sec(&vec_jd, &vec_time) - date2sec(&first_jd, &first.time);
  const double d = s->linesWritten / s->prf;
  // At least two intervals, and one more for each full 30 s. For d = 16.7 s, 16 / 30 + 2 truncates
  // to 2, so three vectors 8.35 s apart are asked for; 65 s gives five at 16.25 s.
  const int n = static_cast<int>(std::trunc(std::trunc(d) / 30 + 2));
  propagate_state(meta, n + 1, d / n);
  // Only exactly 90 and -90 are accepted, as right and left looking; NaN fails both comparisons
  // and is refused.
  const double clock = lz_num(par, "prep_block.clock_angle:");
  if (clock == 90)
    s->lookDir = 'R';
  else if (clock == -90)
    s->lookDir = 'L';
  else
    qorPrintError("* Clock angle in metadata file is %f!\n", clock);
  // Has to follow propagate_state, so that the state receives the first vector of the new series
  // and not the one read above.
  addStateVector(s, &meta->state_vectors->vecs[0].vec);
  // Needs the look direction and vector already in s. It runs before the assignments below, so
  // these have the last word.
  updateMeta(s, meta, dataName, 1);
  meta_sar *sar = meta->sar;
  sar->range_doppler_coefficients[0] = c0;
  sar->range_doppler_coefficients[1] = c1;
  sar->range_doppler_coefficients[2] = c2;
  // Along the track the centroid is held constant at c0, with no linear or quadratic term.
  sar->azimuth_doppler_coefficients[0] = c0;
  sar->azimuth_doppler_coefficients[1] = sar->azimuth_doppler_coefficients[2] = 0;
  meta_general *g = meta->general;
  std::snprintf(g->basename, sizeof g->basename, "%s", dataName);
  const std::string instrument = lz_text(par, "ss_block.instrument:");
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s",
                instrument.empty() ? "???" : instrument.c_str());
  {
    const Instant a = lz_date(par, "prep_block.first_date:");
    const Instant b = lz_date(par, "prep_block.last_date:");
    calendar_date md;
    clock_time mt;
    average_ymdTimes(&a.date, &b.date, &a.time, &b.time, &md, &mt);
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Dates of a damaged parameter file may average to any second: the text
    // shows whole seconds of a minute only.
    const int second = mt.second >= 0.0 && mt.second < 61.0 ? static_cast<int>(mt.second) : 0;
    std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%02d-%s-%04d, %02d:%02d:%02d",
                  md.day, md.month >= 1 && md.month <= 12 ? months[md.month - 1] : "Unknown",
                  md.year, mt.hour, mt.minute, second);
  }
  // import_stf overwrites this with a computed frame number once the scene centre is known;
  // meta_read_stf leaves it.
  g->frame = -999999999;
  static const char *lists[] = {"01", "01,02", "01,02,03", "01,02,03,04"};
  // A numbered list by band count for now; it gives way to the polarization names below if there
  // are any.
  std::snprintf(g->bands, sizeof g->bands, "%s",
                g->band_count >= 1 && g->band_count <= 4 ? lists[g->band_count - 1] : "???");
  const std::string ellipsoid = lz_text(par, "prep_block.ellipsoid_name:");
  if (!ellipsoid.empty()) {
    get_spheroid_axes_lengths(ellipsoid.c_str(), &g->re_major, &g->re_minor);
  } else {
    qorPrintWarning("Could not determine reference spheroid from metadata (.par) file.\n"
                    "Defaulting to WGS84...\n");
    g->re_major = 6378137.0;
    g->re_minor = 6356752.314247833;
  }
  {
    const std::string blk = "prep_block.sensor.beam.PolarizationBlock.";
    const int np = lz_whole(par, blk + "NrPolarizations:", 0);
    // The first polarization may be written without an index; the following ones are then still
    // looked up from [1] on.
    const bool plain = lz_has(par, blk + "Polarization.polarization:");
    std::string pol;
    for (int i = 0; i < np && i < 4; ++i) {
      const std::string v = lz_text(
          par, plain && i == 0 ? blk + "Polarization.polarization:"
                               : blk + "Polarization[" + std::to_string(i) + "].polarization:");
      if (pol.empty() && !v.empty())
        pol = v;
      else if (!pol.empty())
        pol += "," + (v.empty() ? std::string("???") : v);
    }
    std::snprintf(sar->polarization, sizeof sar->polarization, "%s", pol.c_str());
    if (!pol.empty())
      std::snprintf(g->bands, sizeof g->bands, "%s", pol.c_str());
  }
  sar->multilook = 0;
  sar->earth_radius = NAN;
  sar->earth_radius_pp = NAN;
  sar->pitch = lz_num(par, "prep_block.sensor.ephemeris.Attitude.pitch:");
  sar->roll = lz_num(par, "prep_block.sensor.ephemeris.Attitude.roll:");
  sar->yaw = lz_num(par, "prep_block.sensor.ephemeris.Attitude.yaw:");
  sar->chirp_rate = lz_num(par, "prep_block.sensor.beam.chirp_rate:");
  sar->pulse_duration = s->pulseLength;
  sar->range_sampling_rate = s->fs;
  // Replaces the NAN set above; it comes this late because it works from the vectors, axes and
  // line counts already in meta.
  sar->earth_radius = meta_get_earth_radius(meta, g->line_count / 2, g->sample_count / 2);
  writeTIRVOparams(s, outName, c0, c1, c2);
  meta_write(meta, outName);
  meta_free(meta);
}

// Turns a latitude range into a line range. For each latitude it takes the nearest state vector
// and searches for the time the beam gets there; lines are that time less the first date, divided
// by the line time. Also yields the Doppler polynomial at the middle latitude, the start date and
// a vector index for createMeta_lz.
void createSubset(const char *dataName, double lower, double upper, int *first, int *last,
                  std::string *dateText, int *svIndex, float dop[3]) {
  const std::string par = par_of(dataName);
  const double m = lower + (upper - lower) * 0.5;
  const double tFirst = time_of_day(lz_date(par, "prep_block.first_date:").time);
  const double lineTime = 1.0 / lz_num(par, "prep_block.sensor.beam.PRF:");
  const BlockVector mid = lat2stVec(par, m);
  const double R = lz_num(par, loc_field(mid.block, "near_range:"));
  float f[3];
  // A first estimate at the block's time, needed because lat2time wants a Doppler value. Once the
  // exact time of the middle latitude is known, the polynomial is evaluated again for the caller.
  time_range2Doppler(dataName, since1950(mid.date.date, mid.tB), R, &f[0], &f[1], &f[2]);
  const double tm = lat2time(mid.vec, mid.tB, m, R, f[0]);
  time_range2Doppler(dataName, since1950(mid.date.date, tm), R, &dop[0], &dop[1], &dop[2]);
  const BlockVector up = lat2stVec(par, upper);
  // Both ends use the near range and Doppler of the middle latitude.
  double tUpper = lat2time(up.vec, up.tB, upper, R, f[0]);
  const BlockVector lo = lat2stVec(par, lower);
  double tLower = lat2time(lo.vec, lo.tB, lower, R, f[0]);
  *first = static_cast<int>((tUpper - tFirst) / lineTime);
  *last = static_cast<int>((tLower - tFirst) / lineTime);
  // Which latitude is imaged first depends on the direction of flight, so the earlier time is
  // taken as the start of the subset.
  const double tEarly = std::min(tUpper, tLower);
  char text[64];
  const int hh = static_cast<int>(tEarly / 3600), mm = static_cast<int>(tEarly / 60) % 60;
  const double ss = tEarly - hh * 3600 - mm * 60;
  // The same layout as the file's line dates, since createMeta_lz parses either one with
  // date_dssr2date. 36754.25 s gives hour 10, minute 12, second 34 and 250 ms, thus "101234250"
  // after the date.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", mid.date.date.year,
                mid.date.date.month, mid.date.date.day, hh, mm, static_cast<int>(ss),
                static_cast<int>(std::lround((ss - std::trunc(ss)) * 1000)) % 1000);
  *dateText = text;
  *svIndex = std::min(up.svIndex, lo.svIndex);
  // Puts the lines in ascending order and swaps the times with them, so that the messages below
  // stay paired.
  if (*first > *last) {
    std::swap(*first, *last);
    std::swap(tUpper, tLower);
  }
  qorPrintStatus("   Starting line of subset: %ld (%f)\n", long(*first), tUpper);
  qorPrintStatus("   End line of subset: %ld (%f)\n", long(*last), tLower);
}

void import_stf(const char *inBaseName, const char *outBaseName, radiometry_t radiometry,
                const char *inMetaName, int lat_constrained, double lowerLat, double upperLat,
                const char *prcPath) {
  (void)radiometry;
  char *dataName = nullptr, *parName = nullptr;
  // The name functions allocate both strings, which free_stf_names releases at the end.
  if (inMetaName) {
    require_stf_data(inBaseName, &dataName);
    require_stf_metadata(inMetaName, &parName);
  } else {
    require_stf_pair(inBaseName, &dataName, &parName);
  }
  const std::string imgName = std::string(outBaseName) + ".img";
  const std::string metaName = std::string(outBaseName) + ".meta";
  const std::string par = parName;
  float dop[3] = {0, 0, 0};
  int first = 0, last = 0, svIndex = 0;
  std::string dateText;
  if (lat_constrained) {
    createSubset(dataName, lowerLat, upperLat, &first, &last, &dateText, &svIndex, dop);
  } else {
    // Without a latitude range the image starts at location block 0, so the state vector nearest
    // to that block serves.
    const Instant loc0 = lz_date(par, "prep_block.location[0].line_date:");
    svIndex = closest_vector(par, time_of_day(loc0.time));
    estimateDoppler(dataName, &dop[0], &dop[1], &dop[2]);
  }
  readPulseFunc reader = nullptr;
  int nLines = 0;
  bin_state *s = convertMetadata_lz(dataName, metaName.c_str(), &nLines, &reader);
  require_function("import_stf", 129, s->nBeams == 1, "s->nBeams==1",
                   "Unable to import level 0 ScanSAR data.\n");
  // Two bytes per sample; the cast comes before the product, so it cannot overflow an int.
  std::vector<unsigned char> line(2 * static_cast<size_t>(s->nSamples));
  std::vector<unsigned char> blank(line.size());
  qor_level0::fill_missing_line(s, blank.data());
  qor_level0::LinePlacement placement(dataName, nLines);
  // Zero stands for no upper limit given, and the window then covers the whole file.
  if (last == 0)
    last = nLines;
  FILE *out = FOPEN(imgName.c_str(), "wb");
  s->linesWritten = 0;
  s->moreData = 1;
  // The window runs 4096 lines past its end (in 64 bits: the line count is
  // the parameter file's, up to the largest int).
  const int64_t lo = std::min(first, last), hi = int64_t{std::max(first, last)} + 4096;
  int64_t i = 0;          // the product's line of the next line, decoded or missing
  int64_t blankLines = 0; // missing lines written
  // Counts lines read, whereas i counts positions in the product; missing lines push i ahead of
  // it.
  for (int decoded = 0; decoded < nLines; ++decoded) {
    if (s->curFrame >= s->totalFrames)
      break;
    const int got = reader(s, line.data(), nullptr, nullptr);
    if (!got || !s->moreData)
      break;
    // A line whose counter skips ahead follows as many lines without
    // signal, so that every later line keeps its time.
    const int64_t missing = placement.place(s, i);
    // A negative result drops the decoded line and leaves i where it is.
    if (missing < 0)
      continue;
    // At i = 500 with three lines missing, blanks take 500 to 502, the decoded line lands on 503
    // and the next starts from 504. i advances outside the window too, or the numbering would
    // slip.
    for (int64_t k = 0; k < missing; ++k, ++i)
      if (lo <= i && i <= hi) {
        FWRITE(blank.data(), 1, blank.size(), out);
        s->linesWritten++;
        blankLines++;
      }
    if (lo <= i && i <= hi) {
      FWRITE(line.data(), 1, line.size(), out);
      s->linesWritten++;
    }
    if (i < nLines)
      qorLineMeter(static_cast<int>(i), nLines);
    ++i;
  }
  FCLOSE(out);
  const bool early = i < nLines;
  if (early)
    qorPrintStatus("\n\n   Reached end of file\n\n");
  if (s->linesWritten == 0)
    qorPrintError("The STF data of %s hold no whole line.\n", dataName);
  placement.report(i);
  if (early)
    qorPrintWarning("The STF data ended early: %lld of %d lines.\n", static_cast<long long>(i),
                    nLines);
  // The 4096 extra lines stay in the image but not in the count behind the metadata: 6097 written
  // lines give 2001. The clamp covers data that ended before that many were written.
  if (lat_constrained)
    s->linesWritten = s->linesWritten > 4096 ? s->linesWritten - 4096 : 0;
  createMeta_lz(s, dataName, metaName.c_str(), lat_constrained ? dateText.c_str() : nullptr,
                svIndex, dop[0], dop[1], dop[2], prcPath && *prcPath, prcPath);
  delete_bin_state(s);
  // The centre can only be computed from finished metadata, so the file is read back, completed
  // and written once more.
  meta_parameters *meta = meta_read(metaName.c_str());
  double lat = 0, lon = 0;
  meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0, &lat,
                  &lon);
  meta->general->center_latitude = lat;
  meta->general->center_longitude = lon;
  meta->general->frame = qor_frame_calc(meta->general->sensor, static_cast<float>(lat),
                                        meta->general->orbit_direction);
  // The lines found missing by the line counter, when the parameter file
  // knows of fewer.
  if (placement.followed() && !(meta_is_valid_int(meta->general->missing_lines) &&
                                meta->general->missing_lines >= blankLines))
    meta->general->missing_lines = static_cast<int>(blankLines);
  meta_write(meta, metaName.c_str());
  meta_free(meta);
  free_stf_names(dataName, parName);
}

// Takes the same route as import_stf without decoding an echo. The helpers can only write to
// files, hence the temporary folder. The caller owns the returned structure.
meta_parameters *meta_read_stf(const char *fileName) {
  const char *tmp = get_qor_tmp_dir();
  const std::string parent = tmp && *tmp ? tmp : ".";
  std::string dir = parent + "/qor_stf_meta_XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on dir holds the real folder
  // name.
  if (!mkdtemp(dir.data()))
    qorPrintError("Cannot make a temporary folder in %s: %s\n", parent.c_str(),
                  std::strerror(errno));
  // Removed on every way out, a refusal of the files below included.
  cleanup_add(dir.c_str());
  const std::string scratch = dir + "/temp.meta";
  char *base = stripExt(fileName);
  char *dataName = nullptr, *parName = nullptr;
  require_stf_pair(base, &dataName, &parName);
  FREE(base);
  readPulseFunc reader = nullptr;
  int nLines = 0;
  bin_state *s = convertMetadata_lz(dataName, scratch.c_str(), &nLines, &reader);
  // No line is read here, so the parameter file's count stands in for the written lines that
  // createMeta_lz needs for the duration.
  s->linesWritten = nLines;
  float dop[3];
  estimateDoppler(dataName, &dop[0], &dop[1], &dop[2]);
  createMeta_lz(s, dataName, scratch.c_str(), nullptr, 3, dop[0], dop[1], dop[2], 0, nullptr);
  delete_bin_state(s);
  meta_parameters *meta = meta_read(scratch.c_str());
  double lat = 0, lon = 0;
  meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0, &lat,
                  &lon);
  meta->general->center_latitude = lat;
  meta->general->center_longitude = lon;
  meta_get_corner_coords(meta);
  std::error_code ec;
  // The error_code form does not throw, so a folder that cannot be removed does not cost the
  // caller the metadata.
  std::filesystem::remove_all(dir, ec);
  cleanup_forget(dir.c_str());
  free_stf_names(dataName, parName);
  return meta;
}

namespace {

// Reads an integer after optional white space, as scanf's "%d" does.
bool scan_int(const char *&p, int *out) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
    ++p;
  const char *end = p + std::strlen(p);
  // from_chars takes no leading plus sign, unlike scanf, so it is stepped over. A number too large
  // for an int counts as a failure, and p then stays in front of it.
  auto r = std::from_chars(*p == '+' ? p + 1 : p, end, *out);
  if (r.ec != std::errc())
    return false;
  p = r.ptr;
  return true;
}

// Skips no white space, and leaves p in place on a mismatch.
bool scan_char(const char *&p, char c) {
  if (*p != c)
    return false;
  ++p;
  return true;
}

} // namespace

// Accepts text such as "12-JAN-1996 10:02:33.5". The outputs are written only after the whole text
// and the month name have been accepted.
void lzStateTime(const char *text, calendar_date *date, clock_time *time) {
  // "%d-%[^- ]-%d %d:%d:%lf": day, month name, year, hour, minute, seconds
  const char *p = text ? text : "";
  int day = 0, year = 0, hour = 0, minute = 0;
  double second = 0.0;
  std::string month;
  bool ok = scan_int(p, &day) && scan_char(p, '-');
  if (ok) {
    // The name runs to the next dash or space and may be longer than three letters.
    while (*p && *p != '-' && *p != ' ')
      month += *p++;
    ok = !month.empty() && scan_char(p, '-') && scan_int(p, &year) && scan_int(p, &hour) &&
         scan_char(p, ':') && scan_int(p, &minute) && scan_char(p, ':');
  }
  if (ok) {
    // from_chars does not skip blanks by itself, so those ahead of the seconds are passed over
    // here.
    while (*p == ' ' || *p == '\t')
      ++p;
    const char *end = p + std::strlen(p);
    auto r = std::from_chars(*p == '+' ? p + 1 : p, end, second);
    ok = r.ec == std::errc();
  }
  if (!ok)
    qorPrintError("* Couldn't parse LZP state vector date string:\n* '%s'!\n* Month='%s'\n",
                  text ? text : "", month.c_str());
  static const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int m = 0;
  // Only the first three letters count, and only in capitals: "JANUARY" matches, "Jan" does not. m
  // stays 0 when nothing fits, and a hit ends the loop.
  for (int i = 0; i < 12 && m == 0; ++i)
    if (month.compare(0, 3, kMonths[i]) == 0)
      m = i + 1;
  if (m == 0)
    qorPrintError("* Couldn't match month '%s'!\n", month.c_str());
  date->year = year;
  date->month = m;
  date->day = day;
  time->hour = hour;
  time->minute = minute;
  time->second = second;
}
