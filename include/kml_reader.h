#ifndef QOR_KML_READER_H
#define QOR_KML_READER_H

// Reading KML back: recognition of the documents this library writes (the
// "<!-- Format: WORD" marker of their descriptions, or the title of a
// granule-search document), a generic parser into placemarks, the CSV
// rendering of a parsed document, and the back-converters to point lists,
// polygon texts, CSV, scene catalogues, granule lists and shapefiles.
//
// Texts are read whole (no length limits); entities are decoded in names,
// labels and values, so a text the writers escaped comes back as it was.
// Fatal errors end the process through qorPrintError.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// One tuple of a coordinate block: longitude, latitude, height.
struct kml_point {
  double lon, lat, height;
};

struct kml_coords {
  std::vector<kml_point> points;
  int num_coords = 0;
};

struct kml_placemark {
  std::string name; // "Polygon" when the placemark has no name element
  bool has_description = false;
  std::string description; // between the first <description> and </description>
  std::vector<kml_coords> blocks;
};

struct kml_data {
  std::vector<kml_placemark> placemarks;
  int count = 0;
  int csv = -1;        // -1 before kml_get_csv_header; 1 same header everywhere, else 0
  int max_coords = -1; // -1 before kml_get_coords_header; then the longest block
  bool has_format = false;
  std::string format; // marker word of the first marker line, or "VORN"
};

// Recognition pass: the format word of the last marker line ("UNKNOWN"
// without one; "VORN" for a search-service title line), the number of lines
// and the largest number of coordinate lines of a placemark. Returns the
// file, open for reading at its start (tried as given, then with ".kml");
// a file that opens under neither name ends the process.
FILE *kml_open(const char *name, std::string &format, int *line_count, int *max_coords);

// A new parsed document (kml_data_free); the placemark counts go to
// standard output.
kml_data *parse_kml(const char *name);
void kml_data_free(kml_data *doc);

// The text between the (n+1)-th opening tag and the next closing tag (tags
// found without regard to case), or none.
std::optional<std::string> extract_tag(int n, const std::string &text, const char *open_tag,
                                       const char *close_tag);

// One line of a document: a description row gives its label and value, a
// coordinate line (inside a coordinates element) the latitude as label and
// the longitude as value; anything else "???" for both. `coord_state`
// carries the coordinate element across lines. Returns 1 at "</Placemark>".
int read_kml_line(const std::string &line, std::string &label, std::string &value,
                  int *coord_state);
// 1 when the line is a visible description row, with its label and value.
int parse_kml_description_line(const std::string &line, std::string &label, std::string &value);

// CSV rendering of a parsed document.
std::string kml_get_csv_header(kml_data *doc);
std::optional<std::string> kml_get_csv_values(const kml_data *doc, int placemark);
std::string kml_get_coords_header(kml_data *doc);
std::optional<std::string> kml_get_coords_as_csv(const kml_data *doc, int placemark, int block);

// Back-converters; 1 on success. A document of another format ends the
// process; so does a set list flag ("Not implemented.").
int kml2point(const char *input, const char *output);
int kml2polygon(const char *input, const char *output);
int kml2csv(const char *input, const char *output, int list);
int kml2vorn(const char *input, const char *output);
// The _ext forms take another column catalogue (null: the share's).
int kml2auig(const char *input, const char *output);
int kml2auig_ext(const char *input, const char *output, const char *catalogue);
int kml2shape(const char *input, const char *output, int list);
int kml2shape_ext(const char *input, const char *output, int list, const char *catalogue);
int kml2shape_from_vector_convert(const char *input, const char *output);
int kml2shape_from_vector_convert_ext(const char *input, const char *output, const char *catalogue);

// Diagnostic helpers: a dump of a parsed document (ends the process with
// status 1), a text array, and the fields of a placemark's CSV values or of
// a block's coordinates as a new text array (free_char_array).
void test_kml(const char *name);
void print_char_array(const char *name, char **array, int count);
void kml_get_meta(const kml_data *doc, int placemark, int *count, char ***array);
void kml_get_data(const kml_data *doc, int placemark, int block, int *count, char ***array);

// The text with the entities of XML and HTML (&amp; &lt; &gt; &quot; &apos;
// and numeric references) decoded; unknown entities stay as they are.
std::string kml_decode_entities(const std::string &text);

#endif // QOR_KML_READER_H
