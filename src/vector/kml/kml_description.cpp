// The metadata table of a KML description: ten passes, one per block, each
// walking the catalogue's columns in order and writing the rows of the
// first key of the block that a column's name begins with.

#include "kml_internal.h"

#include "vector_internal.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vector_detail {

namespace {

// Turns image metadata into HTML rows for a KML description, driven by the columns of a catalogue.
// meta_description_rows() takes the metadata blocks in a fixed order and, for a block that is
// present, builds a Pass, a list of keys with writer functions bound to that block's structure,
// and runs it over the columns. The Pass copies the matched column's visibility into the shared
// Rows object, then calls the writer, which appends to the one output string. Writers keep
// pointers into the metadata, so it must stay alive until the run ends.
std::string html(std::string_view text) {
  return xml_escape(text, XmlText::Description);
}

// format must hold exactly one %d, as nothing checks it here: "phi(%d)" with 3 gives "phi(3)". A
// result longer than 63 characters would be cut off.
std::string numbered(const char *format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// Appends to a string it does not own, which must outlive it. The visibility flag stays as last
// set, so one hidden column hides all the rows its writer produces.
class Rows {
public:
  explicit Rows(std::string &out) : out_(out) {}
  void set_visible(bool visible) { visible_ = visible; }

  // label and value are written as given (value already escaped).
  void raw(const std::string &label, const std::string &value, bool blank = true) {
    // A hidden row is still written, but inside an XML comment, so the text carries it and a
    // viewer does not show it. The closing half below tests the same flag; unpaired, the comment
    // would swallow the rows after it.
    out_ += visible_ ? "" : "<!--";
    out_ += "<strong>" + label + "</strong>: " + value + (blank ? " <br>" : "<br>");
    out_ += visible_ ? "\n" : "-->\n";
  }
  // value must not be null and must be terminated, because the conversion to string_view measures
  // its length.
  void text(const std::string &label, const char *value) { raw(label, html(value)); }
  void integer(const std::string &label, int value) { raw(label, std::to_string(value)); }
  void character(const std::string &label, char value) {
    raw(label, html(std::string_view(&value, 1)));
  }
  void dbl(const std::string &label, double value, bool blank = true) {
    raw(label, lf(value), blank);
  }

private:
  std::string &out_;
  bool visible_ = true;
};

// write may add several rows, or none when a code has no word to print.
struct Key {
  std::string key; // "meta.<block>.<name>"
  bool whole;      // matches only the whole name
  std::function<void(Rows &)> write;
};

// Holds the keys of one block in the order they were added. That order is significant: a key that
// is the beginning of another also fits the longer name, so the longer key has to be added first.
// The prefix must end in a dot, because names are appended to it unchanged.
class Pass {
public:
  explicit Pass(std::string prefix) : prefix_(std::move(prefix)) {}
  // name is relative to the block ("basename"); a full key starts with "meta.".
  void add(const std::string &name, std::function<void(Rows &)> write, bool whole = false) {
    // In the SAR block "prf" becomes "meta.sar.prf", while "meta.transform.incid_a" is kept as it
    // is, which lets a block claim a column named under another one.
    const std::string key = name.compare(0, 5, "meta.") == 0 ? name : prefix_ + name;
    keys_.push_back({key, whole, std::move(write)});
  }
  // Columns form the outer loop, so rows appear in catalogue order and not in the order of the
  // add() calls. A column that fits no key writes nothing; a second column that fits the same key
  // writes its rows again.
  void run(Rows &rows, const column_def *columns, int count) const {
    for (int i = 0; i < count; ++i) {
      const std::string name = columns[i].name;
      for (const Key &k : keys_) {
        // A name shorter than the key cannot match, since compare() then takes just the characters
        // there are and finds the lengths unequal.
        const bool match = k.whole ? name == k.key : name.compare(0, k.key.size(), k.key) == 0;
        if (!match)
          continue;
        // Must come before the writer, or its rows would keep the visibility of the column matched
        // before.
        rows.set_visible(columns[i].visible != 0);
        k.write(rows);
        // The first matching key takes the column; without this, a sensor_name column would also
        // write the row of "sensor".
        break;
      }
    }
  }

private:
  std::string prefix_;
  std::vector<Key> keys_;
};

// Codes count from 1 and the array from 0, so 4 gives words[3], "REAL32"; the words must keep the
// order of the codes. Outside 1 to 10 the result is null, and the caller leaves out the row.
const char *data_type_word(int t) {
  static const char *const words[] = {
      "BYTE",         "INTEGER16",         "INTEGER32",         "REAL32",         "REAL64",
      "COMPLEX_BYTE", "COMPLEX_INTEGER16", "COMPLEX_INTEGER32", "COMPLEX_REAL32", "COMPLEX_REAL64"};
  return t >= 1 && t <= 10 ? words[t - 1] : nullptr;
}

const char *image_data_type_word(int t) {
  switch (t) {
  case RAW_IMAGE:
    return "RAW_IMAGE";
  case COMPLEX_IMAGE:
    return "COMPLEX_IMAGE";
  case AMPLITUDE_IMAGE:
    return "AMPLITUDE_IMAGE";
  case PHASE_IMAGE:
    return "PHASE_IMAGE";
  case INTERFEROGRAM:
    return "INTERFEROGRAM";
  case COHERENCE_IMAGE:
    return "COHERENCE_IMAGE";
  case POLARIMETRIC_IMAGE:
    return "POLARIMETRIC_IMAGE";
  case POLARIMETRIC_SEGMENTATION:
    return "POLARIMETRIC_SEGMENTATION";
  case POLARIMETRIC_DECOMPOSITION:
    return "POLARIMETRIC_DECOMPOSITION";
  case POLARIMETRIC_PARAMETER:
    return "POLARIMETRIC_PARAMETER";
  case POLARIMETRIC_C2_MATRIX:
    return "POLARIMETRIC_C2_MATRIX";
  case POLARIMETRIC_C3_MATRIX:
    return "POLARIMETRIC_C3_MATRIX";
  case POLARIMETRIC_C4_MATRIX:
    return "POLARIMETRIC_C4_MATRIX";
  case POLARIMETRIC_T3_MATRIX:
    return "POLARIMETRIC_T3_MATRIX";
  case POLARIMETRIC_T4_MATRIX:
    return "POLARIMETRIC_T4_MATRIX";
  case POLARIMETRIC_STOKES_MATRIX:
    return "POLARIMETRIC_STOKES_MATRIX";
  case LUT_IMAGE:
    return "LUT_IMAGE";
  case ELEVATION:
    return "ELEVATION";
  case DEM:
    return "DEM";
  case IMAGE:
    return "IMAGE";
  case MASK:
    return "MASK";
  default:
    return nullptr;
  }
}

// As with the data types, 5 gives words[4], "SIGMA_DB", while 0 or 9 gives null. A new word needs
// the upper bound raised with it.
const char *radiometry_word(int r) {
  static const char *const words[] = {"AMPLITUDE", "SIGMA",   "BETA",     "GAMMA",
                                      "SIGMA_DB",  "BETA_DB", "GAMMA_DB", "POWER"};
  return r >= 1 && r <= 8 ? words[r - 1] : nullptr;
}

const char *projection_word(int t) {
  switch (t) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return "UNIVERSAL_TRANSVERSE_MERCATOR";
  case POLAR_STEREOGRAPHIC:
    return "POLAR_STEREOGRAPHIC";
  case ALBERS_EQUAL_AREA:
    return "ALBERS_EQUAL_AREA";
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
  case UNKNOWN_PROJECTION:
    return "UNKNOWN_PROJECTION";
  default:
    return nullptr;
  }
}

// Unlike the lookups above, this one does not return null: its caller passes the result straight
// to raw(), where a std::string is built from it, and a null pointer would be undefined behaviour.
const char *spheroid_word(int s) {
  switch (s) {
  case BESSEL_SPHEROID:
    return "BESSEL";
  case CLARKE1866_SPHEROID:
    return "CLARKE1866";
  case CLARKE1880_SPHEROID:
    return "CLARKE1880";
  case GEM6_SPHEROID:
    return "GEM6";
  case GEM10C_SPHEROID:
    return "GEM10C";
  case GRS1980_SPHEROID:
    return "GRS1980";
  case INTERNATIONAL1924_SPHEROID:
    return "INTERNATIONAL1924";
  case INTERNATIONAL1967_SPHEROID:
    return "INTERNATIONAL1967";
  case WGS72_SPHEROID:
    return "WGS72";
  case WGS84_SPHEROID:
    return "WGS84";
  case HUGHES_SPHEROID:
    return "HUGHES";
  default:
    return "UNKNOWN";
  }
}

// Falls back to a word for the same reason as spheroid_word().
const char *datum_word(int d) {
  switch (d) {
  case EGM96_DATUM:
    return "EGM96";
  case ED50_DATUM:
    return "ED50";
  case ETRF89_DATUM:
    return "ETRF89";
  case ETRS89_DATUM:
    return "ETRS89";
  case ITRF97_DATUM:
    return "ITRF97";
  case NAD27_DATUM:
    return "NAD27";
  case NAD83_DATUM:
    return "NAD83";
  case WGS72_DATUM:
    return "WGS72";
  case WGS84_DATUM:
    return "WGS84";
  case HUGHES_DATUM:
    return "HUGHES";
  default:
    return "UNKNOWN";
  }
}

// Writers read the structure when a column matches, not while the pass is built. Order matters for
// two pairs: sensor_name stands before sensor and orbit_direction before orbit, since the shorter
// key would otherwise take the longer column and print the wrong field.
Pass general_pass(const meta_general *g) {
  Pass p("meta.general.");
  p.add("basename", [g](Rows &r) { r.text("Name", g->basename); });
  p.add("sensor_name", [g](Rows &r) { r.text("Sensor name", g->sensor_name); });
  p.add("sensor", [g](Rows &r) { r.text("Sensor", g->sensor); });
  p.add("mode", [g](Rows &r) { r.text("Mode", g->mode); });
  p.add("processor", [g](Rows &r) { r.text("Processor", g->processor); });
  p.add("data_type", [g](Rows &r) {
    if (const char *w = data_type_word(g->data_type))
      r.raw("Data type", w);
  });
  p.add("image_data_type", [g](Rows &r) {
    if (const char *w = image_data_type_word(g->image_data_type))
      r.raw("Image data type", w);
  });
  p.add("radiometry", [g](Rows &r) {
    if (const char *w = radiometry_word(g->radiometry))
      r.raw("Radiometry", w);
  });
  p.add("acquisition_date", [g](Rows &r) { r.text("Acquisition date", g->acquisition_date); });
  p.add("orbit_direction", [g](Rows &r) {
    r.raw("Orbit direction", g->orbit_direction == 'A' ? "Ascending" : "Descending");
  });
  p.add("orbit", [g](Rows &r) { r.integer("Orbit", g->orbit); });
  p.add("frame", [g](Rows &r) { r.integer("Frame", g->frame); });
  p.add("band_count", [g](Rows &r) { r.integer("Band count", g->band_count); });
  p.add("bands", [g](Rows &r) { r.text("Bands", g->bands); });
  p.add("line_count", [g](Rows &r) { r.integer("Line count", g->line_count); });
  p.add("sample_count", [g](Rows &r) { r.integer("Sample count", g->sample_count); });
  p.add("start_line", [g](Rows &r) { r.integer("Start line", g->start_line); });
  p.add("start_sample", [g](Rows &r) { r.integer("Start sample", g->start_sample); });
  p.add("x_pixel_size", [g](Rows &r) { r.dbl("X pixel size", g->x_pixel_size); });
  p.add("y_pixel_size", [g](Rows &r) { r.dbl("Y pixel size", g->y_pixel_size); });
  p.add("center_latitude", [g](Rows &r) { r.dbl("Center latitude", g->center_latitude); });
  p.add("center_longitude", [g](Rows &r) { r.dbl("Center longitude", g->center_longitude); });
  p.add("re_major", [g](Rows &r) { r.dbl("Re major", g->re_major); });
  p.add("re_minor", [g](Rows &r) { r.dbl("Re minor", g->re_minor); });
  p.add("bit_error_rate", [g](Rows &r) { r.dbl("Bit error rate", g->bit_error_rate); });
  p.add("missing_lines", [g](Rows &r) { r.integer("Missing lines", g->missing_lines); });
  p.add("no_data", [g](Rows &r) { r.dbl("No data", static_cast<double>(g->no_data)); });
  return p;
}

Pass sar_pass(const meta_sar *s) {
  Pass p("meta.sar.");
  p.add("image_type", [s](Rows &r) { r.character("Image type", s->image_type); });
  p.add("look_direction", [s](Rows &r) { r.character("Look direction", s->look_direction); });
  p.add("azimuth_look_count",
        [s](Rows &r) { r.integer("Azimuth look count", s->azimuth_look_count); });
  p.add("range_look_count", [s](Rows &r) { r.integer("Range look count", s->range_look_count); });
  p.add("deskewed", [s](Rows &r) { r.integer("Deskewed", s->deskewed); });
  p.add("original_line_count",
        [s](Rows &r) { r.integer("Original line count", s->original_line_count); });
  p.add("original_sample_count",
        [s](Rows &r) { r.integer("Original sample count", s->original_sample_count); });
  p.add("line_increment", [s](Rows &r) { r.dbl("Line increment", s->line_increment); });
  p.add("sample_increment", [s](Rows &r) { r.dbl("Sample increment", s->sample_increment); });
  p.add("range_time_per_pixel",
        [s](Rows &r) { r.dbl("Range time per pixel", s->range_time_per_pixel); });
  p.add("azimuth_time_per_pixel",
        [s](Rows &r) { r.dbl("Azimuth time per pixel", s->azimuth_time_per_pixel); });
  p.add("slant_shift", [s](Rows &r) { r.dbl("Slant shift", s->slant_shift); });
  p.add("time_shift", [s](Rows &r) { r.dbl("Time shift", s->time_shift); });
  p.add("slant_range_first_pixel",
        [s](Rows &r) { r.dbl("Slant range first pixel", s->slant_range_first_pixel); });
  p.add("wavelength", [s](Rows &r) { r.dbl("Wavelength", s->wavelength); });
  p.add("prf", [s](Rows &r) { r.dbl("PRF", s->prf); });
  // Has to stay ahead of earth_radius, which is the beginning of this name.
  p.add("earth_radius_pp", [s](Rows &r) { r.dbl("Earth radius PP", s->earth_radius_pp); });
  p.add("earth_radius", [s](Rows &r) { r.dbl("Earth radius", s->earth_radius); });
  p.add("satellite_height", [s](Rows &r) { r.dbl("Satellite height", s->satellite_height); });
  p.add("satellite_binary_time",
        [s](Rows &r) { r.text("Satellite binary time", s->satellite_binary_time); });
  p.add("satellite_clock_time",
        [s](Rows &r) { r.text("Satellite clock time", s->satellite_clock_time); });
  // One column expands to three rows here, and they share its visibility.
  p.add("range_doppler_coefficients", [s](Rows &r) {
    r.dbl("Range doppler centroid", s->range_doppler_coefficients[0]);
    r.dbl("Range doppler per range pixel", s->range_doppler_coefficients[1]);
    r.dbl("Range doppler per range pixel 2", s->range_doppler_coefficients[2]);
  });
  p.add("azimuth_doppler_coefficients", [s](Rows &r) {
    r.dbl("Azimuth doppler centroid", s->azimuth_doppler_coefficients[0]);
    r.dbl("Azimuth doppler per azimuth pixel", s->azimuth_doppler_coefficients[1]);
    r.dbl("Azimuth doppler per azimuth pixel 2", s->azimuth_doppler_coefficients[2]);
  });
  p.add("azimuth_processing_bandwidth",
        [s](Rows &r) { r.dbl("Azimuth processing bandwidth", s->azimuth_processing_bandwidth); });
  p.add("chirp_rate", [s](Rows &r) { r.dbl("Chirp rate", s->chirp_rate); });
  p.add("pulse_duration", [s](Rows &r) { r.dbl("Pulse duration", s->pulse_duration); });
  p.add("range_sampling_rate",
        [s](Rows &r) { r.dbl("Range sampling rate", s->range_sampling_rate); });
  p.add("polarization", [s](Rows &r) { r.text("Polarization", s->polarization); });
  p.add("multilook", [s](Rows &r) { r.integer("Multilook", s->multilook); });
  p.add("pitch", [s](Rows &r) { r.dbl("Pitch", s->pitch); });
  p.add("roll", [s](Rows &r) { r.dbl("Roll", s->roll); });
  p.add("yaw", [s](Rows &r) { r.dbl("Yaw", s->yaw); });
  // The incid_a values sit in the SAR structure although their column is named under
  // meta.transform, hence the full key. No key of transform_pass() fits that name, so the rows are
  // not written twice. The whole name has to match: a column with more text after incid_a is
  // passed over.
  p.add(
      "meta.transform.incid_a",
      [s](Rows &r) {
        for (int i = 0; i < 6; ++i)
          r.dbl(numbered("incid_a(%d)", i), s->incid_a[i]);
      },
      true);
  return p;
}

// No key here is the beginning of another, so the add() calls may be reordered without changing
// the output.
Pass optical_pass(const meta_optical *o) {
  Pass p("meta.optical.");
  p.add("pointing_direction",
        [o](Rows &r) { r.text("Pointing direction", o->pointing_direction); });
  p.add("off_nadir_angle", [o](Rows &r) { r.dbl("Off nadir angle", o->off_nadir_angle); });
  p.add("correction_level", [o](Rows &r) { r.text("Correction level", o->correction_level); });
  p.add("cloud_percentage", [o](Rows &r) { r.dbl("Cloud percentage", o->cloud_percentage); });
  p.add("sun_azimuth_angle", [o](Rows &r) { r.dbl("Sun azimuth angle", o->sun_azimuth_angle); });
  p.add("sun_elevation_angle",
        [o](Rows &r) { r.dbl("Sun elevation angle", o->sun_elevation_angle); });
  return p;
}

Pass thermal_pass(const meta_thermal *t) {
  Pass p("meta.thermal.");
  // Stands before band_gain, which would otherwise take this column too.
  p.add("band_gain_change", [t](Rows &r) { r.dbl("Band gain change", t->band_gain_change); });
  p.add("band_gain", [t](Rows &r) { r.dbl("Band gain", t->band_gain); });
  p.add("day", [t](Rows &r) { r.integer("Day", t->day); });
  return p;
}

Pass transform_pass(const meta_transform *t) {
  Pass p("meta.transform.");
  // The coefficient arrays hold 25 values whatever the count says.
  const int n = t->parameter_count < 0 ? 0 : (t->parameter_count > 25 ? 25 : t->parameter_count);
  p.add("parameter_count", [t](Rows &r) { r.integer("Parameter count", t->parameter_count); });
  // Makes the writer for one array. The inner lambda copies n, label and the array pointer because
  // it runs after this function has returned, when references to its locals would dangle.
  const auto coefficients = [n](const char *label, const double *values) {
    return [n, label, values](Rows &r) {
      for (int i = 0; i < n; ++i)
        r.dbl(numbered(label, i), values[i]);
    };
  };
  // A single-letter key fits any column under meta.transform that begins with that letter, so a
  // new key starting with x, y, l or s must be added above these lines. The labels do not follow
  // the letters: an x column gives phi(0), phi(1) and so on.
  p.add("x", coefficients("phi(%d)", t->x));
  p.add("y", coefficients("lambda(%d)", t->y));
  p.add("l", coefficients("i(%d)", t->l));
  p.add("s", coefficients("j(%d)", t->s));
  return p;
}

Pass airsar_pass(const meta_airsar *a) {
  Pass p("meta.airsar.");
  p.add("scale_factor", [a](Rows &r) { r.dbl("Scale factor", a->scale_factor); });
  p.add("gps_altitude", [a](Rows &r) { r.dbl("GPS altitude", a->gps_altitude); });
  p.add("lat_peg_point", [a](Rows &r) { r.dbl("Lat peg point", a->lat_peg_point); });
  p.add("lon_peg_point", [a](Rows &r) { r.dbl("Lon peg point", a->lon_peg_point); });
  p.add("head_peg_point", [a](Rows &r) { r.dbl("Heading peg point", a->head_peg_point); });
  p.add("along_track_offset", [a](Rows &r) { r.dbl("Along track offset", a->along_track_offset); });
  p.add("cross_track_offset", [a](Rows &r) { r.dbl("Cross track offset", a->cross_track_offset); });
  return p;
}

// Adds the keys common to the projections first, then the param keys of the one type found in
// pr->type. A param column of another projection therefore finds no key and writes no row. pr is
// read while building, so it must not be null.
Pass projection_pass(const meta_projection *pr) {
  Pass p("meta.projection.");
  p.add("type", [pr](Rows &r) {
    // Kept apart from the lookup because this row is written without the space before the line
    // break.
    if (pr->type == LAMBERT_AZIMUTHAL_EQUAL_AREA)
      r.raw("Type", "LAMBERT_AZIMUTHAL_EQUAL_AREA", false);
    else if (const char *w = projection_word(pr->type))
      r.raw("Type", w);
  });
  p.add("startX", [pr](Rows &r) { r.dbl("StartX", pr->startX); });
  p.add("startY", [pr](Rows &r) { r.dbl("StartY", pr->startY); });
  p.add("perX", [pr](Rows &r) { r.dbl("PerX", pr->perX); });
  p.add("perY", [pr](Rows &r) { r.dbl("PerY", pr->perY); });
  p.add("units", [pr](Rows &r) { r.text("Units", pr->units); });
  p.add("hem", [pr](Rows &r) {
    if (pr->hem == 'N')
      r.raw("Hemisphere", "North");
    else if (pr->hem == 'S')
      r.raw("Hemisphere", "South");
  });
  p.add("spheroid", [pr](Rows &r) { r.raw("Spheroid", spheroid_word(pr->spheroid)); });
  p.add("re_major", [pr](Rows &r) { r.dbl("re major", pr->re_major); });
  p.add("re_minor", [pr](Rows &r) { r.dbl("re minor", pr->re_minor); });
  p.add("datum", [pr](Rows &r) { r.raw("Datum", datum_word(pr->datum)); });
  p.add("height", [pr](Rows &r) { r.dbl("Height", pr->height); });

  // Refers into the metadata, not to a local, so writers that capture it stay valid after the
  // return.
  const project_parameters_t &pp = pr->param;
  // Adds a param key that prints one double. It may hold p by reference because it is used just
  // inside this function; the stored writer runs later and so copies label, value and blank.
  const auto d = [&p](const char *key, const char *label, const double *value, bool whole = false,
                      bool blank = true) {
    p.add(
        std::string("param.") + key,
        [label, value, blank](Rows &r) { r.dbl(label, *value, blank); }, whole);
  };
  switch (pr->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    p.add("param.utm.zone", [&pp](Rows &r) { r.integer("Zone", pp.utm.zone); });
    d("utm.false_easting", "False easting", &pp.utm.false_easting);
    d("utm.false_northing", "False northing", &pp.utm.false_northing);
    d("utm.lat0", "Latitude", &pp.utm.lat0);
    d("utm.lon0", "Longitude", &pp.utm.lon0);
    d("utm.scale_factor", "Scale factor", &pp.utm.scale_factor);
    break;
  case POLAR_STEREOGRAPHIC:
    d("ps.slat", "Reference latitude", &pp.ps.slat);
    d("ps.slon", "Reference longitude", &pp.ps.slon);
    d("ps.false_easting", "False easting", &pp.ps.false_easting);
    d("ps.false_northing", "False northing", &pp.ps.false_northing);
    break;
  case ALBERS_EQUAL_AREA:
    d("albers.std_parallel1", "First standard parallel", &pp.albers.std_parallel1);
    // These four keys need the whole name, while std_parallel1 above and false_northing below also
    // accept longer names; false_northing drops the space before the line break as well.
    d("albers.std_parallel2", "Second standard parallel", &pp.albers.std_parallel2, true);
    d("albers.center_meridian", "Center meridian", &pp.albers.center_meridian, true);
    d("albers.orig_latitude", "Latitude of origin", &pp.albers.orig_latitude, true);
    d("albers.false_easting", "False easting", &pp.albers.false_easting, true);
    d("albers.false_northing", "False northing", &pp.albers.false_northing, false, false);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    d("lamcc.plat1", "First standard parallel", &pp.lamcc.plat1);
    d("lamcc.plat2", "Second standard parallel", &pp.lamcc.plat2);
    d("lamcc.lat0", "Original latitude", &pp.lamcc.lat0);
    d("lamcc.lon0", "Original longitude", &pp.lamcc.lon0);
    d("lamcc.false_easting", "False easting", &pp.lamcc.false_easting);
    d("lamcc.false_northing", "False northing", &pp.lamcc.false_northing);
    d("lamcc.scale_factor", "Scale factor", &pp.lamcc.scale_factor);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    d("lamaz.center_lat", "Center latitude", &pp.lamaz.center_lat);
    d("lamaz.center_lon", "Center longitude", &pp.lamaz.center_lon);
    d("lamaz.false_easting", "False easting", &pp.lamaz.false_easting);
    d("lamaz.false_northing", "False northing", &pp.lamaz.false_northing);
    break;
  case STATE_PLANE:
    p.add("param.state.zone", [&pp](Rows &r) { r.integer("Zone", pp.state.zone); });
    break;
  case SCANSAR_PROJECTION:
    d("atct.rlocal", "rlocal", &pp.atct.rlocal);
    d("atct.alpha1", "alpha 1", &pp.atct.alpha1);
    d("atct.alpha2", "alpha 2", &pp.atct.alpha2);
    d("atct.alpha3", "alpha 3", &pp.atct.alpha3);
    break;
  default:
    break;
  }
  return p;
}

Pass stats_pass(const meta_statistics *st) {
  Pass p("meta.stats.");
  const int n = st->band_count < 0 ? 0 : st->band_count;
  p.add("band_count", [st](Rows &r) { r.integer("Band count", st->band_count); });
  // Wraps a writer for one band into a writer for a column. write is auto because each lambda has
  // its own type, and it is copied into the result, which outlives this call. With three bands, a
  // min column gives three "Minimum value" rows in band order.
  const auto per_band = [st, n](auto write) {
    return [st, n, write](Rows &r) {
      for (int b = 0; b < n; ++b)
        write(r, st->band_stats[b]);
    };
  };
  p.add("band_stats.band_id",
        per_band([](Rows &r, const meta_stats &s) { r.text("Band ID", s.band_id); }));
  p.add("band_stats.min",
        per_band([](Rows &r, const meta_stats &s) { r.dbl("Minimum value", s.min); }));
  p.add("band_stats.max",
        per_band([](Rows &r, const meta_stats &s) { r.dbl("Maximum value", s.max); }));
  p.add("band_stats.mean",
        per_band([](Rows &r, const meta_stats &s) { r.dbl("Mean value", s.mean); }));
  p.add("band_stats.rmse", per_band([](Rows &r, const meta_stats &s) {
          r.dbl("Root mean square error", s.rmse, false);
        }));
  p.add("band_stats.std_deviation", per_band([](Rows &r, const meta_stats &s) {
          r.dbl("Standard deviation", s.std_deviation);
        }));
  p.add("band_stats.mask",
        per_band([](Rows &r, const meta_stats &s) { r.dbl("Mask value", s.mask); }));
  return p;
}

Pass state_pass(const meta_state_vectors *sv) {
  Pass p("meta.state.");
  p.add("year", [sv](Rows &r) { r.integer("Year of image start", sv->year); });
  p.add("julDay", [sv](Rows &r) { r.integer("Julian day", sv->julDay); });
  p.add("second", [sv](Rows &r) { r.dbl("Seconds of the day", sv->second); });
  p.add("vector_count", [sv](Rows &r) { r.integer("Vector count", sv->vector_count); });
  // "vectors" and "vector_count" differ right after "vector", so neither key takes the other's
  // column.
  p.add("vectors", [sv](Rows &r) {
    // Labels count from 1 and the array from 0, so "Time [1]" comes from vecs[0]. One column
    // writes seven rows per vector; a count of zero or less writes none, and vecs must hold at
    // least vector_count entries.
    for (int n = 1; n <= sv->vector_count; ++n) {
      const state_loc &v = sv->vecs[n - 1];
      r.dbl(numbered("Time [%d]", n), v.time);
      r.dbl(numbered("Position [%d} x", n), v.vec.pos.x);
      r.dbl(numbered("Position [%d] y", n), v.vec.pos.y);
      r.dbl(numbered("Position [%d] z", n), v.vec.pos.z);
      r.dbl(numbered("Velocity [%d] x", n), v.vec.vel.x);
      r.dbl(numbered("Velocity [%d] y", n), v.vec.vel.y);
      r.dbl(numbered("Velocity [%d] z", n), v.vec.vel.z);
    }
  });
  return p;
}

// A corner's latitude and longitude are separate keys, so they stand together in the output just
// when the catalogue lists their columns side by side.
Pass location_pass(const meta_location *l) {
  Pass p("meta.location.");
  p.add("lat_start_near_range",
        [l](Rows &r) { r.dbl("Latitude start near range", l->lat_start_near_range); });
  p.add("lon_start_near_range",
        [l](Rows &r) { r.dbl("Longitude start near range", l->lon_start_near_range); });
  p.add("lat_start_far_range",
        [l](Rows &r) { r.dbl("Latitude start far range", l->lat_start_far_range); });
  p.add("lon_start_far_range",
        [l](Rows &r) { r.dbl("Longitude start far range", l->lon_start_far_range); });
  p.add("lat_end_near_range",
        [l](Rows &r) { r.dbl("Latitude end near range", l->lat_end_near_range); });
  p.add("lon_end_near_range",
        [l](Rows &r) { r.dbl("Longitude end near range", l->lon_end_near_range); });
  p.add("lat_end_far_range",
        [l](Rows &r) { r.dbl("Latitude end far range", l->lat_end_far_range); });
  p.add("lon_end_far_range",
        [l](Rows &r) { r.dbl("Longitude end far range", l->lon_end_far_range); });
  return p;
}

} // namespace

