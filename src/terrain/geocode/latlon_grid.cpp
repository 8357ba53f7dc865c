// Geocoding of a product that carries the latitude and longitude of every
// pixel (the "LAT" and "LON" bands of SMAP products) onto a latitude/
// longitude grid: each output pixel takes the value of the input pixel
// nearest to its centre by those arrays, and no-data where no cell lies
// within about one cell spacing.

#include "geocode_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "band_names.h"
#include "geolocate.h"
#include "qor.h"
#include "raster_lines.h"

namespace {

bool usable(float lat, float lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0f &&
         std::fabs(lon) <= 360.0f;
}

// The pixel positions of the arrays, nearest first: a walk from a start
// pixel through windows of +-4 lines and samples, re-centred on the best
// pixel until it stays, over the whole of the input (last line and sample
// included).
class nearest_finder {
public:
  nearest_finder(const meta_parameters *meta)
      : lat_(meta->latlon->lat), lon_(meta->latlon->lon), nl_(meta->general->line_count),
        ns_(meta->general->sample_count) {}

  double distance(int l, int s, double lat, double lon) const {
    const size_t i = static_cast<size_t>(l) * ns_ + s;
    if (!usable(lat_[i], lon_[i]))
      return std::numeric_limits<double>::infinity();
    return std::fabs(lon_[i] - lon) + std::fabs(lat_[i] - lat);
  }

  // Nearest pixel to (lat, lon), starting at (line, sample); false when no
  // pixel of the input has a usable position.
  bool find(double lat, double lon, int &line, int &sample) const {
    constexpr int kReach = 4;
    line = std::clamp(line, 0, nl_ - 1);
    sample = std::clamp(sample, 0, ns_ - 1);
    double best = distance(line, sample, lat, lon);
    for (int steps = 0; steps < nl_ + ns_; ++steps) {
      int bl = line, bs = sample;
      for (int l = std::max(line - kReach, 0); l <= std::min(line + kReach, nl_ - 1); ++l)
        for (int s = std::max(sample - kReach, 0); s <= std::min(sample + kReach, ns_ - 1); ++s) {
          const double d = distance(l, s, lat, lon);
          if (d < best) {
            best = d;
            bl = l;
            bs = s;
          }
        }
      if (bl == line && bs == sample)
        break;
      line = bl;
      sample = bs;
    }
    if (std::isfinite(best))
      return true;
    // No usable position around the start (a fill region): the whole input.
    for (int l = 0; l < nl_; ++l)
      for (int s = 0; s < ns_; ++s) {
        const double d = distance(l, s, lat, lon);
        if (d < best) {
          best = d;
          line = l;
          sample = s;
        }
      }
    return std::isfinite(best);
  }

private:
  const float *lat_, *lon_;
  int nl_, ns_;
};

// The typical distance between neighbouring cells, by the same measure as
// the nearest-cell search: the larger of the median steps along the lines
// and across them, over pairs of cells that both have a position (0 when
// there are none).
double cell_spacing(const meta_parameters *meta) {
  const float *lat = meta->latlon->lat, *lon = meta->latlon->lon;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  auto median_step = [&](int dl, int ds) {
    std::vector<double> steps;
    for (int l = 0; l + dl < L; ++l)
      for (int s = 0; s + ds < S; ++s) {
        const size_t a = static_cast<size_t>(l) * S + s,
                     b = static_cast<size_t>(l + dl) * S + (s + ds);
        if (usable(lat[a], lon[a]) && usable(lat[b], lon[b]))
          steps.push_back(std::fabs(lat[a] - lat[b]) + std::fabs(lon[a] - lon[b]));
      }
    if (steps.empty())
      return 0.0;
    auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid;
  };
  return std::max(median_step(0, 1), median_step(1, 0));
}

} // namespace

