#ifndef QOR_SHAPE_INTERNAL_H
#define QOR_SHAPE_INTERNAL_H

// Shapefile plumbing shared by the shapefile readers and writers.

#include <iconv.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qor_vector.h"

namespace vector_detail {

// The files of a layer named by a base name: the base name without its known
// extension, plus ".shp", ".shx", ".dbf", ".prj" and ".cpg"; `library` is the
// name handed to shapelib (which drops the last extension itself).
struct LayerNames {
  std::string shp, shx, dbf, prj, cpg, library;
};
LayerNames layer_names(const char *base);

// Opens an existing layer for reading; failures end the process.
void open_shape_for_reading(const char *base, DBFHandle *dbase, SHPHandle *shape);

// One attribute field of a layer and the message that ends the process
// when it cannot be added.
struct FieldSpec {
  std::string name;
  DBFFieldType type;
  int width, decimals;
  std::string failure;
};
// Creates a layer: the ".dbf" with the fields and an empty shapefile of the
// shape type. Failures end the process.
void create_layer(const char *base, int shape_type, const std::vector<FieldSpec> &fields);

// True when the ".prj" that write_qor2esri_proj writes for a projection
// (without a parameter file) describes the projection's own coordinates;
// false where it falls back to WGS 84 degrees for coordinates that are not
// degrees (along-track/cross-track, unknown projections).
bool prj_describes_projection(const meta_projection &projection);

// Writes NULL into a field; a failed write ends the process.
void shape_write_null(DBFHandle dbase, int record, int field);

// The coordinates of a layer as WGS 84 longitude/latitude in degrees, from
// the layer's ".prj" (ESRI well-known text, ".prj" or ".PRJ") through PROJ.
// A ".prj" that PROJ cannot take to longitude/latitude ends the process
// naming the projection; without a ".prj" the coordinates are taken for
// degrees, and a layer whose bounding box (min, max: x and y) or vertices
// cannot be degrees ends the process naming the file.
class GeographicCoordinates {
public:
  GeographicCoordinates(const char *base, const double min[2], const double max[2]);
  ~GeographicCoordinates();
  GeographicCoordinates(const GeographicCoordinates &) = delete;
  GeographicCoordinates &operator=(const GeographicCoordinates &) = delete;
  // Longitude into x, latitude into y, in place, for n points of the shape
  // (0-based, for the messages).
  void apply(double *x, double *y, int n, int shape) const;

private:
  struct State;
  std::string base_, prj_, name_;
  std::unique_ptr<State> state_;
};

// ---- code pages of dBASE tables ------------------------------------------------

// A code page as a table declares it: none, UTF-8, one that iconv reads
// (`name` is its iconv name), or one that is not known (`name` is the
// declaration as it stands).
struct CodePage {
  enum Kind { None, Utf8, Named, Unknown } kind = None;
  std::string name;
};
// The code page of shapelib's code page text of a table: a ".cpg" line
// ("UTF-8", "1252", "936", "CP936", "ANSI 1252", "ISO-8859-1", "88591",
// "LATIN1", "GBK", ...) or "LDID/<language driver byte>"; null, blank and
// "LDID/0" declare none.
CodePage parse_code_page(const char *declared);
// The text with every byte that is not part of a well-formed UTF-8
// sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
bool is_utf8(std::string_view text);

// The texts of an open table as UTF-8, from the code page that its ".cpg"
// (which takes precedence) or its language driver declares. An unknown
// code page is warned about, naming the file and the code page: the
// language driver's code page is taken when it names one, else the texts
// are read as UTF-8 with what is not UTF-8 replaced. A table that declares
// nothing keeps texts that are UTF-8 and reads others as Windows-1252
// (warned once). Bytes that the code page does not map become U+FFFD.
class TableText {
public:
  TableText(DBFHandle dbase, const std::string &dbf);
  ~TableText();
  TableText(const TableText &) = delete;
  TableText &operator=(const TableText &) = delete;
  std::string utf8(const char *text) const;
  const CodePage &code_page() const { return page_; }

private:
  static std::string decode(iconv_t cd, std::string_view text);
  std::string dbf_;
  CodePage page_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  mutable iconv_t fallback_ = reinterpret_cast<iconv_t>(-1);
};

} // namespace vector_detail

#endif // QOR_SHAPE_INTERNAL_H
