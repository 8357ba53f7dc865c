// The KML reader: recognition of the documents this library writes, the
// generic parser into placemarks and coordinate blocks, description rows,
// and the CSV rendering of a parsed document.

#include "kml_reader.h"

#include "kml_reader_internal.h"
#include "qor.h"
#include "qor_vector.h"
#include "vector_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using namespace vector_detail;

namespace vector_detail {

std::string lower(std::string s) {
  // The cast to unsigned char matters where char is signed: a UTF-8 byte from 0x80 up would
  // otherwise reach std::tolower as a negative value, which is undefined.
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns the position of the first match at or behind `from`, or npos. An empty needle matches at
// `from` itself as long as that lies within the text.
std::size_t find_nocase(const std::string &text, const std::string &needle, std::size_t from) {
  if (needle.empty())
    return from <= text.size() ? from : std::string::npos;
  // `from` is clamped to the text size, so a start beyond the end searches an empty range instead
  // of forming an invalid iterator.
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                        text.end(), needle.begin(), needle.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

bool contains_nocase(const std::string &text, const std::string &needle) {
  return find_nocase(text, needle) != std::string::npos;
}

std::string trim(const std::string &s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

// The length test comes first, so a word that would run past the end of the text is a plain
// mismatch and strncmp_case compares no more than the text holds.
bool starts_nocase(const std::string &text, std::size_t at, const char *word) {
  const std::size_t n = std::strlen(word);
  return text.size() >= at + n && strncmp_case(text.c_str() + at, word, static_cast<int>(n)) == 0;
}

std::size_t skip_blanks(const std::string &s, std::size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
  return i;
}

// Drops a leading "<!-- Format: ... -->" marker, so that a description row on the same line can
// still be parsed: "<!-- Format: X --><strong>A</strong>" becomes "<strong>A</strong>". Other
// lines come back unchanged.
std::string strip_marker(const std::string &line) {
  const std::size_t i = skip_blanks(line, 0);
  if (line.compare(i, 4, "<!--") != 0)
    return line;
  const std::size_t end = line.find("-->", i + 4);
  // "Format:" has to stand inside this comment. When it is absent the search gives npos, which is
  // greater than `end`, so an ordinary comment stays in the line and parse_kml_description_line
  // then refuses the line.
  if (end == std::string::npos || line.find("Format:", i) > end)
    return line;
  return line.substr(end + 3);
}

// Reads one blank-free tuple of two or three comma-separated numbers. With two, the third value
// stays 0: "-147.5,64.8" fills v with -147.5, 64.8 and 0. `p` is written only on success, so a
// caller's point keeps its old value after a failure.
bool read_tuple(const std::string &piece, kml_point &p) {
  const std::size_t commas = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ','));
  if (commas != 1 && commas != 2)
    return false;
  double v[3] = {0.0, 0.0, 0.0};
  const char *s = piece.c_str();
  for (std::size_t k = 0; k <= commas; ++k) {
    char *end = nullptr;
    v[k] = qor_strtod(s, &end);
    // `end == s` means that no number was read, as for the middle field of "1,,2". Infinities and
    // NaN are refused as well, so a point that was accepted holds finite values.
    if (end == s || !std::isfinite(v[k]))
      return false;
    s = end;
    if (k < commas) {
      if (*s != ',')
        return false;
      ++s;
    }
  }
  p = {v[0], v[1], v[2]};
  return true;
}

// The pieces are never empty, which parse_block relies on when it looks at the first character of
// each one.
std::vector<std::string> split_blanks(const std::string &text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while ((i = skip_blanks(text, i)) < text.size()) {
    std::size_t e = i;
    while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])))
      ++e;
    pieces.push_back(text.substr(i, e - i));
    i = e;
  }
  return pieces;
}

namespace {

// The colon counts as a name character, so a prefixed name such as "kml:Placemark" is read as one
// piece. Bytes from 0x80 up are accepted too, which keeps UTF-8 names whole.
bool name_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) || c == '_' || c == ':' || c == '-' || c == '.';
}

// Narrower than name_char: a digit, '-' or '.' cannot begin a name, so check_kml_document takes
// the '<' in "a <5 m" as text and not as a tag.
bool name_start(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalpha(u) || c == '_' || c == ':';
}

