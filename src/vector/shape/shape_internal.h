#ifndef QOR_SHAPE_INTERNAL_H
#define QOR_SHAPE_INTERNAL_H

// Shapefile plumbing shared by the shapefile readers and writers.

#include <memory>
#include <string>
#include <vector>

#include "qor_vector.h"

namespace vector_detail {

// The files of a layer named by a base name: the base name without its known
// extension, plus ".shp", ".shx", ".dbf" and ".prj"; `library` is the name
// handed to shapelib (which drops the last extension itself).
struct LayerNames {
  std::string shp, shx, dbf, prj, library;
};
LayerNames layer_names(const char *base);

// Opens an existing layer for reading; failures end the process.
void open_shape_for_reading(const char *base, DBFHandle *dbase, SHPHandle *shape);

// One attribute field of a layer and the message that ends the process
// when it cannot be added.
struct FieldSpec {
  std::string name;
  DBFFieldType type;
  int width, decimals;
  std::string failure;
};
// Creates a layer: the ".dbf" with the fields and an empty shapefile of the
// shape type. Failures end the process.
void create_layer(const char *base, int shape_type, const std::vector<FieldSpec> &fields);

// True when the ".prj" that write_qor2esri_proj writes for a projection
// (without a parameter file) describes the projection's own coordinates;
// false where it falls back to WGS 84 degrees for coordinates that are not
// degrees (along-track/cross-track, unknown projections).
bool prj_describes_projection(const meta_projection &projection);

// Writes NULL into a field; a failed write ends the process.
void shape_write_null(DBFHandle dbase, int record, int field);

// The coordinates of a layer as WGS 84 longitude/latitude in degrees, from
// the layer's ".prj" (ESRI well-known text, ".prj" or ".PRJ") through PROJ.
// A ".prj" that PROJ cannot take to longitude/latitude ends the process
// naming the projection; without a ".prj" the coordinates are taken for
// degrees, and a layer whose bounding box (min, max: x and y) or vertices
// cannot be degrees ends the process naming the file.
class GeographicCoordinates {
public:
  GeographicCoordinates(const char *base, const double min[2], const double max[2]);
  ~GeographicCoordinates();
  GeographicCoordinates(const GeographicCoordinates &) = delete;
  GeographicCoordinates &operator=(const GeographicCoordinates &) = delete;
  // Longitude into x, latitude into y, in place, for n points of the shape
  // (0-based, for the messages).
  void apply(double *x, double *y, int n, int shape) const;

private:
  struct State;
  std::string base_, prj_, name_;
  std::unique_ptr<State> state_;
};

} // namespace vector_detail

#endif // QOR_SHAPE_INTERNAL_H
