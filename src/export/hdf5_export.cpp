// HDF5 export: every band as a compressed dataset in "/data" with per-pixel
// longitude and latitude, the scene time, the map projection as CF-style
// attributes, file attributes on the root group and the metadata record as
// a flat tree of small datasets in "/metadata" (or, from an ISO document,
// the ISO tree); an XML rendition of the record beside it.

#include "export_formats.h"

#include "export_formats_internal.h"
#include "hdf5_internal.h"
#include "hdf5_handles.h"
#include "iso_meta.h"
#include "meta_xml.h"
#include "metadata_items.h"
#include "qor.h"
#include "raster_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace export_detail;

namespace export_detail {

hid_t h5_create_file(const char *file_name) {
  qor_hdf5_without_library_exit_handler();
  // Failures are reported by the export itself, once.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file = H5Fcreate(file_name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (file < 0)
    qorPrintError("Could not create HDF5 file (%s).\n", file_name);
  qor_close_hdf5_at_exit();
  output_begin(file_name);
  return file;
}

hid_t h5_image_properties(int lines, int samples) {
  const hid_t props = h5_check(H5Pcreate(H5P_DATASET_CREATE), "dataset properties");
  const hsize_t chunk[2] = {static_cast<hsize_t>(std::min(lines, kBlockRows)),
                            static_cast<hsize_t>(samples)};
  h5_check(H5Pset_chunk(props, 2, chunk), "chunk size");
  h5_check(H5Pset_shuffle(props), "compression");
  h5_check(H5Pset_deflate(props, 6), "compression");
  return props;
}

hid_t h5_image_dataset(hid_t file, const char *path, hid_t type, int lines, int samples,
                       hid_t properties) {
  const hsize_t dims[2] = {static_cast<hsize_t>(lines), static_cast<hsize_t>(samples)};
  const hid_t space = h5_check(H5Screate_simple(2, dims, nullptr), path);
  const hid_t set =
      h5_check(H5Dcreate2(file, path, type, space, H5P_DEFAULT, properties, H5P_DEFAULT), path);
  h5_check(H5Sclose(space), path);
  return set;
}

void h5_write_rows(hid_t set, hid_t type, int first, int rows, int samples, const void *data) {
  const hid_t file_space = h5_check(H5Dget_space(set), "a dataspace");
  const hsize_t start[2] = {static_cast<hsize_t>(first), 0};
  const hsize_t count[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(samples)};
  h5_check(H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr),
           "a block of rows");
  const hid_t mem_space = h5_check(H5Screate_simple(2, count, nullptr), "a block of rows");
  h5_check(H5Dwrite(set, type, mem_space, file_space, H5P_DEFAULT, data), "a block of rows");
  h5_check(H5Sclose(mem_space), "a dataspace");
  h5_check(H5Sclose(file_space), "a dataspace");
}

void h5_write_time(hid_t file, double seconds) {
  qorPrintStatus("Storing band 'time' ...\n");
  const hid_t space = h5_check(H5Screate(H5S_SCALAR), "time");
  const hid_t set = h5_check(H5Dcreate2(file, "/data/time", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                        H5P_DEFAULT, H5P_DEFAULT),
                             "time");
  h5_check(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &seconds), "time");
  h5_att_str(set, "units", "seconds since 1900-01-01T00:00:00Z");
  h5_att_str(set, "references", "scene center time");
  h5_att_str(set, "standard_name", "time");
  h5_att_str(set, "axis", "T");
  h5_att_str(set, "long_name", "serial date");
  h5_check(H5Dclose(set), "time");
  h5_check(H5Sclose(space), "time");
}