// The end of the tag whose name ends at `i`: the position of its '>'
// (quoted attribute values may hold one), or npos.
std::size_t tag_end(const std::string &text, std::size_t i) {
  // Holds the quote character that opened the current attribute value, or 0 outside of one. Only
  // the same character closes it, so an apostrophe inside double quotes has no effect.
  char quote = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

// The local part of an element name (behind its namespace prefix).
std::string local_name(const std::string &name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The tuple texts of the coordinates elements on one line.
void coordinate_pieces(const std::string &line, int &state, std::vector<std::string> &out) {
  // `state` is 1 while a coordinates element is open and is carried by the caller from line to
  // line. "<coordinates>1,2 3,4" adds two pieces and leaves state 1; a following
  // "5,6</coordinates>" adds one more and sets it back to 0. Several elements on one line are
  // handled by the loop.
  std::size_t from = 0;
  for (;;) {
    if (state == 0) {
      std::size_t after = 0;
      if (find_tag(line, "coordinates", false, from, &after) == std::string::npos)
        return;
      from = after;
      state = 1;
    }
    std::size_t after = 0;
    const std::size_t end = find_tag(line, "coordinates", true, from, &after);
    const std::vector<std::string> pieces =
        split_blanks(line.substr(from, end == std::string::npos ? std::string::npos : end - from));
    out.insert(out.end(), pieces.begin(), pieces.end());
    // Without an end tag the rest of the line belonged to the element, and state stays 1 so that
    // the next line goes on from its first character.
    if (end == std::string::npos)
      return;
    state = 0;
    from = after;
  }
}

// Line numbers start at 1: the count is of the newlines before `pos`, which must not exceed the
// text size.
std::size_t line_at(const std::string &text, std::size_t pos) {
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// Little-endian: the bytes 0x07 0x00 give 7. Both bytes are made unsigned before they are
// combined, since a sign-extended low byte would overwrite the high one. The caller makes sure
// that at + 1 is inside the text.
std::uint16_t le16(const std::string &z, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) |
                                    static_cast<unsigned char>(z[at + 1]) << 8);
}

// The name of the first ".kml" entry of a zip archive (from its local file
// headers), or the empty text.
std::string kmz_entry(const std::string &zip) {
  // A local file header has 30 fixed bytes, with the length of the name at offset 26 and the name
  // itself behind them. The loop condition guarantees the fixed part is present; the name is
  // checked separately once its length is known.
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos && at + 30 <= zip.size();
       at = zip.find("PK\x03\x04", at + 4)) {
    const std::size_t length = le16(zip, at + 26);
    if (length == 0 || at + 30 + length > zip.size())
      continue;
    const std::string name = zip.substr(at + 30, length);
    // The signature is searched for byte by byte and can also turn up inside compressed data.
    // Demanding printable characters weeds out such chance hits and keeps control characters out
    // of the message that quotes the name.
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
    if (printable && name.size() > 4 && strcmp_case(name.c_str() + name.size() - 4, ".kml") == 0)
      return name;
  }
  return std::string();
}

// `at` is where the unfinished construct begins, so the line reported is its start and not the end
// of the file.
[[noreturn]] void truncated_at(const char *name, const std::string &text, std::size_t at,
                               const std::string &inside) {
  fail("The KML file %s is truncated: it ends inside %s (from line %zu).\n", name, inside.c_str(),
       line_at(text, at));
}

} // namespace

// Reads from the current position and leaves the stream at its end, so a caller that wants to read
// again has to rewind, as kml_open does. Chunks are appended by length, which keeps NUL bytes.
std::string read_rest(FILE *fp) {
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
    text.append(buf, n);
  return text;
}

// Finds the next start or end tag by its local name, ignoring case, namespace prefix and
// attributes. Returns the position of its '<' and, if asked, sets `after` to just behind its '>'.
// For a tag whose '>' is not in the text, `after` is the text size, which happens when a single
// line is searched and the tag continues on the next.
std::size_t find_tag(const std::string &text, const char *local, bool closing, std::size_t from,
                     std::size_t *after) {
  const std::size_t n = std::strlen(local);
  for (std::size_t at = text.find('<', from); at != std::string::npos;
       at = text.find('<', at + 1)) {
    std::size_t p = at + 1;
    if (closing) {
      if (p >= text.size() || text[p] != '/')
        continue;
      ++p;
    }
    std::size_t e = p;
    while (e < text.size() && name_char(text[e]))
      ++e;
    // Besides skipping a '<' with no name, this keeps the subtraction `e - n` below from reaching
    // back before the name.
    if (e == p || e - p < n)
      continue;
    // The local name ends the element name; a prefix ends in ':'.
    const std::size_t start = e - n;
    // The name is compared from its end. For "kml:Placemark" and "placemark", start lies 4
    // characters in and follows a ':', so it matches; in "MyPlacemark" the character before is 'y'
    // and it does not.
    if (start > p && text[start - 1] != ':')
      continue;
    if (strncmp_case(text.c_str() + start, local, static_cast<int>(n)) != 0)
      continue;
    if (e < text.size() &&
        !(text[e] == '>' || text[e] == '/' || std::isspace(static_cast<unsigned char>(text[e]))))
      continue;
    if (after) {
      const std::size_t gt = tag_end(text, e);
      *after = gt == std::string::npos ? text.size() : gt + 1;
    }
    return at;
  }
  return std::string::npos;
}

