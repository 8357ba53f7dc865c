// Map projections: datum and spheroid tables, PROJ definitions built from
// the parameter records, and the forward and inverse transformations.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "qor_meta.h"

#include "proj_adapter_internal.h"
#include "proj_internal.h"

namespace {

// Passed as a height to say that there is none. In an array only the first element is checked for
// it.
constexpr double kNoHeight = QOR_PROJ_NO_HEIGHT;
// The zone of a record that is described by its central meridian instead. It has to equal the
// value that the option parser stores.
constexpr int kUnsetInt = -999999999;

// The height used when the caller gives none.
double sHeight = 0.0;

// ---- tables ------------------------------------------------------------------

struct DatumEntry {
  // Shows which enumerator a row belongs to. The lookups go by position and do not read it, so a
  // row out of order would silently return another datum's data.
  datum_type_t datum;
  // Returned by datum_toString, compared by getDatum and written to projection files.
  const char *keyword;
  // UNKNOWN_SPHEROID where no spheroid is assigned; spheroid_axes_lengths then reports NaN for
  // both axes.
  spheroid_type_t spheroid;
  // The value for "+datum=", or "UNKNOWN" where the datum has no such name.
  const char *proj_name;
};

// Indexed by the datum value; covers every enumerator.
constexpr std::array<DatumEntry, 14> kDatums{{
    {EGM96_DATUM, "EGM96", UNKNOWN_SPHEROID, "UNKNOWN"},
    {ED50_DATUM, "ED50", INTERNATIONAL1924_SPHEROID, "ED50"},
    {ETRF89_DATUM, "ETRF89", UNKNOWN_SPHEROID, "UNKNOWN"},
    {ETRS89_DATUM, "ETRS89", UNKNOWN_SPHEROID, "UNKNOWN"},
    {ITRF97_DATUM, "ITRF97", GRS1980_SPHEROID, "ITRF97"},
    {NAD27_DATUM, "NAD27", CLARKE1866_SPHEROID, "NAD27"},
    {NAD83_DATUM, "NAD83", GRS1980_SPHEROID, "NAD83"},
    {WGS72_DATUM, "WGS72", UNKNOWN_SPHEROID, "UNKNOWN"},
    {WGS84_DATUM, "WGS84", WGS84_SPHEROID, "WGS84"},
    {TOKYO_DATUM, "TOKYO", UNKNOWN_SPHEROID, "UNKNOWN"},
    {JGD2000_DATUM, "JGD2000", UNKNOWN_SPHEROID, "UNKNOWN"},
    {HUGHES_DATUM, "HUGHES", HUGHES_SPHEROID, "HUGHES"},
    {SAD69_DATUM, "SAD69", GRS1967_SPHEROID, "SAD69"},
    {UNKNOWN_DATUM, "UNKNOWN", UNKNOWN_SPHEROID, "UNKNOWN"},
}};

// Semi-major axis a and semi-minor axis b, in metres. NaN marks spheroids whose lengths are not
// known here, and for the two spheres a equals b.
struct SpheroidEntry {
  const char *keyword;
  double a, b;
};

constexpr double kNaN = __builtin_nan("");

// Indexed by the spheroid value; covers every enumerator.
constexpr std::array<SpheroidEntry, 19> kSpheroids{{
    {"BESSEL", 6377397.155, 6356078.962818189},
    {"CLARKE1866", 6378206.4, 6356583.799998981},
    {"CLARKE1880", 6378249.138, 6356514.959422607},
    {"GEM6", 6378144.0, 6356759.2747462755},
    {"GEM10C", 6378137.0, 6356752.314140284},
    {"GRS1967", 6378160.0, 6356774.516090714},
    {"GRS1980", 6378137.0, 6356752.314140284},
    {"INTERNATIONAL1924", 6378388.0, 6356911.9461279465},
    {"INTERNATIONAL1967", 6378160.0, 6356774.719195306},
    {"ITRF97", kNaN, kNaN},
    {"WGS66", kNaN, kNaN},
    {"WGS72", 6378135.0, 6356750.520016094},
    {"WGS84", 6378137.0, 6356752.314247833},
    {"HUGHES", 6378273.0, 6356889.448919488},
    {"TOKYO", 6377397.155, 6356078.962832441},
    {"JGD2000", 6378137.0, 6356752.314140356},
    {"SINUSOIDAL_SPHERE", 6371007.181, 6371007.181},
    {"AUTHALIC_SPHERE", 6371228.0, 6371228.0},
    {"???", kNaN, kNaN},
}};

// Explicit ellipsoids written as "+a=... +rf=...".
struct Ellipsoid {
  // rf is the reciprocal flattening, from which b = a * (1 - 1 / rf). For the Hughes values,
  // 6378273 / 298.27942 is about 21383.55, which gives b of about 6356889.45, in line with the
  // HUGHES row of the spheroid table.
  double a, rf;
};
constexpr Ellipsoid kHughes{6378273.0, 298.2794189453125};
constexpr Ellipsoid kItrf97Utm{6378136.0, 298.2528076171875};
constexpr Ellipsoid kGrs80Like{6378137.0, 298.2572326660156};
constexpr Ellipsoid kSad69Albers{6378160.0, 298.2471618652344};
constexpr Ellipsoid kEd50{6378388.0, 297.0};

// The datums that are written as "+datum=NAME". For the others a description spells out an
// ellipsoid, comes back without one, or is refused, depending on the projection.
bool is_three_datum(datum_type_t d) {
  return d == WGS84_DATUM || d == NAD27_DATUM || d == NAD83_DATUM;
}

// An unset value is not replaced: a NaN goes into the definition as "nan". Missing angles must
// therefore be filled in before a description is built.
std::string f(double v) {
  return proj_number(v);
}

// Unset false eastings and northings count as 0.
std::string fe(double v) {
  return proj_number(std::isnan(v) ? 0.0 : v);
}

// For kEd50 this gives "+a=6378388 +rf=297".
std::string ellps(const Ellipsoid &e) {
  return "+a=" + f(e.a) + " +rf=" + f(e.rf);
}

std::string datum_part(datum_type_t d) {
  return std::string("+datum=") + datum_proj_name(d);
}

// Moves a longitude off a UTM zone boundary (toward zero).
double off_zone_boundary(double lon) {
  // Close means within 0.00001 of a zone width, which is 0.00006 degrees. 180 becomes 179.99999
  // and falls in zone 60 instead of 61, -180 becomes -179.99999 and falls in zone 1, and 0 moves
  // east, into zone 31.
  if (std::fabs(lon / 6.0 - std::round(lon / 6.0)) < 0.00001)
    lon += lon > 0 ? -0.00001 : 0.00001;
  return lon;
}

// Reports misuse by the calling code, as opposed to bad data. The abort keeps the noreturn promise
// should the error function ever come back.
[[noreturn]] void programming_error(const char *what) {
  qorPrintError("Programming error in the projection functions: %s\n", what);
  std::abort(); // not reached
}

// Checks the output rules and allocates what the caller left NULL. Returns
// whether the heights are given (then *z_out holds them).
bool prepare_outputs(const double *height, double **a_out, double **b_out, double **z_out, long n,
                     double *&tmp_height) {
  if (n < 0)
    programming_error("negative point count");
  // The first element decides for the whole array, so an array cannot mix real heights with the
  // no-height marker. With no points the heights count as not given.
  bool have_heights = height && n > 0 && height[0] != kNoHeight;
  // Room for at least one value, so that an empty request does not ask for zero bytes.
  size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 1);
  if (have_heights) {
    if (!a_out || !b_out || !z_out)
      programming_error("heights given but an output is missing");
    // Mixing caller buffers with new ones is refused, since the caller could not easily tell which
    // of them to free.
    bool none = !*a_out && !*b_out && !*z_out;
    bool all = *a_out && *b_out && *z_out;
    if (!none && !all)
      programming_error("heights given: the three outputs must be all NULL or all set");
    // The new arrays belong to the caller, even when the transformation fails afterwards.
    if (none) {
      *a_out = static_cast<double *>(MALLOC(bytes));
      *b_out = static_cast<double *>(MALLOC(bytes));
      *z_out = static_cast<double *>(MALLOC(bytes));
    }
    // PROJ changes heights in place, so it works on a copy unless the caller passed the same array
    // as input and output. memmove also copes with arrays that partly overlap.
    if (*z_out != height)
      std::memmove(*z_out, height, sizeof(double) * static_cast<size_t>(n));
    tmp_height = nullptr;
    return true;
  }
  // Without input heights there is nothing to return, so a buffer passed for them is a mistake. A
  // z_out that points to NULL is accepted and stays NULL.
  if (z_out && *z_out)
    programming_error("no heights given but a height output was passed");
  if (!a_out || !b_out)
    programming_error("an output is missing");
  // As with heights, the buffers come either all from the caller or all from here.
  if ((*a_out == nullptr) != (*b_out == nullptr))
    programming_error("the two outputs must be both NULL or both set");
  if (!*a_out) {
    *a_out = static_cast<double *>(MALLOC(bytes));
    *b_out = static_cast<double *>(MALLOC(bytes));
  }
  // Every point gets the average height; a zero height is what PROJ assumes
  // without a height array, so none is needed then.
  double h = std::isnan(sHeight) ? 0.0 : sHeight;
  // Non-NULL only when a non-zero average height applies. transform_points takes the array over
  // and frees it.
  tmp_height = nullptr;
  if (h != 0.0) {
    tmp_height = static_cast<double *>(MALLOC(bytes));
    for (long i = 0; i < n; ++i)
      tmp_height[i] = h;
  }
  return false;
}

