// Deskew to zero Doppler: every column of a slant-range image moves by the
// whole number of lines that brings its pixels to the zero-Doppler times of
// the ground points they show, and the record's time follows.

#include "range_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "band_names.h"
#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"
#include "range_internal.h"
#include "raster_lines.h"
#include "rd_geolocate.h"
#include "sar_geometry.h"
#include "terrain_internal.h"

namespace {

// A new file that did not exist before (never through a link), for writing.
FILE *create_exclusive(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    qorPrintError("Cannot create the temporary raster %s: %s\n"
                  "(remove a file of that name left by an earlier run)\n",
                  path.c_str(), std::strerror(errno));
  FILE *fp = fdopen(fd, "wb");
  if (!fp) {
    close(fd);
    qorPrintError("Cannot open the temporary raster %s\n", path.c_str());
  }
  return fp;
}

// Where the ground point that a pixel of line 0 shows (imaged at the
// product's Doppler) is seen at zero Doppler, for sample j: the point is
// placed on the ellipsoid from the pixel's time, slant range and Doppler,
// and its zero-Doppler time and range found on the orbit. The offsets are
// in lines and in metres of slant range (the range of closest approach is
// the shorter, by about R squint^2 / 2). NaN where the pixel does not reach
// the ground.
struct ZeroDopplerOffset {
  double lines = NAN, metres = NAN;
};

ZeroDopplerOffset zero_doppler_offset(meta_parameters *meta, double j) {
  double time = 0.0, slant = 0.0, dop = 0.0, lat = 0.0, lon = 0.0;
  meta_get_timeSlantDop(meta, 0, j, &time, &slant, &dop);
  if (meta_timeSlantDop2latLon(meta, time, slant, dop, 0.0, &lat, &lon) != 0)
    return {};
  double tz = 0.0, sz = 0.0;
  latLon2timeSlant(meta, lat, lon, &tz, &sz, nullptr);
  const double lines = (tz - time) / meta->sar->azimuth_time_per_pixel;
  if (!std::isfinite(lines) || !std::isfinite(sz - slant))
    return {};
  return {lines, sz - slant};
}

// The zero-Doppler offset in lines of every sample of line 0 (and the
// near-range sample's in metres of range): exact at
// nodes every few samples and linear between them (the offset follows the
// range smoothly, a few hundredths of a line of curvature over a swath).
// Empty when the geometry does not place the line on the ground.
std::vector<double> zero_doppler_offsets(meta_parameters *meta, int ns, double *near_metres) {
  if (!(meta->sar->azimuth_time_per_pixel != 0.0) ||
      !std::isfinite(meta->sar->azimuth_time_per_pixel))
    qorPrintError("deskew: the azimuth time per line of the image is %g s\n",
                  meta->sar->azimuth_time_per_pixel);
  constexpr int kStep = 16;
  std::vector<int> nodes;
  for (int j = 0; j < ns - 1; j += kStep)
    nodes.push_back(j);
  nodes.push_back(std::max(ns - 1, 0));
  std::vector<double> at(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    const ZeroDopplerOffset o = zero_doppler_offset(meta, nodes[k]);
    if (std::isnan(o.lines))
      return {};
    at[k] = o.lines;
    if (k == 0)
      *near_metres = o.metres;
  }
  std::vector<double> offset(static_cast<size_t>(ns));
  size_t k = 0;
  for (int j = 0; j < ns; ++j) {
    while (k + 1 < nodes.size() - 1 && nodes[k + 1] <= j)
      ++k;
    const size_t k1 = std::min(k + 1, nodes.size() - 1);
    const double f = nodes[k1] > nodes[k] ? double(j - nodes[k]) / (nodes[k1] - nodes[k]) : 0.0;
    offset[j] = (1.0 - f) * at[k] + f * at[k1];
  }
  return offset;
}

} // namespace