// Collects the raw text of each element in order. An empty element contributes an empty string, so
// the number of texts still equals the number of elements; a missing end tag ends the search with
// what was found so far.
std::vector<std::string> element_texts(const std::string &text, const char *local) {
  std::vector<std::string> texts;
  std::size_t from = 0;
  for (;;) {
    std::size_t open_end = 0, close_end = 0;
    if (find_tag(text, local, false, from, &open_end) == std::string::npos)
      break;
    // An empty element "<coordinates/>" has no text.
    if (open_end >= 2 && text[open_end - 2] == '/') {
      texts.emplace_back();
      from = open_end;
      continue;
    }
    const std::size_t close = find_tag(text, local, true, open_end, &close_end);
    if (close == std::string::npos)
      break;
    texts.push_back(text.substr(open_end, close - open_end));
    from = close_end;
  }
  return texts;
}

// Checks the structure before anything is extracted and ends the process through fail() on a
// document it refuses. It keeps a stack of open elements but is lenient about end tags, because
// descriptions may hold loose HTML. Returning normally means there was a kml root and that nothing
// was left open.
void check_kml_document(const char *name, const std::string &text) {
  // The second signature is that of an archive without entries, which has no local file header and
  // so reaches the message about a missing .kml entry.
  if (text.compare(0, 4, "PK\x03\x04") == 0 || text.compare(0, 4, "PK\x05\x06") == 0) {
    const std::string entry = kmz_entry(text);
    if (entry.empty())
      fail("The file %s is a zip archive (a zipped KML, KMZ, holds its document as a .kml "
           "entry), and it holds no .kml entry: it cannot be converted.\n",
           name);
    fail("The file %s is a zipped KML (KMZ), not a KML document: unpack its entry %s and "
         "convert that file.\n",
         name, entry.c_str());
  }
  // A UTF-8 byte order mark is stepped over, so a file with nothing but the mark and blanks still
  // counts as empty.
  std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (skip_blanks(text, i) == text.size())
    fail("The KML file %s is empty.\n", name);

  std::vector<std::string> open; // the elements not yet closed, outermost first
  // Mirrors `open`, so that an end tag can be tested without walking the stack. Every push and pop
  // has to update both.
  std::unordered_map<std::string, std::size_t> open_count; // by lower-case name
  bool root_seen = false;
  for (;;) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string::npos)
      break;
    i = lt;
    // Comments and CDATA sections must be tested before the general "<!" case below, which refuses
    // the document. They are skipped whole, so tags inside them do not touch the stack.
    if (text.compare(lt, 4, "<!--") == 0) {
      const std::size_t e = text.find("-->", lt + 4);
      if (e == std::string::npos)
        truncated_at(name, text, i, "a comment");
      i = e + 3;
      continue;
    }
    if (text.compare(lt, 9, "<![CDATA[") == 0) {
      const std::size_t e = text.find("]]>", lt + 9);
      if (e == std::string::npos)
        truncated_at(name, text, i, "a CDATA section");
      i = e + 3;
      continue;
    }
    if (text.compare(lt, 2, "<!") == 0) {
      if (starts_nocase(text, lt, "<!DOCTYPE"))
        fail("The KML file %s declares a document type (<!DOCTYPE>, line %zu): KML documents "
             "have none, and its entity declarations are not read.\n",
             name, line_at(text, lt));
      fail("The KML file %s holds a markup declaration (<!, line %zu) that KML documents do not "
           "have.\n",
           name, line_at(text, lt));
    }
    if (text.compare(lt, 2, "<?") == 0) {
      const std::size_t e = text.find("?>", lt + 2);
      if (e == std::string::npos)
        truncated_at(name, text, i, "a processing instruction");
      i = e + 2;
      continue;
    }
    const bool closing = lt + 1 < text.size() && text[lt + 1] == '/';
    const std::size_t p = lt + 1 + (closing ? 1 : 0);
    if (p >= text.size() || !name_start(text[p])) {
      i = lt + 1; // a '<' of no tag: left to the text readers
      if (p >= text.size())
        truncated_at(name, text, i, "a tag");
      continue;
    }
    std::size_t e = p;
    while (e < text.size() && name_char(text[e]))
      ++e;
    const std::string element = text.substr(p, e - p);
    const std::size_t gt = tag_end(text, e);
    if (gt == std::string::npos)
      truncated_at(name, text, i, "the tag <" + element + ">");
    i = gt + 1;
    if (closing) {
      // An end tag closes its element and what was left open inside it (a
      // description's "<br>" outside CDATA); one of no open element is
      // passed over, as the text readers pass over it.
      const std::string key = lower(element);
      // Besides passing over a stray end tag, this guarantees that the loop below finds its key
      // before the stack runs empty.
      if (open_count[key] == 0)
        continue;
      std::string closed;
      // With kml, Placemark, description and br open, "</description>" pops br and then
      // description. Names are compared in lower case but with their prefix, so
      // "</kml:description>" would not close "<description>".
      do {
        closed = lower(open.back());
        --open_count[closed];
        open.pop_back();
      } while (closed != key);
      continue;
    }
    if (!root_seen) {
      root_seen = true;
      if (strcmp_case(local_name(element).c_str(), "kml") != 0)
        fail("The file %s is not a KML document: its root element is <%s>, not <kml>.\n", name,
             element.c_str());
    } else if (open.empty()) {
      // An empty stack after the root was seen means that the root is closed already, so this is a
      // second top-level element.
      fail("The KML file %s has content after its root element: <%s> at line %zu.\n", name,
           element.c_str(), line_at(text, lt));
    }
    // A tag ending in "/>" has no end tag to wait for and is not pushed.
    if (text[gt - 1] != '/') {
      open.push_back(element);
      ++open_count[lower(element)];
    }
  }
  if (!root_seen)
    fail("The file %s is not a KML document: it holds no XML element.\n", name);
  if (!open.empty())
    fail("The KML file %s is truncated: it ends inside <%s> (its root element <%s> is not "
         "closed).\n",
         name, open.back().c_str(), open.front().c_str());
}

