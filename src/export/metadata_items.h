#ifndef QOR_EXPORT_METADATA_ITEMS_H
#define QOR_EXPORT_METADATA_ITEMS_H
// The metadata record as the flat list of items of the netCDF "metadata"
// group and the HDF5 "/metadata" group.

#include "qor_meta.h"

namespace export_detail {

// Receives the items in their order; units may be null.
class MetadataSink {
public:
  virtual ~MetadataSink() = default;
  virtual void str(const char *name, const char *long_name, const char *value) = 0;
  virtual void integer(const char *name, const char *long_name, int value) = 0;
  virtual void dbl(const char *name, const char *long_name, const char *units, double value) = 0;
  virtual void flt(const char *name, const char *long_name, float value) = 0;
};

// The general block, then the SAR and state-vector blocks when present.
// The two files word a few descriptions differently (hdf5 selects its own).
void walk_metadata(const meta_parameters *meta, bool hdf5, MetadataSink &out);

} // namespace export_detail

#endif // QOR_EXPORT_METADATA_ITEMS_H
