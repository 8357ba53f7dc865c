// The code page of a dBASE table, and its texts as UTF-8.
//
// A table names its code page in a ".cpg" file beside it (one word such as
// "UTF-8", "1252", "936", "ISO-8859-1", "LATIN1" or "CP936"), or else in the
// language driver byte of its header (offset 29); the ".cpg" takes
// precedence. shapelib hands either over as the table's code page text: the
// ".cpg" line as it stands, or "LDID/<byte>".

#include "shape_internal.h"

#include "qor.h"
#include "vector_internal.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vector_detail {

namespace {

// Code pages of the dBASE language drivers.
struct LanguageDriver {
  unsigned char id;
  int code_page;
};

constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, 437}, {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
    {0x0A, 850}, {0x0B, 437},  {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
    {0x11, 437}, {0x12, 850},  {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
    {0x17, 865}, {0x18, 437},  {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
    {0x1D, 850}, {0x1F, 852},  {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
    {0x26, 866}, {0x37, 850},  {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
    {0x50, 874}, {0x57, 1252}, {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
    {0x66, 865}, {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x78, 950},
    {0x79, 949}, {0x7A, 936},  {0x7B, 932},  {0x7C, 874},   {0x86, 737},  {0x87, 852},
    {0x88, 857}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254},  {0xCB, 1253}, {0xCC, 1257},
};

constexpr const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Whether iconv knows the code page (to UTF-8).
bool iconv_knows(const std::string &name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  iconv_close(cd);
  return true;
}

bool all_digits(const std::string &text) {
  if (text.empty() || text.size() > 9)
    return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// The ISO 8859 part that the digits "8859<part>" name ("88591" ... "885916"),
// or false.
bool iso_8859(const std::string &digits, CodePage &page) {
  if (digits.compare(0, 4, "8859") != 0 || !all_digits(digits))
    return false;
  const int part = std::atoi(digits.c_str() + 4);
  if (part < 1 || part > 16)
    return false;
  page = {CodePage::Named, "ISO-8859-" + std::to_string(part)};
  return true;
}

// The code page of a Windows code page number.
CodePage numbered(int number) {
  if (number == 65001)
    return {CodePage::Utf8, "UTF-8"};
  if (number == 20127)
    return {CodePage::Named, "ASCII"};
  if ((number >= 28591 && number <= 28599) || number == 28603 || number == 28605)
    return {CodePage::Named, "ISO-8859-" + std::to_string(number - 28590)};
  if (number == 10000)
    return {CodePage::Named, "MACINTOSH"};
  if (number == 20866)
    return {CodePage::Named, "KOI8-R"};
  if (number == 21866)
    return {CodePage::Named, "KOI8-U"};
  if (number == 54936)
    return {CodePage::Named, "GB18030"};
  const std::string name = "CP" + std::to_string(number);
  if (iconv_knows(name))
    return {CodePage::Named, name};
  return {CodePage::Unknown, std::to_string(number)};
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80)
    return 1;
  std::size_t n;
  unsigned min;
  unsigned value;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
    value = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0) != 0x80)
      return 0;
    value = value << 6 | (t & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return n;
}

} // namespace

CodePage parse_code_page(const char *declared) {
  if (!declared)
    return {};
  std::string text = declared;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '\0'))
    text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
    ++first;
  text.erase(0, first);
  if (text.empty())
    return {};
  if (text.compare(0, 5, "LDID/") == 0) {
    const std::string id = text.substr(5);
    if (!all_digits(id))
      return {CodePage::Unknown, text};
    const long byte = std::strtol(id.c_str(), nullptr, 10);
    if (byte == 0)
      return {};
    for (const LanguageDriver &d : kLanguageDrivers)
      if (d.id == byte)
        return numbered(d.code_page);
    return {CodePage::Unknown, text};
  }
  // A code page name is a short word; anything else is no name (and never
  // reaches iconv).
  if (text.size() > 40)
    return {CodePage::Unknown, text};
  std::string upper;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '_' && c != ' ' && c != '.' && c != ':')
      return {CodePage::Unknown, text};
    upper += static_cast<char>(std::toupper(u));
  }
  if (upper == "UTF-8" || upper == "UTF8")
    return {CodePage::Utf8, "UTF-8"};
  // "1252", "CP1252", "ANSI 1252", "WINDOWS-1252", "OEM 850".
  std::string number = upper;
  for (const char *prefix : {"ANSI", "OEM", "WINDOWS", "CP"})
    if (number.compare(0, std::strlen(prefix), prefix) == 0) {
      number.erase(0, std::strlen(prefix));
      while (!number.empty() && (number[0] == ' ' || number[0] == '-' || number[0] == '_'))
        number.erase(0, 1);
      break;
    }
  if (all_digits(number)) {
    CodePage page;
    if (iso_8859(number, page))
      return page;
    page = numbered(std::atoi(number.c_str()));
    return page.kind == CodePage::Unknown ? CodePage{CodePage::Unknown, text} : page;
  }
  // "ISO-8859-1", "ISO 8859-1", "ISO8859_1", "8859-1".
  std::string iso;
  for (char c : upper)
    if (c != ' ' && c != '-' && c != '_')
      iso += c;
  if (iso.compare(0, 3, "ISO") == 0)
    iso.erase(0, 3);
  CodePage page;
  if (iso_8859(iso, page))
    return page;
  // Other names as iconv knows them ("LATIN1", "GBK", "BIG5", "SHIFT_JIS").
  if (iconv_knows(upper))
    return {CodePage::Named, upper};
  return {CodePage::Unknown, text};
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_length(text, i);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

