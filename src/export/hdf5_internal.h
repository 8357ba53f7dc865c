#ifndef QOR_EXPORT_HDF5_INTERNAL_H
#define QOR_EXPORT_HDF5_INTERNAL_H
// Pieces shared by the two metadata flavours of the HDF5 export.

#include "export_formats.h"

#include <hdf5.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct iso_meta;

namespace export_detail {

class GeolocationFit;

// The identifier, or the end of the export (the partial file removed) when
// the library refused the operation.
hid_t h5_check(hid_t result, const char *what);
// Why the last library call failed, from its error stack, for a message
// ("the disk is full", ...).
std::string h5_error_cause();
// A fixed-length string type of the length plus its terminator.
hid_t h5_string_type(std::size_t length);

// Creates (replaces) the file; failures from here on remove it.
hid_t h5_create_file(const char *file_name);
// Creation properties of the image datasets: chunks of at most 100 rows of
// the whole width, deflate level 6.
hid_t h5_image_properties(int lines, int samples);
// A lines x samples dataset at the path.
hid_t h5_image_dataset(hid_t file, const char *path, hid_t type, int lines, int samples,
                       hid_t properties);
// Blocks of rows of image datasets (made with h5_image_properties of the
// same size, one block a chunk, values of the dataset's own type size)
// compressed by a pool of threads that lives as long as the encoder, and
// written on the calling thread in the order they were added, each as soon
// as it and every block before it are done: the bytes the library's own
// filters give, in the same places of the file. Blocks of several datasets
// may follow one another, so that the threads never wait between them. The
// calling thread is the only one that calls the library; a block the
// threads could not compress ends the export there, with its message.
class h5_chunk_encoder {
public:
  h5_chunk_encoder(int lines, int samples);
  ~h5_chunk_encoder();
  h5_chunk_encoder(const h5_chunk_encoder &) = delete;
  h5_chunk_encoder &operator=(const h5_chunk_encoder &) = delete;
  // Rows [first, first + rows) of set, copied; a set with `leading`
  // dimensions of length one before its lines and samples (a band of a
  // netCDF file over its one time step) gives them offset 0. Writes the
  // blocks already done and, while too many blocks are waiting, waits for
  // the oldest.
  void add(hid_t set, int first, int rows, const void *data, int leading = 0);
  // The same rows filled by `fill` (rows x samples values) on one of the
  // encoder's threads; `fill` must only compute, as it runs beside others.
  void add(hid_t set, int first, int rows, std::function<void(void *)> fill, int leading = 0);
  // A block of set at `first` with the very values and number of rows of
  // the block added last: its bytes, compressed once, are written again.
  void repeat(hid_t set, int first, int leading = 0);
  // Closes set once every block added before is written.
  void close_when_written(hid_t set);
  // Writes every block added, waiting for those still being compressed.
  void flush();

private:
  struct encoded;
  struct job;
  struct pool;
  void push(std::unique_ptr<job> j);
  // Writes the done blocks at the head of the queue, waiting for the oldest
  // while more than `keep` blocks are queued.
  void write_done(std::size_t keep);
  int chunk_rows_, samples_;
  std::unique_ptr<pool> pool_;
};
// Longitude and latitude of the image, block by block, into the datasets
// lon and lat through the encoder, the blocks computed on its threads when
// the fit allows; written by the encoder as it goes on, the last ones by its
// next flush.
void h5_encode_geolocation(h5_chunk_encoder &encoder, const GeolocationFit &fit, hid_t lon,
                           hid_t lat, int lines, int samples);
// The creation properties of the band datasets: those of the images with
// the product's fill value (band_fill_value), if any; the caller closes them.
hid_t h5_band_properties(hid_t image_properties, const meta_parameters *meta);
// The band's "_FillValue" attribute: the product's fill value, if any.
void h5_band_fill_attribute(hid_t set, const meta_parameters *meta);
// "/data/time" (seconds since 1900 as a double) with its attributes.
void h5_write_time(hid_t file, double seconds);
// "/data/longitude" and "/data/latitude" from the geolocation fit, written
// block by block; `prepare` runs on each dataset before it is closed. With
// an encoder, the blocks go through it and the datasets are closed once it
// has written them; without one, they are written when this returns.
void h5_write_geolocation(hid_t file, const meta_parameters *meta, int lines, int samples,
                          hid_t properties, const std::function<void(hid_t)> &prepare,
                          h5_chunk_encoder *encoder = nullptr);
// The root attributes history and reference, after the caller's first ones.
void h5_history_attributes(hid_t root);
// The band datasets of an ISO document: the polarization texts of its layers.
std::vector<std::string> iso_band_names(const iso_meta *iso);
// Closes the file; a failure removes it.
void h5_close_file(hid_t file);

} // namespace export_detail

#endif // QOR_EXPORT_HDF5_INTERNAL_H
