// XML rendition of the metadata record.

#include "qor_meta.h"
#include "text_out_internal.h"
#include "xml_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

using qor_text::fixed;
using qor_text::general;

namespace {

// Text made safe for XML character data and attribute values: the five
// special characters become references, control characters and bytes that
// are not UTF-8 become '?'.
std::string escape(std::string_view text) {
  // One rule set serves both element text and attribute values, since XmlText sends both through
  // here; changing it for one context changes the other as well.
  static constexpr XmlEscapeRules kRules = {true, "\n", "\r", false, "?"};
  return xml_escape_text(text, kRules);
}

// Text of a fixed-size field, never reading past it even when unterminated.
template <size_t N> std::string_view field(const char (&f)[N]) {
  // N is deduced from the array type, so this accepts real arrays and not plain pointers. A
  // char[4] filled with ABCD and no terminator gives a view of 4 characters. The view points into
  // the record itself, so it must not outlive the record; the writers below use it at once, and
  // line copies the text.
  return std::string_view(f, strnlen(f, N));
}

// Builds the document as one growing string. Nesting is not tracked: the caller picks the
// indentation and must pair each open with a close of the same tag, in the right order. Tag and
// attribute names are appended as they are, so they must already be valid XML names; element text
// and attribute values given to line and open are escaped.
class XmlText {
public:
  // One value line: indentation, <tag attr="value">text</tag>.
  void line(int indent, std::string_view tag, std::string_view text, std::string_view attr = {},
            std::string_view attr_value = {}) {
    // The indent must not be negative: the cast would turn -1 into a huge count and the append
    // would throw.
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += '<';
    out_ += tag;
    // An empty attribute name means no attribute at all, and attr_value is then ignored. The
    // shorthands below depend on this for values without units.
    if (!attr.empty()) {
      out_ += ' ';
      out_ += attr;
      out_ += "=\"";
      out_ += escape(attr_value);
      out_ += '"';
    }
    out_ += '>';
    out_ += escape(text);
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  // Writes the start tag and ends the line, so children follow on lines of their own. The
  // attribute rules are those of line.
  void open(int indent, std::string_view tag, std::string_view attr = {},
            std::string_view attr_value = {}) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += '<';
    out_ += tag;
    if (!attr.empty()) {
      out_ += ' ';
      out_ += attr;
      out_ += "=\"";
      out_ += escape(attr_value);
      out_ += '"';
    }
    out_ += ">\n";
  }
  // Takes no attributes and does not check that the tag was opened; a tag that differs from the
  // one given to open leaves the document malformed.
  void close(int indent, std::string_view tag) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  // Bypasses escaping and adds neither indentation nor a line end, so the text must be finished
  // markup. Record data must go through line or its shorthands instead, or a stray ampersand would
  // break the document.
  void raw(std::string_view text) { out_ += text; }

  // Shorthands for the common value forms.
  void s(int in, std::string_view tag, std::string_view v) { line(in, tag, v); }
  void d(int in, std::string_view tag, int v) { line(in, tag, std::to_string(v)); }
  // Uses the general number form with precision 11, which suits values whose size varies widely,
  // such as wavelengths or polynomial coefficients. With empty units the attribute name becomes
  // empty too, and line then leaves the attribute out.
  void g11(int in, std::string_view tag, double v, std::string_view units = {}) {
    line(in, tag, general(v, 11), units.empty() ? "" : "units", units);
  }
  // Uses the fixed form with a precision chosen per field, for values of a known scale such as
  // metres or degrees. Units work as in g11.
  void f(int in, std::string_view tag, double v, int prec, std::string_view units = {}) {
    line(in, tag, fixed(v, prec), units.empty() ? "" : "units", units);
  }

