// A shapefile to a point list, a polygon list, CSV or KML.

#include "shape_internal.h"

#include "qor.h"
#include "vector_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace vector_detail;

namespace {

// An open layer for reading, closed at the end of the conversion.
struct Layer {
  std::string base;
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  int count = 0, type = 0;
  // Records of the table that the file holds (never more than it claims).
  int records = 0;
  double min[4] = {}, max[4] = {};
  // The table's texts as UTF-8.
  std::unique_ptr<TableText> text;

  Layer(const char *name, bool with_table) : base(name) {
    open_shape_for_reading(name, with_table ? &dbase : nullptr, &shape);
    SHPGetInfo(shape, &count, &type, min, max);
    if (dbase) {
      records = readable_records();
      text = std::make_unique<TableText>(dbase, layer_names(name).dbf);
    }
  }
  ~Layer() {
    if (dbase)
      DBFClose(dbase);
    if (shape)
      SHPClose(shape);
  }
  Layer(const Layer &) = delete;
  Layer &operator=(const Layer &) = delete;

  // The shape of a record; a shape the file cannot give ends the process.
  SHPObject *read(int i) const {
    SHPObject *o = SHPReadObject(shape, i);
    if (!o)
      fail("Could not read shape %d of the shapefile '%s'\n", i + 1, base.c_str());
    return o;
  }

