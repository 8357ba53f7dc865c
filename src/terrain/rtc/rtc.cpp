// Radiometric terrain correction by the projection angle: every pixel of a
// terrain-corrected amplitude image is scaled for the local slope with the
// factor cos(psi) / sin(theta), psi the angle between the terrain normal and
// the normal of the image (slant-range) plane, theta the ellipsoid incidence
// angle: sigma0 = beta0 cos(psi) (Ulander, IEEE TGRS 34(5), 1996), applied
// to an ellipsoid sigma0 = beta0 sin(theta).

#include "terrain_correct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "band_names.h"
#include "calibrate.h"
#include "caplib.h"
#include "geolocate.h"
#include "log.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

using qor_terrain::band_kind;
using qor_terrain::BandKind;

namespace {

constexpr double kR2D = 57.29577951308232;

using V3 = qor_terrain::Vec3;

// Earth-fixed position of a geodetic point on WGS84, and its vertical (the
// ellipsoid normal) in `up`.
V3 ecef(double lat_deg, double lon_deg, double h, V3 *up) {
  const double lat = lat_deg / kR2D, lon = lon_deg / kR2D, s = std::sin(lat);
  const double c = std::cos(lat), cl = std::cos(lon), sl = std::sin(lon);
  const double N = 6378137.0 / std::sqrt(1.0 - 0.00669437999014 * s * s);
  *up = {c * cl, c * sl, s};
  return {(N + h) * c * cl, (N + h) * c * sl, (N * 0.99330562000986 + h) * s};
}

using qor_terrain::dem_hole;

// Latitude and longitude at height 0 of every pixel of a line, exact on a
// grid of kStep pixels and bilinear between its nodes: the geolocation
// varies smoothly, and over kStep pixels of a few tens of metres the
// bilinear form errs by far less than a millimetre.
class LatLonGrid {
public:
  static constexpr int kStep = 16;
  explicit LatLonGrid(const meta_parameters *meta)
      : meta_(meta), nl_(meta->general->line_count), ns_(meta->general->sample_count) {
    for (int s = 0; s < ns_ - 1; s += kStep)
      cols_.push_back(s);
    cols_.push_back(std::max(ns_ - 1, 0));
  }
  void line(int y, std::vector<double> &lat, std::vector<double> &lon) {
    const int y0 = std::min(y / kStep * kStep, std::max(nl_ - 1, 0));
    const int y1 = std::min(y0 + kStep, std::max(nl_ - 1, 0));
    const int k0 = row(y0, -1), k1 = row(y1, k0);
    const Row &r0 = rows_[k0], &r1 = rows_[k1];
    const double fy = y1 > y0 ? double(y - y0) / (y1 - y0) : 0.0;
    size_t c = 0;
    const size_t last = cols_.size() - 1;
    for (int s = 0; s < ns_; ++s) {
      while (c < last && cols_[c + 1] <= s && c + 1 < last)
        ++c;
      const size_t c1 = std::min(c + 1, last);
      const int s0 = cols_[c], s1 = cols_[c1];
      const double fx = s1 > s0 ? double(s - s0) / (s1 - s0) : 0.0;
      auto mix = [&](const std::vector<double> &a, const std::vector<double> &b) {
        return (1 - fy) * ((1 - fx) * a[c] + fx * a[c1]) + fy * ((1 - fx) * b[c] + fx * b[c1]);
      };
      lat[s] = mix(r0.lat, r1.lat);
      lon[s] = mix(r0.lon, r1.lon);
    }
  }

private:
  struct Row {
    int y = -1;
    std::vector<double> lat, lon;
  };
  // The slot holding row y, filled when needed into the slot other than keep.
  int row(int y, int keep) {
    for (int k = 0; k < 2; ++k)
      if (rows_[k].y == y)
        return k;
    const int k = keep == 0 ? 1 : 0;
    Row &r = rows_[k];
    r.y = y;
    r.lat.resize(cols_.size());
    r.lon.resize(cols_.size());
    for (size_t c = 0; c < cols_.size(); ++c)
      if (meta_get_latLon(meta_, y, cols_[c], 0.0, &r.lat[c], &r.lon[c]) != 0)
        qorPrintError("meta_get_latLon error: line = %d, samp = %d\n", y, cols_[c]);
    // Longitudes continuous across the date line.
    for (size_t c = 1; c < r.lon.size(); ++c)
      r.lon[c] += 360.0 * std::round((r.lon[c - 1] - r.lon[c]) / 360.0);
    return k;
  }
  const meta_parameters *meta_;
  int nl_, ns_;
  std::vector<int> cols_;
  Row rows_[2];
};

// Earth-fixed positions of one line of the DEM (at height 0 on a hole),
// with each pixel's vertical.
void calculate_vectors_for_line(LatLonGrid &grid, int y, const std::vector<float> &dem,
                                std::vector<double> &lat, std::vector<double> &lon,
                                std::vector<V3> &out, std::vector<V3> &up) {
  grid.line(y, lat, lon);
  for (size_t i = 0; i < dem.size(); ++i)
    out[i] = ecef(lat[i], lon[i], dem_hole(dem[i]) ? 0.0 : dem[i], &up[i]);
}

// Upward unit normal of the surface at sample j from the three lines of
// positions (previous, current, next), their verticals and their heights:
// central differences, one-sided next to a DEM hole, so that the slope
// comes from heights alone. False when the pixel is a hole, or has no
// height beside it across or along the track.
bool calculate_normal(const std::array<std::vector<V3>, 3> &pos,
                      const std::array<std::vector<V3>, 3> &up,
                      const std::array<std::vector<float>, 3> &dem, int j, V3 *normal) {
  auto at = [&](int line, int sample) {
    const float h = dem[line][sample];
    return qor_terrain::SurfacePoint{pos[line][sample], up[line][sample], dem_hole(h) ? 0.0 : h,
                                     !dem_hole(h)};
  };
  const qor_terrain::SurfacePoint p = at(1, j);
  V3 across, along;
  if (!p.valid || !surface_difference(at(1, j - 1), p, at(1, j + 1), &across) ||
      !surface_difference(at(0, j), p, at(2, j), &along))
    return false;
  V3 n = unit(cross(across, along));
  if (dot(n, p.pos) < 0)
    n = {-n.x, -n.y, -n.z};
  *normal = n;
  return true;
}

// The directory for the side products: the temporary directory when one is
// set, else the output's own directory.
std::string side_products_dir(const char *output_file) {
  const std::string tmp = get_qor_tmp_dir();
  if (!tmp.empty() && tmp != ".")
    return tmp;
  char *dir = get_dirname(output_file);
  std::string d = dir ? dir : "";
  FREE(dir);
  while (d.size() > 1 && d.back() == '/')
    d.pop_back();
  return d.empty() ? "." : d;
}

} // namespace

