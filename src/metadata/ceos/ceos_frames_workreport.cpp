// Frame numbers from the scene centre latitude, the ALOS workreport file,
// and the earth radius of the pre-processor's products.

#include "qor_meta.h"

#include "date_time.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_roots.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Frame centre latitudes: frame k lies at the argument of latitude 0.4 k
// degrees of an orbit whose ground track turns at 84.21 degrees, rounded to
// hundredths (ascending from frame 1, turning at 225, descending through the
// equator at 450, turning at 675, ascending again to 900).
const std::vector<float> &ers_frame() {
  // Built on the first call and kept for the life of the process, so later lookups only scan it.
  static const std::vector<float> table = [] {
    // One entry more than there are frames, so that the index is the frame number. Entry 0 is a
    // filler that the search does not visit.
    std::vector<float> t(901);
    t[0] = -99.0f;
    const double s = std::sin(84.21 * M_PI / 180.0);
    for (int k = 1; k <= 900; ++k) {
      // Frame 75 lies at 30 degrees along the orbit, which gives latitude 29.83; frame 225 lies at
      // 90 degrees and reaches the turning latitude 84.21.
      const double u = 0.4 * k * M_PI / 180.0;
      double lat = std::asin(s * std::sin(u)) * 180.0 / M_PI;
      lat = std::round(lat * 100.0) / 100.0;
      // Rounding a tiny negative latitude at the equator gives minus zero, which is stored as
      // plain zero.
      t[static_cast<std::size_t>(k)] = static_cast<float>(lat == 0.0 ? 0.0 : lat);
    }
    return t;
  }();
  return table;
}

// The value of a workreport line: the text after its first double quote
// without the closing quote.
std::string line_value(const std::string &line) {
  const std::size_t q = line.find('"');
  if (q == std::string::npos)
    return std::string();
  std::string v = line.substr(q + 1);
  // Searching from the end keeps quotes inside the value. If the closing quote is missing, the
  // rest of the line is the value.
  const std::size_t close = v.rfind('"');
  if (close != std::string::npos)
    v.erase(close);
  return v;
}

// Goes through the day of the year to seconds that include the date, as dssr_seconds does for the
// summary's format. Results of the two can therefore be subtracted, even across midnight.
double alos_seconds(const std::string &text) {
  calendar_date date{};
  clock_time time{};
  date_alos2date(text.c_str(), &date, &time);
  ordinal_date jd{};
  date_ymd2jd(&date, &jd);
  return date2sec(&jd, &time);
}

double dssr_seconds(const char *text) {
  calendar_date date{};
  clock_time time{};
  date_dssr2date(text, &date, &time);
  ordinal_date jd{};
  date_ymd2jd(&date, &jd);
  return date2sec(&jd, &time);
}

// Input of getObjective in metres: `n` samples spaced `g` apart on the ground, the satellite at
// distance `h` from the earth's centre, and the slant ranges R0 to the first and R1 to the last
// sample.
struct PpParams {
  double n, g, h, R0, R1;
};

// For a trial earth radius `r`, the law of cosines gives the angle at the earth's centre between
// satellite and first sample. The ground length of the swath is added as an arc, and the slant
// range to that end point is compared with R1. The result is zero at the radius that fits both
// ranges.
double getObjective(double r, void *params) {
  const auto *p = static_cast<const PpParams *>(params);
  const double c = (p->h * p->h + r * r - p->R0 * p->R0) / (2 * p->h * r);
  // Rounding or an unsuitable radius can push the cosine beyond 1, where acos would return NaN.
  const double alpha0 = std::acos(std::max(-1.0, std::min(1.0, c)));
  // There is one gap fewer than samples: five samples 10 m apart span 40 m.
  const double alpha1 = (r * alpha0 + (p->n - 1) * p->g) / r;
  return std::sqrt(p->h * p->h + r * r - 2 * p->h * r * std::cos(alpha1)) - p->R1;
}

} // namespace