  // Loads a record of the table; a record the file cannot give ends the
  // process.
  void load(int record) const {
    if (!DBFReadTuple(dbase, record))
      fail("Could not read record %d of the database file '%s'\n", record + 1,
           layer_names(base.c_str()).dbf.c_str());
  }

private:
  // The record count of the table's header, bounded by the size of the file.
  int readable_records() const {
    const int claimed = DBFGetRecordCount(dbase);
    const std::string dbf = layer_names(base.c_str()).dbf;
    std::error_code ec;
    const auto size = std::filesystem::file_size(dbf, ec);
    if (ec || dbase->nRecordLength <= 0 || claimed <= 0)
      return claimed < 0 ? 0 : claimed;
    const auto header = static_cast<std::uintmax_t>(dbase->nHeaderLength);
    const std::uintmax_t held =
        size > header ? (size - header) / static_cast<std::uintmax_t>(dbase->nRecordLength) : 0;
    if (static_cast<std::uintmax_t>(claimed) <= held)
      return claimed;
    qorPrintWarning("The database file '%s' claims %d records but holds only %ju: the records "
                    "beyond its end are not read\n",
                    dbf.c_str(), claimed, held);
    return static_cast<int>(held);
  }
};

struct ObjectPtr {
  SHPObject *o;
  explicit ObjectPtr(SHPObject *object) : o(object) {}
  ~ObjectPtr() { SHPDestroyObject(o); }
  ObjectPtr(const ObjectPtr &) = delete;
  ObjectPtr &operator=(const ObjectPtr &) = delete;
  SHPObject *operator->() const { return o; }
};

// Vertex range [first, end) of each part (a shape without parts is one).
std::vector<std::pair<int, int>> parts(const SHPObject *o) {
  std::vector<std::pair<int, int>> out;
  if (o->nParts <= 0) {
    out.emplace_back(0, o->nVertices);
    return out;
  }
  for (int p = 0; p < o->nParts; ++p) {
    int first = o->panPartStart[p];
    int end = p + 1 < o->nParts ? o->panPartStart[p + 1] : o->nVertices;
    if (first < 0)
      first = 0;
    if (end > o->nVertices)
      end = o->nVertices;
    out.emplace_back(first, end < first ? first : end);
  }
  return out;
}

// The vertices of a shape as longitude/latitude.
struct Vertices {
  std::vector<double> x, y;
  Vertices(const SHPObject *o, const GeographicCoordinates &geo, int shape)
      : x(o->padfX, o->padfX + std::max(o->nVertices, 0)),
        y(o->padfY, o->padfY + std::max(o->nVertices, 0)) {
    geo.apply(x.data(), y.data(), static_cast<int>(x.size()), shape);
  }
};

// Twice the signed area of a ring (negative when it runs clockwise).
double ring_area(const SHPObject *o, int first, int end) {
  double a = 0.0;
  for (int k = first; k + 1 < end; ++k)
    a += o->padfX[k] * o->padfY[k + 1] - o->padfX[k + 1] * o->padfY[k];
  if (end - first > 1)
    a += o->padfX[end - 1] * o->padfY[first] - o->padfX[first] * o->padfY[end - 1];
  return a;
}

// A ring of a polygon shape: its vertex range, bounding box and area.
struct Ring {
  std::pair<int, int> range;
  double min_x, min_y, max_x, max_y;
  double area; // twice the signed area
};

Ring make_ring(const SHPObject *o, std::pair<int, int> range) {
  Ring r{range,
         o->padfX[range.first],
         o->padfY[range.first],
         o->padfX[range.first],
         o->padfY[range.first],
         ring_area(o, range.first, range.second)};
  for (int k = range.first + 1; k < range.second; ++k) {
    r.min_x = std::min(r.min_x, o->padfX[k]);
    r.max_x = std::max(r.max_x, o->padfX[k]);
    r.min_y = std::min(r.min_y, o->padfY[k]);
    r.max_y = std::max(r.max_y, o->padfY[k]);
  }
  return r;
}

enum class Where { Outside, Inside, Boundary };

// Where a point lies against a ring (even-odd rule, the ring's edges as
// the boundary).
Where locate(const SHPObject *o, const Ring &ring, double px, double py) {
  bool in = false;
  const int first = ring.range.first, end = ring.range.second;
  for (int k = first, j = end - 1; k < end; j = k++) {
    const double xk = o->padfX[k], yk = o->padfY[k], xj = o->padfX[j], yj = o->padfY[j];
    const double cross = (xj - xk) * (py - yk) - (yj - yk) * (px - xk);
    if (cross == 0.0 && px >= std::min(xk, xj) && px <= std::max(xk, xj) &&
        py >= std::min(yk, yj) && py <= std::max(yk, yj))
      return Where::Boundary;
    if ((yk > py) != (yj > py) && px < (xj - xk) * (py - yk) / (yj - yk) + xk)
      in = !in;
  }
  return in ? Where::Inside : Where::Outside;
}

// Whether a ring lies inside another: its box within the other's, and the
// first of its vertices that is not on the other's boundary inside it (a
// ring that only touches the other's edges counts as inside).
bool contains(const SHPObject *o, const Ring &outer, const Ring &ring) {
  if (ring.min_x < outer.min_x || ring.max_x > outer.max_x || ring.min_y < outer.min_y ||
      ring.max_y > outer.max_y)
    return false;
  for (int k = ring.range.first; k < ring.range.second; ++k) {
    const Where w = locate(o, outer, o->padfX[k], o->padfY[k]);
    if (w != Where::Boundary)
      return w == Where::Inside;
  }
  return true;
}

// A polygon of a shape: its outer ring and its holes, as vertex ranges.
struct Polygon {
  std::pair<int, int> outer;
  std::vector<std::pair<int, int>> holes;
};

// The polygons of a polygon shape. The order of the rings in the file says
// nothing: outer rings run clockwise and holes counter-clockwise, and a
// hole belongs to the smallest outer ring that holds it (an island in a
// lake of a larger polygon keeps its own holes). A counter-clockwise ring
// that no outer ring holds (or every ring of a shape written the other way
// round) is an outer ring of its own.
std::vector<Polygon> polygons(const SHPObject *o) {
  std::vector<Ring> outers, holes;
  for (const auto &r : parts(o)) {
    if (r.second - r.first < 1)
      continue;
    const Ring ring = make_ring(o, r);
    (ring.area <= 0.0 ? outers : holes).push_back(ring);
  }
  std::vector<Polygon> out;
  out.reserve(outers.size());
  for (const Ring &r : outers)
    out.push_back({r.range, {}});
  const std::size_t outer_count = out.size();
  for (const Ring &h : holes) {
    std::size_t owner = outer_count;
    for (std::size_t k = 0; k < outer_count; ++k)
      if ((owner == outer_count || std::fabs(outers[k].area) < std::fabs(outers[owner].area)) &&
          contains(o, outers[k], h))
        owner = k;
    if (owner < outer_count)
      out[owner].holes.push_back(h.range);
    else
      out.push_back({h.range, {}});
  }
  // Outer rings in the order of the file.
  std::stable_sort(out.begin(), out.end(), [](const Polygon &a, const Polygon &b) {
    return a.outer.first < b.outer.first;
  });
  return out;
}

std::string generated_by() {
  return version_string("vector_convert");
}

std::string padded(const std::string &text, int width) {
  return static_cast<int>(text.size()) < width
             ? std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text
             : text;
}

} // namespace

