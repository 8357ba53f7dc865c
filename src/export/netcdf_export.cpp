// netCDF export: one netCDF-4 file following the CF conventions with one
// float variable per band, the scene time, per-pixel longitude and latitude,
// for map-projected products the grid mapping and the projected coordinates,
// and the metadata record in the group "metadata"; an XML rendition of the
// record beside it.

#include "export_formats.h"

#include "export_formats_internal.h"
#include "meta_xml.h"
#include "metadata_items.h"
#include "qor.h"
#include "hdf5_handles.h"
#include "hdf5_internal.h"
#include "raster_lines.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace export_detail;

struct netcdf_t {
  int ncid = -1;
  std::string file_name;
  bool projected = false;
  int lines = 0, samples = 0;
  std::vector<int> band_ids;
  std::vector<std::string> band_vars; // the variables' names, in band order
  int time_id = -1, lon_id = -1, lat_id = -1, y_id = -1, x_id = -1;
};

namespace {

constexpr float kFill = -999.0f;

// The file being written, abandoned when the process ends in the middle of
// it (a fatal error): left open, the libraries' exit handlers would flush it.
int g_open_ncid = -1;

void abort_open_netcdf() {
  if (g_open_ncid >= 0) {
    const int ncid = g_open_ncid;
    g_open_ncid = -1;
    nc_abort(ncid);
  }
}

// Every library result is checked: a failure ends the export and removes
// the partial file.
void nc_check(int status, const char *what) {
  if (status == NC_NOERR)
    return;
  // The netCDF library writes through HDF5: a failed write leaves the
  // system's error on HDF5's error stack.
  const std::string cause =
      status == NC_EHDFERR || status == NC_EFILEMETA ? h5_error_cause() : nc_strerror(status);
  // A file whose writes fail is not closed through the netCDF library: its
  // close would flush it once more, and the library crashes reporting the
  // objects the failed close left open. The HDF5 objects below it are
  // closed at exit (or abandoned with the process).
  g_open_ncid = -1;
  output_fail("Error writing %s: could not write %s: %s.\n", output_shown_current().c_str(), what,
              cause.c_str());
}

void att_text(int ncid, int var, const char *name, const std::string &value) {
  nc_check(nc_put_att_text(ncid, var, name, value.size(), value.c_str()), name);
}

void att_double(int ncid, int var, const char *name, double value) {
  nc_check(nc_put_att_double(ncid, var, name, NC_DOUBLE, 1, &value), name);
}

void att_doubles(int ncid, int var, const char *name, double a, double b) {
  const double v[2] = {a, b};
  nc_check(nc_put_att_double(ncid, var, name, NC_DOUBLE, 2, v), name);
}

void att_float(int ncid, int var, const char *name, float value) {
  nc_check(nc_put_att_float(ncid, var, name, NC_FLOAT, 1, &value), name);
}

void att_floats(int ncid, int var, const char *name, float a, float b) {
  const float v[2] = {a, b};
  nc_check(nc_put_att_float(ncid, var, name, NC_FLOAT, 2, v), name);
}

void att_int(int ncid, int var, const char *name, int value) {
  nc_check(nc_put_att_int(ncid, var, name, NC_INT, 1, &value), name);
}

// Chunks of at most 100 rows of the whole width, deflate level 6.
void compress(int ncid, int var, int ndims, int lines, int samples) {
  std::size_t chunks[3];
  int k = 0;
  if (ndims == 3)
    chunks[k++] = 1;
  chunks[k++] = static_cast<std::size_t>(std::min(lines, kBlockRows));
  chunks[k++] = static_cast<std::size_t>(samples);
  nc_check(nc_def_var_chunking(ncid, var, NC_CHUNKED, chunks), "chunking");
  nc_check(nc_def_var_deflate(ncid, var, 1, 1, 6), "deflate");
}

class NcAttributes : public AttributeSink {
public:
  NcAttributes(int ncid, int var) : ncid_(ncid), var_(var) {}
  void text(const char *name, const std::string &value) override {
    att_text(ncid_, var_, name, value);
  }
  void dbl(const char *name, double value) override { att_double(ncid_, var_, name, value); }
  void dbl2(const char *name, double a, double b) override { att_doubles(ncid_, var_, name, a, b); }
  void integer(const char *name, int value) override { att_int(ncid_, var_, name, value); }

private:
  int ncid_, var_;
};

class NcMetadata : public MetadataSink {
public:
  explicit NcMetadata(int group) : group_(group) {}
  void str(const char *name, const char *long_name, const char *value) override {
    nc_meta_str(group_, name, long_name, nullptr, value);
  }
  void integer(const char *name, const char *long_name, int value) override {
    nc_meta_int(group_, name, long_name, nullptr, value);
  }
  void dbl(const char *name, const char *long_name, const char *units, double value) override {
    nc_meta_double(group_, name, long_name, units, value);
  }
  void flt(const char *name, const char *long_name, float value) override {
    nc_meta_float(group_, name, long_name, nullptr, value);
  }

private:
  int group_;
};

int def_scalar(int group, const char *name, nc_type type, const char *long_name,
               const char *units) {
  int var = -1;
  nc_check(nc_def_var(group, name, type, 0, nullptr, &var), name);
  att_text(group, var, "long_name", long_name);
  if (units && *units)
    att_text(group, var, "units", units);
  return var;
}

netcdf_t *initialize(const char *output_file_name, const meta_parameters *meta,
                     const std::vector<ExportBand> &bands) {
  auto nc = std::make_unique<netcdf_t>();
  const meta_general *g = meta->general;
  nc->file_name = output_file_name;
  nc->projected = has_map_grid(meta);
  nc->lines = g->line_count;
  nc->samples = g->sample_count;
  qor_hdf5_without_library_exit_handler();
  int status = nc_create(output_file_name, NC_CLOBBER | NC_NETCDF4, &nc->ncid);
  if (status != NC_NOERR)
    qorPrintError("Could not open netCDF file (%s).\n%s\n", output_file_name, nc_strerror(status));
  g_open_ncid = nc->ncid;
  // The netCDF file is abandoned before the HDF5 objects below it are closed
  // (the hook added last runs first).
  qor_close_hdf5_at_exit();
  qor_add_exit_hook(abort_open_netcdf);
  output_begin(output_file_name);
  const int ncid = nc->ncid;

  // Dimensions are named apart from the two-dimensional variables, so that
  // no reader takes longitude or latitude for a coordinate variable.
  int time_dim, y_dim, x_dim;
  nc_check(nc_def_dim(ncid, "time", 1, &time_dim), "time dimension");
  nc_check(nc_def_dim(ncid, nc->projected ? "ygrid" : "line",
                      static_cast<std::size_t>(g->line_count), &y_dim),
           "line dimension");
  nc_check(nc_def_dim(ncid, nc->projected ? "xgrid" : "sample",
                      static_cast<std::size_t>(g->sample_count), &x_dim),
           "sample dimension");

  int projection = -1;
  if (nc->projected) {
    nc_check(nc_def_var(ncid, "projection", NC_CHAR, 0, nullptr, &projection), "projection");
    NcAttributes attributes(ncid, projection);
    walk_grid_mapping(meta, false, attributes);
  }

  const int band_dims[3] = {time_dim, y_dim, x_dim};
  const std::string long_name = band_long_name(meta);
  const std::string units_description = band_units_description(meta);
  const std::optional<float> fill = band_fill_value(meta);
  for (const auto &b : bands) {
    int var = -1;
    // A band without a name, or with one that cannot name a variable, is
    // stored under its position.
    std::string name = b.name;
    const std::string by_position = strfmt("band_%02d", b.index + 1);
    if (name.empty() || name == "???")
      name = by_position;
    int status = nc_def_var(ncid, name.c_str(), NC_FLOAT, 3, band_dims, &var);
    if (status == NC_EBADNAME) {
      qorPrintWarning("The band name '%s' cannot name a netCDF variable: the band is stored as "
                      "%s.\n",
                      name.c_str(), by_position.c_str());
      name = by_position;
      status = nc_def_var(ncid, name.c_str(), NC_FLOAT, 3, band_dims, &var);
    }
    nc_check(status, name.c_str());
    nc->band_vars.push_back(name);
    compress(ncid, var, 3, g->line_count, g->sample_count);
    if (fill)
      att_float(ncid, var, "_FillValue", *fill);
    att_text(ncid, var, "long_name", long_name);
    att_text(ncid, var, "cell_methods", "area: backscatter value");
    att_text(ncid, var, "units", "1");
    att_text(ncid, var, "units_description", units_description);
    att_text(ncid, var, "coordinates", "longitude latitude");
    if (nc->projected)
      att_text(ncid, var, "grid_mapping", "projection");
    nc->band_ids.push_back(var);
  }

  nc_check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &time_dim, &nc->time_id), "time");
  att_text(ncid, nc->time_id, "units", "seconds since 1900-01-01T00:00:00Z");
  att_text(ncid, nc->time_id, "references", "scene center time");
  att_text(ncid, nc->time_id, "standard_name", "time");
  att_text(ncid, nc->time_id, "axis", "T");
  att_text(ncid, nc->time_id, "long_name", "serial date");

  const int yx[2] = {y_dim, x_dim};
  auto geo = [&](const char *name, const char *units, float range, int *id) {
    nc_check(nc_def_var(ncid, name, NC_FLOAT, 2, yx, id), name);
    compress(ncid, *id, 2, g->line_count, g->sample_count);
    att_text(ncid, *id, "standard_name", name);
    att_text(ncid, *id, "long_name", name);
    att_text(ncid, *id, "units", units);
    att_floats(ncid, *id, "valid_range", -range, range);
    att_float(ncid, *id, "_FillValue", kFill);
  };
  geo("longitude", "degrees_east", 180.0f, &nc->lon_id);
  geo("latitude", "degrees_north", 90.0f, &nc->lat_id);

  if (nc->projected) {
    const bool degrees = meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
    nc_check(nc_def_var(ncid, "ygrid", NC_DOUBLE, 1, &y_dim, &nc->y_id), "ygrid");
    att_text(ncid, nc->y_id, "standard_name", degrees ? "latitude" : "projection_y_coordinate");
    att_text(ncid, nc->y_id, "long_name", "projection_grid_y_centers");
    att_text(ncid, nc->y_id, "units", degrees ? "degrees_north" : "m");
    att_text(ncid, nc->y_id, "axis", "Y");
    nc_check(nc_def_var(ncid, "xgrid", NC_DOUBLE, 1, &x_dim, &nc->x_id), "xgrid");
    att_text(ncid, nc->x_id, "standard_name", degrees ? "longitude" : "projection_x_coordinate");
    att_text(ncid, nc->x_id, "long_name", "projection_grid_x_centers");
    att_text(ncid, nc->x_id, "units", degrees ? "degrees_east" : "m");
    att_text(ncid, nc->x_id, "axis", "X");
  }

  const std::string title = title_text(meta);
  att_text(ncid, NC_GLOBAL, "Conventions", "CF-1.4");
  att_text(ncid, NC_GLOBAL, "institution", "QuellhavenRemoteSensingCo");
  att_text(ncid, NC_GLOBAL, "title", title);
  att_text(ncid, NC_GLOBAL, "source", source_text(meta));
  att_text(ncid, NC_GLOBAL, "original_file", g->basename);
  att_text(ncid, NC_GLOBAL, "comment", comment_text(meta));
  att_text(ncid, NC_GLOBAL, "references", references_text());
  att_text(ncid, NC_GLOBAL, "history", utc_time_text() + ", UTC: netCDF File created.");

  int group = -1;
  nc_check(nc_def_grp(ncid, "metadata", &group), "metadata group");
  NcMetadata sink(group);
  walk_metadata(meta, false, sink);
  // Writing the metadata values has already left define mode.
  const int status_end = nc_enddef(ncid);
  if (status_end != NC_ENOTINDEFINE)
    nc_check(status_end, "end of definitions");
  return nc.release();
}

} // namespace

