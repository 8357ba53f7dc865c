#ifndef QOR_KML_READER_INTERNAL_H
#define QOR_KML_READER_INTERNAL_H

// Text helpers of the KML reader and its back-converters.

#include <string>
#include <vector>

#include "kml_reader.h"

namespace vector_detail {

std::string lower(std::string s);
std::size_t find_nocase(const std::string &text, const std::string &needle, std::size_t from = 0);
bool contains_nocase(const std::string &text, const std::string &needle);
std::string trim(const std::string &s);
bool starts_nocase(const std::string &text, std::size_t at, const char *word);
std::size_t skip_blanks(const std::string &s, std::size_t i);
std::vector<std::string> split_blanks(const std::string &text);

// The line without a leading "<!-- Format: ... -->" marker comment: the
// writers of point lists and generic CSV put their first row behind it.
std::string strip_marker(const std::string &line);

// One KML tuple "lon,lat" or "lon,lat,height" (the "C" number form).
bool read_tuple(const std::string &piece, kml_point &p);

// One line of a document read with the coordinate state carried across
// lines: the end of a placemark, a description row, or the tuples that
// stand inside a coordinates element on this line (also on the lines of the
// opening and closing tags).
struct KmlLine {
  bool end_placemark = false;
  bool row = false;
  std::string label, value;
  std::vector<std::string> pieces; // tuple texts inside the coordinates element
};
KmlLine scan_kml_line(const std::string &line, int &coord_state);

} // namespace vector_detail

#endif // QOR_KML_READER_INTERNAL_H
