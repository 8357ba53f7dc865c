// The high-altitude photography catalogue ("HAP") to KML (a rich
// description with thumbnail, downloads and corner table) and to a polygon
// shapefile, one photograph a data row.

#include "vector_listings.h"

#include "listing_common.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

enum class Kind { Text, Int, Double, Corner };

struct Column {
  const char *name;
  Kind kind;
};

const Column kColumns[] = {
    {"Filename", Kind::Text},
    {"Date_Photography", Kind::Text},
    {"Location", Kind::Text},
    {"Mission_Line", Kind::Text},
    {"Roll", Kind::Text},
    {"Frame", Kind::Int},
    {"Center_Lat", Kind::Double},
    {"Center_Lon", Kind::Double},
    {"Upper_Left_Lat", Kind::Corner},
    {"Upper_Left_Lon", Kind::Corner},
    {"Upper_Right_Lat", Kind::Corner},
    {"Upper_Right_Lon", Kind::Corner},
    {"Lower_Left_Lat", Kind::Corner},
    {"Lower_Left_Lon", Kind::Corner},
    {"Lower_Right_Lat", Kind::Corner},
    {"Lower_Right_Lon", Kind::Corner},
    {"Photography", Kind::Text},
    {"Camera", Kind::Text},
    {"Focal_Length", Kind::Text},
    {"Sensor_Coverage", Kind::Text},
    {"Altitude", Kind::Text},
    {"Field_Of_View", Kind::Text},
    {"Resolution", Kind::Text},
    {"Overlap", Kind::Text},
    {"Scale", Kind::Text},
    {"Comments", Kind::Text},
    {"Metadata", Kind::Text},
    {"Thumbnail", Kind::Text},
    {"Description", Kind::Text},
    {"Download1", Kind::Text},
    {"Download2", Kind::Text},
    {"Size1", Kind::Double},
    {"Size2", Kind::Double},
};

const Column *find_column(const std::string &name) {
  for (const Column &c : kColumns)
    if (name == c.name)
      return &c;
  return nullptr;
}

struct Field {
  const char *entry;
  const char *dbf;
  DBFFieldType type;
  int width, decimals;
};

const Field kFields[] = {
    {"Filename", "FILENAME", FTString, 50, 0},
    {"Date_Photography", "DATE_PHOTO", FTString, 50, 0},
    {"Location", "LOCATION", FTString, 50, 0},
    {"Mission_Line", "MISSION", FTString, 50, 0},
    {"Roll", "ROLL", FTString, 50, 0},
    {"Frame", "FRAME", FTInteger, 16, 0},
    {"Center_Lat", "SCN_CLAT", FTDouble, 16, 7},
    {"Center_Lon", "SCN_CLON", FTDouble, 16, 7},
    {"Upper_Left_Lat", "SCN_LULAT", FTDouble, 16, 7},
    {"Upper_Left_Lon", "SCN_LULON", FTDouble, 16, 7},
    {"Upper_Right_Lat", "SCN_RULAT", FTDouble, 16, 7},
    {"Upper_Right_Lon", "SCN_RULON", FTDouble, 16, 7},
    {"Lower_Left_Lat", "SCN_LDLAT", FTDouble, 16, 7},
    {"Lower_Left_Lon", "SCN_LDLON", FTDouble, 16, 7},
    {"Lower_Right_Lat", "SCN_RDLAT", FTDouble, 16, 7},
    {"Lower_Right_Lon", "SCN_RDLON", FTDouble, 16, 7},
    {"Photography", "PHOTOGRAPHY", FTString, 50, 0},
    {"Camera", "CAMERA", FTString, 50, 0},
    {"Focal_Length", "FOCAL_LENGTH", FTString, 50, 0},
    {"Sensor_Coverage", "SENSOR", FTString, 50, 0},
    {"Altitude", "ALTITUDE", FTString, 50, 0},
    {"Field_Of_View", "FOV", FTString, 50, 0},
    {"Resolution", "RESOLUTION", FTString, 50, 0},
    {"Overlap", "OVERLAP", FTString, 50, 0},
    {"Scale", "SCALE", FTString, 50, 0},
    {"Comments", "COMMENTS", FTString, 50, 0},
};

