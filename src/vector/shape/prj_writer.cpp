// The ".prj" companion of a layer: ESRI well-known text of WGS 84
// geographic coordinates or of a record's map projection.

#include "shape_internal.h"

#include "export.h"
#include "libqor_proj.h"
#include "qor.h"
#include "vector_internal.h"

#include <cmath>
#include <string>

using namespace vector_detail;

namespace {

// Serves plain geographic layers and is also the fallback of write_qor2esri_proj wherever proj_wkt
// returns an empty text.
constexpr const char kWgs84[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]";

void write_prj(const char *base, const std::string &text) {
  const LayerNames n = layer_names(base);
  OutputFile out(n.prj);
  put(out.fp(), text);
  out.commit();
}

// A number with the given decimals when that is exact, else with all its
// digits.
std::string digits(double value, int decimals) {
  // The short form is kept only if it reads back as the same double. With one decimal, 500000
  // passes as "500000.0", but 45.25 loses its last digit and goes to exact instead, so rounding
  // never shifts a parameter.
  const std::string short_form = fixed(value, decimals);
  if (qor_strtod(short_form.c_str(), nullptr) == value)
    return short_form;
  return exact(value);
}

// GCS and datum names of the datums that have them.
bool datum_names(datum_type_t datum, const char *&gcs, const char *&name) {
  switch (datum) {
  case ED50_DATUM:
    gcs = "GCS_European_1950";
    name = "D_European_1950";
    return true;
  case ETRF89_DATUM:
    gcs = "GCS_ETRS_1989";
    name = "D_ETRS_1989";
    return true;
  case NAD27_DATUM:
    gcs = "GCS_North_American_1927";
    name = "D_North_American_1927";
    return true;
  case NAD83_DATUM:
    gcs = "GCS_North_American_1983";
    name = "D_North_American_1983";
    return true;
  case WGS72_DATUM:
    gcs = "GCS_WGS_1972";
    name = "D_WGS_1972";
    return true;
  case WGS84_DATUM:
    gcs = "GCS_WGS_1984";
    name = "D_WGS_1984";
    return true;
  case HUGHES_DATUM:
    gcs = "GCS_HUGHES";
    name = "D_HUGHES";
    return true;
  default:
    // The two outputs are left untouched here, so a caller that tests them must set them to null
    // first.
    return false;
  }
}

// SPHEROID name, semi-major axis and inverse flattening of the spheroids
// that have an entry.
struct Spheroid {
  const char *name;
  double a, rf;
};
bool spheroid_entry(spheroid_type_t s, Spheroid &e) {
  switch (s) {
  case BESSEL_SPHEROID:
    e = {"BESSEL", 6377397.155, 299.1528128};
    return true;
  case CLARKE1866_SPHEROID:
    e = {"CLARKE_1866", 6378206.4, 294.9786982};
    return true;
  case GEM6_SPHEROID:
    e = {"GEM6", 6378144.0, 298.257};
    return true;
  case GEM10C_SPHEROID:
    e = {"GEM10C", 6378137.0, 298.2572221};
    return true;
  case GRS1980_SPHEROID:
    e = {"GRS_1980", 6378137.0, 298.257222101};
    return true;
  case INTERNATIONAL1924_SPHEROID:
    e = {"International_1924", 6378388.0, 297.0};
    return true;
  case INTERNATIONAL1967_SPHEROID:
    e = {"International_1967", 6378160.0, 298.25};
    return true;
  case WGS72_SPHEROID:
    e = {"WGS_1972", 6378135.0, 298.26};
    return true;
  case WGS84_SPHEROID:
    e = {"WGS_1984", 6378137.0, 298.257223563};
    return true;
  case HUGHES_SPHEROID:
    e = {"HUGHES", 6378273.0, 298.27941};
    return true;
  default:
    // The entry keeps its former contents on false; callers must look at the result, not at the
    // entry.
    return false;
  }
}

// This list must match the cases of projection_part. Its default case writes Lambert azimuthal, so
// a type added here without a case there would get the wrong projection without any error.
bool has_own_text(projection_type_t type) {
  return type == UNIVERSAL_TRANSVERSE_MERCATOR || type == POLAR_STEREOGRAPHIC ||
         type == ALBERS_EQUAL_AREA || type == LAMBERT_CONFORMAL_CONIC ||
         type == LAMBERT_AZIMUTHAL_EQUAL_AREA;
}

// ESRI text of the landed PROJ definition of a projection.
std::string proj_wkt(const meta_projection &projection) {
  // The metadata is a shell around a copy of the projection, because projection_texts takes a
  // whole record. All three are locals, so they last just for the call, and the caller's
  // projection is not handed out for writing.
  meta_general general{};
  meta_projection copy = projection;
  meta_parameters meta{};
  meta.general = &general;
  meta.projection = &copy;
  return projection_texts(&meta).esri_wkt;
}

// The leading comma lets the results be chained straight after PROJECTION[...]. The value goes in
// unquoted, so it must already be formatted as a number.
std::string parameter(const char *name, const std::string &value) {
  return std::string(",PARAMETER[\"") + name + "\"," + value + "]";
}

// For parameters that may be missing: NaN or infinity, the mark of an unset value, becomes 0.
// Values without a sensible default go through require_finite instead.
double or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

void require_finite(double v, const char *what, const char *base) {
  if (!std::isfinite(v))
    fail("The %s of the map projection is not set; no .prj can be written for %s.\n", what, base);
}

// PROJCS name and projection part of the five projections with a text of
// their own.
std::string projection_part(const meta_projection &p, std::string &projcs, const char *base) {
  const project_parameters_t &pp = p.param;
  std::string s;
  // Checks before formatting, so that an unset angle stops the export with its name in the message
  // and never reaches the text as "nan". An angle of 45 becomes "45.0".
  const auto angle = [&](double v, const char *what) {
    require_finite(v, what, base);
    return digits(v, 1);
  };
  switch (p.type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR: {
    projcs = "Universal_Transverse_Mercator";
    // A finite central meridian takes precedence over the zone. Otherwise zone 1 gives -177 and
    // zone 33 gives 32 * 6 - 177 = 15. With a zone outside 1 to 60 the value stays unset, and the
    // angle check below rejects it.
    double lon0 = pp.utm.lon0;
    if (!std::isfinite(lon0) && pp.utm.zone >= 1 && pp.utm.zone <= 60)
      lon0 = (pp.utm.zone - 1) * 6.0 - 177.0;
    // A stored false northing wins; the hemisphere decides only when it is unset, and any letter
    // but 'S' counts as north.
    double fn = pp.utm.false_northing;
    if (!std::isfinite(fn))
      fn = p.hem == 'S' ? 10000000.0 : 0.0;
    const double fe = std::isfinite(pp.utm.false_easting) ? pp.utm.false_easting : 500000.0;
    const double k = std::isfinite(pp.utm.scale_factor) ? pp.utm.scale_factor : 0.9996;
    s = "PROJECTION[\"Transverse_Mercator\"]" + parameter("False_Easting", digits(fe, 1)) +
        parameter("False_Northing", digits(fn, 1)) +
        parameter("Central_Meridian", angle(lon0, "central meridian")) +
        parameter("Scale_Factor", digits(k, 4)) +
        parameter("Latitude_Of_Origin", digits(or_zero(pp.utm.lat0), 1));
    break;
  }
  case POLAR_STEREOGRAPHIC:
    // The pole is the origin and the standard parallel the latitude of true
    // scale.
    projcs = "Polar_Stereographic";
    s = std::string("PROJECTION[\"") +
        (pp.ps.is_north_pole ? "Stereographic_North_Pole" : "Stereographic_South_Pole") + "\"]" +
        parameter("False_Easting", digits(or_zero(pp.ps.false_easting), 1)) +
        parameter("False_Northing", digits(or_zero(pp.ps.false_northing), 1)) +
        parameter("Central_Meridian", angle(pp.ps.slon, "reference longitude")) +
        parameter("Standard_Parallel_1", angle(pp.ps.slat, "reference latitude"));
    break;
  case ALBERS_EQUAL_AREA:
    projcs = "Albers_Equal_Area_Conic";
    s = "PROJECTION[\"Albers\"]" +
        parameter("False_Easting", digits(or_zero(pp.albers.false_easting), 1)) +
        parameter("False_Northing", digits(or_zero(pp.albers.false_northing), 1)) +
        parameter("Central_Meridian", angle(pp.albers.center_meridian, "central meridian")) +
        parameter("Standard_Parallel_1",
                  angle(pp.albers.std_parallel1, "first standard parallel")) +
        parameter("Standard_Parallel_2",
                  angle(pp.albers.std_parallel2, "second standard parallel")) +
        parameter("Latitude_Of_Origin", angle(pp.albers.orig_latitude, "latitude of origin"));
    break;
  case LAMBERT_CONFORMAL_CONIC:
    projcs = "Lambert_Conformal_Conic";
    s = "PROJECTION[\"Lambert_Conformal_Conic\"]" +
        parameter("False_Easting", digits(or_zero(pp.lamcc.false_easting), 1)) +
        parameter("False_Northing", digits(or_zero(pp.lamcc.false_northing), 1)) +
        parameter("Central_Meridian", angle(pp.lamcc.lon0, "central meridian")) +
        parameter("Standard_Parallel_1", angle(pp.lamcc.plat1, "first standard parallel")) +
        parameter("Standard_Parallel_2", angle(pp.lamcc.plat2, "second standard parallel")) +
        parameter("Latitude_Of_Origin", angle(pp.lamcc.lat0, "latitude of origin"));
    break;
  default: // LAMBERT_AZIMUTHAL_EQUAL_AREA
    projcs = "Lambert_Azimuthal_Equal_Area";
    s = "PROJECTION[\"Lambert_Azimuthal_Equal_Area\"]" +
        parameter("False_Easting", digits(or_zero(pp.lamaz.false_easting), 1)) +
        parameter("False_Northing", digits(or_zero(pp.lamaz.false_northing), 1)) +
        parameter("Central_Meridian", angle(pp.lamaz.center_lon, "center longitude")) +
        parameter("Latitude_Of_Origin", angle(pp.lamaz.center_lat, "center latitude"));
    break;
  }
  // The unit closes the projection part, but the bracket of PROJCS is still open:
  // write_qor2esri_proj adds it.
  return s + ",UNIT[\"Meter\",1.0]";
}

} // namespace