  // Returns a reference to the internal buffer: it is valid while this object lives, and later
  // appends change what it shows.
  const std::string &text() const { return out_; }

private:
  std::string out_;
};

// A keyword text from the record's keyword functions (released here).
std::string keyword(char *text) {
  // The copy has to be made before the release, because the returned string must not depend on the
  // freed buffer. A null text becomes three question marks, so the element is still written.
  std::string out = text ? text : "???";
  FREE(text);
  return out;
}

// Turns a loop index into an attribute value. Callers decide the base: they pass i + 1 for
// numbered items such as vectors and bands, and plain i for coefficients and table entries.
std::string idx(int i) {
  return std::to_string(i);
}

// Writes the one block that meta_write_xml needs in every record; the others are written only when
// their pointer is set.
void write_general(XmlText &x, const meta_general *g) {
  x.open(2, "general");
  x.s(4, "name", field(g->basename));
  x.s(4, "sensor", field(g->sensor));
  x.s(4, "sensor_name", field(g->sensor_name));
  x.s(4, "mode", field(g->mode));
  x.s(4, "processor", field(g->processor));
  // The three keyword functions return text that the caller owns, so their results go through
  // keyword, which frees them. Passing such a result straight to s would leak it.
  x.s(4, "data_type", keyword(data_type2str(g->data_type)));
  x.s(4, "image_data_type", keyword(image_data_type2str(g->image_data_type)));
  x.s(4, "radiometry", keyword(radiometry2str(g->radiometry)));
  x.s(4, "acquisition_date", field(g->acquisition_date));
  x.d(4, "orbit", g->orbit);
  // Any letter other than A or D leaves the element out rather than writing a guess, so a reader
  // must accept its absence.
  if (g->orbit_direction == 'A')
    x.s(4, "orbit_direction", "ascending");
  else if (g->orbit_direction == 'D')
    x.s(4, "orbit_direction", "descending");
  x.d(4, "frame", g->frame);
  x.d(4, "band_count", g->band_count);
  x.s(4, "bands", field(g->bands));
  x.d(4, "line_count", g->line_count);
  x.d(4, "sample_count", g->sample_count);
  x.d(4, "start_line", g->start_line);
  x.d(4, "start_sample", g->start_sample);
  x.g11(4, "x_pixel_size", g->x_pixel_size, "m");
  x.g11(4, "y_pixel_size", g->y_pixel_size, "m");
  x.f(4, "center_latitude", g->center_latitude, 4, "degrees");
  x.f(4, "center_longitude", g->center_longitude, 4, "degrees");
  x.f(4, "re_major", g->re_major, 3, "m");
  x.f(4, "re_minor", g->re_minor, 3, "m");
  x.s(4, "bit_error_rate", general(g->bit_error_rate, 6));
  x.d(4, "missing_lines", g->missing_lines);
  x.f(4, "no_data", g->no_data, 4);
  x.close(2, "general");
}

// Writes the radar block. Letter codes are spelled out as words, while multilook and deskewed stay
// plain integers.
void write_sar(XmlText &x, const meta_sar *s) {
  x.open(2, "sar");
  x.s(4, "polarization", field(s->polarization));
  // A code outside these four writes no image_type element. The same holds for look_direction
  // below when it is neither R nor L.
  switch (s->image_type) {
  case 'S':
    x.s(4, "image_type", "slant range");
    break;
  case 'G':
    x.s(4, "image_type", "ground range");
    break;
  case 'P':
    x.s(4, "image_type", "projected");
    break;
  case 'R':
    x.s(4, "image_type", "georeferenced");
    break;
  default:
    break;
  }
  if (s->look_direction == 'R')
    x.s(4, "look_direction", "right");
  else if (s->look_direction == 'L')
    x.s(4, "look_direction", "left");
  x.d(4, "azimuth_look_count", s->azimuth_look_count);
  x.d(4, "range_look_count", s->range_look_count);
  x.d(4, "multilook", s->multilook);
  x.d(4, "deskewed", s->deskewed);
  x.d(4, "original_line_count", s->original_line_count);
  x.d(4, "original_sample_count", s->original_sample_count);
  x.g11(4, "line_increment", s->line_increment);
  x.g11(4, "sample_increment", s->sample_increment);
  x.g11(4, "range_time_per_pixel", s->range_time_per_pixel, "s");
  x.g11(4, "azimuth_time_per_pixel", s->azimuth_time_per_pixel, "s");
  x.f(4, "slant_range_first_pixel", s->slant_range_first_pixel, 3, "m");
  x.g11(4, "slant_shift", s->slant_shift, "m");
  x.g11(4, "time_shift", s->time_shift, "s");
  x.g11(4, "wavelength", s->wavelength, "m");
  x.g11(4, "prf", s->prf, "Hz");
  x.f(4, "earth_radius", s->earth_radius, 3, "m");
  x.f(4, "earth_radius_pp", s->earth_radius_pp, 3, "m");
  x.f(4, "satellite_height", s->satellite_height, 3, "m");
  // These three arrays run in parallel: index i is the power of the pixel number, so the unit
  // gains one more division by pixel at each step. Index 1, for example, pairs dopRangeLin and
  // dopAzLin with Hz/pixel. Reordering one array without the others would mislabel coefficients.
  static const char *const units[3] = {"Hz", "Hz/pixel", "Hz/(pixel^2)"};
  static const char *const range_tags[3] = {"dopRangeCen", "dopRangeLin", "dopRangeQuad"};
  static const char *const az_tags[3] = {"dopAzCen", "dopAzLin", "dopAzQuad"};
  for (int i = 0; i < 3; ++i)
    x.g11(4, range_tags[i], s->range_doppler_coefficients[i], units[i]);
  for (int i = 0; i < 3; ++i)
    x.g11(4, az_tags[i], s->azimuth_doppler_coefficients[i], units[i]);
  x.f(4, "pitch", s->pitch, 4, "degrees");
  x.f(4, "roll", s->roll, 4, "degrees");
  x.f(4, "yaw", s->yaw, 4, "degrees");
  x.g11(4, "azimuth_bandwidth", s->azimuth_processing_bandwidth, "Hz");
  x.g11(4, "chirp_rate", s->chirp_rate, "Hz/sec");
  x.g11(4, "pulse_duration", s->pulse_duration, "s");
  x.g11(4, "range_samp_rate", s->range_sampling_rate, "Hz");
  // Six coefficients share one tag and are told apart by the exponent attribute, which runs from 0
  // to 5.
  for (int i = 0; i < 6; ++i)
    x.line(4, "incid_a", general(s->incid_a[i], 11), "exponent", idx(i));
  x.close(2, "sar");
}

// Writes one of two layouts, chosen by the type and by whether the matching pointer is set. If
// neither branch applies, the doppler element is still written, but empty.
void write_doppler(XmlText &x, const meta_doppler *d) {
  x.open(2, "doppler");
  if (d->type == tsx_doppler && d->tsx) {
    const tsx_doppler_params *t = d->tsx;
    x.s(4, "type", "TSX");
    x.d(4, "year", t->year);
    x.d(4, "julDay", t->julDay);
    x.f(4, "second", t->second, 6);
    x.d(4, "doppler_count", t->doppler_count);
    // The null test sits in the loop condition, so a missing list writes no estimates while
    // doppler_count above still shows the stored number. Estimates are numbered from 1.
    for (int i = 0; t->dop && i < t->doppler_count; ++i) {
      const tsx_doppler_t &e = t->dop[i];
      x.open(4, "estimate", "num", idx(i + 1));
      x.g11(4, "time", e.time, "s");
      x.g11(4, "first_range_time", e.first_range_time, "s");
      x.g11(4, "reference_time", e.reference_time, "s");
      x.d(4, "polynomial_degree", e.poly_degree);
      // A polynomial of degree n has n + 1 coefficients, hence the <= in the condition: degree 2
      // writes num 0, 1 and 2. The coefficient array must hold that many entries.
      for (int k = 0; e.coefficient && k <= e.poly_degree; ++k)
        x.line(4, "coefficient", general(e.coefficient[k], 11), "num", idx(k));
      x.close(4, "estimate");
    }
  } else if (d->type == radarsat2_doppler && d->r2) {
    const radarsat2_doppler_params *r = d->r2;
    x.s(4, "type", "RADARSAT2");
    x.d(4, "doppler_count", r->doppler_count);
    x.g11(4, "centroid_time", r->ref_time_centroid, "s");
    // In this layout doppler_count is the number of polynomial coefficients, not of estimates. The
    // same count bounds both the centroid and the rate list, and each list is skipped on its own
    // when its pointer is null.
    for (int i = 0; r->centroid && i < r->doppler_count; ++i)
      x.line(4, "centroid", general(r->centroid[i], 11), "exponent", idx(i));
    x.g11(4, "rate_time", r->ref_time_rate, "s");
    for (int i = 0; r->rate && i < r->doppler_count; ++i)
      x.line(4, "rate", general(r->rate[i], 11), "exponent", idx(i));
    x.g11(4, "time_first_sample", r->time_first_sample, "s");
  }
  x.close(2, "doppler");
}

void write_optical(XmlText &x, const meta_optical *o) {
  x.open(2, "optical");
  x.s(4, "pointing_direction", field(o->pointing_direction));
  x.f(4, "off_nadir_angle", o->off_nadir_angle, 4, "degrees");
  // Only a code of exactly one character is translated. An empty or longer text, or an unknown
  // letter, writes no correction_level element.
  std::string_view level = field(o->correction_level);
  if (level.size() == 1) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be. Lower-case codes are accepted through the conversion.
    switch (std::toupper(static_cast<unsigned char>(level[0]))) {
    case 'N':
      x.s(4, "correction_level", "uncorrected");
      break;
    case 'R':
      x.s(3, "correction_level", "georeferenced");
      break;
    case 'G':
      x.s(3, "correction_level", "geocoded");
      break;
    case 'D':
      x.s(3, "correction_level", "DEM corrected");
      break;
    default:
      break;
    }
  }
  x.f(4, "cloud_percentage", o->cloud_percentage, 1, "percent");
  x.f(4, "sun_azimuth_angle", o->sun_azimuth_angle, 4, "degrees");
  x.f(4, "sun_elevation_angle", o->sun_elevation_angle, 4, "degrees");
  x.close(2, "optical");
}

