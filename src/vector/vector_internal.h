#ifndef QOR_VECTOR_INTERNAL_H
#define QOR_VECTOR_INTERNAL_H

// Pieces shared by the vector writers: the escapers (one per syntax), the
// locale-independent number texts, checked output and the list of files the
// running conversion created (removed when it fails).

#include <cstdio>
#include <string>
#include <string_view>

#include "log.h"

namespace vector_detail {

// ---- escapers ----------------------------------------------------------------

// Where an XML text goes.
enum class XmlText {
  Element,    // element content: & < > escaped, CR as &#13;
  Description // HTML inside a CDATA description: & < > escaped, line breaks as &#10;
};
// Characters XML cannot carry (control characters, bytes that are not UTF-8)
// become U+FFFD; a plain text comes back unchanged.
std::string xml_escape(std::string_view text, XmlText where = XmlText::Element);

// A CSV field in double quotes, inner quotes doubled.
std::string csv_quoted(std::string_view text);
// A CSV field, quoted only when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

// ---- numbers -----------------------------------------------------------------

// "%.<decimals>f" in the "C" form ("nan", "inf" for non-finite values).
std::string fixed(double value, int decimals);
// The shortest text that reads back as the value, with at least one decimal
// when that is exact ("45.0", "-45.123456789").
std::string exact(double value);

// ---- files of the running conversion -------------------------------------------

// Files to remove when the conversion fails.
void track_created(const std::string &path);
void untrack_created(const std::string &path);
// Within a scope (vector_convert) closing a layer keeps its files tracked,
// so that a later failure of the same conversion removes them too.
class ConversionScope {
public:
  ConversionScope();
  ~ConversionScope();
  ConversionScope(const ConversionScope &) = delete;
  ConversionScope &operator=(const ConversionScope &) = delete;
};
bool in_conversion_scope();

// Removes the tracked files, then ends the process with the message.
[[noreturn]] void fail(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);

// ---- checked output ---------------------------------------------------------------

// Writes the text; a failed write ends the process (fail).
void put(FILE *fp, std::string_view text);

// A text output written under a temporary name beside its final name and
// renamed over it by commit(); a failure or an early end leaves the earlier
// file as it was.
class OutputFile {
public:
  explicit OutputFile(const std::string &path);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  FILE *fp() const { return fp_; }
  void commit();

private:
  std::string path_, temp_;
  FILE *fp_ = nullptr;
};

// Whole lines of a text file, line end (LF or CRLF) removed.
bool read_line(FILE *fp, std::string &line);

// The output name a converter of the output format receives: a shapefile
// layer's name without a ".shp" extension (any case); others unchanged.
std::string converter_output_name(int output_format, const std::string &name);

// "<share directory>/<name>".
std::string share_path(const char *name);

// How often a column catalogue file was read in this process (each file is
// read once, and again only after it changed).
int catalogue_file_reads();

} // namespace vector_detail

#endif // QOR_VECTOR_INTERNAL_H