// The corner cells of the KML corner table.
struct Cell {
  const char *entry;
  const char *format_head; // before the value
  const char *format_tail; // after it
};

const Cell kCells[] = {
    {"Upper_Left_Lat", "<tr><td width=\"200\"><strong>Upper left lat</strong>: ", "</td>"},
    {"Upper_Left_Lon", "<td><strong>Upper left lon</strong>: ", "</td></tr>\n"},
    {"Upper_Right_Lat", "<tr><td width=\"200\"><strong>Upper right lat</strong>: ", "</td>"},
    {"Upper_Right_Lon", "<td><strong>Upper right lon</strong>: ", "</td></tr>\n"},
    {"Lower_Left_Lat", "<tr><td width=\"200\"><strong>Lower left lat</strong>: ", "</td>"},
    {"Lower_Left_Lon", "<td><strong>Lower left lon</strong>: ", "</td></tr>\n"},
    {"Lower_Right_Lat", "<tr><td width=\"200\"><strong>Lower right lat</strong>: ", "</td>"},
    {"Lower_Right_Lon", "<td><strong>Lower right lon</strong>: ", "</td></tr>\n"},
};

constexpr const char *kRequired[] = {"Filename",        "Upper_Left_Lat",  "Upper_Left_Lon",
                                     "Upper_Right_Lat", "Upper_Right_Lon", "Lower_Left_Lat",
                                     "Lower_Left_Lon",  "Lower_Right_Lat", "Lower_Right_Lon"};

// One photograph: the values of the known columns the listing has.
struct Photo {
  std::map<std::string, std::string> values;
  int corners = 0;

  bool has(const char *name) const {
    auto it = values.find(name);
    return it != values.end() && !it->second.empty();
  }
  std::string text(const char *name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string("???") : it->second;
  }
  // A number of the row; unset when the row has none there (an empty field,
  // "NA" or another word), never 0.
  int integer(const char *name) const {
    auto it = values.find(name);
    return it == values.end() || !is_number(it->second) ? META_UNSET_INT : to_int(it->second);
  }
  double real(const char *name) const {
    auto it = values.find(name);
    return it == values.end() || !is_number(it->second) ? META_UNSET_DOUBLE : to_double(it->second);
  }
  // Upper left, upper right, lower right, lower left, upper left.
  void ring(double lon[5], double lat[5]) const {
    const char *order[5][2] = {{"Upper_Left_Lon", "Upper_Left_Lat"},
                               {"Upper_Right_Lon", "Upper_Right_Lat"},
                               {"Lower_Right_Lon", "Lower_Right_Lat"},
                               {"Lower_Left_Lon", "Lower_Left_Lat"},
                               {"Upper_Left_Lon", "Upper_Left_Lat"}};
    for (int k = 0; k < 5; ++k) {
      lon[k] = real(order[k][0]);
      lat[k] = real(order[k][1]);
    }
  }
};

bool read_photo(const std::vector<std::string> &names, int column_count, const std::string &line,
                Photo &p) {
  const std::vector<std::string> values = csv_fields(line);
  for (int i = 0; i < column_count && i < static_cast<int>(names.size()); ++i) {
    const Column *c = find_column(names[static_cast<std::size_t>(i)]);
    if (!c)
      continue;
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    p.values[c->name] = value;
  }
  // A corner that is no number is missing: the row draws no footprint.
  int found = 0;
  for (const Column &c : kColumns)
    if (c.kind == Kind::Corner && meta_is_valid_double(p.real(c.name)))
      ++found;
  p.corners = found;
  return found == 8;
}

// An attribute value in double quotes.
std::string attr(const std::string &text) {
  std::string s = html(text);
  std::string out;
  for (char c : s)
    out += c == '"' ? std::string("&quot;") : std::string(1, c);
  return out;
}

