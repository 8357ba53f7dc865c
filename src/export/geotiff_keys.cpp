// GeoTIFF georeferencing: model tie point and pixel scale tags, the geo keys
// of the record's map projection, datum and ellipsoid, and the citation.

#include "export.h"

#include "export_internal.h"
#include "log.h"
#include "qor.h"
#include "spheroid_fit.h"

#include <geo_normalize.h>
#include <geotiffio.h>
#include <tiffio.h>
#include <xtiffio.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// Turns the map projection block of a metadata record into GeoTIFF tags and geo keys on an open
// TIFF. The main path reads the record, sets the tie point and pixel scale directly on the TIFF,
// then sets general keys, keys for the projection type, datum, ellipsoid and citation on a GTIF
// handle that goes back to the caller. It can stop early at several points, and the handle then
// holds just the keys set so far. libgeotiff keeps keys in memory until GTIFWriteKeys, which is
// not called here. Small lookup functions map datums, UTM zones and ellipsoids to EPSG codes and
// names, and the citation length is checked against one shared limit.
constexpr int kMaxCitation = 2048;
// GeoTIFF's code for "user-defined": it tells a reader that no registered code applies and that
// the parameter keys carry the definition.
constexpr short kUserDefined = 32767;
const char kMaker[] = "written by QuellhavenRemoteSensingCo tools";

// Decides whether the record gives a value at all. The helpers below use it to choose between
// writing a value, writing 0 in its place and leaving the key out.
bool set(double v) {
  return meta_is_valid_double(v) != 0;
}

double or_zero(double v) {
  return set(v) ? v : 0.0;
}

// GTIFKeySet is variadic and takes a single number by value, so the C++ type passed must match the
// TYPE_ constant. The typed parameters here and in key_double make sure of that; an int passed
// with TYPE_DOUBLE would be misread.
void key_short(GTIF *g, geokey_t key, int value) {
  GTIFKeySet(g, key, TYPE_SHORT, 1, value);
}

void key_double(GTIF *g, geokey_t key, double value) {
  GTIFKeySet(g, key, TYPE_DOUBLE, 1, value);
}

// Leaves the key out when the record has no value, rather than claiming a 0 that the record never
// gave.
void key_double_if_set(GTIF *g, geokey_t key, double value) {
  if (set(value))
    key_double(g, key, value);
}

// A projection of 0 means that ProjectionGeoKey is left out. The EASE grids use this, as their
// registered projected code already names the projection; the other callers pass kUserDefined.
void codes(GTIF *g, int pcs, int projection, int transform) {
  key_short(g, ProjectedCSTypeGeoKey, pcs);
  if (projection)
    key_short(g, ProjectionGeoKey, projection);
  key_short(g, ProjCoordTransGeoKey, transform);
}

// An unset false easting or northing means no offset, so these two keys are written in every case,
// with 0 as the default.
void false_origin(GTIF *g, double fe, double fn) {
  key_double(g, ProjFalseEastingGeoKey, or_zero(fe));
  key_double(g, ProjFalseNorthingGeoKey, or_zero(fn));
}

// Absolute tolerance, used for degrees and metres alike. A NaN on either side compares false, so
// it never counts as a match.
bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-9;
}

// Hughes 1980 polar stereographic systems of the sea-ice grids: 3411 north
// (true scale at 70 N, 45 W), 3412 south (70 S, 0 E); 0 for any other.
int hughes_pcs(const proj_ps &ps) {
  // The latitude and longitude must be present, while an unset false origin counts as 0.
  // Longitudes are compared as they stand, without wrapping: -45 matches the northern grid, 315
  // does not.
  if (!set(ps.slat) || !set(ps.slon) || !near(or_zero(ps.false_easting), 0.0) ||
      !near(or_zero(ps.false_northing), 0.0))
    return 0;
  if (near(ps.slat, 70.0) && near(ps.slon, -45.0))
    return 3411;
  if (near(ps.slat, -70.0) && near(ps.slon, 0.0))
    return 3412;
  return 0;
}

// A citation longer than a GeoTIFF's citation key takes ends the export
// (its band names come from the product and the command line).
void check_citation_length(std::size_t length) {
  // The limit is inclusive and does not count the terminating NUL: 2048 characters pass, 2049 do
  // not.
  if (length > kMaxCitation) {
    const std::string file = export_detail::output_shown_current();
    export_detail::output_fail("Cannot write the GeoTIFF%s%s: its citation (the projection and "
                               "the band names) is %zu characters long, and at most %d fit.\n",
                               file.empty() ? "" : " ", file.c_str(), length, kMaxCitation);
  }
}