// Finds the frame whose tabulated latitude is nearest, searching only the part of the orbit that
// fits the direction, since each latitude is passed both ascending and descending. A null sensor,
// or one not starting with ERS, RSAT or JERS, gives -1.
int qor_frame_calc(const char *sensor, float latitude, char orbit_direction) {
  if (!sensor || (std::strncmp(sensor, "ERS", 3) != 0 && std::strncmp(sensor, "RSAT", 4) != 0 &&
                  std::strncmp(sensor, "JERS", 4) != 0))
    return -1;
  const std::vector<float> &t = ers_frame();
  int best = -1;
  double best_dist = 999.0;
  auto consider = [&](int first, int last) {
    for (int k = first; k <= last; ++k) {
      const double dist = std::fabs(t[static_cast<std::size_t>(k)] - latitude);
      // The strict comparison keeps the lowest frame on a tie. A NaN latitude never compares as
      // nearer, so the result stays -1.
      if (dist < best_dist) {
        best_dist = dist;
        best = k;
      }
    }
  };
  // Latitude 0 gives frame 450 when descending and 900 otherwise. Any letter but 'D', a blank
  // included, is searched as ascending, in two pieces because the numbering starts at the equator.
  if (orbit_direction == 'D') {
    consider(225, 674);
  } else {
    consider(1, 225);
    consider(675, 900);
  }
  return best;
}

// Looks in the folder of `fileName` for the scene's own text file first, then for the two general
// names, and opens the first that exists. The caller closes the returned file; null means that
// none was found.
FILE *fopen_workreport_ext(const char *fileName, report_level_t level) {
  char *dir = get_dirname(fileName);
  char *base = get_basename(fileName);
  std::string name = base;
  FREE(base);
  // The leader prefix, in either case, is not part of the text file's name: LED-X is looked up as
  // X.txt.
  if (strncasecmp(name.c_str(), "LED-", 4) == 0)
    name.erase(0, 4);
  std::string folder = dir;
  FREE(dir);
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  const std::string candidates[] = {name + ".txt", "workreport", "summary.txt"};
  for (const std::string &c : candidates) {
    const std::string path = folder + c;
    if (fileExists(path.c_str())) {
      FILE *fp = FOPEN(path.c_str(), "r");
      qorReport(level, "workreport file found as: %s\n", c.c_str());
      return fp;
    }
  }
  return nullptr;
}

FILE *fopen_workreport(const char *fileName) {
  return fopen_workreport_ext(fileName, REPORT_LEVEL_STATUS);
}

// Returns 0 only when there is no workreport; a result of 1 with version 0 means the file has no
// version line. If several lines match, the last one counts.
int get_alos_processor_version(const char *fileName, double *version) {
  *version = 0.0;
  FILE *fp = fopen_workreport_ext(fileName, REPORT_LEVEL_NONE);
  if (!fp)
    return 0;
  std::string line;
  bool seen = false;
  while (qor_read_line(fp, line))
    if (line.find("Ver_PSR_CorPrcSigmaSAR") != std::string::npos) {
      *version = std::atof(line_value(line).c_str());
      seen = true;
    }
  FCLOSE(fp);
  // A workreport without a version line is reported as version 0; the
  // calibration warns before treating it so.
  if (!seen)
    *version = 0.0;
  return 1;
}