TableText::TableText(DBFHandle dbase, const std::string &dbf) : dbf_(dbf) {
  const char *text = DBFGetCodePage(dbase);
  const bool from_cpg = text && std::strncmp(text, "LDID/", 5) != 0;
  const int ldid = dbase->iLanguageDriver;
  const CodePage driver = parse_code_page(("LDID/" + std::to_string(ldid)).c_str());
  CodePage declared = parse_code_page(text);
  // A blank ".cpg" declares nothing: the language driver speaks.
  if (from_cpg && declared.kind == CodePage::None)
    declared = driver;
  page_ = declared;
  if (declared.kind == CodePage::Unknown) {
    // An unknown ".cpg" leaves the language driver, when it names one.
    const bool driver_known = driver.kind == CodePage::Named || driver.kind == CodePage::Utf8;
    const std::string what =
        from_cpg ? "The code page '" + declared.name + "'"
                 : "The language driver " + std::to_string(ldid) + " (" + declared.name + ")";
    if (from_cpg && driver_known) {
      qorPrintWarning("%s of the database file '%s' is unknown: its texts are read in the code "
                      "page of its language driver, %s\n",
                      what.c_str(), dbf.c_str(), driver.name.c_str());
      page_ = driver;
    } else {
      qorPrintWarning("%s of the database file '%s' is unknown: its texts are read as UTF-8, "
                      "and bytes that are not UTF-8 are replaced\n",
                      what.c_str(), dbf.c_str());
    }
  }
  if (page_.kind == CodePage::Named) {
    cd_ = iconv_open("UTF-8", page_.name.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      fail("Cannot read the texts of the database file '%s' in the code page %s: %s\n", dbf.c_str(),
           page_.name.c_str(), std::strerror(errno));
  }
}

TableText::~TableText() {
  for (iconv_t cd : {cd_, fallback_})
    if (cd != reinterpret_cast<iconv_t>(-1))
      iconv_close(cd);
}

std::string TableText::decode(iconv_t cd, std::string_view text) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  std::string in_copy(text);
  char *in = in_copy.data();
  std::size_t in_left = in_copy.size();
  char buf[256];
  while (in_left > 0) {
    char *o = buf;
    std::size_t o_left = sizeof buf;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
      continue;
    // A byte that the code page does not map, or a character cut short.
    out += kReplacement;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char *o = buf;
  std::size_t o_left = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf, static_cast<std::size_t>(o - buf));
  return out;
}

std::string TableText::utf8(const char *text) const {
  if (!text)
    return std::string();
  const std::string_view view(text);
  switch (page_.kind) {
  case CodePage::Named:
    return decode(cd_, view);
  case CodePage::None:
    if (is_utf8(view))
      return std::string(view);
    // A table that declares nothing is most often in the Windows code page
    // of western Europe.
    if (fallback_ == reinterpret_cast<iconv_t>(-1)) {
      fallback_ = iconv_open("UTF-8", "CP1252");
      if (fallback_ == reinterpret_cast<iconv_t>(-1))
        return valid_utf8(view);
      qorPrintWarning("The database file '%s' declares no code page and holds texts that are "
                      "not UTF-8: they are read as Windows-1252\n",
                      dbf_.c_str());
    }
    return decode(fallback_, view);
  default:
    return valid_utf8(view);
  }
}

} // namespace vector_detail