int shape2point(const char *input, const char *output) {
  Layer layer(input, false);
  switch (layer.type) {
  case SHPT_POINT:
    break;
  case SHPT_ARC:
    qorPrintError("Shape file data type 'Arc' not supported\n");
  case SHPT_POLYGON:
    qorPrintError("Shape file contains polygon information!\nUse output format 'polygon'\n");
  case SHPT_MULTIPOINT:
    qorPrintError("Shape file data type 'Multipoint' not supported\n");
  default:
    qorPrintError("Unexpected or unrecognized shape file data format\n");
  }
  const GeographicCoordinates geo(input, layer.min, layer.max);
  OutputFile out(output);
  put(out.fp(), "# Format: POINT (generated by " + generated_by() + ")#\n");
  put(out.fp(), "# ID,Latitude,Longitude\n");
  for (int i = 0; i < layer.count; ++i) {
    ObjectPtr o(layer.read(i));
    const Vertices v(o.o, geo, i);
    for (std::size_t k = 0; k < v.x.size(); ++k)
      put(out.fp(), std::to_string(i + 1) + "," + fixed(v.y[k], 4) + "," + fixed(v.x[k], 4) + "\n");
  }
  out.commit();
  return 1;
}

int shape2polygon(const char *input, const char *output) {
  Layer layer(input, false);
  switch (layer.type) {
  case SHPT_POLYGON:
    break;
  case SHPT_POINT:
    qorPrintError("Shape file contains point information!\nUse output format 'point'\n");
  case SHPT_ARC:
    qorPrintError("Shape file data type 'Arc' not supported\n");
  case SHPT_MULTIPOINT:
    qorPrintError("Shape file data type 'Multipoint' not supported\n");
  default:
    qorPrintError("Unexpected or unrecognized shape file data format\n");
  }
  const GeographicCoordinates geo(input, layer.min, layer.max);
  OutputFile out(output);
  put(out.fp(), "# Format: POLYGON (generated by " + generated_by() + ") -->\n");
  put(out.fp(), "#\n");
  put(out.fp(), "# Polygon,ID,Latitude,Longitude\n");
  // Every ring is a polygon of its own, without its repeated closing vertex.
  int polygon = 0;
  for (int i = 0; i < layer.count; ++i) {
    ObjectPtr o(layer.read(i));
    const Vertices v(o.o, geo, i);
    for (const auto &[first, end] : parts(o.o)) {
      if (end - first < 1)
        continue;
      ++polygon;
      int id = 0;
      for (int k = first; k < end - 1; ++k)
        put(out.fp(), std::to_string(polygon) + "," + std::to_string(++id) + "," +
                          fixed(v.y[static_cast<std::size_t>(k)], 4) + "," +
                          fixed(v.x[static_cast<std::size_t>(k)], 4) + "\n");
    }
  }
  out.commit();
  return 1;
}