// Gives the scene duration in seconds. It returns 0 and leaves the duration at 0 without a
// workreport, when its centre time is over 2 s from the leader's, or when start or end is missing.
int get_alos_delta_time(const char *fileName, double *delta) {
  *delta = 0.0;
  FILE *fp = fopen_workreport_ext(fileName, REPORT_LEVEL_NONE);
  if (!fp)
    return 0;
  std::string line, centre, start, end;
  while (qor_read_line(fp, line)) {
    if (line.find("Img_SceneCenterDateTime") != std::string::npos)
      centre = line_value(line);
    else if (line.find("Img_SceneStartDateTime") != std::string::npos)
      start = line_value(line);
    else if (line.find("Img_SceneEndDateTime") != std::string::npos)
      end = line_value(line);
  }
  FCLOSE(fp);
  dataset_sum_rec dssr{};
  get_dssr(fileName, &dssr);
  // A workreport without a centre time passes this check, as there is nothing to compare.
  if (!centre.empty() && std::fabs(alos_seconds(centre) - dssr_seconds(dssr.inp_sctim)) > 2.0) {
    qorPrintWarning("Summary file does not correspond to leader file.\nDSSR: %s\nSummary: %s\n",
                    dssr.inp_sctim, centre.c_str());
    return 0;
  }
  if (start.empty() || end.empty())
    return 0;
  *delta = std::fabs(alos_seconds(end) - alos_seconds(start));
  return 1;
}

