// XML loading and dotted-path getters.

#include "xml_util.h"
#include "qor.h"

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Returned by both the `int` and the `long` conversion when the text is `kUnsetString`, so a
// caller can tell an absent value from text that merely holds no number, which converts to 0.
constexpr int kUnsetInt = -999999999;
constexpr const char *kUnsetString = "???";
// Longest element or attribute text handed out (the result text holds this
// many characters plus the terminator).
constexpr size_t kMaxText = 99998;
// Longest path text of the text getter and the child count, and of the others.
constexpr size_t kMaxLongPath = 99998;
// The self-test sizes its key buffers as this value plus one for the terminator, so a key that
// fits there is not cut again by the attribute and number getters.
constexpr size_t kMaxShortPath = 4094;
// Nesting depth of internal entities followed when collecting text.
constexpr int kMaxEntityDepth = 16;
// Nodes visited when collecting one text.
constexpr long kMaxNodes = 1000000;

// No network, no external DTD, no entity substitution (external entities are
// therefore never loaded), no XInclude, no messages on standard error.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Threads may load their first documents at the same moment; `call_once` lets one of them
// initialise libxml2 while the others wait for it to finish.
void init_parser_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void silent_error(void *, xmlErrorPtr) {}

// Returns a document the caller must release with `xmlFreeDoc`, or null when the buffer is too
// large, memory runs out or the text is not well-formed. `url` serves as the document's name; the
// bytes come from `text` alone.
xmlDoc *parse_buffer(const char *text, size_t size, const char *url) {
  // libxml2 takes the length as an `int`; a larger size would change value in the cast below.
  if (size > static_cast<size_t>(INT_MAX))
    return nullptr;
  init_parser_once();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt)
    return nullptr;
  // Keep parse errors of hostile or broken files off standard error.
  if (ctxt->sax)
    ctxt->sax->serror = silent_error;
  // The null argument is the encoding: it leaves libxml2 to work it out from the byte order mark
  // or the XML declaration.
  xmlDoc *doc = xmlCtxtReadMemory(ctxt, text, static_cast<int>(size), url, nullptr, kParseOptions);
  // A tree built from malformed input is dropped whole, so callers get either a complete document
  // or null.
  if (doc && !ctxt->wellFormed) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  // Freeing the context does not free the document it produced, so `doc` stays valid for the
  // caller.
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Formats in two passes: the first only measures, the second writes into a buffer of that size.
// The result is then cut to `limit` characters. A null format, a formatting error and an empty
// result all give an empty path, which `walk` answers with the root element.
std::string vformat(size_t limit, const char *format, va_list ap) {
  if (!format)
    return {};
  // A `va_list` is used up by the call that reads it, so the measuring pass works on a copy and
  // leaves `ap` for the second pass.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0)
    return {};
  // The extra byte is for the terminator that `vsnprintf` writes; it is left out of the returned
  // string.
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  std::string s(buf.data(), static_cast<size_t>(n));
  if (s.size() > limit)
    s.resize(limit);
  return s;
}

bool name_is(const xmlNode *node, std::string_view name) {
  if (!node->name)
    return false;
  const char *n = reinterpret_cast<const char *>(node->name);
  return std::string_view(n) == name;
}

// `name` is a view into the caller's path text, so that text must outlive the component.
struct Component {
  std::string_view name;
  long ordinal = 1; // 1-based; 0 means the component can match nothing
};

// Splits "name[k]" into the name and the ordinal k + 1 ("name" gives 1).
Component extract_array_specifier(std::string_view comp) {
  Component c;
  size_t open = comp.find('[');
  if (open == std::string_view::npos) {
    c.name = comp;
    return c;
  }
  c.name = comp.substr(0, open);
  std::string_view rest = comp.substr(open + 1);
  size_t close = rest.find(']');
  // Without a closing bracket this takes the whole remainder, but `ok` below is false in that case
  // and the digits go unused.
  std::string_view digits = rest.substr(0, close);
  long index = -1;
  // The bracket must close at the very end and hold digits only. For "side[1]", `rest` is "1]" and
  // `close` is 1, so 1 + 1 equals its size and the index is accepted; "side[]", "side[-1]" and
  // "side[1]x" are refused.
  bool ok =
      close != std::string_view::npos && close + 1 == rest.size() && !digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (ok) {
    // Too many digits make `from_chars` report a range error. LONG_MAX itself is refused as well,
    // because adding 1 to it below would overflow.
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    ok = ec == std::errc() && index < LONG_MAX;
  }
  // A malformed index becomes ordinal 0, so the path names nothing instead of quietly falling back
  // to the first match.
  c.ordinal = ok ? index + 1 : 0;
  return c;
}