int shape2csv(const char *input, const char *output) {
  Layer layer(input, true);
  if (layer.type == SHPT_ARC)
    qorPrintError("Conversion does not support shape type 'Arc'\n");
  if (layer.type == SHPT_MULTIPOINT)
    qorPrintError("Conversion does not support shape type 'Multipoint'\n");
  const int fields = DBFGetFieldCount(layer.dbase);
  std::vector<DBFFieldType> types;
  std::string header;
  for (int f = 0; f < fields; ++f) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    types.push_back(DBFGetFieldInfo(layer.dbase, f, name, nullptr, nullptr));
    if (f)
      header += ',';
    header += csv_field(layer.text->utf8(name));
  }
  OutputFile out(output);
  put(out.fp(), header + "\n");
  for (int r = 0; r < layer.records; ++r) {
    layer.load(r);
    std::string line;
    for (int f = 0; f < fields; ++f) {
      if (f)
        line += ',';
      if (DBFIsAttributeNULL(layer.dbase, r, f))
        continue;
      switch (types[static_cast<std::size_t>(f)]) {
      case FTInteger:
        line += std::to_string(DBFReadIntegerAttribute(layer.dbase, r, f));
        break;
      case FTDouble:
        line += lf(DBFReadDoubleAttribute(layer.dbase, r, f));
        break;
      default: {
        line += csv_quoted(layer.text->utf8(DBFReadStringAttribute(layer.dbase, r, f)));
        break;
      }
      }
    }
    put(out.fp(), line + "\n");
  }
  out.commit();
  return 1;
}

