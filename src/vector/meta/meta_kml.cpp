// Metadata, CEOS, STF and TerraSAR-X products to KML (one placemark per
// product) and to the native metadata file.

#include "meta_columns.h"
#include "meta_convert_internal.h"

#include "ceos.h"
#include "import_ceos.h"
#include "level0.h"
#include "qor.h"
#include "vector_internal.h"

#include <functional>
#include <memory>

namespace vector_detail {

namespace {

// Lets MetaPtr release each record with meta_free, which in the list loops happens before the next
// product is read.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// The record of one product of a metadata-to-KML conversion: the reader
// chosen by the input format, after the name passed that format's test.
meta_parameters *read_kml_product(const std::string &name, int format) {
  // A case whose name test does not pass breaks out to the failure below the switch, as does a
  // format without a case here. META is the exception: its name goes to the reader untested.
  switch (static_cast<vector_format>(format)) {
  case vector_format::META:
    return meta_read(name.c_str());
  case vector_format::LEADER:
    if (isleader(name.c_str())) {
      // The description is fetched only to tell raw data from the rest, because the two need
      // different readers. Without a description the product counts as not raw and goes to
      // meta_read_only.
      ceos_description *ceos = get_ceos_description_ext(name.c_str(), REPORT_LEVEL_NONE, 0);
      const bool raw = ceos && ceos->product == RAW;
      // The product type was copied into `raw` above, since the description is gone after this.
      FREE(ceos);
      return raw ? meta_read_raw(name.c_str()) : meta_read_only(name.c_str());
    }
    break;
  case vector_format::STF:
    if (isparfile(name.c_str()))
      return meta_read_stf(name.c_str());
    break;
  default:
    break;
  }
  char *text = format2str(format);
  // The text is copied so that the C string can be freed before fail, which must not return: the
  // function has no record to give after it.
  const std::string format_name = text;
  FREE(text);
  fail("Chosen file format (%s) does not match provided file (%s)\n", format_name.c_str(),
       name.c_str());
}

// The configuration is optional; without one the entry is written by kml_entry. Either way the
// placemark is named after the record's basename, so the general block must be present.
void placemark(FILE *fp, const meta_parameters *meta, vector_convert_config *cfg) {
  if (cfg)
    kml_entry_ext(fp, meta, meta->general->basename, cfg);
  else
    kml_entry(fp, meta, meta->general->basename);
}

// One document with a placemark per product.
void products2kml(const char *input, const char *output, int list,
                  const std::function<meta_parameters *(const std::string &)> &read,
                  vector_convert_config *cfg) {
  ConversionScope scope;
  if (!list) {
    // The product is read before the output exists.
    MetaPtr meta(read(input));
    OutputFile out(output);
    kml_header(out.fp());
    placemark(out.fp(), meta.get(), cfg);
    kml_footer(out.fp());
    out.commit();
    return;
  }
  // With a list the document is begun before any product is read, and each record is dropped once
  // its placemark is written. The commit comes after the footer, so only a complete document is
  // committed.
  const std::vector<std::string> names = read_product_list(input);
  OutputFile out(output);
  kml_header(out.fp());
  for (const std::string &name : names) {
    qorPrintStatus("File: %s\n\n", name.c_str());
    MetaPtr meta(read(name));
    placemark(out.fp(), meta.get(), cfg);
  }
  kml_footer(out.fp());
  out.commit();
}

// Every product written under the same name, each replacing the one before.
void products2meta(const char *input, const char *output, int list,
                   const std::function<meta_parameters *(const std::string &)> &read) {
  const std::vector<std::string> names =
      list ? read_product_list(input) : std::vector<std::string>{input};
  for (const std::string &name : names) {
    MetaPtr meta(read(name));
    meta_write(meta.get(), output);
  }
}

} // namespace

} // namespace vector_detail

using namespace vector_detail;

// The list flag travels inside the configuration here, so a null configuration also means that the
// input is a single product. The lambda carries the format along because the shared loop passes
// its reader nothing but a name.
int meta2kml(const char *input, const char *output, int format, vector_convert_config *cfg) {
  products2kml(
      input, output, cfg ? cfg->list : 0,
      [format](const std::string &name) { return read_kml_product(name, format); }, cfg);
  return 1;
}

// The name goes straight to meta_read_only, without the leader test and the separate raw reader
// that the KML conversion uses for the same kind of input.
int leader2meta(const char *input, const char *output, int list) {
  products2meta(input, output, list,
                [](const std::string &name) { return meta_read_only(name.c_str()); });
  return 1;
}

// The null configuration selects the plain kml_entry, and the list flag therefore has to come as
// its own argument.
int terrasar2kml(const char *input, const char *output, int list) {
  products2kml(
      input, output, list,
      [](const std::string &name) {
        return read_product(name, static_cast<int>(vector_format::TERRASAR));
      },
      nullptr);
  return 1;
}

// Uses the same reader as terrasar2kml, but the output name is handed to meta_write for each
// product instead of being held open over the loop.
int write_terrasar2meta(const char *input, const char *output, int list) {
  products2meta(input, output, list, [](const std::string &name) {
    return read_product(name, static_cast<int>(vector_format::TERRASAR));
  });
  return 1;
}
