// GeoTIFF footprints: the corners and the sample layout of a GeoTIFF as a
// CSV row, a KML placemark or a record of a polygon shapefile.

#include "qor_vector.h"

#include "cla.h"
#include "geotiff_import.h"
#include "qor.h"
#include "qor_tiff.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <xtiffio.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

// Holds the column definitions that read_columns receives and frees them when a converter returns
// or an exception passes through it. Hand it on by reference, since a copy would free the same
// array a second time.
struct Columns {
  column_def *defs = nullptr;
  int count = 0;
  ~Columns() { FREE(defs); }
};

// A null catalogue picks the call without a file name. geotiff2csv and geotiff2kml get here that
// way, through the null they pass to the _ext converters.
void read_columns(Columns &c, const char *catalogue) {
  if (catalogue)
    read_header_config_ext("GEOTIFF", &c.defs, &c.count, catalogue);
  else
    read_header_config("GEOTIFF", &c.defs, &c.count);
}

// A transformation matrix or tie points. Tie points without a pixel scale
// (ground control points alone) go on to the metadata reader, which names
// what the file holds and why it cannot be placed.
bool georeferenced(TIFF *tiff) {
  uint16_t count = 0;
  double *values = nullptr;
  // XTIFFOpen registers the GeoTIFF tags with libtiff, which is what lets these lookups hand back
  // a count and an array. The matrix is four by four, so a count other than 16 is not taken for
  // one and the tie points are tried next; one tie point is six numbers. The arrays belong to the
  // TIFF handle: nothing is freed here, and they must not be used after XTIFFClose.
  if (TIFFGetField(tiff, 34264, &count, &values) && count == 16)
    return true;
  uint16_t ties = 0;
  double *tie = nullptr;
  return TIFFGetField(tiff, 33922, &ties, &tie) && ties >= 6;
}

std::string format_text(const char *fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

} // namespace

// Returns a footprint that the caller owns, to be released with free_geotiff or a unique_ptr. The
// file is read twice: through libtiff for the sample layout and a quick test for georeferencing,
// then by read_generic_geotiff_metadata for the corners. The code relies on fail not returning,
// because the lines after each call use what was just checked.
geotiff_footprint *read_geotiff(const char *name) {
  auto *fp = new geotiff_footprint;
  fp->name = "???";
  // Format and planes keep these question marks when the sample format is not 1, 2 or 3, or the
  // planar setting is not 1 or 2. The other starting values are overwritten before a footprint is
  // returned.
  fp->format = "???";
  fp->planes = "???";
  fp->bits_per_sample = fp->band_count = -999999999;
  for (int i = 0; i < 5; ++i)
    fp->lat[i] = fp->lon[i] = std::numeric_limits<double>::quiet_NaN();
  std::unique_ptr<geotiff_footprint> guard(fp);

  TIFF *tiff = XTIFFOpen(name, "r");
  if (!tiff)
    fail("Could not open GeoTIFF %s\n", name);
  short sample_format = 0, bits = 0, planar = 0, bands = 0;
  data_type_t data_type;
  int scanline = 0, palette = 0;
  get_tiff_data_config(tiff, &sample_format, &bits, &planar, &data_type, &bands, &scanline,
                       &palette, REPORT_LEVEL_NONE);
  const bool located = georeferenced(tiff);
  // Closed before the test on located, so that the failure path does not leave the file open, and
  // before the same file goes to the metadata reader by name.
  XTIFFClose(tiff);
  if (!located)
    fail("GeoTIFF %s contains no location information\n", name);
  fp->name = name;
  if (sample_format == 1)
    fp->format = "unsigned integer";
  else if (sample_format == 2)
    fp->format = "signed integer";
  else if (sample_format == 3)
    fp->format = "floating point";
  if (planar == 1)
    fp->planes = "contiguous interlaced";
  else if (planar == 2)
    fp->planes = "separate planes";
  fp->bits_per_sample = bits;
  fp->band_count = bands;

  int ignore[MAX_BANDS] = {0};
  meta_parameters *meta = read_generic_geotiff_metadata(name, ignore, nullptr);
  if (!meta || !meta->location) {
    if (meta)
      meta_free(meta);
    fail("GeoTIFF %s contains no location information\n", name);
  }
  const meta_location *l = meta->location;
  // The corners run round the image: start near, start far, end far, end near, then start near
  // again. Neighbouring entries share an edge, which keeps the outline from crossing itself. The
  // attribute columns use the first four entries, the KML and shapefile rings all five. They are
  // copies, so the record can be freed below.
  const double lat[5] = {l->lat_start_near_range, l->lat_start_far_range, l->lat_end_far_range,
                         l->lat_end_near_range, l->lat_start_near_range};
  const double lon[5] = {l->lon_start_near_range, l->lon_start_far_range, l->lon_end_far_range,
                         l->lon_end_near_range, l->lon_start_near_range};
  for (int i = 0; i < 5; ++i) {
    fp->lat[i] = lat[i];
    fp->lon[i] = lon[i];
  }
  meta_free(meta);
  return guard.release();
}

