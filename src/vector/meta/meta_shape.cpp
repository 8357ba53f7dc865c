// Metadata and TerraSAR-X products to a polygon shapefile: one footprint
// and one attribute record per product, the fields chosen by the
// catalogue's "META" section, and the ".prj" of the footprints' coordinates.

#include "meta_columns.h"
#include "meta_convert_internal.h"

#include "export.h"
#include "geolocate.h"
#include "libqor_proj.h"
#include "qor.h"
#include "shape_internal.h"
#include "vector_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vector_detail {

namespace {

constexpr double kDegPerRad = 180.0 / M_PI;

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// Coordinates of the footprints of a layer: the map coordinates of the
// layout product's projection, or degrees.
struct RingSystem {
  bool projected = false;
  meta_projection projection{};
};

RingSystem ring_system(const meta_parameters *meta) {
  RingSystem s;
  if (meta->projection && prj_describes_projection(*meta->projection)) {
    s.projected = true;
    s.projection = *meta->projection;
  }
  return s;
}

bool same_system(const RingSystem &a, const RingSystem &b) {
  if (a.projected != b.projected)
    return false;
  if (!a.projected)
    return true;
  const meta_projection &p = a.projection, &q = b.projection;
  if (p.type != q.type || p.datum != q.datum || p.spheroid != q.spheroid || p.hem != q.hem)
    return false;
  // The projection library's definitions, where it has them; else the
  // parameters as stored.
  const auto definition = [](const meta_projection &projection) {
    meta_general general{};
    meta_projection copy = projection;
    meta_parameters meta{};
    meta.general = &general;
    meta.projection = &copy;
    return projection_texts(&meta).proj4;
  };
  const std::string dp = definition(p), dq = definition(q);
  if (!dp.empty() || !dq.empty())
    return dp == dq;
  return std::memcmp(&p.param, &q.param, sizeof p.param) == 0;
}

// A closed ring of four corners; x is the longitude or easting.
struct Ring {
  double x[5], y[5];
};

void close_ring(Ring &r) {
  r.x[4] = r.x[0];
  r.y[4] = r.y[0];
}

// The corners of a complete location block; false when the record has no
// block or some corner is unset.
bool location_ring(const meta_parameters *meta, Ring &r) {
  const meta_location *l = meta->location;
  if (!l)
    return false;
  const double v[] = {l->lon_start_near_range, l->lat_start_near_range, l->lon_end_near_range,
                      l->lat_end_near_range,   l->lon_end_far_range,    l->lat_end_far_range,
                      l->lon_start_far_range,  l->lat_start_far_range};
  for (double d : v)
    if (!std::isfinite(d))
      return false;
  for (int k = 0; k < 4; ++k) {
    r.x[k] = v[2 * k];
    r.y[k] = v[2 * k + 1];
  }
  close_ring(r);
  return true;
}

// The corners in degrees: the location block when it is complete, else the
// geolocation of the image corners.
Ring degree_ring(const meta_parameters *meta) {
  Ring r{};
  if (location_ring(meta, r))
    return r;
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  const double lines[] = {0.0, 0.0, nl, nl}, samples[] = {0.0, ns, ns, 0.0};
  for (int k = 0; k < 4; ++k) {
    double lat = NAN, lon = NAN;
    if (meta_get_latLon(meta, lines[k], samples[k], 0.0, &lat, &lon) != 0 || !std::isfinite(lat) ||
        !std::isfinite(lon))
      fail("Could not geolocate the image corner at line %g, sample %g of %s.\n", lines[k],
           samples[k], meta->general->basename);
    r.x[k] = lon;
    r.y[k] = lat;
  }
  close_ring(r);
  return r;
}

// The image's box in its own map coordinates, from the start corner by the
// pixel spacings with their signs.
Ring map_ring(const meta_parameters *meta) {
  const meta_projection *p = meta->projection;
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  const double x1 = p->startX + p->perX * ns, y1 = p->startY + p->perY * nl;
  Ring r{{p->startX, x1, x1, p->startX, 0.0}, {p->startY, p->startY, y1, y1, 0.0}};
  close_ring(r);
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(r.x[k]) || !std::isfinite(r.y[k]))
      fail("The map coordinates of %s are not set; its footprint cannot be drawn.\n",
           meta->general->basename);
  return r;
}