void nc_meta_str(int group_id, const char *name, const char *long_name, const char *units,
                 const char *value) {
  const int var = def_scalar(group_id, name, NC_STRING, long_name, units);
  const char *v[1] = {value ? value : ""};
  nc_check(nc_put_var_string(group_id, var, v), name);
}

void nc_meta_int(int group_id, const char *name, const char *long_name, const char *units,
                 int value) {
  const int var = def_scalar(group_id, name, NC_INT, long_name, units);
  nc_check(nc_put_var_int(group_id, var, &value), name);
}

void nc_meta_double(int group_id, const char *name, const char *long_name, const char *units,
                    double value) {
  const int var = def_scalar(group_id, name, NC_DOUBLE, long_name, units);
  nc_check(nc_put_var_double(group_id, var, &value), name);
}

void nc_meta_float(int group_id, const char *name, const char *long_name, const char *units,
                   float value) {
  const int var = def_scalar(group_id, name, NC_FLOAT, long_name, units);
  nc_check(nc_put_var_float(group_id, var, &value), name);
}

netcdf_t *initialize_netcdf_file(const char *output_file_name, const meta_parameters *meta) {
  return initialize(output_file_name, meta, export_bands(meta, nullptr));
}

namespace {

// Every value of the file but the metadata group's: the netCDF library
// defines the file and is done with it; the values then go straight into
// its HDF5 datasets, the large ones (the bands read from `image`, longitude
// and latitude) as chunks of the variables' own shape and filters (shuffle,
// deflate level 6) compressed on several threads, where the library would
// compress one chunk after the other.
void write_values(std::unique_ptr<netcdf_t> nc, const meta_parameters *meta, FILE *image,
                  const std::vector<ExportBand> &bands) {
  const int nl = nc->lines, ns = nc->samples;
  const int status = nc_close(nc->ncid);
  g_open_ncid = -1;
  if (status != NC_NOERR)
    output_fail("Could not close netCDF file (%s).\n%s\n", output_shown_current().c_str(),
                status == NC_EHDFERR ? h5_error_cause().c_str() : nc_strerror(status));
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file =
      h5_check(H5Fopen(nc->file_name.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), "the netCDF file");
  auto open_set = [&](const char *name) {
    return h5_check(H5Dopen2(file, name, H5P_DEFAULT), name);
  };
  auto write_all = [&](const char *name, hid_t type, const void *data) {
    const hid_t set = open_set(name);
    h5_check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), name);
    h5_check(H5Dclose(set), name);
  };

  h5_chunk_encoder encoder(nl, ns);
  const std::size_t block = static_cast<std::size_t>(std::min(nl, kBlockRows));
  std::vector<float> buf(block * static_cast<std::size_t>(ns));
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const ExportBand &b = bands[i];
    qorPrintStatus("Storing band '%s' ...\n", b.name.c_str());
    const hid_t set = open_set(nc->band_vars[i].c_str());
    for (int first = 0; first < nl; first += kBlockRows) {
      const int rows = std::min(kBlockRows, nl - first);
      get_float_lines(image, meta, b.index * nl + first, rows, buf.data());
      encoder.add(set, first, rows, buf.data(), 1);
      qorLineMeter(first + rows - 1, nl);
    }
    // The threads go on to the next image while this one's last blocks
    // are compressed.
    encoder.close_when_written(set);
  }

  qorPrintStatus("Storing band 'time' ...\n");
  const double seconds = acquisition_seconds(meta);
  write_all("time", H5T_NATIVE_DOUBLE, &seconds);

  qorPrintStatus("Generating band 'longitude' ...\n");
  qorPrintStatus("Generating band 'latitude' ...\n");
  const GeolocationFit fit(meta, nl, ns);
  qorPrintStatus("Storing band 'longitude' ...\n");
  qorPrintStatus("Storing band 'latitude' ...\n");
  const hid_t lon_set = open_set("longitude"), lat_set = open_set("latitude");
  h5_encode_geolocation(encoder, fit, lon_set, lat_set, nl, ns);
  encoder.close_when_written(lon_set);
  encoder.close_when_written(lat_set);

  if (nc->projected) {
    const meta_projection *p = meta->projection;
    qorPrintStatus("Storing band 'ygrid' ...\n");
    std::vector<double> y(static_cast<std::size_t>(nl)), x(static_cast<std::size_t>(ns));
    for (int i = 0; i < nl; ++i)
      y[static_cast<std::size_t>(i)] = p->startY + p->perY * (i + 0.5);
    write_all("ygrid", H5T_NATIVE_DOUBLE, y.data());
    qorPrintStatus("Storing band 'xgrid' ...\n");
    for (int j = 0; j < ns; ++j)
      x[static_cast<std::size_t>(j)] = p->startX + p->perX * (j + 0.5);
    write_all("xgrid", H5T_NATIVE_DOUBLE, x.data());
  }

  encoder.flush();
  if (H5Fclose(file) < 0)
    output_fail("Could not close netCDF file (%s).\n%s.\n", output_shown_current().c_str(),
                h5_error_cause().c_str());
  output_end();
  meta_write_xml(meta, (nc->file_name + ".xml").c_str());
}

} // namespace

void finalize_netcdf_file(netcdf_t *netcdf, const meta_parameters *meta) {
  write_values(std::unique_ptr<netcdf_t>(netcdf), meta, nullptr, {});
}

void export_netcdf(const char *metadata_file_name, const char *image_file_name,
                   char *output_file_name, char **band_names, int *noutputs, char ***output_names) {
  MetaPtr md(meta_read(metadata_file_name));
  // Every refusal comes before the file exists.
  const std::vector<ExportBand> bands = export_bands(md.get(), band_names);
  std::unique_ptr<FILE, FileCloser> in(FOPEN(image_file_name, "rb"));
  append_ext_if_needed(output_file_name, ".nc", nullptr);
  netcdf_t *nc = initialize(output_file_name, md.get(), bands);

  write_values(std::unique_ptr<netcdf_t>(nc), md.get(), in.get(), bands);
  *noutputs = 1;
  *output_names = static_cast<char **>(MALLOC(sizeof(char *) * 2));
  (*output_names)[0] = STRDUP(output_file_name);
  (*output_names)[1] = nullptr;
}