void deskew(const char *infile, const char *outfile) {
  meta_parameters *meta = meta_read(infile);
  if (!meta->sar)
    qorPrintError("deskew: %s is no SAR image\n", infile);
  const int nl = meta->general->line_count;
  const int ns = meta->general->sample_count;
  const int nb = meta->general->band_count > 0 ? meta->general->band_count : 1;
  char **names = extract_band_names(meta->general->bands, nb);
  const bool deskewed = meta->sar->deskewed != 0;

  const std::string inImg = qor_terrain::name_with(infile, ".img");
  const std::string outImg = qor_terrain::name_with(outfile, ".img");
  const bool use_tmp = inImg == outImg && nb >= 2;
  std::string tmpImg;
  if (use_tmp) {
    char *t = appendToBasename(outImg.c_str(), "_tmp");
    tmpImg = t;
    FREE(t);
  }
  const std::string &writeImg = use_tmp ? tmpImg : outImg;

  std::vector<int> shift(static_cast<size_t>(ns > 0 ? ns : 0), 0);
  double time_offset = 0.0, range_offset = 0.0;
  if (deskewed) {
    qorPrintStatus("Data is already deskewed.\n");
  } else {
    // Each sample moves to the line of its zero-Doppler time. The near-range
    // sample's offset goes into the record's time instead, so that the
    // first sample stays in place and every line keeps the time it is
    // given; what moves is the offset of the others from it, rounded to the
    // nearest line. The range of closest approach is shorter than the
    // squinted one by the same few tens of metres across the swath (a few
    // centimetres more at far range): the near-range difference goes into
    // the record's slant range.
    double near_metres = 0.0;
    const std::vector<double> offset = zero_doppler_offsets(meta, ns, &near_metres);
    if (offset.empty() && ns > 0)
      qorPrintError("deskew: the first line of %s does not reach the ground: its Doppler, "
                    "slant range or orbit cannot be used\n",
                    infile);
    for (int j = 0; j < ns; ++j) {
      // Shifts beyond the image drop the sample whatever their size.
      double s = std::floor(offset[j] - offset[0] + 0.5);
      s = std::fmax(std::fmin(s, nl + 1.0), -nl - 1.0);
      shift[j] = static_cast<int>(s);
    }
    if (ns > 0) {
      time_offset = offset[0] * meta->sar->azimuth_time_per_pixel;
      range_offset = near_metres;
    }
    const int last = ns > 0 ? shift[ns - 1] : 0;
    if (last > 0)
      qorPrintStatus("Far-range shift amount: %d pixels down.\n", last);
    else
      qorPrintStatus("Far-range shift amount: %d pixels up.\n", -last);
  }

  std::vector<float> line(static_cast<size_t>(ns > 0 ? ns : 0));
  std::vector<float> band(static_cast<size_t>(nl > 0 ? nl : 0) * (ns > 0 ? ns : 0), 0.0f);
  FILE *in = fopenImage(inImg.c_str(), "rb");
  for (int b = 0; b < nb; ++b) {
    if (nb > 1)
      qorPrintStatus("Deskewing band: %s\n", names ? names[b] : "???");
    for (int i = 0; i < nl; ++i) {
      get_float_line(in, meta, b * nl + i, line.data());
      if (deskewed) {
        std::copy(line.begin(), line.end(), band.begin() + static_cast<size_t>(i) * ns);
      } else {
        for (int j = 0; j < ns; ++j) {
          const int target = i + shift[j];
          if (target >= 0 && target < nl)
            band[static_cast<size_t>(target) * ns + j] = line[j];
        }
      }
      qorLineMeter(i, nl);
    }
    FILE *out;
    if (b == 0)
      out = use_tmp ? create_exclusive(writeImg) : FOPEN(writeImg.c_str(), "wb");
    else
      out = FOPEN(writeImg.c_str(), "ab");
    put_float_lines(out, meta, b * nl, nl, band.data());
    FCLOSE(out);
  }
  FCLOSE(in);
  if (use_tmp && fileRename(tmpImg.c_str(), outImg.c_str()) != 0)
    qorPrintError("Cannot rename %s to %s\n", tmpImg.c_str(), outImg.c_str());

  meta->sar->deskewed = 1;
  // Zero-Doppler times from here on: the record's Doppler is no longer
  // used to place its pixels (geolocation takes deskewed images at zero
  // Doppler).
  meta->sar->time_shift += time_offset;
  meta->sar->slant_shift += range_offset;
  meta_write(meta, outfile);
  if (names) {
    for (int b = 0; b < nb; ++b)
      FREE(names[b]);
    FREE(names);
  }
  meta_free(meta);
}