bool latlon_grid_extent(const meta_parameters *meta, double &min_lat, double &max_lat,
                        double &min_lon, double &max_lon) {
  const size_t n = static_cast<size_t>(meta->general->line_count) * meta->general->sample_count;
  min_lat = min_lon = std::numeric_limits<double>::infinity();
  max_lat = max_lon = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < n; ++i) {
    const float la = meta->latlon->lat[i], lo = meta->latlon->lon[i];
    if (!usable(la, lo))
      continue;
    min_lat = std::min<double>(min_lat, la);
    max_lat = std::max<double>(max_lat, la);
    min_lon = std::min<double>(min_lon, lo);
    max_lon = std::max<double>(max_lon, lo);
  }
  return min_lat <= max_lat;
}

void geocode_latlon_grid(const latlon_grid_setup &s) {
  meta_parameters *meta = s.meta;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  const int nl = s.out_lines, ns = s.out_samples;
  nearest_finder finder(meta);
  // The positions of every output pixel are held at once.
  if (double(nl) * ns > 200e6)
    qorPrintError("The output grid of %s would be %d x %d pixels: too large to be held. Choose "
                  "a larger pixel spacing.\n",
                  s.name, nl, ns);
  // Beyond about one cell spacing from every cell there is no data: a pixel
  // outside the swath, or in a gap of cells without a position.
  const double reach = cell_spacing(meta) * (1 + 1e-6);

  qorPrintStatus("Establishing mapping scheme ...\n");
  // Input position of every output pixel, found from its centre (line -1:
  // no cell near enough).
  std::vector<int> lines(static_cast<size_t>(nl) * ns), samples(lines.size());
  for (int r = 0; r < nl; ++r) {
    const double lat = s.max_lat - (r + 0.5) * s.py;
    const double lon0 = s.min_lon + 0.5 * s.px;
    double start_line = L / 2, start_sample = S / 2;
    if (meta_get_lineSamp(meta, lat, lon0, 0.0, &start_line, &start_sample) != 0 ||
        !std::isfinite(start_line) || !std::isfinite(start_sample)) {
      start_line = L / 2;
      start_sample = S / 2;
    }
    int line = static_cast<int>(start_line), sample = static_cast<int>(start_sample);
    for (int c = 0; c < ns; ++c) {
      const double lon = s.min_lon + (c + 0.5) * s.px;
      if (!finder.find(lat, lon, line, sample))
        qorPrintError("The latitude and longitude bands of %s hold no usable position\n", s.name);
      const bool near = finder.distance(line, sample, lat, lon) <= reach;
      lines[static_cast<size_t>(r) * ns + c] = near ? line : -1;
      samples[static_cast<size_t>(r) * ns + c] = sample;
    }
    qorPercentMeter(double(r + 1) / nl);
  }
  qorPrintStatus("\rProcessed 100%%\n");

  std::vector<float> band_values(static_cast<size_t>(L) * S), out_line(static_cast<size_t>(ns));
  FILE *in = FOPEN(s.in_img, "rb");
  FILE *out = nullptr;
  int out_band = 0;
  for (int b = 0; b < meta->general->band_count; ++b) {
    if (!s.multiband && b != s.band_num)
      continue;
    get_band_float_lines(in, meta, b, 0, L, band_values.data());
    if (!out)
      out = FOPEN(s.out_img, "wb");
    if (b < static_cast<int>(s.band_names->size()))
      qorPrintStatus("Geocoding band: %s\n", (*s.band_names)[b].c_str());
    for (int r = 0; r < nl; ++r) {
      for (int c = 0; c < ns; ++c) {
        const size_t k = static_cast<size_t>(r) * ns + c;
        out_line[c] =
            lines[k] < 0 ? s.no_data : band_values[static_cast<size_t>(lines[k]) * S + samples[k]];
      }
      put_band_float_line(out, s.out_meta, out_band, r, out_line.data());
      qorLineMeter(r, nl);
    }
    ++out_band;
  }
  FCLOSE(in);
  if (out)
    FCLOSE(out);
}
