// GeoTIFF geo keys: classification of a file (map-projected or geographic,
// pixels as areas or points, units), the UTM citations of the system's older
// exports, the projection parameters of the supported coordinate
// transformations, the datum, and the sanity checks of a projection block.

#include "geotiff_internal.h"

#include <geokeys.h>
#include <geovalues.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "spheroid_fit.h"

namespace {

// Searched for with strstr in vintage_utm_citation_to_pcs, so the match is case-sensitive and the
// text may stand anywhere in the citation. Changing a letter here would stop older exports from
// being recognised as UTM files.
constexpr const char *kMakerName = "QuellhavenRemoteSensingCo";

bool is_nan(double v) {
  return std::isnan(v);
}

// Both ends are inclusive and NaN is out of range. check_projection_parameters relies on this: a
// parameter that param() could not find arrives as NaN and is refused by the same test as one that
// is too large.
bool in_range(double v, double lo, double hi) {
  return !std::isnan(v) && v >= lo && v <= hi;
}

// Zero and NaN both give 'S', because neither compares greater than 0. A block whose latitude of
// origin is the equator is therefore marked south.
char hem_of(double lat) {
  return lat > 0.0 ? 'N' : 'S';
}

// Works on its own copy and changes bytes one for one, so the result has the length of the input.
// citation_value depends on that when it uses a position found in the upper-case text to cut the
// original. The unsigned char cast is needed because toupper is undefined for negative values,
// which bytes above 127 are where char is signed.
std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A datum code of the keys that the table above does not hold, through
// PROJ's database: its record datum, or the end of the process naming it.
// UNKNOWN_DATUM when PROJ does not know the code either.
datum_type_t datum_of_code(int code, bool datum_code) {
  EpsgDatum d;
  // Two failures are kept apart here. A code PROJ does not know returns UNKNOWN_DATUM, so the
  // caller can go on to its next source. A code PROJ does know, but whose datum the record cannot
  // hold, ends the process in refuse_datum.
  if (!epsg_datum(code, datum_code, d))
    return UNKNOWN_DATUM;
  if (d.datum == UNKNOWN_DATUM)
    refuse_datum(epsg_datum_text(d));
  return d.datum;
}

// Datum from GeographicTypeGeoKey, then GeogGeodeticDatumGeoKey. A code
// outside the table is looked up by its definition: a datum the record
// cannot hold ends the process with its name.
datum_type_t datum_from_gcs_keys(GTIF *gtif) {
  // The geographic system is asked first and the datum key only if it settles nothing: when it is
  // absent, user-defined (32767) or unknown to PROJ. With 32767 here and 6267 in the datum key,
  // the result is NAD27_DATUM. The explicit cases answer without a PROJ lookup.
  if (const auto gcs = geokey_short(gtif, GeographicTypeGeoKey)) {
    switch (*gcs) {
    case 4267:
      return NAD27_DATUM;
    case 4030:
    case 4326:
      return WGS84_DATUM;
    case 4230:
      return ED50_DATUM;
    case 4291:
      return SAD69_DATUM;
    case 4269:
      return NAD83_DATUM;
    case 32767:
      break;
    default:
      if (const datum_type_t d = datum_of_code(*gcs, false); d != UNKNOWN_DATUM)
        return d;
    }
  }
  // Reached only without an answer from the geographic system. The codes here are datum codes, a
  // numbering of their own, hence the true passed to datum_of_code below.
  if (const auto d = geokey_short(gtif, GeogGeodeticDatumGeoKey)) {
    switch (*d) {
    case 6269:
      return NAD83_DATUM;
    case 6054:
      return HUGHES_DATUM;
    case 6267:
      return NAD27_DATUM;
    case 6326:
      return WGS84_DATUM;
    case 6655:
      return ITRF97_DATUM;
    case 32767:
      break;
    default:
      if (const datum_type_t datum = datum_of_code(*d, true); datum != UNKNOWN_DATUM)
        return datum;
    }
  }
  return UNKNOWN_DATUM;
}

// The datum the file's citations name ("Datum = ", "NAD = " or "GCS Name = "
// items, in any case, as IMAGINE and ESRI write them): NAD 83 (with its
// realisations, such as HARN), NAD 27 or WGS 84; UNKNOWN_DATUM for any other
// or none.
datum_type_t datum_from_citations(GTIF *gtif) {
  // The order is the priority: the citation of the geographic system speaks for the datum most
  // directly, so it is read before the general and the projected ones. The first recognised name
  // wins, and an item with an unrecognised value does not stop the search.
  for (int key : {GeogCitationGeoKey, GTCitationGeoKey, PCSCitationGeoKey}) {
    const auto text = geokey_ascii(gtif, key);
    if (!text)
      continue;
    for (const char *item : {"Datum", "NAD", "GCS Name"}) {
      const auto value = citation_value(*text, item);
      if (!value)
        continue;
      // Only letters and digits are kept, so that spelling variants compare equal:
      // "GCS_North_American_1983_HARN" becomes "GCSNORTHAMERICAN1983HARN". The marks are then
      // searched for anywhere in it, which lets prefixes such as GCS and suffixes such as HARN
      // pass.
      std::string letters;
      for (char c : upper(*value))
        if (std::isalnum(static_cast<unsigned char>(c)))
          letters += c;
      auto has = [&](const char *mark) { return letters.find(mark) != std::string::npos; };
      if (has("NAD83") || has("NAD1983") || has("NORTHAMERICAN1983"))
        return NAD83_DATUM;
      if (has("NAD27") || has("NAD1927") || has("NORTHAMERICAN1927"))
        return NAD27_DATUM;
      if (has("WGS84") || has("WGS1984"))
        return WGS84_DATUM;
    }
  }
  return UNKNOWN_DATUM;
}

// The whole datum chain: the two keys, then a user-defined Hughes ellipsoid,
// then WGS 84 with a warning. An ellipsoid the keys name (by code or by its
// axes) that is neither WGS 84, GRS 1980 nor Hughes has no datum in the
// record: it ends the process, since WGS 84 in its place would shift the
// image. A sphere is kept (with the warning) for the sinusoidal projection,
// which takes its radius as a parameter of its own.
datum_type_t datum_chain(GTIF *gtif, bool sphere_parameter = false) {
  datum_type_t datum = datum_from_gcs_keys(gtif);
  if (datum != UNKNOWN_DATUM)
    return datum;
  const auto ellipsoid = geokey_short(gtif, GeogEllipsoidGeoKey);
  // geokey_double also accepts SHORT keys and returns them as doubles, so a user-defined marker
  // stored in an axis key would arrive as 32767.0. It counts as absent here, otherwise it would be
  // taken for an axis length.
  auto present = [](const std::optional<double> &v) { return v && *v != 32767.0; };
  const auto a = geokey_double(gtif, GeogSemiMajorAxisGeoKey);
  const auto rf = geokey_double(gtif, GeogInvFlatteningGeoKey);
  const auto b = geokey_double(gtif, GeogSemiMinorAxisGeoKey);
  if (ellipsoid && *ellipsoid == 32767) {
    // Two of the three values fix an ellipsoid, so two must be present and two must match the
    // Hughes figures. A file with only the semi-major axis is not accepted as Hughes, however well
    // that axis agrees. The test applies only to an ellipsoid marked user-defined.
    const int have = present(a) + present(rf) + present(b);
    if (have >= 2) {
      const int match = (present(a) && std::fabs(*a - 6378273.0) < 1e-5) +
                        (present(rf) && std::fabs(*rf - 298.27941) < 1e-5) +
                        (present(b) && std::fabs(*b - 6356889.448919488) < 1e-5);
      if (match >= 2)
        return HUGHES_DATUM;
    }
  }
  // The ellipsoid's axes: its code's, else the keys'.
  double semi_major = NAN, semi_minor = NAN;
  std::string name;
  // The lookup sits inside the condition and fills the axes and the name as a side effect when it
  // succeeds. When it fails the name is emptied, and the refusal further down then says just
  // "ellipsoid".
  if (ellipsoid && *ellipsoid != 32767 && !epsg_ellipsoid(*ellipsoid, semi_major, semi_minor, name))
    name.clear();
  // The keys' axes count only when the code gave none. The semi-minor axis is preferred to the
  // inverse flattening when both are there. An inverse flattening of 0 stands for a sphere and
  // must not be divided by. For example a = 6378137 with 298.257223563 gives b = 6356752.314.
  if (std::isnan(semi_major) && present(a) && (present(b) || present(rf))) {
    semi_major = *a;
    semi_minor = present(b) ? *b : (*rf == 0.0 ? *a : *a * (1.0 - 1.0 / *rf));
  }
  // A datum the citations name (any case), where the ellipsoid agrees.
  const bool wgs84_axes =
      std::fabs(semi_major - 6378137.0) < 0.01 && std::fabs(semi_minor - 6356752.3142) < 0.01;
  // Like the WGS 84 test before it, this compares to within a centimetre. That tolerance lets GRS
  // 1980 pass as WGS 84, since their semi-minor axes differ by about 0.1 mm. With unknown axes
  // both tests are false, because comparisons with NaN fail, and unknown_axes below covers that
  // case.
  const bool clarke_1866_axes =
      std::fabs(semi_major - 6378206.4) < 0.01 && std::fabs(semi_minor - 6356583.8) < 0.01;
  const bool unknown_axes = !std::isfinite(semi_major) || !std::isfinite(semi_minor);
  const datum_type_t cited = datum_from_citations(gtif);
  // A citation is free text, so it is believed only when the ellipsoid supports it or nothing is
  // known of the ellipsoid. A file citing NAD 27 on WGS 84 axes is not taken for NAD 27: it goes
  // on to the WGS 84 default below.
  if ((cited == NAD83_DATUM || cited == WGS84_DATUM) && (wgs84_axes || unknown_axes))
    return cited;
  if (cited == NAD27_DATUM && (clarke_1866_axes || unknown_axes))
    return cited;
  // False for unknown axes as well, since NaN is not equal to itself.
  const bool sphere = semi_major == semi_minor;
  // Known axes that got this far without a datum end the process, with two exceptions: WGS 84
  // axes, and a sphere when the caller allows one. Clarke 1866 axes without a citation of NAD 27
  // are refused here too.
  if (std::isfinite(semi_major) && std::isfinite(semi_minor) && !(sphere && sphere_parameter) &&
      !wgs84_axes) {
    char axes[96];
    std::snprintf(axes, sizeof axes, "%.3f and %.3f m", semi_major, semi_minor);
    refuse_datum("unnamed, on the " + (name.empty() ? std::string("ellipsoid") : name) +
                 " of semi-axes " + axes);
  }
  // Left for this default are files with no usable ellipsoid, those on WGS 84 or GRS 1980 axes
  // whose datum nobody names, and the sphere of a sinusoidal file.
  qorPrintWarning("Unable to determine datum type from GeoTIFF file\n"
                  "Defaulting to WGS-84 ...This may result in projection errors\n");
  return WGS84_DATUM;
}

// Fills the type, hemisphere and parameters from a zone alone, but not the datum. The caller must
// set proj->datum before it calls check_projection_parameters, which picks the allowed zones by
// datum. Zone 33 north, for example, gets central meridian 15, false easting 500000 and false
// northing 0, all in metres and degrees.
void utm_block(meta_projection *proj, char hem, int zone) {
  proj->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  proj->hem = hem;
  proj->param.utm.zone = zone;
  proj->param.utm.false_easting = 500000.0;
  proj->param.utm.false_northing = hem == 'N' ? 0.0 : 10000000.0;
  proj->param.utm.lat0 = 0.0;
  proj->param.utm.lon0 = utm_zone_to_central_meridian(zone);
  proj->param.utm.scale_factor = 0.9996;
  qorPrintStatus("UTM scale factor defaulting to %0.4f\n", 0.9996);
}

// Where parameter values come from: the file's keys, or the values of an
// EPSG code's definition put in their place.
// Lengths (false easting and northing, in every form) come out in metres:
// `metres_per_unit` converts the file's linear unit once, here.
// Longitudes (central meridians, origins, the pole's) come out east of
// Greenwich: `prime_meridian` is added to them.
struct KeySource {
  // A non-null `values` takes the place of the file entirely: a key missing from the map is
  // missing, and the file is not asked. That is why gtif may stay null in that case. The defaults
  // of the last two fields mean metres and Greenwich, that is, no conversion.
  GTIF *gtif = nullptr;
  const std::map<int, double> *values = nullptr;
  double metres_per_unit = 1.0;
  double prime_meridian = 0.0;
  // All conversions happen in this one call, so code that takes its values from here must not
  // multiply by the unit or add the prime meridian again. The result is empty when the key is
  // absent; a value of 0 is a value.
  std::optional<double> get(int key) const {
    std::optional<double> v;
    if (values) {
      const auto it = values->find(key);
      if (it != values->end())
        v = it->second;
    } else {
      v = geokey_double(gtif, key);
    }
    if (v && is_length_key(key))
      *v *= metres_per_unit;
    // std::remainder brings the sum back into -180 to 180, the range check_projection_parameters
    // accepts. A longitude of 179 counted from a meridian at 2.5 gives 181.5 and comes out as
    // -178.5. With a Greenwich meridian the file's number is left exactly as written, without
    // wrapping.
    if (v && prime_meridian != 0.0 && is_longitude_key(key))
      *v = std::remainder(*v + prime_meridian, 360.0);
    return v;
  }
  // A longitude key left out of this list would be read as if it counted from Greenwich. When a
  // new transformation reads another longitude, its key has to be added here.
  static bool is_longitude_key(int key) {
    return key == ProjNatOriginLongGeoKey || key == ProjFalseOriginLongGeoKey ||
           key == ProjCenterLongGeoKey || key == ProjStraightVertPoleLongGeoKey;
  }
  // Lists the false eastings and northings only. The semi-major axis, which the sinusoidal case
  // also reads through get(), is not in the list and so is not multiplied by the linear unit. A
  // new length parameter must be added here or a file in feet would keep it in feet.
  static bool is_length_key(int key) {
    return key == ProjFalseEastingGeoKey || key == ProjFalseNorthingGeoKey ||
           key == ProjFalseOriginEastingGeoKey || key == ProjFalseOriginNorthingGeoKey ||
           key == ProjCenterEastingGeoKey || key == ProjCenterNorthingGeoKey;
  }
};

// A parameter key: its value, or NaN after the warning (when one is given).
double param(const KeySource &keys, int key, const char *missing_warning) {
  // The unset value returned below reads as NaN, so callers test it with std::isnan, and the range
  // checks refuse it for the parameters they cover. A null warning makes the miss silent, for keys
  // that have another source.
  if (const auto v = keys.get(key))
    return *v;
  if (missing_warning)
    qorPrintWarning("%s", missing_warning);
  return META_UNSET_DOUBLE;
}

constexpr const char *kNoFE = "Unable to determine false easting from GeoTIFF file\n"
                              "using ProjFalseEastingGeoKey\n";
constexpr const char *kNoFN = "Unable to determine false northing from GeoTIFF file\n"
                              "using ProjFalseNorthingGeoKey\n";
constexpr const char *kNoFEZero = "Unable to determine false easting from GeoTIFF file\n"
                                  "using ProjFalseEastingGeoKey.  Assuming 0.0 meters and "
                                  "continuing...\n";
constexpr const char *kNoFNZero = "Unable to determine false northing from GeoTIFF file\n"
                                  "using ProjFalseNorthingGeoKey.  Assuming 0.0 meters and "
                                  "continuing...\n";
constexpr const char *kNoNatLon = "Unable to determine center longitude from GeoTIFF file\n"
                                  "using ProjNatOriginLongGeoKey\n";
constexpr const char *kNoNatLat = "Unable to determine center latitude from GeoTIFF file\n"
                                  "using ProjNatOriginLatGeoKey\n";
constexpr const char *kNoStd1 = "Unable to determine first standard parallel from GeoTIFF file\n"
                                "using ProjStdParallel1GeoKey\n";
constexpr const char *kNoStd2 = "Unable to determine second standard parallel from GeoTIFF file\n"
                                "using ProjStdParallel2GeoKey\n";
constexpr const char *kNoFalseOriginLon = "Unable to determine center longitude from GeoTIFF file\n"
                                          "using ProjFalseOriginLongGeoKey\n";
constexpr const char *kNoFalseOriginLat = "Unable to determine center latitude from GeoTIFF file\n"
                                          "using ProjFalseOriginLatGeoKey\n";
constexpr const char *kNoCenterLon = "Unable to determine center longitude from GeoTIFF file\n"
                                     "using ProjCenterLongGeoKey\n";
constexpr const char *kNoCenterLat = "Unable to determine center latitude from GeoTIFF file\n"
                                     "using ProjCenterLatGeoKey\n";
constexpr const char *kNoPoleLon = "Unable to determine vertical pole longitude from GeoTIFF file\n"
                                   "using ProjStraightVertPoleLongGeoKey\n";

// False easting and northing of a conic with a false origin: the natural
// keys, else the false-origin keys (3086/3087) that producers write for the
// two-parallel form, else 0 with the warning.
double false_origin_value(const KeySource &keys, int key, int origin_key, const char *warning) {
  // Presence decides, not the value: a natural key holding 0 wins over a false-origin key holding
  // something else. Either value is already in metres when it gets here.
  if (const auto v = keys.get(key))
    return *v;
  if (const auto v = keys.get(origin_key))
    return *v;
  qorPrintWarning("%s", warning);
  return 0.0;
}

// The first of the keys present, else NaN after the warning (when given).
double first_of(const KeySource &keys, std::initializer_list<int> wanted, const char *warning) {
  // The order of the list is the order of preference, and each caller puts the key that its
  // projection normally uses first. The warning is printed once, only after all of them have
  // failed.
  for (int key : wanted)
    if (const auto v = keys.get(key))
      return *v;
  if (warning)
    qorPrintWarning("%s", warning);
  return META_UNSET_DOUBLE;
}

// Latitude of true scale of a one-parallel Mercator with scale k0 at the
// equator, on the ellipsoid of eccentricity squared e2.
double mercator_true_scale_latitude(double k0, double e2) {
  // Also catches NaN, since the condition is written as the negation of what is wanted. A scale
  // above 1 has no latitude of true scale, and the answer is then the equator.
  if (!(k0 > 0.0 && k0 <= 1.0))
    return 0.0;
  // This solves k0 = cos(phi) / sqrt(1 - e2 sin²(phi)) for sin²(phi). With k0 = 0.997 and e2 =
  // 0.00669438 it gives s2 = 0.005991 / 0.993346 = 0.006031, a latitude of about 4.45 degrees. The
  // positive root is returned; its mirror south of the equator has the same scale.
  const double s2 = (1.0 - k0 * k0) / (1.0 - k0 * k0 * e2);
  return std::asin(std::sqrt(std::fmax(0.0, s2))) * 180.0 / M_PI;
}

// The two standard parallels of the Lambert conformal conic with one
// parallel lat0 (degrees) and scale k0 there, on the ellipsoid of
// eccentricity squared e2: the latitudes where its scale is 1. The cone
// (n = sin lat0) and its radii are those of the one-parallel form, so the
// two-parallel conic through them is the same projection. False when no
// such latitudes exist (k0 of 1 or more, or the equator).
bool lcc_standard_parallels(double lat0, double k0, double e2, double &p1, double &p2) {
  const double phi0 = lat0 * M_PI / 180.0;
  // On the equator the cone constant n would be 0, a cylinder, and at a pole m is 0 and its
  // logarithm infinite, so both ends are excluded. A scale of exactly 1 needs no second parallel,
  // and the caller does not ask for one.
  if (!(k0 > 0.0 && k0 < 1.0) || !(std::fabs(phi0) > 1e-9 && std::fabs(phi0) < M_PI / 2))
    return false;
  const double e = std::sqrt(e2);
  // The usual ellipsoidal terms of the conformal conic: m is the radius of the parallel divided by
  // the semi-major axis, t the conformal colatitude term. The radius on the map grows as t to the
  // power n.
  auto m = [&](double phi) {
    return std::cos(phi) / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
  };
  auto t = [&](double phi) {
    const double es = e * std::sin(phi);
    return std::tan(M_PI / 4 - phi / 2) / std::pow((1 - es) / (1 + es), e / 2);
  };
  // These three define the cone at the one parallel. They stay fixed while log_scale below moves
  // over the other latitudes.
  const double n = std::sin(phi0), m0 = m(phi0), t0 = t(phi0);
  // ln of the scale: ln k0 + ln m0 - ln m + n (ln t - ln t0); 0 at a
  // standard parallel, negative at lat0, rising to either side.
  auto log_scale = [&](double phi) {
    return std::log(k0) + std::log(m0) - std::log(m(phi)) + n * (std::log(t(phi)) - std::log(t0));
  };
  // Bisection that keeps log_scale negative (or on its way there) at `inside` and not negative at
  // `outside`. The conditional picks which of the two variables the midpoint is assigned to. 200
  // halvings are more than a double can resolve, so no tolerance is needed and the loop always
  // ends.
  auto root = [&](double inside, double outside) {
    for (int i = 0; i < 200; ++i) {
      const double mid = (inside + outside) / 2;
      (log_scale(mid) < 0 ? inside : outside) = mid;
    }
    return (inside + outside) / 2;
  };
  // The search stops just short of the poles, where m is 0 and the logarithms are infinite. The
  // test that follows makes sure that the scale rises above 1 on both sides. Without that sign
  // change, bisection would simply run to the edge and return a latitude that is no root.
  const double edge = M_PI / 2 - 1e-9;
  if (!(log_scale(edge) > 0 && log_scale(-edge) > 0))
    return false;
  // Searching south first makes p1 the southern and p2 the northern parallel in either hemisphere.
  // As an example, lat0 = 46.8 with k0 = 0.99987742 gives parallels near 45.90 and 47.70.
  p1 = root(phi0, -edge) * 180.0 / M_PI;
  p2 = root(phi0, edge) * 180.0 / M_PI;
  return std::isfinite(p1) && std::isfinite(p2);
}

// The record knows transverse Mercator only as UTM, which the projection
// library places by its zone alone: a grid with another central meridian,
// scale, origin or false origin (a state plane, a national grid) would land
// kilometres away, so it is refused by what differs.
void refuse_transverse_mercator_other_than_utm(int ct, const std::optional<double> &fe,
                                               const std::optional<double> &fn,
                                               const std::optional<double> &lon,
                                               const std::optional<double> &lat, double scale) {
  // Differences are collected and printed together, so the user sees all of them in one run. The
  // optional arguments are expected in metres and Greenwich degrees, as KeySource::get returns
  // them. A missing one is not counted as a difference.
  std::string differs;
  auto note = [&](const std::string &what) { differs += "  " + what + "\n"; };
  if (ct != CT_TransverseMercator)
    note(ct == CT_TransvMercator_SouthOriented ? "south-oriented transverse Mercator"
                                               : "modified (Alaska) transverse Mercator");
  // The caller passes 0.9996 when the file has no scale key, so a missing scale passes this test.
  if (std::fabs(scale - 0.9996) > 1e-9)
    note("scale factor " + std::to_string(scale) + " (UTM: 0.9996)");
  if (fe && std::fabs(*fe - 500000.0) > 1e-3)
    note("false easting " + std::to_string(*fe) + " m (UTM: 500000 m)");
  // Both hemispheres' values are accepted, 0 for the north and 10000000 for the south, each within
  // a millimetre.
  if (fn && std::fabs(*fn) > 1e-3 && std::fabs(*fn - 10000000.0) > 1e-3)
    note("false northing " + std::to_string(*fn) + " m (UTM: 0 or 10000000 m)");
  if (lat && std::fabs(*lat) > 1e-9)
    note("latitude of origin " + std::to_string(*lat) + " (UTM: 0)");
  // The longitude is compared with the centre of the zone it falls in. A meridian of 9 is the
  // centre of zone 32 and passes; 10 lies in the same zone but off its centre, and is refused.
  if (lon && std::isfinite(*lon) &&
      std::fabs(*lon - utm_zone_to_central_meridian(utm_zone(*lon))) > 1e-9)
    note("central meridian " + std::to_string(*lon) + " is no UTM zone's");
  if (!differs.empty())
    qorPrintError("Transverse Mercator GeoTIFFs are supported only as UTM zones.\n"
                  "This file's projection differs from every UTM zone:\n%s"
                  "Reproject the file to UTM or to lat/long first.\n",
                  differs.c_str());
}

// Parameters by coordinate transformation code (the datum is already in the
// block).
void parameters_by_transformation(const KeySource &keys, int ct, meta_projection *proj) {
  // proj->datum must be set before this is called: several cases derive the spheroid's axes from
  // it, and the closing check reads it. Each case reads its keys, then writes the type, the
  // parameters and the hemisphere. An unknown code leaves the block's type and parameters
  // untouched.
  double fe = 0, fn = 0, lon = 0, lat = 0, p1 = 0, p2 = 0, scale = 1.0;
  switch (ct) {
  case CT_TransverseMercator:
  case CT_TransvMercator_Modified_Alaska:
  case CT_TransvMercator_SouthOriented: {
    // The values are held as optionals, not read through param(), because here a missing key has a
    // different meaning from a wrong one: only a value that is present can contradict UTM.
    const auto vfe = keys.get(ProjFalseEastingGeoKey);
    const auto vfn = keys.get(ProjFalseNorthingGeoKey);
    const auto vlon = keys.get(ProjNatOriginLongGeoKey);
    const auto vlat = keys.get(ProjNatOriginLatGeoKey);
    const auto vk = keys.get(ProjScaleAtNatOriginGeoKey);
    if (!vfe)
      qorPrintStatus("No false easting in ProjFalseEastingGeoKey ...OK for a UTM\n");
    if (!vfn)
      qorPrintStatus("No false northing in ProjFalseNorthingGeoKey ...OK for a UTM\n");
    if (!vlon)
      qorPrintStatus("No center longitude in ProjNatOriginLongGeoKey ...OK for a UTM\n");
    if (!vlat)
      qorPrintStatus("No center latitude in ProjNatOriginLatGeoKey ...OK for a UTM\n");
    scale = vk ? *vk : 0.9996;
    if (!vk)
      qorPrintStatus("UTM scale factor defaulting to %0.4f ...OK for a UTM\n", scale);
    fe = vfe ? *vfe : META_UNSET_DOUBLE;
    fn = vfn ? *vfn : META_UNSET_DOUBLE;
    lon = vlon ? *vlon : META_UNSET_DOUBLE;
    // Runs before anything is written to the block, so that a national or state grid never gets as
    // far as being given a zone number.
    refuse_transverse_mercator_other_than_utm(ct, vfe, vfn, vlon, vlat, scale);
    proj->type = UNIVERSAL_TRANSVERSE_MERCATOR;
    proj->param.utm.zone = utm_zone(lon);
    proj->param.utm.false_easting = fe;
    proj->param.utm.false_northing = fn;
    // A latitude that is present has just been found to be 0 within 1e-9, so an exact 0.0 is
    // stored, because the later check compares exactly. A missing one stays unset and is replaced
    // by 0 there, with a warning.
    proj->param.utm.lat0 = vlat ? 0.0 : META_UNSET_DOUBLE;
    proj->param.utm.lon0 = lon;
    proj->param.utm.scale_factor = scale;
    proj->hem = fn == 0.0 ? 'N' : fn == 10000000.0 ? 'S' : '?';
    break;
  }
  case CT_Mercator: {
    // Asked without a warning, since a missing latitude of origin simply means the equator here;
    // NaN is turned into 0 when the block is filled.
    lat = first_of(keys, {ProjNatOriginLatGeoKey}, nullptr);
    lon = first_of(keys, {ProjNatOriginLongGeoKey, ProjCenterLongGeoKey}, kNoNatLon);
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    // The latitude of true scale: the standard parallel when the file gives
    // one (two-parallel form), else from the scale at the equator.
    double true_scale = 0.0;
    const auto k0 = keys.get(ProjScaleAtNatOriginGeoKey);
    // The standard parallel has precedence over the scale factor, and is taken as it stands. The
    // scale is converted only when no parallel is given, and a scale of 1 needs no conversion, as
    // it already means true scale at the equator.
    if (const auto v = keys.get(ProjStdParallel1GeoKey)) {
      true_scale = *v;
    } else if (k0 && *k0 != 1.0) {
      double a = 0, b = 0;
      // The eccentricity comes from the datum's spheroid as 1 - b²/a². The constant stands in when
      // no axes are known for it, so the conversion still has a usable value.
      spheroid_axes_lengths(datum_spheroid(proj->datum), &a, &b);
      const double e2 = std::isnan(a) ? 0.0066943799901413165 : 1.0 - (b * b) / (a * a);
      true_scale = mercator_true_scale_latitude(*k0, e2);
    }
    proj->type = MERCATOR;
    proj->param.mer.orig_latitude = std::isnan(lat) ? 0.0 : lat;
    proj->param.mer.central_meridian = lon;
    proj->param.mer.standard_parallel = true_scale;
    proj->param.mer.scale_factor = k0 ? *k0 : META_UNSET_DOUBLE;
    proj->param.mer.false_easting = fe;
    proj->param.mer.false_northing = fn;
    proj->hem = hem_of(proj->param.mer.orig_latitude);
    break;
  }
  case CT_LambertConfConic_2SP: {
    p1 = param(keys, ProjStdParallel1GeoKey, kNoStd1);
    p2 = param(keys, ProjStdParallel2GeoKey, kNoStd2);
    // The false origin has two possible key pairs, but the longitude and latitude of origin below
    // are read from the false-origin keys alone. If either of those is missing it becomes NaN, and
    // the check at the end refuses the block.
    fe = false_origin_value(keys, ProjFalseEastingGeoKey, ProjFalseOriginEastingGeoKey, kNoFEZero);
    fn =
        false_origin_value(keys, ProjFalseNorthingGeoKey, ProjFalseOriginNorthingGeoKey, kNoFNZero);
    lon = param(keys, ProjFalseOriginLongGeoKey, kNoFalseOriginLon);
    lat = param(keys, ProjFalseOriginLatGeoKey, kNoFalseOriginLat);
    proj->type = LAMBERT_CONFORMAL_CONIC;
    proj->param.lamcc.plat1 = p1;
    proj->param.lamcc.plat2 = p2;
    proj->param.lamcc.lat0 = lat;
    proj->param.lamcc.lon0 = lon;
    proj->param.lamcc.false_easting = fe;
    proj->param.lamcc.false_northing = fn;
    proj->param.lamcc.scale_factor = 1.0;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_LambertConfConic_1SP: {
    // The warning texts announce that 0 is assumed, but param() itself returns NaN for a missing
    // key. The two tests that follow put the promised 0 in its place.
    fe = param(keys, ProjFalseEastingGeoKey, kNoFEZero);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFNZero);
    if (std::isnan(fe))
      fe = 0.0;
    if (std::isnan(fn))
      fn = 0.0;
    lon = param(keys, ProjNatOriginLongGeoKey, kNoNatLon);
    lat = param(keys, ProjNatOriginLatGeoKey, kNoNatLat);
    if (const auto k = keys.get(ProjScaleAtNatOriginGeoKey)) {
      scale = *k;
    } else {
      scale = 1.0;
      qorPrintWarning("Lambert Conformal Conic scale factor from ProjScaleAtNatOriginGeoKey not "
                      "found in GeoTIFF ...defaulting to %0.4f\n",
                      scale);
    }
    proj->type = LAMBERT_CONFORMAL_CONIC;
    proj->param.lamcc.plat1 = lat;
    proj->param.lamcc.plat2 = lat;
    // The projection library places a conic by its parallels alone (scale 1
    // on them): a scale other than 1 at the one parallel becomes the two
    // parallels where the scale is 1, the same projection.
    if (std::isfinite(lat) && std::isfinite(scale) && std::fabs(scale - 1.0) > 1e-12) {
      // Reached only for a scale that differs from 1. The axes are those of the datum already in
      // the block, because the parallels depend, slightly, on the eccentricity.
      double a = 0, b = 0;
      spheroid_axes_lengths(datum_spheroid(proj->datum), &a, &b);
      const double e2 = std::isfinite(a) && a > 0 ? 1.0 - (b * b) / (a * a) : 0.0066943799901413165;
      double p1 = 0, p2 = 0;
      if (!lcc_standard_parallels(lat, scale, e2, p1, p2))
        qorPrintError("Lambert conformal conic GeoTIFF with one standard parallel (%.6f) and\n"
                      "a scale factor of %.8f there: no two parallels of scale 1 give the\n"
                      "same projection, and the system places a conic by its parallels.\n",
                      lat, scale);
      // Both parallels are replaced while lat0 stays the file's own latitude, because the false
      // northing is counted from there. The scale is then set to 1: the reduction now lies in the
      // parallels, and keeping the factor in the block as well would state it twice.
      proj->param.lamcc.plat1 = p1;
      proj->param.lamcc.plat2 = p2;
      scale = 1.0;
    }
    proj->param.lamcc.lat0 = lat;
    proj->param.lamcc.lon0 = lon;
    proj->param.lamcc.false_easting = fe;
    proj->param.lamcc.false_northing = fn;
    proj->param.lamcc.scale_factor = scale;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_LambertAzimEqualArea: {
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    lon = param(keys, ProjCenterLongGeoKey, kNoCenterLon);
    lat = param(keys, ProjCenterLatGeoKey, kNoCenterLat);
    proj->type = LAMBERT_AZIMUTHAL_EQUAL_AREA;
    proj->param.lamaz.center_lon = lon;
    proj->param.lamaz.center_lat = lat;
    proj->param.lamaz.false_easting = fe;
    proj->param.lamaz.false_northing = fn;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_AlbersEqualArea: {
    p1 = param(keys, ProjStdParallel1GeoKey, kNoStd1);
    p2 = param(keys, ProjStdParallel2GeoKey, kNoStd2);
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    // Both longitude keys occur in Albers files, so the centre key is tried before giving up. If
    // neither is there the longitude stays NaN, and check_projection_parameters ends the process
    // on the central meridian.
    if (const auto v = keys.get(ProjNatOriginLongGeoKey)) {
      lon = *v;
    } else {
      qorPrintWarning("Unable to determine center longitude from GeoTIFF file\n"
                      "using ProjNatOriginLongGeoKey.  Trying ProjCenterLongGeoKey...\n");
      if (const auto c = keys.get(ProjCenterLongGeoKey)) {
        lon = *c;
        qorPrintStatus("\nFound center longitude from ProjCenterLongGeoKey in GeoTIFFfile...\n\n");
      } else {
        lon = META_UNSET_DOUBLE;
        qorPrintWarning("Unable to determine center longitude from GeoTIFF file\n"
                        "using ProjCenterLongGeoKey as well...\n");
      }
    }
    lat = param(keys, ProjNatOriginLatGeoKey, kNoNatLat);
    proj->type = ALBERS_EQUAL_AREA;
    proj->param.albers.std_parallel1 = p1;
    proj->param.albers.std_parallel2 = p2;
    proj->param.albers.center_meridian = lon;
    proj->param.albers.orig_latitude = lat;
    proj->param.albers.false_easting = fe;
    proj->param.albers.false_northing = fn;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_PolarStereographic: {
    // For this projection the latitude in the natural-origin key is the latitude of true scale,
    // not the pole, and it goes into slat. Its sign also chooses the pole: 70 gives the north, -71
    // the south.
    lat = param(keys, ProjNatOriginLatGeoKey, kNoNatLat);
    lon = param(keys, ProjStraightVertPoleLongGeoKey, kNoPoleLon);
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    proj->type = POLAR_STEREOGRAPHIC;
    proj->param.ps.slat = lat;
    proj->param.ps.slon = lon;
    proj->param.ps.is_north_pole = lat > 0.0 ? 1 : 0;
    proj->param.ps.false_easting = fe;
    proj->param.ps.false_northing = fn;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_Equirectangular: {
    // The latitude of true scale is what the block keeps; producers write it
    // as the first standard parallel, older files as the origin latitude.
    lat = first_of(keys, {ProjStdParallel1GeoKey, ProjNatOriginLatGeoKey, ProjCenterLatGeoKey},
                   kNoNatLat);
    lon = first_of(keys, {ProjNatOriginLongGeoKey, ProjCenterLongGeoKey}, kNoNatLon);
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    // The warning makes sense only when a standard parallel was found. Without one, an origin
    // latitude has already been used above as the latitude of true scale. The block keeps no
    // separate origin for this projection, so a non-zero one can only be reported.
    if (keys.get(ProjStdParallel1GeoKey)) {
      const double origin = first_of(keys, {ProjCenterLatGeoKey, ProjNatOriginLatGeoKey}, nullptr);
      if (!std::isnan(origin) && origin != 0.0)
        qorPrintWarning("Equirectangular GeoTIFF with a latitude of origin (%f) away from the\n"
                        "equator: the origin is taken on the equator.\n",
                        origin);
    }
    proj->type = EQUI_RECTANGULAR;
    proj->param.eqr.orig_latitude = lat;
    proj->param.eqr.central_meridian = lon;
    proj->param.eqr.false_easting = fe;
    proj->param.eqr.false_northing = fn;
    proj->hem = hem_of(lat);
    break;
  }
  case CT_Sinusoidal: {
    // The centre key comes first here, while the equirectangular case prefers the natural origin;
    // the other key is the fallback in both.
    lon = first_of(keys, {ProjCenterLongGeoKey, ProjNatOriginLongGeoKey}, kNoCenterLon);
    fe = param(keys, ProjFalseEastingGeoKey, kNoFE);
    fn = param(keys, ProjFalseNorthingGeoKey, kNoFN);
    // The sphere: the file's ellipsoid axis when it gives one, else the
    // semi-major axis of the datum's spheroid.
    double sphere = first_of(keys, {GeogSemiMajorAxisGeoKey}, nullptr);
    // Without an axis in the keys the sphere gets the semi-major axis of the datum's spheroid. For
    // WGS 84 that is a radius of 6378137 m.
    if (std::isnan(sphere)) {
      double a = 0, b = 0;
      spheroid_axes_lengths(datum_spheroid(proj->datum), &a, &b);
      sphere = a;
    }
    proj->type = SINUSOIDAL;
    proj->param.sin.longitude_center = lon;
    proj->param.sin.false_easting = fe;
    proj->param.sin.false_northing = fn;
    proj->param.sin.sphere = sphere;
    proj->hem = 'S'; // set from the scene centre once it is known
    break;
  }
  // Also taken when the file has no transformation key, which the caller passes as -1. It returns
  // before the check, since no type has been set that could be checked.
  default:
    qorPrintWarning("Unable to determine projection type from GeoTIFF file\n"
                    "using ProjectedCSTypeGeoKey or ProjCoordTransGeoKey\n");
    qorPrintWarning("Projection parameters missing in the GeoTIFF\n"
                    "file.  Projection parameters may be incomplete unless\n"
                    "they are found in the associated .aux file (if it exists.)\n");
    return;
  }
  check_projection_parameters(proj);
}

// The first three numbers of a tie point are its raster position (column, row, level), the next
// three its map position. Only pixel (0,0) is accepted because the map position is used directly
// as the image's start, with no offset for another pixel.
void check_tie_origin(const double *tie) {
  if (tie[0] != 0.0 || tie[1] != 0.0 || tie[2] != 0.0)
    qorPrintError("Unsupported initial tie point type.  Initial tie point must be for\n"
                  "raster location (0,0) in the image.\n");
}

} // namespace

// ---- key access --------------------------------------------------------------------------------

std::optional<int> geokey_short(GTIF *gtif, int key) {
  // A key stored under any other type counts as missing, so callers never see a converted value.
  // Only the first value is read, into an unsigned short, and widened to int so that codes above
  // 32767 stay positive.
  int size = 0;
  tagtype_t type = TYPE_UNKNOWN;
  if (GTIFKeyInfo(gtif, static_cast<geokey_t>(key), &size, &type) < 1 || type != TYPE_SHORT)
    return std::nullopt;
  unsigned short value = 0;
  if (GTIFKeyGet(gtif, static_cast<geokey_t>(key), &value, 0, 1) != 1)
    return std::nullopt;
  return static_cast<int>(value);
}

std::optional<double> geokey_double(GTIF *gtif, int key) {
  int size = 0;
  tagtype_t type = TYPE_UNKNOWN;
  if (GTIFKeyInfo(gtif, static_cast<geokey_t>(key), &size, &type) < 1)
    return std::nullopt;
  // The stored type decides how many bytes the library writes, so each type gets a variable of its
  // own size. Reading a SHORT key straight into the double would leave it with a meaningless
  // value.
  if (type == TYPE_DOUBLE) {
    double value = 0;
    if (GTIFKeyGet(gtif, static_cast<geokey_t>(key), &value, 0, 1) != 1)
      return std::nullopt;
    // Every DOUBLE key the readers take is a length, an angle or a ratio of
    // the georeference: an infinity or NaN there would reach the corners.
    if (!std::isfinite(value))
      qorPrintError("%sThe GeoTIFF's geo key %s (%d) holds %g, not a number:\n"
                    "the file's map projection cannot be read from it.\n",
                    GeotiffInReading::line().c_str(), GTIFKeyName(static_cast<geokey_t>(key)), key,
                    value);
    return value;
  }
  // Some files store whole numbers in keys that are meant to be DOUBLE. Their value is accepted,
  // which also means a user-defined 32767 can come back as a number; datum_chain filters that out.
  if (type == TYPE_SHORT) {
    unsigned short value = 0;
    if (GTIFKeyGet(gtif, static_cast<geokey_t>(key), &value, 0, 1) != 1)
      return std::nullopt;
    return static_cast<double>(value);
  }
  return std::nullopt;
}

std::optional<std::string> geokey_ascii(GTIF *gtif, int key) {
  int size = 0;
  tagtype_t type = TYPE_UNKNOWN;
  const int count = GTIFKeyInfo(gtif, static_cast<geokey_t>(key), &size, &type);
  if (count < 1 || type != TYPE_ASCII)
    return std::nullopt;
  // One byte more than the count, and the last one set to zero again after the read, so the text
  // is terminated even if the file's is not. The returned string ends at the first zero byte.
  std::vector<char> text(static_cast<std::size_t>(count) + 1, '\0');
  if (GTIFKeyGet(gtif, static_cast<geokey_t>(key), text.data(), 0, count) < 1)
    return std::nullopt;
  text.back() = '\0';
  return std::string(text.data());
}

std::optional<std::string> geotiff_citation(GTIF *gtif) {
  // The second key is read only when the first is absent, not when the first says nothing useful.
  // Functions that need an item from either one loop over both keys themselves.
  if (auto c = geokey_ascii(gtif, GTCitationGeoKey))
    return c;
  return geokey_ascii(gtif, PCSCitationGeoKey);
}

bool is_imagine_citation(std::string_view citation) {
  constexpr std::string_view kMark = "IMAGINE GeoTIFF Support";
  return citation.size() >= kMark.size() &&
         upper(std::string(citation.substr(0, kMark.size()))) == upper(std::string(kMark));
}

std::optional<std::string> citation_value(std::string_view citation, std::string_view key) {
  // The search runs on an upper-case copy but the value is cut from the original, so its own case
  // survives. It finds the first "KEY = " anywhere, even as the end of a longer name: "Units" also
  // matches inside "GeoTIFF Units = ". A caller for whom that matters has to pass a single item,
  // as geotiff_coordinate_units does. An item with nothing after the sign gives an empty string,
  // not a missing one.
  const std::string up = upper(std::string(citation));
  const std::string mark = upper(std::string(key)) + " = ";
  const size_t at = up.find(mark);
  if (at == std::string::npos)
    return std::nullopt;
  const size_t from = at + mark.size();
  const size_t to = citation.find_first_of("\n\r|", from);
  std::string value(citation.substr(from, to == std::string::npos ? std::string::npos : to - from));
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.pop_back();
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
    value.erase(0, 1);
  return value;
}

// Spherical ("Web" or "Pseudo") Mercator: Mercator on a sphere of the WGS 84
// semi-major axis whose latitudes are then read as WGS 84 ones. Placed on the
// ellipsoid its positions would move by kilometres (18 km at 62 degrees), so
// such a file is refused by name; so is the geostationary view.
void refuse_unsupported_projection(GTIF *gtif) {
  bool spherical = false;
  // The two codes are the EPSG ones for this projection, and settle the matter without reading any
  // citation.
  if (const auto pcs = geokey_short(gtif, ProjectedCSTypeGeoKey))
    spherical = *pcs == 3857 || *pcs == 3785;
  for (int key : {GTCitationGeoKey, PCSCitationGeoKey, GeogCitationGeoKey}) {
    if (spherical)
      break;
    const auto text = geokey_ascii(gtif, key);
    if (!text)
      continue;
    const std::string up = upper(*text);
    for (const char *mark :
         {"PSEUDO-MERCATOR", "PSEUDO_MERCATOR", "PSEUDO MERCATOR", "WEB_MERCATOR", "WEB MERCATOR",
          "AUXILIARY_SPHERE", "POPULAR VISUALISATION"})
      if (up.find(mark) != std::string::npos)
        spherical = true;
  }
  // A Mercator file can be spherical without saying so in words. An inverse flattening of 0 means
  // a sphere, as do two equal semi-axes. Other transformations are left alone here, because a
  // sphere is legitimate for some of them, such as the sinusoidal.
  if (!spherical && geokey_short(gtif, ProjCoordTransGeoKey).value_or(0) == CT_Mercator) {
    const auto inverse_flattening = geokey_double(gtif, GeogInvFlatteningGeoKey);
    const auto a = geokey_double(gtif, GeogSemiMajorAxisGeoKey);
    const auto b = geokey_double(gtif, GeogSemiMinorAxisGeoKey);
    spherical = (inverse_flattening && *inverse_flattening == 0.0) || (a && b && *a == *b);
  }
  if (spherical)
    qorPrintError("%sSpherical (Web or Pseudo) Mercator GeoTIFFs are not supported.\n"
                  "Their map coordinates are Mercator on a sphere, not on the WGS 84\n"
                  "ellipsoid their datum names, and importing them on the ellipsoid would\n"
                  "place the image kilometres away.  Reproject the file to another\n"
                  "projection (UTM, for example) or to lat/long first.\n",
                  GeotiffInReading::line().c_str());
  // The geostationary satellite view has no coordinate transformation code:
  // GDAL names it in the citation (an ESRI PE string or a WKT).
  for (int key : {GTCitationGeoKey, PCSCitationGeoKey}) {
    const auto text = geokey_ascii(gtif, key);
    if (text && upper(*text).find("GEOSTATIONARY") != std::string::npos)
      qorPrintError("%sGeostationary (satellite view) GeoTIFFs are not supported: the system\n"
                    "has no geostationary projection, and the file's map coordinates are\n"
                    "angles seen from the satellite.  Reproject the file to another\n"
                    "projection (UTM, for example) or to lat/long first.\n",
                    GeotiffInReading::line().c_str());
  }
}

double linear_unit_to_metres(int units) {
  // The feet differ only from the sixth decimal on, but over map coordinates that counts: 0.3048
  // and 1200/3937 (0.3048006096) are about a metre apart at 500 km. The 0 for other codes lets a
  // caller tell an unsupported unit from a real factor.
  switch (units) {
  case 9001:
    return 1.0;
  case 9002:
    return 0.3048;
  case 9003:
    return 1200.0 / 3937.0;
  case 9004:
    return 0.304812252984506;
  case 9005:
    return 0.3047972654;
  case 9006:
    return 0.304799510248147;
  default:
    return 0.0;
  }
}

namespace {

// The unit code (9001 to 9006) of the axes of a projected system's EPSG
// code, or nothing when PROJ does not know the code or its unit is another.
std::optional<short> epsg_unit_code(GTIF *gtif) {
  const auto pcs = geokey_short(gtif, ProjectedCSTypeGeoKey);
  if (!pcs || *pcs == 32767)
    return std::nullopt;
  const double metres = epsg_projected_unit(*pcs);
  // The codes are consecutive, so the loop tries each supported unit. The tolerance of 1e-12 is
  // far below the smallest gap between two of them, so the international foot cannot be taken for
  // the US survey foot. The test for a positive value rejects the 0 that stands for an unknown
  // system.
  for (short code = Linear_Meter; code <= Linear_Foot_Indian; ++code)
    if (metres > 0.0 && std::fabs(metres - linear_unit_to_metres(code)) < 1e-12)
      return code;
  return std::nullopt;
}

} // namespace

short geotiff_coordinate_units(GTIF *gtif, short linear_units) {
  // The citation's unit rules also for a system named by its EPSG code
  // (IMAGINE writes the code of the metric system beside coordinates in
  // feet): the projection stays the code's, in its own unit.
  const auto pcs = geokey_short(gtif, ProjectedCSTypeGeoKey);
  const bool coded = pcs && *pcs != 32767;
  // The first IMAGINE citation that has a units item decides, and the second key is then not read.
  // Citations of other writers are passed over even if they mention units.
  for (int key : {GTCitationGeoKey, PCSCitationGeoKey}) {
    const auto text = geokey_ascii(gtif, key);
    if (!text || !is_imagine_citation(*text))
      continue;
    // "Units = " opens an item of its own, on a line or after a '|'
    // ("GeoTIFF Units = " is another item).
    std::optional<std::string> found;
    // Walks the citation item by item, and hands citation_value one item at a time. The eight
    // characters compared are the length of "UNITS = ", so the item must begin with them and
    // "GeoTIFF Units = " is skipped. The position moves past each separator, which guarantees an
    // end.
    for (size_t line = 0; line < text->size() && !found;) {
      const size_t end = text->find_first_of("\n\r|", line);
      const std::string_view row = std::string_view(*text).substr(
          line, end == std::string::npos ? std::string::npos : end - line);
      if (upper(std::string(row.substr(0, 8))) == "UNITS = ")
        found = citation_value(row, "Units");
      line = end == std::string::npos ? text->size() : end + 1;
    }
    if (!found)
      continue;
    const std::string unit = *found;
    struct Named {
      const char *name;
      short code;
    };
    // Plain "feet" is read as the US survey foot, and only "international_feet" as the foot of
    // 0.3048 m. The whole name must match, in any case; there is no matching by part of a name.
    static const Named kUnits[] = {{"meters", Linear_Meter},
                                   {"international_feet", Linear_Foot},
                                   {"feet", Linear_Foot_US_Survey},
                                   {"us_survey_feet", Linear_Foot_US_Survey},
                                   {"modified_american_feet", Linear_Foot_Modified_American},
                                   {"clarke_feet", Linear_Foot_Clarke},
                                   {"indian_feet", Linear_Foot_Indian}};
    short code = -1;
    for (const Named &n : kUnits)
      if (upper(unit) == upper(n.name))
        code = n.code;
    // The range is tested first so that the messages describe any other code as unsupported,
    // instead of showing a name from the wider table of units.
    const char *keys_unit = linear_units >= 9001 && linear_units <= 9006
                                ? linear_units_to_string(linear_units)
                                : "(Unsupported type of linear units)";
    if (code < 0)
      qorPrintError("%sThe GeoTIFF citation gives the map units as \"%s\", while\n"
                    "ProjLinearUnitsGeoKey says %s: the two disagree, and \"%s\" is no\n"
                    "unit this system reads (meters or one of the feet).\n",
                    GeotiffInReading::line().c_str(), unit.c_str(), keys_unit, unit.c_str());
    // The two warnings differ in what the citation contradicts: the unit of the EPSG code's
    // system, or the linear unit key. In both cases only the tie point and pixel scale change
    // unit. If the citation and the key agree, nothing is printed and the same code is returned.
    if (code != linear_units && coded)
      qorPrintWarning("The GeoTIFF citation gives the map units as \"%s\", while\n"
                      "ProjectedCSTypeGeoKey %d is in %s.  The tie point and pixel scale\n"
                      "are read in the citation's unit (%s), as the IMAGINE writer meant;\n"
                      "the projection is that of the code.\n",
                      unit.c_str(), *pcs, keys_unit, linear_units_to_string(code));
    else if (code != linear_units)
      qorPrintWarning("The GeoTIFF citation gives the map units as \"%s\", while\n"
                      "ProjLinearUnitsGeoKey says %s.  The tie point and pixel scale are\n"
                      "read in the citation's unit (%s), as the IMAGINE writer meant;\n"
                      "the projection parameters stay in the key's unit.\n",
                      unit.c_str(), keys_unit, linear_units_to_string(code));
    return code;
  }
  return linear_units;
}

double geotiff_prime_meridian(GTIF *gtif) {
  const auto code = geokey_short(gtif, GeogPrimeMeridianGeoKey);
  // A code of its own wins over the longitude key. 8901 is Greenwich, which skips the lookup and
  // returns the initial 0. Any other code must be known to PROJ, since a wrong meridian would
  // shift the whole image in longitude.
  if (code && *code != 32767) {
    double degrees = 0.0;
    if (*code != 8901 && !epsg_prime_meridian(*code, degrees))
      qorPrintError("GeogPrimeMeridianGeoKey %d names no prime meridian this system knows:\n"
                    "the file's longitudes cannot be placed.\n",
                    *code);
    return degrees;
  }
  if (const auto longitude = geokey_double(gtif, GeogPrimeMeridianLongGeoKey)) {
    // In the geographic system's angular unit (degrees unless it says grads).
    const auto unit = geokey_short(gtif, GeogAngularUnitsGeoKey);
    // A full circle is 400 grads, hence the factor 0.9. The Paris meridian, written as 2.5969213
    // grads, becomes 2.33722917 degrees.
    const double degrees = unit && *unit == Angular_Grad ? *longitude * 0.9 : *longitude;
    if (!std::isfinite(degrees) || std::fabs(degrees) > 180.0)
      qorPrintError("GeogPrimeMeridianLongGeoKey %g is no prime meridian's longitude.\n",
                    *longitude);
    return degrees;
  }
  return 0.0;
}

// ---- unit names --------------------------------------------------------------------------------

const char *linear_units_to_string(short units) {
  static const char *const kNames[] = {"Linear_Meter",
                                       "Linear_Foot",
                                       "Linear_Foot_US_Survey",
                                       "Linear_Foot_Modified_American",
                                       "Linear_Foot_Clarke",
                                       "Linear_Foot_Indian",
                                       "Linear_Link",
                                       "Linear_Link_Benoit",
                                       "Linear_Link_Sears",
                                       "Linear_Chain_Benoit",
                                       "Linear_Chain_Sears",
                                       "Linear_Yard_Sears",
                                       "Linear_Yard_Indian",
                                       "Linear_Fathom",
                                       "Linear_Mile_International_Nautical"};
  // The names are indexed by code minus 9001, so their order must follow the codes without a gap.
  // Other values go to angular_units_to_string, which sends back only 9001 to 9015. Those are
  // answered here, so the two functions cannot call each other endlessly.
  if (units >= 9001 && units <= 9015)
    return kNames[units - 9001];
  return angular_units_to_string(units);
}

const char *angular_units_to_string(short units) {
  static const char *const kNames[] = {
      "Angular_Radian", "Angular_Degree", "Angular_Arc_Minute", "Angular_Arc_Second",
      "Angular_Grad",   "Angular_Gon",    "Angular_DMS",        "Angular_DMS_Hemisphere"};
  if (units >= 9101 && units <= 9108)
    return kNames[units - 9101];
  if (units >= 9001 && units <= 9015)
    return linear_units_to_string(units);
  return "Unrecognized unit";
}

// ---- vintage citations --------------------------------------------------------------------------

int vintage_utm_citation_to_pcs(const char *citation, int *zone, char *hem, datum_type_t *datum,
                                short *pcs) {
  *zone = 0;
  *hem = 0;
  *datum = UNKNOWN_DATUM;
  *pcs = 0;
  // The outputs have been reset by now, so a caller that ignores the return value finds zeros and
  // UNKNOWN_DATUM and nothing left over from before. A null citation is accepted and simply does
  // not match.
  if (!citation || !std::strstr(citation, kMakerName))
    return 0;
  bool is_utm = false, pending_zone = false;
  int z = 0;
  char h = 0;
  datum_type_t d = UNKNOWN_DATUM;
  std::istringstream words{std::string(citation)};
  std::string token;
  // The citation is read word by word. In "UTM zone 6 N WGS84" the words set is_utm, pending_zone,
  // z = 6, h = 'N' and the datum in turn, which gives code 32606. Extraction with >> never yields
  // an empty word, so looking at the first character is always possible.
  while (words >> token) {
    const std::string up = upper(token);
    if (up.rfind("UTM", 0) == 0)
      is_utm = true;
    // A word starting with Z announces the zone, and the number must be the very next word: the
    // flag is cleared at the end of each other turn. Once a zone is known, later words with a Z
    // are ordinary words.
    if (up[0] == 'Z' && z == 0) {
      pending_zone = true;
      continue;
    }
    // strtol stops at the first character that is no digit, so "6," still gives 6.
    if (pending_zone && isdigit(static_cast<unsigned char>(token[0])))
      z = static_cast<int>(std::strtol(token.c_str(), nullptr, 10));
    if (up.size() == 1 && (up[0] == 'N' || up[0] == 'S'))
      h = up[0];
    if (up.rfind("WGS84", 0) == 0)
      d = WGS84_DATUM;
    pending_zone = false;
  }
  // All four items must be found, otherwise the outputs keep their reset values. The zone limit
  // also keeps the code within a short: the highest is 32700 + 60 = 32760.
  if (!is_utm || z < 1 || z > 60 || (h != 'N' && h != 'S') || d != WGS84_DATUM)
    return 0;
  *zone = z;
  *hem = h;
  *datum = d;
  *pcs = static_cast<short>((h == 'N' ? 32600 : 32700) + z);
  return 1;
}

int check_for_vintage_qor_utm_geotiff(const char *citation, int *geotiff_data_exists,
                                      short *model_type, short *raster_type, short *linear_units) {
  int zone = 0;
  char hem = 0;
  datum_type_t datum = UNKNOWN_DATUM;
  short pcs = 0;
  // Zone, hemisphere, datum and code are used only to decide that the citation is valid, and are
  // then dropped. geotiff_map_projection parses the citation again to get the code. The caller's
  // values are written only on a match.
  if (!vintage_utm_citation_to_pcs(citation, &zone, &hem, &datum, &pcs))
    return 0;
  *model_type = ModelTypeProjected;
  *raster_type = RasterPixelIsArea;
  *linear_units = Linear_Meter;
  *geotiff_data_exists = 1;
  return 3;
}

int check_for_datum_in_string(const char *, datum_type_t *) {
  return 0;
}

int check_for_ellipse_definition_in_geotiff(GTIF *, spheroid_type_t *) {
  return 0;
}

// ---- classification ----------------------------------------------------------------------------

namespace {

// The file named by a GeotiffInReading line ("GeoTIFF file NAME:\n") with
// `suffix` before its extension, or `fallback` outside a reading.
std::string point_file_name(const std::string &line, const char *fallback,
                            const char *suffix = "") {
  const std::string head = "GeoTIFF file ";
  // The line must hold the head plus at least the colon and line end that close it, which the next
  // statement cuts off. Any other text, such as the empty line outside a reading, gives the
  // fallback name.
  if (line.size() < head.size() + 2 || line.compare(0, head.size(), head) != 0)
    return fallback;
  std::string name = line.substr(head.size(), line.size() - head.size() - 2);
  if (*suffix) {
    // A dot counts as the start of an extension only after the last slash. "/data/a.tif" with
    // "_area" becomes "/data/a_area.tif", while "/data.v1/a" becomes "/data.v1/a_area".
    const size_t dot = name.find_last_of('.'), slash = name.find_last_of('/');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    name.insert(has_ext ? dot : name.size(), suffix);
  }
  return name;
}

} // namespace

void classify_geotiff(GTIF *gtif, short *model_type, short *raster_type, short *linear_units,
                      short *angular_units, int *geographic_geotiff, int *geocentric_geotiff,
                      int *map_projected_geotiff, int *geotiff_data_exists) {
  *model_type = *raster_type = *linear_units = *angular_units = -1;
  *geographic_geotiff = *geocentric_geotiff = *map_projected_geotiff = *geotiff_data_exists = 0;

  // Done before any key is read, so a recognised older export is classified by its citation alone,
  // whatever its keys say. Its angular unit stays -1, which marks an output that does not apply.
  const auto citation = geotiff_citation(gtif);
  if (citation && check_for_vintage_qor_utm_geotiff(citation->c_str(), geotiff_data_exists,
                                                    model_type, raster_type, linear_units)) {
    *map_projected_geotiff = 1;
    return;
  }

  auto model = geokey_short(gtif, GTModelTypeGeoKey);
  if (model) {
    if (*model == ModelTypeGeocentric)
      qorPrintError("Geocentric (x, y, z) GeoTIFFs are unsupported (so far.)\n");
    if (*model == 32767) {
      qorPrintStatus("Geotiff Model Type is User Defined\n");
      // For a user-defined model the unit keys are the only hint. Exactly one of the two must be
      // present: a linear unit means projected, an angular one geographic. With both or neither
      // there is nothing to guess from and the process ends.
      const bool lin = geokey_short(gtif, ProjLinearUnitsGeoKey).has_value();
      const bool ang = geokey_short(gtif, GeogAngularUnitsGeoKey).has_value();
      if (lin && !ang) {
        qorPrintStatus("Guessing that this is projected data.\n\n");
        model = ModelTypeProjected;
      } else if (ang && !lin) {
        qorPrintStatus("Guessing that this is geographic (lat/lon) data.\n\n");
        model = ModelTypeGeographic;
      } else {
        qorPrintError("Unable to guess at the Geotiff Model Type.\n"
                      "Do not know how to handle this geotiff.\n");
      }
    }
    if (*model != ModelTypeProjected && *model != ModelTypeGeographic)
      qorPrintError("Unrecognized type of GeoTIFF encountered.  Must be map-projected\n"
                    "or geographic (lat/long)\n");
  }
  const auto raster = geokey_short(gtif, GTRasterTypeGeoKey);
  // Which unit key matters depends on the model, so the other one is not looked at. Without a
  // model, units stays empty, and this is what makes it right for the tests below to read *model
  // once units is set.
  std::optional<int> units;
  if (model && *model == ModelTypeProjected)
    units = geokey_short(gtif, ProjLinearUnitsGeoKey);
  else if (model && *model == ModelTypeGeographic)
    units = geokey_short(gtif, GeogAngularUnitsGeoKey);

  if (units && *model == ModelTypeGeographic && *units != Angular_Degree &&
      *units != Angular_Arc_Second)
    qorPrintError("Found a Geographic (lat/lon) GeoTIFF with an unsupported type of angular\n"
                  "units (%s) in it.\n",
                  angular_units_to_string(static_cast<short>(*units)));
  if (units && *model == ModelTypeProjected && (*units < 9001 || *units > 9006))
    qorPrintError("Found a map-projected GeoTIFF with an unsupported type of linear\n"
                  "units (%s) in it.\n",
                  linear_units_to_string(static_cast<short>(*units)));

  if (model && *model == ModelTypeProjected) {
    *model_type = ModelTypeProjected;
    // Four cases follow, by which of raster type and unit the file gives. Missing values are
    // filled in with a message, the unit preferably from the system's EPSG code before metres are
    // assumed.
    if (raster && units) {
      if (*raster == RasterPixelIsPoint) {
        const std::string file = GeotiffInReading::line();
        qorPrintError("%sOnly map-projected GeoTIFFs with pixels that represent area are "
                      "supported.\nIts pixels are points (PixelIsPoint). Rewrite it as areas "
                      "on the same grid:\n   gdal_translate -mo AREA_OR_POINT=Area %s %s\n",
                      file.c_str(), point_file_name(file, "in.tif").c_str(),
                      point_file_name(file, "out.tif", "_area").c_str());
      }
      if (*raster != RasterPixelIsArea)
        qorPrintWarning("Invalid raster type found.\nGuessing RasterPixelIsArea and "
                        "continuing...\n");
      *raster_type = RasterPixelIsArea;
      *linear_units = static_cast<short>(*units);
    } else if (raster) {
      // The EPSG code is asked before guessing because a system defined in feet would otherwise be
      // read as metres, making the image more than three times too large.
      if (const auto coded = epsg_unit_code(gtif)) {
        // The unit of the system the file names by its EPSG code.
        qorPrintStatus("No ProjLinearUnitsGeoKey in GeoTIFF: taking the unit of its\n"
                       "ProjectedCSTypeGeoKey (%s).\n",
                       linear_units_to_string(*coded));
        *linear_units = *coded;
      } else {
        qorPrintWarning("Missing linear units in GeoTIFF.  Guessing linear meters for the units "
                        "and attempting\nto continue...\n");
        *linear_units = Linear_Meter;
      }
      *raster_type = static_cast<short>(*raster);
    } else if (units) {
      // With no raster type the file is already incomplete, and only metres are then accepted. A
      // file in feet passes only if it also states its raster type.
      if (*units != Linear_Meter)
        qorPrintError("Only meters are supported for map-projected GeoTIFFs\n");
      qorPrintWarning("Missing raster type in GeoTIFF, but since the GeoTIFF is map-projected,\n"
                      "guessing RasterPixelIsArea and attempting to continue...\n");
      *raster_type = RasterPixelIsArea;
      *linear_units = static_cast<short>(*units);
    } else if (const auto coded = epsg_unit_code(gtif)) {
      qorPrintWarning("Both the raster type and linear units is missing in the GeoTIFF.  The "
                      "model\ntype is map-projected, so guessing that the raster type is "
                      "RasterPixelIsArea;\nthe linear units are those of its "
                      "ProjectedCSTypeGeoKey (%s)\n",
                      linear_units_to_string(*coded));
      *raster_type = RasterPixelIsArea;
      *linear_units = *coded;
    } else {
      qorPrintWarning("Both the raster type and linear units is missing in the GeoTIFF.  The "
                      "model\ntype is map-projected, so guessing that the raster type is "
                      "RasterPixelIsArea and\nthat the linear units are in meters "
                      "...attempting to continue\n");
      *raster_type = RasterPixelIsArea;
      *linear_units = Linear_Meter;
    }
  } else if (model && *model == ModelTypeGeographic) {
    *model_type = ModelTypeGeographic;
    // The same four cases as for projected files, with degrees as the default unit. Where the
    // raster type is missing it is not guessed here, and stays -1 for the caller.
    if (raster && units) {
      *raster_type = static_cast<short>(*raster);
      *angular_units = static_cast<short>(*units);
    } else if (raster) {
      qorPrintWarning("Found geographic type GeoTIFF with missing linear units setting.\n"
                      "Guessing angular degrees and attempting to continue...\n");
      *raster_type = static_cast<short>(*raster);
      *angular_units = Angular_Degree;
    } else if (units) {
      if (*units != Angular_Degree && *units != Angular_Arc_Second)
        qorPrintError("Only angular degrees are supported for geographic GeoTIFFs\n");
      *angular_units = static_cast<short>(*units);
    } else {
      qorPrintWarning("Both the raster type and linear units is missing in the GeoTIFF.  The "
                      "model\ntype is geographic (lat/long), so guessing that the angular units "
                      "are in decimal\ndegrees ...attempting to continue\n");
      *angular_units = Angular_Degree;
    }
  } else if (raster) {
    // No model is known from here on. An area raster is taken for a projected one in metres; a
    // point raster or an undefined type gives too little to guess from.
    if (*raster == RasterPixelIsArea) {
      qorPrintWarning("Both the model type and linear units is missing in the GeoTIFF.  The "
                      "raster\ntype is RasterPixelIsArea, so guessing that the model type is "
                      "map-projected and\nthat the linear units are in meters ...attempting to "
                      "continue\n");
      *model_type = ModelTypeProjected;
      *raster_type = RasterPixelIsArea;
      *linear_units = Linear_Meter;
    } else if (*raster == RasterPixelIsPoint) {
      qorPrintError("Found invalid or unsupported GeoTIFF.  Raster type is 'point' rather than\n"
                    "area.  The model type (map projected, geographic, geocentric) is unknown.\n"
                    "And the linear units are unknown.  Cannot guess what type of GeoTIFF this\n"
                    "is.  Aborting.\n");
    } else {
      qorPrintError("Found unsupported or invalid GeoTIFF.  Model type and raster type\n"
                    "is undefined, and linear units are either undefined or of an unsupported\n"
                    "type.  Aborting...\n");
    }
  } else {
    // Neither model nor raster type: this is an ordinary TIFF and no error. All type outputs stay
    // -1 and geotiff_data_exists stays 0, by which the caller can recognise it.
    return; // not georeferenced
  }
  if (*model_type == ModelTypeProjected) {
    *map_projected_geotiff = 1;
    *geotiff_data_exists = 1;
  } else if (*model_type == ModelTypeGeographic) {
    *geographic_geotiff = 1;
    *geotiff_data_exists = 1;
  }
}

// ---- projection steps ------------------------------------------------------------------------

void geotiff_map_projection(GTIF *gtif, const double *tie, const double *scale, short raster_type,
                            short linear_units, short coordinate_units, meta_projection *proj) {
  check_tie_origin(tie);
  if (linear_units != Linear_Meter && !(linear_units >= 9002 && linear_units <= 9006))
    qorPrintError("Unsupported linear unit found in map-projected GeoTIFF.  Only meters and feet "
                  "are currently supported.\n");
  // Every length of the block is in metres: a file in feet is converted
  // here, once (start, pixel sizes, and the false origin as it is read).
  const double f = linear_unit_to_metres(linear_units);
  // Two factors, because the tie point and the parameter keys may be in different units. With
  // coordinates in US survey feet beside a metre key, f is 1 while fc is 0.3048006, and an easting
  // of 1640416.67 becomes 500000 m.
  const double fc = linear_unit_to_metres(coordinate_units);
  proj->startX = tie[3] * fc;
  proj->startY = tie[4] * fc;
  // The signs of the file's pixel scale are ignored: columns run east, so perX is positive, and
  // rows run south, so perY is negative.
  proj->perX = std::fabs(scale[0]) * fc;
  proj->perY = -std::fabs(scale[1]) * fc;
  if (raster_type == RasterPixelIsPoint) {
    // The tie point is the centre of the first pixel; the block keeps the
    // outer corner, half a pixel west and north of it.
    proj->startX -= std::fabs(proj->perX) / 2.0;
    // With pixels of 10 m, a tie point at (500005, 3999995) gives a start at (500000, 4000000).
    // The pixel sizes must be set before this, as they are read here.
    proj->startY += std::fabs(proj->perY) / 2.0;
  }
  proj->height = 0.0;
  std::snprintf(proj->units, sizeof proj->units, "%s", "meters");

  const auto citation = geotiff_citation(gtif);
  std::optional<int> pcs = geokey_short(gtif, ProjectedCSTypeGeoKey);
  // The citation is parsed only when the key is missing. An older export then continues with the
  // code worked out from its zone, like a file that names its system by key.
  if (!pcs && citation) {
    int zone = 0;
    char hem = 0;
    datum_type_t datum = UNKNOWN_DATUM;
    short code = 0;
    if (vintage_utm_citation_to_pcs(citation->c_str(), &zone, &hem, &datum, &code))
      pcs = code;
  }
  if (pcs) {
    // Codes in this range get only a type, datum and spheroid. No parameters are filled in and
    // check_projection_parameters is not called.
    if (*pcs >= 26931 && *pcs <= 26940) {
      proj->type = STATE_PLANE;
      proj->datum = NAD83_DATUM;
      proj->spheroid = GRS1980_SPHEROID;
      return;
    }
    char hem = 0;
    datum_type_t datum = UNKNOWN_DATUM;
    int zone = 0;
    if (PCS_2_UTM(static_cast<short>(*pcs), &hem, &datum, &zone)) {
      // utm_block leaves the datum open, so it is set next and only then is the block checked,
      // since the check chooses its zone limits by datum.
      utm_block(proj, hem, zone);
      proj->datum = datum;
      if (datum == UNKNOWN_DATUM)
        qorPrintError("Unsupported or unknown datum found in GeoTIFF file.\n");
      check_projection_parameters(proj);
      return;
    }
  }
  if (const auto code = geokey_short(gtif, ProjectionGeoKey)) {
    char hem = 0;
    datum_type_t datum = UNKNOWN_DATUM;
    int zone = 0;
    if (PCS_2_UTM(static_cast<short>(*code), &hem, &datum, &zone)) {
      utm_block(proj, hem, zone);
      // Codes of this range name a zone and hemisphere but no datum, so the datum has to come from
      // the geographic keys. Only those two keys are asked, not the whole of datum_chain. An
      // unknown datum from a code outside the range is left, and the check below ends the process
      // on it.
      if (datum == UNKNOWN_DATUM && *code >= 16000 && *code <= 16199) {
        datum = datum_from_gcs_keys(gtif);
        if (datum == UNKNOWN_DATUM) {
          qorPrintWarning("Could not determine datum type from GeoTIFF, but since this\n"
                          "is a EPSG 160xx/161xx type UTM projection (WGS84 typ.),\n"
                          "a WGS84 datum type is assumed.\n");
          datum = WGS84_DATUM;
        }
      }
      proj->datum = datum;
      check_projection_parameters(proj);
      return;
    }
  }
  const auto ct = geokey_short(gtif, ProjCoordTransGeoKey);
  // A projected system given only by its EPSG code (as GDAL writes every
  // system it can name so): its definition in PROJ's database stands in for
  // the parameter keys.
  if (!ct && pcs && *pcs != 32767) {
    EpsgProjection epsg;
    // Passing 1.0 asks for lengths in metres, which is why the KeySource below has a factor of 1.0
    // as well and not f.
    if (epsg_projection(*pcs, 1.0, epsg)) {
      // Set first, because parameters_by_transformation reads the datum for its spheroid.
      proj->datum = epsg.datum;
      parameters_by_transformation(KeySource{nullptr, &epsg.keys, 1.0, epsg.prime_meridian},
                                   epsg.transformation, proj);
      return;
    }
  }
  if (!ct)
    qorPrintWarning("Unable to determine type of projection coordinate system in GeoTIFF file\n");
  // The datum must be in the block before the parameters are read. Only the sinusoidal projection
  // may keep a sphere, as its radius goes into the parameters; any other file on an unnamed sphere
  // is refused inside datum_chain.
  proj->datum = datum_chain(gtif, ct && *ct == CT_Sinusoidal);
  // Here f applies, the unit of the parameter keys, and not the unit of the tie point. KeySource
  // adds the prime meridian to the longitudes.
  parameters_by_transformation(KeySource{gtif, nullptr, f, geotiff_prime_meridian(gtif)},
                               ct ? *ct : -1, proj);
}

void geotiff_geographic_projection(GTIF *gtif, const double *tie, meta_projection *proj) {
  // The tie point is only checked here. Unlike the map-projected step, this one does not fill the
  // start or the pixel sizes.
  check_tie_origin(tie);
  datum_type_t datum = WGS84_DATUM;
  const auto gcs = geokey_short(gtif, GeographicTypeGeoKey);
  if (gcs && *gcs == 4269) {
    datum = NAD83_DATUM;
  } else if (gcs && *gcs == 4267) {
    datum = NAD27_DATUM;
  } else if (gcs && *gcs == 4326) {
    datum = WGS84_DATUM;
  } else {
    // Latitudes and longitudes are kept as WGS 84 ones: a system PROJ
    // names on another datum (or a datum or ellipsoid the keys name) would
    // be moved without a word.
    EpsgDatum named;
    // epsg_datum reports systems close to WGS 84, such as ETRS89, as WGS84_DATUM, so they pass and
    // are kept as WGS 84. A code PROJ does not know passes too, with the warning below.
    if (gcs && *gcs != 32767 && epsg_datum(*gcs, false, named) && named.datum != WGS84_DATUM)
      refuse_datum(epsg_datum_text(named));
    // Without a usable system code the datum comes from the other keys. The two NAD datums are
    // kept, ITRF97 is recorded as WGS 84, and any other is refused, because its latitudes and
    // longitudes would be off if read as WGS 84 ones.
    if (!gcs || *gcs == 32767) {
      const datum_type_t keyed = datum_chain(gtif);
      if (keyed == NAD83_DATUM || keyed == NAD27_DATUM)
        datum = keyed;
      else if (keyed != WGS84_DATUM && keyed != ITRF97_DATUM)
        refuse_datum(keyed == ED50_DATUM    ? "\"ED50\" (for latitudes and longitudes)"
                     : keyed == SAD69_DATUM ? "\"SAD69\" (for latitudes and longitudes)"
                                            : "\"Hughes\" (for latitudes and longitudes)");
    }
    qorPrintWarning("Unsupported GeographicTypeGeoKey value in GeoTIFF file");
  }
  proj->type = LAT_LONG_PSEUDO_PROJECTION;
  std::snprintf(proj->units, sizeof proj->units, "%s", "degrees");
  // Derived from the final datum, so this has to stay after all the choices above.
  proj->spheroid = datum_spheroid(datum);
  proj->datum = datum;
  proj->height = 0.0;
}

// ---- checks ----------------------------------------------------------------------------------

void check_projection_parameters(meta_projection *proj) {
  // Holds for all types, including those without a case in the switch below. A Hughes datum in any
  // other projection ends the process here.
  if (proj->datum == HUGHES_DATUM && proj->type != POLAR_STEREOGRAPHIC)
    qorPrintError("Hughes ellipsoid is only supported for polar stereographic projections.\n");
  const char *kLatOrigin =
      "Latitude of origin (%.4f) undefined or outside the defined range (-90 deg to 90 deg)\n";
  const char *kCentral =
      "Central meridian (%.4f) undefined or outside the defined range (-180 deg to 180 deg)\n";
  const char *kStd1 = "First standard parallel (%.4f) undefined or outside the defined range "
                      "(-90 deg to 90 deg)\n";
  switch (proj->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR: {
    proj_utm &u = proj->param.utm;
    // The zone comes first, because the central meridian below is computed from it.
    if (!meta_is_valid_int(u.zone) || u.zone == 0)
      qorPrintError("Invalid zone number found (%d).\n", u.zone);
    // Latitude and longitude of origin are repaired with a warning, not refused, since the zone
    // determines both. This is how a UTM block whose keys were missing gets its values. The
    // comparison is exact, so even a tiny difference is replaced.
    if (is_nan(u.lat0) || u.lat0 != 0.0) {
      qorPrintWarning("Invalid Latitude of Origin found (%.4f).\nSetting Latitude of Origin to "
                      "0.0\n",
                      u.lat0);
      u.lat0 = 0.0;
    }
    const double cm = utm_zone_to_central_meridian(u.zone);
    if (is_nan(u.lon0) || u.lon0 != cm) {
      qorPrintWarning("Invalid Longitude of Origin (%.4f) found\nfor the given zone (%d).\n"
                      "Setting Longitude of Origin to %f for zone %d\n",
                      u.lon0, u.zone, cm, u.zone);
      u.lon0 = cm;
    }
    // The zones allowed depend on the datum: all 60 for the worldwide ones, only the North
    // American zones for the NAD datums. Zone 33 is accepted on WGS 84 and refused on NAD 83. Any
    // other datum, ED50 for example, ends the process.
    switch (proj->datum) {
    case ITRF97_DATUM:
      if (u.zone < 1 || u.zone > 60)
        qorPrintError("Zone '%d' outside the valid range of (1 to 60) for ITRF-97\n", u.zone);
      break;
    case WGS84_DATUM:
      if (u.zone < 1 || u.zone > 60)
        qorPrintError("Zone '%d' outside the valid range of (1 to 60) for WGS-84\n", u.zone);
      break;
    case NAD27_DATUM:
      if (u.zone < 2 || u.zone > 22)
        qorPrintError("Zone '%d' outside the supported range (2 to 22) for NAD27...\n"
                      "  WGS 84, Zone 1 thru 60, Latitudes between -90 and +90\n"
                      "  NAD83,  Zone 2 thru 23, Latitudes between   0 and +90\n"
                      "  NAD27,  Zone 2 thru 22, Latitudes between   0 and +90\n\n",
                      u.zone);
      break;
    case NAD83_DATUM:
      if (u.zone < 2 || u.zone > 23)
        qorPrintError("Zone '%d' outside the supported range (2 to 23) for NAD83...\n"
                      "  WGS 84, Zone 1 thru 60, Latitudes between -90 and +90\n"
                      "  NAD83,  Zone 2 thru 23, Latitudes between   0 and +90\n"
                      "  NAD27,  Zone 2 thru 22, Latitudes between   0 and +90\n\n",
                      u.zone);
      break;
    default:
      qorPrintError("Unrecognized or unsupported datum found in projection parameters.\n");
    }
    if (!in_range(u.lon0, -180.0, 180.0))
      qorPrintError("Longitude of Origin (%.4f) undefined or outside the defined range (-180 deg "
                    "to 180 deg)\n",
                    u.lon0);
    if (is_nan(u.lat0) || u.lat0 != 0.0)
      qorPrintError("Latitude of Origin (%.4f) undefined or invalid (should be 0.0)\n", u.lat0);
    // Scale, false easting and false northing are refused when they differ, in contrast to the
    // origin above. A different value here means another grid, and putting the UTM value in its
    // place would move the image.
    if (is_nan(u.scale_factor) || std::fabs(u.scale_factor - 0.9996) > 1e-9)
      qorPrintError("Scale factor (%.4f) undefined or different from default value (0.9996)\n",
                    u.scale_factor);
    if (is_nan(u.false_easting) || std::fabs(u.false_easting - 500000.0) > 1e-9)
      qorPrintError("False easting (%.1f) undefined or different from default value (500000)\n",
                    u.false_easting);
    // Every hemisphere mark other than 'N' goes to the second branch, and must have the southern
    // false northing of 10000000 m.
    if (proj->hem == 'N') {
      if (is_nan(u.false_northing) || std::fabs(u.false_northing) > 1e-9)
        qorPrintError("False northing (%.1f) undefined or different from default value (0)\n",
                      u.false_northing);
    } else if (is_nan(u.false_northing) || std::fabs(u.false_northing - 10000000.0) > 1e-9) {
      qorPrintError("False northing (%.1f) undefined or different from default value "
                    "(10000000)\n",
                    u.false_northing);
    }
    break;
  }
  case POLAR_STEREOGRAPHIC: {
    const proj_ps &p = proj->param.ps;
    // As in the cases below, the test catches both a value out of range and one that was missing
    // from the file, which is NaN by now. The false easting and northing are not looked at.
    if (!in_range(p.slat, -90.0, 90.0))
      qorPrintError(kLatOrigin, p.slat);
    if (!in_range(p.slon, -180.0, 180.0))
      qorPrintError(kCentral, p.slon);
    if (p.is_north_pole != 0 && p.is_north_pole != 1)
      qorPrintError("Invalid north pole flag (%s) found.\n", "UNKNOWN");
    break;
  }
  case ALBERS_EQUAL_AREA: {
    const proj_albers &p = proj->param.albers;
    if (!in_range(p.std_parallel1, -90.0, 90.0))
      qorPrintError(kStd1, p.std_parallel1);
    if (!in_range(p.std_parallel2, -90.0, 90.0))
      qorPrintError("Second standard parallel (%.4f) undefined or outside the defined range "
                    "(-90 deg to 90 deg)\n",
                    p.std_parallel2);
    if (!in_range(p.center_meridian, -180.0, 180.0))
      qorPrintError(kCentral, p.center_meridian);
    if (!in_range(p.orig_latitude, -90.0, 90.0))
      qorPrintError(kLatOrigin, p.orig_latitude);
    break;
  }
  case LAMBERT_CONFORMAL_CONIC: {
    const proj_lamcc &p = proj->param.lamcc;
    if (!in_range(p.plat1, -90.0, 90.0))
      qorPrintError(kStd1, p.plat1);
    if (!in_range(p.plat2, -90.0, 90.0))
      qorPrintError("Second standard parallel '%.4f' outside the defined range (-90 deg to 90 "
                    "deg)\n",
                    p.plat2);
    if (!in_range(p.lon0, -180.0, 180.0))
      qorPrintError("Central meridian '%.4f' outside the defined range (-180 deg to 180 deg)\n",
                    p.lon0);
    if (!in_range(p.lat0, -90.0, 90.0))
      qorPrintError("Latitude of origin '%.4f' outside the defined range (-90 deg to 90 deg)\n",
                    p.lat0);
    break;
  }
  case LAMBERT_AZIMUTHAL_EQUAL_AREA: {
    const proj_lamaz &p = proj->param.lamaz;
    if (!in_range(p.center_lon, -180.0, 180.0))
      qorPrintError("Central meridian '%.4f' outside the defined range (-180 deg to 180 deg)\n",
                    p.center_lon);
    if (!in_range(p.center_lat, -90.0, 90.0))
      qorPrintError("Latitude of origin '%.4f' outside the defined range (-90 deg to 90 deg)\n",
                    p.center_lat);
    break;
  }
  case SINUSOIDAL:
    if (!in_range(proj->param.sin.longitude_center, -180.0, 180.0))
      qorPrintError("Longitude center '%.4f' outside the defined range (-180 deg to 180 deg)\n",
                    proj->param.sin.longitude_center);
    break;
  // Types without a case of their own, Mercator and equirectangular among them, have passed only
  // the Hughes test at the top.
  default:
    break;
  }
}
