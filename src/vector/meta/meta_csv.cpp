// Metadata and TerraSAR-X products to CSV: a header line of column labels
// and one line of values per product, the columns chosen by the catalogue's
// "META" section.

#include "meta_columns.h"
#include "meta_convert_internal.h"

#include "qor.h"
#include "vector_internal.h"

#include <memory>

namespace vector_detail {

namespace {

// Releases a record through meta_free instead of delete, so a MetaPtr cleans up on each way out of
// its scope.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// The record is freed when this returns, while the callers go on using the cells, so a cell must
// never point into the record.
std::vector<MetaCell> product_cells(const std::string &name, int format,
                                    const MetaCatalogue &catalogue, const CsvStyle &style) {
  MetaPtr meta(read_product(name, format));
  return meta_cells(meta.get(), catalogue.columns(), catalogue.count(), style);
}

std::vector<std::string> labels(const std::vector<MetaCell> &cells) {
  std::vector<std::string> out;
  out.reserve(cells.size());
  for (const MetaCell &c : cells)
    out.push_back(c.label);
  return out;
}

// Fields go out exactly as given, so whatever quoting a value needs must already be in its text.
// {"a", "b"} gives "a,b" and a line end, or "a,b," and a line end with the trailing separator.
std::string join(const std::vector<std::string> &fields, bool trailing_separator) {
  std::string line;
  for (const std::string &f : fields) {
    line += f;
    line += ',';
  }
  // The emptiness test keeps pop_back off an empty string: without fields the result is just a
  // line end.
  if (!trailing_separator && !line.empty())
    line.pop_back();
  return line + "\n";
}

// The values keep the order of the cells, so the line fits only a header made from the same cells.
// Later products of a list are first fitted to the layout instead.
std::string value_line(const std::vector<MetaCell> &cells, bool trailing_separator) {
  std::vector<std::string> values;
  values.reserve(cells.size());
  for (const MetaCell &c : cells)
    values.push_back(c.csv);
  return join(values, trailing_separator);
}

} // namespace

int meta2csv_ext(const char *input, const char *output, int list, int format,
                 const char *catalogue_file) {
  ConversionScope scope;
  const std::vector<std::string> names =
      list ? read_product_list(input) : std::vector<std::string>{input};
  const MetaCatalogue catalogue(catalogue_file ? catalogue_file : "");
  OutputFile out(output);
  // The columns are the first product's; later products fill them by label.
  const std::vector<MetaCell> first = product_cells(names[0], format, catalogue, kMetaCsv);
  // The header is printed from the layout rather than from the cells, so the header and the later
  // rows share one column order.
  ColumnLayout layout(labels(first));
  put(out.fp(), join(layout.names(), false));
  put(out.fp(), value_line(first, false));
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::vector<MetaCell> cells = product_cells(names[i], format, catalogue, kMetaCsv);
    // For each column of the layout, the index of this product's cell with that label, or a
    // negative number when it has none. With columns A, B, C and a product holding only C and A,
    // the indexes are 1, -1, 0 and the line has an empty second field.
    const std::vector<int> at = layout.place(labels(cells), names[i]);
    std::vector<std::string> values;
    for (int k : at)
      values.push_back(k < 0 ? std::string() : cells[static_cast<std::size_t>(k)].csv);
    put(out.fp(), join(values, false));
  }
  out.commit();
  return 1;
}

int terrasar2csv_ext(const char *input, const char *output, const char *catalogue_file) {
  ConversionScope scope;
  const MetaCatalogue catalogue(catalogue_file ? catalogue_file : "");
  // The product is read before the output is opened, and since there is just one, its cells serve
  // for both rows without a layout.
  const std::vector<MetaCell> cells =
      product_cells(input, static_cast<int>(vector_format::TERRASAR), catalogue, kTerrasarCsv);
  OutputFile out(output);
  // Both rows keep the separator after their last field.
  put(out.fp(), join(labels(cells), true));
  put(out.fp(), value_line(cells, true));
  out.commit();
  return 1;
}

} // namespace vector_detail

using namespace vector_detail;

// Reads the whole product only for its labels, as the columns depend on the product. The stream
// stays the caller's: nothing is opened, committed or closed here.
void write_csv_header(const char *product, FILE *out) {
  const MetaCatalogue catalogue;
  put(out, join(labels(product_cells(product, static_cast<int>(vector_format::META), catalogue,
                                     kMetaCsv)),
                false));
}

// Writes the product's own cells in their own order, without fitting them to a header written
// earlier. The two agree only when both products yield the same columns.
int convert_meta2csv(const char *product, FILE *out) {
  const MetaCatalogue catalogue;
  put(out,
      value_line(product_cells(product, static_cast<int>(vector_format::META), catalogue, kMetaCsv),
                 false));
  return 1;
}

int meta2csv(const char *input, const char *output, int list) {
  return meta2csv_ext(input, output, list, static_cast<int>(vector_format::META), nullptr);
}

int terrasar2csv(const char *input, const char *output) {
  return terrasar2csv_ext(input, output, nullptr);
}
