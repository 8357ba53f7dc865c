#ifndef QOR_EXPORT_METADATA_ITEMS_H
#define QOR_EXPORT_METADATA_ITEMS_H
// The metadata record as the flat list of items of the netCDF "metadata"
// group and the HDF5 "/metadata" group.

#include "qor_meta.h"

#include <string>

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

// Receives the grid-mapping attributes of a map projection in their order.
class AttributeSink {
public:
  virtual ~AttributeSink() = default;
  virtual void text(const char *name, const std::string &value) = 0;
  virtual void dbl(const char *name, double value) = 0;
  // Two values; by default as the attributes <name>_1 and <name>_2.
  virtual void dbl2(const char *name, double a, double b) {
    dbl((std::string(name) + "_1").c_str(), a);
    dbl((std::string(name) + "_2").c_str(), b);
  }
  virtual void integer(const char *name, int value) = 0;
};

// The CF grid-mapping attributes of the record's projection: nothing for
// projections without a CF form. netCDF (hdf5 false) gives the lat/long
// pseudo projection its "latitude_longitude" mapping and units "m".
void walk_grid_mapping(const meta_parameters *meta, bool hdf5, AttributeSink &out);

} // namespace export_detail

#endif // QOR_EXPORT_METADATA_ITEMS_H
