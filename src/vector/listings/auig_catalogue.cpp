// The AUIG scene catalogue to KML (one placemark a scene) and to a polygon
// shapefile (one record a scene), with the attributes that the "AUIG"
// section of the column catalogue selects.

#include "vector_listings.h"

#include "listing_common.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vector_detail;

namespace vector_detail {

namespace {

// The four helpers below build the rows of kAuigColumns, so that a column's kind, its dBASE type
// and the type of its record member cannot disagree. Text columns are 50 characters wide in the
// layer.
constexpr AuigColumn text(const char *name, std::string auig_record::*field, const char *label) {
  return {name, AuigKind::Text, label, FTString, 50, 0, field};
}
// Whole numbers take their width from the table, because the ranges differ from column to column;
// there are no decimals.
constexpr AuigColumn integer(const char *name, int auig_record::*field, const char *label,
                             int width) {
  return {name, AuigKind::Int, label, FTInteger, width, 0, field};
}
// Real numbers get 16 characters with 7 decimals in the layer.
constexpr AuigColumn real(const char *name, double auig_record::*field, const char *label) {
  return {name, AuigKind::Double, label, FTDouble, 16, 7, field};
}
// Has the same layout as real(), but the kind makes read_auig_line() treat the column differently:
// an empty cell gives 0 instead of the unset value, and a filled one counts towards the eight
// corners that a row needs.
constexpr AuigColumn corner(const char *name, double auig_record::*field, const char *label) {
  return {name, AuigKind::Corner, label, FTDouble, 16, 7, field};
}

} // namespace

// The one list of known columns; reading, resetting, descriptions and layer fields go through it.
// The eight corner rows must stay together and begin with SCN_LULAT, because read_auig_line()
// turns the distance from that row into a bit number. A new column needs a member in auig_record
// and a matching kAuigColumnCount.
const AuigColumn kAuigColumns[kAuigColumnCount] = {
    text("SENSOR", &auig_record::sensor, "Sensor"),
    text("SCNID", &auig_record::scnid, "Scene ID"),
    text("DLPATHNO", &auig_record::dlpathno, "DL path number"),
    text("USESEGNO", &auig_record::usesegno, "Used segment number"),
    text("RECMODE", &auig_record::recmode, "Recording mode"),
    text("RECPATH", &auig_record::recpath, "Recording path"),
    text("GSCD", &auig_record::gscd, "GSCD"),
    text("OPEMD", &auig_record::opemd, "OPEMD"),
    integer("TBLNO", &auig_record::tblno, "Table number", 5),
    text("REV", &auig_record::rev, "Revolution"),
    integer("PATHNO", &auig_record::pathno, "Path number", 5),
    integer("CENFLMNO", &auig_record::cenflmno, "CENFLMNO", 6),
    text("PROOFFLG", &auig_record::proofflg, "Proof flag"),
    text("STEERING", &auig_record::steering, "Steering"),
    text("ORBITSTAT", &auig_record::orbitstat, "Orbit status"),
    integer("GRS_LINENO", &auig_record::grs_lineno, "GRS line number", 8),
    integer("OBS_ORBITNO", &auig_record::obs_orbitno, "OBS orbit number", 8),
    text("OBTDIR", &auig_record::obtdir, "Orbit direction"),
    integer("SUN_SUNELE", &auig_record::sun_sunele, "Sun elevation angle", 5),
    integer("SUN_SUNAZI", &auig_record::sun_sunazi, "Sun azimuth angle", 5),
    text("SCN_SDATE", &auig_record::scn_sdate, "Scene start date"),
    text("SCN_STIME", &auig_record::scn_stime, "Scene start time"),
    text("SCN_CDATE", &auig_record::scn_cdate, "Scene center date"),
    text("SCN_CTIME", &auig_record::scn_ctime, "Scene center time"),
    real("SCN_CLAT", &auig_record::scn_clat, "Scene center latitude"),
    real("SCN_CLON", &auig_record::scn_clon, "Scene center longitude"),
    corner("SCN_LULAT", &auig_record::scn_lulat, "Scene left upper latitude"),
    corner("SCN_LULON", &auig_record::scn_lulon, "Scene left upper longitude"),
    corner("SCN_RULAT", &auig_record::scn_rulat, "Scene right upper latitude"),
    corner("SCN_RULON", &auig_record::scn_rulon, "Scene right upper longitude"),
    corner("SCN_LDLAT", &auig_record::scn_ldlat, "Scene left down latitude"),
    corner("SCN_LDLON", &auig_record::scn_ldlon, "Scene left down longitude"),
    corner("SCN_RDLAT", &auig_record::scn_rdlat, "Scene right down latitude"),
    corner("SCN_RDLON", &auig_record::scn_rdlon, "Scene right down longitude"),
    text("POINTFLG", &auig_record::pointflg, "Point flag"),
    text("UCUT", &auig_record::ucut, "UCUT"),
    text("FCUT", &auig_record::fcut, "FCUT"),
    text("RCUT", &auig_record::rcut, "RCUT"),
    text("UGAIN", &auig_record::ugain, "UGAIN"),
    text("FGAIN", &auig_record::fgain, "FGAIN"),
    text("RGAIN", &auig_record::rgain, "RGAIN"),
    text("PNTANG", &auig_record::pntang, "Pointing angle"),
    text("GAINSTS", &auig_record::gainsts, "GAINSTS"),
    text("EPSSTS", &auig_record::epssts, "EPSSTS"),
    text("REC_CLDSCENE", &auig_record::rec_cldscene, "REC_CLDSCENE"),
    text("REC_CLDDEVSCENE", &auig_record::rec_clddevscene, "REC_CLDDEVSCENE"),
    text("REC_ALLQLTY", &auig_record::rec_allqlty, "REC_ALLQLTY"),
    text("REC_LINELOS", &auig_record::rec_linelos, "REC_LINELOS"),
    text("DLSEGNO", &auig_record::dlsegno, "DL segment number"),
    text("VLDSDATE", &auig_record::vldsdate, "VLDS date"),
    text("TRNSDATE", &auig_record::trnsdate, "TRNS date"),
    text("OBSSDATE", &auig_record::obssdate, "OBSS date"),
    text("OBSEDATE", &auig_record::obsedate, "OBSE date"),
    text("SATCD", &auig_record::satcd, "SATCD"),
    text("VLDSDEAD_DATE", &auig_record::vldsdead_date, "VLDSDEAD date"),
    text("VLDEDEAD_DATE", &auig_record::vldedead_date, "VLDEDEAD date"),
    integer("DATARATE", &auig_record::datarate, "Data rate", 5),
    text("FILENAME", &auig_record::filename, "File name"),
    text("L0STATUS", &auig_record::l0status, "L0 status"),
    text("ARCHMODE", &auig_record::archmode, "Archive mode"),
    text("URGFLG", &auig_record::urgflg, "Urgent flag"),
    text("SEMIREAL", &auig_record::semireal, "Semi real"),
    integer("GRS_COLNO", &auig_record::grs_colno, "GRS column number", 8),
    real("SCN_POSX", &auig_record::scn_posx, "Scene position x"),
    real("SCN_POSY", &auig_record::scn_posy, "Scene position y"),
    real("SCN_POSZ", &auig_record::scn_posz, "Scene position z"),
    real("SCN_SPDX", &auig_record::scn_spdx, "Scene SPDX"),
    real("SCN_SPDY", &auig_record::scn_spdy, "Scene SPDY"),
    real("SCN_SPDZ", &auig_record::scn_spdz, "Scene SPFZ"),
    text("ROTCOREVISE", &auig_record::rotcorevise, "ROTCOREVISE"),
    text("REC_CLDVERSION", &auig_record::rec_cldversion, "REC_CLD version"),
    text("REC_PIXCEL", &auig_record::rec_pixcel, "REC_PIXCEL"),
    text("REC_LINENUM", &auig_record::rec_linenum, "REC line number"),
    text("PRC_BIT_PIXCEL", &auig_record::prc_bit_pixcel, "PRC_BIT_PIXCEL"),
    text("PRC_PIXCELSETSTAT", &auig_record::prc_pixcelsetstat, "PRC_PIXCELSETSTAT"),
    text("REC_GPS_DMS", &auig_record::rec_gps_dms, "REC GPS DMS"),
    text("REC_ORBITNUM", &auig_record::rec_orbitnum, "REC orbit number"),
    text("REC_PATHDATE", &auig_record::rec_pathdate, "REC path date"),
    text("REC_PATHNUM", &auig_record::rec_pathnum, "REC path number"),
    text("REC_VLDSDATE", &auig_record::rec_vldsdate, "REC VLDS date "),
    text("REC_VLDEDATE", &auig_record::rec_vldedate, "REC VLDE date"),
    text("REC_SATCNTPERIOD", &auig_record::rec_satcntperiod, "REC SATCNT period"),
    text("REC_BASESATTIME", &auig_record::rec_basesattime, "REC BASESAT time"),
    text("REC_BASEGRDDATE", &auig_record::rec_basegrddate, "REC BASEGRD date"),
    text("REC_UTC_GPS", &auig_record::rec_utc_gps, "REC UTC GPS"),
    text("BRS_FILENAME", &auig_record::brs_filename, "Browse file name"),
    text("BRS_FILESIZE", &auig_record::brs_filesize, "Browse file size"),
    text("BRS_FILEDATE", &auig_record::brs_filedate, "Browse file date"),
    text("TNL_FILENAME", &auig_record::tnl_filename, "TNL file name"),
    text("TNL_FILESIZE", &auig_record::tnl_filesize, "TNL file size"),
    text("TNL_FILEDATE", &auig_record::tnl_filedate, "TNL file date"),
    text("L0_EX", &auig_record::l0_ex, "L0_EX"),
    text("CHK_FLG", &auig_record::chk_flg, "CHK flag"),
    text("OPESTAT", &auig_record::opestat, "OPE status"),
    text("REC_RBAND", &auig_record::rec_rband, "REC red band"),
    text("REC_GBAND", &auig_record::rec_gband, "REC green band"),
    text("REC_BBAND", &auig_record::rec_bband, "REC blue band"),
    real("OFFNADIR", &auig_record::offnadir, "Off nadir angle"),
};

// Compares names exactly, including case, and gives a null pointer for an unknown name. The
// callers that pass names from a header or a catalogue skip those, so extra columns do no harm.
const AuigColumn *find_auig_column(const char *name) {
  for (const AuigColumn &c : kAuigColumns)
    if (std::strcmp(c.name, name) == 0)
      return &c;
  return nullptr;
}

} // namespace vector_detail