// Writes the reference date and time, then the state vectors in stored order. Each vector is a
// nested element holding its time, position and velocity.
void write_state(XmlText &x, const meta_state_vectors *sv) {
  x.open(2, "state");
  x.d(4, "year", sv->year);
  x.d(4, "julDay", sv->julDay);
  x.g11(4, "second", sv->second, "s");
  x.d(4, "vector_count", sv->vector_count);
  // The loop relies on vector_count alone, so vecs must hold at least that many entries. A count
  // of zero or less leaves just the header values. The num attribute starts at 1: vecs[0] is
  // written as vector 1.
  for (int i = 0; i < sv->vector_count; ++i) {
    const state_loc &v = sv->vecs[i];
    x.open(4, "vector", "num", idx(i + 1));
    x.g11(6, "time", v.time, "s");
    x.f(6, "posX", v.vec.pos.x, 3, "m");
    x.f(6, "posY", v.vec.pos.y, 3, "m");
    x.f(6, "posZ", v.vec.pos.z, 3, "m");
    x.f(6, "velX", v.vec.vel.x, 3, "m/s");
    x.f(6, "velY", v.vec.vel.y, 3, "m/s");
    x.f(6, "velZ", v.vec.vel.z, 3, "m/s");
    x.close(4, "vector");
  }
  x.close(2, "state");
}