// The footprint of a product in the coordinates of the layer. With
// `scene_corners` a layer in degrees draws the corners of the location
// block wherever the product has them, whatever map grid it has besides
// (a map-projected product's grid frame holds the scene with the grid's
// fill around it): the footprint the product's KML and CSV give.
Ring footprint(const meta_parameters *meta, const RingSystem &layer, bool scene_corners) {
  Ring scene{};
  if (scene_corners && !layer.projected && location_ring(meta, scene))
    return scene;
  const RingSystem own = ring_system(meta);
  if (same_system(own, layer))
    return own.projected ? map_ring(meta) : degree_ring(meta);
  // A product of a list whose coordinates differ from the first product's:
  // its corners go through degrees into the layer's coordinates.
  Ring r{};
  if (own.projected) {
    const Ring m = map_ring(meta);
    for (int k = 0; k < 4; ++k) {
      double lat = NAN, lon = NAN;
      if (!proj_to_latlon(&own.projection, m.x[k], m.y[k], QOR_PROJ_NO_HEIGHT, &lat, &lon, nullptr))
        fail("Could not transform the corners of %s to degrees.\n", meta->general->basename);
      r.x[k] = lon * kDegPerRad;
      r.y[k] = lat * kDegPerRad;
    }
    close_ring(r);
  } else {
    r = degree_ring(meta);
  }
  if (layer.projected)
    for (int k = 0; k < 4; ++k) {
      double z = 0.0;
      if (!latlon_to_proj(&layer.projection, 'R', r.y[k] / kDegPerRad, r.x[k] / kDegPerRad, 0.0,
                          &r.x[k], &r.y[k], &z))
        fail("Could not transform the corners of %s to the map projection of the first "
             "product.\n",
             meta->general->basename);
    }
  close_ring(r);
  return r;
}

// A table without fields cannot hold records: such a layer gets one field
// with the record number, as other shapefile writers do.
constexpr const char kRecordNumber[] = "FID";

std::vector<FieldSpec> with_record_number(std::vector<FieldSpec> fields) {
  if (fields.empty())
    fields.push_back(
        {kRecordNumber, FTInteger, 11, 0,
         std::string("Could not add the ") + kRecordNumber + " field to database file\n"});
  return fields;
}

std::vector<FieldSpec> field_specs(const std::vector<MetaCell> &cells) {
  std::vector<FieldSpec> fields;
  fields.reserve(cells.size());
  for (const MetaCell &c : cells)
    fields.push_back({c.field, c.type, c.width, c.decimals, c.failure});
  return fields;
}