void h5_write_geolocation(hid_t file, const meta_parameters *meta, int lines, int samples,
                          hid_t properties, const std::function<void(hid_t)> &prepare) {
  qorPrintStatus("Generating band 'longitude' ...\n");
  qorPrintStatus("Generating band 'latitude' ...\n");
  const GeolocationFit fit(meta, lines, samples);
  const hid_t lon =
      h5_image_dataset(file, "/data/longitude", H5T_NATIVE_FLOAT, lines, samples, properties);
  const hid_t lat =
      h5_image_dataset(file, "/data/latitude", H5T_NATIVE_FLOAT, lines, samples, properties);
  qorPrintStatus("Storing band 'longitude' ...\n");
  qorPrintStatus("Storing band 'latitude' ...\n");
  const std::size_t block = static_cast<std::size_t>(std::min(lines, kBlockRows));
  std::vector<float> la(block * static_cast<std::size_t>(samples)), lo(la.size());
  for (int first = 0; first < lines; first += kBlockRows) {
    const int rows = std::min(kBlockRows, lines - first);
    fit.rows(first, rows, la.data(), lo.data());
    h5_write_rows(lon, H5T_NATIVE_FLOAT, first, rows, samples, lo.data());
    h5_write_rows(lat, H5T_NATIVE_FLOAT, first, rows, samples, la.data());
    qorLineMeter(first + rows - 1, lines);
  }
  const float lon_range[2] = {-180.0f, 180.0f}, lat_range[2] = {-90.0f, 90.0f};
  h5_att_str(lon, "units", "degrees_east");
  h5_att_str(lon, "long_name", "longitude");
  h5_att_str(lon, "standard_name", "longitude");
  h5_att_float2(lon, "valid_range", lon_range);
  h5_att_float(lon, "_FillValue", -999.0f);
  h5_att_str(lat, "units", "degrees_north");
  h5_att_str(lat, "long_name", "latitude");
  h5_att_str(lat, "standard_name", "latitude");
  h5_att_float2(lat, "valid_range", lat_range);
  h5_att_float(lat, "_FillValue", -999.0f);
  if (prepare) {
    prepare(lon);
    prepare(lat);
  }
  h5_check(H5Dclose(lon), "longitude");
  h5_check(H5Dclose(lat), "latitude");
}

void h5_history_attributes(hid_t root) {
  h5_att_str(root, "reference", references_text().c_str());
  h5_att_str(root, "history", (utc_time_text() + ", UTC: H5 File created.").c_str());
}

void h5_close_file(hid_t file) {
  if (H5Fclose(file) < 0)
    output_fail("Could not close the HDF5 file.\n");
  output_end();
}

} // namespace export_detail