// Gives the text for the type element, or null for an unlisted value, which the caller must test.
// The results are string literals and must not be freed. The text is not always the constant's own
// name: ALBERS_EQUAL_AREA gives ALBERS_CONICAL_EQUAL_AREA.
const char *projection_type_name(int type) {
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return "UNIVERSAL_TRANSVERSE_MERCATOR";
  case POLAR_STEREOGRAPHIC:
    return "POLAR_STEREOGRAPHIC";
  case ALBERS_EQUAL_AREA:
    return "ALBERS_CONICAL_EQUAL_AREA";
  case LAMBERT_CONFORMAL_CONIC:
    return "LAMBERT_CONFORMAL_CONIC";
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return "LAMBERT_AZIMUTHAL_EQUAL_AREA";
  case STATE_PLANE:
    return "STATE_PLANE";
  case SCANSAR_PROJECTION:
    return "SCANSAR_PROJECTION";
  case LAT_LONG_PSEUDO_PROJECTION:
    return "LAT_LONG_PSEUDO_PROJECTION";
  case MERCATOR:
    return "MERCATOR";
  case EQUI_RECTANGULAR:
    return "EQUI_RECTANGULAR";
  case EQUIDISTANT:
    return "EQUIDISTANT";
  case SINUSOIDAL:
    return "SINUSOIDAL";
  case EASE_GRID_NORTH:
    return "EASE_GRID_NORTH";
  case EASE_GRID_SOUTH:
    return "EASE_GRID_SOUTH";
  case EASE_GRID_GLOBAL:
    return "EASE_GRID_GLOBAL";
  case UNKNOWN_PROJECTION:
    return "UNKNOWN_PROJECTION";
  default:
    return nullptr;
  }
}

