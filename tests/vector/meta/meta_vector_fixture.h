/*
 * Supplies the metadata converter tests with a ready scene record, a catalogue file and a one-call
 * conversion, plus small parsers for checking the text that comes out. A test typically writes a
 * record or product into its temporary directory, adds a catalogue where columns are wanted, and
 * passes the paths to convert(), which fills a fresh configuration and runs the dispatcher in the
 * same process. CSV output is then cut up with lines_of() first and csv_fields() second, since the
 * latter expects a single line.
 */
#ifndef QOR_TESTS_META_VECTOR_FIXTURE_H
#define QOR_TESTS_META_VECTOR_FIXTURE_H

// Products, catalogues and conversions for the metadata converters' tests.

#include "vector_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace meta_vector_test {

using namespace vector_test;

inline void put_text(char *field, std::size_t size, const std::string &text) {
  // Text that is too long is cut to size - 1 characters, and the field still ends in a null
  // character.
  std::snprintf(field, size, "%s", text.c_str());
}
// The field must be a true char array. For a pointer, sizeof would give the size of the pointer
// and the text would be cut to that.
#define PUT(field, text) put_text(field, sizeof(field), text)

// An ERS-2 slant-range scene with general, SAR and location blocks.
inline MetaPtr sar_record() {
  MetaPtr m(raw_init());
  meta_general *g = m->general;
  PUT(g->basename, "scene_1");
  PUT(g->sensor, "ERS-2");
  PUT(g->sensor_name, "SAR");
  PUT(g->mode, "STD");
  // The quotes and the comma are there to exercise CSV escaping: a correct writer gives "ACME
  // ""v2"", beta" as one field.
  PUT(g->processor, "ACME \"v2\", beta");
  g->data_type = REAL32;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  PUT(g->acquisition_date, "15-Mar-1996, 10:00:00");
  g->orbit = 4711;
  g->orbit_direction = 'D';
  g->frame = 2673;
  g->band_count = 1;
  PUT(g->bands, "AMP");
  g->line_count = 3000;
  g->sample_count = 2000;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = 7.9048;
  g->y_pixel_size = 3.9;
  g->center_latitude = 45.125;
  g->center_longitude = -116.25;
  g->re_major = 6378137.0;
  g->re_minor = 6356752.314;
  g->bit_error_rate = 0.0;
  g->missing_lines = 0;
  g->no_data = -9999.0f;
  m->sar = meta_sar_init();
  meta_sar *s = m->sar;
  s->image_type = 'S';
  s->look_direction = 'R';
  s->azimuth_look_count = 5;
  s->range_look_count = 1;
  s->deskewed = 1;
  s->wavelength = 0.05656;
  s->prf = 1679.902;
  s->range_doppler_coefficients[0] = 120.5;
  s->range_doppler_coefficients[1] = -0.0025;
  s->range_doppler_coefficients[2] = 0.0;
  PUT(s->polarization, "VV");
  m->location = meta_location_init();
  meta_location *l = m->location;
  // All eight corner values are multiples of 1/8 degree, which binary floating point holds
  // exactly, so no rounding enters through the record.
  l->lat_start_near_range = 45.5;
  l->lon_start_near_range = -116.75;
  l->lat_start_far_range = 45.625;
  l->lon_start_far_range = -115.5;
  l->lat_end_near_range = 44.625;
  l->lon_end_near_range = -117.0;
  l->lat_end_far_range = 44.75;
  l->lon_end_far_range = -115.75;
  return m;
}

// A catalogue file holding a "META" section of the given lines.
inline std::string catalogue(const qor_test::TempDir &dir, const std::string &lines,
                             const std::string &name = "header.lst") {
  const std::string path = dir / name;
  // The section placed before [META] checks that a reader picks its section by name and does not
  // simply take the first entries.
  write_text(path, "[OTHER]\nX = STRING\n\n[META]\n" + lines + "\n");
  return path;
}

// Runs the dispatcher; its standard output is handed back in `out` (and
// left alone without `out`, for death tests).
inline int convert(const std::string &in_format, const std::string &out_format,
                   const std::string &input, const std::string &output, int list,
                   const std::string &catalogue_file, std::string *out = nullptr) {
  ConfigPtr cfg(init_fill_vector_convert_config());
  put_text(cfg->input_format, sizeof cfg->input_format, in_format);
  put_text(cfg->output_format, sizeof cfg->output_format, out_format);
  put_text(cfg->input_file, sizeof cfg->input_file, input);
  put_text(cfg->output_file, sizeof cfg->output_file, output);
  put_text(cfg->header_file, sizeof cfg->header_file, catalogue_file);
  cfg->list = list;
  if (!out)
    return vector_convert(cfg.get());
  // A capture has to be closed by GetCapturedStdout() before another can start. If the converter
  // ends the process, that point is not reached.
  testing::internal::CaptureStdout();
  const int r = vector_convert(cfg.get());
  *out = testing::internal::GetCapturedStdout();
  return r;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline does not produce an extra empty line: "a\nb\n" gives two lines, "a\n\nb" gives
  // three.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Fields of a CSV line as a CSV reader sees them (quotes and doubled quotes).
inline std::vector<std::string> csv_fields(const std::string &line) {
  // Starting with one field makes the count one more than the number of separators, so "a," yields
  // "a" and an empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one character and the second is skipped; a single
      // one ends the quoted part. The order of the two tests matters.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += '"', ++i;
      else if (c == '"')
        quoted = false;
      else
        fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

} // namespace meta_vector_test

#endif // QOR_TESTS_META_VECTOR_FIXTURE_H
