// Any geometry to zero-Doppler slant range: ground range through the
// ground-to-slant conversion, slant range copied, map-projected and
// georeferenced images resampled through a time/slant-range model of the
// orbit fitted on a 120 x 120 grid.

#include "range_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gsl/gsl_spline.h>

#include "band_names.h"
#include "float_image.h"
#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"
#include "range_internal.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "spline_eval.h"
#include "terrain_internal.h"

namespace {

// Brings an image to slant range by a path that dispatch picks from its record: ground range goes
// to gr2sr_pixsiz, slant range is copied, and projected or georeferenced images go to
// proj_to_slant. That function takes the output's extent in time and slant range from four corner
// pixels, then fits splines of input line and sample over time, one pair per slant node. For each
// output line it evaluates them and fits two more splines across slant range, which give every
// pixel its input position. Band 0 also checks this model against the exact geolocation, and the
// raster gets its final name only after passing.
constexpr int kGrid = 120;

// A pixel count from a ratio, or -1 when it is no count.
int to_count(double v) {
  // The range is tested before the cast, since converting a double that does not fit an int is
  // undefined. Fractions are cut off (812.9 gives 812), and the -1 is caught later by the checks
  // that the counts are above 0.
  if (!std::isfinite(v) || v >= static_cast<double>(INT_MAX) || v <= static_cast<double>(INT_MIN))
    return -1;
  return static_cast<int>(v);
}

// Owns a cubic spline over kGrid points and its lookup accelerator. Copying is disabled because
// two copies would free the same GSL objects. fit must run before the first evaluation, needs
// strictly rising x, and may be called again to replace the curve.
struct Spline {
  gsl_spline *s = gsl_spline_alloc(gsl_interp_cspline, kGrid);
  gsl_interp_accel *a = gsl_interp_accel_alloc();
  Spline() = default;
  Spline(const Spline &) = delete;
  Spline &operator=(const Spline &) = delete;
  ~Spline() {
    gsl_spline_free(s);
    gsl_interp_accel_free(a);
  }
  void fit(const double *x, const double *y) {
    // GSL copies both arrays, so a caller may reuse its buffers for the next fit. The accelerator
    // remembers an interval of the previous curve and is reset with it.
    gsl_spline_init(s, x, y, kGrid);
    gsl_interp_accel_reset(a);
  }
  double operator()(double x) { return gsl_spline_eval_check(s, x, a); }
};

// Input line and sample of the point seen at (time, slant) on the ellipsoid;
// NaN when the orbit does not reach it.
void exact_line_sample(meta_parameters *meta, double time, double slant, double *line,
                       double *sample) {
  double lat = 0.0, lon = 0.0;
  *line = *sample = NAN;
  // The zeros are the Doppler and the height: the point is sought at zero Doppler on the ellipsoid
  // itself. On failure the NaN set above stays in both outputs.
  if (meta_timeSlantDop2latLon(meta, time, slant, 0.0, 0.0, &lat, &lon) != 0)
    return;
  meta_get_lineSamp(meta, lat, lon, 0.0, line, sample);
}

// Zero counts as empty along with the no-data value. A NaN no_data equals no pixel, which leaves
// the zero test alone to decide.
bool valid_pixel(float v, double no_data) { return v != no_data && v != 0.0f; }

// The four corner pixels of the valid data, in the search orders that keep
// the geometry's extremes.
void find_corners(FloatImage *img, double no_data, int nl, int ns, double cl[4], double cs[4]) {
  // Each search fixes one extreme: the first valid pixel has the lowest line, the second the
  // highest sample, the third the lowest sample and the fourth the highest line. On a tilted image
  // these are its four outermost tips, not the corners of the raster. The found flag ends both
  // loops at the first hit.
  auto get = [&](int x, int y) { return float_image_get_pixel(img, x, y); };
  bool found = false;
  for (int y = 0; y < nl && !found; ++y)
    for (int x = 0; x < ns && !found; ++x)
      if (valid_pixel(get(x, y), no_data)) {
        cl[0] = y, cs[0] = x, found = true;
      }
  if (!found)
    qorPrintError("Couldn't find top-left pixel! Entire image no data?\n");
  found = false;
  for (int x = ns - 1; x >= 0 && !found; --x)
    for (int y = 0; y < nl && !found; ++y)
      if (valid_pixel(get(x, y), no_data)) {
        cl[1] = y, cs[1] = x, found = true;
      }
  if (!found)
    qorPrintError("Couldn't find top-right pixel! Entire image no data?\n");
  found = false;
  for (int x = 0; x < ns && !found; ++x)
    for (int y = nl - 1; y >= 0 && !found; --y)
      if (valid_pixel(get(x, y), no_data)) {
        cl[2] = y, cs[2] = x, found = true;
      }
  if (!found)
    qorPrintError("Couldn't find bottom-left pixel! Entire image no data?\n");
  found = false;
  for (int y = nl - 1; y >= 0 && !found; --y)
    for (int x = ns - 1; x >= 0 && !found; --x)
      if (valid_pixel(get(x, y), no_data)) {
        cl[3] = y, cs[3] = x, found = true;
      }
  if (!found)
    qorPrintError("Couldn't find bottom-right pixel! Entire image no data?\n");
}

// Speed of the satellite's ground track at a time (m/s).
double ground_speed(const meta_parameters *meta, double time) {
  // Scales the orbital speed by the ratio of earth radius to orbit radius: 7500 m/s at 7200 km
  // from the centre over a radius of 6400 km gives about 6667 m/s.
  const stateVector st = meta_get_stVec(meta, time);
  const double rs = vecMagnitude(st.pos);
  const double a = meta_is_valid_double(meta->general->re_major) ? meta->general->re_major
                                                                 : 6378137.0;
  const double b = meta_is_valid_double(meta->general->re_minor) ? meta->general->re_minor
                                                                 : 6356752.314245;
  // Geocentric latitude of the satellite; re is then the ellipsoid's radius in that direction, so
  // no geodetic conversion is needed.
  const double lat = std::asin(st.pos.z / rs);
  const double bc = b * std::cos(lat), as = a * std::sin(lat);
  const double re = a * b / std::sqrt(bc * bc + as * as);
  return vecMagnitude(st.vel) * re / rs;
}

} // namespace