// Bridges the std::string citations of this code and append_band_names, which extends a character
// buffer in place. The base is checked first so that snprintf cannot cut it silently;
// append_band_names checks the full text again before it copies it back.
std::string band_list_citation(const std::string &base, char **band_names, int rgb, int palette) {
  check_citation_length(base.size());
  // One byte more than the limit, for the NUL of a citation of exactly kMaxCitation characters.
  char buffer[kMaxCitation + 1];
  std::snprintf(buffer, sizeof buffer, "%s", base.c_str());
  append_band_names(band_names, rgb, buffer, palette);
  return buffer;
}

} // namespace

// Returns 1 for images whose geometry cannot be expressed as a GeoTIFF: image type 'S', or type
// 'P' with the ScanSAR along-track/cross-track projection. A record without a SAR block, or a null
// record, gives 0.
int is_slant_range(const meta_parameters *meta) {
  if (!meta || !meta->sar)
    return 0;
  if (meta->sar->image_type == 'S')
    return 1;
  if (meta->sar->image_type == 'P')
    return meta->projection && meta->projection->type == SCANSAR_PROJECTION ? 1 : 0;
  return 0;
}

// Builds the EPSG code as a base for datum and hemisphere plus the zone: WGS84 zone 33 gives 32633
// in the north and 32733 in the south, and NAD27 zone 10 north gives 26710. For WGS84 and ITRF97
// any letter other than N, in either case, counts as south; NAD27 and NAD83 have codes for the
// north only. Returns 0 with *pcs set to 0 when the combination has no code.
int UTM_2_PCS(short *pcs, datum_type_t datum, int zone, char hem) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  const char h = static_cast<char>(std::toupper(static_cast<unsigned char>(hem)));
  *pcs = 0;
  if ((datum == WGS84_DATUM || datum == ITRF97_DATUM) && zone >= 1 && zone <= 60)
    *pcs = static_cast<short>((h == 'N' ? 32600 : 32700) + zone);
  else if (datum == NAD27_DATUM && h == 'N' && zone >= 3 && zone <= 22)
    *pcs = static_cast<short>(26700 + zone);
  else if (datum == NAD83_DATUM && h == 'N' && zone >= 3 && zone <= 23)
    *pcs = static_cast<short>(26900 + zone);
  return *pcs != 0 ? 1 : 0;
}

// Compares the record's six Albers parameters with those read from the projection file and sets
// 3338 only when all of them agree. On a mismatch it returns 0 and leaves *pcs untouched, so the
// caller must give it a value beforehand. The datum is not compared here; the caller tests it.
int albers_2_pcs(const meta_projection *proj, short *pcs) {
  if (proj->type != ALBERS_EQUAL_AREA) {
    char *name = proj2str(proj->type);
    // The name is copied so that the string from proj2str can be freed before the error is raised.
    const std::string text = name;
    FREE(name);
    qorPrintError("Tried to assign an Albers projection code to GeoTIFF file,\nbut found %s "
                  "projection information",
                  text.c_str());
  }
  project_parameters_t pps{};
  projection_type_t type = ALBERS_EQUAL_AREA;
  datum_type_t datum = NAD83_DATUM;
  spheroid_type_t spheroid = GRS1980_SPHEROID;
  read_proj_file("albers_equal_area_conic_kelvar.proj", &pps, &type, &datum, &spheroid);
  const proj_albers &a = proj->param.albers;
  const proj_albers &b = pps.albers;
  if (near(a.std_parallel1, b.std_parallel1) && near(a.std_parallel2, b.std_parallel2) &&
      near(a.center_meridian, b.center_meridian) && near(a.orig_latitude, b.orig_latitude) &&
      near(a.false_easting, b.false_easting) && near(a.false_northing, b.false_northing)) {
    *pcs = 3338;
    return 1;
  }
  return 0;
}