// Classifies one line as the end of a placemark, a description row or coordinate text, in that
// order. An end tag of a placemark resets the state even if a coordinates element was left open,
// so one broken element cannot swallow the placemarks that follow.
KmlLine scan_kml_line(const std::string &line, int &state) {
  KmlLine r;
  if (find_tag(line, "placemark", true, 0) != std::string::npos) {
    state = 0;
    r.end_placemark = true;
    return r;
  }
  // Rows are looked for only outside a coordinates element; with state 1 the line goes straight to
  // the tuple reader.
  if (state == 0 && parse_kml_description_line(line, r.label, r.value)) {
    r.row = true;
    return r;
  }
  coordinate_pieces(line, state, r.pieces);
  return r;
}

} // namespace vector_detail

namespace {

std::string fmt_f(double v) {
  // "%f" writes all integer digits: the largest double needs 309 of them, plus sign, point and six
  // decimals, which fits well within 512.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// Encodes one code point in one to four bytes: 0xE9 becomes 0xC3 0xA9. There is no range check
// here; kml_decode_entities passes values from 1 to 0x10FFFF without the surrogates.
void append_utf8(std::string &out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The whole file as text; a file that cannot be read ends the process.
std::string slurp(const char *name) {
  FILE *fp = FOPEN(name, "rb");
  if (!fp)
    qorPrintError("Cannot open file %s: %s\n", name, std::strerror(errno));
  std::string text = read_rest(fp);
  std::fclose(fp);
  return text;
}

// Position just behind the opening tag of the next placemark from `from`
// ("<Placemark>", "<kml:Placemark>", with attributes or none), or npos.
std::size_t next_placemark(const std::string &text, std::size_t from) {
  // The position returned is the start of the placemark's body, which parse_kml cuts from there up
  // to the end tag.
  std::size_t after = 0;
  return find_tag(text, "placemark", false, from, &after) == std::string::npos ? std::string::npos
                                                                               : after;
}

// "<description>" or "</description>" as the local name "description".
std::string tag_word(const char *tag) {
  std::string w = tag;
  while (!w.empty() && (w.front() == '<' || w.front() == '/'))
    w.erase(w.begin());
  while (!w.empty() && w.back() == '>')
    w.pop_back();
  return w;
}

// A name, with a CDATA wrapper removed and entities decoded.
std::string element_text(const std::string &raw) {
  std::string t = trim(raw);
  // Entities are not references inside CDATA, so that text is returned undecoded. The wrapper
  // takes 9 + 3 characters, and the size test keeps `t.size() - 12` from wrapping around. Text
  // without a wrapper is decoded from `raw`, with its outer blanks kept.
  if (t.compare(0, 9, "<![CDATA[") == 0 && t.size() >= 12 && t.compare(t.size() - 3, 3, "]]>") == 0)
    return t.substr(9, t.size() - 12);
  return kml_decode_entities(raw);
}

// Turns the text of one coordinates element into points. Pieces that read_tuple refuses are
// reported and left out, so num_coords is the number of points kept.
kml_coords parse_block(const std::string &text) {
  kml_coords block;
  // Counts the pieces that begin like a number. It serves the shortfall message alone; a stray
  // word is reported as invalid but does not raise the expectation.
  int expected = 0;
  const std::vector<std::string> pieces = split_blanks(text);
  for (const std::string &p : pieces) {
    const char c = p[0];
    if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))
      ++expected;
  }
  for (const std::string &p : pieces) {
    kml_point pt{};
    if (!read_tuple(p, pt)) {
      std::printf("invalid coordinate> %s\n", p.c_str());
      continue;
    }
    block.points.push_back(pt);
  }
  block.num_coords = static_cast<int>(block.points.size());
  if (block.num_coords < expected)
    std::printf("Only found %d valid coordinate pairs, expected %d.\n", block.num_coords, expected);
  return block;
}

// Labels (or values) of the description rows of a placemark.
std::vector<std::pair<std::string, std::string>> description_rows(const kml_placemark &p) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t start = 0;
  const std::string &d = p.description;
  // The test is `<=` because `start` may equal the size, where substr gives an empty last line.
  // Once `end` is the size, start becomes size + 1 and the loop ends.
  while (start <= d.size()) {
    std::size_t end = d.find('\n', start);
    if (end == std::string::npos)
      end = d.size();
    std::string label, value;
    if (parse_kml_description_line(d.substr(start, end - start), label, value))
      rows.emplace_back(label, value);
    start = end + 1;
  }
  return rows;
}

} // namespace