void free_geotiff(geotiff_footprint *fp) {
  delete fp;
}

// Writes one header line and one row in the order of the catalogue. The GeoTIFF is read before
// OutputFile is constructed, so input that fails does not reach the output path.
int geotiff2csv_ext(const char *input, const char *output, const char *catalogue) {
  Columns c;
  read_columns(c, catalogue);
  std::unique_ptr<geotiff_footprint> fp(read_geotiff(input));
  std::string header, row;
  for (int i = 0; i < c.count; ++i) {
    const column_def &col = c.defs[i];
    if (!col.visible)
      continue;
    const std::string name = col.name;
    // LAT and LON stand for four columns apiece: the entry LAT becomes LAT1 to LAT4 with v[0] to
    // v[3] beneath, and the continue keeps the plain name out of the header.
    if (name == "LAT" || name == "LON") {
      const double *v = name == "LAT" ? fp->lat : fp->lon;
      for (int k = 0; k < 4; ++k) {
        header += name + std::to_string(k + 1) + ",";
        row += std::string(lf(v[k])) + ",";
      }
      continue;
    }
    header += name + ",";
    if (name == "ID")
      row += csv_quoted(fp->name) + ",";
    else if (name == "FORMAT")
      row += csv_quoted(fp->format) + ",";
    else if (name == "BITS_SAMPLES")
      row += std::to_string(fp->bits_per_sample) + ",";
    else if (name == "PLANES")
      row += csv_quoted(fp->planes) + ",";
    else if (name == "NUM_BANDS")
      row += std::to_string(fp->band_count) + ",";
  }
  // The cells were added with a comma behind them, so the last one goes here. With no visible
  // column both strings are empty, pop_back would be undefined, and the output is two empty lines.
  if (!header.empty())
    header.pop_back();
  if (!row.empty() && row.back() == ',')
    row.pop_back();
  OutputFile out(output);
  put(out.fp(), header + "\n" + row + "\n");
  out.commit();
  return 1;
}

int geotiff2csv(const char *input, const char *output) {
  return geotiff2csv_ext(input, output, nullptr);
}

int geotiff2kml_ext(const char *input, const char *output, const char *catalogue) {
  Columns c;
  read_columns(c, catalogue);
  std::unique_ptr<geotiff_footprint> fp(read_geotiff(input));
  OutputFile out(output);
  FILE *kml = out.fp();
  kml_header(kml);
  std::string s = "<Placemark>\n  <description><![CDATA[\n<table width=\"350\"><tr><td>\n"
                  "<!-- Format: GEOTIFF (generated by vector_convert (version 3.2.1)) -->\n";
  // A hidden column is not dropped as in the CSV: its line is wrapped in an HTML comment, so the
  // text is in the file but a viewer does not show it. The value lands inside the CDATA section,
  // hence the description mode of xml_escape, while the name element further down uses the default
  // one.
  auto line = [&](bool visible, const std::string &label, const std::string &value) {
    s += visible ? "" : "<!--";
    s += "<strong>" + label + "</strong>: " + xml_escape(value, XmlText::Description) + " <br>";
    s += visible ? "\n" : "-->\n";
  };
  for (int i = 0; i < c.count; ++i) {
    const std::string name = c.defs[i].name;
    const bool visible = c.defs[i].visible != 0;
    if (name == "ID")
      line(visible, "ID", fp->name);
    else if (name == "FORMAT")
      line(visible, "Format", fp->format);
    else if (name == "BITS_SAMPLES")
      line(visible, "Bits per sample", std::to_string(fp->bits_per_sample));
    else if (name == "PLANES")
      line(visible, "Planes configuration", fp->planes);
    else if (name == "NUM_BANDS")
      line(visible, "Number of bands", std::to_string(fp->band_count));
    else if (name == "LAT" || name == "LON")
      for (int k = 0; k < 4; ++k)
        line(visible, (name == "LAT" ? "Lat [" : "Lon [") + std::to_string(k + 1) + "]",
             lf(name == "LAT" ? fp->lat[k] : fp->lon[k]));
  }
  s += "  ]]></description>\n  <name>" + xml_escape(fp->name) + "</name>\n  <LookAt>\n";
  s += "    <longitude>" + format_text("%.10f", fp->lon[0]) + "</longitude>\n";
  s += "    <latitude>" + format_text("%.10f", fp->lat[0]) + "</latitude>\n";
  s += "    <range>400000</range>\n  </LookAt>\n  <visibility>1</visibility>\n"
       "  <open>1</open>\n";
  put(kml, s);
  write_kml_style_keys(kml);
  s = "  <Polygon>\n    <extrude>1</extrude>\n    <altitudeMode>" + std::string(altitude_mode()) +
      "</altitudeMode>\n    <outerBoundaryIs>\n     <LinearRing>\n      <coordinates>\n";
  // KML takes longitude before latitude, then the height. Five points are written since a
  // LinearRing must end on its first one.
  for (int k = 0; k < 5; ++k)
    s += "       " + format_text("%.12f", fp->lon[k]) + "," + format_text("%.12f", fp->lat[k]) +
         ",7000\n";
  s += "      </coordinates>\n     </LinearRing>\n    </outerBoundaryIs>\n  </Polygon>\n"
       "</Placemark>\n";
  put(kml, s);
  kml_footer(kml);
  out.commit();
  return 1;
}