// meta must not be null, but its blocks may be: an absent block adds neither heading nor rows. The
// order of the calls below is the order of the sections.
std::string meta_description_rows(const meta_parameters *meta, const column_def *columns,
                                  int column_count) {
  std::string out;
  Rows rows(out);
  // make delays the building until present has been tested. That is needed because
  // transform_pass(), projection_pass() and stats_pass() read their structure at once and cannot
  // take a null pointer.
  const auto pass = [&](bool present, const char *block, const char *heading,
                        const std::function<Pass()> &make) {
    if (!present)
      return;
    // The heading needs a visible column under the block's name, but the run below does not depend
    // on it: hidden columns alone add commented rows and no heading, so no empty section shows.
    if (check_meta_block(block, columns, column_count))
      out += heading;
    make().run(rows, columns, column_count);
  };
  // Comes first and so has no line break before its heading, unlike the sections after it.
  pass(meta->general, "general", "<strong>General</strong><br>\n",
       [&] { return general_pass(meta->general); });
  pass(meta->sar, "sar", "<br><strong>SAR</strong><br>\n", [&] { return sar_pass(meta->sar); });
  pass(meta->optical, "optical", "<br><strong>Optical</strong><br>\n",
       [&] { return optical_pass(meta->optical); });
  pass(meta->thermal, "thermal", "<br><strong>Thermal</strong><br>\n",
       [&] { return thermal_pass(meta->thermal); });
  pass(meta->transform, "transform", "<br><strong>Transform</strong><br>\n",
       [&] { return transform_pass(meta->transform); });
  pass(meta->airsar, "airsar", "<br><strong>AirSAR</strong><br>\n",
       [&] { return airsar_pass(meta->airsar); });
  pass(meta->projection, "projection", "<br><strong>Projection</strong><br>\n",
       [&] { return projection_pass(meta->projection); });
  pass(meta->stats, "stats", "<br><strong>Statistics</strong><br>\n",
       [&] { return stats_pass(meta->stats); });
  // The block name is "state", not the member's name, because it has to agree with the
  // "meta.state." prefix used in state_pass().
  pass(meta->state_vectors, "state", "<br><strong>State vectors</strong><br>\n",
       [&] { return state_pass(meta->state_vectors); });
  pass(meta->location, "location", "<br><strong>Location</strong><br>\n",
       [&] { return location_pass(meta->location); });
  return out;
}

} // namespace vector_detail

// Returns 1 as soon as one visible column name begins with "meta." plus block; for "sar" the first
// 8 characters are compared with "meta.sar". Hidden columns do not count, and a null argument or a
// count of zero or less gives 0.
int check_meta_block(const char *block, const column_def *columns, int column_count) {
  if (!block || !columns || column_count <= 0)
    return 0;
  const std::string prefix = std::string("meta.") + block;
  for (int i = 0; i < column_count; ++i)
    if (columns[i].visible && std::strncmp(columns[i].name, prefix.c_str(), prefix.size()) == 0)
      return 1;
  return 0;
}
