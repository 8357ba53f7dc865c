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

using P = hap_photo;

// A listing column, the record field it fills and its dBASE field (none for
// the links and sizes); the eight corners are marked.
struct HapColumn {
  const char *name;
  RecordField<P> field;
  // Null keeps a column out of the dBASE table: field_list() passes over it, while read_hap_line()
  // still fills the record field.
  const char *dbf = nullptr;
  DBFFieldType type = FTString;
  int width = 0, decimals = 0;
  // Set only on columns whose field is a double, because read_hap_line() reads field.real of each
  // marked column and rejects the row when one is no number.
  bool corner = false;
};

// Every text column gets a dBASE width of 50 characters.
constexpr HapColumn text(const char *name, std::string P::*field, const char *dbf) {
  return {name, field, dbf, FTString, 50, 0};
}
// Corners are the default. The two centre columns pass false, so a row without a centre is still
// accepted, while a row without one of its corners is not.
constexpr HapColumn coordinate(const char *name, double P::*field, const char *dbf,
                               bool corner = true) {
  return {name, field, dbf, FTDouble, 16, 7, corner};
}

// The order here decides nothing for the output: listing columns are looked up by name, and the
// dBASE fields follow the catalogue's order.
const HapColumn kColumns[] = {
    text("Filename", &P::file_name, "FILENAME"),
    text("Date_Photography", &P::date_photography, "DATE_PHOTO"),
    text("Location", &P::location, "LOCATION"),
    text("Mission_Line", &P::mission_line, "MISSION"),
    text("Roll", &P::roll, "ROLL"),
    {"Frame", &P::frame, "FRAME", FTInteger, 16, 0},
    coordinate("Center_Lat", &P::center_lat, "SCN_CLAT", false),
    coordinate("Center_Lon", &P::center_lon, "SCN_CLON", false),
    coordinate("Upper_Left_Lat", &P::upper_left_lat, "SCN_LULAT"),
    coordinate("Upper_Left_Lon", &P::upper_left_lon, "SCN_LULON"),
    coordinate("Upper_Right_Lat", &P::upper_right_lat, "SCN_RULAT"),
    coordinate("Upper_Right_Lon", &P::upper_right_lon, "SCN_RULON"),
    coordinate("Lower_Left_Lat", &P::lower_left_lat, "SCN_LDLAT"),
    coordinate("Lower_Left_Lon", &P::lower_left_lon, "SCN_LDLON"),
    coordinate("Lower_Right_Lat", &P::lower_right_lat, "SCN_RDLAT"),
    coordinate("Lower_Right_Lon", &P::lower_right_lon, "SCN_RDLON"),
    text("Photography", &P::photography, "PHOTOGRAPHY"),
    text("Camera", &P::camera, "CAMERA"),
    text("Focal_Length", &P::focal_length, "FOCAL_LENGTH"),
    text("Sensor_Coverage", &P::sensor_coverage, "SENSOR"),
    text("Altitude", &P::altitude, "ALTITUDE"),
    text("Field_Of_View", &P::field_of_view, "FOV"),
    text("Resolution", &P::resolution, "RESOLUTION"),
    text("Overlap", &P::overlap, "OVERLAP"),
    text("Scale", &P::scale, "SCALE"),
    text("Comments", &P::comments, "COMMENTS"),
    {"Metadata", &P::metadata},
    {"Thumbnail", &P::thumbnail},
    {"Description", &P::description},
    {"Download1", &P::download1},
    {"Download2", &P::download2},
    {"Size1", &P::size1},
    {"Size2", &P::size2},
};

// The match is exact, case included. The result points into the static table, so it can be kept;
// null means an unknown column, which the callers skip.
const HapColumn *find_column(const std::string &name) {
  for (const HapColumn &c : kColumns)
    if (name == c.name)
      return &c;
  return nullptr;
}

// The corner cells of the KML corner table.
struct Cell {
  // Compared with the catalogue's column names; a corner the catalogue does not list gets no cell.
  const char *entry;
  double P::*value;
  const char *format_head; // before the value
  const char *format_tail; // after it
};

