// Small helpers over the HDF5 C library shared by the SMAP and Seasat
// readers: owned identifiers, a quiet error stack, attribute and row reads.
// Every call is checked; a failed read reports false and leaves the
// caller's buffer unused.
#ifndef QOR_IMPORT_HDF5_INTERNAL_H
#define QOR_IMPORT_HDF5_INTERNAL_H

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor_h5 {

// An HDF5 identifier closed with its own close call when the object goes.
class Id {
public:
  using Closer = herr_t (*)(hid_t);
  Id() = default;
  Id(hid_t id, Closer close) : id_(id), close_(close) {}
  ~Id() { reset(); }
  Id(Id &&other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = H5I_INVALID_HID; }
  Id &operator=(Id &&other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.id_;
      close_ = other.close_;
      other.id_ = H5I_INVALID_HID;
    }
    return *this;
  }
  Id(const Id &) = delete;
  Id &operator=(const Id &) = delete;

  hid_t get() const { return id_; }
  explicit operator bool() const { return id_ >= 0; }
  void reset() {
    if (id_ >= 0 && close_)
      close_(id_);
    id_ = H5I_INVALID_HID;
  }

private:
  hid_t id_ = H5I_INVALID_HID;
  Closer close_ = nullptr;
};

// While alive, the library prints nothing of its own on a failed call (the
// readers report failures in their own words); the previous handler comes
// back afterwards.
class QuietErrors {
public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;

private:
  H5E_auto2_t func_ = nullptr;
  void *data_ = nullptr;
};

// Ends the process unless the library in use is 1.8.5 or later (and the
// headers match the library).
void require_library_version();

// Opening; an invalid Id when the object is not there or cannot be opened.
Id open_file_read_only(const char *name);
Id open_group(hid_t location, const char *name);
Id open_dataset(hid_t location, const char *name);

// Class of a dataset's stored type, H5T_NO_CLASS when it cannot be read.
H5T_class_t dataset_class(hid_t dataset);

// Rank of a dataset (-1 when it cannot be read) and its dimensions.
int dataset_dims(hid_t dataset, std::vector<hsize_t> &dims);

// Null when the elements of the dataset can be read from the file named:
// the file holds the bytes that its size and type need (compressed: a
// thousandth of them), within the file's own size, and nothing lies in
// another file, and the elements are plain integers or floating-point
// numbers whose bit fields fit their bytes; else why not. A hostile file may
// claim any size, and the library would read what is not there as fill
// values, row after row, or convert by bit fields that overrun its buffers.
const char *data_outside_file(hid_t dataset, const char *file_name);

// Reads rows [first_row, first_row + rows) and columns [first_col, first_col
// + cols) of a 2-D dataset as floats into out (rows x cols, row-major).
bool read_block_as_float(hid_t dataset, hsize_t first_row, hsize_t rows, hsize_t first_col,
                         hsize_t cols, float *out);

// The text of a string attribute of a group or another object (first
// element of its space, padding blanks of a space-padded text removed) in a
// new buffer that the caller releases with FREE; null when the attribute is
// missing, unreadable or not of the string class.
char *get_string_attr(hid_t group, const char *name);
// Number attributes (first element): nothing when the attribute is missing,
// unreadable or of another class.
std::optional<long long> read_integer_attribute(hid_t object, const char *name);
std::optional<double> read_float_attribute(hid_t object, const char *name);

// Number of rows of `cols` floats that make a read block of about 4 MiB.
hsize_t rows_per_block(hsize_t cols);

} // namespace qor_h5

struct meta_parameters;

// ---- the steps of the SMAP import -------------------------------------------------------

// Ascending order of two ints, for std::sort.
bool compare_values(int a, int b);

// The latitude and longitude of the cell (line, sample) of the SMAP file's
// grid (the record gives its size), or of the nearest cell that has one
// when that cell is fill (of equally near cells the first in row order):
// 1, or 0 (outputs untouched) when no cell has a position.
int read_smap_pixel(const meta_parameters *meta, const char *fileName, int line, int sample,
                    float *lat, float *lon);

// Copies the dataset of Sigma0_Data that is band `band` of the product into
// that band of the raster outName (created with band 0, appended to with the
// others), whole, or (read_smap_subset) cut to the window between the cells
// nearest to the two corners (degrees), whose record it writes beside the
// raster.
void read_smap_data(const char *dataset, int band, const char *fileName, const char *outName);
void read_smap_subset(const char *dataset, int band, const char *fileName, const char *outName,
                      float upperLeftLat, float upperLeftLon, float lowerRightLat,
                      float lowerRightLon);

#endif // QOR_IMPORT_HDF5_INTERNAL_H
