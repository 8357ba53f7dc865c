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

const AuigColumn kAuigColumns[kAuigColumnCount] = {
    {"SENSOR", AuigKind::Text, "Sensor", FTString, 50, 0},
    {"SCNID", AuigKind::Text, "Scene ID", FTString, 50, 0},
    {"DLPATHNO", AuigKind::Text, "DL path number", FTString, 50, 0},
    {"USESEGNO", AuigKind::Text, "Used segment number", FTString, 50, 0},
    {"RECMODE", AuigKind::Text, "Recording mode", FTString, 50, 0},
    {"RECPATH", AuigKind::Text, "Recording path", FTString, 50, 0},
    {"GSCD", AuigKind::Text, "GSCD", FTString, 50, 0},
    {"OPEMD", AuigKind::Text, "OPEMD", FTString, 50, 0},
    {"TBLNO", AuigKind::Int, "Table number", FTInteger, 5, 0},
    {"REV", AuigKind::Text, "Revolution", FTString, 50, 0},
    {"PATHNO", AuigKind::Int, "Path number", FTInteger, 5, 0},
    {"CENFLMNO", AuigKind::Int, "CENFLMNO", FTInteger, 6, 0},
    {"PROOFFLG", AuigKind::Text, "Proof flag", FTString, 50, 0},
    {"STEERING", AuigKind::Text, "Steering", FTString, 50, 0},
    {"ORBITSTAT", AuigKind::Text, "Orbit status", FTString, 50, 0},
    {"GRS_LINENO", AuigKind::Int, "GRS line number", FTInteger, 8, 0},
    {"OBS_ORBITNO", AuigKind::Int, "OBS orbit number", FTInteger, 8, 0},
    {"OBTDIR", AuigKind::Text, "Orbit direction", FTString, 50, 0},
    {"SUN_SUNELE", AuigKind::Int, "Sun elevation angle", FTInteger, 5, 0},
    {"SUN_SUNAZI", AuigKind::Int, "Sun azimuth angle", FTInteger, 5, 0},
    {"SCN_SDATE", AuigKind::Text, "Scene start date", FTString, 50, 0},
    {"SCN_STIME", AuigKind::Text, "Scene start time", FTString, 50, 0},
    {"SCN_CDATE", AuigKind::Text, "Scene center date", FTString, 50, 0},
    {"SCN_CTIME", AuigKind::Text, "Scene center time", FTString, 50, 0},
    {"SCN_CLAT", AuigKind::Double, "Scene center latitude", FTDouble, 16, 7},
    {"SCN_CLON", AuigKind::Double, "Scene center longitude", FTDouble, 16, 7},
    {"SCN_LULAT", AuigKind::Corner, "Scene left upper latitude", FTDouble, 16, 7},
    {"SCN_LULON", AuigKind::Corner, "Scene left upper longitude", FTDouble, 16, 7},
    {"SCN_RULAT", AuigKind::Corner, "Scene right upper latitude", FTDouble, 16, 7},
    {"SCN_RULON", AuigKind::Corner, "Scene right upper longitude", FTDouble, 16, 7},
    {"SCN_LDLAT", AuigKind::Corner, "Scene left down latitude", FTDouble, 16, 7},
    {"SCN_LDLON", AuigKind::Corner, "Scene left down longitude", FTDouble, 16, 7},
    {"SCN_RDLAT", AuigKind::Corner, "Scene right down latitude", FTDouble, 16, 7},
    {"SCN_RDLON", AuigKind::Corner, "Scene right down longitude", FTDouble, 16, 7},
    {"POINTFLG", AuigKind::Text, "Point flag", FTString, 50, 0},
    {"UCUT", AuigKind::Text, "UCUT", FTString, 50, 0},
    {"FCUT", AuigKind::Text, "FCUT", FTString, 50, 0},
    {"RCUT", AuigKind::Text, "RCUT", FTString, 50, 0},
    {"UGAIN", AuigKind::Text, "UGAIN", FTString, 50, 0},
    {"FGAIN", AuigKind::Text, "FGAIN", FTString, 50, 0},
    {"RGAIN", AuigKind::Text, "RGAIN", FTString, 50, 0},
    {"PNTANG", AuigKind::Text, "Pointing angle", FTString, 50, 0},
    {"GAINSTS", AuigKind::Text, "GAINSTS", FTString, 50, 0},
    {"EPSSTS", AuigKind::Text, "EPSSTS", FTString, 50, 0},
    {"REC_CLDSCENE", AuigKind::Text, "REC_CLDSCENE", FTString, 50, 0},
    {"REC_CLDDEVSCENE", AuigKind::Text, "REC_CLDDEVSCENE", FTString, 50, 0},
    {"REC_ALLQLTY", AuigKind::Text, "REC_ALLQLTY", FTString, 50, 0},
    {"REC_LINELOS", AuigKind::Text, "REC_LINELOS", FTString, 50, 0},
    {"DLSEGNO", AuigKind::Text, "DL segment number", FTString, 50, 0},
    {"VLDSDATE", AuigKind::Text, "VLDS date", FTString, 50, 0},
    {"TRNSDATE", AuigKind::Text, "TRNS date", FTString, 50, 0},
    {"OBSSDATE", AuigKind::Text, "OBSS date", FTString, 50, 0},
    {"OBSEDATE", AuigKind::Text, "OBSE date", FTString, 50, 0},
    {"SATCD", AuigKind::Text, "SATCD", FTString, 50, 0},
    {"VLDSDEAD_DATE", AuigKind::Text, "VLDSDEAD date", FTString, 50, 0},
    {"VLDEDEAD_DATE", AuigKind::Text, "VLDEDEAD date", FTString, 50, 0},
    {"DATARATE", AuigKind::Int, "Data rate", FTInteger, 5, 0},
    {"FILENAME", AuigKind::Text, "File name", FTString, 50, 0},
    {"L0STATUS", AuigKind::Text, "L0 status", FTString, 50, 0},
    {"ARCHMODE", AuigKind::Text, "Archive mode", FTString, 50, 0},
    {"URGFLG", AuigKind::Text, "Urgent flag", FTString, 50, 0},
    {"SEMIREAL", AuigKind::Text, "Semi real", FTString, 50, 0},
    {"GRS_COLNO", AuigKind::Int, "GRS column number", FTInteger, 8, 0},
    {"SCN_POSX", AuigKind::Double, "Scene position x", FTDouble, 16, 7},
    {"SCN_POSY", AuigKind::Double, "Scene position y", FTDouble, 16, 7},
    {"SCN_POSZ", AuigKind::Double, "Scene position z", FTDouble, 16, 7},
    {"SCN_SPDX", AuigKind::Double, "Scene SPDX", FTDouble, 16, 7},
    {"SCN_SPDY", AuigKind::Double, "Scene SPDY", FTDouble, 16, 7},
    {"SCN_SPDZ", AuigKind::Double, "Scene SPFZ", FTDouble, 16, 7},
    {"ROTCOREVISE", AuigKind::Text, "ROTCOREVISE", FTString, 50, 0},
    {"REC_CLDVERSION", AuigKind::Text, "REC_CLD version", FTString, 50, 0},
    {"REC_PIXCEL", AuigKind::Text, "REC_PIXCEL", FTString, 50, 0},
    {"REC_LINENUM", AuigKind::Text, "REC line number", FTString, 50, 0},
    {"PRC_BIT_PIXCEL", AuigKind::Text, "PRC_BIT_PIXCEL", FTString, 50, 0},
    {"PRC_PIXCELSETSTAT", AuigKind::Text, "PRC_PIXCELSETSTAT", FTString, 50, 0},
    {"REC_GPS_DMS", AuigKind::Text, "REC GPS DMS", FTString, 50, 0},
    {"REC_ORBITNUM", AuigKind::Text, "REC orbit number", FTString, 50, 0},
    {"REC_PATHDATE", AuigKind::Text, "REC path date", FTString, 50, 0},
    {"REC_PATHNUM", AuigKind::Text, "REC path number", FTString, 50, 0},
    {"REC_VLDSDATE", AuigKind::Text, "REC VLDS date ", FTString, 50, 0},
    {"REC_VLDEDATE", AuigKind::Text, "REC VLDE date", FTString, 50, 0},
    {"REC_SATCNTPERIOD", AuigKind::Text, "REC SATCNT period", FTString, 50, 0},
    {"REC_BASESATTIME", AuigKind::Text, "REC BASESAT time", FTString, 50, 0},
    {"REC_BASEGRDDATE", AuigKind::Text, "REC BASEGRD date", FTString, 50, 0},
    {"REC_UTC_GPS", AuigKind::Text, "REC UTC GPS", FTString, 50, 0},
    {"BRS_FILENAME", AuigKind::Text, "Browse file name", FTString, 50, 0},
    {"BRS_FILESIZE", AuigKind::Text, "Browse file size", FTString, 50, 0},
    {"BRS_FILEDATE", AuigKind::Text, "Browse file date", FTString, 50, 0},
    {"TNL_FILENAME", AuigKind::Text, "TNL file name", FTString, 50, 0},
    {"TNL_FILESIZE", AuigKind::Text, "TNL file size", FTString, 50, 0},
    {"TNL_FILEDATE", AuigKind::Text, "TNL file date", FTString, 50, 0},
    {"L0_EX", AuigKind::Text, "L0_EX", FTString, 50, 0},
    {"CHK_FLG", AuigKind::Text, "CHK flag", FTString, 50, 0},
    {"OPESTAT", AuigKind::Text, "OPE status", FTString, 50, 0},
    {"REC_RBAND", AuigKind::Text, "REC red band", FTString, 50, 0},
    {"REC_GBAND", AuigKind::Text, "REC green band", FTString, 50, 0},
    {"REC_BBAND", AuigKind::Text, "REC blue band", FTString, 50, 0},
    {"OFFNADIR", AuigKind::Double, "Off nadir angle", FTDouble, 16, 7},
};