// Requires a projection or transform block and state vectors. A positive pixel_size sets the slant
// spacing; otherwise it follows from the extent and the line count. Returns 0.
int proj_to_slant(const char *infile, const char *outfile, double pixel_size) {
  const std::string inImg = qor_terrain::name_with(infile, ".img");
  meta_parameters *meta = meta_read(infile);
  if (!meta->projection && !meta->transform)
    qorPrintError("Expected a projection/transform block!\n");
  if (!meta->state_vectors)
    qorPrintError("Input data does not have state vectors!\n");
  const int nl = meta->general->line_count;
  const int ns = meta->general->sample_count;
  const int nb = meta->general->band_count > 0 ? meta->general->band_count : 1;
  // The geometry queries need a SAR block: a map-projected product without
  // one is seen as a right-looking one by its orbit alone.
  const bool had_sar = meta->sar != nullptr;
  // This block is added to meta alone. outMeta is read from the file again later and gets its own,
  // while had_sar keeps the sizing from treating the made-up block as the product's.
  if (!had_sar) {
    meta->sar = meta_sar_init();
    meta->sar->image_type = 'P';
    meta->sar->look_direction = 'R';
    meta->sar->time_shift = 0.0;
    meta->sar->slant_shift = 0.0;
    // Every query is at zero Doppler, where the wavelength drops out; the
    // range-Doppler solution only needs a number.
    meta->sar->wavelength = 0.056;
  }

  qorPrintStatus(nb == 1 ? "Tiling the input image...\n"
                         : "Tiling the reference band of the input image...\n");
  // Serves both the corner search and the first band of the output loop; each later band replaces
  // it.
  FloatImage *img = float_image_new_from_metadata(meta, inImg.c_str());

  double cl[4], cs[4];
  find_corners(img, meta->general->no_data, nl, ns, cl, cs);

  qorPrintStatus("Determining image extents in time/slant coordinates.\n");
  // fmin and fmax ignore a NaN operand, so a corner without a position drops out and the others
  // still set the extent. If no corner has one, the infinities remain and placed becomes false.
  double smin = INFINITY, smax = -INFINITY, tmin = INFINITY, tmax = -INFINITY;
  for (int k = 0; k < 4; ++k) {
    double t = 0.0, s = 0.0;
    meta_get_timeSlantDop(meta, cl[k], cs[k], &t, &s, nullptr);
    smin = std::fmin(smin, s);
    smax = std::fmax(smax, s);
    tmin = std::fmin(tmin, t);
    tmax = std::fmax(tmax, t);
  }
  // The output and its mapping grid span the corners' times and slant
  // ranges, the grid's splines over rising times: corners that the orbit
  // does not place, or that span no time, give nothing to resample.
  const bool placed =
      std::isfinite(tmin) && std::isfinite(tmax) && std::isfinite(smin) && std::isfinite(smax);
  auto refuse = [&] {
    if (!placed)
      qorPrintError("The orbit of %s places none of its image's corners (no time or slant range "
                    "for them): its geometry (state vectors, times, pixel sizes) cannot be "
                    "resampled to slant range.\n",
                    infile);
    qorPrintError("The image corners of %s span no time along its orbit (%.9g to %.9g s, slant "
                  "ranges %.9g to %.9g m): its geometry (state vectors, times, pixel sizes) cannot "
                  "be resampled to slant range.\n",
                  infile, tmin, tmax, smin, smax);
  };
  if (!placed || !(tmax > tmin) || !(smax > smin))
    refuse();

  // Output sizes; the time per pixel is negative: the first output line
  // lies at the latest corner time.
  double tpp;
  int onl, ons;
  double slant_pix;
  // The output runs from the latest time to the earliest, so its time per line must be negative. A
  // rising record is turned round here, before its value is used for the sizes.
  if (had_sar && meta->sar->azimuth_time_per_pixel > 0)
    meta->sar->azimuth_time_per_pixel = -meta->sar->azimuth_time_per_pixel;
  // With a SAR block the record's time per line sets the line count: 10 s at -0.005 s gives 2000
  // lines. Without one the lines equal the samples: 50 km at 10 m gives 5000 samples, hence 5000
  // lines of -0.002 s.
  if (pixel_size > 0) {
    ons = to_count((smax - smin) / pixel_size);
    if (had_sar) {
      tpp = meta->sar->azimuth_time_per_pixel;
      onl = to_count((tmin - tmax) / tpp);
    } else {
      tpp = (tmin - tmax) / ons;
      onl = ons;
    }
    slant_pix = pixel_size;
  } else {
    // With no size given, the line count comes first, from the record's time per line or else from
    // the input's lines. The samples are set equal to it, and the slant spacing is the range
    // extent divided by that count.
    if (had_sar) {
      tpp = meta->sar->azimuth_time_per_pixel;
      onl = to_count((tmin - tmax) / tpp);
    } else {
      onl = nl;
      tpp = (tmin - tmax) / nl;
    }
    ons = onl;
    slant_pix = (smax - smin) / onl;
  }
  // Both checks also stop the -1 that to_count returns for a ratio that is no usable count.
  require_function("to_slant", 235, onl > 0, "onl > 0",
                   "Internal Error: Invalid output line count: %d\n", onl);
  require_function("to_slant", 236, ons > 0, "ons > 0",
                   "Internal Error: Invalid output sample count: %d\n", ons);

  qorPrintStatus("  Slant range values: %f -> %f\n", smin, smax);
  qorPrintStatus("  Slant range pixel size: %f\n", slant_pix);
  qorPrintStatus("  Time values: %f -> %f\n", tmax, tmin);
  qorPrintStatus("  Output Image will be %5d x %5d LxS\n", onl, ons);
  qorPrintStatus("      (Input Image was %5d x %5d LxS)\n", nl, ns);
  qorPrintStatus("Creating %dx%d mapping grid...\n", kGrid, kGrid);

  // The grid: for each slant node, input sample and line over time.
  const double time_step = std::fabs(tmin - tmax) / (kGrid - 1);
  const double slant_step = std::fabs(smax - smin) / (kGrid - 1);
  std::vector<double> times(kGrid), slants(kGrid);
  for (int m = 0; m < kGrid; ++m) {
    times[m] = tmin + m * time_step;
    slants[m] = smin + m * slant_step;
  }
  // A span can be above 0 and still too small for its steps to change a double of this size.
  // Neighbouring nodes would then be equal, and GSL needs strictly rising abscissas.
  if (std::adjacent_find(times.begin(), times.end(),
                         [](double a, double b) { return !(b > a); }) != times.end())
    refuse();
  // Entry p belongs to slant node p. The exact geolocation runs 120 x 120 = 14,400 times for these
  // fits instead of once per output pixel.
  std::vector<Spline> samp_of_time(kGrid), line_of_time(kGrid);
  {
    std::vector<double> lines(kGrid), samples(kGrid);
    for (int p = 0; p < kGrid; ++p) {
      for (int m = 0; m < kGrid; ++m)
        exact_line_sample(meta, times[m], slants[p], &lines[m], &samples[m]);
      samp_of_time[p].fit(times.data(), samples.data());
      line_of_time[p].fit(times.data(), lines.data());
    }
  }

  qorPrintStatus("Generating slant range image...\n");
  // Written wherever the input has no usable pixel, and stored as the output record's no-data
  // value so that readers recognise it.
  const float fill =
      meta_is_valid_double(meta->general->no_data) ? static_cast<float>(meta->general->no_data)
                                                   : 0.0f;

  // The output record.
  meta_parameters *outMeta = meta_read(infile);
  // The output is no longer on a map grid. The freed pointers are cleared because outMeta stays in
  // use and is released as a whole at the end.
  FREE(outMeta->transform);
  outMeta->transform = nullptr;
  FREE(outMeta->projection);
  outMeta->projection = nullptr;
  outMeta->general->line_count = onl;
  outMeta->general->sample_count = ons;
  if (!outMeta->sar) {
    outMeta->sar = meta_sar_init();
    outMeta->sar->look_direction = 'R';
  }
  meta_sar *osar = outMeta->sar;
  osar->image_type = 'S';
  osar->azimuth_time_per_pixel = tpp;
  require_function("to_slant", 337, osar->azimuth_time_per_pixel < 0,
                   "outMeta->sar->azimuth_time_per_pixel < 0", "%s", "");
  osar->time_shift = tmax;
  // The corner slant ranges already hold the input's slant shift.
  osar->slant_shift = 0.0;
  // With a SAR block tpp is that block's own value, so the ratio is 1 and the line spacing carries
  // over. Otherwise the spacing is the ground speed at mid-time multiplied by the seconds per
  // line: 6700 m/s and 0.002 s give 13.4 m.
  if (had_sar)
    outMeta->general->y_pixel_size =
        meta->sar->azimuth_time_per_pixel / tpp * meta->general->y_pixel_size;
  else
    outMeta->general->y_pixel_size = ground_speed(meta, 0.5 * (tmin + tmax)) * std::fabs(tpp);
  require_function("to_slant", 343, outMeta->general->y_pixel_size > 0,
                   "outMeta->general->y_pixel_size > 0", "%s", "");
  // Together with slant_pix this places sample j at smin + j * slant_pix, the same formula the
  // resampling loop uses.
  osar->slant_range_first_pixel = smin;
  outMeta->general->x_pixel_size = slant_pix;
  osar->line_increment = 1.0;
  osar->sample_increment = 1.0;
  outMeta->general->start_line = 0;
  outMeta->general->start_sample = 0;
  outMeta->general->no_data = fill;

  // The raster goes under a temporary name until the model has passed its
  // check.
  char *outImgName = appendExt(outfile, ".img");
  const std::string outImg = outImgName;
  FREE(outImgName);
  const std::string tmpImg = outImg + ".part";
  char **names = extract_band_names(meta->general->bands, nb);

  std::vector<double> sl_samples(kGrid), sl_lines(kGrid);
  Spline samp_of_slant, line_of_slant;
  std::vector<float> out(static_cast<size_t>(ons));
  const int dl = std::max(1, onl / 240), dl2 = std::max(2, onl / 120);
  const int ds = std::max(1, ons / 240), ds2 = std::max(2, ons / 120);
  double err_sum = 0.0, err_max = 0.0;
  long err_count = 0;

  for (int b = 0; b < nb; ++b) {
    // Band 0 starts the file afresh and later bands are appended, matching the row number b * onl
    // + L used below.
    FILE *fp = FOPEN(tmpImg.c_str(), b == 0 ? "wb" : "ab");
    if (b > 0) {
      // The old band is released before the next is loaded, so two bands are not held at once.
      float_image_free(img);
      qorPrintStatus("Loading input...\n");
      img = float_image_band_new_from_metadata(meta, b, inImg.c_str());
    }
    if (nb > 1)
      qorPrintStatus("Working on band: %s\n", names ? names[b] : "???");
    qorPrintStatus("Generating output...\n");
    for (int L = 0; L < onl; ++L) {
      qorLineMeter(L, onl);
      // L stops one short of the line count, so the time stays between tmin and tmax, the span the
      // splines were fitted on.
      const double time = tmax + L * tpp;
      for (int m = 0; m < kGrid; ++m) {
        sl_samples[m] = samp_of_time[m](time);
        sl_lines[m] = line_of_time[m](time);
      }
      // Second stage of the model: the time splines gave the input position at the 120 slant nodes
      // for this line, and these two curves fill in the samples between them. They are refitted
      // for every output line, so they must not be used across lines.
      samp_of_slant.fit(slants.data(), sl_samples.data());
      line_of_slant.fit(slants.data(), sl_lines.data());
      const bool check_line = b == 0 && L % dl == 0 && L % dl2 != 0;
      for (int j = 0; j < ons; ++j) {
        const double slant = smin + j * slant_pix;
        const double s = samp_of_slant(slant);
        const double l = line_of_slant(slant);
        // The strict limits keep the neighbours of the bilinear sample inside the image. A NaN
        // position fails every comparison and so becomes fill as well.
        if (l > 0 && l < nl - 1 && s > 0 && s < ns - 1)
          out[j] = float_image_sample(img, static_cast<float>(s), static_cast<float>(l),
                                      RESAMPLE_BILINEAR);
        else
          out[j] = fill;
        // Checking in band 0 is enough, because all bands share the same geometry.
        if (check_line && j % ds == 0 && j % ds2 != 0) {
          double el, es;
          exact_line_sample(meta, time, slant, &el, &es);
          // Squared distance in input pixels, not the distance: a miss of 1 line and 2 samples
          // counts as 5. The limits below apply to this squared value, so 10 corresponds to about
          // 3.2 pixels.
          const double d2 = (el - l) * (el - l) + (es - s) * (es - s);
          // fmax would silently drop a NaN, so a point the exact geolocation cannot place counts
          // as infinite and fails the check.
          const double e = std::isfinite(d2) ? d2 : INFINITY;
          err_sum += e;
          err_max = std::fmax(err_max, e);
          ++err_count;
        }
      }
      put_float_line(fp, outMeta, b * onl + L, out.data());
    }
    FCLOSE(fp);
    if (b == 0) {
      // A very small output can have no check point at all; a single line, for example, has only L
      // = 0, which is excluded. The average is then taken as 0 instead of dividing by 0.
      const double avg = err_count ? err_sum / err_count : 0.0;
      qorPrintStatus("Model max error: %f, avg: %f\n", err_max, avg);
      // Decided right after band 0, before any other band is processed. The temporary raster is
      // removed first, so a rejected model leaves no output behind.
      if (err_max > 10.0 || avg > 1.0) {
        remove_file(tmpImg.c_str());
        if (err_max > 10.0)
          qorPrintError("Maximum error exceeded threshold: %f > %f\n", err_max, 10.0);
        qorPrintError("Average error exceeded threshold: %f > %f\n", avg, 1.0);
      }
      if (err_max > 1.0)
        qorPrintWarning("Maximum error exceeds threshold: %f > %f\n", err_max, 1.0);
      if (avg > 0.1)
        qorPrintWarning("Average error exceeds threshold: %f > %f\n", avg, 0.1);
    }
  }
  float_image_free(img);
  // Reached only once every band is written, so the final name never shows a half-finished raster.
  // The record follows after it.
  if (fileRename(tmpImg.c_str(), outImg.c_str()) != 0)
    qorPrintError("Cannot rename %s to %s\n", tmpImg.c_str(), outImg.c_str());

  char *outMetaName = appendExt(outfile, ".meta");
  qorPrintStatus("Writing %s\n", outMetaName);
  meta_write(outMeta, outMetaName);
  FREE(outMetaName);
  if (names) {
    for (int b = 0; b < nb; ++b)
      FREE(names[b]);
    FREE(names);
  }
  meta_free(outMeta);
  meta_free(meta);
  return 0;
}