const char *const kGeographic = "+proj=latlong +datum=WGS84";

// Transforms n points in place between WGS84 latitude/longitude (radians)
// and the definition, forward or inverse; the texts are the endings of the
// messages of each direction. 1 on success, 0 (with a warning) when PROJ
// could not transform a point; a definition PROJ cannot open is fatal.
struct WorkerTexts {
  const char *geographic_init; // ending of the fatal text when WGS84 cannot be opened
  const char *output_init;     // ... when the definition cannot be opened
  const char *transformation;  // ending of the warning of a failed transformation
  bool show_definition;        // print the definition before the fatal text
};

// x holds longitudes and y latitudes on the geographic side, and the arrays are overwritten with
// the result. z may be NULL, which stands for zero heights.
int transform_points(const std::string &definition, bool forward, long n, double *x, double *y,
                     double *z, double *tmp_height, const WorkerTexts &texts) {
  qor_pj *geo = qor_pj_init_plus(kGeographic);
  if (!geo)
    qorPrintError("libproj Error: %s%s", qor_pj_strerrno(qor_pj_errno()).c_str(),
                  texts.geographic_init);
  qor_pj *out = qor_pj_init_plus(definition.c_str());
  if (!out) {
    // The text is taken before the cleanup, so that freeing cannot disturb the error number.
    std::string text = qor_pj_strerrno(qor_pj_errno());
    qor_pj_free(geo);
    FREE(tmp_height);
    if (texts.show_definition)
      printf("proj: %s\n", definition.c_str());
    qorPrintError("libproj Error: %s%s", text.c_str(), texts.output_init);
  }
  int ok = 1;
  // Both directions use the same two definitions and only swap source and target. The 1 after n is
  // the step between points: the coordinates lie next to each other in their arrays.
  if (int err = forward ? qor_pj_transform(geo, out, n, 1, x, y, z)
                        : qor_pj_transform(out, geo, n, 1, x, y, z)) {
    qorPrintWarning("libproj error: %s%s", qor_pj_strerrno(err).c_str(), texts.transformation);
    // The arrays are not restored after a failure, so their contents should not be used when the
    // result is 0.
    ok = 0;
  }
  qor_pj_free(geo);
  qor_pj_free(out);
  FREE(tmp_height);
  return ok;
}