// Cuts at each dot and keeps empty pieces: "a..b" gives "a", "" and "b", and an empty path gives
// one empty piece. The result thus has at least one entry, which `parts[0]` and `parts.back()`
// elsewhere depend on. The pieces are views into `path`.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    parts.push_back(
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return parts;
}

// Counts only element children with the wanted name, so whitespace text and differently named
// siblings do not shift the index. For "reflector[1]" the ordinal is 2 and the second `reflector`
// is returned; null means there are too few.
const xmlNode *find_child(const xmlNode *parent, const Component &c) {
  if (c.ordinal < 1)
    return nullptr;
  long count = 0;
  for (const xmlNode *child = parent->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !name_is(child, c.name))
      continue;
    if (++count == c.ordinal)
      return child;
  }
  return nullptr;
}

// Walks the path from the root; `skip_last` leaves the last component (an
// attribute name) out of the walk. Null when the path names no element.
const xmlNode *walk(const xmlDoc *doc, const std::vector<std::string_view> &parts, bool skip_last) {
  if (!doc)
    return nullptr;
  const xmlNode *node = xmlDocGetRootElement(const_cast<xmlDoc *>(doc));
  if (!node || parts.empty())
    return node;
  // The first component is compared whole, without taking an index apart, so a root name followed
  // by "[0]" does not count as the root's name.
  if (!name_is(node, parts[0]))
    return node; // the root answers for a path that does not start with it
  // With `skip_last` and a single component, `end` is 0 and the loop does not run, so the root is
  // returned. That is how a bare attribute name reaches the root's own attributes.
  size_t end = parts.size() - (skip_last ? 1 : 0);
  for (size_t i = 1; i < end && node; ++i)
    node = find_child(node, extract_array_specifier(parts[i]));
  return node;
}

// Adds only as much as still fits, so `out` does not grow past `kMaxText` however many nodes
// contribute.
void append_capped(std::string &out, const xmlChar *text) {
  if (!text || out.size() >= kMaxText)
    return;
  const char *t = reinterpret_cast<const char *>(text);
  size_t room = kMaxText - out.size();
  out.append(t, std::min(room, std::strlen(t)));
}

// Text and CDATA of a node list; internal entities are followed (their
// replacement text), external ones are never loaded and contribute nothing.
// `budget` bounds the nodes visited, so that nested entities that expand to
// nothing cannot make the walk exponential.
void collect_text(const xmlDoc *doc, const xmlNode *node, std::string &out, int depth,
                  long &budget) {
  // Moves along siblings and does not descend into child elements: "x<b>y</b>z" yields "xz". `out`
  // and `budget` are shared with the recursive calls, so both limits hold for the whole text and
  // not per entity.
  for (; node && out.size() < kMaxText && budget > 0; node = node->next, --budget) {
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      append_capped(out, node->content);
      break;
    case XML_ENTITY_REF_NODE: {
      // Stops entities that refer to each other in a long chain or a circle from recursing without
      // end.
      if (depth >= kMaxEntityDepth)
        break;
      xmlEntity *ent = xmlGetDocEntity(const_cast<xmlDoc *>(doc), node->name);
      if (!ent || (ent->etype != XML_INTERNAL_GENERAL_ENTITY &&
                   ent->etype != XML_INTERNAL_PREDEFINED_ENTITY))
        break;
      // The parsed node list is preferred because references nested in it can be followed in turn.
      // Raw content is used only if it holds no '&', so an unexpanded reference is not handed out
      // as text.
      if (ent->children)
        collect_text(doc, ent->children, out, depth + 1, budget);
      else if (ent->content && !std::strchr(reinterpret_cast<const char *>(ent->content), '&'))
        append_capped(out, ent->content);
      break;
    }
    default:
      break;
    }
  }
}

// Needs a non-null node. Each call starts with a fresh node budget, so one costly element does not
// shorten the text of the next.
std::string element_text(const xmlDoc *doc, const xmlNode *node) {
  std::string out;
  long budget = kMaxNodes;
  collect_text(doc, node->children, out, 0, budget);
  return out;
}

