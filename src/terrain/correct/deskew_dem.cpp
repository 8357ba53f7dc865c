// Geometric terrain correction: every ground-range output pixel placed, at
// the height the DEM gives it, back into the zero-Doppler slant-range line
// and the SAR image sampled there, with the layover/shadow mask classified
// on the way and cleaned up at the end.

#include "terrain_correct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "band_names.h"
#include "calibrate.h"
#include "caplib.h"
#include "log.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

namespace {

constexpr float kNormal = QOR_LAYOVER_MASK_NORMAL;
constexpr float kUserMasked = QOR_LAYOVER_MASK_USER_MASKED;
constexpr float kShadow = QOR_LAYOVER_MASK_SHADOW;
constexpr float kLayover = QOR_LAYOVER_MASK_LAYOVER;
constexpr float kInvalid = QOR_LAYOVER_MASK_INVALID;

// The geometry of one image, line-independent: slant ranges, incidence
// angles, the ground grid of equal Earth-centre angle steps and the
// conversions between ground and slant positions at a height.
struct Geometry {
  int n = 0;
  double R0 = 0, dR = 1, Re = 0, H = 0;
  double phi0 = 0, k = 1;    // Earth-centre angle of slant pixel 0; ground pixels per radian
  std::vector<double> incid; // ellipsoid incidence angle per slant pixel
  std::vector<double> gr2sr; // ground pixel -> slant position at 0 m