// The field names of an open table.
std::vector<std::string> field_names(DBFHandle dbase) {
  std::vector<std::string> names;
  const int n = DBFGetFieldCount(dbase);
  for (int i = 0; i < n; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(dbase, i, name, nullptr, nullptr);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> field_names(const std::vector<MetaCell> &cells);

void write_cell(DBFHandle dbase, int record, int field, const MetaCell &c) {
  const bool text_field = DBFGetFieldInfo(dbase, field, nullptr, nullptr, nullptr) == FTString;
  switch (c.value) {
  case MetaCell::Value::Null:
    shape_write_null(dbase, record, field);
    break;
  case MetaCell::Value::Text:
    if (text_field)
      shape_write_string(dbase, record, field, c.text.c_str());
    else
      shape_write_null(dbase, record, field);
    break;
  case MetaCell::Value::Integer:
    if (text_field)
      shape_write_string(dbase, record, field, c.csv.c_str());
    else
      shape_write_integer(dbase, record, field, c.integer);
    break;
  case MetaCell::Value::Real:
    if (text_field)
      shape_write_string(dbase, record, field, c.csv.c_str());
    else
      shape_write_double(dbase, record, field, c.real);
    break;
  }
}

// One product: its attributes into the fields of their names (NULL where
// the product has no value) and its footprint as the next shape.
void write_product(DBFHandle dbase, SHPHandle shape, int record, const meta_parameters *meta,
                   const std::vector<MetaCell> &cells, ColumnLayout &layout,
                   const RingSystem &system, bool scene_corners, const std::string &product) {
  const std::vector<int> at = layout.place(field_names(cells), product);
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (at[i] < 0 && layout.names()[i] == kRecordNumber && at.size() == 1)
      shape_write_integer(dbase, record, 0, record);
    else if (at[i] < 0)
      shape_write_null(dbase, record, static_cast<int>(i));
    else
      write_cell(dbase, record, static_cast<int>(i), cells[static_cast<std::size_t>(at[i])]);
  }
  Ring r = footprint(meta, system, scene_corners);
  SHPObject *object = SHPCreateSimpleObject(SHPT_POLYGON, 5, r.x, r.y, nullptr);
  if (!object)
    fail("Could not make the footprint shape of %s.\n", product.c_str());
  shape_write_object(shape, object);
  SHPDestroyObject(object);
}

void init_layer(const char *base, const meta_parameters *meta, const MetaCatalogue &catalogue) {
  if (!base || !*base)
    fail("No output name for the shapefile.\n");
  const std::vector<MetaCell> cells =
      meta_cells(meta, catalogue.columns(), catalogue.count(), kMetaCsv);
  create_layer(base, SHPT_POLYGON, with_record_number(field_specs(cells)));
}

std::vector<std::string> field_names(const std::vector<MetaCell> &cells) {
  std::vector<std::string> names;
  names.reserve(cells.size());
  for (const MetaCell &c : cells)
    names.push_back(c.field);
  return names;
}

// The conversion of one product or of every product of a list. The first
// product gives the fields; the text fields are made wide enough for the
// texts of every product. A layer of `scene_corners` is in WGS 84 degrees
// and draws each product's scene corners where it has them.
int products2shape(const char *input, const char *output, int list, int format,
                   const char *catalogue_file, bool scene_corners) {
  ConversionScope scope;
  if (!output || !*output)
    fail("No output name for the shapefile.\n");
  const std::vector<std::string> names =
      list ? read_product_list(input) : std::vector<std::string>{input};
  const MetaCatalogue catalogue(catalogue_file ? catalogue_file : "");
  std::vector<MetaPtr> metas;
  std::vector<std::vector<MetaCell>> cells;
  for (const std::string &name : names) {
    metas.emplace_back(read_product(name, format));
    cells.push_back(
        meta_cells(metas.back().get(), catalogue.columns(), catalogue.count(), kMetaCsv));
  }
  std::vector<FieldSpec> fields = with_record_number(field_specs(cells[0]));
  std::vector<std::string> field_list;
  for (const FieldSpec &f : fields)
    field_list.push_back(f.name);
  ColumnLayout layout(field_list);
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::vector<int> at = layout.place(field_names(cells[i]), names[i]);
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (at[k] < 0 || fields[k].type != FTString)
        continue;
      const MetaCell &c = cells[i][static_cast<std::size_t>(at[k])];
      const int width = static_cast<int>(std::min<std::size_t>(c.text.size(), 254));
      fields[k].width = std::max(fields[k].width, width);
    }
  }
  create_layer(output, SHPT_POLYGON, fields);
  const RingSystem system = scene_corners ? RingSystem{} : ring_system(metas[0].get());

  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  for (std::size_t i = 0; i < names.size(); ++i)
    write_product(dbase, shape, static_cast<int>(i), metas[i].get(), cells[i], layout, system,
                  scene_corners, names[i]);
  close_shape(dbase, shape);

  if (system.projected) {
    meta_parameters holder{};
    meta_general general{};
    meta_projection projection = system.projection;
    holder.general = &general;
    holder.projection = &projection;
    write_qor2esri_proj(&holder, nullptr, output);
  } else {
    write_esri_proj_file(output);
  }
  return 1;
}

int product2record(const char *product, DBFHandle dbase, SHPHandle shape, int record, int format) {
  MetaPtr meta(read_product(product, format));
  const MetaCatalogue catalogue;
  const std::vector<MetaCell> cells =
      meta_cells(meta.get(), catalogue.columns(), catalogue.count(), kMetaCsv);
  ColumnLayout layout(field_names(dbase));
  const bool terrasar = format == static_cast<int>(vector_format::TERRASAR);
  const RingSystem system = terrasar ? RingSystem{} : ring_system(meta.get());
  write_product(dbase, shape, record, meta.get(), cells, layout, system, terrasar, product);
  return 1;
}

} // namespace

int meta2shape_ext(const char *input, const char *output, int list, int format,
                   const char *catalogue) {
  return products2shape(input, output, list, format, catalogue, false);
}

int terrasar2shape_ext(const char *input, const char *output, int list, const char *catalogue) {
  return products2shape(input, output, list, static_cast<int>(vector_format::TERRASAR), catalogue,
                        true);
}

} // namespace vector_detail

using namespace vector_detail;

void shape_meta_init(const char *base, const meta_parameters *meta) {
  if (!meta || !meta->general)
    qorPrintError("No metadata for the shapefile '%s'.\n", base ? base : "");
  init_layer(base, meta, MetaCatalogue());
}

int convert_meta2shape(const char *product, DBFHandle dbase, SHPHandle shape, int record) {
  return product2record(product, dbase, shape, record, static_cast<int>(vector_format::META));
}

int meta2shape(const char *input, const char *output, int list) {
  return meta2shape_ext(input, output, list, static_cast<int>(vector_format::META), nullptr);
}

int convert_terrasar2shape(const char *product, DBFHandle dbase, SHPHandle shape, int record) {
  return product2record(product, dbase, shape, record, static_cast<int>(vector_format::TERRASAR));
}

int terrasar2shape(const char *input, const char *output, int list) {
  return terrasar2shape_ext(input, output, list, nullptr);
}