// Result text of the getters: one per thread, overwritten by every call.
thread_local std::string g_result;

const char *set_result(std::optional<std::string> value) {
  g_result = value ? std::move(*value) : std::string(kUnsetString);
  return g_result.c_str();
}

// Reads a leading integer and ignores what follows: "28.1 estimated" gives 28. Leading whitespace
// and one sign are accepted, text without digits gives 0, and values out of range are clamped to
// the limits of `Int`.
template <typename Int> Int text_to_integer(std::string_view text, Int unset) {
  if (text == kUnsetString)
    return unset;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // The digits are read unsigned and the sign is applied afterwards. An unsigned `from_chars`
  // accepts no minus, so a second sign, as in "+-5", ends up as 0.
  unsigned long long magnitude = 0;
  auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
  if (ec == std::errc::invalid_argument)
    return 0;
  constexpr unsigned long long max =
      static_cast<unsigned long long>(std::numeric_limits<Int>::max());
  // The negative side reaches one further than the positive one. With a 32-bit `int`, 2147483648
  // is clamped to 2147483647, but -2147483648 is accepted as it is.
  if (ec == std::errc::result_out_of_range || magnitude > max + (negative ? 1 : 0))
    return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  // A magnitude of `max + 1` does not fit in `Int` before negation, so the minimum is returned
  // directly.
  if (negative)
    return magnitude == max + 1 ? std::numeric_limits<Int>::min() : -static_cast<Int>(magnitude);
  return static_cast<Int>(magnitude);
}

} // namespace

// ---- loading ----------------------------------------------------------------

xmlDoc *xml_load_memory(const char *text, size_t size) {
  if (!text)
    return nullptr;
  return parse_buffer(text, size, "memory.xml");
}

xmlDoc *xml_load_file(const char *file_name) {
  if (!file_name || !*file_name)
    return nullptr;
  // The file is read here rather than by the parser, so that a name is only
  // ever a local path (never a URL) and nothing else is opened.
  // Nor a pipe, a device or a socket: opening one could wait for ever.
  if (is_special_file(file_name))
    return nullptr;
  // Binary mode passes the bytes on unchanged, so they still match the encoding the document
  // declares.
  std::ifstream in(file_name, std::ios::binary);
  if (!in)
    return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is expected here; `bad()` singles out a real read error, which
  // would otherwise leave a shortened text to parse.
  if (in.bad())
    return nullptr;
  return parse_buffer(text.data(), text.size(), file_name);
}

// ---- stateless forms ----------------------------------------------------------

std::string xml_element_text(const xmlDoc *doc, const xmlNode *node) {
  // A null node gives an empty string here, whereas `xml_find_string` reports a missing element as
  // `nullopt`.
  return node ? element_text(doc, node) : std::string();
}

// `nullopt` means there is no such attribute; one that is present but empty gives an empty string.
// `node` must be an element, since `properties` is read from it without a type check.
std::optional<std::string> xml_element_attribute(const xmlDoc *doc, const xmlNode *node,
                                                 std::string_view name) {
  if (!node)
    return std::nullopt;
  for (const xmlAttr *a = node->properties; a; a = a->next) {
    if (a->name && std::string_view(reinterpret_cast<const char *>(a->name)) == name) {
      std::string out;
      long budget = kMaxNodes;
      // libxml2 keeps an attribute's value as a list of child nodes that may include entity
      // references, so it is gathered in the same way as element text.
      collect_text(doc, a->children, out, 0, budget);
      return out;
    }
  }
  return std::nullopt;
}

std::optional<std::string> xml_find_string(const xmlDoc *doc, std::string_view path) {
  const xmlNode *node = walk(doc, split_path(path), false);
  if (!node)
    return std::nullopt;
  return element_text(doc, node);
}

std::optional<std::string> xml_find_attribute(const xmlDoc *doc, std::string_view path) {
  // The last component is the attribute name, taken literally, and the others lead to its element.
  // "corner_reflectors.reflector[1].id" walks to the second `reflector` and reads `id`. If the
  // walk finds nothing, `xml_element_attribute` turns the null node into `nullopt`.
  auto parts = split_path(path);
  return xml_element_attribute(doc, walk(doc, parts, true), parts.back());
}