int rtc(const char *input_file, const char *dem_file, int /*maskfile_flag*/,
        const char * /*mask_file*/, const char *output_file, int /*save_incid_angles*/) {
  qorPrintStatus("Save incid angles: %s\n\n", "Yes");
  using qor_terrain::name_with;
  const std::string inImg = name_with(input_file, ".img"), inMeta = name_with(input_file, ".meta");
  const std::string demImg = name_with(dem_file, ".img"), demMeta = name_with(dem_file, ".meta");
  const std::string outImg = name_with(output_file, ".img");
  for (const std::string &f : {inImg, inMeta, demImg, demMeta})
    if (!fileExists(f.c_str()))
      qorPrintError("Not found: %s\n", f.c_str());

  qorPrintStatus("Reading metadata...\n");
  meta_parameters *meta = meta_read(inMeta.c_str());
  meta_parameters *metaDem = meta_read(demMeta.c_str());
  if (!meta || !metaDem)
    qorPrintError("Failed to read metadata: %s\n", !meta ? inMeta.c_str() : demMeta.c_str());
  meta_parameters *outMeta = meta_copy(meta);
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  if (meta->general->radiometry != r_AMP)
    qorPrintError("Radiometric correction requires amplitude images!\n");
  if (nl != metaDem->general->line_count || ns != metaDem->general->sample_count)
    qorPrintError("Image size (%dx%d LxS) does not match DEM (%dx%d)!\n", nl, ns,
                  metaDem->general->line_count, metaDem->general->sample_count);
  if (!meta->sar || !meta->state_vectors || meta->state_vectors->vector_count < 1)
    qorPrintError("Radiometric correction needs a SAR image with state vectors: %s\n",
                  inMeta.c_str());

  // Side products, made only now that the checks have passed.
  const std::string side = side_products_dir(output_file) + "/terrcorr_side_products";
  meta_parameters *sideMeta = meta_copy(meta);
  sideMeta->general->band_count = 4;
  sideMeta->general->data_type = REAL32;
  sideMeta->general->image_data_type = IMAGE;
  std::snprintf(sideMeta->general->bands, sizeof sideMeta->general->bands, "%s",
                "INCIDENCE_ANGLE_ELLIPSOID,INCIDENCE_ANGLE_LOCAL,RADIOMETRIC_CORRECTION,COS_PHI");

  const int nb = std::max(1, meta->general->band_count);
  char **names = extract_band_names(meta->general->bands, nb);
  std::vector<std::string> bandName(nb);
  std::vector<BandKind> kind(nb, BandKind::amplitude);
  for (int b = 0; b < nb; ++b) {
    bandName[b] = names && names[b] ? names[b] : "";
    kind[b] = band_kind(bandName[b]);
    if (names)
      FREE(names[b]);
  }
  FREE(names);
  const bool calibrated = meta->calibration != nullptr;
  if (!calibrated)
    for (int b = 0; b < nb; ++b)
      if (kind[b] == BandKind::amplitude) {
        qorPrintWarning("The image has no calibration parameters: its amplitudes are scaled "
                        "by the square root of the correction factor.\n");
        break;
      }

  qorPrintStatus("Applying radiometric correction...\n");
  FILE *inFp = fopenImage(inImg.c_str(), "rb");
  FILE *demFp = fopenImage(demImg.c_str(), "rb");
  FILE *outFp = fopenImage(outImg.c_str(), "wb");
  FILE *sideFp = fopenImage((side + ".img").c_str(), "wb");

  LatLonGrid grid(meta);
  std::vector<double> lat(ns), lon(ns);
  std::array<std::vector<float>, 3> dem;
  std::array<std::vector<V3>, 3> pos, up;
  for (int k = 0; k < 3; ++k) {
    dem[k].assign(ns, QOR_GR_DEM_HOLE);
    pos[k].assign(ns, V3{});
    up[k].assign(ns, V3{});
  }
  std::vector<float> incid(ns), local(ns), factor(ns), cosphi(ns), in(ns), out(ns);

  auto correct_line = [&](int y) {
    for (int b = 0; b < nb; ++b) {
      get_band_float_line(inFp, meta, b, y, in.data());
      for (int j = 0; j < ns; ++j) {
        const float f = factor[j];
        switch (kind[b]) {
        case BandKind::unchanged:
          out[j] = in[j];
          break;
        case BandKind::power:
          out[j] = in[j] * f;
          break;
        case BandKind::decibel:
          out[j] = f > 0 ? in[j] + static_cast<float>(10.0 * std::log10(f)) : in[j];
          break;
        case BandKind::amplitude:
          if (f == 1.0f)
            out[j] = in[j];
          else if (calibrated)
            out[j] = get_rad_cal_dn(meta, y, j, bandName[b].c_str(), in[j], f);
          else
            out[j] = in[j] * std::sqrt(f);
          break;
        }
      }
      put_band_float_line(outFp, outMeta, b, y, out.data());
    }
  };
  // Calibration may set the record's radiometry; the output keeps the input's.
  const radiometry_t radiometry = meta->general->radiometry;

  auto edge_line = [&](int y) {
    std::fill(incid.begin(), incid.end(), 0.0f);
    std::fill(local.begin(), local.end(), 0.0f);
    std::fill(factor.begin(), factor.end(), 1.0f);
    std::fill(cosphi.begin(), cosphi.end(), 0.0f);
    put_band_float_line(sideFp, sideMeta, 0, y, incid.data());
    put_band_float_line(sideFp, sideMeta, 1, y, local.data());
    put_band_float_line(sideFp, sideMeta, 2, y, factor.data());
    put_band_float_line(sideFp, sideMeta, 3, y, cosphi.data());
    correct_line(y);
  };

  if (nl > 0) {
    get_float_line(demFp, metaDem, 0, dem[1].data());
    calculate_vectors_for_line(grid, 0, dem[1], lat, lon, pos[1], up[1]);
  }
  if (nl > 1) {
    get_float_line(demFp, metaDem, 1, dem[2].data());
    calculate_vectors_for_line(grid, 1, dem[2], lat, lon, pos[2], up[2]);
  }
  for (int y = 1; y < nl - 1; ++y) {
    std::rotate(dem.begin(), dem.begin() + 1, dem.end());
    std::rotate(pos.begin(), pos.begin() + 1, pos.end());
    std::rotate(up.begin(), up.begin() + 1, up.end());
    get_float_line(demFp, metaDem, y + 1, dem[2].data());
    calculate_vectors_for_line(grid, y + 1, dem[2], lat, lon, pos[2], up[2]);

    const double t = meta_get_time(meta, y, ns / 2);
    const stateVector sv = meta_get_stVec(meta, t);
    const V3 S{sv.pos.x, sv.pos.y, sv.pos.z};

    factor[0] = factor[ns - 1] = 1.0f;
    incid[0] = incid[ns - 1] = 0.0f;
    local[0] = local[ns - 1] = 0.0f;
    cosphi[0] = cosphi[ns - 1] = 0.0f;
    for (int j = 1; j < ns - 1; ++j) {
      const double theta = meta_incid(meta, y, j);
      incid[j] = static_cast<float>(theta * kR2D);
      V3 n;
      if (!calculate_normal(pos, up, dem, j, &n)) {
        // No slope without heights: no correction.
        factor[j] = 1.0f;
        cosphi[j] = static_cast<float>(std::sin(theta));
        local[j] = 0.0f;
        continue;
      }
      const V3 P = pos[1][j];
      const V3 l = unit(S - P);
      const V3 u = unit(cross(P, l));
      const V3 v = cross(l, u);
      const double cp = std::fabs(dot(v, n));
      factor[j] = static_cast<float>(cp / std::sin(theta));
      cosphi[j] = static_cast<float>(cp);
      local[j] = static_cast<float>(std::acos(std::clamp(dot(n, l), -1.0, 1.0)) * kR2D);
    }
    put_band_float_line(sideFp, sideMeta, 0, y, incid.data());
    put_band_float_line(sideFp, sideMeta, 1, y, local.data());
    put_band_float_line(sideFp, sideMeta, 2, y, factor.data());
    put_band_float_line(sideFp, sideMeta, 3, y, cosphi.data());
    correct_line(y);
    qorLineMeter(y, nl);
  }
  if (nl > 0)
    edge_line(0);
  if (nl > 1)
    edge_line(nl - 1);
  meta->general->radiometry = radiometry;

  FCLOSE(inFp);
  FCLOSE(demFp);
  FCLOSE(outFp);
  FCLOSE(sideFp);
  meta_write(outMeta, output_file);
  meta_write(sideMeta, (side + ".meta").c_str());
  meta_free(sideMeta);
  meta_free(outMeta);
  meta_free(metaDem);
  meta_free(meta);
  return 0;
}