namespace {

// A scene needs its name and the four corner positions; the remaining columns may be absent from a
// listing.
const std::vector<const char *> kRequired = {"SCNID",     "SCN_LULAT", "SCN_LULON",
                                             "SCN_RULAT", "SCN_RULON", "SCN_LDLAT",
                                             "SCN_LDLON", "SCN_RDLAT", "SCN_RDLON"};

// Left upper, right upper, right down, left down, left upper.
void scene_ring(const auig_record &r, double lon[5], double lat[5]) {
  // Each pair is longitude first, then latitude. corner_ring() turns the four corners into the
  // five points of a closed ring. The right lower corner comes before the left lower one so that
  // the outline does not cross itself.
  const double corners[4][2] = {{r.scn_lulon, r.scn_lulat},
                                {r.scn_rulon, r.scn_rulat},
                                {r.scn_rdlon, r.scn_rdlat},
                                {r.scn_ldlon, r.scn_ldlat}};
  corner_ring(corners, lon, lat);
}

// The index of a second SCN_RULAT column standing in for a missing
// SCN_RDLAT, or -1.
int second_rulat(const char *header) {
  // SCN_RDLAT is looked for first, so a header that has it is read as it stands, even if SCN_RULAT
  // occurs twice.
  return find_str(header, "SCN_RDLAT") < 0 ? find_2nd_str(header, "SCN_RULAT") : -1;
}

std::string kml_value(const AuigColumn &c, const auig_record &r) {
  // Text passes through html() because it lands in the HTML table of the description. The default
  // branch serves both the Double and the Corner kind, which share the real member.
  switch (c.kind) {
  case AuigKind::Text:
    return html(r.*c.field.text);
  case AuigKind::Int:
    return num(r.*c.field.integer);
  default:
    return lf(r.*c.field.real);
  }
}

// The visible catalogue columns that the table knows, in catalogue order. That order is the field
// numbering of the layer: shape_auig_init_ext() creates the fields from this list and
// auig2shape_ext() writes by its index, so both must use the same catalogue. The pointers refer to
// kAuigColumns and stay valid after the catalogue is gone.
std::vector<const AuigColumn *> field_columns(const Catalogue &cat) {
  std::vector<const AuigColumn *> fields;
  for (const column_def &c : cat)
    if (c.visible)
      if (const AuigColumn *a = find_auig_column(c.name))
        fields.push_back(a);
  return fields;
}

std::string add_failure(const char *name) {
  // For these five names the message goes without the word "field"; for other names it has it.
  static const char *const without_field[] = {"REC_CLDDEVSCENE", "PRC_PIXCELSETSTAT",
                                              "REC_SATCNTPERIOD", "REC_BASESATTIME",
                                              "REC_BASEGRDDATE"};
  for (const char *w : without_field)
    if (std::strcmp(w, name) == 0)
      return std::string("Could not add ") + name + " to database file\n";
  return std::string("Could not add ") + name + " field to database file\n";
}

} // namespace