// Writes the values common to all projections first, then a nested block with the parameters of
// the one in use. A new projection type needs a case both in projection_type_name and in the
// switch below.
void write_projection(XmlText &x, const meta_projection *p) {
  x.open(2, "projection");
  if (const char *name = projection_type_name(p->type))
    x.s(4, "type", name);
  // Map coordinates of the pseudo projection are angles, so its start and pixel step carry degrees
  // instead of metres.
  const bool latlon = p->type == LAT_LONG_PSEUDO_PROJECTION;
  const char *start_units = latlon ? "degrees" : "m";
  x.f(4, "startX", p->startX, 8, start_units);
  x.f(4, "startY", p->startY, 8, start_units);
  if (latlon) {
    // Steps in degrees can be very small, and a fixed number of decimals would cut off their
    // leading digits: 0.0000123456 with 8 decimals keeps just 0.00001235. The general form keeps
    // the significant digits, while steps in metres do well with 8 decimals.
    x.g11(4, "perX", p->perX, "degrees");
    x.g11(4, "perY", p->perY, "degrees");
  } else {
    x.f(4, "perX", p->perX, 8, "m");
    x.f(4, "perY", p->perY, 8, "m");
  }
  x.s(4, "units", field(p->units));
  // As with the other letter codes, a value that is neither N nor S leaves the element out.
  if (p->hem == 'N')
    x.s(4, "hemisphere", "northern");
  else if (p->hem == 'S')
    x.s(4, "hemisphere", "southern");
  x.s(4, "spheroid", spheroid_toString(p->spheroid));
  x.f(4, "re_major", p->re_major, 3, "m");
  x.f(4, "re_minor", p->re_minor, 3, "m");
  x.s(4, "datum", datum_toString(p->datum));
  x.f(4, "height", p->height, 3, "m");

  const project_parameters_t &pp = p->param;
  // These helpers fix indentation, precision and units for the three kinds of parameter. Their
  // indent of 6 puts the values one level inside the projection's own element, which is opened at
  // 4.
  auto length = [&](std::string_view tag, double v) { x.f(6, tag, v, 3, "m"); };
  auto angle = [&](std::string_view tag, double v) { x.f(6, tag, v, 4, "degrees"); };
  auto scale = [&](std::string_view tag, double v) { x.s(6, tag, general(v, 11)); };
  // The type decides which member of param is read, so each case must use just the member that
  // belongs to its projection. Types without a case, such as LAT_LONG_PSEUDO_PROJECTION and
  // UNKNOWN_PROJECTION, get no nested block.
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    x.open(4, "universal_transverse_mercator");
    x.d(6, "zone", pp.utm.zone);
    length("false_easting", pp.utm.false_easting);
    length("false_northing", pp.utm.false_northing);
    angle("latitude", pp.utm.lat0);
    angle("longitude", pp.utm.lon0);
    scale("scale_factor", pp.utm.scale_factor);
    x.close(4, "universal_transverse_mercator");
    break;
  case POLAR_STEREOGRAPHIC:
    x.open(4, "polar_stereographic");
    angle("slat", pp.ps.slat);
    angle("slon", pp.ps.slon);
    length("false_easting", pp.ps.false_easting);
    length("false_northing", pp.ps.false_northing);
    x.close(4, "polar_stereographic");
    break;
  case ALBERS_EQUAL_AREA:
    x.open(4, "albers_conical_equal_area");
    angle("std_parallel1", pp.albers.std_parallel1);
    angle("std_parallel2", pp.albers.std_parallel2);
    angle("center_meridian", pp.albers.center_meridian);
    angle("orig_latitude", pp.albers.orig_latitude);
    length("false_easting", pp.albers.false_easting);
    length("false_northing", pp.albers.false_northing);
    x.close(4, "albers_conical_equal_area");
    break;
  case LAMBERT_CONFORMAL_CONIC:
    x.open(4, "lambert_conformal_conic");
    angle("plat1", pp.lamcc.plat1);
    angle("plat2", pp.lamcc.plat2);
    angle("lat0", pp.lamcc.lat0);
    angle("lon0", pp.lamcc.lon0);
    length("false_easting", pp.lamcc.false_easting);
    length("false_northing", pp.lamcc.false_northing);
    scale("scale_factor", pp.lamcc.scale_factor);
    x.close(4, "lambert_conformal_conic");
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case EASE_GRID_NORTH:
  case EASE_GRID_SOUTH: {
    // These three projections read the same lamaz parameters and differ only in the element name.
    // Keeping the name in one variable makes sure that open and close agree.
    const char *tag = p->type == LAMBERT_AZIMUTHAL_EQUAL_AREA ? "lambert_azimuthal_equal_area"
                      : p->type == EASE_GRID_NORTH            ? "ease_grid_north"
                                                              : "ease_grid_south";
    x.open(4, tag);
    angle("center_lat", pp.lamaz.center_lat);
    angle("center_lon", pp.lamaz.center_lon);
    length("false_easting", pp.lamaz.false_easting);
    length("false_northing", pp.lamaz.false_northing);
    x.close(4, tag);
    break;
  }
  case STATE_PLANE:
    x.open(4, "state_plane");
    x.d(6, "zone", pp.state.zone);
    x.close(4, "state_plane");
    break;
  case SCANSAR_PROJECTION:
    x.open(4, "scansar_projection");
    length("rlocal", pp.atct.rlocal);
    angle("alpha1", pp.atct.alpha1);
    angle("alpha2", pp.atct.alpha2);
    angle("alpha3", pp.atct.alpha3);
    x.close(4, "scansar_projection");
    break;
  case MERCATOR:
    x.open(4, "mercator");
    angle("standard_parallel", pp.mer.standard_parallel);
    angle("central_meridian", pp.mer.central_meridian);
    x.f(6, "orig_latitude", pp.mer.orig_latitude, 4, "degress");
    length("false_easting", pp.mer.false_easting);
    length("false_northing", pp.mer.false_northing);
    x.close(4, "mercator");
    break;
  case EQUI_RECTANGULAR:
    x.open(4, "equi_rectangular");
    angle("central_meridian", pp.eqr.central_meridian);
    angle("orig_latitude", pp.eqr.orig_latitude);
    length("false_easting", pp.eqr.false_easting);
    length("false_northing", pp.eqr.false_northing);
    x.close(4, "equi_rectangular");
    break;
  case EQUIDISTANT:
    x.open(4, "equidistant");
    angle("central_meridian", pp.eqc.central_meridian);
    angle("orig_latitude", pp.eqc.orig_latitude);
    x.close(4, "equidistant");
    break;
  case SINUSOIDAL:
    x.open(4, "sinusoidal");
    angle("longitude_center", pp.sin.longitude_center);
    length("false_easting", pp.sin.false_easting);
    length("false_northing", pp.sin.false_northing);
    length("sphere", pp.sin.sphere);
    x.close(4, "sinusoidal");
    break;
  case EASE_GRID_GLOBAL:
    x.open(4, "ease_grid_global");
    angle("standard_parallel", pp.cea.standard_parallel);
    angle("central_meridian", pp.cea.central_meridian);
    length("false_easting", pp.cea.false_easting);
    length("false_northing", pp.cea.false_northing);
    length("sphere", pp.cea.sphere);
    x.close(4, "ease_grid_global");
    break;
  default:
    break;
  }
  x.close(2, "projection");
}

