#ifndef QOR_META_COLUMNS_H
#define QOR_META_COLUMNS_H

// The columns of a metadata record as the catalogue's "META" section
// chooses them: one walk over the record's blocks (general, SAR, optical,
// thermal, transform, AirSAR, projection, statistics, state vectors,
// location), the catalogue's visible columns in catalogue order inside each
// block, gives every column's CSV label and text, its dBASE field and its
// attribute value. Header, fields and values therefore always line up.

#include <set>
#include <string>
#include <vector>

#include "qor_vector.h"

namespace vector_detail {

// How the CSV texts of a converter look.
struct CsvStyle {
  bool quote_texts;     // every text between double quotes
  bool quote_names;     // enumeration names between double quotes
  const char *re_minor; // label of "meta.general.re_minor"
};
// Metadata and CEOS products: texts and names quoted.
extern const CsvStyle kMetaCsv;
// TerraSAR-X products: only the acquisition date quoted; other texts are
// quoted only when they hold a comma, a quote or a line break.
extern const CsvStyle kTerrasarCsv;

struct MetaCell {
  enum class Value { Null, Text, Integer, Real };

  std::string label; // CSV label
  std::string csv;   // CSV text of the value (an empty text: an empty field)

  std::string field;   // dBASE field name, at most 10 characters
  DBFFieldType type;   // FTString, FTInteger or FTDouble
  int width, decimals; // width within 1 to 254
  std::string failure; // message when the field cannot be added

  Value value = Value::Null;
  std::string text;
  int integer = 0;
  double real = 0.0;
};

// The columns of a record.
std::vector<MetaCell> meta_cells(const meta_parameters *meta, const column_def *columns,
                                 int column_count, const CsvStyle &style);

// The catalogue's "META" section (the share directory's "header.lst", or
// the given catalogue file when it is not empty).
class MetaCatalogue {
public:
  explicit MetaCatalogue(const std::string &catalogue_file = std::string());
  ~MetaCatalogue();
  MetaCatalogue(const MetaCatalogue &) = delete;
  MetaCatalogue &operator=(const MetaCatalogue &) = delete;
  const column_def *columns() const { return columns_; }
  int count() const { return count_; }

private:
  column_def *columns_ = nullptr;
  int count_ = 0;
};

// Reads the record of one product: format META with meta_read, CEOS
// (LEADER) with meta_read_only, TERRASAR from its product XML. Never null;
// failures end the process inside the readers.
meta_parameters *read_product(const std::string &name, int format);

// The product names of a list file, trailing white space cut; an empty
// list ends the process.
std::vector<std::string> read_product_list(const std::string &list_file);

// Places the values of later products in the columns of a layout (labels or
// field names, taken from the first product): each value goes to the first
// unused column of its name; a value without such a column is left out with
// a warning (once per name) naming it and the product.
class ColumnLayout {
public:
  explicit ColumnLayout(std::vector<std::string> names) : names_(std::move(names)) {}
  const std::vector<std::string> &names() const { return names_; }
  // Per layout column, the index of its value among `names`, or -1.
  std::vector<int> place(const std::vector<std::string> &names, const std::string &product);

private:
  std::vector<std::string> names_;
  std::set<std::string> warned_;
};

} // namespace vector_detail

#endif // QOR_META_COLUMNS_H