int shape2kml(const char *input, const char *output) {
  Layer layer(input, true);
  switch (layer.type) {
  case SHPT_MULTIPOINT:
  case SHPT_MULTIPOINTZ:
    qorPrintError("Conversion does not support shape type 'Multipoint'\n");
  case SHPT_POINTM:
    qorPrintError("Conversion does not support shape type 'PointM'\n");
  case SHPT_ARCM:
    qorPrintError("Conversion does not support shape type 'ArcM'\n");
  case SHPT_POLYGONM:
    qorPrintError("Conversion does not support shape type 'PolygonM'\n");
  case SHPT_MULTIPOINTM:
    qorPrintError("Conversion does not support shape type 'MultipointM'\n");
  case SHPT_MULTIPATCH:
    qorPrintError("Conversion does not support shape type 'Multipatch'\n");
  default:
    break;
  }
  const GeographicCoordinates geo(input, layer.min, layer.max);
  struct FieldInfo {
    std::string name;
    DBFFieldType type;
    int width, decimals;
  };
  std::vector<FieldInfo> fields;
  for (int f = 0; f < DBFGetFieldCount(layer.dbase); ++f) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    const DBFFieldType type = DBFGetFieldInfo(layer.dbase, f, name, &width, &decimals);
    fields.push_back({layer.text->utf8(name), type, width, decimals});
  }
  // A NULL attribute is an empty text, never 0.
  const auto value = [&](int record, int f) -> std::string {
    const FieldInfo &fi = fields[static_cast<std::size_t>(f)];
    if (DBFIsAttributeNULL(layer.dbase, record, f))
      return std::string();
    switch (fi.type) {
    case FTInteger:
      return std::to_string(DBFReadIntegerAttribute(layer.dbase, record, f));
    case FTString:
      return layer.text->utf8(DBFReadStringAttribute(layer.dbase, record, f));
    case FTDouble:
      return padded(fixed(DBFReadDoubleAttribute(layer.dbase, record, f), fi.decimals), fi.width);
    default:
      return std::string();
    }
  };
  OutputFile out(output);
  FILE *fp = out.fp();
  kml_header(fp);
  double lon_c = (layer.min[0] + layer.max[0]) / 2.0;
  double lat_c = (layer.min[1] + layer.max[1]) / 2.0;
  if (layer.count > 0)
    geo.apply(&lon_c, &lat_c, 1, 0);
  // Vertices with twelve decimals, as the points: six would move them by up
  // to 5e-7 degrees (5 cm).
  const auto ring_text = [](const Vertices &v, const SHPObject *o, std::pair<int, int> ring,
                            bool with_z, const char *fixed_height) {
    std::string text;
    for (int k = ring.first; k < ring.second; ++k) {
      const auto at = static_cast<std::size_t>(k);
      text += fixed(v.x[at], 12) + "," + fixed(v.y[at], 12) + "," +
              (with_z ? fixed(o->padfZ[k], 3) : std::string(fixed_height)) + "\n";
    }
    return text;
  };
  for (int i = 0; i < layer.count; ++i) {
    ObjectPtr o(layer.read(i));
    const Vertices v(o.o, geo, i);
    const bool polygon_type = o->nSHPType == SHPT_POLYGON || o->nSHPType == SHPT_POLYGONZ;
    // One placemark per outer ring (with its holes) or per part.
    std::vector<Polygon> pieces;
    if (polygon_type)
      pieces = polygons(o.o);
    else
      for (const auto &part : parts(o.o))
        pieces.push_back({part, {}});
    if (i < layer.records)
      layer.load(i);
    for (const Polygon &piece : pieces) {
      std::string s = "<Placemark>\n<description><![CDATA[\n";
      s += "<!-- Format: SHAPE (generated by " + generated_by() + ") -->\n";
      for (std::size_t f = 1; f < fields.size() && i < layer.records; ++f) {
        const DBFFieldType t = fields[f].type;
        if (t != FTInteger && t != FTString && t != FTDouble)
          continue;
        s += "<strong>" + xml_escape(fields[f].name, XmlText::Description) +
             "</strong>: " + xml_escape(value(i, static_cast<int>(f)), XmlText::Description) +
             " <br>\n";
      }
      s += "]]></description>\n";
      if (!fields.empty() && i < layer.records) {
        const DBFFieldType t = fields[0].type;
        if (t == FTInteger || t == FTString || t == FTDouble)
          s += "<name>" + xml_escape(value(i, 0)) + "</name>\n";
      }
      s += "<LookAt>\n";
      s += "<longitude>" + padded(fixed(lon_c, 4), 9) + "</longitude>\n";
      s += "<latitude>" + padded(fixed(lat_c, 4), 9) + "</latitude>\n";
      s += "<range>400000</range>\n";
      s += "</LookAt>\n";
      put(fp, s);
      s.clear();
      switch (o->nSHPType) {
      case SHPT_POINT:
        if (o->nVertices > 0)
          s += "<Point>\n<coordinates>" + fixed(v.x[0], 12) + "," + fixed(v.y[0], 12) +
               ",4000</coordinates></Point>\n";
        break;
      case SHPT_POINTZ:
        if (o->nVertices > 0)
          s += "<Point>\n<coordinates>" + fixed(v.x[0], 12) + "," + fixed(v.y[0], 12) + "," +
               fixed(o->padfZ[0], 3) + "</coordinates></Point>\n";
        break;
      case SHPT_POLYGON:
      case SHPT_POLYGONZ: {
        const bool z = o->nSHPType == SHPT_POLYGONZ;
        write_kml_style_keys(fp);
        s += "<Polygon>\n<outerBoundaryIs>\n<LinearRing>\n<coordinates>\n";
        s += ring_text(v, o.o, piece.outer, z, "4000");
        s += "</coordinates>\n</LinearRing>\n</outerBoundaryIs>\n";
        for (const auto &hole : piece.holes) {
          s += "<innerBoundaryIs>\n<LinearRing>\n<coordinates>\n";
          s += ring_text(v, o.o, hole, z, "4000");
          s += "</coordinates>\n</LinearRing>\n</innerBoundaryIs>\n";
        }
        s += "</Polygon>\n";
        break;
      }
      case SHPT_ARCZ:
        s += "<styleUrl>#yellowLineGreenPoly</styleUrl>\n";
        s += "<LineString>\n<extrude>1</extrude>\n<tessellate>1</tessellate>\n";
        s += std::string("<altitudeMode>") + altitude_mode() + "</altitudeMode>\n";
        s += "<coordinates>\n" + ring_text(v, o.o, piece.outer, true, "") +
             "</coordinates>\n</LineString>\n";
        break;
      case SHPT_ARC:
        // Lines without heights lie on the ground.
        s += "<LineString>\n<tessellate>1</tessellate>\n";
        s += std::string("<altitudeMode>") + altitude_mode() + "</altitudeMode>\n";
        s += "<coordinates>\n" + ring_text(v, o.o, piece.outer, false, "0") +
             "</coordinates>\n</LineString>\n";
        break;
      default:
        break;
      }
      s += "</Placemark>\n";
      put(fp, s);
    }
  }
  kml_footer(fp);
  out.commit();
  return 1;
}