// Counts direct child elements of any name, not only those sharing one name. In the self-test
// document, "corner_reflectors" has one `count` and three `reflector` children, which gives 4. A
// path that names nothing gives 0, the same as an element without children.
int xml_find_children_count(const xmlDoc *doc, std::string_view path) {
  const xmlNode *node = walk(doc, split_path(path), false);
  if (!node)
    return 0;
  int count = 0;
  for (const xmlNode *child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE)
      ++count;
  return count;
}

// Follows the integer conversion in its treatment of whitespace, sign and trailing text, but
// answers NaN for the unset text. NaN compares unequal even to itself, so callers must test with
// `isnan`.
double xml_text_to_double(std::string_view text) {
  if (text == kUnsetString)
    return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // The floating-point `from_chars` accepts a minus of its own, so without this test "+-5" would
  // come out as -5.
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    return 0.0; // a second sign: no number
  double value = 0.0;
  auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (ec == std::errc::invalid_argument)
    return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; tell overflow from underflow by the
    // exponent's sign.
    std::string_view num(text.data() + i, static_cast<size_t>(p - (text.data() + i)));
    // On a range error `p` still marks the end of the number, so `num` is exactly the text
    // matched. "1e-999" has a minus after the 'e' and becomes 0, while "1e999" becomes infinity.
    size_t e = num.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

int xml_text_to_int(std::string_view text) {
  return text_to_integer<int>(text, kUnsetInt);
}

long xml_text_to_long(std::string_view text) {
  return text_to_integer<long>(text, kUnsetInt);
}

// ---- getters with the shared result ------------------------------------------

const char *xml_get_string_value(xmlDoc *doc, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string path = vformat(kMaxLongPath, format, ap);
  va_end(ap);
  return set_result(xml_find_string(doc, path));
}

const char *xml_get_string_attribute(xmlDoc *doc, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string path = vformat(kMaxShortPath, format, ap);
  va_end(ap);
  return set_result(xml_find_attribute(doc, path));
}

#define QOR_XML_NUMBER_GETTER(function, type, find, convert)                                       \
  type function(xmlDoc *doc, const char *format, ...) {                                            \
    va_list ap;                                                                                    \
    va_start(ap, format);                                                                          \
    std::string path = vformat(kMaxShortPath, format, ap);                                         \
    va_end(ap);                                                                                    \
    return convert(set_result(find(doc, path)));                                                   \
  }

QOR_XML_NUMBER_GETTER(xml_get_double_value, double, xml_find_string, xml_text_to_double)
QOR_XML_NUMBER_GETTER(xml_get_int_value, int, xml_find_string, xml_text_to_int)
QOR_XML_NUMBER_GETTER(xml_get_long_value, long, xml_find_string, xml_text_to_long)
QOR_XML_NUMBER_GETTER(xml_get_double_attribute, double, xml_find_attribute, xml_text_to_double)
QOR_XML_NUMBER_GETTER(xml_get_int_attribute, int, xml_find_attribute, xml_text_to_int)
QOR_XML_NUMBER_GETTER(xml_get_long_attribute, long, xml_find_attribute, xml_text_to_long)

#undef QOR_XML_NUMBER_GETTER

int xml_get_children_count(xmlDoc *doc, const char *format, ...) {
  // The count goes straight back to the caller, so this call leaves the shared result text
  // untouched.
  va_list ap;
  va_start(ap, format);
  std::string path = vformat(kMaxLongPath, format, ap);
  va_end(ap);
  return xml_find_children_count(doc, path);
}

int xml_get_element_exists(xmlDoc *doc, const char *path) {
  if (!path)
    return 0;
  std::string p(path);
  if (p.size() > kMaxShortPath)
    p.resize(kMaxShortPath);
  // Unlike the getters, a path that does not start at the root names nothing.
  auto parts = split_path(p);
  // A null document is treated like a missing root. Checking the name first matters because `walk`
  // would answer a foreign path with the root and so report it as existing.
  const xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root || !name_is(root, parts[0]))
    return 0;
  return walk(doc, parts, false) ? 1 : 0;
}

// ---- self-test ------------------------------------------------------------------