// Forward worker: WGS84 latitude/longitude (radians) to the definition.
int project_worker_arr(const std::string &definition, const double *lat, const double *lon,
                       const double *height, double **x_out, double **y_out, double **z_out,
                       long n) {
  double *tmp_height = nullptr;
  // Must run before the output pointers are read, because it may allocate the arrays they point
  // to.
  bool have_heights = prepare_outputs(height, x_out, y_out, z_out, n, tmp_height);
  double *x = *x_out;
  double *y = *y_out;
  // Caller heights are transformed and returned through z_out. The average height only takes part
  // in the transformation and is then dropped with the temporary array.
  double *z = have_heights ? *z_out : tmp_height;
  // The outputs may be the input arrays themselves as long as x shares with lon and y with lat.
  // Crossed over, the first assignment would destroy the latitude before it is read.
  for (long i = 0; i < n; ++i) {
    x[i] = lon[i];
    y[i] = lat[i];
  }
  static const WorkerTexts texts = {" (initializing geographic projection)\n",
                                    " (initializing output projection)\n",
                                    " (projection transformation)\n", true};
  return transform_points(definition, true, n, x, y, z, tmp_height, texts);
}

// Inverse worker: the definition to WGS84 latitude/longitude (radians).
int project_worker_arr_inv(const std::string &definition, const double *x, const double *y,
                           const double *z, double **lat_out, double **lon_out, double **height_out,
                           long n) {
  double *tmp_height = nullptr;
  // The outputs go in as longitude, latitude, height; the checks treat the first two alike, so
  // their order does not matter.
  bool have_heights = prepare_outputs(z, lon_out, lat_out, height_out, n, tmp_height);
  double *lat = *lat_out;
  double *lon = *lon_out;
  double *h = have_heights ? *height_out : tmp_height;
  // Mirrors the forward copy: lat may share memory with y and lon with x, but not the other way
  // round.
  for (long i = 0; i < n; ++i) {
    lat[i] = y[i];
    lon[i] = x[i];
  }
  static const WorkerTexts texts = {" (initializing inverse geographic projection)\n",
                                    "\n (initializing inverse output projection)\n",
                                    " (inverse projection transformation)\n", false};
  // Longitude goes first, because PROJ takes it as x.
  return transform_points(definition, false, n, lon, lat, h, tmp_height, texts);
}