// Searches for the time and slant range shifts that bring the computed positions of the centre and
// four corners closest to those of the workreport. The shifts are only returned, not stored in
// `meta`, and are relative to the ones it already holds. On a return of 0 both are zero.
int refine_slc_geolocation_from_workreport(const char *metaName, const char *basename,
                                           meta_parameters *meta, double *out_time_shift,
                                           double *out_slant_shift) {
  *out_time_shift = *out_slant_shift = 0.0;
  char *dir = get_dirname(metaName);
  std::string joined = dir;
  FREE(dir);
  if (!joined.empty() && joined.back() != '/')
    joined += '/';
  joined += basename ? basename : "";
  FILE *fp = fopen_workreport_ext(joined.c_str(), REPORT_LEVEL_STATUS);
  if (!fp) {
    qorPrintWarning("Attempted to refine the geolocation with the workreport file.  However,\n"
                    "this file could not be found.  To get the most accurate geolocations with\n"
                    "Palsar SLC data, include the workreport file in the same directory as the\n"
                    "data file.  First <basename>.txt is checked, then 'workreport'.\n\n"
                    "Proceeding... however, extremely poor geolocations may result.\n");
    return 0;
  }
  // The position in this list is the index into `v`, and `missing` and the unpacking below use the
  // same order, so all of them must change together.
  const char *keys[10] = {"ImageSceneCenterLatitude",      "ImageSceneCenterLongitude",
                          "ImageSceneLeftTopLatitude",     "ImageSceneLeftTopLongitude",
                          "ImageSceneRightTopLatitude",    "ImageSceneRightTopLongitude",
                          "ImageSceneLeftBottomLatitude",  "ImageSceneLeftBottomLongitude",
                          "ImageSceneRightBottomLatitude", "ImageSceneRightBottomLongitude"};
  const char *missing[10] = {"ImageSceneCenterLatitude",      "ImageSceneCenterLongitude",
                             "ImageSceneTopLeftLatitude",     "ImageSceneTopLeftLongitude",
                             "ImageSceneTopRightLatitude",    "ImageSceneTopRightLongitude",
                             "ImageSceneBottomLeftLatitude",  "ImageSceneBottomLeftLongitude",
                             "ImageSceneBottomRightLatitude", "ImageSceneBottomRightLongitude"};
  double v[10];
  // The marker lies outside the range of latitudes and longitudes, so it shows which keys were not
  // found.
  for (double &x : v)
    x = -999.0;
  std::string line, centre_time;
  while (qor_read_line(fp, line)) {
    for (int k = 0; k < 10; ++k)
      if (line.find(keys[k]) != std::string::npos)
        v[k] = std::atof(line_value(line).c_str());
    if (line.find("Img_SceneCenterDateTime") != std::string::npos)
      centre_time = line_value(line);
  }
  FCLOSE(fp);

  dataset_sum_rec dssr{};
  get_dssr(metaName, &dssr);
  // Stricter about absence than get_alos_delta_time: here a missing centre time also counts as a
  // mismatch. The tolerance is 10 s.
  if (centre_time.empty() ||
      std::fabs(alos_seconds(centre_time) - dssr_seconds(dssr.inp_sctim)) > 10.0) {
    qorPrintWarning("Summary file does not correspond to leader file.\n  DSSR: %s\n  Summary: %s\n"
                    "This is most likely because you have a mismatched workreport file.  Since\n"
                    "by default these files are all named 'workreport' this file may have been\n"
                    "overwritten with another scene's workreport file.  You may wish to rename\n"
                    "your workreport files using the <basename>.txt convention, for example:\n"
                    "  %s.txt\nProceeding... however, extremely poor geolocations may result.\n",
                    dssr.inp_sctim, centre_time.c_str(), joined.c_str());
    return 0;
  }
  bool complete = true;
  // Runs through all ten values before giving up, so that the user sees each missing one at once.
  for (int k = 0; k < 10; ++k)
    if (v[k] == -999.0) {
      qorPrintStatus("Missing: %s\n", missing[k]);
      complete = false;
    }
  if (!complete) {
    qorPrintWarning("Not all necessary information is available in the workreport file.\n"
                    "Proceeding... however, extremely poor geolocations may result.\n");
    return 0;
  }

  const double clat = v[0], clon = v[1], ltlat = v[2], ltlon = v[3], rtlat = v[4], rtlon = v[5],
               lblat = v[6], lblon = v[7], rblat = v[8], rblon = v[9];
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  struct Point {
    double line, sample, lat, lon;
  };
  std::vector<Point> pts;
  if (meta->general->orbit_direction == 'A')
    pts = {{double(nl / 2), double(ns / 2), clat, clon},
           {0, 0, lblat, lblon},
           {double(nl) - 1, 0, ltlat, ltlon},
           {0, double(ns) - 1, rblat, rblon},
           {double(nl) - 1, double(ns) - 1, rtlat, rtlon}};
  else
    pts = {{double(nl / 2), double(ns / 2), clat, clon},
           {0, 0, ltlat, rtlon},
           {double(nl) - 1, 0, lblat, rblon},
           {0, double(ns) - 1, rtlat, ltlon},
           {double(nl) - 1, double(ns) - 1, rblat, lblon}};

  auto error_of = [&](const Point &p) {
    double lat = 0, lon = 0;
    // A point that cannot be located gets a huge error instead of stopping the search, so such
    // shifts lose against usable ones.
    if (meta_get_latLon(meta, p.line, p.sample, 0.0, &lat, &lon) != 0)
      return 999999.9;
    double dlon = lon - p.lon;
    // A difference this large means the two longitudes lie on either side of the date line: 179.9
    // against -179.9 becomes -0.2 instead of 359.8.
    if (std::fabs(dlon) > 300) {
      if (p.lon < 0 && lon > 0)
        dlon = lon - 360 - p.lon;
      else if (p.lon > 0 && lon < 0)
        dlon = lon + 360 - p.lon;
    }
    const double dlat = lat - p.lat;
    // A degree of longitude shrinks with latitude, so it is scaled to weigh the same as a degree
    // of latitude.
    const double c = std::cos(p.lat * M_PI / 180.0) * dlon;
    return dlat * dlat + c * c;
  };
  auto total = [&](double t, double s) {
    // The geometry reads the shifts from `meta`, so they are set for the evaluation and put back
    // afterwards. Without that, each trial would add to the one before.
    const double t0 = meta->sar->time_shift, s0 = meta->sar->slant_shift;
    meta->sar->time_shift = t0 + t;
    meta->sar->slant_shift = s0 + s;
    double sum = 0;
    for (const Point &p : pts)
      sum += error_of(p);
    meta->sar->time_shift = t0;
    meta->sar->slant_shift = s0;
    return sum;
  };

  double tlo = -20, thi = 20, slo = -5000, shi = 5000;
  double best_t = 0, best_s = 0;
  // Each pass tries a 7 by 7 grid and then narrows both spans to a third, which is one grid step
  // to either side of the best point. The time span of 40 s is about 0.0002 s in the last pass,
  // the range span of 10000 m about 0.06 m. The window may move beyond the starting limits.
  for (int pass = 0; pass < 12; ++pass) {
    // Starting afresh loses nothing, because the middle of the new grid is the best point of the
    // previous pass.
    double best = HUGE_VAL;
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) {
        const double t = tlo + i / 6.0 * (thi - tlo);
        const double s = slo + j / 6.0 * (shi - slo);
        const double e = total(t, s);
        if (e < best) {
          best = e;
          best_t = t;
          best_s = s;
        }
      }
    const double tspan = (thi - tlo) / 3, sspan = (shi - slo) / 3;
    tlo = best_t - tspan / 2;
    thi = best_t + tspan / 2;
    slo = best_s - sspan / 2;
    shi = best_s + sspan / 2;
  }
  *out_time_shift = best_t;
  *out_slant_shift = best_s;
  return 1;
}

