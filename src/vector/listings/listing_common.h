#ifndef QOR_LISTING_COMMON_H
#define QOR_LISTING_COMMON_H

// Pieces shared by the catalogue and granule-listing converters: whole CSV
// fields, the column catalogue of a format, the header check, and the parts
// of a footprint placemark.

#include <cstdio>
#include <string>
#include <vector>

#include "qor_vector.h"
#include "vector_listings.h"

namespace vector_detail {

// The fields of a data row, quotes honoured (quoted commas and doubled
// quote marks), each kept whole.
std::vector<std::string> csv_fields(const std::string &line);
// The fields of a header line split at every comma, as they stand.
std::vector<std::string> raw_fields(const std::string &line);

// The section of a format from a catalogue file (null: the share's).
class Catalogue {
public:
  Catalogue(const char *format, const char *file);
  ~Catalogue();
  Catalogue(const Catalogue &) = delete;
  Catalogue &operator=(const Catalogue &) = delete;
  const column_def *begin() const { return columns_; }
  const column_def *end() const { return columns_ + count_; }
  const column_def *data() const { return columns_; }
  int size() const { return count_; }
  bool found() const { return found_; }

private:
  column_def *columns_ = nullptr;
  int count_ = 0;
  bool found_ = false;
};

// Opens a listing; a listing that cannot be opened ends the process.
FILE *open_listing(const char *name);

// Reads the header line (trailing white space cut) and its column count,
// then looks up the required columns (required_columns). False when any is
// missing.
bool check_header(FILE *fp, const std::vector<const char *> &required, std::string &header,
                  int &column_count);
// check_header for a check_*_location routine: 1 or 0, and the column count
// where `column_count` is not null.
int check_location(FILE *fp, const std::vector<const char *> &required, std::string &header,
                   int *column_count);
// Looks up the required columns in a header line (find_str); each missing
// one prints "Missing: <name>", and then the closing line; stdout is
// flushed. `stand_in` names a required column that another column stands
// in for (it counts as present), or is null. False when any is missing.
bool required_columns(const std::string &header, const std::vector<const char *> &required,
                      const char *stand_in = nullptr);

// Number texts in the "C" form: "%.<decimals>f" and "%d"; an unset number
// (or one that is not finite) is an empty text, as a missing text is.
std::string num(double value, int decimals);
std::string num(int value);
// Whether a field is a number (blanks around it allowed); "NA", "None" and
// other words mark a missing value.
bool is_number(const std::string &value);
// A number field: atoi and strtod of the text ("C" form), 0 for no number.
int to_int(const std::string &text);
double to_double(const std::string &text);

// A description row: visible "<strong>label</strong>: value <br>\n", hidden
// inside an HTML comment. The value is written as given (escape texts first).
std::string description_row(bool visible, const std::string &label, const std::string &value);
std::string html(const std::string &text);

// The end of a footprint placemark after its description: name, LookAt on
// the centre (the corners' mean when the centre is unset), visibility, the
// default style and the polygon of the ring (x longitude, y latitude) with
// the given decimals, then "</Placemark>".
std::string placemark_tail(const std::string &name, double center_lon, double center_lat,
                           int center_decimals, const double lon[5], const double lat[5],
                           int ring_decimals);

// The ring of four corners (longitude, latitude) in their order, closed on
// the first.
void corner_ring(const double corners[4][2], double lon[5], double lat[5]);

// A polygon of the ring appended to an open shapefile.
void append_ring(SHPHandle shape, const double lon[5], const double lat[5]);

// The field of a listing record that a column fills: a text, an int, a
// double or a linked text (null when absent), one of them set.
template <class R> struct RecordField {
  std::string R::*text = nullptr;
  int R::*integer = nullptr;
  double R::*real = nullptr;
  char *R::*linked = nullptr;
  constexpr RecordField(std::string R::*m) : text(m) {}
  constexpr RecordField(int R::*m) : integer(m) {}
  constexpr RecordField(double R::*m) : real(m) {}
  constexpr RecordField(char *R::*m) : linked(m) {}
};

// The field unset: a text "???", an int META_UNSET_INT, a double
// META_UNSET_DOUBLE, a linked text null (the record must hold none there).
template <class R> void unset_field(R &record, const RecordField<R> &f) {
  if (f.text)
    record.*f.text = "???";
  else if (f.integer)
    record.*f.integer = META_UNSET_INT;
  else if (f.real)
    record.*f.real = META_UNSET_DOUBLE;
  else
    record.*f.linked = nullptr;
}

// A text, int or double field from a row's value: a number field without
// a number (empty, "NA" or another word) is unset, never 0.
template <class R> void store_field(R &record, const RecordField<R> &f, const std::string &value) {
  if (f.text)
    record.*f.text = value;
  else if (f.integer)
    record.*f.integer = is_number(value) ? to_int(value) : META_UNSET_INT;
  else
    record.*f.real = is_number(value) ? to_double(value) : META_UNSET_DOUBLE;
}

// A text, int or double field of the record into a dBASE field.
template <class R>
void write_field(DBFHandle dbase, int row, int field, const R &record, const RecordField<R> &f) {
  if (f.text)
    shape_write_string(dbase, row, field, (record.*f.text).c_str());
  else if (f.integer)
    shape_write_integer(dbase, row, field, record.*f.integer);
  else
    shape_write_double(dbase, row, field, record.*f.real);
}

// The 98 known columns of the AUIG scene catalogue, in record order: name,
// kind, label of the KML description row, dBASE field.
enum class AuigKind { Text, Int, Double, Corner };
struct AuigColumn {
  const char *name;
  AuigKind kind;
  const char *label;
  DBFFieldType type;
  int width, decimals;
  RecordField<auig_record> field;
};
inline constexpr int kAuigColumnCount = 98;
extern const AuigColumn kAuigColumns[kAuigColumnCount];
// The known column of a name (compared whole, case-sensitively), or null.
const AuigColumn *find_auig_column(const char *name);

// A field of a layer made from a catalogue and the description label that
// fills it, in field order (for the KML back-converter).
struct LabelledField {
  std::string label; // description label (trimmed)
  std::string field; // dBASE field name as given to the table
};
std::vector<LabelledField> auig_fields(const char *catalogue);
std::vector<LabelledField> vorn_fields(const char *catalogue);

} // namespace vector_detail

#endif // QOR_LISTING_COMMON_H