// Single points: the caller's own variables serve as one-element arrays.
int forward_point(const std::string &def, double lat, double lon, double height, double *x,
                  double *y, double *z) {
  // The workers take pointers to array pointers. These locals supply them, and because they are
  // already set nothing is allocated; x and y must therefore not be NULL.
  double *xo = x, *yo = y;
  if (height != kNoHeight) {
    // With a height given, prepare_outputs insists on all three outputs. The dummy stands in when
    // the caller does not want the height back.
    double dummy = 0.0;
    double *zo = z ? z : &dummy;
    return project_worker_arr(def, &lat, &lon, &height, &xo, &yo, &zo, 1);
  }
  // Without a height *z is left as it was, even if the average height takes part in the
  // transformation.
  return project_worker_arr(def, &lat, &lon, nullptr, &xo, &yo, nullptr, 1);
}

int inverse_point(const std::string &def, double x, double y, double z, double *lat, double *lon,
                  double *height) {
  double *la = lat, *lo = lon;
  if (z != kNoHeight) {
    double dummy = 0.0;
    double *ho = height ? height : &dummy;
    return project_worker_arr_inv(def, &x, &y, &z, &la, &lo, &ho, 1);
  }
  return project_worker_arr_inv(def, &x, &y, nullptr, &la, &lo, nullptr, 1);
}

// Ends the program instead of returning an error. It is used only by the forward array functions
// of the projections whose family line names it; single points and inverse calls are not checked.
void dateline_guard(const double *lon, long n, const char *kind) {
  if (longitudes_cross_dateline(lon, n))
    qorPrintError("Projection problem: Image crosses the dateline.\n"
                  "%s projection does not handle this case well.\n",
                  kind);
}

// The description texts, one per kind (and per thread: several threads may
// project at once).
thread_local std::string g_utm_desc, g_ps_desc, g_lamaz_desc, g_lamcc_desc, g_albers_desc,
    g_mer_desc, g_eqr_desc, g_eqc_desc, g_sin_desc, g_ease_desc, g_pseudo_desc;

} // namespace

// ---- helpers shared with the other projection sources ----------------------

