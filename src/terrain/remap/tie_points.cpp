// Tie-point grids between a SAR image and a map-projected image, and the
// polynomial fit to them.

#include "remap_poly.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"

namespace {

constexpr double kD2R = M_PI / 180.0;

// v in fixed notation with prec decimals, right-aligned in width
// characters (locale-independent "%width.precf").
std::string fixed(double v, int width, int prec) {
  // The largest double has 309 digits before the point; with a sign, the point and the 5 decimals
  // used here, it still fits.
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, prec);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("nan");
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::string integer(int v, int width) {
  std::string text = std::to_string(v);
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// The first four blank-separated numbers of a line; false when there are
// fewer or one is not a finite number.
bool four_numbers(const std::string &line, double v[4]) {
  size_t pos = 0;
  for (int k = 0; k < 4; ++k) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
      ++pos;
    size_t end = pos;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
      ++end;
    if (end == pos)
      return false;
    const char *first = line.data() + pos;
    if (*first == '+')
      ++first;
    const auto [stop, ec] = std::from_chars(first, line.data() + end, v[k]);
    // Also refuses a token with trailing characters, such as "1.5x", and the words nan and inf,
    // which std::from_chars would accept.
    if (ec != std::errc() || stop != line.data() + end || !std::isfinite(v[k]))
      return false;
    pos = end;
  }
  // Whatever follows the fourth number is ignored, which lets the constant fifth column of the
  // grid file pass.
  return true;
}

} // namespace

// Spreads size x size points evenly over the SAR image, takes each through latitude and longitude
// at height 0 to a map position, and writes the pair as one text line. Negative w, h or size
// select the SAR image's own dimensions and 20 points a side.
int create_dem_grid_ext(const char *demName, const char *sarName, const char *outName, int w,
                        int h, int size, double *coverage_pct) {
  require_function("create_dem_grid", 130, extExists(sarName, ".meta") || extExists(sarName, ".ddr"),
                   "extExists(sarName, \".meta\") || extExists(sarName, \".ddr\")", "%s",
                   "\nSAR metadata file missing or cannot be opened\n");
  require_function("create_dem_grid", 135, extExists(demName, ".meta") || extExists(demName, ".ddr"),
                   "extExists(demName, \".meta\") || extExists(demName, \".ddr\")", "%s",
                   "\nDEM (or mask) metadata file missing or cannot be opened\n");
  if (size < 0)
    size = 20;
  // One point a side would divide by n - 1 = 0. At the upper end 46340^2 = 2147395600 still fits a
  // 32-bit long, while 46341^2 does not.
  if (size < 2 || size > 46340)
    qorPrintError("create_dem_grid: a tie-point grid needs 2 to 46340 points a side, not %d\n",
                  size);
  meta_parameters *sar = meta_read(sarName);
  meta_parameters *dem = meta_read(demName);
  if (!dem->projection)
    qorPrintError("create_dem_grid: %s is not map-projected\n", demName);
  if (w < 0)
    w = sar->general->sample_count;
  if (h < 0)
    h = sar->general->line_count;
  const char look = sar->sar ? sar->sar->look_direction : 'R';
  const meta_projection *proj = dem->projection;
  const bool pseudo = is_lat_lon_pseudo(dem) != 0;
  const int dns = dem->general->sample_count, dnl = dem->general->line_count;

  FILE *fp = FOPEN(outName, "w");
  const long n = size;
  long inside = 0, all = 0;
  for (long i = 0; i < n * n; ++i) {
    const double u = static_cast<double>(i % n) / (n - 1);
    const double v = static_cast<double>(i / n) / (n - 1);
    // Samples run from 1 to w + 401, past the image width, and lines from 1 to h + 1. With w =
    // 1000 and 20 points a side, the second column is at 1400 / 19 + 1 = 74.68, cut to 74.
    const int s = static_cast<int>(u * (w + 400) + 1);
    const int l = static_cast<int>(v * h + 1);
    // Counted before the geometry is tried, so points that cannot be placed lower the coverage.
    ++all;
    double lat = 0.0, lon = 0.0, x = 0.0, y = 0.0, z = 0.0;
    if (meta_get_latLon(sar, l, s, 0.0, &lat, &lon) != 0 ||
        !latlon_to_proj(proj, look, lat * kD2R, lon * kD2R, 0.0, &x, &y, &z))
      continue; // a point the geometry cannot place pairs nothing
    // Longitudes wrap at 360 degrees, so the equivalent nearest to startX is taken. With startX =
    // 179 and x = -179 the distances are 358 unshifted, 718 for x - 360 and 2 for x + 360, so x
    // becomes 181 and lies just beside the start.
    if (pseudo) {
      const double d0 = std::fabs(proj->startX - x);
      const double dm = std::fabs(proj->startX - x + 360.0);
      const double dp = std::fabs(proj->startX - x - 360.0);
      if (dm < d0 && dm <= dp)
        x -= 360.0;
      else if (dp < d0 && dp < dm)
        x += 360.0;
    }
    const double ms = (x - proj->startX) / proj->perX - dem->general->start_sample;
    const double ml = (y - proj->startY) / proj->perY - dem->general->start_line;
    if (!std::isfinite(ms) || !std::isfinite(ml))
      continue;
    // Affects the coverage figure alone; points off the map image are still written and take part
    // in the fit.
    if (ms > 0 && ml > 0 && ms < dns && ml < dnl)
      ++inside;
    // fit_poly() relies on this column order: SAR sample, SAR line, map sample, map line.
    const std::string line = integer(s, 6) + " " + integer(l, 6) + " " + fixed(ms, 8, 5) + " " +
                             fixed(ml, 8, 5) + " " + fixed(1.0, 4, 2) + "\n";
    FWRITE(line.data(), 1, line.size(), fp);
  }
  FCLOSE(fp);
  if (coverage_pct) {
    *coverage_pct = static_cast<double>(inside) * 100.0 / static_cast<double>(all);
    qorPrintStatus("Coverage: %.2f%% (%ld out of %ld points)\n", *coverage_pct, inside, all);
  }
  meta_free(sar);
  meta_free(dem);
  return 1;
}

