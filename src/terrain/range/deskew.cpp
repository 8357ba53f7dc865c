// Deskew to zero Doppler: every column of a slant-range image moves by a
// whole number of lines that grows linearly across the swath.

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

// Lines down the image per range sample. The geolocation engine's yaw puts
// sin(yaw) of the beam along track, so a target at range R seen at the
// product's Doppler lies R sin(yaw) metres along track from where it is
// seen at zero Doppler; the yaw that the zero-Doppler beam has too (the
// earth turning under the orbit) moves nothing and is taken off. Ahead of the
// beam means later in time: down the image when time grows with the line.
// Range metres become azimuth lines by the two pixel sizes.
double skew_per_sample(meta_parameters *meta) {
  stateVector stVec = meta_get_stVec(meta, 0.0);
  geolocate_context *g = init_geolocate_meta(&stVec, meta);
  double time = 0.0, slant = 0.0, dop = 0.0, look = 0.0, yaw = 0.0, look0 = 0.0, yaw0 = 0.0;
  meta_get_timeSlantDop(meta, 0, 0, &time, &slant, &dop);
  getLookYaw(g, slant, dop, &look, &yaw);
  getLookYaw(g, slant, 0.0, &look0, &yaw0);
  free_geolocate(g);
  double skew = std::sin(yaw) - std::sin(yaw0);
  if (meta->sar->azimuth_time_per_pixel < 0)
    skew = -skew;
  const double xp = meta->general->x_pixel_size, yp = meta->general->y_pixel_size;
  if (!qor_range::positive_finite(xp) || !qor_range::positive_finite(yp))
    qorPrintError("deskew: the pixel sizes must be positive and finite (x %g m, y %g m)\n", xp,
                  yp);
  return skew * xp / yp;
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
  if (deskewed) {
    qorPrintStatus("Data is already deskewed.\n");
  } else {
    const double per_sample = skew_per_sample(meta);
    for (int j = 0; j < ns; ++j) {
      // Shifts beyond the image drop the sample whatever their size.
      double s = std::floor(per_sample * j);
      s = std::fmax(std::fmin(s, nl + 1.0), -nl - 1.0);
      shift[j] = static_cast<int>(s);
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
  meta_write(meta, outfile);
  if (names) {
    for (int b = 0; b < nb; ++b)
      FREE(names[b]);
    FREE(names);
  }
  meta_free(meta);
}