  // Slant position of ground position x at height h. Closed form: a
  // displacement linear in the height, taken from a table at the ground
  // position, is off by a pixel at 1000 m in an ERS swath.
  double slant_of(double x, double h) const {
    const double phi = phi0 + x / k, R1 = Re + h;
    return (std::sqrt(H * H + R1 * R1 - 2.0 * H * R1 * std::cos(phi)) - R0) / dR;
  }
  // Ground position of slant position s at height h.
  double ground_of(double s, double h) const {
    const double R = R0 + s * dR, R1 = Re + h;
    const double c = std::clamp((R1 * R1 + H * H - R * R) / (2.0 * H * R1), -1.0, 1.0);
    return (std::acos(c) - phi0) * k;
  }
  // Minus the cosine of the look angle towards the point at ground pixel j
  // and height h: it grows with the look angle.
  double look_value(int j, double h) const {
    const double phi = phi0 + j / k, R1 = Re + h;
    const double t = std::sqrt(H * H + R1 * R1 - 2.0 * H * R1 * std::cos(phi));
    return -(t * t + H * H - R1 * R1) / (2.0 * t * H);
  }
};

// The geometry at one line. The ground pixel size comes from the middle
// line; each line takes its own earth radius and satellite distance, as the
// ground-range record is read everywhere else (a ground sample is an arc of
// that size on the line's own sphere). ground_pixel <= 0: the middle line's
// geometry, whose size spans the slant range of the n samples.
Geometry make_geometry(const meta_parameters *meta, int n, int line, double ground_pixel) {
  Geometry g;
  g.n = n;
  double first = 0, per = 0;
  meta_get_slants(meta, &first, &per);
  g.R0 = first + per * meta->general->start_sample;
  g.dR = per * meta->sar->sample_increment;
  const int ms = meta->general->sample_count / 2;
  g.Re = meta_get_earth_radius(meta, line, ms);
  g.H = meta_get_sat_height(meta, line, ms);
  const double Re = g.Re, H = g.H;
  auto centre_angle = [&](double R) { return std::acos((Re * Re + H * H - R * R) / (2 * H * Re)); };
  g.phi0 = centre_angle(g.R0);
  if (ground_pixel > 0) {
    g.k = Re / ground_pixel;
  } else {
    const double phi1 = centre_angle(g.R0 + (n - 1) * g.dR);
    g.k = (n - 1) / (phi1 - g.phi0);
  }
  if (n < 2 || !(g.dR > 0) || !(H > Re) || !std::isfinite(g.phi0) || !std::isfinite(g.k) ||
      !(g.k > 0))
    qorPrintError("deskew_dem: the slant-range geometry is unusable (%d samples, first slant "
                  "range %g m, spacing %g m, earth radius %g m, satellite %g m from the Earth's "
                  "centre)\n",
                  n, g.R0, g.dR, Re, H);

  const bool poly = meta_uses_incid_polynomial(meta);
  g.incid.resize(n);
  g.gr2sr.resize(n);
  for (int i = 0; i < n; ++i) {
    const double R = g.R0 + i * g.dR;
    g.incid[i] = poly ? meta_incid(meta, meta->general->line_count * 0.5, i)
                      : M_PI - std::acos((Re * Re - H * H + R * R) / (2 * Re * R));

    g.gr2sr[i] = g.slant_of(i, 0.0);
  }
  return g;
}

bool valid_height(float h) {
  return !qor_terrain::dem_hole(h) && h != 0.0f;
}

bool is_background(float h) {
  return std::fabs(h - QOR_CLIPPED_DEM_BACKGROUND) < QOR_CLIP_BACKGROUND_TOLERANCE;
}

// A height of the terrain: neither a hole nor off the source DEM.
bool terrain_height(float h) {
  return valid_height(h) && !is_background(h);
}

// Slant-range DEM line -> ground-range heights on the output grid: each
// ground pixel between two consecutive slant points takes the height
// interpolated at its own position (a point truncated to the pixel below it
// would move every height by half a ground pixel towards near range). The
// slant-range DEM bridges a DEM void with heights of its own making: with
// the ground-range heights of the line (`ground`), a ground pixel whose
// height comes from a slant point that lies on a void there is flagged in
// `bridged`.
void slant_dem_to_ground(const Geometry &g, const std::vector<float> &sr, std::vector<float> &gr,
                         const std::vector<float> *ground = nullptr,
                         std::vector<char> *bridged = nullptr) {
  std::fill(gr.begin(), gr.end(), 0.0f);
  if (bridged)
    std::fill(bridged->begin(), bridged->end(), 0);
  auto on_void = [&](double x) {
    if (!ground)
      return false;
    const long k = std::lround(x);
    for (long q = std::max(0L, k - 1); q <= std::min(static_cast<long>(g.n) - 1, k + 1); ++q)
      if (qor_terrain::dem_hole((*ground)[static_cast<size_t>(q)]))
        return true;
    return false;
  };
  bool have_prev = false, prev_void = false;
  double gp = 0.0;
  float hp = 0.0f;
  for (int i = 0; i < g.n; ++i) {
    const float h = sr[i];
    if (!(h > 0.0f))
      continue;
    const double gf = g.ground_of(i, h);
    if (!(gf >= 0.0 && gf < g.n))
      continue;
    const bool here_void = on_void(gf);
    if (have_prev && hp != 0.0f && gf > gp) {
      const int first = static_cast<int>(std::floor(gp)) + 1, last = static_cast<int>(gf);
      for (int x = std::max(first, 0); x <= last; ++x) {
        gr[x] = static_cast<float>(hp + (h - hp) * (x - gp) / (gf - gp));
        if (bridged && (prev_void || here_void))
          (*bridged)[x] = 1;
      }
    }
    have_prev = true;
    gp = gf;
    hp = h;
    prev_void = here_void;
  }
}

// Ground-range DEM line (its samples at the height-0 slant positions) ->
// the output grid. Next to the clipping background (off the source DEM) a
// pixel is background too, not a height between the two. A DEM void is no
// height: a pixel nearer to a void sample than to a height lies in the void,
// one nearer to the height interpolates heights alone.
void ground_dem_to_grid(const Geometry &g, const std::vector<float> &in, std::vector<float> &out) {
  const int m = static_cast<int>(in.size());
  for (int j = 0; j < g.n; ++j) {
    const double x = g.gr2sr[j];
    if (x < 0)
      out[j] = in[0];
    else if (x >= m - 1)
      out[j] = in[m - 1];
    else {
      const int i = static_cast<int>(x);
      const double f = x - i;
      if (is_background(in[i]) || is_background(in[i + 1])) {
        out[j] = QOR_CLIPPED_DEM_BACKGROUND;
      } else if (qor_terrain::dem_hole(in[i]) || qor_terrain::dem_hole(in[i + 1])) {
        float p[2] = {in[i], in[i + 1]};
        const float nearest = f <= 0.5 ? p[0] : p[1];
        if (qor_terrain::dem_hole(nearest)) {
          out[j] = nearest;
        } else {
          qor_terrain::fill_line_holes(p, [&](int k) {
            const int at = i + k;
            return at < 0 || at >= m || is_background(in[at]) ? NAN : in[at];
          });
          out[j] = static_cast<float>(p[0] + f * (p[1] - p[0]));
        }
      } else {
        out[j] = static_cast<float>(in[i] + f * (in[i + 1] - in[i]));
      }
    }
  }
}

// The layover and shadow codes of one line, from the heights of the
// terrain on the ground grid. A point is in shadow when a nearer point is
// seen at a larger look angle: the ray to it passes below the terrain (a
// slope facing away from the radar steeper than 90 degrees less the
// incidence, and the ground behind it). A point that the radar sees is in
// layover when the line folds over itself in slant range there: a nearer
// point lies at a larger or equal slant range (a slope facing the radar
// steeper than the incidence), or a farther one at a smaller or equal slant
// range (the ground whose slant range such a slope overlaps). A hidden point
// returns nothing, whatever shares its slant range: shadow comes first.
void classify_layover_shadow(const Geometry &g, const float *terrain, float *codes) {
  const int n = g.n;
  std::fill(codes, codes + n, kNormal);
  std::vector<double> pos(n, 0.0), farMin(n, HUGE_VAL);
  for (int j = 0; j < n; ++j)
    if (terrain_height(terrain[j]))
      pos[j] = g.slant_of(j, terrain[j]);
  double m = HUGE_VAL;
  for (int j = n - 1; j >= 0; --j) {
    farMin[j] = m;
    if (terrain_height(terrain[j]))
      m = std::min(m, pos[j]);
  }
  double nearMax = -HUGE_VAL, largestLook = -2.0;
  for (int j = 0; j < n; ++j) {
    const float h = terrain[j];
    if (!terrain_height(h))
      continue;
    const double s = pos[j];
    const double look = g.look_value(j, h);
    if (look >= largestLook)
      largestLook = look;
    else
      codes[j] = kShadow;
    if (codes[j] == kNormal && (s <= nearMax || s >= farMin[j]))
      codes[j] = kLayover;
    nearMax = std::max(nearMax, s);
  }
}

// One line of one band, sampled at the heights of `dem`; a pixel without data
// (outside the image, or an input pixel without data) is `none`, the
// product's no-data value. With a mask line, it takes the layover and shadow
// codes of the line (`codes`, from classify_layover_shadow) and the coverage
// codes of the sampling.
void geo_compensate(const Geometry &g, const float *dem, const float *codes, const float *in,
                    float *out, bool bilinear, float *mask, float none = 0.0f) {
  const int n = g.n;
  if (mask)
    for (int j = 0; j < n; ++j)
      if (mask[j] != kUserMasked && mask[j] != kInvalid)
        mask[j] = codes[j];

  std::vector<double> pos(n, 0.0);
  for (int j = 0; j < n; ++j)
    if (valid_height(dem[j]))
      pos[j] = g.slant_of(j, dem[j]);

  double highest = -1.0, highestH = 0.0;
  bool sampled = false, any_valid = false;
  float lastH = 0.0f;
  for (int j = 0; j < n; ++j) {
    const float h = dem[j];
    if (valid_height(h)) {
      any_valid = true;
      lastH = h;
      const double s = pos[j];
      if (s < 1.0 || s >= n - 1) {
        out[j] = none;
      } else {
        const int i = static_cast<int>(std::floor(s));
        const double f = s - i;
        if (bilinear)
          out[j] = static_cast<float>((1.0 - f) * in[i] + f * in[i + 1]);
        else
          out[j] = f <= 0.5 ? in[i] : in[i + 1];
        sampled = true;
        if (s > highest) {
          highest = s;
          highestH = h;
        }
      }
    } else {
      const double s = g.slant_of(j, any_valid ? lastH : 0.0f);
      if (!sampled || s < 0.0 || s > n - 1) {
        out[j] = none;
      } else {
        out[j] = in[static_cast<int>(s + 0.5)];
        if (out[j] != none && s > highest) {
          highest = s;
          highestH = lastH;
        }
      }
    }
  }

  if (mask) {
    for (int j = 2; j <= n - 3; ++j)
      if (mask[j] == kNormal) {
        if (mask[j - 1] == kLayover && mask[j + 1] == kLayover)
          mask[j] = kLayover;
        else if (mask[j - 1] == kShadow && mask[j + 1] == kShadow)
          mask[j] = kShadow;
      }
    for (int j = 2; j <= n - 5; ++j)
      if (mask[j] == kNormal && mask[j + 1] == kNormal && mask[j - 1] == kLayover &&
          mask[j + 2] == kLayover)
        mask[j] = mask[j + 1] = kLayover;
  }

  double lowest = n - 1, lowestH = 0.0;
  float validH = 0.0f;
  for (int j = n - 1; j >= 0; --j) {
    const float h = dem[j];
    if (valid_height(h)) { // as the forward pass, whose positions it reads
      validH = h;
      const double s = pos[j];
      if (s >= 0.0 && s <= lowest) {
        lowest = s;
        lowestH = h;
      }
    } else {
      const double s = g.slant_of(j, validH);
      if (out[j] == none && s >= 0.0 && s <= lowest) {
        out[j] = in[static_cast<int>(s + 0.5)];
        lowest = s;
        lowestH = validH;
      }
    }
  }

  if (mask) {
    if (highest >= 0.0) {
      const int from = static_cast<int>(std::floor(g.ground_of(highest, highestH)));
      if (from >= 0 && from <= n - 2)
        for (int j = from; j < n; ++j)
          mask[j] = kInvalid;
    }
    const int to = static_cast<int>(std::ceil(g.ground_of(lowest, lowestH)));
    if (to >= 0 && to <= n - 2)
      for (int j = to; j >= 0; --j)
        if (out[j] == none)
          mask[j] = kInvalid;
  }
}

// Widens runs of layover over gaps of one or two pixels, a pass at a time,
// until nothing changes. Returns the passes made.
int clean_mask(FILE *fp, const meta_parameters *meta) {
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  if (ns < 5)
    return 0;
  int passes = 0;
  bool changed = true;
  std::vector<std::vector<float>> win(5, std::vector<float>(ns));
  std::vector<float> next(ns);
  while (changed && passes < 99) {
    changed = false;
    ++passes;
    for (int r = 0; r < 4; ++r)
      get_float_line(fp, meta, r, win[r + 1].data());
    for (int y = 2; y <= nl - 4; ++y) {
      std::rotate(win.begin(), win.begin() + 1, win.end());
      get_float_line(fp, meta, y + 2, win[4].data());
      const std::vector<float> &a2 = win[0], &a1 = win[1], &c = win[2], &b1 = win[3], &b2 = win[4];
      next = c;
      bool line_changed = false;
      for (int x = 2; x <= ns - 3; ++x) {
        if (c[x] != kNormal)
          continue;
        auto L = [](float v) { return v == kLayover; };
        const bool row = (L(c[x - 1]) && (L(c[x + 1]) || L(c[x + 2]))) ||
                         (L(c[x + 1]) && (L(c[x - 1]) || L(c[x - 2])));
        const bool col =
            (L(a1[x]) && (L(b1[x]) || L(b2[x]))) || (L(b1[x]) && (L(a1[x]) || L(a2[x])));
        const int diag = L(a1[x - 1]) + L(a1[x + 1]) + L(b1[x - 1]) + L(b1[x + 1]);
        if (row || col || diag >= 3) {
          next[x] = kLayover;
          line_changed = true;
        }
      }
      if (line_changed) {
        win[2] = next;
        put_float_line(fp, meta, y, next.data());
        changed = true;
      }
    }
  }
  return passes;
}

// ---- the radiometric branch ---------------------------------------------------------

using qor_terrain::Vec3;

// The surface of one ground-range line: each pixel's Earth-fixed position at
// its DEM height, on the ellipsoid of the terrain model (semi-major axis
// 6378144 m, squared eccentricity 0.006695720935938225), and the local
// vertical there (the ellipsoid normal: the point 100 m above, less the
// point, the other way round, is the local downward direction).
struct SurfaceLine {
  std::vector<Vec3> pos, up;
  std::vector<double> h;
  std::vector<char> valid;
};

Vec3 model_position(double lat, double lon, double h) {
  constexpr double a = 6378144.0, e2 = 0.006695720935938225;
  const double s = std::sin(lat), N = a / std::sqrt(1.0 - e2 * s * s);
  return {(N + h) * std::cos(lat) * std::cos(lon), (N + h) * std::cos(lat) * std::sin(lon),
          (N * (1.0 - e2) + h) * s};
}

// Latitude and longitude at height 0 of every pixel of line y, exact every
// few samples and linear between (the ground-range geolocation is smooth:
// over 16 pixels the line errs by far less than a millimetre).
void surface_line(const meta_parameters *meta, int y, const std::vector<float> &dem,
                  SurfaceLine &out) {
  const int n = static_cast<int>(dem.size());
  constexpr int kStep = 16;
  std::vector<int> nodes;
  for (int j = 0; j < n - 1; j += kStep)
    nodes.push_back(j);
  nodes.push_back(std::max(n - 1, 0));
  std::vector<double> lat(nodes.size()), lon(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (meta_get_latLon(meta, y, nodes[k], 0.0, &lat[k], &lon[k]) != 0)
      qorPrintError("Cannot place pixel (%d, %d) of the terrain-corrected image on the ground\n", y,
                    nodes[k]);
    if (k > 0)
      lon[k] += 360.0 * std::round((lon[k - 1] - lon[k]) / 360.0);
  }
  out.pos.resize(n);
  out.up.resize(n);
  out.h.resize(n);
  out.valid.resize(n);
  size_t k = 0;
  for (int j = 0; j < n; ++j) {
    while (k + 1 < nodes.size() - 1 && nodes[k + 1] <= j)
      ++k;
    const size_t k1 = std::min(k + 1, nodes.size() - 1);
    const double f = nodes[k1] > nodes[k] ? double(j - nodes[k]) / (nodes[k1] - nodes[k]) : 0.0;
    const double la = ((1 - f) * lat[k] + f * lat[k1]) * M_PI / 180.0;
    const double lo = ((1 - f) * lon[k] + f * lon[k1]) * M_PI / 180.0;
    const float h = dem[j];
    out.valid[j] = valid_height(h) && std::isfinite(h);
    out.h[j] = out.valid[j] ? h : 0.0;
    out.pos[j] = model_position(la, lo, out.h[j]);
    out.up[j] = unit(model_position(la, lo, out.h[j] + 100.0) - out.pos[j]);
  }
}

// The slope correction of line y, from the surface of this line and the
// next one (the along-track neighbour), into factor and angle. The terrain
// normal, turned upwards, against the normal of the image plane: the look
// vector l from the ground to the satellite crossed with the along-track
// direction u (horizontal, across the look) gives v = l x u, which lies in
// the plane of incidence at right angles to the look. On flat ground v . n
// is the sine of the incidence angle, so the factor v . n / sin(theta) is 1
// there, below 1 on a slope facing the radar and above 1 on one facing away;
// past the look angle (v . n < 0) the slope is in layover (steep), and the
// factor's sign is dropped. The angle is the normal's from the local downward
// direction, taken between the lines (the slope in degrees). A pixel on a
// hole of the DEM, or without a height beside it, keeps the factor 1.
void slope_factors(const SurfaceLine &cur, const SurfaceLine &next, Vec3 sat, float *factor,
                   float *angle, char *steep) {
  const int n = static_cast<int>(cur.pos.size());
  for (int j = 0; j < n; ++j) {
    factor[j] = 0.0f;
    angle[j] = 0.0f;
    steep[j] = 0;
  }
  for (int j = 1; j < n - 1; ++j) {
    // Across the track the difference is one-sided next to a hole, so that
    // the slope comes from heights alone.
    auto at = [&](int k) {
      return qor_terrain::SurfacePoint{cur.pos[k], cur.up[k], cur.valid[k] ? cur.h[k] : 0.0,
                                       cur.valid[k] != 0};
    };
    Vec3 across;
    if (!cur.valid[j] || !next.valid[j] ||
        !surface_difference(at(j - 1), at(j), at(j + 1), &across)) {
      factor[j] = 1.0f;
      continue;
    }
    const Vec3 p = cur.pos[j], up = cur.up[j];
    Vec3 normal = unit(cross(across, p - next.pos[j]));
    if (dot(normal, up) < 0)
      normal = {-normal.x, -normal.y, -normal.z};
    const Vec3 look = unit(sat - p);
    const Vec3 along = unit(cross(up, look));
    const Vec3 v = cross(look, along);
    const double c = std::clamp(dot(look, up), -1.0, 1.0);
    const double sin_theta = std::sqrt(1.0 - c * c);
    double f = sin_theta > 0 ? dot(v, normal) / sin_theta : 1.0;
    if (f < 0) {
      f = -f;
      steep[j] = 1;
    }
    factor[j] = static_cast<float>(f);
    angle[j] = static_cast<float>(std::acos(std::clamp(std::fabs(dot(normal, up)), 0.0, 1.0)) *
                                  180.0 / M_PI);
  }
}

// The Earth-fixed position of the satellite when line y is imaged (at the
// middle sample's time).
Vec3 satellite_at(const meta_parameters *meta, int y) {
  const stateVector st =
      meta_get_stVec(meta, meta_get_time(meta, y, meta->general->sample_count / 2));
  return {st.pos.x, st.pos.y, st.pos.z};
}

// Where the DEM lines come from.
struct DemSource {
  FILE *slant = nullptr; // the slant-range DEM
  const meta_parameters *slant_meta = nullptr;
  FILE *ground = nullptr; // the ground-range DEM, or none
  const meta_parameters *ground_meta = nullptr;
  int which_dem = 1; // 2: correct with the ground-range DEM
  int n = 0, lines = 0;
  double ground_pixel = 0;
};

// One line of the DEM in its three versions, with its geometry and the
// layover and shadow codes of its terrain.
struct DemLine {
  int y = -1; // -1: no line (before the first, past the last)
  Geometry g;
  std::vector<float> slant;       // the slant-range DEM's own line
  std::vector<float> from_slant;  // the slant-range DEM converted to ground range
  std::vector<float> from_ground; // the ground-range DEM resampled to the output grid
  std::vector<float> used;        // the DEM that corrects the line
  std::vector<float> codes;       // layover and shadow codes of the terrain
  std::vector<char> bridged;      // heights the slant-range DEM made up over a void
};

// Two consecutive lines of the DEM: the current and the next.
struct DemLines {
  std::array<DemLine, 2> line;
  const DemLine &current() const { return line[0]; }
  const DemLine &next() const { return line[1]; }
};

// Pushes line y in as the next line (the next one becomes the current);
// past the last line nothing is read and the next line is none. The layover and shadow codes come from the terrain: the
// ground-range DEM where there is one. The slant-range DEM holds one height
// per slant-range cell, so a slope in layover is lost from it, and the
// heights converted back from it bridge the fold with a false ramp (and
// leave no height where the fold reaches past the near edge); it bridges a
// DEM void with heights of its own. The correction with the slant-range DEM
// therefore takes the ground-range DEM's heights in layover and next to it
// (the ramp's ends), where the bridge over a void reaches, and where the
// conversion gives none.
void push_dem_lines(DemLines &lines, int y, const DemSource &src) {
  std::swap(lines.line[0], lines.line[1]);
  DemLine &l = lines.line[1];
  if (y < 0 || y >= src.lines) {
    l.y = -1;
    return;
  }
  const int n = src.n;
  l.y = y;
  l.g = make_geometry(src.slant_meta, n, y, src.ground_pixel);
  l.slant.resize(n);
  l.from_slant.resize(n);
  l.codes.resize(n);
  l.bridged.assign(n, 0);
  if (src.ground) {
    l.from_ground.resize(n);
    std::vector<float> in(n);
    get_float_line(src.ground, src.ground_meta, y, in.data());
    ground_dem_to_grid(l.g, in, l.from_ground);
  }
  get_float_line(src.slant, src.slant_meta, y, l.slant.data());
  slant_dem_to_ground(l.g, l.slant, l.from_slant, src.ground ? &l.from_ground : nullptr,
                      &l.bridged);
  const bool with_ground = src.ground && src.which_dem == 2;
  const std::vector<float> &d = with_ground ? l.from_ground : l.from_slant;
  classify_layover_shadow(l.g, (src.ground ? l.from_ground : d).data(), l.codes.data());
  if (!src.ground || with_ground) {
    l.used = d;
    return;
  }
  l.used.resize(n);
  for (int j = 0; j < n; ++j) {
    const bool fold = l.codes[j] == kLayover || (j > 0 && l.codes[j - 1] == kLayover) ||
                      (j + 1 < n && l.codes[j + 1] == kLayover);
    l.used[j] = (fold || l.bridged[j] || d[j] == 0.0f) && terrain_height(l.from_ground[j])
                    ? l.from_ground[j]
                    : d[j];
  }
}

} // namespace