namespace vector_detail {

// Pairs the label of a description row with the name of its layer field, for the visible columns
// in layer order.
std::vector<LabelledField> auig_fields(const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  std::vector<LabelledField> out;
  for (const AuigColumn *c : field_columns(cat)) {
    std::string label = c->label;
    // Some labels end in a blank, such as "REC VLDS date "; here they are given without it.
    while (!label.empty() && label.back() == ' ')
      label.pop_back();
    out.push_back({label, c->name});
  }
  return out;
}

} // namespace vector_detail

// Sets the table's columns to their unset values and returns its argument, so that the call can
// stand inside the call of read_auig_line(). Without it, columns missing from the header would
// keep whatever the record held before.
auig_record *auig_init(auig_record *record) {
  for (const AuigColumn &c : kAuigColumns)
    unset_field(*record, c.field);
  return record;
}

// Reads the header line and tells with 1 or 0 whether the required columns are there. The file is
// left behind the header, where the conversion loops go on reading, so this must be the first
// read. The header given back has its trailing blanks removed and is the text to pass to
// read_auig_line().
int check_auig_location(FILE *fp, std::string &header, int *column_count) {
  header.clear();
  read_line(fp, header);
  // The trimming function works in place on a terminated char array, hence the copy and the added
  // zero byte.
  std::vector<char> text(header.begin(), header.end());
  text.push_back('\0');
  strip_end_whitesp_inplace(text.data());
  header = text.data();
  if (column_count)
    *column_count = get_number_columns(text.data());
  // This is decided from the header alone; read_auig_line() repeats the same test for its rows, so
  // check and reading agree on which column stands in.
  const bool stand_in = second_rulat(header.c_str()) >= 0;
  if (stand_in)
    std::printf("Using second SCN_RULAT column as SCN_RDLAT (missing)\n");
  return required_columns(header, kRequired, stand_in ? "SCN_RDLAT" : nullptr) ? 1 : 0;
}