std::string proj_number(double value) {
  // Handled apart from the conversion so that the spelling does not depend on the library. The
  // sign bit of a NaN is kept.
  if (std::isnan(value))
    return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  char buf[512];
  // Without a precision to_chars gives the shortest text that reads back as the same double: 0.1
  // becomes "0.1" and 6378137.0 becomes "6378137". Fixed notation rules out exponents, and even
  // the smallest doubles fit into the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// The range check covers values cast from integers, which may lie outside the enumeration.
const char *datum_proj_name(datum_type_t datum) {
  int d = static_cast<int>(datum);
  if (d < 0 || d >= static_cast<int>(kDatums.size()))
    return "UNKNOWN";
  return kDatums[static_cast<size_t>(d)].proj_name;
}

bool longitudes_cross_dateline(const double *lon, long n) {
  // The points cross the date line when they lie closer together measured
  // across it than measured across Greenwich: the longitude span in
  // [-180, 180) against the span with the western longitudes moved by +360.
  // A scene over Greenwich (both signs near 0) and a global grid do not
  // cross; a wide polar scene from 165E to 165W does. Points on the date
  // line itself (+-180) belong to neither side, so a tile that ends at 180
  // does not cross. Points all on one side never cross: moving them all by
  // +360 changes their span only by rounding, which must not decide. A
  // crossing must also win by more than rounding.
  constexpr double kOnTheLine = 1e-12;
  // A global grid from -179 to 179 degrees in steps of one spans 358 measured across Greenwich and
  // 359 the other way, from 0 to 359, so it does not cross. The margin settles near ties in favour
  // of not crossing.
  constexpr double kRounding = 1e-9;
  double min1 = INFINITY, max1 = -INFINITY, min2 = INFINITY, max2 = -INFINITY;
  for (long i = 0; i < n; ++i) {
    // Points without a usable longitude take no part. If none are left, the result is false.
    if (!std::isfinite(lon[i]))
      continue;
    // Brings any number of full turns back to one range, so 190 degrees counts as -170.
    double l = std::remainder(lon[i], 2.0 * M_PI); // [-pi, pi]
    if (std::fabs(std::fabs(l) - M_PI) <= kOnTheLine)
      continue;
    // For 170 and -170 degrees the plain span is 340; shifted, the points are 170 and 190 with a
    // span of 20, so the set crosses. For -10 and 10 it is 20 against 340, so it does not.
    double shifted = l < 0.0 ? l + 2.0 * M_PI : l;
    min1 = std::min(min1, l);
    max1 = std::max(max1, l);
    min2 = std::min(min2, shifted);
    max2 = std::max(max2, shifted);
  }
  // The first test catches the case where no point was counted, as the minimum is then still
  // infinite. The other two demand at least one point strictly on each side of Greenwich.
  if (!(max1 >= min1) || min1 >= 0.0 || max1 <= 0.0)
    return false;
  return max2 - min2 < max1 - min1 - kRounding;
}

// ---- descriptions ------------------------------------------------------------

const char *utm_projection_description(project_parameters_t *pps, datum_type_t datum) {
  const proj_utm &p = pps->utm;
  std::string &d = g_utm_desc;
  // A known zone takes precedence over the central meridian. Zone 6 with WGS84 gives "+proj=utm
  // +zone=6 +datum=WGS84".
  if (p.zone != kUnsetInt) {
    // The hemisphere is not stored in the record but read from the false northing. The comparison
    // is exact, so only 10000000 itself selects the south.
    std::string south = p.false_northing == 10000000.0 ? "+south " : "";
    std::string head = "+proj=utm +zone=" + std::to_string(p.zone) + " " + south;
    if (is_three_datum(datum))
      d = head + datum_part(datum);
    else if (datum == ITRF97_DATUM)
      d = head + ellps(kItrf97Utm);
    else if (datum == HUGHES_DATUM)
      d = head + ellps(kHughes);
    else
      d.clear();
  } else {
    // PROJ derives the zone from this longitude, so a value on the boundary between two zones is
    // first moved into one of them.
    std::string head = "+proj=utm +lon_0=" + f(off_zone_boundary(p.lon0)) + " ";
    if (is_three_datum(datum))
      d = head + datum_part(datum);
    else if (datum == ITRF97_DATUM)
      d = head + ellps(kItrf97Utm);
    else if (datum == HUGHES_DATUM)
      d = head + ellps(kHughes);
    else
      d.clear();
  }
  return d.c_str();
}

const char *ps_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_ps &p = pps->ps;
  // The pole flag alone fixes the latitude of origin at 90 or -90. The standard parallel goes in
  // separately as the latitude of true scale, and its sign is not checked against the pole.
  std::string head = std::string("+proj=stere +lat_0=") + (p.is_north_pole ? "90" : "-90") +
                     " +lat_ts=" + f(p.slat) + " +lon_0=" + f(p.slon) + " +k_0=" + f(1.0) +
                     " +x_0=" + fe(p.false_easting) + " +y_0=" + fe(p.false_northing) + " ";
  std::string &d = g_ps_desc;
  if (is_three_datum(datum))
    d = head + datum_part(datum);
  else if (datum == HUGHES_DATUM)
    d = head + ellps(kHughes);
  else
    d.clear();
  return d.c_str();
}

namespace {
// ED50, HUGHES and SAD69 ellipsoids of the conic and azimuthal kinds.
bool other_ellipsoid(datum_type_t datum, bool albers, Ellipsoid &e) {
  // Returns false and leaves e alone for any other datum. The albers flag makes a difference for
  // SAD69 only.
  switch (datum) {
  case ED50_DATUM:
    e = kEd50;
    return true;
  case HUGHES_DATUM:
    e = kHughes;
    return true;
  case SAD69_DATUM:
    e = albers ? kSad69Albers : kGrs80Like;
    return true;
  default:
    return false;
  }
}
} // namespace

