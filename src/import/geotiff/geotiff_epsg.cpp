// Projected coordinate systems named only by their EPSG code: the method and
// parameters of the code's definition in PROJ's database, in the terms of the
// GeoTIFF geo keys that would have carried them.

#include "geotiff_internal.h"

#include <geokeys.h>
#include <geovalues.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "spheroid_fit.h"

namespace {

struct PjFree {
  void operator()(PJ *p) const {
    if (p)
      proj_destroy(p);
  }
};
using Pj = std::unique_ptr<PJ, PjFree>;

PJ_CONTEXT *context() {
  static PJ_CONTEXT *ctx = [] {
    PJ_CONTEXT *c = proj_context_create();
    proj_log_level(c, PJ_LOG_NONE);
    return c;
  }();
  return ctx;
}

int code_of(const char *code) {
  return code ? std::atoi(code) : 0;
}

// The coordinate transformation (ProjCoordTransGeoKey) of an EPSG method.
int transformation_of(int method) {
  switch (method) {
  case 9807:
    return CT_TransverseMercator;
  case 9801:
    return CT_LambertConfConic_1SP;
  case 9802:
    return CT_LambertConfConic_2SP;
  case 9820:
    return CT_LambertAzimEqualArea;
  case 9822:
    return CT_AlbersEqualArea;
  case 9810:
  case 9829:
    return CT_PolarStereographic;
  case 9804:
  case 9805:
    return CT_Mercator;
  case 1028:
    return CT_Equirectangular;
  default:
    return -1;
  }
}

// The geo key that carries an EPSG parameter for a method, or 0.
int key_of(int method, int parameter) {
  switch (parameter) {
  case 8801: // latitude of natural origin
    if (method == 9820)
      return ProjCenterLatGeoKey;
    return ProjNatOriginLatGeoKey;
  case 8802: // longitude of natural origin
    return method == 9820 ? ProjCenterLongGeoKey : ProjNatOriginLongGeoKey;
  case 8805:
    return ProjScaleAtNatOriginGeoKey;
  case 8806:
    return ProjFalseEastingGeoKey;
  case 8807:
    return ProjFalseNorthingGeoKey;
  case 8821: // latitude of false origin
    return method == 9822 ? ProjNatOriginLatGeoKey : ProjFalseOriginLatGeoKey;
  case 8822: // longitude of false origin
    return method == 9822 ? ProjNatOriginLongGeoKey : ProjFalseOriginLongGeoKey;
  case 8823:
    return ProjStdParallel1GeoKey;
  case 8824:
    return ProjStdParallel2GeoKey;
  case 8826:
    return method == 9822 ? ProjFalseEastingGeoKey : ProjFalseOriginEastingGeoKey;
  case 8827:
    return method == 9822 ? ProjFalseNorthingGeoKey : ProjFalseOriginNorthingGeoKey;
  case 8832: // latitude of standard parallel (polar stereographic B)
    return ProjNatOriginLatGeoKey;
  case 8833: // longitude of origin (polar stereographic B)
    return ProjStraightVertPoleLongGeoKey;
  default:
    return 0;
  }
}

// The record's datum for an EPSG datum code, UNKNOWN_DATUM where it has none.
datum_type_t record_datum(int code) {
  switch (code) {
  case 6326:
    return WGS84_DATUM;
  case 6269:
    return NAD83_DATUM;
  case 6267:
    return NAD27_DATUM;
  case 6230:
    return ED50_DATUM;
  case 6618:
    return SAD69_DATUM;
  case 6655:
    return ITRF97_DATUM;
  default:
    return UNKNOWN_DATUM;
  }
}

// GRS 1980 or WGS 84 (the two differ by 0.1 mm in the semi-minor axis).
bool wgs84_like(double a, double b) {
  return std::fabs(a - 6378137.0) < 0.01 && std::fabs(b - 6356752.3142) < 0.01;
}

double degrees_of_prime_meridian(PJ *pm) {
  double longitude = 0, unit_conv = 0;
  const char *unit_name = nullptr;
  if (!pm || !proj_prime_meridian_get_parameters(context(), pm, &longitude, &unit_conv, &unit_name))
    return 0.0;
  return longitude * unit_conv * 180.0 / M_PI;
}

// The datum of a geographic or projected system (or of a datum object) in
// the record's terms, with its names.
void describe_datum(PJ *object, EpsgDatum &out) {
  Pj datum(proj_get_type(object) == PJ_TYPE_GEODETIC_REFERENCE_FRAME ||
                   proj_get_type(object) == PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME
               ? proj_clone(context(), object)
               : proj_crs_get_datum_forced(context(), object));
  out.code = datum ? code_of(proj_get_id_code(datum.get(), 0)) : 0;
  out.name = datum && proj_get_name(datum.get()) ? proj_get_name(datum.get()) : "unnamed";
  out.datum = record_datum(out.code);
  Pj ellipsoid(datum ? proj_get_ellipsoid(context(), datum.get()) : nullptr);
  double a = 0, b = 0, inverse_flattening = 0;
  int computed = 0;
  if (ellipsoid) {
    out.ellipsoid = proj_get_name(ellipsoid.get()) ? proj_get_name(ellipsoid.get()) : "";
    // Other datums by their ellipsoid: the realisations of NAD83 (HARN,
    // NSRS2007, 2011, CSRS, ...) are NAD83 to the record, the other modern
    // ones on GRS 1980 or WGS 84 (ETRS89, GDA94, ...) lie within a metre or
    // two of WGS 84; on any other ellipsoid the record has no datum for them.
    if (out.datum == UNKNOWN_DATUM &&
        proj_ellipsoid_get_parameters(context(), ellipsoid.get(), &a, &b, &computed,
                                      &inverse_flattening) &&
        wgs84_like(a, b))
      out.datum = out.name.rfind("NAD83", 0) == 0 ? NAD83_DATUM : WGS84_DATUM;
  }
  if (proj_get_type(object) != PJ_TYPE_GEODETIC_REFERENCE_FRAME &&
      proj_get_type(object) != PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME) {
    Pj pm(proj_get_prime_meridian(context(), object));
    out.prime_meridian = degrees_of_prime_meridian(pm.get());
  }
}

} // namespace