// Assigns the cells by header name, so the columns may come in any order. Returns 1 only when the
// eight corner cells are filled; otherwise the record is partly filled and the callers skip the
// row. The record should come from auig_init(), since columns absent from the header are not
// touched here.
int read_auig_line(const std::string &header, int column_count, const std::string &line,
                   auig_record *record) {
  const std::vector<std::string> names = csv_fields(header);
  const std::vector<std::string> values = csv_fields(line);
  const int stand_in = second_rulat(header.c_str());
  const AuigColumn *const first_corner = find_auig_column("SCN_LULAT");
  unsigned corners_found = 0;
  // The count from the header check and the number of split names both limit the loop, so a
  // mismatch between them cannot index past the names.
  for (int i = 0; i < column_count && i < static_cast<int>(names.size()); ++i) {
    const AuigColumn *c = find_auig_column(names[static_cast<std::size_t>(i)].c_str());
    if (!c)
      continue;
    // The column is named SCN_RULAT in the header, so the lookup above found the upper corner;
    // without this switch its value would overwrite the right one and SCN_RDLAT would stay empty.
    if (i == stand_in)
      c = find_auig_column("SCN_RDLAT");
    // A row shorter than its header is read as if its missing cells were empty.
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    switch (c->kind) {
    case AuigKind::Text:
      record->*c->field.text = value;
      break;
    case AuigKind::Int:
      // An empty cell is stored as unset, which keeps it apart from a real 0.
      record->*c->field.integer = value.empty() ? META_UNSET_INT : to_int(value);
      break;
    case AuigKind::Double:
      record->*c->field.real = value.empty() ? META_UNSET_DOUBLE : to_double(value);
      break;
    case AuigKind::Corner:
      // An empty corner is 0, and the row is not located.
      record->*c->field.real = value.empty() ? 0.0 : to_double(value);
      // The bit is the distance from SCN_LULAT in the table: SCN_RULAT is two rows further and
      // sets 4, SCN_RDLON seven rows further and sets 128. A repeated column sets its bit again
      // and so cannot make up for a missing corner.
      if (!value.empty())
        corners_found |= 1u << (c - first_corner);
      break;
    }
  }
  // 0xFF means that the eight corner bits are set.
  return corners_found == 0xFFu ? 1 : 0;
}