// A latitude cell opens the table row and the longitude cell closes it. Cells are written in
// catalogue order, so the catalogue has to list each corner's latitude directly before its
// longitude for the rows to come out whole.
const Cell kCells[] = {
    {"Upper_Left_Lat", &P::upper_left_lat,
     "<tr><td width=\"200\"><strong>Upper left lat</strong>: ", "</td>"},
    {"Upper_Left_Lon", &P::upper_left_lon, "<td><strong>Upper left lon</strong>: ", "</td></tr>\n"},
    {"Upper_Right_Lat", &P::upper_right_lat,
     "<tr><td width=\"200\"><strong>Upper right lat</strong>: ", "</td>"},
    {"Upper_Right_Lon", &P::upper_right_lon,
     "<td><strong>Upper right lon</strong>: ", "</td></tr>\n"},
    {"Lower_Left_Lat", &P::lower_left_lat,
     "<tr><td width=\"200\"><strong>Lower left lat</strong>: ", "</td>"},
    {"Lower_Left_Lon", &P::lower_left_lon, "<td><strong>Lower left lon</strong>: ", "</td></tr>\n"},
    {"Lower_Right_Lat", &P::lower_right_lat,
     "<tr><td width=\"200\"><strong>Lower right lat</strong>: ", "</td>"},
    {"Lower_Right_Lon", &P::lower_right_lon,
     "<td><strong>Lower right lon</strong>: ", "</td></tr>\n"},
};

// Filename and the eight corners, the same eight that kColumns marks. A column added to one of the
// two lists as a corner belongs in the other as well.
const std::vector<const char *> kRequired = {
    "Filename",       "Upper_Left_Lat", "Upper_Left_Lon",  "Upper_Right_Lat", "Upper_Right_Lon",
    "Lower_Left_Lat", "Lower_Left_Lon", "Lower_Right_Lat", "Lower_Right_Lon"};

// Whether a linked text is given (present and not empty).
bool given(const char *linked) {
  // An empty cell arrives as an empty string and not as null, because read_hap_line() duplicates
  // whatever value it finds, so both forms have to count as absent.
  return linked && *linked;
}

// Upper left, upper right, lower right, lower left, upper left.
void photo_ring(const hap_photo &p, double lon[5], double lat[5]) {
  // Each pair is longitude first, then latitude. Lower right comes before lower left so that the
  // outline runs round the photograph; swapping them would make the sides cross.
  const double corners[4][2] = {{p.upper_left_lon, p.upper_left_lat},
                                {p.upper_right_lon, p.upper_right_lat},
                                {p.lower_right_lon, p.lower_right_lat},
                                {p.lower_left_lon, p.lower_left_lat}};
  corner_ring(corners, lon, lat);
}

// An attribute value in double quotes.
std::string attr(const std::string &text) {
  // Quotes are replaced after html() has run, so the ampersand of the new entity is not passed
  // through it a second time.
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
      // The closing mark would end the section early. For example "a]]>b" becomes
      // "a]]]]><![CDATA[>b": the first section ends after "a]]" and the next one starts with ">b".
      // Near the end of the text compare() sees fewer than three characters and does not match.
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
    // The first byte announces a length of up to four bytes, but the text may stop short: 0xE2 as
    // the last byte asks for three and gets one.
    n = std::min(n, text.size() - i);
    const std::string piece = text.substr(i, n);
    const std::string escaped = xml_escape(piece);
    // The test on c keeps control characters out even if the escaper returns them unchanged; 0x7F,
    // for one, ends up in the other branch.
    if (escaped == piece && c >= 0x80) {
      out += piece;
      i += n;
    } else {
      // Only one byte is skipped, so a good character right after a stray byte is still found. A
      // broken sequence can therefore leave several replacement marks.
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
  // Paths and the two dot names count as file names here so that description() refuses them
  // instead of printing them as text.
  if (value.find_first_of("/\\") != std::string::npos || value == "." || value == "..")
    return true;
  const std::size_t dot = value.rfind('.');
  // The extension has one to five characters and starts with a letter. In "survey.html" the dot is
  // at 6 of 11 characters, and 11 - 6 = 5 is within the limit. "v1.2" fails on the digit, ".html"
  // on the leading dot, and an empty value has no dot at all.
  if (dot == std::string::npos || dot == 0 || dot + 1 == value.size() || value.size() - dot > 6 ||
      !std::isalpha(static_cast<unsigned char>(value[dot + 1])))
    return false;
  // One other character in the extension makes the value plain text: "alpha.b-c" is not taken for
  // a file.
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
  // The steps from here on rely on fail() not returning: no path is built from a refused name and
  // no bad descriptor is read.
  if (value.find_first_of("/\\") != std::string::npos || value == "." || value == "..")
    fail("%s: the description of photograph '%s' names '%s': only a file beside the catalogue, "
         "named by its name alone, is read\n",
         input, photo.c_str(), value.c_str());
  const std::string path = folder + "/" + value;
  // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_NONBLOCK keeps a FIFO
  // without a writer from blocking the open before the file type can be checked below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    fail("%s: cannot open the description file '%s' of photograph '%s': %s\n", input, path.c_str(),
         photo.c_str(), std::strerror(errno));
  struct stat st {};
  // The type is checked on the open descriptor, not on the path, so it is the type of the very
  // file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("%s: the description file '%s' of photograph '%s' is no regular file\n", input,
         path.c_str(), photo.c_str());
  }
  // One byte more than the limit is enough to notice a file that is too large without reading all
  // of it: 65536 bytes pass, and a 65537th shows in n.
  std::string text(kMaxDescriptionSize + 1, '\0');
  std::size_t n = 0;
  while (n < text.size()) {
    // A read may deliver less than was asked for, so the loop goes on until the end of the file or
    // a full buffer, and repeats a call interrupted by a signal.
    const ssize_t got = ::read(fd, text.data() + n, text.size() - n);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      // Saved first, because close() may overwrite errno before the message is made.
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
  // Cuts off the unused zero bytes, which cdata_text() would otherwise turn into replacement
  // marks.
  text.resize(n);
  return cdata_text(text);
}