std::string epsg_datum_text(const EpsgDatum &d) {
  std::string text = "\"" + d.name + "\"";
  if (d.code > 0)
    text += " (EPSG:" + std::to_string(d.code) +
            (d.ellipsoid.empty() ? ")" : ", ellipsoid " + d.ellipsoid + ")");
  else if (!d.ellipsoid.empty())
    text += " (ellipsoid " + d.ellipsoid + ")";
  return text;
}

bool epsg_datum(int code, bool datum_code, EpsgDatum &out) {
  const std::string text = std::to_string(code);
  Pj object(proj_create_from_database(context(), "EPSG", text.c_str(),
                                      datum_code ? PJ_CATEGORY_DATUM : PJ_CATEGORY_CRS, 0,
                                      nullptr));
  if (!object)
    return false;
  if (!datum_code) {
    const PJ_TYPE type = proj_get_type(object.get());
    if (type != PJ_TYPE_GEOGRAPHIC_2D_CRS && type != PJ_TYPE_GEOGRAPHIC_3D_CRS)
      return false;
  }
  describe_datum(object.get(), out);
  return true;
}

bool epsg_ellipsoid(int code, double &semi_major, double &semi_minor, std::string &name) {
  const std::string text = std::to_string(code);
  Pj ellipsoid(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_ELLIPSOID, 0,
                                         nullptr));
  double inverse_flattening = 0;
  int computed = 0;
  if (!ellipsoid || !proj_ellipsoid_get_parameters(context(), ellipsoid.get(), &semi_major,
                                                   &semi_minor, &computed, &inverse_flattening))
    return false;
  name = proj_get_name(ellipsoid.get()) ? proj_get_name(ellipsoid.get()) : "";
  return true;
}

bool epsg_prime_meridian(int code, double &degrees) {
  const std::string text = std::to_string(code);
  Pj pm(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_PRIME_MERIDIAN, 0,
                                  nullptr));
  if (!pm)
    return false;
  degrees = degrees_of_prime_meridian(pm.get());
  return true;
}

namespace {
// A copy of the name: a reading that ends through exit() under a recovery
// point (the workbench's, the fuzzing support's) never runs its destructor,
// and the caller's text may be gone by the time the name is asked for.
thread_local std::string g_reading;
} // namespace

