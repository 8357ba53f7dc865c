#ifndef QOR_META_CONVERT_INTERNAL_H
#define QOR_META_CONVERT_INTERNAL_H

// The metadata converters as the dispatcher calls them: with the input
// format (META products are read with meta_read, CEOS products with
// meta_read_only) and the configuration's column catalogue (empty: the
// share directory's "header.lst").

#include "qor_vector.h"

namespace vector_detail {

int meta2csv_ext(const char *input, const char *output, int list, int format,
                 const char *catalogue);
int meta2shape_ext(const char *input, const char *output, int list, int format,
                   const char *catalogue);
int terrasar2csv_ext(const char *input, const char *output, const char *catalogue);
int terrasar2shape_ext(const char *input, const char *output, int list, const char *catalogue);

} // namespace vector_detail

#endif // QOR_META_CONVERT_INTERNAL_H
