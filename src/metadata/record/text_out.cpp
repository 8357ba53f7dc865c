// Helpers of the ENVI header and XML writers.

#include "qor_meta.h"
#include "text_out_internal.h"

#include <proj.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace qor_text {

// Formats numbers as text, writes whole text files, and turns map coordinates of a projection
// block into latitude and longitude. The map step writes the block as a PROJ definition string,
// with its numbers at 17 significant digits, and runs PROJ's inverse on the point. Failures there
// come back as false, with the output arguments untouched. Nothing is kept between calls, since
// the PROJ objects are created and freed within one conversion.
std::string fixed(double value, int precision) {
  // The largest double has 309 digits before the point, so with sign and point some 200 decimals
  // still fit.
  char buf[512];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (ec != std::errc())
    return std::isnan(value) ? "nan" : "inf";
  return std::string(buf, p);
}

std::string general(double value, int precision) {
  char buf[512];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  if (ec != std::errc())
    return std::isnan(value) ? "nan" : "inf";
  return std::string(buf, p);
}

bool write_file(const char *file_name, const std::string &text) {
  FILE *fp = FOPEN(file_name, "w");
  if (!fp)
    return false;
  // Unbuffered: the one FWRITE below reaches the file system at once and
  // reports a failure itself.
  std::setvbuf(fp, nullptr, _IONBF, 0);
  // An empty text skips the write and leaves an empty file.
  if (!text.empty())
    FWRITE(text.data(), 1, text.size(), fp);
  if (FCLOSE(fp) != 0)
    qorPrintError("Could not finish writing %s\n", file_name);
  return true;
}

namespace {

std::string num(double v) {
  // 17 significant digits let a double be read back unchanged: 0.1 becomes 0.10000000000000001.
  return general(v, 17);
}

// PROJ definition of the map projections an ENVI header can describe.
std::string definition(const meta_projection *p) {
  const project_parameters_t &pp = p->param;
  std::string d;
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    // UTM is spelled out as a transverse Mercator from the block's own origin and scale, so the
    // zone number plays no part.
    d = "+proj=tmerc +lat_0=" + num(pp.utm.lat0) + " +lon_0=" + num(pp.utm.lon0) +
        " +k=" + num(pp.utm.scale_factor) + " +x_0=" + num(pp.utm.false_easting) +
        " +y_0=" + num(pp.utm.false_northing);
    break;
  case POLAR_STEREOGRAPHIC:
    d = std::string("+proj=stere +lat_0=") + (pp.ps.is_north_pole ? "90" : "-90") +
        " +lat_ts=" + num(pp.ps.slat) + " +lon_0=" + num(pp.ps.slon) +
        " +x_0=" + num(pp.ps.false_easting) + " +y_0=" + num(pp.ps.false_northing);
    break;
  case ALBERS_EQUAL_AREA:
    d = "+proj=aea +lat_1=" + num(pp.albers.std_parallel1) +
        " +lat_2=" + num(pp.albers.std_parallel2) + " +lat_0=" + num(pp.albers.orig_latitude) +
        " +lon_0=" + num(pp.albers.center_meridian) + " +x_0=" + num(pp.albers.false_easting) +
        " +y_0=" + num(pp.albers.false_northing);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    d = "+proj=lcc +lat_1=" + num(pp.lamcc.plat1) + " +lat_2=" + num(pp.lamcc.plat2) +
        " +lat_0=" + num(pp.lamcc.lat0) + " +lon_0=" + num(pp.lamcc.lon0) +
        " +x_0=" + num(pp.lamcc.false_easting) + " +y_0=" + num(pp.lamcc.false_northing);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    d = "+proj=laea +lat_0=" + num(pp.lamaz.center_lat) + " +lon_0=" + num(pp.lamaz.center_lon) +
        " +x_0=" + num(pp.lamaz.false_easting) + " +y_0=" + num(pp.lamaz.false_northing);
    break;
  default:
    return {};
  }
  // Both axes must be positive to be used; a zero, negative or NaN axis selects the WGS84
  // ellipsoid.
  if (p->re_major > 0 && p->re_minor > 0)
    d += " +a=" + num(p->re_major) + " +b=" + num(p->re_minor);
  else
    d += " +ellps=WGS84";
  return d;
}

} // namespace

bool map_to_latlon(const meta_projection *p, double x, double y, double &lat_deg, double &lon_deg) {
  if (!p || !std::isfinite(x) || !std::isfinite(y))
    return false;
  // Here x already is the longitude and y the latitude, in degrees, so PROJ is not needed.
  if (p->type == LAT_LONG_PSEUDO_PROJECTION) {
    lat_deg = y;
    lon_deg = x;
    return true;
  }
  std::string def = definition(p);
  // An empty definition means an unsupported type, and a NaN parameter shows up as "nan" in the
  // text; both stop here, before PROJ parses anything.
  if (def.empty() || def.find("nan") != std::string::npos)
    return false;
  // The context is declared before the transformation so that it is destroyed after it, as PROJ
  // requires.
  std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> ctx(proj_context_create(),
                                                                   proj_context_destroy);
  if (!ctx)
    return false;
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  std::unique_ptr<PJ, decltype(&proj_destroy)> pj(proj_create(ctx.get(), def.c_str()),
                                                  proj_destroy);
  if (!pj)
    return false;
  PJ_COORD c = proj_coord(x, y, 0, 0);
  PJ_COORD r = proj_trans(pj.get(), PJ_INV, c);
  // PROJ marks a failed point with HUGE_VAL.
  if (!std::isfinite(r.lp.lam) || !std::isfinite(r.lp.phi) || r.lp.lam == HUGE_VAL)
    return false;
  // PROJ gives radians for this inverse; the factor is 180/pi, so 0.5 becomes about 28.65 degrees.
  lat_deg = r.lp.phi * 57.29577951308232;
  lon_deg = r.lp.lam * 57.29577951308232;
  return true;
}

} // namespace qor_text