namespace {

// The data covers the edge cases queried below: a number followed by a word, an empty `name`, a
// reflector with a single `side`, and one with neither `rcs` nor `sides`.
const char kTestDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<corner_reflectors>
  <count>3</count>
  <reflector id="CR1" kind="trihedral">
    <name>Delta Junction</name>
    <latitude units="degrees">63.9542</latitude>
    <longitude units="degrees">-145.7203</longitude>
    <rcs units="dBm2">33.50</rcs>
    <sides>
      <side length="2.44">north</side>
      <side length="2.45">east</side>
    </sides>
  </reflector>
  <reflector id="CR2" kind="dihedral">
    <name>Poker Flat</name>
    <latitude units="degrees">65.1167</latitude>
    <longitude units="degrees">-147.4333</longitude>
    <rcs units="dBm2">28.1 estimated</rcs>
    <sides>
      <side length="1.8">west</side>
    </sides>
  </reflector>
  <reflector id="CR3" kind="trihedral">
    <name></name>
  </reflector>
</corner_reflectors>
)";

// Tallies of the self-test's lookups.
int g_selftest_ok = 0;
// Any count above zero makes `xml_test` exit with status 1.
int g_selftest_failed = 0;

int tally(bool same) {
  ++(same ? g_selftest_ok : g_selftest_failed);
  return same ? 1 : 0;
}

int report_text(const char *key, const char *expected, const std::string &got) {
  const bool same = got == expected;
  if (!same)
    std::printf("WRONG!  for key: %s\n  Expected: %s\n       Got: %s\n", key, expected,
                got.c_str());
  return tally(same);
}

int report_double(const char *key, double expected, double got) {
  // Two NaNs count as equal so that an expected unset value can be checked. If only one side is
  // NaN, the difference is NaN, the comparison is false and the lookup counts as failed.
  const bool same =
      (std::isnan(got) && std::isnan(expected)) || std::fabs(got - expected) < 0.00001;
  if (!same)
    std::printf("WRONG!  for key: %s\n  Expected: %f\n       Got: %f\n", key, expected, got);
  return tally(same);
}

} // namespace

int test_string(xmlDoc *doc, const char *key, const char *expected) {
  // The key is passed as an argument to "%s", so a percent sign inside it is not read as a
  // conversion.
  return report_text(key, expected, xml_get_string_value(doc, "%s", key));
}

int test_string2(xmlDoc *doc, const char *format, int index, const char *expected) {
  // The key is formatted here and not in the getter, because the report needs the finished text
  // too. `format` must contain exactly the one integer conversion.
  char key[kMaxShortPath + 1];
  std::snprintf(key, sizeof key, format, index);
  return report_text(key, expected, xml_get_string_value(doc, "%s", key));
}

int test_string3(xmlDoc *doc, const char *format, int index1, int index2, const char *expected) {
  char key[kMaxShortPath + 1];
  std::snprintf(key, sizeof key, format, index1, index2);
  return report_text(key, expected, xml_get_string_value(doc, "%s", key));
}

int test_string_attr(xmlDoc *doc, const char *key, const char *expected) {
  return report_text(key, expected, xml_get_string_attribute(doc, "%s", key));
}

int test_int(xmlDoc *doc, const char *key, int expected) {
  const int got = xml_get_int_value(doc, "%s", key);
  if (got != expected)
    std::printf("WRONG!  for key: %s\n  Expected: %d\n       Got: %d\n", key, expected, got);
  return tally(got == expected);
}

int test_double(xmlDoc *doc, const char *key, double expected) {
  return report_double(key, expected, xml_get_double_value(doc, "%s", key));
}

int test_double_attr(xmlDoc *doc, const char *key, double expected) {
  return report_double(key, expected, xml_get_double_attribute(doc, "%s", key));
}

