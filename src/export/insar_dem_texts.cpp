// The InSAR and DEM blocks of a record as an XML document (the side file of
// an export) and as a metadata item list (TIFF tag 42112). Text values are
// XML-escaped: a bare "&" or "<" would cut or drop them in every reader.

#include "export.h"

#include "export_internal.h"
#include "qor.h"

#include <cstring>
#include <string>

using export_detail::strfmt;
using export_detail::xml_escape;

namespace {

// One line per field: a text or a formatted number, with a unit or none.
class Doc {
public:
  // Fixes the output form for the object's whole life, so one sequence of text and number calls
  // serves both forms. Fields appear in out in the order of those calls.
  explicit Doc(bool items) : items_(items) {}
  // The item list escapes twice, as GDAL writes and reads its own items
  // (it unescapes the parsed value once more).
  void text(const char *element, const char *item, const char *value) {
    // In the item list "A&B" is escaped to A&amp;B and then to A&amp;amp;B, so that two rounds of
    // unescaping give back the text. The document form stops after the first round.
    const std::string once = xml_escape(value);
    put(element, item, nullptr, items_ ? xml_escape(once.c_str()) : once);
  }
  // The value goes in without escaping, so pass only formatted numbers here; free text belongs in
  // text().
  void number(const char *element, const char *item, const char *units, const std::string &v) {
    put(element, item, units, v);
  }
  std::string out;

private:
  // Each form uses one of the two names: item in the list, element in the document. Missing units
  // become "1" in the list, but leave the attribute out of the document.
  void put(const char *element, const char *item, const char *units, const std::string &value) {
    if (items_)
      out += strfmt("<Item name=\"%s\" units=\"%s\">%s</Item>\n", item, units ? units : "1",
                    value.c_str());
    else if (units)
      out += strfmt("  <%s units=\"%s\">%s</%s>\n", element, units, value.c_str(), element);
    else
      out += strfmt("  <%s>%s</%s>\n", element, value.c_str(), element);
  }
  bool items_;
};

// Wraps the collected lines in their outer element; root matters only to the document form. The
// result is a copy made with STRDUP, which the caller owns.
char *finish(const std::string &root, bool items, const std::string &body) {
  std::string text;
  if (items)
    text = "<GDALMetadata>\n" + body + "</GDALMetadata>\n";
  else
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + root + ">\n" +
           body + "</" + root + ">\n";
  return STRDUP(text.c_str());
}

void write_text_file(const char *what, const char *file_name, const char *text) {
  qorPrintStatus("\nWriting %s metadata (%s) ...\n", what, file_name);
  FILE *f = std::fopen(file_name, "wt");
  if (!f)
    return;
  // The file is registered before the first write, so that a failure has a current output to refer
  // to. The close is checked before output_end because buffered text may reach the disk only then,
  // and a full disk can show up that late.
  export_detail::output_begin(file_name);
  export_detail::checked_write(text, 1, std::strlen(text), f);
  export_detail::checked_close(f);
  export_detail::output_end();
}

} // namespace

