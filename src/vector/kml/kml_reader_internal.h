#ifndef QOR_KML_READER_INTERNAL_H
#define QOR_KML_READER_INTERNAL_H

// Text helpers of the KML reader and its back-converters.

#include <cstdio>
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

// The next tag of the local name `local` (any case, with or without a
// namespace prefix: "<coordinates>", "<kml:coordinates>", "<Placemark id=..>")
// from `from`: an end tag when `closing`. Returns the position of its '<'
// (npos when there is none) and sets `after` behind its '>'.
std::size_t find_tag(const std::string &text, const char *local, bool closing, std::size_t from,
                     std::size_t *after = nullptr);

// The texts of every element of the local name `local`, in document order,
// found in one pass (each from the end of the one before).
std::vector<std::string> element_texts(const std::string &text, const char *local);

// The rest of an open file.
std::string read_rest(FILE *fp);

// Ends the process (naming the file and the cause) unless the text is a KML
// document: not empty, not a zipped KML (KMZ), no document type or entity
// declarations, a root element named kml that is closed at the end, and
// every comment, CDATA section and tag complete.
void check_kml_document(const char *name, const std::string &text);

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