// Writes the sample document to test.xml in the current directory, replacing any file of that
// name, loads it back and compares lookups with known answers. It ends the process through
// `std::exit`, so nothing after a call to it runs.
void xml_test(void) {
  const char *name = "test.xml";
  FILE *fp = std::fopen(name, "w");
  if (!fp)
    qorPrintError("Failed to open test.xml.\n");
  bool written = std::fputs(kTestDocument, fp) >= 0;
  // `fclose` comes first in the expression so that the file is closed even after a failed write.
  // Its result counts because buffered data may not reach the disk until then.
  written = std::fclose(fp) == 0 && written;
  xmlDoc *doc = written ? xml_load_file(name) : nullptr;
  if (!doc) {
    std::remove(name);
    qorPrintError("Could not read 'test.xml'\n");
  }

  g_selftest_ok = g_selftest_failed = 0;
  const double unset = std::numeric_limits<double>::quiet_NaN();
  test_string(doc, "corner_reflectors.reflector.name", "Delta Junction");
  test_string2(doc, "corner_reflectors.reflector[%d].name", 1, "Poker Flat");
  test_string2(doc, "corner_reflectors.reflector[%d].name", 2, "");
  test_string2(doc, "corner_reflectors.reflector[%d].name", 3, "???");
  test_string(doc, "corner_reflectors.reflector.nickname", "???");
  test_string3(doc, "corner_reflectors.reflector[%d].sides.side[%d]", 0, 1, "east");
  test_string3(doc, "corner_reflectors.reflector[%d].sides.side[%d]", 1, 1, "???");
  test_string_attr(doc, "corner_reflectors.reflector[1].id", "CR2");
  test_string_attr(doc, "corner_reflectors.reflector.kind", "trihedral");
  test_string_attr(doc, "corner_reflectors.reflector.colour", "???");
  test_string_attr(doc, "corner_reflectors.reflector.latitude.units", "degrees");
  test_int(doc, "corner_reflectors.count", 3);
  // The text is "28.1 estimated": the integer conversion stops at the point, the double conversion
  // further down at the blank.
  test_int(doc, "corner_reflectors.reflector[1].rcs", 28);
  test_int(doc, "corner_reflectors.reflector[7].rcs", kUnsetInt);
  test_double(doc, "corner_reflectors.reflector.latitude", 63.9542);
  test_double(doc, "corner_reflectors.reflector[1].rcs", 28.1);
  test_double(doc, "corner_reflectors.reflector.elevation", unset);
  test_double_attr(doc, "corner_reflectors.reflector.sides.side[1].length", 2.45);
  test_double_attr(doc, "corner_reflectors.reflector.sides.side[4].length", unset);

  std::printf("Number ok: %d\n", g_selftest_ok);
  if (g_selftest_failed)
    std::printf("**** Not all tests passed!\n**** Number of failures: %d\n", g_selftest_failed);
  std::fflush(stdout);
  xmlFreeDoc(doc);
  std::remove(name);
  std::exit(g_selftest_failed ? 1 : 0);
}

namespace {

// Length of the UTF-8 sequence at text[i] that XML 1.0 can carry, or 0
// (overlong forms, surrogates, values past U+10FFFF, U+FFFE and U+FFFF).
std::size_t xml_utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // Control characters count as valid here; `xml_escape_text` filters them out before it calls.
  if (c < 0x80)
    return 1;
  std::size_t n;
  unsigned cp;
  // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so the
  // accepted lead bytes leave them out.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    // Each continuation byte adds six bits. For C3 A9, `cp` starts at 3 and becomes 0xC0 | 0x29,
    // which is 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF)
    return 0;
  return n;
}

} // namespace

// Each step either emits a reference, copies one whole valid character or emits the replacement
// for a single byte. Ampersands are escaped unconditionally, so text that already contains
// references is escaped a second time.
std::string xml_escape_text(std::string_view text, const XmlEscapeRules &rules) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const char *reference = nullptr;
    switch (c) {
    case '&':
      reference = "&amp;";
      break;
    case '<':
      reference = "&lt;";
      break;
    case '>':
      reference = "&gt;";
      break;
    case '"':
      // A null reference lets the quote fall through to the plain copy below.
      reference = rules.quotes ? "&quot;" : nullptr;
      break;
    case '\'':
      reference = rules.quotes ? "&apos;" : nullptr;
      break;
    case '\n':
      // If the rule is null, the line feed falls through to the control-character test and becomes
      // the replacement; the same holds for a carriage return.
      reference = rules.line_feed;
      break;
    case '\r':
      reference = rules.carriage_return;
      // Steps over the carriage return here; the line feed is then consumed by the `++i` further
      // down, so the pair yields one output.
      if (rules.crlf_as_one && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      break;
    case '\t':
      reference = "\t";
      break;
    default:
      break;
    }
    if (reference) {
      out += reference;
      ++i;
      continue;
    }
    // Tab and the line breaks with a rule were handled above; the remaining control characters and
    // DEL get length 0 and are replaced.
    const std::size_t n =
        static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? 0 : xml_utf8_length(text, i);
    if (n == 0) {
      out += rules.replacement;
      // Advances by one byte only, so a broken sequence gives one replacement per bad byte and
      // scanning resumes at the next valid character.
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}
