// The column table of the metadata converters: per block, the catalogue key
// of every column with its CSV label(s), dBASE field(s) and value(s).

#include "meta_columns.h"

#include "import_ceos.h"
#include "qor.h"
#include "terrasar.h"
#include "vector_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace vector_detail {

// The first two members set whether texts and enumeration names go into the CSV through
// csv_quoted; the third is the CSV label of the re_minor column. Cells reads them while the cells
// are built, so a style affects the CSV text and that label, but not the dBASE field or its value.
const CsvStyle kMetaCsv = {true, true, "RE minor"};
const CsvStyle kTerrasarCsv = {false, false, "RE major"};

namespace {

// The format must hold exactly one %d. The result is cut at 63 characters; the longest one built
// here, the failure text of an azimuth doppler column, has 49.
std::string numbered(const char *format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// A text width taken from the record, within what dBASE can hold.
int text_width(std::size_t length) {
  // An empty text still gets a width of 1. A length of 12 stays 12, and 300 becomes 254.
  return static_cast<int>(std::clamp<std::size_t>(length, 1, 254));
}

// The records keep their texts in fixed char arrays, which may be filled to the last byte with no
// terminator. strnlen stops at size, so pass the sizeof of the array itself and not of a pointer
// to it.
std::string bounded(const char *text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

// Collects the output cells in the order in which the table writers ask for them. The methods that
// add a cell take the shared part from add, then fill in the CSV text, the kind of value and the
// value itself, so that one cell serves both the CSV and the dBASE output. The style is held by
// reference and must outlive the object.
class Cells {
public:
  explicit Cells(const CsvStyle &style) : style_(style) {}

  // A text field is at least as wide as the value of the product that
  // gives the layout, so that no value of it is cut.
  void text(const std::string &label, const std::string &field, int width, const char *failure,
            const std::string &value, bool quote = false) {
    // The given width is a minimum: 15 with a value of 20 characters gives 20. The condition below
    // groups as quote or the style's setting, so quote forces quotes even in a style that goes
    // without them, as the acquisition date does.
    MetaCell &c =
        add(label, field, FTString, std::max(width, text_width(value.size())), 0, failure);
    c.csv = quote || style_.quote_texts ? csv_quoted(value) : csv_field(value);
    c.value = MetaCell::Value::Text;
    c.text = value;
  }
  // An enumeration's name; null: a value outside the tables (an empty field).
  void name(const std::string &label, const std::string &field, int width, const char *failure,
            const char *value) {
    // A null value returns early with the column already in place and its value as add left it.
    // The set of columns therefore does not depend on whether a product's code was known.
    MetaCell &c = add(label, field, FTString,
                      std::max(width, value ? text_width(std::strlen(value)) : 1), 0, failure);
    if (!value)
      return;
    c.csv = style_.quote_names ? csv_quoted(value) : csv_field(value);
    c.value = MetaCell::Value::Text;
    c.text = value;
  }
  // "Ascending", "North", ...: never quoted; null: an empty field.
  void word(const std::string &label, const std::string &field, int width, const char *failure,
            const char *value) {
    // The width is taken as given and not measured, so it has to fit the longest word. Descending
    // has 10 letters for a width of 20, and North and South fit in 10.
    MetaCell &c = add(label, field, FTString, width, 0, failure);
    if (!value)
      return;
    c.csv = value;
    c.value = MetaCell::Value::Text;
    c.text = value;
  }
  // A zero character gives an empty text instead of a string that holds a NUL byte. The cell is
  // still marked as Text, unlike the null case of name and word.
  void character(const std::string &label, const std::string &field, int width, const char *failure,
                 char value) {
    MetaCell &c = add(label, field, FTString, width, 0, failure);
    const std::string text = value ? std::string(1, value) : std::string();
    c.csv = csv_field(text);
    c.value = MetaCell::Value::Text;
    c.text = text;
  }
  // The type and decimals let a whole number live in a dBASE field declared as real, as the zones
  // and the band count of the statistics do. The CSV text and the kind of value stay integer.
  void integer(const std::string &label, const std::string &field, int width, const char *failure,
               int value, DBFFieldType type = FTInteger, int decimals = 0) {
    MetaCell &c = add(label, field, type, width, decimals, failure);
    c.csv = std::to_string(value);
    c.value = MetaCell::Value::Integer;
    c.integer = value;
  }
  // The width counts the sign and the point too. 16 with 7 decimals leaves 8 places before the
  // point, and 9 with 4 leaves 4, enough for -180.
  void real(const std::string &label, const std::string &field, int width, int decimals,
            const char *failure, double value) {
    MetaCell &c = add(label, field, FTDouble, width, decimals, failure);
    c.csv = lf(value);
    c.value = MetaCell::Value::Real;
    c.real = value;
  }
  // A real in one of the usual layouts: 16.7 or 9.4 (angles).
  void r16(const std::string &label, const std::string &field, const char *failure, double v) {
    real(label, field, 16, 7, failure, v);
  }
  void r9(const std::string &label, const std::string &field, const char *failure, double v) {
    real(label, field, 9, 4, failure, v);
  }

  const CsvStyle &style() const { return style_; }
  // Moves the cells out, so this must be the last call that needs them.
  std::vector<MetaCell> take() { return std::move(cells_); }

private:
  // Returns a reference into the vector, which the next add may invalidate. The callers finish
  // their cell before they add another.
  MetaCell &add(const std::string &label, const std::string &field, DBFFieldType type, int width,
                int decimals, const char *failure) {
    MetaCell c;
    c.label = label;
    // dBASE field names hold ten characters. Start_sample becomes Start_samp, while the CSV label
    // keeps its full length. Two names that agree in their first ten characters would end up as
    // the same field name.
    c.field = field.substr(0, 10);
    c.type = type;
    c.width = std::clamp(width, 1, 254);
    c.decimals = decimals;
    // A null failure asks for the general message, which is built with the shortened field name.
    c.failure = failure ? std::string(failure)
                        : "Could not add the " + c.field + " field to database file\n";
    cells_.push_back(std::move(c));
    return cells_.back();
  }

  const CsvStyle &style_;
  std::vector<MetaCell> cells_;
};

using Writer = std::function<void(Cells &)>;
using Table = std::map<std::string, Writer>;

// The codes start at 1: code 1 is names[0], BYTE, and 10 is the last, COMPLEX_REAL64. Anything
// else, 0 included, gives null, which Cells::name turns into an empty field. The order of the list
// must stay the order of the codes.
const char *data_type_name(int t) {
  static const char *const names[] = {
      "BYTE",         "INTEGER16",         "INTEGER32",         "REAL32",         "REAL64",
      "COMPLEX_BYTE", "COMPLEX_INTEGER16", "COMPLEX_INTEGER32", "COMPLEX_REAL32", "COMPLEX_REAL64"};
  return t >= 1 && t <= 10 ? names[t - 1] : nullptr;
}

// The map is keyed by the constants, so the order of its entries does not matter, unlike in
// data_type_name and radiometry_name. It is static: built at the first call, then reused. A value
// that is not listed gives null and so an empty field.
const char *image_data_type_name(int t) {
  static const std::map<int, const char *> names = {
      {RAW_IMAGE, "RAW_IMAGE"},
      {COMPLEX_IMAGE, "COMPLEX_IMAGE"},
      {AMPLITUDE_IMAGE, "AMPLITUDE_IMAGE"},
      {PHASE_IMAGE, "PHASE_IMAGE"},
      {INTERFEROGRAM, "INTERFEROGRAM"},
      {COHERENCE_IMAGE, "COHERENCE_IMAGE"},
      {POLARIMETRIC_IMAGE, "POLARIMETRIC_IMAGE"},
      {POLARIMETRIC_SEGMENTATION, "POLARIMETRIC_SEGMENTATION"},
      {POLARIMETRIC_DECOMPOSITION, "POLARIMETRIC_DECOMPOSITION"},
      {POLARIMETRIC_PARAMETER, "POLARIMETRIC_PARAMETER"},
      {POLARIMETRIC_C2_MATRIX, "POLARIMETRIC_C2_MATRIX"},
      {POLARIMETRIC_C3_MATRIX, "POLARIMETRIC_C3_MATRIX"},
      {POLARIMETRIC_C4_MATRIX, "POLARIMETRIC_C4_MATRIX"},
      {POLARIMETRIC_T3_MATRIX, "POLARIMETRIC_T3_MATRIX"},
      {POLARIMETRIC_T4_MATRIX, "POLARIMETRIC_T4_MATRIX"},
      {POLARIMETRIC_STOKES_MATRIX, "POLARIMETRIC_STOKES_MATRIX"},
      {LUT_IMAGE, "LUT_IMAGE"},
      {ELEVATION, "ELEVATION"},
      {DEM, "DEM"},
      {IMAGE, "IMAGE"},
      {MASK, "MASK"}};
  const auto it = names.find(t);
  return it == names.end() ? nullptr : it->second;
}

// The same shift by one as in data_type_name: code 5 gives names[4], SIGMA_DB.
const char *radiometry_name(int r) {
  static const char *const names[] = {"AMPLITUDE", "SIGMA",   "BETA",     "GAMMA",
                                      "SIGMA_DB",  "BETA_DB", "GAMMA_DB", "POWER"};
  return r >= 1 && r <= 8 ? names[r - 1] : nullptr;
}

// projection_table asks for a width of 16, but the name for a transverse Mercator record has 29
// characters, so Cells::name widens the field to 29. A type outside the map gives null and an
// empty field.
const char *projection_name(int t) {
  static const std::map<int, const char *> names = {
      {UNIVERSAL_TRANSVERSE_MERCATOR, "UNIVERSAL TRANSVERSE MERCATOR"},
      {POLAR_STEREOGRAPHIC, "POLAR STEREOGRAPHIC"},
      {ALBERS_EQUAL_AREA, "ALBERS EQUAL AREA"},
      {LAMBERT_CONFORMAL_CONIC, "LAMBERT CONFORMAL CONIC"},
      {LAMBERT_AZIMUTHAL_EQUAL_AREA, "LAMBERT AZIMUTHAL EQUAL AREA"},
      {STATE_PLANE, "STATE PLANE"},
      {SCANSAR_PROJECTION, "SCANSAR PROJECTION"},
      {LAT_LONG_PSEUDO_PROJECTION, "LAT LONG PSEUDO PROJECTION"},
      {UNKNOWN_PROJECTION, "UNKNOWN PROJECTION"}};
  const auto it = names.find(t);
  return it == names.end() ? nullptr : it->second;
}

// Unlike with the projection names, a value outside the map gives the word UNKNOWN and not null,
// so the field is filled in either way. datum_name does the same.
const char *spheroid_name(int s) {
  static const std::map<int, const char *> names = {
      {BESSEL_SPHEROID, "BESSEL"},
      {CLARKE1866_SPHEROID, "CLARKE1866"},
      {CLARKE1880_SPHEROID, "CLARKE1880"},
      {GEM6_SPHEROID, "GEM6"},
      {GEM10C_SPHEROID, "GEM10C"},
      {GRS1980_SPHEROID, "GRS1980"},
      {INTERNATIONAL1924_SPHEROID, "INTERNATIONAL1924"},
      {INTERNATIONAL1967_SPHEROID, "INTERNATIONAL1967"},
      {WGS72_SPHEROID, "WGS72"},
      {WGS84_SPHEROID, "WGS84"},
      {HUGHES_SPHEROID, "HUGHES"}};
  const auto it = names.find(s);
  return it == names.end() ? "UNKNOWN" : it->second;
}

const char *datum_name(int d) {
  static const std::map<int, const char *> names = {
      {EGM96_DATUM, "EGM96"},   {ED50_DATUM, "ED50"},     {ETRF89_DATUM, "ETRF89"},
      {ETRS89_DATUM, "ETRS89"}, {ITRF97_DATUM, "ITRF97"}, {NAD27_DATUM, "NAD27"},
      {NAD83_DATUM, "NAD83"},   {WGS72_DATUM, "WGS72"},   {WGS84_DATUM, "WGS84"},
      {HUGHES_DATUM, "HUGHES"}};
  const auto it = names.find(d);
  return it == names.end() ? "UNKNOWN" : it->second;
}

// The table functions from here on share one form: a catalogue key maps to a writer that adds its
// cell or cells when meta_cells finds the key among the visible columns. The writers capture the
// pointer to the block and read the values when they run, so a table must not be used after its
// record is freed.
Table general_table(const meta_general *g) {
  Table t;
  t["meta.general.basename"] = [g](Cells &c) {
    const std::string v = bounded(g->basename, sizeof g->basename);
    // There is no fixed minimum here: the field is as wide as this basename, so the product that
    // gives the layout decides how much room the later ones have.
    c.text("Basename", "Basename", text_width(v.size()),
           "Could not add basename field to database file\n", v);
  };
  t["meta.general.sensor"] = [g](Cells &c) {
    c.text("Sensor", "Sensor", 15, "Could not add sensor field to database file\n",
           bounded(g->sensor, sizeof g->sensor));
  };
  t["meta.general.sensor_name"] = [g](Cells &c) {
    c.text("Name", "Name", 15, "Could not add sensor name to database file\n",
           bounded(g->sensor_name, sizeof g->sensor_name));
  };
  t["meta.general.mode"] = [g](Cells &c) {
    c.text("Mode", "Mode", 15, "Could not add mode to database file\n",
           bounded(g->mode, sizeof g->mode));
  };
  t["meta.general.processor"] = [g](Cells &c) {
    c.text("Processor", "Processor", 25, "Could not add processor to database file\n",
           bounded(g->processor, sizeof g->processor));
  };
  t["meta.general.data_type"] = [g](Cells &c) {
    c.name("Data_type", "Data_type", 25, "Could not add data type to database file\n",
           data_type_name(g->data_type));
  };
  t["meta.general.image_data_type"] = [g](Cells &c) {
    c.name("Img_data_t", "Img_data_t", 25, "Could not add image data type to database file\n",
           image_data_type_name(g->image_data_type));
  };
  t["meta.general.radiometry"] = [g](Cells &c) {
    c.name("Radiometry", "Radiometry", 15, "Could not add radiometry to database file\n",
           radiometry_name(g->radiometry));
  };
  t["meta.general.acquisition_date"] = [g](Cells &c) {
    // The final true puts the date in quotes in either CSV style.
    c.text("Acq_date", "Acq_date", 25, "Could not add acquisition date to database file\n",
           bounded(g->acquisition_date, sizeof g->acquisition_date), true);
  };
  t["meta.general.orbit"] = [g](Cells &c) {
    c.integer("Orbit", "Orbit", 7, "Could not add orbit to database file\n", g->orbit);
  };
  t["meta.general.orbit_direction"] = [g](Cells &c) {
    c.word("Direction", "Direction", 20, "Could not add orbit direction to database file\n",
           g->orbit_direction == 'A' ? "Ascending" : "Descending");
  };
  t["meta.general.frame"] = [g](Cells &c) { c.integer("Frame", "Frame", 5, nullptr, g->frame); };
  t["meta.general.band_count"] = [g](Cells &c) {
    c.integer("Band_count", "Band_count", 3, "Could not add band count to database file\n",
              g->band_count);
  };
  t["meta.general.bands"] = [g](Cells &c) {
    const std::string v = bounded(g->bands, sizeof g->bands);
    // The field is one character wider than the value: "HH,HV" has 5 and gets 6. An empty text
    // gets 1.
    c.text("Bands", "Bands", text_width(v.size() + 1), "Could not add bands to database file\n", v);
  };
  t["meta.general.line_count"] = [g](Cells &c) {
    c.integer("Lines", "Lines", 7, "Could not add line count to database file\n", g->line_count);
  };
  t["meta.general.sample_count"] = [g](Cells &c) {
    c.integer("Samples", "Samples", 7, "Could not add sample count to database file\n",
              g->sample_count);
  };
  t["meta.general.start_line"] = [g](Cells &c) {
    c.integer("Start_line", "Start_line", 7, "Could not add start line to database file\n",
              g->start_line);
  };
  t["meta.general.start_sample"] = [g](Cells &c) {
    c.integer("Start_sample", "Start_sample", 7, "Could not add start sample to database file\n",
              g->start_sample);
  };
  t["meta.general.x_pixel_size"] = [g](Cells &c) {
    c.r16("X_pix_size", "X_pix_size", "Could not add x pixel size to database file\n",
          g->x_pixel_size);
  };
  t["meta.general.y_pixel_size"] = [g](Cells &c) {
    c.r16("Y_pix_size", "Y_pix_size", "Could not add y pixel size to database file\n",
          g->y_pixel_size);
  };
  t["meta.general.center_latitude"] = [g](Cells &c) {
    c.r9("Center_lat", "Center_lat", "Could not add center latitude to database file\n",
         g->center_latitude);
  };
  t["meta.general.center_longitude"] = [g](Cells &c) {
    c.r9("Center_lon", "Center_lon", "Could not add center longitude to database file\n",
         g->center_longitude);
  };
  t["meta.general.re_major"] = [g](Cells &c) {
    c.r16("RE_major", "RE_major", "Could not add RE major to database file\n", g->re_major);
  };
  t["meta.general.re_minor"] = [g](Cells &c) {
    c.r16(c.style().re_minor, "RE minor", "Could not add RE minor to database file\n", g->re_minor);
  };
  t["meta.general.bit_error_rate"] = [g](Cells &c) {
    c.r16("BER", "BER", "Could not add bit error rate to database file\n", g->bit_error_rate);
  };
  t["meta.general.missing_lines"] = [g](Cells &c) {
    c.integer("Miss_lines", "Miss_lines", 7, "Could not add missing lines to database file\n",
              g->missing_lines);
  };
  t["meta.general.no_data"] = [g](Cells &c) {
    c.r16("No_data", "No_data", "Could not add no data to database file\n",
          static_cast<double>(g->no_data));
  };
  return t;
}

Table sar_table(const meta_sar *s) {
  Table t;
  t["meta.sar.image_type"] = [s](Cells &c) {
    c.character("Image_type", "Image_type", 25, "Could not add image type to database file\n",
                s->image_type);
  };
  t["meta.sar.look_direction"] = [s](Cells &c) {
    c.character("Look_dir", "Look_dir", 25, "Could not add look direction to database file\n",
                s->look_direction);
  };
  // One column for the looks: the azimuth look count.
  t["meta.sar.look_count"] = [s](Cells &c) {
    c.integer("Looks", "Looks", 3, "Could not add look count field to database file\n",
              s->azimuth_look_count);
  };
  t["meta.sar.deskewed"] = [s](Cells &c) {
    c.integer("Deskewed", "Deskewed", 1, "Could not add deskewed field to database file\n",
              s->deskewed);
  };
  t["meta.sar.original_line_count"] = [s](Cells &c) {
    c.integer("Org_lines", "Org_lines", 7, "Could not add original lines to database file\n",
              s->original_line_count);
  };
  t["meta.sar.original_sample_count"] = [s](Cells &c) {
    c.integer("Org_samples", "Org_samples", 7, "Could not add original samples to database file\n",
              s->original_sample_count);
  };
  t["meta.sar.line_increment"] = [s](Cells &c) {
    c.r16("Line_inc", "Line_inc", "Could not add line increment to database file\n",
          s->line_increment);
  };
  t["meta.sar.sample_increment"] = [s](Cells &c) {
    c.r16("Sample_inc", "Sample_inc", "Could not add sample increment to database file\n",
          s->sample_increment);
  };
  t["meta.sar.range_time_per_pixel"] = [s](Cells &c) {
    // Times per pixel are tiny, so they get twelve decimals. 0.00000005 is kept as 0.000000050000,
    // where seven decimals would lose its digit to rounding. A width of 16 then leaves three
    // places before the point.
    c.real("Rng_t_pix", "Rng_t_pix", 16, 12, "Could not add range time per pix to database file\n",
           s->range_time_per_pixel);
  };
  t["meta.sar.azimuth_time_per_pixel"] = [s](Cells &c) {
    c.real("Az_t_pix", "Az_t_pix", 16, 12, "Could not add azimuth time pixel to database file\n",
           s->azimuth_time_per_pixel);
  };
  t["meta.sar.slant_range_first_pixel"] = [s](Cells &c) {
    // The label has 11 characters, so the field has a shorter spelling of its own. Left to add,
    // the name would be cut to Slant_rang.
    c.r16("Slant_range", "Slnt_range", "Could not add slant range 1. pix to database file\n",
          s->slant_range_first_pixel);
  };
  t["meta.sar.slant_shift"] = [s](Cells &c) {
    c.r16("Slant_shift", "Slnt_shift", "Could not add slant shift to database file\n",
          s->slant_shift);
  };
  t["meta.sar.time_shift"] = [s](Cells &c) {
    c.r16("Time_shift", "Time_shift", "Could not add time shift to database file\n", s->time_shift);
  };
  t["meta.sar.wavelength"] = [s](Cells &c) {
    c.r16("Wavelength", "Wavelength", "Could not add wavelength to database file\n", s->wavelength);
  };
  t["meta.sar.prf"] = [s](Cells &c) {
    c.r16("PRF", "PRF", "Could not add PRF to database file\n", s->prf);
  };
  t["meta.sar.earth_radius"] = [s](Cells &c) {
    // Width 12 with 4 decimals leaves seven places before the point: a radius of 6378137 metres is
    // written as 6378137.0000, exactly 12 characters.
    c.real("Earth_rad", "Earth_rad", 12, 4, "Could not add earth radius to database file\n",
           s->earth_radius);
  };
  t["meta.sar.earth_radius_pp"] = [s](Cells &c) {
    c.real("ER_pp", "ER_pp", 12, 4, "Could not add earth radius pp to database file\n",
           s->earth_radius_pp);
  };
  t["meta.sar.satellite_height"] = [s](Cells &c) {
    c.real("Sat_height", "Sat_height", 12, 4, "Could not add satellite height to database file\n",
           s->satellite_height);
  };
  t["meta.sar.satellite_binary_time"] = [s](Cells &c) {
    c.text("Sat_bin_t", "Sat_bin_t", 25, "Could not add sat binary time to database file\n",
           bounded(s->satellite_binary_time, sizeof s->satellite_binary_time));
  };
  t["meta.sar.satellite_clock_time"] = [s](Cells &c) {
    c.text("Sat_clock_t", "Sat_clock_t", 25, "Could not add sat clock time to database file\n",
           bounded(s->satellite_clock_time, sizeof s->satellite_clock_time));
  };
  t["meta.sar.range_doppler_coefficients"] = [s](Cells &c) {
    // One catalogue key gives three columns. The numbers in the names run from 1 and the array
    // from 0, so Rng_dop_1 holds coefficient 0. msg lives until r16 has returned, and add makes a
    // string of its own from the pointer. The azimuth coefficients below work alike.
    for (int i = 1; i <= 3; ++i) {
      const std::string msg = numbered("Could not add range doppler %d to database file\n", i);
      c.r16(numbered("Rng_dop_%d", i), numbered("Rng_dop_%d", i), msg.c_str(),
            s->range_doppler_coefficients[i - 1]);
    }
  };
  t["meta.sar.azimuth_doppler_coefficients"] = [s](Cells &c) {
    for (int i = 1; i <= 3; ++i) {
      const std::string msg = numbered("Could not add azimuth doppler %d to database file\n", i);
      c.r16(numbered("Az_dop_%d", i), numbered("Az_dop_%d", i), msg.c_str(),
            s->azimuth_doppler_coefficients[i - 1]);
    }
  };
  t["meta.sar.azimuth_processing_bandwidth"] = [s](Cells &c) {
    c.r16("Az_proc_bw", "Az_proc_bw", "Could not add az processing bw to database file\n",
          s->azimuth_processing_bandwidth);
  };
  t["meta.sar.chirp_rate"] = [s](Cells &c) {
    c.r16("Chirp_rate", "Chirp_rate", "Could not add chirp rate to database file\n", s->chirp_rate);
  };
  t["meta.sar.pulse_duration"] = [s](Cells &c) {
    c.real("Pulse_dur", "Pulse_dur", 16, 12, "Could not add pulse duration to database file\n",
           s->pulse_duration);
  };
  t["meta.sar.range_sampling_rate"] = [s](Cells &c) {
    c.r16("Rng_samp_r", "Rng_samp_r", "Could not add range samp rate to database file\n",
          s->range_sampling_rate);
  };
  t["meta.sar.polarization"] = [s](Cells &c) {
    c.text("Polarization", "Polarize", 25, "Could not add polarization to database file\n",
           bounded(s->polarization, sizeof s->polarization));
  };
  t["meta.sar.multilook"] = [s](Cells &c) {
    c.integer("Multilook", "Multilook", 1, "Could not add multiook to database file\n",
              s->multilook);
  };
  t["meta.sar.pitch"] = [s](Cells &c) {
    c.r16("Pitch", "Pitch", "Could not add pitch to database file\n", s->pitch);
  };
  t["meta.sar.roll"] = [s](Cells &c) {
    c.r16("Roll", "Roll", "Could not add roll to database file\n", s->roll);
  };
  t["meta.sar.yaw"] = [s](Cells &c) {
    c.r16("Yaw", "Yaw", "Could not add yaw to database file\n", s->yaw);
  };
  t["meta.sar.incid_a"] = [s](Cells &c) {
    // Incid_a[1] to Incid_a[6] are exactly ten characters long, so the field names come through
    // the cut in add with their closing bracket.
    for (int i = 1; i <= 6; ++i)
      c.r16(numbered("Incid_a[%d]", i), numbered("Incid_a[%d]", i),
            "Could not add incidence angle to database file\n", s->incid_a[i - 1]);
  };
  return t;
}

Table optical_table(const meta_optical *o) {
  Table t;
  t["meta.optical.pointing_direction"] = [o](Cells &c) {
    c.text("Point_dir", "Point_dir", 15, "Could not add pointing direction to database file\n",
           bounded(o->pointing_direction, sizeof o->pointing_direction));
  };
  t["meta.optical.off_nadir_angle"] = [o](Cells &c) {
    c.r9("Off_nadir", "Off_nadir", "Could not add off nadir angle to database file\n",
         o->off_nadir_angle);
  };
  t["meta.optical.correction_level"] = [o](Cells &c) {
    c.text("Corr_level", "Corr_level", 5, "Could not add correction level to database file\n",
           bounded(o->correction_level, sizeof o->correction_level));
  };
  t["meta.optical.cloud_percentage"] = [o](Cells &c) {
    c.r9("Cloud_perc", "Cloud_perc", "Could not add cloud percentage to database file\n",
         o->cloud_percentage);
  };
  t["meta.optical.sun_azimuth_angle"] = [o](Cells &c) {
    c.r9("Sun_az_ang", "Sun_az_ang", "Could not add sun azimuth angle to database file\n",
         o->sun_azimuth_angle);
  };
  t["meta.optical.sun_elevation_angle"] = [o](Cells &c) {
    c.r9("Sun_elev", "Sun_elev", "Could not add sun elevation to database file\n",
         o->sun_elevation_angle);
  };
  return t;
}

// Gain_change has 11 characters: the CSV label keeps them, and the dBASE field becomes Gain_chang.
// The day flag gets a field of a single digit.
Table thermal_table(const meta_thermal *th) {
  Table t;
  t["meta.thermal.band_gain"] = [th](Cells &c) {
    c.r16("Band_gain", "Band_gain", "Could not add band gain to database file\n", th->band_gain);
  };
  t["meta.thermal.band_gain_change"] = [th](Cells &c) {
    c.r16("Gain_change", "Gain_change", "Could not band gain change to database file\n",
          th->band_gain_change);
  };
  t["meta.thermal.day"] = [th](Cells &c) {
    c.integer("Day", "Day", 1, "Could not band day flag to database file\n", th->day);
  };
  return t;
}

Table transform_table(const meta_transform *tr) {
  Table t;
  // The coefficient arrays hold 25 values whatever the count says.
  const int n = std::clamp(tr->parameter_count, 0, 25);
  // The count is written as the record gives it, while n bounds the loops. A count of 30 appears
  // as 30 here with 25 coefficient columns per array, and a negative count gives no coefficient
  // columns.
  t["meta.transform.parameter_count"] = [tr](Cells &c) {
    c.integer("Parameters", "Parameters", 2, "Could not add parameter count to database file\n",
              tr->parameter_count);
  };
  // Returns a writer that runs after transform_table has returned, so n and the pointers are
  // captured by value. format and failure point to string literals, values into the record, which
  // must still be there when the writer runs.
  const auto coefficients = [n](const char *format, const double *values, const char *failure) {
    return [n, format, values, failure](Cells &c) {
      for (int i = 1; i <= n; ++i)
        c.r16(numbered(format, i), numbered(format, i), failure, values[i - 1]);
    };
  };
  t["meta.transform.x"] =
      coefficients("X[%d]", tr->x, "Could not add parameter x to database file\n");
  t["meta.transform.y"] =
      coefficients("Y[%d]", tr->y, "Could not add parameter y to database file\n");
  t["meta.transform.l"] =
      coefficients("L[%d]", tr->l, "Could not add parameter l to database file\n");
  t["meta.transform.s"] =
      coefficients("S[%d]", tr->s, "Could not add parameter s to database file\n");
  return t;
}

// The whole block uses the 16.7 layout, the peg point angles included, so these keep seven
// decimals where the corner coordinates of the location block keep four.
Table airsar_table(const meta_airsar *a) {
  Table t;
  t["meta.airsar.scale_factor"] = [a](Cells &c) {
    c.r16("Scale", "Scale", "Could not add scale factor to database file\n", a->scale_factor);
  };
  t["meta.airsar.gps_altitude"] = [a](Cells &c) {
    c.r16("GPS_height", "GPS_height", "Could not add GPS altitude to database file\n",
          a->gps_altitude);
  };
  t["meta.airsar.lat_peg_point"] = [a](Cells &c) {
    c.r16("Lat_peg_pt", "Lat_peg_pt", "Could not add lat peg point to database file\n",
          a->lat_peg_point);
  };
  t["meta.airsar.lon_peg_point"] = [a](Cells &c) {
    c.r16("Lon_peg_pt", "Lon_peg_pt", "Could not add lon peg point to database file\n",
          a->lon_peg_point);
  };
  t["meta.airsar.head_peg_point"] = [a](Cells &c) {
    c.r16("Head_pegpt", "Head_pegpt", "Could not add heading peg point to database file\n",
          a->head_peg_point);
  };
  t["meta.airsar.along_track_offset"] = [a](Cells &c) {
    c.r16("AT_offset", "AT_offset", "Could not add at offset  to database file\n",
          a->along_track_offset);
  };
  t["meta.airsar.cross_track_offset"] = [a](Cells &c) {
    c.r16("CT_offset", "CT_offset", "Could not add ct offset to database file\n",
          a->cross_track_offset);
  };
  return t;
}

Table projection_table(const meta_projection *p) {
  Table t;
  t["meta.projection.type"] = [p](Cells &c) {
    c.name("Proc_type", "Proc_type", 16, "Could not add projection type to database file\n",
           projection_name(p->type));
  };
  t["meta.projection.startX"] = [p](Cells &c) {
    c.r16("Start_x", "Start_x", "Could not add start x to database file\n", p->startX);
  };
  t["meta.projection.startY"] = [p](Cells &c) {
    c.r16("Start_y", "Start_y", "Could not add start y to database file\n", p->startY);
  };
  t["meta.projection.perX"] = [p](Cells &c) {
    c.r16("Per_x", "Per_x", "Could not add per x to database file\n", p->perX);
  };
  t["meta.projection.perY"] = [p](Cells &c) {
    c.r16("Per_y", "Per_y", "Could not add per y to database file\n", p->perY);
  };
  t["meta.projection.units"] = [p](Cells &c) {
    c.text("Units", "Units", 12, "Could not add units to database file\n",
           bounded(p->units, sizeof p->units));
  };
  t["meta.projection.hem"] = [p](Cells &c) {
    // A code other than N or S gives null, and word then leaves the field empty.
    c.word("Hemisphere", "Hemisphere", 10, "Could not add hemisphere to database file\n",
           p->hem == 'N' ? "North" : (p->hem == 'S' ? "South" : nullptr));
  };
  t["meta.projection.spheroid"] = [p](Cells &c) {
    c.name("Spheroid", "Spheroid", 16, "Could not add speroid to database file\n",
           spheroid_name(p->spheroid));
  };
  // The general block already brings RE_major and RE minor into the same table, so the axes of the
  // projection carry names of their own.
  t["meta.projection.re_major"] = [p](Cells &c) {
    c.r16("Proc_major", "Proc_major", "Could not add re major to database file\n", p->re_major);
  };
  t["meta.projection.re_minor"] = [p](Cells &c) {
    c.r16("Proc_minor", "Proc_minor", "Could not add re minor to database file\n", p->re_minor);
  };
  t["meta.projection.datum"] = [p](Cells &c) {
    c.name("Datum", "Datum", 35, "Could not add datum to database file\n", datum_name(p->datum));
  };
  t["meta.projection.height"] = [p](Cells &c) {
    c.r16("Proc_ht", "Proc_ht", "Could not projection height to database file\n", p->height);
  };

  // The parameters of the record's projection type only.
  const project_parameters_t *pp = &p->param;
  // Adds the entry for one double of the projection. The outer lambda takes t by reference and
  // runs at once. The writer inside it copies the label, the field name, the sizes and the
  // pointer, and reads the value through that pointer when the column is asked for.
  const auto param = [&t](const std::string &key, const char *label, const char *field, int width,
                          int decimals, const char *failure, const double *value) {
    t["meta.projection.param." + key] = [=](Cells &c) {
      c.real(label, field, width, decimals, failure, *value);
    };
  };
  // A catalogue may list the parameters of several projections. Just those of the type at hand get
  // an entry, so for a UTM record the key meta.projection.param.ps.slat is not in the table and
  // meta_cells passes over it without a cell. The members of pp that belong to other types are not
  // read.
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    t["meta.projection.param.utm.zone"] = [pp](Cells &c) {
      // The zone goes into a real field two places wide without decimals, which fits the UTM zones
      // 1 to 60.
      c.integer("Zone", "Zone", 2, "Could not add zone to database file\n", pp->utm.zone, FTDouble,
                0);
    };
    param("utm.false_easting", "False_east", "False_east", 16, 7,
          "Could not add false easting to database file\n", &pp->utm.false_easting);
    // False_north has 11 characters. The field is spelled Flse_north to fit in ten, where the cut
    // in add would leave False_nort.
    param("utm.false_northing", "False_north", "Flse_north", 16, 7,
          "Could not add false northing to database file\n", &pp->utm.false_northing);
    param("utm.lat0", "Proc_lat", "Proc_lat", 9, 4, "Could not add latitude to database file\n",
          &pp->utm.lat0);
    param("utm.lon0", "Proc_lon", "Proc_lon", 9, 4, nullptr, &pp->utm.lon0);
    param("utm.scale_factor", "Proc_scale", "Proc_scale", 16, 7,
          "Could not add scale factor to database file\n", &pp->utm.scale_factor);
    break;
  case POLAR_STEREOGRAPHIC:
    param("ps.slat", "Std_par", "Std_par", 9, 4, "Could not add std parallel to database file\n",
          &pp->ps.slat);
    param("ps.slon", "Center_mer", "Center_mer", 16, 7,
          "Could not add central meridian to database file\n", &pp->ps.slon);
    param("ps.false_easting", "False_east", "False_east", 16, 7,
          "Could not add false easting to database file\n", &pp->ps.false_easting);
    param("ps.false_northing", "False_north", "Flse_north", 16, 7,
          "Could not add false northing to database file\n", &pp->ps.false_northing);
    break;
  case ALBERS_EQUAL_AREA:
    param("albers.std_parallel1", "Std_par_1", "Std_par_1", 9, 4,
          "Could not add std parallel 1 to database file\n", &pp->albers.std_parallel1);
    param("albers.std_parallel2", "Std_par_2", "Std_par_2", 9, 4,
          "Could not add std parallel 2 to database file\n", &pp->albers.std_parallel2);
    param("albers.center_meridian", "Center_mer", "Center_mer", 9, 4,
          "Could not central meridian to database file\n", &pp->albers.center_meridian);
    param("albers.orig_latitude", "Orig_lat", "Orig_lat", 9, 4,
          "Could not add original lat to database file\n", &pp->albers.orig_latitude);
    param("albers.false_easting", "False_east", "False_east", 16, 7,
          "Could not add false easting to database file\n", &pp->albers.false_easting);
    param("albers.false_northing", "Flse_north", "Flse_north", 16, 7, nullptr,
          &pp->albers.false_northing);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    param("lamcc.plat1", "Std_par_1", "Std_par_1", 9, 4,
          "Could not add std parallel 1 to database file\n", &pp->lamcc.plat1);
    param("lamcc.plat2", "Std_par_2", "Std_par_2", 9, 4, nullptr, &pp->lamcc.plat2);
    param("lamcc.lat0", "Orig_lat", "Orig_lat", 9, 4,
          "Could not add lat of origin to database file\n", &pp->lamcc.lat0);
    param("lamcc.lon0", "Center_mer", "Center_mer", 9, 4,
          "Could not add central meridian to database file\n", &pp->lamcc.lon0);
    param("lamcc.false_easting", "False_east", "False_east", 16, 7,
          "Could not add false easting to database file\n", &pp->lamcc.false_easting);
    param("lamcc.false_northing", "Flse_north", "Flse_north", 16, 7,
          "Could not add false northing to database file\n", &pp->lamcc.false_northing);
    param("lamcc.scale_factor", "Proc_scale", "Proc_scale", 16, 7,
          "Could not add scale factor to database file\n", &pp->lamcc.scale_factor);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    param("lamaz.center_lat", "Center_lat", "Center_lat", 9, 4,
          "Could not add center latitude to database file\n", &pp->lamaz.center_lat);
    param("lamaz.center_lon", "Center_lon", "Center_lon", 9, 4,
          "Could not add center longitude to database file\n", &pp->lamaz.center_lon);
    param("lamaz.false_easting", "False_east", "False_east", 16, 7,
          "Could not add false easting to database file\n", &pp->lamaz.false_easting);
    param("lamaz.false_northing", "Flse_north", "Flse_north", 16, 7,
          "Could not add false northing to database file\n", &pp->lamaz.false_northing);
    break;
  case STATE_PLANE:
    t["meta.projection.param.state.zone"] = [pp](Cells &c) {
      // Unlike the UTM zone, this one gets the 16.7 layout, and the null failure selects the
      // general message of add.
      c.integer("Zone", "Zone", 16, nullptr, pp->state.zone, FTDouble, 7);
    };
    break;
  case SCANSAR_PROJECTION:
    param("atct.rlocal", "R_local", "R_local", 16, 7, "Could not add rlocal to database file\n",
          &pp->atct.rlocal);
    param("atct.alpha1", "Alpha_1", "Alpha_1", 9, 4, "Could not add alpha1 to database file\n",
          &pp->atct.alpha1);
    param("atct.alpha2", "Alpha_2", "Alpha_2", 9, 4, "Could not add alpha 2 to database file\n",
          &pp->atct.alpha2);
    param("atct.alpha3", "Alphar_3", "Alphar_3", 9, 4, "Could not add alpha 3 to database file\n",
          &pp->atct.alpha3);
    break;
  // Types without a case, such as the geographic pseudo projection, add no parameters. The common
  // columns above are still in the table.
  default:
    break;
  }
  return t;
}

Table stats_table(const meta_statistics *st) {
  Table t;
  // A negative count gives no band columns. Otherwise the count is taken as the length of
  // band_stats, so the array must hold that many entries.
  const int n = std::max(st->band_count, 0);
  t["meta.stats.band_count"] = [st](Cells &c) {
    c.integer("Stat_bands", "Stat_bands", 16, "Could not add band count to database file\n",
              st->band_count, FTDouble, 7);
  };
  t["meta.stats.band_stats.band_id"] = [st, n](Cells &c) {
    // Columns come key by key and not band by band. With two bands, Band_ID_1 and Band_ID_2 stand
    // together, followed by both columns of the next key in the catalogue.
    for (int b = 1; b <= n; ++b) {
      const meta_stats &s = st->band_stats[b - 1];
      const std::string v = bounded(s.band_id, sizeof s.band_id);
      c.text(numbered("Band_ID_%d", b), numbered("Band_ID_%d", b), text_width(v.size()),
             "Could not add band ID to database file\n", v);
    }
  };
  // The pointer to a member selects which double of meta_stats is read, so one lambda serves the
  // minimum, the maximum, the mean and the rest. The returned writer runs later and therefore
  // captures by value.
  const auto per_band = [st, n](const char *format, const char *failure,
                                double meta_stats::*member) {
    return [st, n, format, failure, member](Cells &c) {
      for (int b = 1; b <= n; ++b)
        c.r16(numbered(format, b), numbered(format, b), failure, st->band_stats[b - 1].*member);
    };
  };
  t["meta.stats.band_stats.min"] =
      per_band("Minimum_%d", "Could not add minimum to database file\n", &meta_stats::min);
  t["meta.stats.band_stats.max"] =
      per_band("Maximum_%d", "Could not add maximum to database file\n", &meta_stats::max);
  t["meta.stats.band_stats.mean"] =
      per_band("Mean_%d", "Could not add mean to database file\n", &meta_stats::mean);
  t["meta.stats.band_stats.rmse"] =
      per_band("RMSE_%d", "Could not add root mean square to database file\n", &meta_stats::rmse);
  t["meta.stats.band_stats.std_deviation"] = per_band(
      "Std_dev_%d", "Could not add std deviation to database file\n", &meta_stats::std_deviation);
  t["meta.stats.band_stats.mask"] =
      per_band("Mask_%d", "Could not add mask to database file\n", &meta_stats::mask);
  return t;
}

Table state_table(const meta_state_vectors *sv) {
  Table t;
  t["meta.state.year"] = [sv](Cells &c) { c.integer("Year", "Year", 4, nullptr, sv->year); };
  t["meta.state.julDay"] = [sv](Cells &c) {
    c.integer("Julian_day", "Julian_day", 3, "Could not add julian day to database file\n",
              sv->julDay);
  };
  t["meta.state.second"] = [sv](Cells &c) {
    c.r16("Second", "Second", "Could not add second to database file\n", sv->second);
  };
  t["meta.state.vector_count"] = [sv](Cells &c) {
    c.integer("Num_stVec", "Num_stVec", 2, nullptr, sv->vector_count);
  };
  t["meta.state.vectors"] = [sv](Cells &c) {
    // Seven columns per vector, the time first, then position and velocity. With 3 vectors that
    // makes 21 cells, and those of one vector come before those of the next. vecs must hold
    // vector_count entries; a negative count gives none.
    for (int i = 1; i <= std::max(sv->vector_count, 0); ++i) {
      const state_loc &v = sv->vecs[i - 1];
      c.r16(numbered("Time_%d", i), numbered("Time_%d", i),
            "Could not add stVec time to database file\n", v.time);
      // values and formats are read side by side, so a change of order in one needs the same
      // change in the other.
      const double values[] = {v.vec.pos.x, v.vec.pos.y, v.vec.pos.z,
                               v.vec.vel.x, v.vec.vel.y, v.vec.vel.z};
      const char *const formats[] = {"Pos_x_%d", "Pos_y_%d", "Pos_z_%d",
                                     "Vel_x_%d", "Vel_y_%d", "Vel_z_%d"};
      for (int k = 0; k < 6; ++k)
        c.r16(numbered(formats[k], i), numbered(formats[k], i), nullptr, values[k]);
    }
  };
  return t;
}

// Corners 1 and 2 are the start at near and far range, 3 is the end at near range and 4 the end at
// far range. That is row by row and not round the outline: joined as 1, 2, 3, 4 the lines would
// cross. A ring needs 1, 2, 4, 3, the order in which the GeoTIFF footprints hold their corners.
Table location_table(const meta_location *l) {
  Table t;
  // One name serves as CSV label and dBASE field. The writer copies the pointers and reads the
  // coordinate when it runs.
  const auto corner = [&t](const char *key, const char *name, const char *failure,
                           const double *value) {
    t[std::string("meta.location.") + key] = [=](Cells &c) { c.r9(name, name, failure, *value); };
  };
  corner("lat_start_near_range", "Lat_1", "Could not add lat start near rng to database file\n",
         &l->lat_start_near_range);
  corner("lon_start_near_range", "Lon_1", "Could not add lon start near rng to database file\n",
         &l->lon_start_near_range);
  corner("lat_start_far_range", "Lat_2", "Could not add lat start far rng to database file\n",
         &l->lat_start_far_range);
  corner("lon_start_far_range", "Lon_2", "Could not add lon start far rng to database file\n",
         &l->lon_start_far_range);
  corner("lat_end_near_range", "Lat_3", "Could not add lat end near rng to database file\n",
         &l->lat_end_near_range);
  corner("lon_end_near_range", "Lon_3", "Could not add lon end near rng to database file\n",
         &l->lon_end_near_range);
  corner("lat_end_far_range", "Lat_4", "Could not add lat end far rng to database file\n",
         &l->lat_end_far_range);
  corner("lon_end_far_range", "Lon_4", "Could not add lon end far rng to database file\n",
         &l->lon_end_far_range);
  return t;
}

} // namespace

// Turns a metadata record into the cells of one output row. The blocks come in the fixed order of
// the calls below, and inside a block the cells follow the catalogue. A catalogue that lists a
// location key before a general one thus still gets the general column first. Without a general
// block the list is empty, whatever other blocks the record has.
std::vector<MetaCell> meta_cells(const meta_parameters *meta, const column_def *columns,
                                 int column_count, const CsvStyle &style) {
  Cells cells(style);
  if (!meta || !meta->general)
    return cells.take();
  const auto walk = [&](const Table &table) {
    for (int i = 0; i < column_count; ++i) {
      if (!columns[i].visible)
        continue;
      // The name in the catalogue is a fixed array too, hence bounded. A key that is not in this
      // table is passed over silently, because each walk sees the whole catalogue: the key may
      // belong to another block, whose own walk picks it up.
      const auto it = table.find(bounded(columns[i].name, sizeof columns[i].name));
      if (it != table.end())
        it->second(cells);
    }
  };
  walk(general_table(meta->general));
  // A block that the record lacks is skipped, so its columns are missing from the list altogether
  // and not present with empty values. Two products can therefore differ in their columns, which
  // ColumnLayout::place deals with.
  if (meta->sar)
    walk(sar_table(meta->sar));
  if (meta->optical)
    walk(optical_table(meta->optical));
  if (meta->thermal)
    walk(thermal_table(meta->thermal));
  if (meta->transform)
    walk(transform_table(meta->transform));
  if (meta->airsar)
    walk(airsar_table(meta->airsar));
  if (meta->projection)
    walk(projection_table(meta->projection));
  if (meta->stats)
    walk(stats_table(meta->stats));
  if (meta->state_vectors)
    walk(state_table(meta->state_vectors));
  if (meta->location)
    walk(location_table(meta->location));
  return cells.take();
}

// An empty file name picks the lookup that takes no catalogue file. The definitions are freed in
// the destructor, so column pointers taken from this object are valid just as long as it lives.
MetaCatalogue::MetaCatalogue(const std::string &catalogue_file) {
  if (catalogue_file.empty())
    read_header_config("META", &columns_, &count_);
  else
    read_header_config_ext("META", &columns_, &count_, catalogue_file.c_str());
}

MetaCatalogue::~MetaCatalogue() {
  FREE(columns_);
}

// The format decides the reader: leader files and TerraSAR products have their own, and the
// remaining formats go to meta_read. The metadata record passes to the caller.
meta_parameters *read_product(const std::string &name, int format) {
  switch (static_cast<vector_format>(format)) {
  case vector_format::LEADER:
    return meta_read_only(name.c_str());
  case vector_format::TERRASAR: {
    terrasar_meta *tsx = read_terrasar_meta(name.c_str());
    meta_parameters *meta = terrasar2meta(tsx);
    // The intermediate record is needed until the conversion is done and is released here; the
    // caller gets meta alone.
    FREE(tsx);
    return meta;
  }
  default:
    return meta_read(name.c_str());
  }
}

// Each line read gives one entry, so the list is empty, and the call fails, just for a file that
// yields no lines. The file is closed before that test.
std::vector<std::string> read_product_list(const std::string &list_file) {
  FILE *fp = FOPEN(list_file.c_str(), "r");
  std::vector<std::string> names;
  std::string line;
  while (read_line(fp, line)) {
    std::size_t n = line.size();
    // Trailing white space goes, never the first character.
    while (n > 1 && std::isspace(static_cast<unsigned char>(line[n - 1])))
      --n;
    line.resize(n);
    names.push_back(line);
  }
  FCLOSE(fp);
  if (names.empty())
    fail("The list file '%s' names no product.\n", list_file.c_str());
  return names;
}

// Maps the columns of one product onto the layout. Slot i of the result is the index in names of
// the value for layout column i, or -1 where the product has none. With a layout of A, B, B, C and
// a product with B, A, B, D the result is 1, 0, 2, -1, and D is reported.
std::vector<int> ColumnLayout::place(const std::vector<std::string> &names,
                                     const std::string &product) {
  std::vector<int> at(names_.size(), -1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::size_t i = 0;
    // The test for -1 passes over slots already taken, so a repeated name goes to the next free
    // slot of that name instead of replacing the first.
    while (i < names_.size() && (at[i] != -1 || names_[i] != names[k]))
      ++i;
    if (i < names_.size()) {
      at[i] = static_cast<int>(k);
      continue;
    }
    // insert tells whether the name is new. warned_ belongs to the layout and outlasts the call,
    // so a name is reported for the first product that brings it and left out without a message
    // after that.
    if (warned_.insert(names[k]).second)
      qorPrintWarning("The columns taken from the first product have no place for '%s' of %s: "
                      "its value is left out.\n",
                      names[k].c_str(), product.c_str());
  }
  return at;
}

} // namespace vector_detail