// Writes the geographic system and datum codes that exist for a datum; a code left at 0 means its
// key is not written. Where both are given, the datum code is the geographic one plus 2000, as in
// 4326 and 6326. ITRF97 gets only a datum key, SAD69 only a geographic one, and EGM96, ETRF89 and
// ETRS89 get neither. A datum not listed is marked user-defined.
void write_datum_key(GTIF *ogtif, datum_type_t datum) {
  int gcs = 0, geodetic = 0;
  switch (datum) {
  case EGM96_DATUM:
  case ETRF89_DATUM:
  case ETRS89_DATUM:
    break;
  case ED50_DATUM:
    gcs = 4230, geodetic = 6230;
    break;
  case ITRF97_DATUM:
    geodetic = 6655;
    break;
  case NAD27_DATUM:
    gcs = 4267, geodetic = 6267;
    break;
  case NAD83_DATUM:
    gcs = 4269, geodetic = 6269;
    break;
  case WGS72_DATUM:
    gcs = 4322, geodetic = 6322;
    break;
  case WGS84_DATUM:
    gcs = 4326, geodetic = 6326;
    break;
  case HUGHES_DATUM:
    // The projected code (3411, 3412) is the polar stereographic keys' own.
    geodetic = 6054;
    break;
  case SAD69_DATUM:
    gcs = 4618;
    break;
  default:
    geodetic = kUserDefined;
    break;
  }
  if (gcs)
    key_short(ogtif, GeographicTypeGeoKey, gcs);
  if (geodetic)
    key_short(ogtif, GeogGeodeticDatumGeoKey, geodetic);
}

namespace {

// The defining axes of an EPSG ellipsoid (semi-major axis and inverse
// flattening, 0 for a sphere) from PROJ's database; false when unknown.
bool registry_ellipsoid(int code, double &a, double &inverse_flattening) {
  // A private context lets PROJ's logging be silenced without touching the default one, so a
  // failed lookup shows only in the return value. The object must be destroyed before its context.
  // The output values mean something only when this returns true.
  PJ_CONTEXT *ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  const std::string text = std::to_string(code);
  PJ *e = proj_create_from_database(ctx, "EPSG", text.c_str(), PJ_CATEGORY_ELLIPSOID, 0, nullptr);
  double b = 0;
  int computed = 0;
  const bool ok =
      e && proj_ellipsoid_get_parameters(ctx, e, &a, &b, &computed, &inverse_flattening) != 0;
  if (e)
    proj_destroy(e);
  proj_context_destroy(ctx);
  return ok && a > 0;
}

} // namespace

// Picks the EPSG code of the spheroid, then decides whether the axes written are the registry's or
// the record's. A spheroid without a code here is written as user-defined with the record's axes.
void write_spheroid_key(GTIF *ogtif, spheroid_type_t spheroid, double re_major, double re_minor) {
  int code = kUserDefined;
  switch (spheroid) {
  case BESSEL_SPHEROID:
    code = 7004;
    break;
  case CLARKE1866_SPHEROID:
    code = 7008;
    break;
  case CLARKE1880_SPHEROID:
    code = 7013;
    break;
  case GEM10C_SPHEROID:
    code = 7031;
    break;
  case GRS1967_SPHEROID:
    code = 7050;
    break;
  case GRS1980_SPHEROID:
    code = 7019;
    break;
  case INTERNATIONAL1924_SPHEROID:
    code = 7022;
    break;
  case INTERNATIONAL1967_SPHEROID:
    code = 7023;
    break;
  case WGS84_SPHEROID:
    code = 7030;
    break;
  case HUGHES_SPHEROID:
    code = 7058;
    break;
  case AUTHALIC_SPHERE:
    code = 7057;
    break;
  default:
    break;
  }
  // A registered ellipsoid is written with its defining values, so that a
  // reader finds exactly the registry's ellipsoid (axes rounded in the
  // record would make the inverse flattening disagree with it).
  double a = re_major, inverse_flattening = 0;
  // The user-defined code skips the database lookup. When the lookup fails, the code is still
  // written, but with the axes of the record.
  const bool registered = code != kUserDefined && registry_ellipsoid(code, a, inverse_flattening);
  // The registry gives the semi-major axis and inverse flattening, so the semi-minor axis is
  // derived: for WGS84, 6378137 * (1 - 1/298.257223563) is about 6356752.314. A sphere comes back
  // with inverse flattening 0 and keeps b equal to a.
  const double b = registered && inverse_flattening > 0 ? a * (1.0 - 1.0 / inverse_flattening) : a;
  // Axes in the record that are the registry's, rounded (or unset), are
  // written as the registry defines them; other axes as they are.
  auto agrees = [](double recorded, double defined) {
    // The tolerance is one centimetre, so a recorded 6356752.31 still counts as the WGS84
    // semi-minor axis.
    return !set(recorded) || std::fabs(recorded - defined) < 0.01;
  };
  // Both axes must agree before either is replaced; mixing one registry axis with one from the
  // record would describe a third ellipsoid.
  if (registered && agrees(re_major, a) && agrees(re_minor, b)) {
    re_major = a;
    re_minor = b;
  } else {
    // The flattening is recomputed so that it fits the axes written beside it: 6378137 and 6356000
    // give 6378137 / 22137, about 288.12. Equal axes are a sphere, whose inverse flattening is
    // infinite.
    inverse_flattening = re_major == re_minor ? std::numeric_limits<double>::infinity()
                                              : re_major / (re_major - re_minor);
  }
  key_double(ogtif, GeogSemiMajorAxisGeoKey, re_major);
  key_double(ogtif, GeogSemiMinorAxisGeoKey, re_minor);
  // A registered sphere arrives here with 0, the registry's notation, and is written as infinity
  // like a sphere taken from the record.
  if (inverse_flattening > 0)
    key_double(ogtif, GeogInvFlatteningGeoKey, inverse_flattening);
  else
    key_double(ogtif, GeogInvFlatteningGeoKey, std::numeric_limits<double>::infinity());
  key_short(ogtif, GeogEllipsoidGeoKey, code);
}