// Writes one placemark for each located row and returns 1, or 0 when the header lacks a required
// column. A listing without usable rows still gives a document, with header and footer but no
// placemark.
int auig2kml_ext(const char *input, const char *output, const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  FILE *in = open_listing(input);
  // Closes the listing on each way out of the function, including the early return below.
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!check_auig_location(in, header, &columns))
    return 0;
  // The output is opened only after the header has passed, so a listing that cannot be used does
  // not get as far as an output file.
  OutputFile out(output);
  FILE *kml = out.fp();
  kml_header(kml);
  std::string line;
  while (read_line(in, line)) {
    // A fresh record for each row keeps values of the row before from showing up in this one.
    auig_record r;
    if (!read_auig_line(header, columns, line, auig_init(&r)))
      continue;
    std::string s = "<Placemark>\n  <description><![CDATA[\n<table width=\"350\"><tr><td>\n";
    s += "<!-- Format: AUIG (generated by vector_convert (version " QOR_VERSION_STRING ")) -->\n";
    // Hidden columns are passed on too, with their visibility as a flag, whereas the shapefile
    // leaves them out through field_columns(). Names that the table does not know are skipped.
    for (const column_def &c : cat)
      if (const AuigColumn *a = find_auig_column(c.name))
        s += description_row(c.visible != 0, a->label, kml_value(*a, r));
    s += "</td></tr></table>\n  ]]></description>\n";
    double lon[5], lat[5];
    scene_ring(r, lon, lat);
    s += placemark_tail(r.scnid, r.scn_clon, r.scn_clat, 10, lon, lat, 12);
    put(kml, s);
  }
  kml_footer(kml);
  // Comes last, when the closing tags have been written.
  out.commit();
  return 1;
}

// The short form, without a column catalogue of the caller's own.
int auig2kml(const char *input, const char *output) {
  return auig2kml_ext(input, output, nullptr);
}

// Creates the polygon layer with one field for each visible catalogue column. The second argument,
// the listing header, plays no part: a selected column gets its field even if the listing does not
// have it, and its records then hold the unset value.
void shape_auig_init_ext(const char *base, const char *, const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  std::vector<FieldSpec> specs;
  for (const AuigColumn *c : field_columns(cat))
    specs.push_back({c->name, c->type, c->width, c->decimals, add_failure(c->name)});
  create_layer(base, SHPT_POLYGON, specs);
}

void shape_auig_init(const char *base, const char *header) {
  shape_auig_init_ext(base, header, nullptr);
}

// The layer is created first, then reopened for writing, so shape_auig_init_ext() has to run
// before open_shape(). As with the KML, an unusable header returns 0 before an output is touched.
int auig2shape_ext(const char *input, const char *output, const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!check_auig_location(in, header, &columns))
    return 0;
  shape_auig_init_ext(output, header.c_str(), catalogue);
  // Built from the same catalogue as the layer just created, so position f in this list is field f
  // of the table.
  const std::vector<const AuigColumn *> fields = field_columns(cat);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  // Counts the rows written, not the lines read. A skipped row leaves no gap, which keeps table
  // records and shapes paired by number.
  int record = 0;
  std::string line;
  while (read_line(in, line)) {
    auig_record r;
    if (!read_auig_line(header, columns, line, auig_init(&r)))
      continue;
    // Attributes and ring of a row are both written before the counter moves on, since the two
    // files are matched by position alone.
    for (std::size_t f = 0; f < fields.size(); ++f)
      write_field(dbase, record, static_cast<int>(f), r, fields[f]->field);
    double lon[5], lat[5];
    scene_ring(r, lon, lat);
    append_ring(shape, lon, lat);
    ++record;
  }
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

int auig2shape(const char *input, const char *output) {
  return auig2shape_ext(input, output, nullptr);
}