const char *lamaz_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_lamaz &p = pps->lamaz;
  // The centre must be filled in by now. The option parser leaves an omitted latitude as NaN, and
  // it would appear here as "nan".
  std::string head = "+proj=laea +lat_0=" + f(p.center_lat) + " +lon_0=" + f(p.center_lon) +
                     " +x_0=" + fe(p.false_easting) + " +y_0=" + fe(p.false_northing) + " ";
  std::string &d = g_lamaz_desc;
  Ellipsoid e{};
  if (is_three_datum(datum))
    d = head + datum_part(datum);
  else if (other_ellipsoid(datum, false, e))
    d = head + ellps(e);
  else
    d.clear();
  return d.c_str();
}

const char *lamcc_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_lamcc &p = pps->lamcc;
  // As with the azimuthal kind, a latitude of origin that the option parser left open must be set
  // before this point.
  std::string head = "+proj=lcc +lat_1=" + f(p.plat1) + " +lat_2=" + f(p.plat2) +
                     " +lat_0=" + f(p.lat0) + " +lon_0=" + f(p.lon0) +
                     " +x_0=" + fe(p.false_easting) + " +y_0=" + fe(p.false_northing) + " ";
  std::string &d = g_lamcc_desc;
  Ellipsoid e{};
  if (is_three_datum(datum))
    d = head + datum_part(datum);
  else if (other_ellipsoid(datum, false, e))
    d = head + ellps(e);
  else
    d.clear();
  return d.c_str();
}

const char *albers_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_albers &p = pps->albers;
  // No blank at the end, unlike the other kinds, because this text can be returned as it is when
  // the datum has no case below.
  std::string head = "+proj=aea +lat_1=" + f(p.std_parallel1) + " +lat_2=" + f(p.std_parallel2) +
                     " +lat_0=" + f(p.orig_latitude) + " +lon_0=" + f(p.center_meridian) +
                     " +x_0=" + fe(p.false_easting) + " +y_0=" + fe(p.false_northing);
  std::string &d = g_albers_desc;
  Ellipsoid e{};
  if (is_three_datum(datum))
    d = head + " " + datum_part(datum);
  else if (other_ellipsoid(datum, true, e))
    d = head + " " + ellps(e);
  else
    d = head; // PROJ's default ellipsoid
  return d.c_str();
}

const char *mer_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_mer &p = pps->mer;
  std::string head = "+proj=merc +lat_ts=" + f(p.standard_parallel) +
                     " +lon_0=" + f(p.central_meridian) + " +x_0=" + fe(p.false_easting) +
                     " +y_0=" + fe(p.false_northing) + " ";
  std::string &d = g_mer_desc;
  // Two datums only. The rest end in a fatal error and not in an empty text, so the buffer is
  // never returned with the description of an earlier call.
  if (datum == WGS84_DATUM)
    d = head + datum_part(datum);
  else if (datum == ITRF97_DATUM)
    d = head + ellps(kGrs80Like);
  else
    qorPrintError("Datum (%s) not supported with this Mercator projection!\n",
                  datum_proj_name(datum));
  return d.c_str();
}

const char *eqr_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_eqr &p = pps->eqr;
  // The latitude of origin goes in as the latitude of true scale, not as "+lat_0".
  std::string head = "+proj=eqc +lat_ts=" + f(p.orig_latitude) +
                     " +lon_0=" + f(p.central_meridian) + " +x_0=" + fe(p.false_easting) +
                     " +y_0=" + fe(p.false_northing) + " ";
  std::string &d = g_eqr_desc;
  if (datum == WGS84_DATUM)
    d = head + datum_part(datum);
  else if (datum == ITRF97_DATUM)
    d = head + ellps(kGrs80Like);
  else
    qorPrintError("Datum (%s) not supported for Equirectangular projection!\n",
                  datum_proj_name(datum));
  return d.c_str();
}

const char *eqc_projection_desc(project_parameters_t *pps, datum_type_t datum) {
  const proj_eqc &p = pps->eqc;
  std::string &d = g_eqc_desc;
  if (datum != WGS84_DATUM)
    qorPrintError("Datum (%s) not supported for Equidistant projection!\n", datum_proj_name(datum));
  // Takes no false easting or northing, and writes the datum without further cases because only
  // WGS84 gets this far.
  d = "+proj=eqc +lat_ts=" + f(p.orig_latitude) + " +lon_0=" + f(p.central_meridian) + " " +
      datum_part(datum);
  return d.c_str();
}