// Copies the name into the caller's buffer without a size check and returns that buffer. The
// longest text is the fallback, which needs 23 bytes with its NUL.
char *datum_2_string(char *datum_str, datum_type_t datum) {
  const char *name = "UNKNOWN or UNSUPPORTED";
  switch (datum) {
  case ED50_DATUM:
    name = "ED50";
    break;
  case ITRF97_DATUM:
    name = "ITRF97";
    break;
  case NAD27_DATUM:
    name = "NAD27";
    break;
  case NAD83_DATUM:
    name = "NAD83";
    break;
  case WGS84_DATUM:
    name = "WGS84";
    break;
  case HUGHES_DATUM:
    name = "HUGHES80";
    break;
  case SAD69_DATUM:
    name = "SAD69";
    break;
  default:
    break;
  }
  std::strcpy(datum_str, name);
  return datum_str;
}

char *pcs_2_string(char *pcs_str, short pcs) {
  // Integer division drops the two zone digits: 32633 and 32733 give 326 and 327, both WGS84, and
  // 26910 gives 269. This relies on the numbering used by UTM_2_PCS.
  const int group = pcs / 100;
  const char *name = "UNKNOWN or UNSUPPORTED";
  if (group == 267)
    name = "NAD27";
  else if (group == 269)
    name = "NAD83";
  else if (group == 326 || group == 327)
    name = "WGS84";
  std::strcpy(pcs_str, name);
  return pcs_str;
}

// The buffer must hold at least 34 bytes, for the longest name, "International 1924
// ellipsoid-only", and its NUL.
char *gcs_2_string(char *gcs_str, short gcs) {
  const char *name = "UNKNOWN or UNSUPPORTED";
  switch (gcs) {
  case 4004:
    name = "Bessel ellipsoid-only";
    break;
  case 4008:
    name = "Clarke 1866 ellipsoid-only";
    break;
  case 4019:
    name = "GRS 1980 ellipsoid-only";
    break;
  case 4022:
    name = "International 1924 ellipsoid-only";
    break;
  case 4023:
    name = "International 1967 ellipsoid-only";
    break;
  case 4030:
  case 4326:
    name = "WGS 84";
    break;
  case 4031:
    name = "GEM 10C ellipsoid-only";
    break;
  case 4034:
    name = "Clarke 1880 ellipsoid-only";
    break;
  case 4267:
    name = "NAD27";
    break;
  case 4269:
    name = "NAD83";
    break;
  case 4322:
    name = "WGS 72";
    break;
  default:
    break;
  }
  std::strcpy(gcs_str, name);
  return gcs_str;
}