// Writes the coefficient lists of the transform, followed by the two map lists. The stored
// parameter_count is written unchanged, even when the lists below are cut to fewer entries.
void write_transform(XmlText &x, const meta_transform *t) {
  x.open(2, "transform");
  x.d(4, "parameter_count", t->parameter_count);
  // A count of zero or less skips the four lists and the origins. A count of 4 writes coefficients
  // 0 to 3 of each list; a count of 40 writes 25 of each.
  if (t->parameter_count > 0) {
    // The coefficient arrays hold 25 entries.
    const int n = std::min(t->parameter_count, 25);
    // Captures n, so each array passed in must hold n entries. All entries of a list share one
    // tag, and the index from 0 is written under the given attribute name.
    auto coefficients = [&](std::string_view tag, const double *v, std::string_view attr) {
      for (int i = 0; i < n; ++i)
        x.line(4, tag, general(v[i], 11), attr, idx(i));
    };
    // The tags differ from the member names: phi comes from y and lambda from x, just as i comes
    // from s and j from l further down. Swapping a pair would still give a well-formed document,
    // but with exchanged coordinates.
    coefficients("phi", t->y, "coefficient");
    coefficients("lambda", t->x, "coefficient");
    // The origins are written only for a count of exactly 25, both here and after the second pair
    // of lists. The test uses the stored count rather than n, so a count of 30 writes 25
    // coefficients but no origins.
    if (t->parameter_count == 25) {
      x.g11(4, "origin_pixel", t->origin_pixel);
      x.g11(4, "origin_line", t->origin_line);
    }
    coefficients("i", t->s, "coefficient");
    coefficients("j", t->l, "coeeficient");
    if (t->parameter_count == 25) {
      x.f(4, "origin_lat", t->origin_lat, 4, "degrees");
      x.f(4, "origin_lon", t->origin_lon, 4, "degrees");
    }
  }
  // Both map lists are written at a fixed length of 10, whatever parameter_count is, so they
  // appear even when the other lists are absent.
  for (int i = 0; i < 10; ++i)
    x.line(4, "map_a", general(t->map2ls_a[i], 11), "coefficient", idx(i));
  for (int i = 0; i < 10; ++i)
    x.line(4, "map_b", general(t->map2ls_b[i], 11), "coefficient", idx(i));
  x.close(2, "transform");
}

// Shared by the AirSAR and UAVSAR blocks. The caller opens and closes the surrounding element and
// picks the decimals of the two offsets. The seven leading arguments are all doubles, so the
// compiler will not notice if two are exchanged.
void write_peg(XmlText &x, double scale_factor, double gps_altitude, double lat, double lon,
               double head, double along, double cross, int offset_decimals) {
  x.g11(4, "scale_factor", scale_factor);
  x.f(4, "gps_altitude", gps_altitude, 3, "m");
  x.f(4, "lat_peg_point", lat, 4, "degrees");
  x.f(4, "lon_peg_point", lon, 4, "degrees");
  x.f(4, "head_peg_point", head, 4, "degrees");
  x.f(4, "along_track_offset", along, offset_decimals, "m");
  x.f(4, "cross_track_offset", cross, offset_decimals, "m");
}

// The elevation values carry no units attribute; unit_type is written as an element of its own
// instead.
void write_dem(XmlText &x, const meta_dem *d) {
  x.open(2, "dem");
  x.s(4, "source", field(d->source));
  x.s(4, "format", field(d->format));
  x.s(4, "tiles", field(d->tiles));
  x.f(4, "min_value", d->min_value, 3);
  x.f(4, "max_value", d->max_value, 3);
  x.f(4, "mean_value", d->mean_value, 3);
  x.f(4, "standard_deviation", d->standard_deviation, 3);
  x.s(4, "unit_type", field(d->unit_type));
  x.f(4, "no_data", d->no_data, 4);
  x.close(2, "dem");
}

// Writes one nested element per band, numbered from 1 and also identified by band_id. band_stats
// must hold at least band_count entries, as nothing else limits the loop.
void write_statistics(XmlText &x, const meta_statistics *st) {
  x.open(2, "statistics");
  x.d(4, "band_count", st->band_count);
  for (int i = 0; i < st->band_count; ++i) {
    const meta_stats &b = st->band_stats[i];
    x.open(4, "band_stats", "num", idx(i + 1));
    x.s(6, "band_id", field(b.band_id));
    x.g11(6, "min", b.min);
    x.g11(6, "max", b.max);
    x.g11(6, "mean", b.mean);
    x.g11(6, "rmse", b.rmse);
    x.g11(6, "std_deviation", b.std_deviation);
    x.g11(6, "mask", b.mask);
    x.close(4, "band_stats");
  }
  x.close(2, "statistics");
}

// Writes the four corners as latitude and longitude pairs: start before end, and near range before
// far range within each. Unlike other angles in the document, these have no units attribute.
void write_location(XmlText &x, const meta_location *l) {
  x.open(2, "location");
  x.f(4, "lat_start_near_range", l->lat_start_near_range, 4);
  x.f(4, "lon_start_near_range", l->lon_start_near_range, 4);
  x.f(4, "lat_start_far_range", l->lat_start_far_range, 4);
  x.f(4, "lon_start_far_range", l->lon_start_far_range, 4);
  x.f(4, "lat_end_near_range", l->lat_end_near_range, 4);
  x.f(4, "lon_end_near_range", l->lon_end_near_range, 4);
  x.f(4, "lat_end_far_range", l->lat_end_far_range, 4);
  x.f(4, "lon_end_far_range", l->lon_end_far_range, 4);
  x.close(2, "location");
}