namespace {

class H5Attributes : public AttributeSink {
public:
  explicit H5Attributes(hid_t object) : object_(object) {}
  void text(const char *name, const std::string &value) override {
    h5_att_str(object_, name, value.c_str());
  }
  void dbl(const char *name, double value) override { h5_att_double(object_, name, value); }
  void integer(const char *name, int value) override { h5_att_int(object_, name, value); }

private:
  hid_t object_;
};

class H5Metadata : public MetadataSink {
public:
  explicit H5Metadata(hid_t file) : file_(file) {}
  void str(const char *name, const char *long_name, const char *value) override {
    h5_value_str(file_, "/metadata", name, value, long_name, nullptr);
  }
  void integer(const char *name, const char *long_name, int value) override {
    h5_value_int(file_, "/metadata", name, value, long_name, nullptr);
  }
  void dbl(const char *name, const char *long_name, const char *units, double value) override {
    h5_value_double(file_, "/metadata", name, value, long_name, units);
  }
  void flt(const char *name, const char *long_name, float value) override {
    h5_value_float(file_, "/metadata", name, value, long_name, nullptr);
  }

private:
  hid_t file_;
};

// A map grid ("/data/ygrid" or "/data/xgrid") at pixel centres, in double.
void write_grid(hid_t file, const meta_parameters *meta, bool y, hid_t properties) {
  const meta_projection *p = meta->projection;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  qorPrintStatus(y ? "Storing band 'ygrid' ...\n" : "Storing band 'xgrid' ...\n");
  const hid_t set = h5_image_dataset(file, y ? "/data/ygrid" : "/data/xgrid", H5T_NATIVE_DOUBLE, nl,
                                     ns, properties);
  const std::size_t block = static_cast<std::size_t>(std::min(nl, kBlockRows));
  std::vector<double> buf(block * static_cast<std::size_t>(ns));
  for (int first = 0; first < nl; first += kBlockRows) {
    const int rows = std::min(kBlockRows, nl - first);
    for (int r = 0; r < rows; ++r)
      for (int s = 0; s < ns; ++s)
        buf[static_cast<std::size_t>(r) * static_cast<std::size_t>(ns) +
            static_cast<std::size_t>(s)] =
            y ? p->startY + p->perY * (first + r + 0.5) : p->startX + p->perX * (s + 0.5);
    h5_write_rows(set, H5T_NATIVE_DOUBLE, first, rows, ns, buf.data());
    qorLineMeter(first + rows - 1, nl);
  }
  h5_att_str(set, "units", "meters");
  h5_att_str(set, "long_name",
             y ? "projection_grid_y_coordinates" : "projection_grid_x_coordinates");
  h5_att_str(set, "standard_name", y ? "projection_y_coordinate" : "projection_x_coordinate");
  h5_att_str(set, "axis", y ? "Y" : "X");
  h5_check(H5Dclose(set), "a map grid");
}

h5_t *new_handle(hid_t file, int bands) {
  auto *h = static_cast<h5_t *>(CALLOC(1, sizeof(h5_t)));
  h->file_id = file;
  h->space_id = -1;
  h->var_count = bands;
  h->var_ids =
      static_cast<hid_t *>(CALLOC(static_cast<std::size_t>(std::max(bands, 1)), sizeof(hid_t)));
  return h;
}

h5_t *initialize_meta(const char *output_file_name, const meta_parameters *meta,
                      const std::vector<ExportBand> &bands) {
  const meta_general *g = meta->general;
  const int nl = g->line_count, ns = g->sample_count;
  const bool projected = has_map_grid(meta);
  const hid_t file = h5_create_file(output_file_name);
  h5_t *h = new_handle(file, static_cast<int>(bands.size()));
  const hid_t props = h5_image_properties(nl, ns);

  const hid_t data =
      h5_check(H5Gcreate2(file, "/data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "/data");
  if (projected) {
    const hid_t proj = h5_check(
        H5Gcreate2(file, "/data/projection", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "projection");
    H5Attributes attributes(proj);
    walk_grid_mapping(meta, true, attributes);
    h5_check(H5Gclose(proj), "projection");
  }
  const std::string long_name = band_long_name(meta);
  const std::string units_description = band_units_description(meta);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::string path = "/data/" + bands[i].name;
    const hid_t set = h5_image_dataset(file, path.c_str(), H5T_NATIVE_FLOAT, nl, ns, props);
    h->var_ids[i] = set;
    h5_att_str(set, "long_name", long_name.c_str());
    h5_att_str(set, "cell_methods", "area: backscatter value");
    h5_att_str(set, "units", "1");
    h5_att_str(set, "units_description", units_description.c_str());
    h5_att_float(set, "_FillValue", -999.0f);
    h5_att_str(set, "coordinates", "longitude latitude");
    if (projected)
      h5_att_str(set, "grid_mapping", "projection");
    h5_check(H5Dclose(set), path.c_str());
  }
  h5_write_time(file, acquisition_seconds(meta));
  h5_write_geolocation(file, meta, nl, ns, props, nullptr);
  if (projected) {
    write_grid(file, meta, true, props);
    write_grid(file, meta, false, props);
  }
  h5_check(H5Gclose(data), "/data");

  const hid_t root = h5_check(H5Gopen2(file, "/", H5P_DEFAULT), "the root group");
  const std::string title = title_text(meta);
  h5_att_str(root, "institution", "QuellhavenRemoteSensingCo");
  h5_att_str(root, "title", title.c_str());
  h5_att_str(root, "source", source_text(meta).c_str());
  h5_att_str(root, "original_file", g->basename);
  h5_att_str(root, "comment", comment_text(meta).c_str());
  h5_history_attributes(root);
  h5_check(H5Gclose(root), "the root group");

  const hid_t group =
      h5_check(H5Gcreate2(file, "/metadata", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "/metadata");
  H5Metadata sink(file);
  walk_metadata(meta, true, sink);
  h5_check(H5Gclose(group), "/metadata");
  h5_check(H5Pclose(props), "dataset properties");
  return h;
}

void free_handle(h5_t *h) {
  FREE(h->var_ids);
  FREE(h);
}

} // namespace

h5_t *initialize_h5_file_meta(const char *output_file_name, const meta_parameters *meta) {
  return initialize_meta(output_file_name, meta, export_bands(meta, nullptr));
}

void finalize_h5_file(h5_t *hdf) {
  h5_close_file(hdf->file_id);
  free_handle(hdf);
}

void export_hdf(const char *metadata_file_name, const char *image_file_name, char *output_file_name,
                char **band_names, int *noutputs, char ***output_names) {
  append_ext_if_needed(output_file_name, ".h5", nullptr);
  const char *ext = findExt(metadata_file_name);
  const bool iso = ext && strcmp_case(ext, ".xml") == 0;
  if (!iso && !(ext && strcmp_case(ext, ".meta") == 0))
    qorPrintError("Metadata format (%s) not supported!\n", ext ? ext : "");

  MetaPtr md(meta_read(metadata_file_name));
  const meta_general *g = md->general;
  // Every refusal comes before the file exists.
  const std::vector<ExportBand> bands = export_bands(md.get(), band_names);
  std::unique_ptr<FILE, FileCloser> in(FOPEN(image_file_name, "rb"));
  h5_t *h = nullptr;
  if (iso) {
    iso_meta *im = iso_meta_read(metadata_file_name);
    const std::vector<std::string> layers = iso_band_names(im);
    for (const auto &b : bands)
      if (std::find(layers.begin(), layers.end(), b.name) == layers.end())
        qorPrintError("The ISO metadata have no layer for band '%s'.\n", b.name.c_str());
    h = initialize_h5_file_iso(output_file_name, md.get(), im);
    iso_meta_free(im);
  } else {
    h = initialize_meta(output_file_name, md.get(), bands);
  }

  const int nl = g->line_count, ns = g->sample_count;
  const std::size_t block = static_cast<std::size_t>(std::min(nl, kBlockRows));
  std::vector<float> buf(block * static_cast<std::size_t>(ns));
  for (const auto &b : bands) {
    qorPrintStatus("Storing band '%s' ...\n", b.name.c_str());
    const std::string path = "/data/" + b.name;
    const hid_t set = h5_check(H5Dopen2(h->file_id, path.c_str(), H5P_DEFAULT), path.c_str());
    for (int first = 0; first < nl; first += kBlockRows) {
      const int rows = std::min(kBlockRows, nl - first);
      for (int r = 0; r < rows; ++r)
        get_float_line(in.get(), md.get(), b.index * nl + first + r,
                       buf.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(ns));
      h5_write_rows(set, H5T_NATIVE_FLOAT, first, rows, ns, buf.data());
      qorLineMeter(first + rows - 1, nl);
    }
    h5_check(H5Dclose(set), path.c_str());
  }
  finalize_h5_file(h);
  if (!iso)
    meta_write_xml(md.get(), (std::string(output_file_name) + ".xml").c_str());
  *noutputs = 1;
  *output_names = static_cast<char **>(MALLOC(sizeof(char *) * 2));
  (*output_names)[0] = STRDUP(output_file_name);
  (*output_names)[1] = nullptr;
}