int geotiff2kml(const char *input, const char *output) {
  return geotiff2kml_ext(input, output, nullptr);
}

// The order here fixes the field numbers that write_footprint uses: 0 to 4 for the layout, then
// Lat1 at 5, Lon1 at 6 and so on up to Lon4 at 12. Width 9 with 4 decimals just holds a longitude
// like -147.1234.
void shape_geotiff_init(const char *base) {
  std::vector<FieldSpec> f = {
      {"ID", FTString, 50, 0, "Could not add ID field to database file\n"},
      {"Format", FTString, 20, 0, "Could not add format field to database file\n"},
      {"Bits_samples", FTInteger, 5, 0, "Could not add bits per sample  field to database file\n"},
      {"Planes", FTString, 25, 0, "Could not add planes field to database file\n"},
      {"Num_bands", FTInteger, 5, 0, "Could not add number of bands field to database file\n"}};
  for (int k = 1; k <= 4; ++k) {
    f.push_back({"Lat" + std::to_string(k), FTDouble, 9, 4,
                 "Could not add latitude field to database file\n"});
    f.push_back({"Lon" + std::to_string(k), FTDouble, 9, 4,
                 "Could not add longitude field to database file\n"});
  }
  create_layer(base, SHPT_POLYGON, f);
}

namespace {

void write_footprint(const geotiff_footprint *fp, DBFHandle dbase, SHPHandle shape, int record) {
  shape_write_string(dbase, record, 0, fp->name.c_str());
  shape_write_string(dbase, record, 1, fp->format.c_str());
  shape_write_integer(dbase, record, 2, fp->bits_per_sample);
  shape_write_string(dbase, record, 3, fp->planes.c_str());
  shape_write_integer(dbase, record, 4, fp->band_count);
  for (int k = 0; k < 4; ++k) {
    shape_write_double(dbase, record, 5 + 2 * k, fp->lat[k]);
    shape_write_double(dbase, record, 6 + 2 * k, fp->lon[k]);
  }
  double x[5], y[5];
  for (int k = 0; k < 5; ++k) {
    x[k] = fp->lon[k];
    y[k] = fp->lat[k];
  }
  SHPObject *obj = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
  shape_write_object(shape, obj);
  SHPDestroyObject(obj);
}

} // namespace

// For a caller that keeps one layer open and adds a record per file. The read comes first, so a
// file that fails adds nothing to the tables.
void geotiff2shape_line(const char *input, DBFHandle dbase, SHPHandle shape, int record) {
  std::unique_ptr<geotiff_footprint> fp(read_geotiff(input));
  write_footprint(fp.get(), dbase, shape, record);
}

int geotiff2shape(const char *input, const char *output, int list) {
  std::vector<std::string> names;
  if (list) {
    FILE *in = fopen_regular(input, "rb");
    if (!in)
      fail("Cannot open file %s: %s\n", input, std::strerror(errno));
    std::string line;
    while (read_line(in, line)) {
      // Trailing white space includes a carriage return, so a list with CRLF line ends yields
      // usable names.
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      if (!line.empty())
        names.push_back(line);
    }
    std::fclose(in);
    if (names.empty())
      fail("The list file '%s' names no product.\n", input);
  } else {
    names.push_back(input);
  }
  // Every GeoTIFF is read before the layer is made: a bad one leaves no layer.
  std::vector<std::unique_ptr<geotiff_footprint>> footprints;
  for (const std::string &name : names)
    footprints.emplace_back(read_geotiff(name.c_str()));
  shape_geotiff_init(output);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  // Shapes are handed over without a record number, so they must be written in the same order in
  // which the dBASE records count up.
  for (std::size_t i = 0; i < footprints.size(); ++i)
    write_footprint(footprints[i].get(), dbase, shape, static_cast<int>(i));
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}