namespace vector_detail {

// Tells beforehand whether write_qor2esri_proj has a real description for the type. Geographic
// coordinates always count, and PROJ is asked last, only for types that the two cheap tests do not
// settle. Where this is false, the writer without a projection file would fall back to WGS 84.
bool prj_describes_projection(const meta_projection &projection) {
  return has_own_text(projection.type) || projection.type == LAT_LONG_PSEUDO_PROJECTION ||
         !proj_wkt(projection).empty();
}

} // namespace vector_detail

void write_esri_proj_file(const char *base) {
  write_prj(base, kWgs84);
}

// Tries the sources in turn: the PROJ text for types without a text of their own (or the
// projection file, when given), the PROJ text again for spheroids or datums without an ESRI name,
// and at last a PROJCS assembled here. Each earlier route writes the file and returns.
void write_qor2esri_proj(const meta_parameters *meta, const char *proj_file, const char *base) {
  if (!meta || !meta->projection)
    qorPrintError("The metadata of '%s' has no map projection for its .prj file.\n", base);
  // A copy, because the projection file may overwrite type, datum, spheroid and parameters below;
  // the caller's metadata stays as it was.
  meta_projection p = *meta->projection;
  double a = p.re_major;
  // Equal axes are a sphere: the division would be by zero, and well-known text writes a sphere
  // with an inverse flattening of 0.
  double rf = a == p.re_minor ? 0.0 : a / (a - p.re_minor);
  Spheroid entry{};
  const bool own_spheroid = spheroid_entry(p.spheroid, entry);
  // Axes that are the named spheroid's, rounded (as products store them),
  // are written as the spheroid's own, so that readers recognise it.
  if (own_spheroid && std::fabs(a - entry.a) < 0.01 &&
      std::fabs(p.re_minor - entry.a * (1.0 - 1.0 / entry.rf)) < 0.01) {
    // For example, a WGS 84 minor axis stored as 6356752.31 would give an inverse flattening of
    // about 298.25716; the snap restores 298.257223563. Axes further off keep the record's own
    // numbers.
    a = entry.a;
    rf = entry.rf;
  }

  if (!has_own_text(p.type)) {
    if (!proj_file) {
      // Geographic coordinates on WGS 84, or the landed PROJ definition of
      // the record's projection; WGS 84 where there is none (along-track
      // and cross-track coordinates).
      const std::string wkt = p.type == LAT_LONG_PSEUDO_PROJECTION && p.datum == WGS84_DATUM
                                  ? std::string()
                                  : proj_wkt(p);
      write_prj(base, wkt.empty() ? std::string(kWgs84) : wkt);
      return;
    }
    // The message is copied before FREE, because fail does not come back to release it.
    char *error = nullptr;
    if (!parse_proj_args_file(proj_file, &p.param, &p.type, &p.datum, &p.spheroid, &error)) {
      const std::string text = error ? error : "";
      FREE(error);
      fail("%s\n", text.c_str());
    }
    // The parser is not given the hemisphere, so the record's old one must not survive. It is
    // derived from the southern false northing of UTM.
    p.hem = 'N';
    if (p.type == UNIVERSAL_TRANSVERSE_MERCATOR && p.param.utm.false_northing == 10000000.0)
      p.hem = 'S';
    if (!spheroid_entry(p.spheroid, entry) || !has_own_text(p.type)) {
      const std::string wkt = proj_wkt(p);
      write_prj(base, wkt.empty() ? std::string(kWgs84) : wkt);
      return;
    }
    // The parser changes the spheroid but not the axes held in a and rf, which still belong to the
    // record.
    a = entry.a;
    rf = entry.rf;
  } else if (!own_spheroid) {
    // A spheroid without a SPHEROID entry: the landed PROJ definition.
    const std::string wkt = proj_wkt(p);
    if (!wkt.empty()) {
      write_prj(base, wkt);
      return;
    }
  }
  // Reached without an entry only when PROJ had no text either. The name must then be set, since
  // it is still null, while a and rf remain the record's.
  if (!spheroid_entry(p.spheroid, entry))
    entry.name = "Unknown";

  const char *gcs = nullptr, *datum = nullptr;
  if (!datum_names(p.datum, gcs, datum)) {
    // Datums without ESRI names: the landed PROJ definition when there is one.
    const std::string wkt = proj_wkt(p);
    if (!wkt.empty()) {
      write_prj(base, wkt);
      return;
    }
  }
  // Checked this late because the routes that return earlier do not use a and rf.
  require_finite(a, "semi-major axis", base);
  require_finite(rf, "flattening", base);
  std::string geographic = "GEOGCS[";
  if (gcs)
    geographic += std::string("\"") + gcs + "\",";
  geographic += "DATUM[";
  if (datum)
    geographic += std::string("\"") + datum + "\",";
  // The brackets close SPHEROID and DATUM only; GEOGCS stays open for the prime meridian and unit
  // added at the end.
  geographic +=
      std::string("SPHEROID[\"") + entry.name + "\"," + digits(a, 0) + "," + fixed(rf, 9) + "]]";
  std::string projcs;
  // A statement of its own, because it also fills projcs, which the final text needs first.
  const std::string projection = projection_part(p, projcs, base);
  write_prj(base, "PROJCS[\"" + projcs + "\"," + geographic +
                      ",PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199432955]]," +
                      projection + "]\n");
}