// Replaces the five predefined entities and numeric references. Whatever is not recognised is
// copied unchanged, so a bare '&' in a name survives.
std::string kml_decode_entities(const std::string &text) {
  if (text.find('&') == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    // A semicolon more than 12 characters away is taken to belong to other text, and the '&' is
    // copied literally.
    if (semi == std::string::npos || semi - i > 12) {
      out += text[i++];
      continue;
    }
    const std::string name = text.substr(i + 1, semi - i - 1);
    std::string rep;
    if (name == "amp")
      rep = "&";
    else if (name == "lt")
      rep = "<";
    else if (name == "gt")
      rep = ">";
    else if (name == "quot")
      rep = "\"";
    else if (name == "apos")
      rep = "'";
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      char *end = nullptr;
      const unsigned long cp =
          digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // std::strtoul would also accept leading blanks or a sign, so the first digit is checked by
      // itself. Zero, surrogates, values beyond 0x10FFFF and trailing characters leave `rep`
      // empty, and the reference then stays as written.
      if (!digits.empty() && end && *end == '\0' && cp > 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF) && std::isalnum(static_cast<unsigned char>(digits[0])))
        append_utf8(rep, cp);
    }
    if (rep.empty()) {
      out += text[i++];
      continue;
    }
    out += rep;
    // Decoding resumes behind the semicolon and does not look at the replacement again, so
    // "&amp;lt;" yields "&lt;" and not "<".
    i = semi + 1;
  }
  return out;
}