// Extends the citation in place, so the buffer must have room for kMaxCitation characters plus the
// NUL, whatever its present text. With rgb set, band_names must have at least three entries,
// otherwise at least one.
void append_band_names(char **band_names, int rgb, char *citation, int palette_color_tiff) {
  auto absent = [](const char *b) { return !b || !b[0] || std::strncmp(b, "???", 3) == 0; };
  auto shown = [](const char *b) -> std::string {
    return std::strncmp(uc(b), "IGNORE", 6) == 0 ? "Empty" : b;
  };
  // The full text is built apart and its length checked before the buffer is touched, as it may
  // grow well beyond the base citation.
  std::string text = std::string(citation) + ", Color Channel (Band) Contents in RGBA+ order: ";
  if (!band_names) {
    // Without names the channels are numbered; a palette image has a single channel of indices, so
    // it gets "01" even when rgb is set.
    text += (rgb && !palette_color_tiff) ? "01,02,03" : "01";
  } else if (palette_color_tiff) {
    // The palette entry is copied as it is, without the placeholder and IGNORE handling of the
    // other branches.
    if (band_names[0])
      text += band_names[0];
  } else if (rgb) {
    const char *defaults[3] = {"01", "02", "03"};
    for (int i = 0; i < 3; ++i) {
      if (i)
        text += ",";
      text += absent(band_names[i]) ? defaults[i] : shown(band_names[i]);
    }
  } else {
    text += absent(band_names[0]) ? "01" : shown(band_names[0]);
  }
  check_citation_length(text.size());
  std::memcpy(citation, text.c_str(), text.size() + 1);
}