GeotiffInReading::GeotiffInReading(const char *file) : previous_(g_reading) {
  g_reading = file ? file : "";
}

GeotiffInReading::~GeotiffInReading() {
  g_reading = previous_;
}

std::string GeotiffInReading::line() {
  return g_reading.empty() ? std::string() : "GeoTIFF file " + g_reading + ":\n";
}

void refuse_datum(const std::string &what) {
  qorPrintError("%sThe GeoTIFF's datum, %s, is not one the metadata can hold\n"
                "(WGS 84, NAD27, NAD83, ED50, SAD69, ITRF97 or Hughes).  Taking it for\n"
                "another datum would place the image tens to hundreds of metres away.\n"
                "Reproject the file to a datum of that list (WGS 84, say) first.\n",
                GeotiffInReading::line().c_str(), what.c_str());
}

double epsg_projected_unit(int code) {
  const std::string text = std::to_string(code);
  Pj crs(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS)
    return 0.0;
  Pj cs(proj_crs_get_coordinate_system(context(), crs.get()));
  double factor = 0.0;
  if (!cs || proj_cs_get_axis_count(context(), cs.get()) < 1 ||
      !proj_cs_get_axis_info(context(), cs.get(), 0, nullptr, nullptr, nullptr, &factor, nullptr,
                             nullptr, nullptr))
    return 0.0;
  return factor > 0.0 ? factor : 0.0;
}

bool epsg_projection(int code, double unit_metres, EpsgProjection &out) {
  const std::string text = std::to_string(code);
  Pj crs(proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS)
    return false;
  Pj conversion(proj_crs_get_coordoperation(context(), crs.get()));
  if (!conversion)
    return false;
  const char *method_name = nullptr, *method_auth = nullptr, *method_code = nullptr;
  if (!proj_coordoperation_get_method_info(context(), conversion.get(), &method_name, &method_auth,
                                           &method_code) ||
      !method_auth || std::strcmp(method_auth, "EPSG") != 0)
    return false;
  const int method = code_of(method_code);
  out.transformation = transformation_of(method);
  if (out.transformation < 0)
    return false;

  const int count = proj_coordoperation_get_param_count(context(), conversion.get());
  for (int i = 0; i < count; ++i) {
    const char *name = nullptr, *auth = nullptr, *param_code = nullptr, *value_text = nullptr;
    const char *unit_name = nullptr, *unit_auth = nullptr, *unit_code = nullptr;
    const char *category = nullptr;
    double value = 0, factor = 0;
    if (!proj_coordoperation_get_param(context(), conversion.get(), i, &name, &auth, &param_code,
                                       &value, &value_text, &factor, &unit_name, &unit_auth,
                                       &unit_code, &category))
      continue;
    const int key = key_of(method, code_of(param_code));
    if (key == 0)
      continue;
    double v = value;
    if (category && std::strcmp(category, "angular") == 0) {
      if (code_of(unit_code) != 9102 && code_of(unit_code) != 9122)
        v = value * factor * 180.0 / M_PI;
    } else if (category && std::strcmp(category, "linear") == 0) {
      // Into the file's unit, the unit the block keeps.
      if (unit_metres > 0 && std::fabs(factor - unit_metres) > 1e-12 * unit_metres)
        v = value * factor / unit_metres;
    }
    out.keys[key] = v;
  }
  // Variant A of the polar stereographic projection names the pole and a
  // scale; only the unscaled form (true scale at the pole) is read.
  if (method == 9810) {
    const auto k = out.keys.find(ProjScaleAtNatOriginGeoKey);
    if (k != out.keys.end() && std::fabs(k->second - 1.0) > 1e-12)
      return false;
    const auto lon = out.keys.find(ProjNatOriginLongGeoKey);
    if (lon != out.keys.end())
      out.keys[ProjStraightVertPoleLongGeoKey] = lon->second;
  }
  EpsgDatum datum;
  describe_datum(crs.get(), datum);
  if (datum.datum == UNKNOWN_DATUM)
    refuse_datum(epsg_datum_text(datum));
  out.datum = datum.datum;
  out.prime_meridian = datum.prime_meridian;
  return true;
}
