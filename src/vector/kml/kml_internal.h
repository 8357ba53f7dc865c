#ifndef QOR_KML_INTERNAL_H
#define QOR_KML_INTERNAL_H

// The metadata table of a KML description.

#include <string>

#include "qor_vector.h"

namespace vector_detail {

// The description rows of a record, block by block, in catalogue order:
// visible columns as HTML rows, hidden ones as HTML comments.
std::string meta_description_rows(const meta_parameters *meta, const column_def *columns,
                                  int column_count);

} // namespace vector_detail

#endif // QOR_KML_INTERNAL_H