// The folder of a catalogue file ("." for a bare name).
std::string folder_of(const char *input) {
  const std::string name = input;
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // For "/hap.csv" the part before the slash is empty, so the root is named explicitly;
  // "data/hap.csv" gives "data".
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The dBASE fields of a layer: the visible catalogue entries of known
// names, in catalogue order.
std::vector<const HapColumn *> field_list(const column_def *columns, int count) {
  // The position in this list is the dBASE field number. shape_hap_init_ext() creates the fields
  // from it and add_to_shape() writes by it, so both need the same catalogue.
  std::vector<const HapColumn *> fields;
  for (int k = 0; k < count; ++k) {
    if (!columns[k].visible)
      continue;
    const HapColumn *c = find_column(columns[k].name);
    if (c && c->dbf)
      fields.push_back(c);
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
  // A listing that fails the check ends the run before the hook is called, so the callers have not
  // yet created any output.
  if (!check_hap_location(in, header, &columns))
    return 0;
  if (before)
    before();
  std::string line;
  while (read_line(in, line)) {
    // The trimming works in place on a C string, hence the writable copy with its own terminator.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    strip_end_whitesp_inplace(text.data());
    hap_photo p;
    hap_init(&p);
    // The linked texts go with the row, also when writing it fails.
    std::unique_ptr<hap_photo, void (*)(hap_photo *)> release(&p, hap_free);
    // Rows that are rejected are skipped silently and do not reach the callback; the function
    // still returns 1.
    if (read_hap_line(header, columns, text.data(), &p))
      each(p, cat);
    if (!list)
      break;
  }
  return 1;
}

} // namespace

// Must run before the first read_hap_line() on a record, since that function frees the old linked
// pointers before it stores new ones.
void hap_init(hap_photo *p) {
  for (const HapColumn &c : kColumns)
    unset_field(*p, c.field);
}

void hap_free(hap_photo *p) {
  if (!p)
    return;
  // A new linked text in the record has to be added to this list too, or its copy leaks with every
  // row.
  for (char *hap_photo::*linked : {&hap_photo::thumbnail, &hap_photo::description,
                                   &hap_photo::download1, &hap_photo::download2}) {
    FREE(p->*linked);
    // Clearing the pointer keeps a later hap_free() or read_hap_line() on the same record from
    // freeing the text twice.
    p->*linked = nullptr;
  }
}

int check_hap_location(FILE *fp, std::string &header, int *column_count) {
  return check_location(fp, kRequired, header, column_count);
}

int read_hap_line(const std::string &header, int column_count, const std::string &line,
                  hap_photo *p) {
  const std::vector<std::string> names = raw_fields(header);
  const std::vector<std::string> values = csv_fields(line);
  // Names and values are paired by position, and unknown columns are passed over without shifting
  // the others.
  for (int i = 0; i < column_count && i < static_cast<int>(names.size()); ++i) {
    const HapColumn *c = find_column(names[static_cast<std::size_t>(i)]);
    if (!c)
      continue;
    // A row shorter than the header yields empty values for its missing columns, so a short row
    // overwrites those fields too.
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    if (c->field.linked) {
      // Frees the earlier copy when the header names a column twice; the last one wins.
      FREE(p->*c->field.linked);
      p->*c->field.linked = STRDUP(value.c_str());
    } else {
      store_field(*p, c->field, value);
    }
  }
  // A corner that is no number is missing: the row draws no footprint.
  for (const HapColumn &c : kColumns)
    if (c.corner && !meta_is_valid_double(p->*c.field.real))
      return 0;
  return 1;
}

void add_to_kml(FILE *fp, const hap_photo *photo, const column_def *columns, int count,
                const char *listing) {
  const hap_photo &p = *photo;
  // Used in messages only; the folder for description files is taken from listing itself, or is
  // the current one when listing is null.
  const char *input = listing ? listing : "the photography catalogue";
  const bool thumb = given(p.thumbnail);
  const bool desc = given(p.description);
  std::string s = "<Placemark>\n  <description><![CDATA[\n";
  s += thumb && desc ? "<table width=\"600\">\n" : "<table width=\"350\">\n";
  if (thumb || desc)
    s += "<tr>\n";
  if (thumb)
    s += "<td valign=\"top\"><img src=\"" + attr(p.thumbnail) +
         "\" width=\"256\" height=\"256\"><br><br>\n";
  // The second download is looked at only inside this block, so a row with Download2 but no
  // Download1 shows no links.
  if (given(p.download1)) {
    // A download without a size says no size.
    const auto size = [&](double mb) {
      const std::string text = num(mb, 1);
      return text.empty() ? text : " (" + text + " MB)";
    };
    s += "<strong>Download data:</strong><br>\n";
    s += "<strong><a href=\"" + attr(p.download1) + "\">TIFF format" + size(p.size1) +
         "</a></strong><br>";
    if (given(p.download2))
      s += "<strong><a href=\"" + attr(p.download2) + "\">JPEG format" + size(p.size2) +
           "</a></strong><br>";
  }
  if (thumb)
    s += "</td><td with=\"10\">&nbsp;</td>\n";
  if (desc) {
    // The text goes in without html(), so markup in a description takes effect; description() has
    // already made it fit for the CDATA section.
    s += "<td>" +
         description(p.description, listing ? folder_of(listing) : ".", input, p.file_name) +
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
  for (int k = 0; k < count; ++k)
    for (const Cell &cell : kCells)
      if (std::strcmp(columns[k].name, cell.entry) == 0)
        s += std::string(cell.format_head) + lf(p.*cell.value) + cell.format_tail;
  s += "</table><br>\n";
  s += "<strong>Download <a href=\"" + attr(p.metadata) + "\">complete metadata</a></strong><br>\n";
  s += "</td></tr></table>\n  ]]></description>\n";
  double lon[5], lat[5];
  photo_ring(p, lon, lat);
  s += placemark_tail(p.file_name, p.center_lon, p.center_lat, 10, lon, lat, 12);
  // The placemark is written in one go at the end, so a description file that cannot be read
  // leaves no half placemark behind.
  put(fp, s);
}

void add_to_shape(DBFHandle dbase, SHPHandle shape, const hap_photo *photo,
                  const column_def *columns, int count, int record) {
  // Rebuilt for each row from the same catalogue as the layer, so that k is the number of the
  // field created for that column.
  const std::vector<const HapColumn *> fields = field_list(columns, count);
  for (std::size_t k = 0; k < fields.size(); ++k)
    write_field(dbase, record, static_cast<int>(k), *photo, fields[k]->field);
  double lon[5], lat[5];
  photo_ring(*photo, lon, lat);
  // The ring is appended without a record number. Attributes and polygon stay paired only if the
  // calls come with record 0, 1, 2 and so on, without gaps.
  append_ring(shape, lon, lat);
}

int hap2kml_ext(const char *input, const char *output, int list, const char *catalogue) {
  std::unique_ptr<OutputFile> out;
  const int r = for_rows(
      input, list, catalogue,
      [&](const hap_photo &p, const Catalogue &cat) {
        add_to_kml(out->fp(), &p, cat.data(), cat.size(), input);
      },
      [&] {
        // The output is created only once the header has passed. A result of 1 from for_rows()
        // therefore means that out is set, which the footer below depends on.
        out = std::make_unique<OutputFile>(output);
        kml_header(out->fp());
      });
  if (!r)
    return 0;
  kml_footer(out->fp());
  // Reached only after the footer is written; an exception on the way leaves the output
  // uncommitted.
  out->commit();
  return 1;
}

int hap2kml(const char *input, const char *output, int list) {
  return hap2kml_ext(input, output, list, nullptr);
}

void shape_hap_init_ext(const char *base, const char *catalogue) {
  Catalogue cat("HAP", catalogue);
  std::vector<FieldSpec> specs;
  for (const HapColumn *c : field_list(cat.data(), cat.size()))
    specs.push_back({c->dbf, c->type, c->width, c->decimals,
                     std::string("Could not add ") + c->dbf + " field to database file\n"});
  // The layer type has to fit the closed rings that add_to_shape() appends.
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
      [&](const hap_photo &p, const Catalogue &cat) {
        // The number grows only for accepted rows, so a rejected row leaves no gap between the
        // table and the polygons.
        add_to_shape(dbase, shape, &p, cat.data(), cat.size(), record++);
      },
      [&] {
        // The layer must exist before it is opened for writing, and it gets the same catalogue as
        // the rows so that the field numbers agree.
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