// Solves for the earth radius that makes the first and last slant ranges of the facility record
// agree with its ground pixel spacing, and derives the time per line from spacing and velocity.
// Without a solution the nadir radius is used; a zero velocity gives NaN for the time.
void pp_get_corrected_vals(const char *fileName, double *corrected_earth_radius,
                           double *corrected_azimuth_time_per_pixel) {
  qor_facility_rec facdr{};
  get_qor_facdr(fileName, &facdr);
  PpParams p{double(facdr.sample_count), facdr.rng_pixel_spacing,
             (facdr.nadir_radius + facdr.altitude) * 1000.0, facdr.slant_first * 1000.0,
             facdr.slant_last * 1000.0};
  const double r_nadir = facdr.nadir_radius * 1000.0;
  // Brent's method needs the objective to have opposite signs at the two ends, so a radius more
  // than 2 km from the nadir radius is not found.
  const double lo = r_nadir - 2000, hi = r_nadir + 2000;

  gsl_function F{&getObjective, &p};
  // GSL's default handler would abort the program on an error such as a bracket without a sign
  // change. It is switched off so that the status can be checked, and the previous handler is put
  // back below.
  gsl_error_handler_t *old = gsl_set_error_handler_off();
  gsl_root_fsolver *s = gsl_root_fsolver_alloc(gsl_root_fsolver_brent);
  int iter = 0;
  double root = r_nadir;
  bool converged = false;
  if (gsl_root_fsolver_set(s, &F, lo, hi) == GSL_SUCCESS) {
    int status;
    // Stops when the computed far slant range is within 0.0001 m of the recorded one, on a solver
    // error, or after 100 steps; only the first counts as converged.
    do {
      ++iter;
      status = gsl_root_fsolver_iterate(s);
      if (status != GSL_SUCCESS)
        break;
      root = gsl_root_fsolver_root(s);
      status = gsl_root_test_residual(getObjective(root, &p), 1e-4);
      converged = status == GSL_SUCCESS;
    } while (!converged && iter < 100);
  }
  gsl_root_fsolver_free(s);
  gsl_set_error_handler(old);

  if (converged) {
    *corrected_earth_radius = root;
  } else {
    qorPrintWarning("Failed to determine PP earth radius!\niter: %d, pp_earth_radius=%.3f, "
                    "res=%.5f\nProceeding using the nadir radius: %.3f m\nStarting points were: "
                    "lo: %.3f -> %.4f\n                      hi: %.3f -> %.4f\n",
                    iter, root, getObjective(root, &p), r_nadir, lo, getObjective(lo, &p), hi,
                    getObjective(hi, &p));
    *corrected_earth_radius = r_nadir;
  }
  *corrected_azimuth_time_per_pixel =
      facdr.swath_velocity != 0 ? facdr.az_pixel_spacing / facdr.swath_velocity : NAN;
}