const AuigColumn *find_auig_column(const char *name) {
  for (const AuigColumn &c : kAuigColumns)
    if (std::strcmp(c.name, name) == 0)
      return &c;
  return nullptr;
}

} // namespace vector_detail

namespace {

constexpr const char *kRequired[] = {"SCNID",     "SCN_LULAT", "SCN_LULON",
                                     "SCN_RULAT", "SCN_RULON", "SCN_LDLAT",
                                     "SCN_LDLON", "SCN_RDLAT", "SCN_RDLON"};

std::size_t index_of(const AuigColumn *c) {
  return static_cast<std::size_t>(c - kAuigColumns);
}

std::size_t index_of(const char *name) {
  return index_of(find_auig_column(name));
}

// One scene: a value for every known column.
struct AuigRecord {
  std::array<std::string, kAuigColumnCount> text;
  std::array<int, kAuigColumnCount> integer;
  std::array<double, kAuigColumnCount> real;
  int corners_found = 0;
  AuigRecord() {
    text.fill("???");
    integer.fill(META_UNSET_INT);
    real.fill(META_UNSET_DOUBLE);
  }
  double value(const char *name) const { return real[index_of(name)]; }
  // Left upper, right upper, right down, left down, left upper.
  void ring(double lon[5], double lat[5]) const {
    const char *order[5][2] = {{"SCN_LULON", "SCN_LULAT"},
                               {"SCN_RULON", "SCN_RULAT"},
                               {"SCN_RDLON", "SCN_RDLAT"},
                               {"SCN_LDLON", "SCN_LDLAT"},
                               {"SCN_LULON", "SCN_LULAT"}};
    for (int k = 0; k < 5; ++k) {
      lon[k] = value(order[k][0]);
      lat[k] = value(order[k][1]);
    }
  }
};

// The header of a catalogue: its column names (quotes honoured) and the
// index of a second SCN_RULAT column standing in for a missing SCN_RDLAT.
struct AuigHeader {
  std::vector<std::string> names;
  int count = 0;
  int second_rulat = -1;
};

bool check_location(FILE *fp, AuigHeader &h, std::string &line) {
  line.clear();
  read_line(fp, line);
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  strip_end_whitesp_inplace(text.data());
  h.count = get_number_columns(text.data());
  line = text.data();
  h.names = csv_fields(line);
  if (find_str(line.c_str(), "SCN_RDLAT") < 0) {
    h.second_rulat = find_2nd_str(line.c_str(), "SCN_RULAT");
    if (h.second_rulat >= 0)
      std::printf("Using second SCN_RULAT column as SCN_RDLAT (missing)\n");
  }
  bool complete = true;
  for (const char *name : kRequired) {
    const bool present = find_str(line.c_str(), name) >= 0 ||
                         (std::strcmp(name, "SCN_RDLAT") == 0 && h.second_rulat >= 0);
    if (!present) {
      std::printf("Missing: %s\n", name);
      complete = false;
    }
  }
  if (!complete)
    std::printf("Required data columns missing, cannot process this file.\n");
  std::fflush(stdout);
  return complete;
}

// Fills the record from a row; true when all eight corners are given.
bool read_scene(const AuigHeader &h, const std::string &line, AuigRecord &r) {
  const std::vector<std::string> values = csv_fields(line);
  for (int i = 0; i < h.count && i < static_cast<int>(h.names.size()); ++i) {
    const AuigColumn *c = find_auig_column(h.names[static_cast<std::size_t>(i)].c_str());
    if (!c)
      continue;
    if (i == h.second_rulat)
      c = find_auig_column("SCN_RDLAT");
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    const std::size_t k = index_of(c);
    switch (c->kind) {
    case AuigKind::Text:
      r.text[k] = value;
      break;
    case AuigKind::Int:
      r.integer[k] = value.empty() ? META_UNSET_INT : to_int(value);
      break;
    case AuigKind::Double:
      r.real[k] = value.empty() ? META_UNSET_DOUBLE : to_double(value);
      break;
    case AuigKind::Corner:
      if (!value.empty()) {
        r.real[k] = to_double(value);
        r.corners_found |= 1 << (k - index_of("SCN_LULAT"));
      } else {
        r.real[k] = 0.0;
      }
      break;
    }
  }
  return r.corners_found == 0xFF;
}

std::string kml_value(const AuigColumn &c, const AuigRecord &r) {
  const std::size_t k = index_of(&c);
  switch (c.kind) {
  case AuigKind::Text:
    return html(r.text[k]);
  case AuigKind::Int:
    return num(r.integer[k]);
  default:
    return lf(r.real[k]);
  }
}

std::vector<const AuigColumn *> field_columns(const Catalogue &cat) {
  std::vector<const AuigColumn *> fields;
  for (const column_def &c : cat)
    if (c.visible)
      if (const AuigColumn *a = find_auig_column(c.name))
        fields.push_back(a);
  return fields;
}

std::string add_failure(const char *name) {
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

std::vector<LabelledField> auig_fields(const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  std::vector<LabelledField> out;
  for (const AuigColumn *c : field_columns(cat)) {
    std::string label = c->label;
    while (!label.empty() && label.back() == ' ')
      label.pop_back();
    out.push_back({label, c->name});
  }
  return out;
}

} // namespace vector_detail

int check_auig_location(FILE *fp, std::string &header, int *column_count) {
  AuigHeader h;
  const bool ok = check_location(fp, h, header);
  if (column_count)
    *column_count = h.count;
  return ok ? 1 : 0;
}

int auig2kml_ext(const char *input, const char *output, const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  AuigHeader h;
  std::string line;
  if (!check_location(in, h, line))
    return 0;
  OutputFile out(output);
  FILE *kml = out.fp();
  kml_header(kml);
  while (read_line(in, line)) {
    AuigRecord r;
    if (!read_scene(h, line, r))
      continue;
    std::string s = "<Placemark>\n  <description><![CDATA[\n<table width=\"350\"><tr><td>\n";
    s += "<!-- Format: AUIG (generated by vector_convert (version " QOR_VERSION_STRING ")) -->\n";
    for (const column_def &c : cat)
      if (const AuigColumn *a = find_auig_column(c.name))
        s += description_row(c.visible != 0, a->label, kml_value(*a, r));
    s += "</td></tr></table>\n  ]]></description>\n";
    double lon[5], lat[5];
    r.ring(lon, lat);
    s += placemark_tail(r.text[index_of("SCNID")], r.value("SCN_CLON"), r.value("SCN_CLAT"), 10,
                        lon, lat, 12);
    put(kml, s);
  }
  kml_footer(kml);
  out.commit();
  return 1;
}

int auig2kml(const char *input, const char *output) {
  return auig2kml_ext(input, output, nullptr);
}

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

int auig2shape_ext(const char *input, const char *output, const char *catalogue) {
  Catalogue cat("AUIG", catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  AuigHeader h;
  std::string line;
  if (!check_location(in, h, line))
    return 0;
  shape_auig_init_ext(output, line.c_str(), catalogue);
  const std::vector<const AuigColumn *> fields = field_columns(cat);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  int record = 0;
  while (read_line(in, line)) {
    AuigRecord r;
    if (!read_scene(h, line, r))
      continue;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const AuigColumn &c = *fields[f];
      const std::size_t k = index_of(&c);
      const int field = static_cast<int>(f);
      if (c.kind == AuigKind::Text)
        shape_write_string(dbase, record, field, r.text[k].c_str());
      else if (c.kind == AuigKind::Int)
        shape_write_integer(dbase, record, field, r.integer[k]);
      else
        shape_write_double(dbase, record, field, r.real[k]);
    }
    double lon[5], lat[5];
    r.ring(lon, lat);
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
