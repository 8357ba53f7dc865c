// GeoTIFF file names and the ArcGIS / IMAGINE ".aux" side files (IMAGINE's
// hierarchical file architecture) that carry the projection of some GeoTIFFs.
//
// Every value of a side file is little-endian and every offset absolute. The
// readers never trust a count or an offset of the file: reads past the end of
// the file give zero bytes, no allocation is sized by a count from the file,
// the node tree is walked with a stack of its own and a record of the nodes
// already seen, and the dictionary is parsed in place, its nesting bounded.

#include "arcgis_aux.h"

#include "tiff_rows_internal.h"

#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr double kR2D = 57.29577951308232;
constexpr int kMaxObjects = 64; // slots; the 64th object is refused
constexpr int kMaxItems = 64;   // slots; the 64th item is refused
constexpr std::size_t kNodeSize = 124;
// A dictionary is a few kilobytes; a longer text is a damaged file.
constexpr std::size_t kMaxDictionary = 16u << 20;

// ---- file access --------------------------------------------------------------------------

struct FileCloser {
  void operator()(FILE *f) const {
    if (f)
      fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads n bytes at an absolute position; bytes past the end of the file (or
// at a negative position) read as zero.
void read_at(FILE *f, int64_t pos, void *out, std::size_t n) {
  if (pos < 0 || fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) {
    std::memset(out, 0, n);
    return;
  }
  DHFAfread(out, static_cast<int>(n), f);
}

int32_t le_i32(const unsigned char *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
uint32_t le_u32(const unsigned char *p) {
  return static_cast<uint32_t>(le_i32(p));
}
uint16_t le_u16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t read_i32(FILE *f, int64_t pos) {
  unsigned char b[4];
  read_at(f, pos, b, 4);
  return le_i32(b);
}
uint32_t read_u32(FILE *f, int64_t pos) {
  unsigned char b[4];
  read_at(f, pos, b, 4);
  return le_u32(b);
}
uint16_t read_u16(FILE *f, int64_t pos) {
  unsigned char b[2];
  read_at(f, pos, b, 2);
  return le_u16(b);
}
double le_f64(const unsigned char *b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | b[i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
float le_f32(const unsigned char *b) {
  const uint32_t v = le_u32(b);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
double read_f64(FILE *f, int64_t pos) {
  unsigned char b[8];
  read_at(f, pos, b, 8);
  return le_f64(b);
}

// Seeks to an absolute offset; a position that cannot be reached leaves the
// stream at its end, so that what follows reads as zero.
void seek_to(FILE *f, int64_t offset) {
  if (offset < 0 || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
    fseeko(f, 0, SEEK_END);
}

// ---- dictionary --------------------------------------------------------------------------

// IMAGINE's own dictionaries nest an object or two inside an item; a text
// that nests deeper than this is not a dictionary and is refused.
constexpr int kMaxNesting = 32;

// Who reads a dictionary: the file it came from (null when the caller gave
// only the text) and whether the plain warnings are printed (a check that is
// followed by a second, filling pass stays quiet).
struct ParseContext {
  const char *source = nullptr;
  bool warn = true;
};

// A dictionary that cannot be parsed ends the process, naming the side file
// when the text came from one, and what is wrong with it.
[[noreturn]] void refuse_dictionary(const ParseContext &ctx, const std::string &cause) {
  if (ctx.source)
    qorPrintError("The data dictionary of the ArcGIS metadata (.aux) file %s %s.\n", ctx.source,
                  cause.c_str());
  qorPrintError("The ArcGIS metadata (.aux) data dictionary %s.\n", cause.c_str());
}

[[noreturn]] void refuse_nesting(const ParseContext &ctx) {
  refuse_dictionary(ctx,
                    "nests its objects more than " + std::to_string(kMaxNesting) + " levels deep");
}

// A data-type character as a message shows it.
std::string shown_type(char type) {
  const auto c = static_cast<unsigned char>(type);
  if (c == 0)
    return "none (the text ends there)";
  char text[16];
  if (std::isprint(c))
    std::snprintf(text, sizeof text, "'%c'", type);
  else
    std::snprintf(text, sizeof text, "byte 0x%02x", c);
  return text;
}

// One item of a dictionary object.
struct Item {
  std::string name;
  char type = 0;
  char indirection = ' ';
  int32_t count = 0;
  std::vector<std::string> enum_names;
  std::vector<Item> nested;
  std::string defined_type;
};

// The text after the '{' at `at` up to the brace that closes it (or the end
// of the text), as a view into the text; `end` gets the position after the
// closing brace.
std::string_view braced_text(std::string_view text, std::size_t at, std::size_t &end) {
  int depth = 0;
  std::size_t i = at;
  for (; i < text.size(); ++i) {
    if (text[i] == '{')
      ++depth;
    else if (text[i] == '}' && --depth == 0)
      break;
  }
  end = i < text.size() ? i + 1 : text.size();
  return text.substr(at + 1, (i < text.size() ? i : text.size()) - at - 1);
}

// The name after a closing brace, up to the next ','; pos moves past the ','.
std::string_view object_name(std::string_view text, std::size_t &pos) {
  const std::size_t comma = text.find(',', pos);
  const std::size_t stop = comma == std::string_view::npos ? text.size() : comma;
  const std::string_view name = text.substr(pos, stop - pos);
  pos = comma == std::string_view::npos ? text.size() : comma + 1;
  return name;
}

// One object of a dictionary text, as views into the text.
struct ObjectView {
  std::string_view body; // between the outer braces
  std::string_view name;
};

// The next object at or after `pos`; false when no '{' is left. An object
// without a name ends the process.
bool next_object(std::string_view text, std::size_t &pos, ObjectView &object,
                 const ParseContext &ctx) {
  const std::size_t open = text.find('{', pos);
  if (open == std::string_view::npos)
    return false;
  std::size_t end = 0;
  object.body = braced_text(text, open, end);
  const std::size_t comma = text.find(',', end);
  if (comma == std::string_view::npos || comma <= end)
    refuse_dictionary(ctx, "has an object without a name after its closing brace (an invalid "
                           "data dictionary record)");
  object.name = text.substr(end, comma - end);
  pos = comma + 1;
  return true;
}

std::string cut(std::string_view text, std::size_t at_most) {
  return std::string(text.substr(0, std::min(text.size(), at_most)));
}

// Splits an object's text (in place: nested objects are views into it) into
// its items, into `items` when given, else only checking it; an item of
// type 'x' nests the object it defines one level deeper than `depth`.
// Returns the number of items.
int parse_items(std::string_view object, std::vector<Item> *items, int depth,
                const ParseContext &ctx) {
  if (object.empty())
    refuse_dictionary(ctx, "has an object without items (an empty object string)");
  std::size_t p = 0;
  const std::size_t n = object.size();
  const int shown = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
  auto skip_to_digit = [&] {
    while (p < n && !isdigit(static_cast<unsigned char>(object[p])))
      ++p;
  };
  auto digits = [&] {
    long long v = 0;
    while (p < n && isdigit(static_cast<unsigned char>(object[p]))) {
      if (v < 1000000000)
        v = v * 10 + (object[p] - '0');
      ++p;
    }
    return static_cast<int32_t>(v);
  };
  int count = 0;
  while (p < n) {
    skip_to_digit();
    if (p >= n)
      break; // trailing text without another item
    Item item;
    item.count = digits();
    if (p < n)
      ++p; // the ':'
    if (p < n && (object[p] == '*' || object[p] == 'p'))
      item.indirection = object[p++];
    const char type = p < n ? object[p] : '\0';
    if (!validDataType(type))
      refuse_dictionary(ctx,
                        "has an item of an invalid or unsupported data type: " + shown_type(type));
    item.type = type;
    ++p;
    if (type == 'o') {
      const std::size_t comma = object.find(',', p);
      const std::size_t stop = comma == std::string_view::npos ? n : comma;
      if (stop <= p)
        refuse_dictionary(ctx, "has an item of a predefined type without the type's name");
      if (items)
        item.defined_type = object.substr(p, stop - p);
      p = comma == std::string_view::npos ? n : comma + 1;
    } else if (type == 'x') {
      const std::size_t open = object.find('{', p);
      if (open != std::string_view::npos) {
        if (depth >= kMaxNesting)
          refuse_nesting(ctx);
        std::size_t end = 0;
        const std::string_view nested = braced_text(object, open, end);
        p = end;
        const std::string_view name = object_name(object, p);
        parse_items(nested, items ? &item.nested : nullptr, depth + 1, ctx);
        if (items)
          item.defined_type = name;
      }
    } else if (type == 'e') {
      if (p < n && !isdigit(static_cast<unsigned char>(object[p])))
        skip_to_digit();
      const int32_t members = digits();
      if (members <= 0)
        refuse_dictionary(ctx, "has an enum type with no members");
      if (p < n)
        ++p; // the ':'
      for (int32_t e = 0; e < members; ++e) {
        const std::size_t comma = object.find(',', p);
        const std::size_t stop = comma == std::string_view::npos ? n : comma;
        if (stop <= p)
          refuse_dictionary(ctx, "has an enum type with an empty element name");
        if (items)
          item.enum_names.push_back(cut(object.substr(p, stop - p), 63));
        p = comma == std::string_view::npos ? n : comma + 1;
      }
    }
    // The item name runs to the next '}' or ','.
    const std::size_t stop = object.find_first_of("},", p);
    const std::size_t end = stop == std::string_view::npos ? n : stop;
    if (end <= p) {
      if (ctx.warn)
        qorPrintWarning("%s%s has an item without a name; it is read as \"???\".\n"
                        "The object:\n\n\"%.*s\"\n",
                        ctx.source ? "The data dictionary of the ArcGIS metadata (.aux) file "
                                   : "The ArcGIS metadata (.aux) data dictionary",
                        ctx.source ? ctx.source : "", shown, object.data());
      if (items)
        item.name = "???";
    } else if (items) {
      item.name = cut(object.substr(p, end - p), 63);
    }
    p = stop == std::string_view::npos ? n : stop + 1;
    if (items)
      items->push_back(std::move(item));
    if (++count >= kMaxItems)
      refuse_dictionary(ctx, "has an object of " + std::to_string(kMaxItems) +
                                 " or more items (too many items in a data dictionary "
                                 "object); at most " +
                                 std::to_string(kMaxItems - 1) + " are read");
  }
  return count;
}

// The dictionary text at its offset: to the first zero byte or the end of
// the file, cut after the end mark ",." (a warning when there is none).
std::string read_dictionary(FILE *f, int64_t offset) {
  std::string text;
  if (offset >= 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
    int c;
    while (text.size() < kMaxDictionary && (c = fgetc(f)) != EOF && c != 0)
      text.push_back(static_cast<char>(c));
  }
  const std::size_t end_mark = text.find(",.");
  if (end_mark != std::string::npos && end_mark > 0)
    text.resize(end_mark + 2);
  else
    qorPrintWarning("ArcGIS metadata (.aux) file's data dictionary may be\n"
                    "corrupt.  Dictionary is not properly terminated.\n");
  return text;
}

// Checks a dictionary text as the parse does, allocating nothing: first
// its objects (as many objects as `slots` ends the process, one slot staying
// for the empty end of the table), then, with `items`, the items of each.
// Returns the number of objects.
int check_dictionary(std::string_view text, int slots, bool items, const ParseContext &ctx) {
  std::size_t pos = 0;
  ObjectView object;
  int count = 0;
  while (next_object(text, pos, object, ctx))
    if (++count >= slots)
      refuse_dictionary(ctx, "holds " + std::to_string(slots) +
                                 " or more objects (too many data type objects); at most " +
                                 std::to_string(slots - 1) + " are read");
  if (items) {
    pos = 0;
    while (next_object(text, pos, object, ctx))
      parse_items(object.body, nullptr, 0, ctx);
  }
  return count;
}

// Copies a text into a fixed field, cut to fit.
template <std::size_t N> void put_text(char (&field)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void to_hfa_item(const Item &from, hfa_dictionary_item &to) {
  to = hfa_dictionary_item{};
  to.number = from.count;
  to.indirection = from.indirection;
  put_text(to.name, from.name);
  to.dataType = from.type;
  if (from.type == 'x')
    put_text(to.definedTypeName, from.defined_type);
  if (from.type == 'o')
    put_text(to.predefinedTypeName, from.defined_type);
  if (!from.enum_names.empty()) {
    to.numEnums = static_cast<int>(from.enum_names.size());
    to.enumNames = static_cast<char(*)[64]>(CALLOC(from.enum_names.size(), 64));
    for (std::size_t i = 0; i < from.enum_names.size(); ++i)
      put_text(to.enumNames[i], from.enum_names[i]);
  }
  if (from.type == 'x') {
    // Room for the nested items the object has (at least one).
    to.nestedItems = static_cast<hfa_dictionary_item *>(
        CALLOC(std::max<std::size_t>(from.nested.size(), 1), sizeof(hfa_dictionary_item)));
    to.numNestedItems = static_cast<int>(from.nested.size());
    for (std::size_t i = 0; i < from.nested.size(); ++i)
      to_hfa_item(from.nested[i], to.nestedItems[i]);
  }
}

// Splits an object's text into the caller's items: checked first, so that a
// refused text leaves nothing allocated, then parsed and copied.
int fill_items(std::string_view body, hfa_dictionary_item *out) {
  parse_items(body, nullptr, 0, ParseContext{nullptr, false});
  std::vector<Item> parsed;
  const int n = parse_items(body, &parsed, 0, ParseContext{});
  for (int k = 0; k < n; ++k)
    to_hfa_item(parsed[static_cast<std::size_t>(k)], out[k]);
  return n;
}

// Fills the table with the objects' texts and names (and their items when
// `items` is set); the slot after the last is emptied. The whole text is
// checked before anything is allocated.
int fill_objects(const char *dictionary, hfa_dictionary_object *objects, int capacity, bool items) {
  QOR_REQUIRE(objects && capacity > 0, "The dictionary table has no slots.\n");
  const int slots = std::min(capacity, kMaxObjects);
  const std::string_view text = dictionary ? dictionary : "";
  const int n = check_dictionary(text, slots, items, ParseContext{nullptr, false});
  std::size_t pos = 0;
  for (int i = 0; i <= n && i < capacity; ++i) {
    hfa_dictionary_object &o = objects[i];
    o.numItems = 0;
    o.objectString[0] = '\0';
    o.name[0] = '\0';
    o.prev = i > 0 ? &objects[i - 1] : nullptr;
    o.next = nullptr;
    if (i > 0)
      objects[i - 1].next = i < n ? &o : nullptr;
    if (i == n)
      break;
    ObjectView object;
    next_object(text, pos, object, ParseContext{nullptr, false});
    put_text(o.objectString, object.body);
    put_text(o.name, object.name);
    if (items)
      o.numItems = fill_items(object.body, o.items);
  }
  return n;
}

const char *type_name(char type) {
  static const struct {
    char code;
    const char *name;
  } kTypes[] = {{'1', "EMIF_T_U1"},       {'2', "EMIF_T_U2"},         {'4', "EMIF_T_U4"},
                {'C', "EMIF_T_CHAR"},     {'c', "EMIF_T_UCHAR"},      {'S', "EMIF_T_SHORT"},
                {'s', "EMIF_T_USHORT"},   {'e', "EMIF_T_ENUM"},       {'L', "EMIF_T_LONG"},
                {'l', "EMIF_T_ULONG"},    {'t', "EMIF_T_TIME"},       {'f', "EMIF_T_FLOAT"},
                {'d', "EMIF_T_DOUBLE"},   {'m', "EMIF_T_COMPLEX"},    {'M', "EMIF_T_DCOMPLEX"},
                {'b', "EMIF_T_BASEDATA"}, {'o', "EMIF_T_PREDEFINED"}, {'x', "EMIF_T_DEFINED"}};
  for (const auto &t : kTypes)
    if (t.code == type)
      return t.name;
  return "Undefined type";
}

const char *or_none(const char *text) {
  return text && *text ? text : "none";
}

// ---- node tree ---------------------------------------------------------------------------

// Depth-first search for a node whose type begins with `type`: the node
// before its children, its children before its later siblings. The walk
// keeps its own stack (a tree may be as deep as the file is long) and
// passes over a node it has met before (a damaged file may link in a
// circle). A first child with a previous sibling marks a file of another
// layout: the rest of that child's parent's siblings are not searched.
// `source` names the file in the warning (null: not known).
bool find_node(FILE *f, const hfa_node &start, const char *type, hfa_node &found,
               const char *source) {
  const std::size_t len = std::strlen(type);
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> resume; // next siblings of the nodes whose children are searched
  hfa_node node = start;
  for (;;) {
    if (std::strncmp(node.type, type, len) == 0) {
      found = node;
      return true;
    }
    bool abandon = false;
    if (node.child != 0 && seen.insert(node.child).second) {
      hfa_node child;
      GetNode(f, node.child, &child);
      if (child.prev == 0) {
        resume.push_back(node.next);
        node = child;
        continue;
      }
      qorPrintWarning("The ArcGIS metadata (.aux) file%s%s has a first child node with a\n"
                      "previous sibling: it has a non-standard layout and likely holds no\n"
                      "spatial reference information, i.e. the map projection information\n"
                      "is likely in the GeoTIFF itself.\n",
                      source ? " " : "", source ? source : "");
      abandon = true;
    }
    int32_t next = abandon ? 0 : node.next;
    while (next == 0 || !seen.insert(next).second) {
      if (resume.empty()) {
        found = hfa_node{};
        return false;
      }
      next = resume.back();
      resume.pop_back();
    }
    GetNode(f, next, &node);
  }
}

// Opens a side file, checks its header and dictionary and finds the node of
// the given type. A false `strict` turns a bad label or version into a
// warning and no node (the projection-number reader), else they are fatal.
// Returns the open file and sets `has_node`; a null file means the header was
// refused in the lenient mode.
File open_and_find(const char *aux, const char *type, bool strict, hfa_node &node, bool &has_node) {
  has_node = false;
  if (!aux)
    qorPrintError("No ArcGIS metadata (.aux) file was named.\n");
  File f(fopen_regular(aux, "rb"));
  if (!f)
    qorPrintError("Cannot open the ArcGIS metadata (.aux) file %s: %s.\n", aux,
                  is_special_file(aux) ? "it is a pipe, a device or a socket, and a side file is "
                                         "read in place: give a regular file"
                                       : std::strerror(errno));
  hfa_header_tag tag;
  GetAuxHeader(f.get(), &tag);
  if (std::strncmp(tag.label, "EHFA_HEADER_TAG", 15) != 0) {
    if (!strict) {
      qorPrintWarning("AUX file not in EHFA format\n");
      return nullptr;
    }
    qorPrintError("The ArcGIS metadata (.aux) file %s is invalid: it does not begin with the "
                  "label EHFA_HEADER_TAG.\n",
                  aux);
  }
  const hfa_data_header dh = GetDataHeader(f.get(), &tag);
  if (dh.version != 1) {
    if (!strict) {
      qorPrintWarning("AUX file version number incorrect.  Not a valid AUX file.\n");
      return nullptr;
    }
    qorPrintError("The ArcGIS metadata (.aux) file %s is invalid: its data header gives the "
                  "version %d, and only version 1 is read.\n",
                  aux, static_cast<int>(dh.version));
  }
  check_dictionary(read_dictionary(f.get(), dh.dictionary_offset), kMaxObjects, true,
                   ParseContext{aux, true});
  hfa_node root;
  GetNode(f.get(), dh.root_node_offset, &root);
  has_node = find_node(f.get(), root, type, node, aux);
  return f;
}

// A pointer item: element count and offset. Returns the position of the
// next item; `count`/`at` give where the elements are (count 0: none).
int64_t pointer_item(FILE *f, int64_t pos, uint32_t elem_size, uint32_t &count, int64_t &at) {
  count = read_u32(f, pos);
  at = read_i32(f, pos + 4);
  if (count != 0 && at > 0)
    return at + static_cast<int64_t>(count) * elem_size;
  count = 0;
  return pos + 8;
}

// A character pointer item into a field of `size` bytes (kept unset when the
// pointer is empty).
int64_t chars_item(FILE *f, int64_t pos, char *field, std::size_t size) {
  uint32_t count = 0;
  int64_t at = 0;
  const int64_t next = pointer_item(f, pos, 1, count, at);
  if (count != 0) {
    const std::size_t n = std::min<std::size_t>(count, size - 1);
    std::vector<char> text(n + 1, '\0');
    read_at(f, at, text.data(), n);
    std::memcpy(field, text.data(), n + 1);
    field[size - 1] = '\0';
  }
  return next;
}

// A pointer to one object of two doubles (the count is ignored).
int64_t two_doubles_item(FILE *f, int64_t pos, double &x, double &y) {
  const int64_t at = read_i32(f, pos + 4);
  if (at > 0) {
    x = read_f64(f, at);
    y = read_f64(f, at + 8);
    return at + 16;
  }
  return pos + 8;
}

void set_unset(char *field, std::size_t size) {
  std::snprintf(field, size, "%s", "???");
}

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

GString *first_existing(const char *base, std::initializer_list<const char *> suffixes) {
  if (!base)
    return nullptr;
  for (const char *suffix : suffixes) {
    GString *name = g_string_new(base);
    g_string_append(name, suffix);
    if (fileExists(name->str))
      return name;
    g_string_free(name, TRUE);
  }
  return nullptr;
}

// The GeoTIFF name less its known extension.
std::string without_known_ext(const char *name) {
  const char *ext = findExt(name);
  return ext ? std::string(name, static_cast<std::size_t>(ext - name)) : std::string(name);
}

bool supported_projection(int number) {
  return number == ARCGIS_UTM || number == ARCGIS_ALBERS_EQUAL_AREA ||
         number == ARCGIS_LAMBERT_CONFORMAL_CONIC || number == ARCGIS_POLAR_STEREOGRAPHIC ||
         number == ARCGIS_LAMBERT_AZIMUTHAL_EQUAL_AREA;
}

} // namespace

// ---- names ---------------------------------------------------------------------------------

GString *find_geotiff_name(const char *basename) {
  return first_existing(basename, {".tif", ".tiff", ".TIF", ".TIFF", ""});
}

GString *find_arcgis_geotiff_aux_name(const char *basename) {
  return first_existing(basename,
                        {".tif.aux", ".tiff.aux", ".aux", ".TIF.AUX", ".TIFF.AUX", ".AUX"});
}

double utm_zone_to_central_meridian(int zone) {
  return (zone - 1) * 6.0 - 177.0;
}

void utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(short pcs,
                                                                                  char *hem,
                                                                                  int *zone) {
  const int code = static_cast<unsigned short>(pcs);
  if (code <= 32660) {
    *hem = 'N';
    *zone = code - 32600;
  } else if (code >= 32701 && code <= 32760) {
    *hem = 'S';
    *zone = code - 32700;
  } else {
    qorPrintError("Invalid ProjectedCSTypeGeoKey for GeoTIFF flavor.");
  }
}

// ---- node readers --------------------------------------------------------------------------

int getArcgisProjType(const char *auxFile) {
  hfa_node node;
  bool has_node = false;
  File f = open_and_find(auxFile, "Eprj_ProParameters", false, node, has_node);
  if (!f || !has_node)
    return -1;
  return read_i32(f.get(), static_cast<int64_t>(node.data_offset) + 2);
}

void getArcgisProjParameters(const char *auxFile, arcgis_pro_parameters *p) {
  p->proNumber = META_UNSET_INT;
  p->proZone = META_UNSET_INT;
  for (double &v : p->proParams)
    v = META_UNSET_DOUBLE;
  p->proType = 0;
  set_unset(p->proExeName, sizeof p->proExeName);
  set_unset(p->proName, sizeof p->proName);
  set_unset(p->proSpheroidName, sizeof p->proSpheroidName);
  p->a = p->b = p->eSquared = p->radius = META_UNSET_DOUBLE;

  hfa_node node;
  bool has_node = false;
  File f = open_and_find(auxFile, "Eprj_ProParameters", true, node, has_node);
  if (!has_node)
    return;
  FILE *fp = f.get();
  int64_t pos = node.data_offset;
  p->proType = static_cast<int16_t>(read_u16(fp, pos));
  p->proNumber = read_i32(fp, pos + 2);
  pos += 6;
  pos = chars_item(fp, pos, p->proExeName, sizeof p->proExeName);
  pos = chars_item(fp, pos, p->proName, sizeof p->proName);
  p->proZone = read_i32(fp, pos);
  pos += 4;
  uint32_t count = 0;
  int64_t at = 0;
  pos = pointer_item(fp, pos, 8, count, at);
  for (uint32_t i = 0; i < count && i < 15; ++i)
    p->proParams[i] = read_f64(fp, at + 8 * static_cast<int64_t>(i));
  // The spheroid: a pointer to one object of a name and four doubles.
  const uint32_t sph_count = read_u32(fp, pos);
  const int64_t sph = read_i32(fp, pos + 4);
  if (sph_count != 0 && sph > 0) {
    int64_t q = chars_item(fp, sph, p->proSpheroidName, sizeof p->proSpheroidName);
    p->a = read_f64(fp, q);
    p->b = read_f64(fp, q + 8);
    p->eSquared = read_f64(fp, q + 16);
    p->radius = read_f64(fp, q + 24);
  }
}

void getArcgisDatumParameters(const char *auxFile, arcgis_datum *d) {
  set_unset(d->datumname, sizeof d->datumname);
  set_unset(d->gridname, sizeof d->gridname);
  d->type = 0;
  for (double &v : d->params)
    v = META_UNSET_DOUBLE;
  hfa_node node;
  bool has_node = false;
  File f = open_and_find(auxFile, "Eprj_Datum", true, node, has_node);
  if (!has_node)
    return;
  FILE *fp = f.get();
  int64_t pos = chars_item(fp, node.data_offset, d->datumname, sizeof d->datumname);
  d->type = read_u16(fp, pos);
  pos += 2;
  uint32_t count = 0;
  int64_t at = 0;
  pos = pointer_item(fp, pos, 8, count, at);
  for (uint32_t i = 0; i < count && i < 7; ++i)
    d->params[i] = read_f64(fp, at + 8 * static_cast<int64_t>(i));
  chars_item(fp, pos, d->gridname, sizeof d->gridname);
}

void getArcgisMapInfo(const char *auxFile, arcgis_map_info *m) {
  set_unset(m->proName, sizeof m->proName);
  set_unset(m->units, sizeof m->units);
  m->upperLeftCenter_x = m->upperLeftCenter_y = META_UNSET_DOUBLE;
  m->lowerRightCenter_x = m->lowerRightCenter_y = META_UNSET_DOUBLE;
  m->pixelSize_width = m->pixelSize_height = META_UNSET_DOUBLE;
  hfa_node node;
  bool has_node = false;
  File f = open_and_find(auxFile, "Eprj_MapInfo", true, node, has_node);
  if (!has_node)
    return;
  FILE *fp = f.get();
  int64_t pos = chars_item(fp, node.data_offset, m->proName, sizeof m->proName);
  pos = two_doubles_item(fp, pos, m->upperLeftCenter_x, m->upperLeftCenter_y);
  pos = two_doubles_item(fp, pos, m->lowerRightCenter_x, m->lowerRightCenter_y);
  pos = two_doubles_item(fp, pos, m->pixelSize_width, m->pixelSize_height);
  chars_item(fp, pos, m->units, sizeof m->units);
}

void readArcgisEimg_MapInformation(FILE *fp, int32_t data_offset, arcgis_eimg_map_information *m) {
  set_unset(m->projection, sizeof m->projection);
  set_unset(m->units, sizeof m->units);
  const int64_t pos = chars_item(fp, data_offset, m->projection, sizeof m->projection);
  chars_item(fp, pos, m->units, sizeof m->units);
}

void getArcgisEimg_MapInformation(const char *auxFile, arcgis_eimg_map_information *m) {
  set_unset(m->projection, sizeof m->projection);
  set_unset(m->units, sizeof m->units);
  hfa_node node;
  bool has_node = false;
  File f = open_and_find(auxFile, "Eimg_MapInformation", true, node, has_node);
  if (has_node)
    readArcgisEimg_MapInformation(f.get(), node.data_offset, m);
}

spheroid_type_t arcgisSpheroidName2spheroid(const char *name) {
  static const struct {
    const char *prefix;
    spheroid_type_t spheroid;
  } kNames[] = {{"Bessel", BESSEL_SPHEROID},
                {"Clarke 1866", CLARKE1866_SPHEROID},
                {"Clarke 1880", CLARKE1880_SPHEROID},
                {"Goddard Earth Model(GEM06)", GEM6_SPHEROID},
                {"GEM 10C", GEM10C_SPHEROID},
                {"GRS 1980", GRS1980_SPHEROID},
                {"International 1924", INTERNATIONAL1924_SPHEROID},
                {"International 1967", INTERNATIONAL1967_SPHEROID},
                {"WGS 72", WGS72_SPHEROID},
                {"WGS 84", WGS84_SPHEROID}};
  for (const auto &entry : kNames)
    if (name && starts_with(name, entry.prefix))
      return entry.spheroid;
  qorPrintWarning("Unrecognized spheroid name, \"%s\".  Defaulting to\n"
                  "WGS-84.  Inaccuracies may result.\n",
                  name ? name : "");
  return WGS84_SPHEROID;
}

// ---- recognition and projection reading --------------------------------------------------

int isArcgisGeotiff(const char *inFile) {
  if (!inFile)
    return 0;
  std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(XTIFFOpen(inFile, "r")));
  if (!tiff)
    return 0;
  std::unique_ptr<GTIF, GtifCloser> gtif(tracked_gtif(GTIFNew(tiff.get())));
  if (!gtif)
    return 0;
  int size = 0;
  tagtype_t type;
  const int count = GTIFKeyInfo(gtif.get(), GTCitationGeoKey, &size, &type);
  if (count < 23 || type != TYPE_ASCII)
    return 0;
  std::vector<char> citation(static_cast<std::size_t>(count) + 1, '\0');
  if (!GTIFKeyGet(gtif.get(), GTCitationGeoKey, citation.data(), 0, count))
    return 0;
  if (strncasecmp(citation.data(), "IMAGINE GeoTIFF Support", 23) != 0)
    return 0;
  GString *aux = find_arcgis_geotiff_aux_name(without_known_ext(inFile).c_str());
  if (!aux)
    return 0;
  const int number = getArcgisProjType(aux->str);
  g_string_free(aux, TRUE);
  return supported_projection(number) ? 1 : 0;
}

namespace {

// Ends the process, naming the side file and the value, when a value the
// projection block takes from it is not a number, when its UTM zone is
// none, or when the grid it gives (width x height pixels from its corner)
// overflows: such a block would reach PROJ or the corners as it stands.
void check_side_file_values(const char *tiff_name, const std::string &aux_name, int number,
                            const arcgis_pro_parameters &pp, const arcgis_map_info &map,
                            uint32_t width, uint32_t height) {
  const std::string file = std::string("GeoTIFF file ") + tiff_name + ":\n";
  auto refuse = [&](const char *what, double value) {
    qorPrintError("%sThe ArcGIS / IMAGINE side file %s gives %s as %g, not a\n"
                  "number: the file's map projection cannot be read from it.\n",
                  file.c_str(), aux_name.c_str(), what, value);
  };
  if (number == ARCGIS_UTM && (pp.proZone < 1 || pp.proZone > 60))
    qorPrintError("%sThe ArcGIS / IMAGINE side file %s gives UTM zone %d\n"
                  "(Eprj_ProParameters proZone): UTM zones run from 1 to 60, so the file's map\n"
                  "projection cannot be read from it.\n",
                  file.c_str(), aux_name.c_str(), static_cast<int>(pp.proZone));
  // The parameters each projection takes (Eprj_ProParameters proParams).
  static const char *const kParam[8] = {nullptr,
                                        nullptr,
                                        "the first standard parallel (proParams[2])",
                                        "the second standard parallel (proParams[3])",
                                        "the central meridian (proParams[4])",
                                        "the latitude of origin (proParams[5])",
                                        "the false easting (proParams[6])",
                                        "the false northing (proParams[7])"};
  const int first =
      number == ARCGIS_ALBERS_EQUAL_AREA || number == ARCGIS_LAMBERT_CONFORMAL_CONIC ? 2 : 4;
  for (int i = first; i < 8; ++i)
    if (!std::isfinite(pp.proParams[i]))
      refuse(kParam[i], pp.proParams[i]);
  // Unset axes are taken from the spheroid's name instead.
  if (std::isinf(pp.a))
    refuse("the semi-major axis (Eprj_Spheroid a)", pp.a);
  if (std::isinf(pp.b))
    refuse("the semi-minor axis (Eprj_Spheroid b)", pp.b);
  const struct {
    const char *what;
    double value;
  } grid[] = {{"the upper-left pixel's x (Eprj_MapInfo upperLeftCenter)", map.upperLeftCenter_x},
              {"the upper-left pixel's y (Eprj_MapInfo upperLeftCenter)", map.upperLeftCenter_y},
              {"the pixel width (Eprj_MapInfo pixelSize)", map.pixelSize_width},
              {"the pixel height (Eprj_MapInfo pixelSize)", map.pixelSize_height}};
  for (const auto &g : grid)
    if (!std::isfinite(g.value))
      refuse(g.what, g.value);
  const double x_end = map.upperLeftCenter_x + (width + 0.5) * map.pixelSize_width;
  const double y_end = map.upperLeftCenter_y - (height + 0.5) * map.pixelSize_height;
  if (!std::isfinite(x_end) || !std::isfinite(y_end))
    qorPrintError("%sThe ArcGIS / IMAGINE side file %s gives a grid that overflows:\n"
                  "%u x %u pixels of %g x %g (Eprj_MapInfo pixelSize) from the upper-left\n"
                  "pixel at x %g, y %g end at x %g, y %g, beyond any number.\n",
                  file.c_str(), aux_name.c_str(), width, height, map.pixelSize_width,
                  map.pixelSize_height, map.upperLeftCenter_x, map.upperLeftCenter_y, x_end, y_end);
}

} // namespace

int readArcgisAuxProjectionParameters(const char *inFile, meta_projection *proj) {
  GString *tiff_name = find_geotiff_name(inFile);
  if (!tiff_name)
    qorPrintError("Cannot find TIFF file\n");
  uint32_t width = 0, height = 0;
  {
    const std::string tiff_file = tiff_name->str;
    g_string_free(tiff_name, TRUE);
    std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(XTIFFOpen(tiff_file.c_str(), "r")));
    if (!tiff)
      qorPrintError("Error opening input TIFF file:\n  %s: %s\n", tiff_file.c_str(),
                    tiff_open_cause(tiff_file.c_str()).c_str());
    std::unique_ptr<GTIF, GtifCloser> gtif(tracked_gtif(GTIFNew(tiff.get())));
    if (!gtif)
      qorPrintError("Error reading GeoTIFF keys from input TIFF file.\n");
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  }

  GString *aux = find_arcgis_geotiff_aux_name(without_known_ext(inFile).c_str());
  if (!aux) {
    qorPrintWarning("Cannot find ArcGIS / IMAGINE type metadata (.aux) file\n"
                    "Only the projection parameters available in the GeoTIFF will\n"
                    "be utilized.  For ArcGIS / IMAGINE type GeoTIFFs, this may result\n"
                    "in incomplete projection descriptions.\n");
    return -1;
  }
  const std::string aux_name = aux->str;
  g_string_free(aux, TRUE);
  qorPrintStatus("Found ArcGIS / IMAGINE type metadata (.aux) file.\n"
                 "Reading projection parameters ...\n");

  const int number = static_cast<int16_t>(getArcgisProjType(aux_name.c_str()));
  if (!supported_projection(number))
    return -1;
  arcgis_pro_parameters pp;
  getArcgisProjParameters(aux_name.c_str(), &pp);
  if (pp.proNumber == META_UNSET_INT)
    return -1;

  arcgis_datum datum;
  getArcgisDatumParameters(aux_name.c_str(), &datum);
  if (std::strlen(datum.datumname) <= 4 || starts_with(datum.datumname, "???"))
    return -1;
  datum_type_t datum_type = proj->datum;
  if (starts_with(datum.datumname, "NAD27"))
    datum_type = NAD27_DATUM;
  else if (starts_with(datum.datumname, "NAD83"))
    datum_type = NAD83_DATUM;
  else if (starts_with(datum.datumname, "WGS 84"))
    datum_type = WGS84_DATUM;
  else
    qorPrintWarning("Couldn't identify datum in GeoTIFF or ArcGIS metadata (.aux) file...\n");

  arcgis_map_info map;
  getArcgisMapInfo(aux_name.c_str(), &map);
  if (std::strlen(map.proName) <= 1 || starts_with(map.proName, "???"))
    return -1;

  check_side_file_values(inFile, aux_name, number, pp, map, width, height);

  // Every check passed: fill the block.
  const double *P = pp.proParams;
  proj->re_major = pp.a;
  proj->re_minor = pp.b;
  proj->startX = map.upperLeftCenter_x - 0.5 * map.pixelSize_width;
  proj->startY = map.upperLeftCenter_y + 0.5 * map.pixelSize_height;
  proj->perX = map.pixelSize_width;
  proj->perY = -map.pixelSize_height;
  // The block's unit field holds 11 characters; longer unit names are cut.
  std::memset(proj->units, 0, sizeof proj->units);
  std::memcpy(proj->units, map.units, std::min(std::strlen(map.units), sizeof proj->units - 1));
  proj->spheroid = arcgisSpheroidName2spheroid(pp.proSpheroidName);
  proj->datum = datum_type;
  switch (number) {
  case ARCGIS_UTM:
    proj->type = UNIVERSAL_TRANSVERSE_MERCATOR;
    proj->param.utm.zone = pp.proZone;
    proj->param.utm.false_easting = P[6];
    proj->param.utm.false_northing = P[7];
    proj->param.utm.lat0 = P[5] * kR2D;
    proj->param.utm.lon0 = P[4] * kR2D;
    proj->param.utm.scale_factor = 0.9996;
    break;
  case ARCGIS_ALBERS_EQUAL_AREA:
    proj->type = ALBERS_EQUAL_AREA;
    proj->param.albers.std_parallel1 = P[2] * kR2D;
    proj->param.albers.std_parallel2 = P[3] * kR2D;
    proj->param.albers.center_meridian = P[4] * kR2D;
    proj->param.albers.orig_latitude = P[5] * kR2D;
    proj->param.albers.false_easting = P[6];
    proj->param.albers.false_northing = P[7];
    break;
  case ARCGIS_LAMBERT_CONFORMAL_CONIC:
    proj->type = LAMBERT_CONFORMAL_CONIC;
    proj->param.lamcc.plat1 = P[2] * kR2D;
    proj->param.lamcc.plat2 = P[3] * kR2D;
    proj->param.lamcc.lat0 = P[5] * kR2D;
    proj->param.lamcc.lon0 = P[4] * kR2D;
    proj->param.lamcc.false_easting = P[6];
    proj->param.lamcc.false_northing = P[7];
    proj->param.lamcc.scale_factor = 1.0;
    break;
  case ARCGIS_POLAR_STEREOGRAPHIC:
    // IMAGINE's polar stereographic keeps the latitude of true scale in the
    // latitude-of-origin slot, whose sign also names the pole.
    proj->type = POLAR_STEREOGRAPHIC;
    proj->param.ps.slat = P[5] * kR2D;
    proj->param.ps.slon = P[4] * kR2D;
    proj->param.ps.is_north_pole = P[5] > 0.0 ? 1 : 0;
    proj->param.ps.false_easting = P[6];
    proj->param.ps.false_northing = P[7];
    break;
  case ARCGIS_LAMBERT_AZIMUTHAL_EQUAL_AREA:
    proj->type = LAMBERT_AZIMUTHAL_EQUAL_AREA;
    proj->param.lamaz.center_lon = P[4] * kR2D;
    proj->param.lamaz.center_lat = P[5] * kR2D;
    proj->param.lamaz.false_easting = P[6];
    proj->param.lamaz.false_northing = P[7];
    break;
  default:
    break;
  }
  return 0;
}

// ---- the parts of a side file ---------------------------------------------------------------

void GetAuxHeader(FILE *fp, hfa_header_tag *tag) {
  std::memset(tag->label, 0, sizeof tag->label);
  rewind(fp);
  for (std::size_t i = 0; i < sizeof tag->label; ++i) {
    const int c = fgetc(fp);
    if (c == EOF)
      break;
    tag->label[i] = static_cast<char>(c);
  }
  tag->label[15] = '\0';
  tag->header_offset = read_i32(fp, 16);
}

hfa_data_header GetDataHeader(FILE *fp, const hfa_header_tag *tag) {
  unsigned char h[18];
  read_at(fp, tag->header_offset, h, sizeof h);
  hfa_data_header dh{};
  dh.version = le_i32(h);
  dh.free_list_offset = le_i32(h + 4);
  dh.root_node_offset = le_i32(h + 8);
  dh.node_header_length = static_cast<int16_t>(le_u16(h + 12));
  dh.dictionary_offset = le_i32(h + 14);
  return dh;
}

void GetNode(FILE *fp, int32_t offset, hfa_node *node) {
  unsigned char b[kNodeSize];
  read_at(fp, offset, b, kNodeSize);
  node->next = le_i32(b);
  node->prev = le_i32(b + 4);
  node->parent = le_i32(b + 8);
  node->child = le_i32(b + 12);
  node->data_offset = le_i32(b + 16);
  node->data_size = le_i32(b + 20);
  std::memcpy(node->name, b + 24, sizeof node->name);
  node->name[sizeof node->name - 1] = '\0';
  std::memcpy(node->type, b + 88, sizeof node->type);
  node->type[sizeof node->type - 1] = '\0';
  node->time_stamp = le_i32(b + 120);
}

int FindNode(FILE *fp, const hfa_node *start, const char *type, hfa_node *found) {
  hfa_node result{};
  const bool hit = fp && start && type && find_node(fp, *start, type, result, nullptr);
  if (found)
    *found = result;
  return hit ? 1 : 0;
}

char *GetDataDictionary(FILE *fp, int32_t dictionary_offset) {
  return STRDUP(read_dictionary(fp, dictionary_offset).c_str());
}

const char *getObjectToken(const char *text, hfa_dictionary_object *object) {
  if (!text)
    return nullptr;
  const std::string_view all = text;
  std::size_t pos = 0;
  ObjectView found;
  if (!next_object(all, pos, found, ParseContext{}))
    return nullptr;
  put_text(object->objectString, found.body);
  put_text(object->name, found.name);
  return text + pos;
}

int Parse_ObjectString_to_Items(const char *objectString, hfa_dictionary_item *items) {
  return fill_items(objectString ? objectString : "", items);
}

int validDataType(char type) {
  return type != '\0' && std::strchr("124CcSseLltfdmMbox", type) != nullptr ? 1 : 0;
}

int local_machine_is_little_endian(void) {
  return std::endian::native == std::endian::little ? 1 : 0;
}

int ParseDictionaryToObjectStrs(const char *dictionary, hfa_dictionary_object *objects,
                                int capacity) {
  return fill_objects(dictionary, objects, capacity, false);
}

int ParseDictionary(const char *dictionary, hfa_dictionary_object *objects, int capacity) {
  return fill_objects(dictionary, objects, capacity, true);
}

void freeOneItem(hfa_dictionary_item *item) {
  if (!item)
    return;
  FREE(item->enumNames);
  item->enumNames = nullptr;
  item->numEnums = 0;
  if (item->nestedItems) {
    freeItems(item->nestedItems, item->numNestedItems);
    FREE(item->nestedItems);
    item->nestedItems = nullptr;
  }
  item->numNestedItems = 0;
}

void freeItems(hfa_dictionary_item *items, int count) {
  for (int i = 0; items && i < count; ++i)
    freeOneItem(&items[i]);
}

void PrintItems(const hfa_dictionary_item *items, int count, int indent) {
  indent = std::clamp(indent, 0, 78);
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  const char *p = pad.c_str();
  for (int i = 0; items && i < count; ++i) {
    const hfa_dictionary_item &it = items[i];
    printf("\n%sITEM DESCRIPTION:\n", p);
    printf("%s  Item name: \"%s\"\n", p, it.name);
    printf("%s  Number of elements: %d\n", p, static_cast<int>(it.number));
    if (it.indirection == '*' || it.indirection == 'p')
      printf("%s  Indirection type: '%c'\n", p, it.indirection);
    else
      printf("%s  Indirection type: none\n", p);
    printf("%s  Data type: '%c' (%s)\n", p, it.dataType ? it.dataType : ' ',
           type_name(it.dataType));
    printf("%s  Defined type name: %s\n", p, or_none(it.definedTypeName));
    printf("%s  Number of enums: %d\n", p, it.numEnums);
    for (int e = 0; it.enumNames && e < it.numEnums; ++e)
      printf("%s    Enum %d: \"%s\"\n", p, e, it.enumNames[e]);
    printf("%s  Number of nested items: %d\n", p, it.numNestedItems);
    if (it.nestedItems)
      PrintItems(it.nestedItems, it.numNestedItems, indent + 4);
    printf("%s  Previous type defn: %s\n", p, or_none(it.predefinedTypeName));
  }
}

void PrintDictionary(const char *dictionary, const hfa_dictionary_object *objects) {
  printf("\nDATA DICTIONARY (raw, unparsed):\n====================================");
  printf("\n%s\n", dictionary ? dictionary : "");
  printf("\nDATA DICTIONARY (parsed):\n=============================");
  int number = 0;
  for (const hfa_dictionary_object *o = objects; o && (o->name[0] || o->objectString[0]);
       o = o->next) {
    printf("\n-------------------\n    OBJECT NO: %d\n", number++);
    printf("  OBJECT NAME: \"%s\"\n", o->name);
    printf("Number of Items: %d\n", o->numItems);
    PrintItems(o->items, o->numItems, 2);
  }
  printf("\n");
}

void printDataNode(const hfa_node *node, int32_t offset) {
  if (!node || std::strncmp(node->name, "root", 4) == 0)
    return;
  printf("\n    DATA NODE (at offset 0x%04x):\n", static_cast<unsigned>(offset));
  printf("        Node name: \"%s\"\n", node->name);
  printf("        Node type: \"%s\"\n", node->type);
  printf("        Bytes of data: %d\n", static_cast<int>(node->data_size));
  printf("        Data offset: 0x%04x\n", static_cast<unsigned>(node->data_offset));
  printf("        Time stamp: %d\n", static_cast<int>(node->time_stamp));
  printf("        Parent: 0x%04x\n", static_cast<unsigned>(node->parent));
  printf("        Child: 0x%04x\n", static_cast<unsigned>(node->child));
  printf("        Prev: 0x%04x\n", static_cast<unsigned>(node->prev));
  printf("        Next: 0x%04x\n", static_cast<unsigned>(node->next));
}

void traverseNodes(FILE *fp, int32_t offset) {
  // The walk keeps its own stack: a tree may be as deep as the file is long.
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> resume; // next siblings of the nodes whose children are printed
  int32_t at = offset;
  for (;;) {
    if (at != 0 && seen.insert(at).second) {
      hfa_node node;
      GetNode(fp, at, &node);
      printDataNode(&node, at);
      if (node.child != 0) {
        hfa_node child;
        GetNode(fp, node.child, &child);
        if (child.prev != 0)
          qorPrintError("The node tree of the ArcGIS metadata (.aux) file cannot be walked: the "
                        "first child node (at offset 0x%04x) has a previous sibling.\n",
                        static_cast<unsigned>(node.child));
        resume.push_back(node.next);
        at = node.child;
      } else {
        at = node.next;
      }
      continue;
    }
    if (resume.empty())
      return;
    at = resume.back();
    resume.pop_back();
  }
}

// ---- little-endian values ---------------------------------------------------------------------

void DHFAfread(void *dest, int length, FILE *fp) {
  if (length <= 0)
    return;
  const std::size_t n = static_cast<std::size_t>(length);
  const std::size_t got = fp ? fread(dest, 1, n, fp) : 0;
  if (got < n)
    std::memset(static_cast<unsigned char *>(dest) + got, 0, n - got);
}

void DHFAswab(void *value, int length) {
  auto *b = static_cast<unsigned char *>(value);
  if (length > 1)
    std::reverse(b, b + length);
}

void DHFAGetIntegerVal(FILE *fp, int64_t *value, char type) {
  unsigned char b[4] = {0, 0, 0, 0};
  switch (type) {
  case 'C':
    DHFAfread(b, 1, fp);
    *value = static_cast<int8_t>(b[0]);
    return;
  case 'c':
    DHFAfread(b, 1, fp);
    *value = b[0];
    return;
  case 'S':
    DHFAfread(b, 2, fp);
    *value = static_cast<int16_t>(le_u16(b));
    return;
  case 's':
  case 'e':
    DHFAfread(b, 2, fp);
    *value = le_u16(b);
    return;
  case 'L':
    DHFAfread(b, 4, fp);
    *value = le_i32(b);
    return;
  case 'l':
  case 't':
    DHFAfread(b, 4, fp);
    *value = le_u32(b);
    return;
  default:
    *value = 0;
  }
}

void DHFAGetIntegerValFromOffset(FILE *fp, int64_t offset, int64_t *value, char type) {
  seek_to(fp, offset);
  DHFAGetIntegerVal(fp, value, type);
}

void DHFAGetFloatVal(FILE *fp, float *value) {
  unsigned char b[4];
  DHFAfread(b, 4, fp);
  *value = le_f32(b);
}

void DHFAGetFloatValFromOffset(FILE *fp, int64_t offset, float *value) {
  seek_to(fp, offset);
  DHFAGetFloatVal(fp, value);
}

void DHFAGetDoubleVal(FILE *fp, double *value) {
  unsigned char b[8];
  DHFAfread(b, 8, fp);
  *value = le_f64(b);
}

void DHFAGetDoubleValFromOffset(FILE *fp, int64_t offset, double *value) {
  seek_to(fp, offset);
  DHFAGetDoubleVal(fp, value);
}

void DHFAGetString(FILE *fp, int length, char *buffer) {
  if (length <= 0)
    return;
  std::vector<char> bytes(static_cast<std::size_t>(length));
  DHFAfread(bytes.data(), length, fp);
  std::memcpy(buffer, bytes.data(), bytes.size() - 1);
  buffer[length - 1] = '\0';
}

void DHFAGetStringFromOffset(FILE *fp, int64_t offset, int length, char *buffer) {
  seek_to(fp, offset);
  DHFAGetString(fp, length, buffer);
}

void DHFAGetStringVal(FILE *fp, int size, char *buffer) {
  DHFAfread(buffer, size, fp);
}

void DHFAGetStringValFromOffset(FILE *fp, int64_t offset, int size, char *buffer) {
  seek_to(fp, offset);
  DHFAGetStringVal(fp, size, buffer);
}