// The type selects which one of the parameter pointers is read. If that pointer is null or the
// type is not listed, the calibration element is written empty, without even a type element.
void write_calibration(XmlText &x, const meta_calibration *c) {
  x.open(2, "calibration");
  // The record keeps these as three separate values, while the document treats them as one list
  // with coefficient 0, 1 and 2.
  auto a_lines = [&](double a0, double a1, double a2) {
    x.line(4, "a", general(a0, 11), "coefficient", "0");
    x.line(4, "a", general(a1, 11), "coefficient", "1");
    x.line(4, "a", general(a2, 11), "coefficient", "2");
  };
  // The length is fixed, so the array passed in must hold 256 values; the elements are numbered 0
  // to 255. sample_count has no influence on it.
  auto noise_lines = [&](const double *noise) {
    for (int i = 0; i < 256; ++i)
      x.line(4, "noise", general(noise[i], 11), "element", idx(i));
  };
  // NaN marks a factor that is not set, and its element is left out. For example, if only cf_hh
  // and cf_hv are numbers, the ALOS block holds just those two after its type.
  auto optional_factor = [&](std::string_view tag, double v) {
    if (!std::isnan(v))
      x.g11(4, tag, v);
  };
  switch (c->type) {
  case qor_cal:
    if (const qor_cal_params *q = c->qor) {
      x.s(4, "type", "QOR");
      a_lines(q->a0, q->a1, q->a2);
      x.d(4, "sample_count", q->sample_count);
      noise_lines(q->noise);
    }
    break;
  case qor_scansar_cal:
    if (const qor_scansar_cal_params *q = c->qor_scansar) {
      x.s(4, "type", "QOR_SCANSAR");
      a_lines(q->a0, q->a1, q->a2);
      noise_lines(q->noise);
    }
    break;
  case esa_cal:
    if (const esa_cal_params *e = c->esa) {
      x.s(4, "type", "ESA");
      x.g11(4, "k", e->k);
      x.g11(4, "ref_incid", e->ref_incid);
    }
    break;
  case rsat_cal:
    if (const rsat_cal_params *r = c->rsat) {
      x.s(4, "type", "RSAT");
      x.d(4, "table_entries", r->n);
      // The count is limited before it is used as an index: a negative one writes no lut lines,
      // and 2000 writes 1024. table_entries above still shows the stored number, so it can differ
      // from the number of lut lines that follow.
      const int n = std::clamp(r->n, 0, 1024);
      for (int i = 0; i < n; ++i)
        x.line(4, "lut", general(r->lut[i], 11), "coefficient", idx(i));
      x.d(4, "sample_inc", r->samp_inc);
      x.g11(4, "a3", r->a3);
      x.d(4, "slc", r->slc);
      x.d(4, "focus", r->focus);
    }
    break;
  case alos_cal:
    if (const alos_cal_params *a = c->alos) {
      x.s(4, "type", "ALOS");
      optional_factor("cf_hh", a->cf_hh);
      optional_factor("cf_hv", a->cf_hv);
      optional_factor("cf_vh", a->cf_vh);
      optional_factor("cf_vv", a->cf_vv);
    }
    break;
  case tsx_cal:
    if (const tsx_cal_params *t = c->tsx) {
      x.s(4, "type", "TSX");
      x.g11(4, "k", t->k);
    }
    break;
  case r2_cal:
    if (const r2_cal_params *r = c->r2) {
      x.s(4, "type", "R2");
      x.d(4, "num_elements", r->num_elements);
      // Limited in the same way as the RSAT table, here to 8192. The three tables share this
      // length and are written one after the other, not interleaved by element.
      const int n = std::clamp(r->num_elements, 0, 8192);
      for (int i = 0; i < n; ++i)
        x.line(4, "a_beta", general(r->a_beta[i], 11), "element", idx(i));
      for (int i = 0; i < n; ++i)
        x.line(4, "a_gamma", general(r->a_gamma[i], 11), "element", idx(i));
      for (int i = 0; i < n; ++i)
        x.line(4, "a_sigma", general(r->a_sigma[i], 11), "element", idx(i));
      x.g11(4, "b", r->b);
      x.d(4, "slc", r->slc);
    }
    break;
  case uavsar_cal:
    if (const uavsar_cal_params *u = c->uavsar) {
      x.s(4, "type", "UAVSAR");
      x.f(4, "semi_major", u->semi_major, 3, "m");
      x.f(4, "slant_range_first_pixel", u->slant_range_first_pixel, 3, "m");
      x.f(4, "range_spacing", u->range_spacing, 6, "m");
      x.f(4, "azimuth_spacing", u->azimuth_spacing, 6, "m");
      x.f(4, "pitch", u->pitch, 6, "degrees");
      x.f(4, "steering_angle", u->steering_angle, 6, "degrees");
      x.f(4, "altitude", u->altitude, 3, "m");
      x.f(4, "terrain_height", u->terrain_height, 3, "m");
    }
    break;
  default:
    break;
  }
  x.close(2, "calibration");
}

// Pads with zeros on the left to at least three characters: 7 becomes 007, while 255 and 1000 stay
// as they are.
std::string three_digits(int v) {
  std::string s = std::to_string(v);
  // Negative numbers are left alone, because the zeros would go in front of the sign and turn -5
  // into 0-5.
  if (v >= 0 && s.size() < 3)
    s.insert(0, 3 - s.size(), '0');
  return s;
}