// Needs a record with an InSAR block, as meta->insar is read without a test;
// should_write_insar_xml_meta tells whether there is one. Any non-zero gdal_metadata selects the
// item list.
char *get_insar_xml_string(const meta_parameters *meta, int gdal_metadata) {
  const meta_insar *in = meta->insar;
  const bool items = gdal_metadata != 0;
  // The item list writes the Doppler terms and rates in fixed notation.
  Doc d(items);
  d.text("processor", "INSAR_PROCESSOR", in->processor);
  d.text("master_image", "INSAR_MASTER_IMAGE", in->master_image);
  d.text("slave_image", "INSAR_SLAVE_IMAGE", in->slave_image);
  d.text("master_acquisition_date", "INSAR_MASTER_ACQUISITION_DATE", in->master_acquisition_date);
  d.text("slave_acquisition_date", "INSAR_SLAVE_ACQUISITION_DATE", in->slave_acquisition_date);
  d.number("center_look_angle", "INSAR_CENTER_LOOK_ANGLE", "degrees",
           strfmt("%.4f", in->center_look_angle));
  d.number("doppler", "INSAR_DOPPLER", "Hz",
           items ? strfmt("%.4f", in->doppler) : strfmt("%.11g", in->doppler));
  // The two forms can differ in digits: a rate of 0.0000123456 is written as 0.00001235 in the
  // item list and as 1.23456e-05 in the document.
  d.number("doppler_rate", "INSAR_DOPPLER_RATE", "Hz/m",
           items ? strfmt("%.8f", in->doppler_rate) : strfmt("%.11g", in->doppler_rate));
  d.number("baseline_length", "INSAR_BASELINE_LENGTH", "m", strfmt("%.1f", in->baseline_length));
  d.number("baseline_parallel", "INSAR_BASELINE_PARALLEL", "m",
           strfmt("%.1f", in->baseline_parallel));
  d.number("baseline_parallel_rate", "INSAR_BASELINE_PARALLEL_RATE", "m/s",
           items ? strfmt("%.8f", in->baseline_parallel_rate)
                 : strfmt("%.11g", in->baseline_parallel_rate));
  d.number("baseline_perpendicular", "INSAR_BASELINE_PERPENDICULAR", "m",
           strfmt("%.1f", in->baseline_perpendicular));
  d.number("baseline_perpendicular_rate", "INSAR_BASELINE_PERPENDICULAR_RATE", "m/s",
           items ? strfmt("%.8f", in->baseline_perpendicular_rate)
                 : strfmt("%.11g", in->baseline_perpendicular_rate));
  d.number("baseline_temporal", "INSAR_BASELINE_TEMPORAL", "days",
           strfmt("%d", in->baseline_temporal));
  d.number("baseline_critical", "INSAR_BASELINE_CRITICAL", "m",
           strfmt("%.1f", in->baseline_critical));
  return finish("insar", items, d.out);
}

// Needs meta->dem to be set, which should_write_dem_xml_meta tests. The caller owns the returned
// text.
char *get_dem_xml_string(const meta_parameters *meta, int gdal_metadata) {
  const meta_dem *dem = meta->dem;
  const bool items = gdal_metadata != 0;
  // The units attribute of the heights comes from the record's unit type: "M" gives "m", "FT"
  // gives "ft", and anything else "?". The unit_type field further down still carries the record's
  // own text.
  const char *u = strcmp_case(dem->unit_type, "M") == 0    ? "m"
                  : strcmp_case(dem->unit_type, "FT") == 0 ? "ft"
                                                           : "?";
  Doc d(items);
  d.text("source", "DEM_SOURCE", dem->source);
  d.text("format", "DEM_FORMAT", dem->format);
  d.text("tiles", "DEM_TILES", dem->tiles);
  d.number("min_value", "DEM_MIN_VALUE", u, strfmt("%.2f", dem->min_value));
  d.number("max_value", "DEM_MAX_VALUE", u, strfmt("%.2f", dem->max_value));
  d.number("mean_value", "DEM_MEAN_VALUE", u, strfmt("%.3f", dem->mean_value));
  d.number("standard_deviation", "DEM_STANDARD_DEVIATION", u,
           strfmt("%.3f", dem->standard_deviation));
  d.text("unit_type", "DEM_UNIT_TYPE", dem->unit_type);
  // Only the number of decimals differs: -32768 becomes -32768.0 in the item list and -32768.00 in
  // the document.
  d.number("no_data", "DEM_NO_DATA", u, strfmt(items ? "%.1f" : "%.2f", dem->no_data));
  return finish("dem", items, d.out);
}

int should_write_insar_xml_meta(const meta_parameters *meta) {
  return meta && meta->insar ? 1 : 0;
}

int should_write_dem_xml_meta(const meta_parameters *meta) {
  return meta && meta->dem ? 1 : 0;
}

// A substring search, so the band may stand anywhere in the list or be part of a longer name. A
// null list gives 0.
int should_write_insar_rgb(const char *band_list) {
  return band_list && strstr_case(band_list, "INTERFEROGRAM_PHASE") ? 1 : 0;
}

void write_insar_xml_to_file(const char *file_name, const char *text) {
  write_text_file("InSAR", file_name, text);
}

void write_dem_xml_to_file(const char *file_name, const char *text) {
  write_text_file("DEM", file_name, text);
}