// Opens the file under the given name or, failing that, with the .kml extension, checks the
// document and surveys it line by line. The stream is returned rewound, ready for reading from the
// first line, and the caller has to close it. Either count pointer may be null.
FILE *kml_open(const char *name, std::string &format, int *line_count, int *max_coords) {
  FILE *fp = fopen_regular(name, "rb");
  if (!fp) {
    char *with_ext = appendExt(name, ".kml");
    fp = fopen_regular(with_ext, "rb");
    FREE(with_ext);
  }
  if (!fp)
    qorPrintError("Couldn't open: %s\n", name);
  {
    // The check needs the whole text, while the survey below reads lines from the same stream,
    // hence the rewind between them. The inner scope releases the text before the survey starts.
    const std::string text = read_rest(fp);
    std::rewind(fp);
    check_kml_document(name, text);
  }
  int lines = 0, placemarks = 0, largest = 0, counted = 0, state = 0;
  format = "UNKNOWN";
  std::string line;
  while (read_line(fp, line)) {
    ++lines;
    const std::size_t i = skip_blanks(line, 0);
    std::vector<std::string> pieces;
    if (state == 1 || find_tag(line, "coordinates", false, 0) != std::string::npos)
      coordinate_pieces(line, state, pieces);
    counted += static_cast<int>(pieces.size());
    // Here an end tag counts only as the first thing on its line. `counted` gathers the tuples of
    // all coordinates elements since the previous such line, so max_coords is a maximum per
    // placemark, not per block.
    if (find_tag(line, "placemark", true, i) == i) {
      ++placemarks;
      largest = std::max(largest, counted);
      counted = 0;
      state = 0;
    }
    // The marker must begin the line, and the scan goes on after it, so the last marker wins;
    // parse_kml instead stops at the first. The format is the word behind the 12 characters of the
    // marker: "<!-- Format: CSV -->" gives "CSV".
    if (line.compare(i, 12, "<!-- Format:") == 0) {
      const std::vector<std::string> words = split_blanks(line.substr(i + 12));
      format = words.empty() ? std::string() : words.front();
    } else if (starts_nocase(line, i, "<NAME>VORN GRANULES</NAME>")) {
      format = "VORN";
    }
  }
  std::rewind(fp);
  qorPrintStatus("Found %d placemarks in KML file\n", placemarks);
  if (line_count)
    *line_count = lines;
  if (max_coords)
    *max_coords = largest;
  return fp;
}

// `n` counts from zero, so the loop steps over n + 1 start tags. The tags may be given with their
// brackets. The text comes back raw, neither trimmed nor decoded, and nullopt means that the start
// tag or the end tag behind it was not found.
std::optional<std::string> extract_tag(int n, const std::string &text, const char *open_tag,
                                       const char *close_tag) {
  const std::string open_word = tag_word(open_tag), close_word = tag_word(close_tag);
  std::size_t at = 0;
  for (int k = 0; k <= n; ++k) {
    std::size_t after = 0;
    if (find_tag(text, open_word.c_str(), false, at, &after) == std::string::npos)
      return std::nullopt;
    at = after;
  }
  const std::size_t end = find_tag(text, close_word.c_str(), true, at);
  if (end == std::string::npos)
    return std::nullopt;
  return text.substr(at, end - at);
}

// Builds the whole document in memory: check, count, cut out each placemark, then determine the
// format. The caller owns the result and releases it with kml_data_free. The fields filled by the
// CSV header functions are not set here.
kml_data *parse_kml(const char *name) {
  const std::string text = slurp(name);
  check_kml_document(name, text);
  // Start tags are counted ahead of the real pass so that the message at the end can tell how many
  // placemarks were lost.
  int counted = 0;
  for (std::size_t at = next_placemark(text, 0); at != std::string::npos;
       at = next_placemark(text, at))
    ++counted;

  auto *doc = new kml_data;
  for (std::size_t at = next_placemark(text, 0); at != std::string::npos;) {
    std::size_t after = 0;
    const std::size_t end = find_tag(text, "placemark", true, at, &after);
    // Possible even after the check, because check_kml_document lets the end tag of an outer
    // element close a placemark implicitly.
    if (end == std::string::npos)
      break;
    const std::string body = text.substr(at, end - at);
    kml_placemark p;
    if (auto d = extract_tag(0, body, "<description>", "</description>")) {
      p.has_description = true;
      p.description = std::move(*d);
    }
    auto n = extract_tag(0, body, "<name>", "</name>");
    // "Polygon" stands in for a missing name; test_kml tests for this very word.
    p.name = n ? element_text(*n) : std::string("Polygon");
    for (const std::string &c : element_texts(body, "coordinates"))
      p.blocks.push_back(parse_block(c));
    doc->placemarks.push_back(std::move(p));
    at = next_placemark(text, after);
  }
  doc->count = static_cast<int>(doc->placemarks.size());
  const char *plural = doc->count == 1 ? "" : "s";
  if (doc->count < counted)
    std::printf("Found only %d placemark%s, expected %d.\n", doc->count, plural, counted);
  else
    std::printf("Found %d placemark%s.\n", doc->count, plural);

  // The first marker line decides; a search-service title counts before it.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t m = line.find("<!-- Format:");
    // The marker may stand anywhere in its line here, unlike in kml_open.
    if (m != std::string::npos) {
      const std::vector<std::string> words = split_blanks(line.substr(m + 12));
      doc->has_format = true;
      doc->format = words.empty() ? std::string() : words.front();
      break;
    }
    if (line.find("<NAME>VORN GRANULES</NAME>") != std::string::npos) {
      doc->has_format = true;
      doc->format = "VORN";
      break;
    }
    start = end + 1;
  }
  return doc;
}