void write_colormap(XmlText &x, const meta_colormap *c) {
  x.open(2, "colormap");
  x.s(4, "look_up_table", field(c->look_up_table));
  x.s(4, "band_id", field(c->band_id));
  x.d(4, "num_elements", c->num_elements);
  // A null rgb table writes no entries, though num_elements still shows the stored count. Element
  // numbers start at 0 and are padded like the colours: entry 5 with red 255, green 0 and blue 12
  // gets element 005 and the text 255, 000 and 012, separated by two spaces.
  for (int i = 0; c->rgb && i < c->num_elements; ++i) {
    const meta_rgb &e = c->rgb[i];
    x.line(4, "idx",
           three_digits(e.red) + "  " + three_digits(e.green) + "  " + three_digits(e.blue),
           "element", three_digits(i));
  }
  x.close(2, "colormap");
}

// Writes the values that describe an image pair. Lengths of the baseline get one decimal, while
// their rates use the general form, so that small values are not rounded to zero.
void write_insar(XmlText &x, const meta_insar *s) {
  x.open(2, "insar");
  x.s(4, "processor", field(s->processor));
  x.s(4, "master_image", field(s->master_image));
  x.s(4, "slave_image", field(s->slave_image));
  x.s(4, "master_acquisition_date", field(s->master_acquisition_date));
  x.s(4, "slave_acquisition_date", field(s->slave_acquisition_date));
  x.f(4, "center_look_angle", s->center_look_angle, 4, "degrees");
  x.g11(4, "doppler", s->doppler, "Hz");
  x.g11(4, "doppler_rate", s->doppler_rate, "Hz/m");
  x.f(4, "baseline_length", s->baseline_length, 1, "m");
  x.f(4, "baseline_parallel", s->baseline_parallel, 1, "m");
  x.g11(4, "baseline_parallel_rate", s->baseline_parallel_rate, "m/s");
  x.f(4, "baseline_perpendicular", s->baseline_perpendicular, 1, "m");
  x.g11(4, "baseline_perpendicular_rate", s->baseline_perpendicular_rate, "m/s");
  // Goes through line directly because the integer shorthand d has no argument for units.
  x.line(4, "baseline_temporal", std::to_string(s->baseline_temporal), "units", "days");
  x.f(4, "baseline_critical", s->baseline_critical, 1, "m");
  x.close(2, "insar");
}

} // namespace

// Writes the whole record as one XML document. The general block is required; every other block is
// optional, and a null pointer leaves its element out entirely. The order of the blocks is fixed
// by the order of the calls here, not by anything in the record.
void meta_write_xml(const meta_parameters *meta, const char *file_name) {
  if (!meta || !meta->general)
    qorPrintError("meta_write_xml: the record has no general block.\n");
  XmlText x;
  // The root element is written with raw, so its end tag must be added by hand after the last
  // block. Anything appended later than that would fall outside the root.
  x.raw("<metadata>\n");
  x.raw("  <metadata_type>QuellhavenRemoteSensingCo</metadata_type>\n");
  x.s(2, "meta_version", fixed(meta->meta_version, 2));
  write_general(x, meta->general);
  if (meta->sar)
    write_sar(x, meta->sar);
  if (meta->doppler)
    write_doppler(x, meta->doppler);
  if (meta->optical)
    write_optical(x, meta->optical);
  if (meta->state_vectors)
    write_state(x, meta->state_vectors);
  if (meta->projection)
    write_projection(x, meta->projection);
  if (meta->transform)
    write_transform(x, meta->transform);
  // AirSAR and UAVSAR open their own element around write_peg. They differ in the decimals of the
  // track offsets, 3 here and 4 for UAVSAR, and in the id that UAVSAR writes first.
  if (const meta_airsar *a = meta->airsar) {
    x.open(2, "airsar");
    write_peg(x, a->scale_factor, a->gps_altitude, a->lat_peg_point, a->lon_peg_point,
              a->head_peg_point, a->along_track_offset, a->cross_track_offset, 3);
    x.close(2, "airsar");
  }
  if (const meta_uavsar *u = meta->uavsar) {
    x.open(2, "uavsar");
    x.s(4, "id", field(u->id));
    write_peg(x, u->scale_factor, u->gps_altitude, u->lat_peg_point, u->lon_peg_point,
              u->head_peg_point, u->along_track_offset, u->cross_track_offset, 4);
    x.close(2, "uavsar");
  }
  if (meta->dem)
    write_dem(x, meta->dem);
  if (meta->stats)
    write_statistics(x, meta->stats);
  if (meta->location)
    write_location(x, meta->location);
  if (meta->calibration)
    write_calibration(x, meta->calibration);
  if (meta->colormap)
    write_colormap(x, meta->colormap);
  if (meta->insar)
    write_insar(x, meta->insar);
  x.raw("</metadata>\n");
  // The text is handed over in a single call once all blocks are formatted, so the output file is
  // not touched while the document is still being built.
  qor_text::write_file(file_name, x.text());
}
