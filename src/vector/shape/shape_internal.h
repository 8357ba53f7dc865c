#ifndef QOR_SHAPE_INTERNAL_H
#define QOR_SHAPE_INTERNAL_H

// Shapefile plumbing shared by the shapefile readers and writers.

#include <string>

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

} // namespace vector_detail

#endif // QOR_SHAPE_INTERNAL_H