// A text for a CDATA section: characters XML cannot carry become U+FFFD
// and "]]>" is split across two sections.
std::string cdata_text(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\t' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
      if (text.compare(i, 3, "]]>") == 0) {
        out += "]]]]><![CDATA[>";
        i += 3;
        continue;
      }
      out += text[i++];
      continue;
    }
    // A multi-byte character passes when the XML escaper keeps it whole.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size() - i);
    const std::string piece = text.substr(i, n);
    const std::string escaped = xml_escape(piece);
    if (escaped == piece && c >= 0x80) {
      out += piece;
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// A description file holds a few paragraphs of HTML.
constexpr std::size_t kMaxDescriptionSize = 64 * 1024;

// Whether a description names a file: one word that holds a path
// separator or ends in an extension ("survey.html"; "v1.2" is no name).
// Anything else is the description text itself.
bool names_file(const std::string &value) {
  for (char c : value)
    if (std::isspace(static_cast<unsigned char>(c)))
      return false;
  if (value.find_first_of("/\\") != std::string::npos || value == "." || value == "..")
    return true;
  const std::size_t dot = value.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == value.size() || value.size() - dot > 6 ||
      !std::isalpha(static_cast<unsigned char>(value[dot + 1])))
    return false;
  for (std::size_t k = dot + 1; k < value.size(); ++k)
    if (!std::isalnum(static_cast<unsigned char>(value[k])))
      return false;
  return true;
}

// The description of a photograph: the text of the catalogue's field, or
// the contents of a file beside the catalogue named by its name alone (a
// regular file, never a link, at most 64 KiB). A name with a folder in it
// is refused: the catalogue chooses no file outside its own folder.
std::string description(const std::string &value, const std::string &folder, const char *input,
                        const std::string &photo) {
  if (!names_file(value))
    return cdata_text(value);
  if (value.find_first_of("/\\") != std::string::npos || value == "." || value == "..")
    fail("%s: the description of photograph '%s' names '%s': only a file beside the catalogue, "
         "named by its name alone, is read\n",
         input, photo.c_str(), value.c_str());
  const std::string path = folder + "/" + value;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    fail("%s: cannot open the description file '%s' of photograph '%s': %s\n", input, path.c_str(),
         photo.c_str(), std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("%s: the description file '%s' of photograph '%s' is no regular file\n", input,
         path.c_str(), photo.c_str());
  }
  std::string text(kMaxDescriptionSize + 1, '\0');
  std::size_t n = 0;
  while (n < text.size()) {
    const ssize_t got = ::read(fd, text.data() + n, text.size() - n);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      fail("%s: cannot read the description file '%s': %s\n", input, path.c_str(),
           std::strerror(err));
    }
    if (got == 0)
      break;
    n += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (n > kMaxDescriptionSize)
    fail("%s: the description file '%s' of photograph '%s' is larger than %zu bytes\n", input,
         path.c_str(), photo.c_str(), kMaxDescriptionSize);
  text.resize(n);
  return cdata_text(text);
}