// Returns the GTIF handle on every normal path, including those that end early for images without
// usable georeferencing. The caller takes it over, whether or not it holds any keys.
GTIF *write_tags_for_geotiff(TIFF *otif, const char *metadata_file_name, int rgb, char **band_names,
                             int palette_color_tiff) {
  export_detail::MetaPtr md(meta_read(metadata_file_name));
  bool projected = is_map_projected(md.get()) != 0;
  const bool slant = is_slant_range(md.get()) != 0;
  QOR_REQUIRE(sizeof(unsigned short) == 2,
              "Unsigned short integer data type size is different than expected.\n");
  QOR_REQUIRE(sizeof(unsigned int) == 4,
              "Unsigned integer data type size is different than expected.\n");
  if (!projected)
    qorPrintWarning("Image is not map-projected or the projection type is\nunrecognized or "
                    "unsupported.\n\nExporting a non-geocoded, standard TIFF file instead...\n");
  if (slant)
    qorPrintWarning("Image is either a SAR slant-range image or a ScanSAR\nalong-track/cross-track "
                    "projection.  Exporting as a GeoTIFF is not\nsupported for these types.\n\n"
                    "Exporting a standard non-georeferenced/non-geocoded TIFF file instead...\n");
  // The handle is created even when no geo keys will follow, because the caller gets it in every
  // case.
  GTIF *g = GTIFNew(otif);
  QOR_REQUIRE(g != NULL, "Error opening output GeoKey file descriptor.\n");
  const meta_projection *p = md->projection;
  if (p && !slant) {
    if (!set(p->startX) || !set(p->startY)) {
      // Without a corner there is nothing to tie the image to: a plain TIFF.
      qorPrintWarning("Metadata projection block contains invalid startX or startY values\n");
      return g;
    }
    // Ties raster point (0, 0) to map coordinates. startX and startY belong to the full image, so
    // a subset is shifted by its first sample and line: startX 500000, perX 30 and start_sample
    // 100 give 503000, and startY 4000000, perY -30 and start_line 200 give 3994000.
    double tie[6] = {0.0,
                     0.0,
                     0.0,
                     p->startX + md->general->start_sample * p->perX,
                     p->startY + md->general->start_line * p->perY,
                     0.0};
    // The tag holds magnitudes: readers take x as growing with the sample and y as falling with
    // the line. The usual negative perY therefore becomes positive, and a sign contrary to this
    // convention is lost, hence the warnings below.
    double scale[3] = {std::fabs(p->perX), std::fabs(p->perY), 0.0};
    if (p->perX < 0.0)
      qorPrintWarning("Unexpected non-positive perX in the projection block.\n");
    if (p->perY > 0.0)
      qorPrintWarning("Unexpected non-negative perY in the projection block.\n");
    TIFFSetField(otif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(otif, TIFFTAG_GEOPIXELSCALE, 3, scale);
  }
  // No geo key has been set up to this point, so these images get back an empty set of keys.
  if (!projected || slant)
    return g;

  // Makes raster point (0, 0) the outer corner of the first pixel rather than its centre, which
  // fixes what the tie point above refers to.
  key_short(g, GTRasterTypeGeoKey, RasterPixelIsArea);
  key_short(g, GTModelTypeGeoKey,
            p->type == LAT_LONG_PSEUDO_PROJECTION ? ModelTypeGeographic : ModelTypeProjected);
  key_short(g, GeogLinearUnitsGeoKey, Linear_Meter);
  key_short(g, GeogAngularUnitsGeoKey, Angular_Degree);
  key_short(g, ProjLinearUnitsGeoKey, Linear_Meter);
  key_short(g, GeogPrimeMeridianGeoKey, PM_Greenwich);

  if (p->datum == HUGHES_DATUM && p->type != POLAR_STEREOGRAPHIC)
    qorPrintError("Hughes Ellipsoid is only supported for Polar Stereographic projections.\n");

  char datum_name[64];
  datum_2_string(datum_name, p->datum);
  const char *dn = datum_name;
  const project_parameters_t &pp = p->param;
  using export_detail::strfmt;
  std::string citation;
  bool listed = true;     // the citation gets the band list
  bool datum_keys = true; // the datum keys are written
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR: {
    short pcs = 0;
    if (!UTM_2_PCS(&pcs, p->datum, pp.utm.zone, p->hem)) {
      qorPrintWarning("Unsupported combination of datum and hemisphere for a UTM\nmap projection "
                      "occurred.\n...GeoTIFF will be written but will not contain projection "
                      "information\nother than tiepoints and pixel scales.\n");
      // The tie point, the pixel scale and the general keys above stay in place; the projection,
      // datum, ellipsoid and citation are left out.
      return g;
    }
    codes(g, pcs, kUserDefined, CT_TransverseMercator);
    // Readers apply the parameter keys over the code, and take a missing one
    // as 0 (or a scale of 1): an unset parameter is written as the zone's own.
    const bool south = std::toupper(static_cast<unsigned char>(p->hem)) != 'N';
    key_double(g, ProjFalseEastingGeoKey,
               set(pp.utm.false_easting) ? pp.utm.false_easting : 500000.0);
    key_double(g, ProjFalseNorthingGeoKey,
               set(pp.utm.false_northing) ? pp.utm.false_northing : (south ? 10000000.0 : 0.0));
    key_double(g, ProjNatOriginLatGeoKey, set(pp.utm.lat0) ? pp.utm.lat0 : 0.0);
    // Zones are 6 degrees wide and start at 180 W, so the central meridian of zone 1 is -177 and
    // that of zone 33 is 15.
    key_double(g, ProjNatOriginLongGeoKey,
               set(pp.utm.lon0) ? pp.utm.lon0 : pp.utm.zone * 6.0 - 183.0);
    key_double(g, ProjScaleAtNatOriginGeoKey,
               set(pp.utm.scale_factor) ? pp.utm.scale_factor : 0.9996);
    char pcs_name[64];
    pcs_2_string(pcs_name, pcs);
    // ITRF97 shares the WGS84 zone codes, so pcs_2_string would call it WGS84; the citation keeps
    // the real datum visible.
    citation = strfmt("UTM zone %d %c projected GeoTIFF on %s %s %s.", pp.utm.zone, p->hem,
                      p->datum == ITRF97_DATUM ? "ITRF97 (WGS 84)" : pcs_name, "datum", kMaker);
    break;
  }
  case POLAR_STEREOGRAPHIC: {
    // The registered codes apply only together with the Hughes datum. The same parameters on
    // another datum stay user-defined.
    const int hughes = p->datum == HUGHES_DATUM ? hughes_pcs(pp.ps) : 0;
    codes(g, hughes ? hughes : kUserDefined, kUserDefined, CT_PolarStereographic);
    // write_datum_key sets only the datum code for Hughes, so the geographic code has to be set
    // here.
    if (p->datum == HUGHES_DATUM)
      key_short(g, GeographicTypeGeoKey, 4054);
    key_double_if_set(g, ProjStraightVertPoleLongGeoKey, pp.ps.slon);
    key_double_if_set(g, ProjNatOriginLatGeoKey, pp.ps.slat);
    false_origin(g, pp.ps.false_easting, pp.ps.false_northing);
    // The latitude key holds the latitude of true scale, so no further scaling applies.
    key_double(g, ProjScaleAtNatOriginGeoKey, 1.0);
    if (hughes) {
      citation = hughes == 3411 ? "NSIDC Sea Ice Polar Stereographic North"
                                : "NSIDC Sea Ice Polar Stereographic South";
      listed = false;
    } else {
      citation = strfmt("Polar stereographic projected GeoTIFF using %s datum %s", dn, kMaker);
    }
    break;
  }
  case ALBERS_EQUAL_AREA: {
    short pcs = kUserDefined;
    // 3338 is NAD83 / Alaska Albers: the parameters alone do not make it.
    if (p->datum != NAD83_DATUM || !albers_2_pcs(p, &pcs))
      pcs = kUserDefined;
    codes(g, pcs, kUserDefined, CT_AlbersEqualArea);
    key_double_if_set(g, ProjStdParallel1GeoKey, pp.albers.std_parallel1);
    key_double_if_set(g, ProjStdParallel2GeoKey, pp.albers.std_parallel2);
    false_origin(g, pp.albers.false_easting, pp.albers.false_northing);
    key_double_if_set(g, ProjNatOriginLatGeoKey, pp.albers.orig_latitude);
    // The central meridian goes under both longitude keys, so a reader that looks for either one
    // finds it.
    key_double_if_set(g, ProjCenterLongGeoKey, pp.albers.center_meridian);
    key_double_if_set(g, ProjNatOriginLongGeoKey, pp.albers.center_meridian);
    citation =
        strfmt("Albers equal-area conic projected GeoTIFF using %s %s %s.", dn, "datum", kMaker);
    break;
  }
  case LAMBERT_CONFORMAL_CONIC:
    codes(g, kUserDefined, kUserDefined, CT_LambertConfConic_2SP);
    key_double_if_set(g, ProjStdParallel1GeoKey, pp.lamcc.plat1);
    key_double_if_set(g, ProjStdParallel2GeoKey, pp.lamcc.plat2);
    // The two-parallel form of Lambert conformal conic is defined by a false origin, so it uses
    // the FalseOrigin keys instead of those false_origin() writes.
    key_double(g, ProjFalseOriginEastingGeoKey, or_zero(pp.lamcc.false_easting));
    key_double(g, ProjFalseOriginNorthingGeoKey, or_zero(pp.lamcc.false_northing));
    key_double_if_set(g, ProjFalseOriginLongGeoKey, pp.lamcc.lon0);
    key_double_if_set(g, ProjFalseOriginLatGeoKey, pp.lamcc.lat0);
    citation =
        strfmt("Lambert conformal conic projected GeoTIFF using %s %s %s.", dn, "datum", kMaker);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    codes(g, kUserDefined, kUserDefined, CT_LambertAzimEqualArea);
    key_double_if_set(g, ProjCenterLongGeoKey, pp.lamaz.center_lon);
    key_double_if_set(g, ProjCenterLatGeoKey, pp.lamaz.center_lat);
    false_origin(g, pp.lamaz.false_easting, pp.lamaz.false_northing);
    citation = strfmt("Lambert azimuthal equal area projected GeoTIFF using %s %s %s.", dn, "datum",
                      kMaker);
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    // Geographic images need no projection keys, but they still go through the datum and ellipsoid
    // keys below.
    listed = false;
    break;
  case MERCATOR: {
    codes(g, kUserDefined, kUserDefined, CT_Mercator);
    key_double_if_set(g, ProjNatOriginLongGeoKey, pp.mer.central_meridian);
    // The projection is true to scale at the standard parallel and has its
    // origin on the equator, whatever orig_latitude says.
    key_double(g, ProjNatOriginLatGeoKey, 0.0);
    // Expresses the standard parallel as the equivalent scale on the equator, cos(phi) / sqrt(1 -
    // e2 * sin(phi)^2). At 60 degrees on WGS84, e2 is about 0.006694 and k is 0.5 / 0.99749, about
    // 0.5013; at 0 degrees k is 1. The formula needs both axes from the record. Without a parallel
    // the key is left out, which readers take as a scale of 1.
    if (set(pp.mer.standard_parallel)) {
      const double a = p->re_major, b = p->re_minor;
      const double e2 = 1.0 - (b * b) / (a * a);
      const double phs = pp.mer.standard_parallel * M_PI / 180.0;
      const double k = std::cos(phs) / std::sqrt(1.0 - e2 * std::sin(phs) * std::sin(phs));
      key_double(g, ProjScaleAtNatOriginGeoKey, k);
    }
    false_origin(g, pp.mer.false_easting, pp.mer.false_northing);
    citation = strfmt("Mercator projected GeoTIFF using %s %s %s.", dn, "datum", kMaker);
    break;
  }
  case EQUI_RECTANGULAR:
    codes(g, kUserDefined, kUserDefined, CT_Equirectangular);
    // orig_latitude is the latitude of true scale; the origin is on the equator.
    key_double(g, ProjStdParallel1GeoKey, or_zero(pp.eqr.orig_latitude));
    key_double_if_set(g, ProjCenterLongGeoKey, pp.eqr.central_meridian);
    key_double(g, ProjCenterLatGeoKey, 0.0);
    false_origin(g, pp.eqr.false_easting, pp.eqr.false_northing);
    citation = strfmt("Equi-rectangular projected GeoTIFF using %s %s %s.", dn, "datum", kMaker);
    break;
  case EQUIDISTANT:
    codes(g, kUserDefined, kUserDefined, CT_Equirectangular);
    key_double(g, ProjStdParallel1GeoKey, or_zero(pp.eqc.orig_latitude));
    key_double_if_set(g, ProjCenterLongGeoKey, pp.eqc.central_meridian);
    key_double(g, ProjCenterLatGeoKey, 0.0);
    citation = "WGS 84 / World Equidistant Cylindrical";
    listed = false;
    break;
  case SINUSOIDAL:
    codes(g, kUserDefined, kUserDefined, CT_Sinusoidal);
    key_double_if_set(g, ProjCenterLongGeoKey, pp.sin.longitude_center);
    false_origin(g, pp.sin.false_easting, pp.sin.false_northing);
    citation = strfmt("Sinusoidal projected GeoTIFF using sphere %s.", kMaker);
    // The citation names a sphere, so no datum key is written; the axes still follow through
    // write_spheroid_key.
    datum_keys = false;
    break;
  case EASE_GRID_NORTH:
  case EASE_GRID_SOUTH:
    codes(g, p->type == EASE_GRID_NORTH ? 3408 : 3409, 0, CT_LambertAzimEqualArea);
    // The EASE grids set their own datum and geographic codes, and datum_keys is cleared below so
    // that write_datum_key does not overwrite them with those of the record's datum.
    key_short(g, GeogGeodeticDatumGeoKey, 6053);
    key_short(g, GeographicTypeGeoKey, 4053);
    key_double_if_set(g, ProjCenterLatGeoKey, pp.lamaz.center_lat);
    key_double_if_set(g, ProjCenterLongGeoKey, pp.lamaz.center_lon);
    false_origin(g, pp.lamaz.false_easting, pp.lamaz.false_northing);
    citation = p->type == EASE_GRID_NORTH ? "NSIDC EASE-Grid North" : "NSIDC EASE-Grid South";
    listed = false;
    datum_keys = false;
    break;
  case EASE_GRID_GLOBAL:
    codes(g, 3410, 0, CT_CylindricalEqualArea);
    key_short(g, GeogGeodeticDatumGeoKey, 6053);
    key_short(g, GeographicTypeGeoKey, 4053);
    key_double_if_set(g, ProjStdParallel1GeoKey, pp.cea.standard_parallel);
    key_double_if_set(g, ProjCenterLongGeoKey, pp.cea.central_meridian);
    key_double_if_set(g, ProjNatOriginLongGeoKey, pp.cea.central_meridian);
    false_origin(g, pp.cea.false_easting, pp.cea.false_northing);
    citation = "NSIDC EASE-Grid Global";
    listed = false;
    datum_keys = false;
    break;
  default:
    qorPrintWarning("Unsupported map projection found.  TIFF file will not\ncontain projection "
                    "information.\n");
    return g;
  }
  if (datum_keys)
    write_datum_key(g, p->datum);
  // Not tied to datum_keys: the sinusoidal and EASE grids also need their axes written.
  write_spheroid_key(g, p->spheroid, p->re_major, p->re_minor);
  // Geographic images end here, without a citation.
  if (p->type == LAT_LONG_PSEUDO_PROJECTION)
    return g;
  if (listed)
    citation = band_list_citation(citation, band_names, rgb, palette_color_tiff);
  // For citations without a band list this is the only length check.
  check_citation_length(citation.size());
  // For TYPE_ASCII a count of 0 makes libgeotiff take the length from the terminating NUL.
  GTIFKeySet(g, PCSCitationGeoKey, TYPE_ASCII, 0, citation.c_str());
  GTIFKeySet(g, GTCitationGeoKey, TYPE_ASCII, 0, citation.c_str());
  return g;
}

// ---- spheroid from its axes ---------------------------------------------------
// The fit itself is the metadata library's, which the CEOS and GeoTIFF
// readers use too.

double spheroid_diff_from_axis(spheroid_type_t spheroid, double n_semi_major, double n_semi_minor) {
  return spheroidDiffFromAxis(spheroid, n_semi_major, n_semi_minor);
}

spheroid_type_t axis2spheroid(double re_major, double re_minor) {
  return axis_to_spheroid(re_major, re_minor);
}