void kml_data_free(kml_data *doc) {
  delete doc;
}

int parse_kml_description_line(const std::string &raw, std::string &label, std::string &value) {
  const std::string line = strip_marker(raw);
  label = value = "???";
  // All three tags must be on the line. Lines that still hold a comment after strip_marker are not
  // rows, nor are those with a label ending in "Lat" or "Lon".
  if (!contains_nocase(line, "<strong>") || !contains_nocase(line, "</strong>") ||
      !contains_nocase(line, "<br>") || line.find("<!--") != std::string::npos ||
      contains_nocase(line, "Lat</strong>") || contains_nocase(line, "Lon</strong>"))
    return 0;
  const std::size_t open = find_nocase(line, "<strong>");
  const std::size_t close = find_nocase(line, "</strong>", open);
  // The test above accepts an end tag anywhere; this one catches a line where it stands only
  // before the start tag.
  if (close == std::string::npos)
    return 0;
  // The value stands behind the colon that follows the label.
  const std::size_t colon = line.find(':', close);
  if (colon == std::string::npos)
    return 0;
  const std::size_t br = find_nocase(line, "<br>", colon);
  // 8 is the length of "<strong>". Trimming comes before decoding, so a blank written as "&#32;"
  // is kept.
  label = kml_decode_entities(trim(line.substr(open + 8, close - open - 8)));
  value = kml_decode_entities(
      trim(line.substr(colon + 1, br == std::string::npos ? std::string::npos : br - colon - 1)));
  return 1;
}

int read_kml_line(const std::string &line, std::string &label, std::string &value,
                  int *coord_state) {
  int dummy = 0;
  const KmlLine r = scan_kml_line(line, coord_state ? *coord_state : dummy);
  label = value = "???";
  if (r.end_placemark)
    return 1;
  if (r.row) {
    label = r.label;
    value = r.value;
    return 0;
  }
  kml_point p{};
  if (!r.pieces.empty() && read_tuple(r.pieces.front(), p)) {
    label = fmt_f(p.lat);
    value = fmt_f(p.lon);
  }
  return 0;
}

// The row labels serve as columns only if every placemark has the same ones in the same order;
// otherwise the single column "Name" is used. The choice is stored in doc->csv as 1 or 0, and
// kml_get_csv_values depends on it, so this has to be called first.
std::string kml_get_csv_header(kml_data *doc) {
  std::string common;
  bool same = true;
  for (int i = 0; i < doc->count; ++i) {
    const kml_placemark &p = doc->placemarks[static_cast<std::size_t>(i)];
    std::string header;
    if (!p.has_description) {
      header = p.name;
      same = false;
    } else {
      for (const auto &row : description_rows(p))
        header += csv_quoted(row.first) + ",";
      if (!header.empty())
        header.pop_back();
    }
    if (i == 0)
      common = header;
    else if (header != common)
      same = false;
  }
  // Descriptions without rows (plain text, or none of our tables) give no
  // columns: the placemarks are told apart by their names.
  if (common.empty())
    same = false;
  doc->csv = same ? 1 : 0;
  return same ? common : std::string("Name");
}

std::optional<std::string> kml_get_csv_values(const kml_data *doc, int placemark) {
  if (doc->csv == -1)
    qorPrintError("Internal Error: Call kml_get_csv_header first!\n");
  if (placemark < 0 || placemark >= doc->count)
    return std::nullopt;
  const kml_placemark &p = doc->placemarks[static_cast<std::size_t>(placemark)];
  // Follows the choice made for the header, so each line has the columns announced there: the name
  // alone, or one value per description row.
  if (doc->csv == 0)
    return csv_quoted(p.name);
  std::string values;
  for (const auto &row : description_rows(p))
    values += csv_quoted(row.second) + ",";
  if (!values.empty())
    values.pop_back();
  return values;
}

