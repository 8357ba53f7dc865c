#ifndef QOR_XML_UTIL_H
#define QOR_XML_UTIL_H

// XML loading and dotted-path getters.
//
// Product XML (annotations, ISO-style metadata, ...) is read through
// xml_load_file, which never touches the network, never loads an external
// DTD and never expands an external entity: a product file cannot pull a
// local file into one of its fields or reach a host.
//
// Values are looked up by a dotted path: the root element's name, then child
// element names joined by '.', each optionally followed by a zero-based index
// in square brackets ("level1Product.productComponents.imageData[2].file");
// for the attribute getters the last component is the attribute's name.
// Missing texts give "???", missing integers -999999999 and missing doubles
// NaN.
//
// The printf-style getters return their text in one result buffer per thread
// that the next getter call on that thread overwrites. The xml_find_* forms
// below them return values and keep no state at all.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

// ---- loading ---------------------------------------------------------------

// Parses an XML file; null when it cannot be read or is not well-formed (no
// message is printed). Release the document with xmlFreeDoc.
xmlDoc *xml_load_file(const char *file_name);
// The same for a document held in memory.
xmlDoc *xml_load_memory(const char *text, size_t size);

// ---- path getters with a shared result text ----------------------------------

const char *xml_get_string_value(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
double xml_get_double_value(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int xml_get_int_value(xmlDoc *doc, const char *format, ...) __attribute__((format(printf, 2, 3)));
long xml_get_long_value(xmlDoc *doc, const char *format, ...) __attribute__((format(printf, 2, 3)));

const char *xml_get_string_attribute(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
double xml_get_double_attribute(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int xml_get_int_attribute(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
long xml_get_long_attribute(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Number of element children of the element at the path; 0 when missing.
int xml_get_children_count(xmlDoc *doc, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// 1 when the element at the (plain) path exists, else 0.
int xml_get_element_exists(xmlDoc *doc, const char *path);

// Runs the built-in self-test of the getters in the current directory (writes
// and removes "test.xml"); ends the process with exit code 0 when every
// lookup matched and 1 otherwise.
void xml_test(void);

// The lookups of the self-test: each looks up a path in the document and
// compares what the getter gives with the expected value (texts equal, ints
// equal, doubles within 0.00001 or both unset). A mismatch prints
// "WRONG!  for key: ..." with the expected and the found value. 1 when they
// match, else 0; either way the self-test's tally counts it. test_string2
// and test_string3 fill one or two indexes into a path format.
int test_string(xmlDoc *doc, const char *key, const char *expected);
int test_string2(xmlDoc *doc, const char *format, int index, const char *expected);
int test_string3(xmlDoc *doc, const char *format, int index1, int index2, const char *expected);
int test_string_attr(xmlDoc *doc, const char *key, const char *expected);
int test_int(xmlDoc *doc, const char *key, int expected);
int test_double(xmlDoc *doc, const char *key, double expected);
int test_double_attr(xmlDoc *doc, const char *key, double expected);

// ---- stateless forms (safe to call from several threads) ---------------------

// Text directly inside the element at the path (text and CDATA children
// joined; text of child elements not included); nullopt when the path names
// no element. A path whose first component is not the root's name names the
// root element.
std::optional<std::string> xml_find_string(const xmlDoc *doc, std::string_view path);
// Value of the attribute named by the last component of the path.
std::optional<std::string> xml_find_attribute(const xmlDoc *doc, std::string_view path);
// Number of element children; 0 when the path names no element.
int xml_find_children_count(const xmlDoc *doc, std::string_view path);

// The same for an element already found (readers that walk a document once):
// its text as xml_find_string gives it ("" for null), and the value of its
// attribute `name`.
std::string xml_element_text(const xmlDoc *doc, const xmlNode *node);
std::optional<std::string> xml_element_attribute(const xmlDoc *doc, const xmlNode *node,
                                                 std::string_view name);

// Leading decimal number of a text, as the number getters read it: 0 when
// the text has none, the unset marker for the exact text "???".
double xml_text_to_double(std::string_view text);
int xml_text_to_int(std::string_view text);
long xml_text_to_long(std::string_view text);

// ---- writing ---------------------------------------------------------------

// How xml_escape_text writes what XML cannot carry as it is. '&', '<' and '>'
// always become references; a tab and a well-formed UTF-8 sequence of XML
// characters always pass unchanged.
struct XmlEscapeRules {
  bool quotes;                 // '"' and '\'' as &quot; and &apos; (attribute values)
  const char *line_feed;       // what "\n" becomes
  const char *carriage_return; // what "\r" becomes
  bool crlf_as_one;            // a CR LF pair is one carriage_return text
  const char *replacement;     // control characters and bytes that are not UTF-8
};
std::string xml_escape_text(std::string_view text, const XmlEscapeRules &rules);

#endif // QOR_XML_UTIL_H