// Writes the default grid of 20 x 20 = 400 candidate points over the SAR image's own size, without
// a coverage figure.
int create_dem_grid(const char *demName, const char *sarName, const char *outName) {
  return create_dem_grid_ext(demName, sarName, outName, -1, -1, 20, nullptr);
}

// Fits four polynomials to the same pairs: fwX and fwY lead from map to SAR positions, bwX and bwY
// from SAR to map. The caller owns all four.
int fit_poly(const char *gridFile, int degree, double *maxErr, poly **fwX, poly **fwY, poly **bwX,
             poly **bwY) {
  FILE *fp = FOPEN(gridFile, "r");
  std::vector<double> sarS, sarL, mapS, mapL;
  std::string line;
  int number = 0;
  while (qor_read_line(fp, line)) {
    ++number;
    double v[4];
    // A blank line counts as unreadable too, since it holds no numbers.
    if (!four_numbers(line, v)) {
      FCLOSE(fp);
      const std::string text = "   ERROR: Couldn't read line " + std::to_string(number) +
                               " of tie point file " + gridFile + "!\n";
      printErr(text.c_str());
    }
    sarS.push_back(v[0]);
    sarL.push_back(v[1]);
    mapS.push_back(v[2]);
    mapL.push_back(v[3]);
  }
  FCLOSE(fp);
  const int n = static_cast<int>(sarS.size());
  *fwX = find_poly(degree, sarS.data(), mapS.data(), mapL.data(), n);
  *fwY = find_poly(degree, sarL.data(), mapS.data(), mapL.data(), n);
  *bwX = find_poly(degree, mapS.data(), sarS.data(), sarL.data(), n);
  *bwY = find_poly(degree, mapL.data(), sarS.data(), sarL.data(), n);
  // The largest distance, in SAR pixels, between a tie point and its forward prediction; the
  // backward pair does not enter maxErr.
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const double dx = sarS[i] - poly_eval(*fwX, mapS[i], mapL[i]);
    const double dy = sarL[i] - poly_eval(*fwY, mapS[i], mapL[i]);
    worst = std::fmax(worst, std::sqrt(dx * dx + dy * dy));
  }
  *maxErr = worst;
  return 1;
}