const char *sin_projection_desc(project_parameters_t *pps, datum_type_t) {
  const proj_sin &p = pps->sin;
  // The datum argument is ignored: the shape is a sphere with the radius from the record, given as
  // both axes. The radius has no default, so an unset one ends up in the text.
  g_sin_desc = "+proj=sinu +lon_0=" + f(p.longitude_center) + " +x_0=" + fe(p.false_easting) +
               " +y_0=" + fe(p.false_northing) + " +a=" + f(p.sphere) + " +b=" + f(p.sphere) +
               " +units=m";
  return g_sin_desc.c_str();
}

const char *ease_global_projection_desc(project_parameters_t *pps, datum_type_t) {
  const proj_cea &p = pps->cea;
  // Works on a sphere from the record as well and ignores the datum, which is a parameter only so
  // that all these functions are called alike.
  g_ease_desc = "+proj=cea +lon_0=" + f(p.central_meridian) + " +lat_ts=" + f(p.standard_parallel) +
                " +x_0=" + fe(p.false_easting) + " +y_0=" + fe(p.false_northing) +
                " +a=" + f(p.sphere) + " +b=" + f(p.sphere) + " +units=m";
  return g_ease_desc.c_str();
}

const char *pseudo_projection_desc(datum_type_t datum) {
  // Hughes is the one datum that is refused. The check ends the call before the stored text is
  // changed.
  require_function(__FILE__, __LINE__, datum != HUGHES_DATUM, "datum != HUGHES_DATUM",
                   "Using a Hughes-1980 ellipsoid with a pseudo lat/long projection\n"
                   "is not supported.\n");
  g_pseudo_desc = std::string("+proj=latlong ") + datum_part(datum);
  return g_pseudo_desc.c_str();
}

// ---- the transformation families -----------------------------------------------

#define QOR_DEFINE_FAMILY(name, DESC, GUARD)                                                       \
  int project_##name(project_parameters_t *pps, double lat, double lon, double height, double *x,  \
                     double *y, double *z, datum_type_t datum) {                                   \
    return forward_point(DESC, lat, lon, height, x, y, z);                                         \
  }                                                                                                \
  int project_##name##_inv(project_parameters_t *pps, double x, double y, double z, double *lat,   \
                           double *lon, double *height, datum_type_t datum) {                      \
    return inverse_point(DESC, x, y, z, lat, lon, height);                                         \
  }                                                                                                \
  int project_##name##_arr(project_parameters_t *pps, double *lat, double *lon, double *height,    \
                           double **projX, double **projY, double **projZ, long length,            \
                           datum_type_t datum) {                                                   \
    GUARD;                                                                                         \
    return project_worker_arr(DESC, lat, lon, height, projX, projY, projZ, length);                \
  }                                                                                                \
  int project_##name##_arr_inv(project_parameters_t *pps, double *x, double *y, double *z,         \
                               double **lat, double **lon, double **height, long length,           \
                               datum_type_t datum) {                                               \
    return project_worker_arr_inv(DESC, x, y, z, lat, lon, height, length);                        \
  }

// Expands to a statement without effect, so that the macro body stays valid for projections that
// need no check.
#define NO_GUARD (void)0