namespace {

// The order of the tests matters: an image marked as slant range is copied even if it has a
// projection block, and its pixel size is then not used. Without a given size, -1 tells the
// ground-range path and 0 the resampling path to derive one. The result depends on the path: 1
// from ground range, 0 from the others.
int dispatch(const char *in, const char *out, double pixel_size, bool have_pixel_size) {
  meta_parameters *meta = meta_read(in);
  int result = 0;
  if (meta->sar && meta->sar->image_type == 'G') {
    result = gr2sr_pixsiz(in, out, have_pixel_size ? static_cast<float>(pixel_size) : -1.0f);
  } else if (meta->sar && meta->sar->image_type == 'S') {
    copyImgAndMeta(in, out);
    result = 0;
  } else if (meta->sar && meta->sar->image_type == 'P') {
    result = proj_to_slant(in, out, have_pixel_size ? pixel_size : 0.0);
  } else if (meta->projection || (meta->sar && meta->sar->image_type == 'R' && meta->transform)) {
    result = proj_to_slant(in, out, have_pixel_size ? pixel_size : 0.0);
  } else {
    meta_free(meta);
    qorPrintError("Couldn't figure out what kind of image this is.\n");
  }
  meta_free(meta);
  return result;
}

} // namespace

int to_slant(const char *infile, const char *outfile) {
  const std::string in = qor_terrain::name_with(infile, ".img");
  const std::string out = qor_terrain::name_with(outfile, ".img");
  return dispatch(in.c_str(), out.c_str(), 0.0, false);
}

// The size counts as given even when it is not positive: for projected images such a value still
// means a derived spacing, while for ground range a negative one does and zero is refused.
int to_slant_pixsiz(const char *infile, const char *outfile, double pixel_size) {
  return dispatch(infile, outfile, pixel_size, true);
}