// Sizes the columns for the largest block of the whole document: with at most two points the
// header is "Lat1,Lon1,Lat2,Lon2". The size is kept in max_coords, which kml_get_coords_as_csv
// needs for its padding.
std::string kml_get_coords_header(kml_data *doc) {
  int largest = 0;
  for (const kml_placemark &p : doc->placemarks)
    for (const kml_coords &b : p.blocks)
      largest = std::max(largest, b.num_coords);
  doc->max_coords = largest;
  std::string header;
  for (int k = 1; k <= largest; ++k)
    header += "Lat" + std::to_string(k) + ",Lon" + std::to_string(k) + ",";
  if (!header.empty())
    header.pop_back();
  return header;
}

std::optional<std::string> kml_get_coords_as_csv(const kml_data *doc, int placemark, int block) {
  if (doc->max_coords == -1)
    qorPrintError("Internal Error: Call kml_get_coords_header first!\n");
  if (placemark < 0 || placemark >= doc->count)
    return std::nullopt;
  const kml_placemark &p = doc->placemarks[static_cast<std::size_t>(placemark)];
  if (block < 0 || block >= static_cast<int>(p.blocks.size()))
    return std::nullopt;
  const kml_coords &b = p.blocks[static_cast<std::size_t>(block)];
  std::string row;
  for (const kml_point &pt : b.points)
    row += fmt_f(pt.lat) + "," + fmt_f(pt.lon) + ",";
  // Two empty fields for each missing point keep all rows equally wide. One point under a
  // two-point header gives "lat,lon,,": four fields, the last two empty, after the final comma is
  // removed.
  for (int k = b.num_coords; k < doc->max_coords; ++k)
    row += ",,";
  if (!row.empty())
    row.pop_back();
  return row;
}

// ---- diagnostic helpers ----------------------------------------------------------

void print_char_array(const char *name, char **array, int count) {
  std::printf("Array: %s (%d element%s)\n", name ? name : "", count, count == 1 ? "" : "s");
  for (int i = 0; i < count; ++i)
    std::printf("  %d: %s\n", i, array && array[i] ? array[i] : "");
}

// Needs kml_get_csv_header to have run, as kml_get_csv_values does. A placemark out of range is
// passed on as empty text. `values` owns the characters and stays alive until the split is done.
void kml_get_meta(const kml_data *doc, int placemark, int *count, char ***array) {
  const auto values = kml_get_csv_values(doc, placemark);
  split_into_array(values ? values->c_str() : "", ',', count, array);
}

// The same for the points of one block, with kml_get_coords_header as the call that must come
// first.
void kml_get_data(const kml_data *doc, int placemark, int block, int *count, char ***array) {
  const auto values = kml_get_coords_as_csv(doc, placemark, block);
  split_into_array(values ? values->c_str() : "", ',', count, array);
}

// Prints a parsed document for inspection and then ends the process with status 1, so it does not
// return to its caller.
void test_kml(const char *name) {
  kml_data *doc = parse_kml(name);
  // Called for its side effect as well as its text: kml_get_csv_values in the loop below stops
  // with an error while doc->csv is unset.
  std::printf("Header: %s\n\n", kml_get_csv_header(doc).c_str());
  kml_get_coords_header(doc);
  for (int i = 0; i < doc->count; ++i) {
    const kml_placemark &p = doc->placemarks[static_cast<std::size_t>(i)];
    // A placemark called "Polygon" most likely got that name from parse_kml, so the first 30
    // characters of its description are shown instead, if it has one.
    if (p.name != "Polygon" || !p.has_description)
      std::printf("Placemark: %s\n", p.name.c_str());
    else
      std::printf("Placemark: %s [truncated]\n", p.description.substr(0, 30).c_str());
    std::printf("  Description: %s\n", kml_get_csv_values(doc, i).value_or("").c_str());
    std::printf("  Coordinate blocks: %d\n", static_cast<int>(p.blocks.size()));
    for (std::size_t b = 0; b < p.blocks.size(); ++b) {
      std::printf("  Coordinate set #%d (%d points)\n", static_cast<int>(b) + 1,
                  p.blocks[b].num_coords);
      for (const kml_point &pt : p.blocks[b].points)
        std::printf("      %6.2f,%6.2f, %f\n", pt.lon, pt.lat, pt.height);
    }
  }
  kml_data_free(doc);
  std::fflush(stdout);
  std::exit(1);
}