// Each line defines four functions, here project_utm, project_utm_inv, project_utm_arr and
// project_utm_arr_inv. The description and guard are pasted in as text and use the parameter names
// pps, datum, lon and length, which must not be renamed in the macro. The returned text is copied
// into a std::string for the call, so a later description cannot change it midway. Angles are in
// radians.
QOR_DEFINE_FAMILY(utm, utm_projection_description(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(ps, ps_projection_desc(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(albers, albers_projection_desc(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(lamcc, lamcc_projection_desc(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(lamaz, lamaz_projection_desc(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(mer, mer_projection_desc(pps, datum), dateline_guard(lon, length, "Mercator"))
QOR_DEFINE_FAMILY(eqr, eqr_projection_desc(pps, datum),
                  dateline_guard(lon, length, "Equi-rectangular"))
QOR_DEFINE_FAMILY(eqc, eqc_projection_desc(pps, datum), dateline_guard(lon, length, "Equidistant"))
QOR_DEFINE_FAMILY(sin, sin_projection_desc(pps, datum), dateline_guard(lon, length, "Sinusoidal"))
QOR_DEFINE_FAMILY(ease_global, ease_global_projection_desc(pps, datum), NO_GUARD)
QOR_DEFINE_FAMILY(pseudo, ((void)pps, pseudo_projection_desc(datum)), NO_GUARD)

#undef QOR_DEFINE_FAMILY
#undef NO_GUARD

// ---- further operations -----------------------------------------------------------

void project_set_avg_height(double height) {
  // Applies to later calls that pass no heights, in both directions; NaN counts as 0. The value is
  // shared by all threads, unlike the description texts, so set it before projecting in parallel.
  sHeight = height;
}

// Takes degrees, not radians. For -147.5 the sum is 32.5 / 6 + 1 = 6.42, which is cut to zone 6.
// Longitudes are not wrapped: 190 gives 62.
int utm_zone(double lon) {
  lon = off_zone_boundary(lon);
  const double zone = (lon + 180.0) / 6.0 + 1.0;
  // A longitude that is not a number (or beyond any int zone) has no zone.
  if (!(std::fabs(zone) < 2147483647.0))
    return -999999999;
  return static_cast<int>(zone);
}

// Tells whether PROJ can convert a WGS84 point, in degrees, to NAD27. 1 means it can and 0 means
// that PROJ reported a grid error; other errors are fatal.
int test_nad27(double lat, double lon) {
  std::string def = "+proj=utm +zone=" + std::to_string(utm_zone(lon)) + " +datum=NAD27";
  qor_pj *geo = qor_pj_init_plus(kGeographic);
  // Skipped when the geographic definition failed, so that the error reported is the one from the
  // first failure.
  qor_pj *nad = geo ? qor_pj_init_plus(def.c_str()) : nullptr;
  if (!geo || !nad) {
    std::string text = qor_pj_strerrno(qor_pj_errno());
    qor_pj_free(geo);
    qorPrintError("libproj Error: %s (test_nad27)\n", text.c_str());
  }
  // PROJ expects radians with the longitude first. Only the error code matters here; the
  // transformed coordinates are discarded.
  double x = lon * M_PI / 180.0, y = lat * M_PI / 180.0, z = 0.0;
  int err = qor_pj_transform(geo, nad, 1, 1, &x, &y, &z);
  qor_pj_free(geo);
  qor_pj_free(nad);
  if (err == 0)
    return 1;
  if (qor_pj_is_grid_error(err))
    return 0;
  qorPrintError("libproj Error: %s (test_nad27)\n", qor_pj_strerrno(err).c_str());
  return 0; // not reached
}

// NAD83 gives GRS1980_SPHEROID, for example. Values outside the table are treated like a datum
// without a spheroid.
spheroid_type_t datum_spheroid(datum_type_t datum) {
  int d = static_cast<int>(datum);
  if (d < 0 || d >= static_cast<int>(kDatums.size()))
    return UNKNOWN_SPHEROID;
  return kDatums[static_cast<size_t>(d)].spheroid;
}

void spheroid_axes_lengths(spheroid_type_t spheroid, double *semi_major, double *semi_minor) {
  int s = static_cast<int>(spheroid);
  // NaN is the answer for a spheroid outside the table as well as for one listed without lengths,
  // so callers need a single isnan check.
  double a = kNaN, b = kNaN;
  if (s >= 0 && s < static_cast<int>(kSpheroids.size())) {
    a = kSpheroids[static_cast<size_t>(s)].a;
    b = kSpheroids[static_cast<size_t>(s)].b;
  }
  // Either pointer may be NULL when only one axis is wanted.
  if (semi_major)
    *semi_major = a;
  if (semi_minor)
    *semi_minor = b;
}

const char *datum_toString(datum_type_t datum) {
  int d = static_cast<int>(datum);
  if (d < 0 || d >= static_cast<int>(kDatums.size()))
    return "???";
  return kDatums[static_cast<size_t>(d)].keyword;
}

const char *spheroid_toString(spheroid_type_t spheroid) {
  int s = static_cast<int>(spheroid);
  if (s < 0 || s > static_cast<int>(AUTHALIC_SPHERE))
    return "???";
  return kSpheroids[static_cast<size_t>(s)].keyword;
}

datum_type_t getDatum(const char *name) {
  if (!name)
    return UNKNOWN_DATUM;
  // Compares without regard to case and only against the datums in this list, not against the
  // whole table. A name that is not found and a NULL name both give UNKNOWN_DATUM.
  for (datum_type_t d :
       {EGM96_DATUM, ED50_DATUM, ETRF89_DATUM, ETRS89_DATUM, ITRF97_DATUM, NAD27_DATUM, NAD83_DATUM,
        WGS72_DATUM, WGS84_DATUM, HUGHES_DATUM, SAD69_DATUM}) {
    if (strcasecmp(name, datum_toString(d)) == 0)
      return d;
  }
  return UNKNOWN_DATUM;
}