void deskew_dem(const char *inDemSlant, const char *inDemGround, const char *outName,
                const char *inSarName, int doRadiometric, const char *inMaskName,
                const char *outMaskName, int do_interp, int fill_value, int which_dem,
                int use_nearest_neighbor) {
  if (!inSarName || !*inSarName)
    qorPrintError("deskew_dem: a SAR image is required; correcting a DEM alone is not "
                  "supported.\n");
  const bool radiometric = doRadiometric != 0;
  if (inDemGround && !*inDemGround)
    inDemGround = nullptr;
  if (inMaskName && !*inMaskName)
    inMaskName = nullptr;
  if (outMaskName && !*outMaskName)
    outMaskName = nullptr;

  meta_parameters *metaDem = meta_read(inDemSlant);
  meta_parameters *outMeta = meta_read(inDemSlant);
  if (!metaDem->sar)
    qorPrintError("deskew_dem: %s has no SAR block\n", inDemSlant);
  if (metaDem->sar->image_type == 'P')
    qorPrintError("DEM cannot be map projected for this program to work!\n");
  const int n = metaDem->general->sample_count, nl = metaDem->general->line_count;
  meta_parameters *metaGround = inDemGround ? meta_read(inDemGround) : nullptr;

  meta_parameters *metaSar = meta_read(inSarName);
  if (metaSar->sar && metaSar->sar->image_type == 'P')
    qorPrintError("SAR image cannot be map projected for this program to work!\n");
  if (metaSar->general->sample_count != n || metaSar->general->line_count < nl)
    qorPrintError("deskew_dem: the SAR image (%dx%d LxS) does not cover the slant-range DEM "
                  "(%dx%d LxS).\n",
                  metaSar->general->line_count, metaSar->general->sample_count, nl, n);
  outMeta->general->data_type = metaSar->general->data_type;
  outMeta->general->band_count = metaSar->general->band_count;
  std::snprintf(outMeta->general->bands, sizeof outMeta->general->bands, "%s",
                metaSar->general->bands);
  if (metaGround && metaGround->general->sample_count != n)
    qorPrintError("Slant/Ground mismatch. %d %d\n", n, metaGround->general->sample_count);

  const Geometry mid = make_geometry(metaDem, n, nl / 2, 0.0);
  const double groundPixel = mid.Re / mid.k;
  const char was = outMeta->sar->image_type;
  outMeta->sar->image_type = 'G';
  outMeta->general->x_pixel_size = groundPixel;
  // Where there is no data the output holds the product's no-data value: 0,
  // or in decibels the product's own (-40 where it declares none: 0 dB is
  // the power 1).
  const radiometry_t sarRadiometry = metaSar->general->radiometry;
  const bool decibels =
      sarRadiometry == r_SIGMA_DB || sarRadiometry == r_BETA_DB || sarRadiometry == r_GAMMA_DB;
  const float none = !decibels                                  ? 0.0f
                     : std::isfinite(metaSar->general->no_data) ? metaSar->general->no_data
                                                                : QOR_DB_NO_DATA;
  outMeta->general->no_data = none;
  if (outMeta->transform && was == 'S') {
    outMeta->transform->target_pixel_size = groundPixel;
    outMeta->general->sample_scaling = 1.0;
  }

  meta_parameters *metaMaskIn = nullptr;
  if (inMaskName) {
    metaMaskIn = meta_read(inMaskName);
    if (metaMaskIn->general->line_count != metaSar->general->line_count ||
        metaMaskIn->general->sample_count != metaSar->general->sample_count) {
      qorPrintStatus(" SAR Image: %dx%d LxS.\nMask Image: %dx%d LxS.\n",
                     metaSar->general->line_count, metaSar->general->sample_count,
                     metaMaskIn->general->line_count, metaMaskIn->general->sample_count);
      qorPrintError("The mask and the SAR image must be the same size.\n");
    }
  }
  meta_write(outMeta, outName);

  qorPrintStatus("%s%s%s",
                 metaGround ? "DEM is in ground range.\n"
                            : "DEM is in slant range, but will be corrected.\n",
                 "Correcting image",
                 radiometric ? " geometrically and radiometrically.\n" : " geometrically.\n");

  // Side products: ellipsoid incidence angle and the height used.
  const std::string sideBase = std::string(get_qor_tmp_dir()) + "/terrcorr_side_products";
  meta_parameters *sideMeta = meta_copy(metaDem);
  sideMeta->general->band_count = radiometric ? 4 : 2;
  sideMeta->general->data_type = REAL32;
  std::snprintf(sideMeta->general->bands, sizeof sideMeta->general->bands, "%s",
                radiometric ? "INCIDENCE_ANGLE_ELLIPSOID,DEM_HEIGHT,RADIOMETRIC_CORRECTION,ANGLES"
                            : "INCIDENCE_ANGLE_ELLIPSOID,DEM_HEIGHT");
  sideMeta->general->image_data_type = SIMULATED_IMAGE;

  FILE *demFp = fopenImage(qor_terrain::name_with(inDemSlant, ".img").c_str(), "rb");
  FILE *groundFp =
      metaGround ? fopenImage(qor_terrain::name_with(inDemGround, ".img").c_str(), "rb") : nullptr;
  FILE *sarFp = fopenImage(qor_terrain::name_with(inSarName, ".img").c_str(), "rb");
  FILE *outFp = fopenImage(qor_terrain::name_with(outName, ".img").c_str(), "wb");
  FILE *sideFp = fopenImage((sideBase + ".img").c_str(), "wb");
  FILE *maskInFp =
      metaMaskIn ? fopenImage(qor_terrain::name_with(inMaskName, ".img").c_str(), "rb") : nullptr;
  std::string maskImg;
  FILE *maskOutFp = nullptr;
  meta_parameters *maskMeta = nullptr;
  if (outMaskName) {
    maskMeta = meta_copy(outMeta);
    maskMeta->general->band_count = 1;
    maskMeta->general->data_type = REAL32;
    maskMeta->general->radiometry = r_AMP;
    maskMeta->general->image_data_type = LAYOVER_MASK;
    // Its "no data" code, the one the geocoder fills uncovered pixels with.
    maskMeta->general->no_data = kInvalid;
    std::snprintf(maskMeta->general->bands, sizeof maskMeta->general->bands, "%s", "LAYOVER_MASK");
    maskImg = qor_terrain::name_with(outMaskName, ".img");
    maskOutFp = fopenImage(maskImg.c_str(), "w+b");
  }

  const int bands = std::max(1, metaSar->general->band_count);
  const bool bilinear = !use_nearest_neighbor;
  std::vector<float> mask(n), maskIn(n), maskTmp(n), in(n), out(n), side(n);
  const DemSource source{demFp, metaDem, groundFp, metaGround, which_dem, n, nl, groundPixel};
  DemLines demLines;

  // The radiometric branch: band names, the record that calibrates, and the
  // surface of this line and the next.
  std::vector<std::string> bandName(radiometric ? bands : 0);
  std::vector<qor_terrain::BandKind> kind(bandName.size(), qor_terrain::BandKind::amplitude);
  meta_parameters *calMeta = nullptr;
  SurfaceLine surface, surfaceNext;
  std::vector<float> factor(radiometric ? n : 0), angle(radiometric ? n : 0);
  std::vector<char> steep(radiometric ? n : 0, 0);
  if (radiometric) {
    char **names = extract_band_names(metaSar->general->bands, bands);
    for (int b = 0; b < bands; ++b) {
      bandName[b] = names && names[b] ? names[b] : "";
      kind[b] = qor_terrain::band_kind(bandName[b], metaSar->general->radiometry);
      if (names)
        FREE(names[b]);
    }
    FREE(names);
    // Calibrated in the output's ground-range geometry (its incidence
    // angles) with the SAR image's calibration.
    calMeta = meta_copy(outMeta);
    if (!calMeta->calibration && metaSar->calibration) {
      meta_parameters *sarCopy = meta_copy(metaSar);
      calMeta->calibration = sarCopy->calibration;
      sarCopy->calibration = nullptr;
      meta_free(sarCopy);
    }
    if (!calMeta->calibration)
      for (int b = 0; b < bands; ++b)
        if (kind[b] == qor_terrain::BandKind::amplitude) {
          qorPrintWarning("The image has no calibration parameters: its amplitudes are scaled "
                          "by the square root of the correction factor.\n");
          break;
        }
  }

  long layoverFirst = 0;
  // Ground pixels on a DEM void (a height below the hole cutoff) inside the
  // scene: they are corrected with no true height, so they hold no data and
  // are marked as unusable in the mask.
  long voids = 0;
  std::vector<char> on_void(n);
  push_dem_lines(demLines, 0, source);
  for (int y = 0; y < nl; ++y) {
    push_dem_lines(demLines, y + 1, source);
    const DemLine &line = demLines.current();
    const Geometry &g = line.g;
    const std::vector<float> &dem = line.used;
    const std::vector<float> &fromGround = line.from_ground;
    const std::vector<float> &srLine = line.slant;
    // The slant-range DEM's voids are bridged in its ground-range form (and
    // blurred into false heights where it was made): a ground pixel is on a
    // void when the ground-range DEM has one there, or its slant position
    // falls on one.
    for (int j = 0; j < n; ++j) {
      bool v =
          qor_terrain::dem_hole(dem[j]) || (metaGround && qor_terrain::dem_hole(fromGround[j]));
      if (!v && valid_height(dem[j])) {
        const long i = std::lround(g.slant_of(j, dem[j]));
        v = i >= 0 && i < n && qor_terrain::dem_hole(srLine[static_cast<size_t>(i)]);
      }
      on_void[j] = v;
    }
    std::fill(mask.begin(), mask.end(), kNormal);
    if (maskInFp) {
      get_float_line(maskInFp, metaMaskIn, y, maskIn.data());
      for (float &v : maskIn)
        v = v == 2.0f ? kInvalid : (is_masked(v) ? kUserMasked : v);
      geo_compensate(g, dem.data(), nullptr, maskIn.data(), maskTmp.data(), false, nullptr);
      mask = maskTmp;
    }

    for (int j = 0; j < n; ++j)
      side[j] = static_cast<float>(g.incid[j] * 57.29577951308232);
    put_band_float_line(sideFp, sideMeta, 0, y, side.data());
    put_band_float_line(sideFp, sideMeta, 1, y, dem.data());
    const bool edgeLine = y == 0 || y == nl - 1;
    if (radiometric) {
      if (y == 0)
        surface_line(outMeta, y, dem, surface);
      if (y + 1 < nl)
        surface_line(outMeta, y + 1, demLines.next().used, surfaceNext);
      if (edgeLine) {
        std::fill(factor.begin(), factor.end(), 0.0f);
        std::fill(angle.begin(), angle.end(), 0.0f);
        std::fill(steep.begin(), steep.end(), 0);
      } else {
        slope_factors(surface, surfaceNext, satellite_at(outMeta, y), factor.data(), angle.data(),
                      steep.data());
      }
      put_band_float_line(sideFp, sideMeta, 2, y, factor.data());
      put_band_float_line(sideFp, sideMeta, 3, y, angle.data());
    }

    for (int b = 0; b < bands; ++b) {
      get_band_float_line(sarFp, metaSar, b, y, in.data());
      geo_compensate(g, dem.data(), line.codes.data(), in.data(), out.data(), bilinear, mask.data(),
                     none);
      // Slopes steeper than the look angle lie in layover.
      if (radiometric)
        for (int j = 0; j < n; ++j)
          if (steep[j] && mask[j] == kNormal) {
            mask[j] = kLayover;
          }
      for (int j = 0; j < n; ++j) {
        if (on_void[j] && mask[j] != kInvalid) {
          if (b == 0)
            ++voids;
          mask[j] = kInvalid;
        }
        if (on_void[j])
          out[j] = none;
        if (fill_value != -1 && mask[j] == kUserMasked)
          out[j] = static_cast<float>(fill_value);
        if (!do_interp && (mask[j] == kShadow || mask[j] == kLayover))
          out[j] = none;
      }
      if (radiometric) {
        // The first and last lines, and the first and last sample of each
        // line, have no slope: no data.
        for (int j = 0; j < n; ++j) {
          const float f = factor[j];
          if (edgeLine || j == 0 || j == n - 1) {
            out[j] = none;
            continue;
          }
          if (out[j] == none && decibels)
            continue;
          switch (kind[b]) {
          case qor_terrain::BandKind::unchanged:
            break;
          case qor_terrain::BandKind::power:
            out[j] *= f;
            break;
          case qor_terrain::BandKind::decibel:
            if (f > 0)
              out[j] += static_cast<float>(10.0 * std::log10(f));
            break;
          case qor_terrain::BandKind::amplitude:
            if (calMeta->calibration)
              out[j] = get_rad_cal_dn(calMeta, y, j, bandName[b].c_str(), out[j], f);
            else
              out[j] *= std::sqrt(f);
            break;
          }
        }
      }
      put_band_float_line(outFp, outMeta, b, y, out.data());
    }
    if (maskOutFp) {
      put_float_line(maskOutFp, maskMeta, y, mask.data());
      layoverFirst += std::count(mask.begin(), mask.end(), kLayover);
    }
    qorLineMeter(y, nl);
    if (radiometric)
      std::swap(surface, surfaceNext);
  }
  meta_free(calMeta);
  FCLOSE(demFp);
  if (groundFp)
    FCLOSE(groundFp);
  FCLOSE(sarFp);
  FCLOSE(outFp);
  FCLOSE(sideFp);
  if (maskInFp)
    FCLOSE(maskInFp);
  meta_write(sideMeta, (sideBase + ".meta").c_str());
  if (voids > 0)
    qorPrintWarning("The DEM has voids (heights below %.0f m) under %ld pixels of the scene "
                    "(%.2f%%): they hold no data (%g) in the terrain-corrected image and %g in "
                    "the layover/shadow mask. Fill them first with \"smooth dem holes = 1\" "
                    "(qor_terrcorr -smooth-dem-holes).\n",
                    QOR_DEM_HOLE_CUTOFF, voids, voids * 100.0 / (static_cast<double>(n) * nl), none,
                    kInvalid);

  if (maskOutFp) {
    meta_write(maskMeta, outMaskName);
    int passes = 0;
    if (nl > 5) {
      qorPrintStatus("Cleaning up layover/shadow mask...\n");
      passes = clean_mask(maskOutFp, maskMeta);
    }
    long counts[6] = {0, 0, 0, 0, 0, 0};
    for (int y = 0; y < nl; ++y) {
      get_float_line(maskOutFp, maskMeta, y, mask.data());
      for (float v : mask) {
        const int c = static_cast<int>(v);
        if (c >= 0 && c <= 5 && v == static_cast<float>(c))
          ++counts[c];
      }
    }
    FCLOSE(maskOutFp);
    if (layoverFirst == 0) {
      qorPrintStatus("No layover in this image.\n");
    } else {
      qorPrintStatus("Layover smoothing took %d iterations.\n", passes);
      qorPrintStatus("After smoothing, layover mask is %.1f%% larger\n",
                     (counts[4] - layoverFirst) * 100.0 / layoverFirst);
    }
    const long total = static_cast<long>(n) * nl;
    qorPrintStatus("Writing filtered mask...\n");
    qorPrintStatus("Mask Statistics:\n    Layover Pixels: %9ld/%ld (%f%%)\n     Shadow Pixels: "
                   "%9ld/%ld (%f%%)\nUser Masked Pixels: %9ld/%ld (%f%%)\n",
                   counts[4], total, counts[4] * 100.0 / total, counts[3], total,
                   counts[3] * 100.0 / total, counts[2], total, counts[2] * 100.0 / total);
    meta_free(maskMeta);
  }

  meta_free(sideMeta);
  meta_free(metaMaskIn);
  meta_free(metaSar);
  meta_free(metaGround);
  meta_free(outMeta);
  meta_free(metaDem);
}