// The folder of a catalogue file ("." for a bare name).
std::string folder_of(const char *input) {
  const std::string name = input;
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string placemark(const Photo &p, const Catalogue &cat, const char *input) {
  const bool thumb = p.has("Thumbnail");
  const bool desc = p.has("Description");
  std::string s = "<Placemark>\n  <description><![CDATA[\n";
  s += thumb && desc ? "<table width=\"600\">\n" : "<table width=\"350\">\n";
  if (thumb || desc)
    s += "<tr>\n";
  if (thumb)
    s += "<td valign=\"top\"><img src=\"" + attr(p.text("Thumbnail")) +
         "\" width=\"256\" height=\"256\"><br><br>\n";
  if (p.has("Download1")) {
    // A download without a size says no size.
    const auto size = [&](const char *name) {
      const std::string mb = num(p.real(name), 1);
      return mb.empty() ? mb : " (" + mb + " MB)";
    };
    s += "<strong>Download data:</strong><br>\n";
    s += "<strong><a href=\"" + attr(p.text("Download1")) + "\">TIFF format" + size("Size1") +
         "</a></strong><br>";
    if (p.has("Download2"))
      s += "<strong><a href=\"" + attr(p.text("Download2")) + "\">JPEG format" + size("Size2") +
           "</a></strong><br>";
  }
  if (thumb)
    s += "</td><td with=\"10\">&nbsp;</td>\n";
  if (desc) {
    s += "<td>" + description(p.text("Description"), folder_of(input), input, p.text("Filename")) +
         "<br><br>\n";
    s += thumb ? "<tr><td colspan=\"3\">\n" : "<tr><td>\n";
  } else if (thumb) {
    s += "</td></tr>\n<tr><td>\n";
  } else {
    s += "<tr><td>\n";
  }
  s += std::string("<!-- Format: HAP (generated by ") + version_string("vector_convert") + ")-->\n";
  s += "<strong>Corner coordinates:</strong><br>\n";
  s += "<table cellpadding=\"0\" cellspacing=\"0\">\n";
  for (const column_def &c : cat)
    for (const Cell &cell : kCells)
      if (std::strcmp(c.name, cell.entry) == 0)
        s += std::string(cell.format_head) + lf(p.real(cell.entry)) + cell.format_tail;
  s += "</table><br>\n";
  s += "<strong>Download <a href=\"" + attr(p.text("Metadata")) +
       "\">complete metadata</a></strong><br>\n";
  s += "</td></tr></table>\n  ]]></description>\n";
  double lon[5], lat[5];
  p.ring(lon, lat);
  s += placemark_tail(p.text("Filename"), p.real("Center_Lon"), p.real("Center_Lat"), 10, lon, lat,
                      12);
  return s;
}

std::vector<const Field *> field_list(const Catalogue &cat) {
  std::vector<const Field *> fields;
  for (const column_def &c : cat) {
    if (!c.visible)
      continue;
    for (const Field &f : kFields)
      if (std::strcmp(c.name, f.entry) == 0)
        fields.push_back(&f);
  }
  return fields;
}

// The rows to convert: all of them with the list flag, else the first.
template <class F>
int for_rows(const char *input, int list, const char *catalogue, F &&each,
             const std::function<void()> &before = {}) {
  Catalogue cat("HAP", catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!check_header(in, std::vector<const char *>(std::begin(kRequired), std::end(kRequired)),
                    header, columns))
    return 0;
  const std::vector<std::string> names = raw_fields(header);
  if (before)
    before();
  std::string line;
  while (read_line(in, line)) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    strip_end_whitesp_inplace(text.data());
    Photo p;
    if (read_photo(names, columns, text.data(), p))
      each(p, cat);
    if (!list)
      break;
  }
  return 1;
}

} // namespace

int hap2kml_ext(const char *input, const char *output, int list, const char *catalogue) {
  std::unique_ptr<OutputFile> out;
  const int r = for_rows(
      input, list, catalogue,
      [&](const Photo &p, const Catalogue &cat) { put(out->fp(), placemark(p, cat, input)); },
      [&] {
        out = std::make_unique<OutputFile>(output);
        kml_header(out->fp());
      });
  if (!r)
    return 0;
  kml_footer(out->fp());
  out->commit();
  return 1;
}

int hap2kml(const char *input, const char *output, int list) {
  return hap2kml_ext(input, output, list, nullptr);
}

void shape_hap_init_ext(const char *base, const char *catalogue) {
  Catalogue cat("HAP", catalogue);
  std::vector<FieldSpec> specs;
  for (const Field *f : field_list(cat))
    specs.push_back({f->dbf, f->type, f->width, f->decimals,
                     std::string("Could not add ") + f->dbf + " field to database file\n"});
  create_layer(base, SHPT_POLYGON, specs);
}

void shape_hap_init(const char *base) {
  shape_hap_init_ext(base, nullptr);
}

int hap2shape_ext(const char *input, const char *output, int list, const char *catalogue) {
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  int record = 0;
  const int r = for_rows(
      input, list, catalogue,
      [&](const Photo &p, const Catalogue &cat) {
        const std::vector<const Field *> fields = field_list(cat);
        for (std::size_t k = 0; k < fields.size(); ++k) {
          const Field &f = *fields[k];
          const int field = static_cast<int>(k);
          if (f.type == FTString)
            shape_write_string(dbase, record, field, p.text(f.entry).c_str());
          else if (f.type == FTInteger)
            shape_write_integer(dbase, record, field, p.integer(f.entry));
          else
            shape_write_double(dbase, record, field, p.real(f.entry));
        }
        double lon[5], lat[5];
        p.ring(lon, lat);
        append_ring(shape, lon, lat);
        ++record;
      },
      [&] {
        shape_hap_init_ext(output, catalogue);
        open_shape(output, &dbase, &shape);
      });
  if (!r)
    return 0;
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

int hap2shape(const char *input, const char *output, int list) {
  return hap2shape_ext(input, output, list, nullptr);
}
