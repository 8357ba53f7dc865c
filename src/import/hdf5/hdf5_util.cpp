// Checked HDF5 calls shared by the SMAP and Seasat readers.

#include "hdf5_internal.h"

#include "hdf5_handles.h"
#include "qor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

// Wraps the HDF5 C calls so that each identifier opened here sits in an Id, which closes it on
// whichever return path is taken. Failures come back as an invalid Id, an empty optional, a null
// or negative value, or a reason text, and only the library version check ends the process.
// Attribute reads share one opener that tests existence, class and element count before any buffer
// is sized from the file. Dataset reads work on a dataset the caller has opened, with
// data_outside_file as the test to make before blocks are read.
static_assert(H5_VERSION_GE(1, 8, 5), "the HDF5 readers need HDF5 1.8.5 or later");

namespace qor_h5 {

namespace {

// Attributes hold small values; anything larger is not a header value.
constexpr hssize_t kMaxAttributeElements = 1 << 16;
// Bounds the whole fixed-length text buffer, element count times string size: with the full 65536
// elements each string may take at most 256 bytes.
constexpr std::size_t kMaxAttributeBytes = std::size_t{1} << 24;

hssize_t attribute_element_count(hid_t attribute) {
  Id space(H5Aget_space(attribute), H5Sclose);
  if (!space)
    return -1;
  return H5Sget_simple_extent_npoints(space.get());
}

// Opens the attribute when it exists and its stored type is of the class.
Id open_attribute_of_class(hid_t object, const char *name, H5T_class_t wanted, hssize_t *count) {
  // H5Aexists answers zero for an absent attribute and a negative value for an error; both end
  // here, before an open that would fail.
  if (H5Aexists(object, name) <= 0)
    return {};
  Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  if (!attribute)
    return {};
  Id type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type || H5Tget_class(type.get()) != wanted)
    return {};
  *count = attribute_element_count(attribute.get());
  // Callers size their buffers by this count and then use element 0, so at least one element is
  // needed. A failed count of -1 and an empty dataspace's 0 are refused here too.
  if (*count < 1 || *count > kMaxAttributeElements)
    return {};
  return attribute;
}

// T must be the C type that memory_type describes, since the library writes straight into the
// vector. H5Aread has no selection and delivers the whole attribute, so the buffer holds all
// elements although only the first is returned.
template <typename T>
std::optional<T> read_number_attribute(hid_t object, const char *name, H5T_class_t wanted,
                                       hid_t memory_type) {
  hssize_t count = 0;
  Id attribute = open_attribute_of_class(object, name, wanted, &count);
  if (!attribute)
    return std::nullopt;
  std::vector<T> values(static_cast<std::size_t>(count));
  if (H5Aread(attribute.get(), memory_type, values.data()) < 0)
    return std::nullopt;
  return values[0];
}

} // namespace

// The old handler must be fetched before it is replaced. Nested objects work because they are
// destroyed in reverse order, each putting back what it found.
QuietErrors::QuietErrors() {
  qor_hdf5_without_library_exit_handler();
  H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

QuietErrors::~QuietErrors() {
  H5Eset_auto2(H5E_DEFAULT, func_, data_);
}

void require_library_version() {
  qor_hdf5_without_library_exit_handler();
  // The headers must describe the library that is linked (the library ends
  // the process itself when they do not) ...
  H5check();
  // ... and the library must offer the 1.8 interface from 1.8.5 on.
  unsigned major = 0, minor = 0, release = 0;
  // For example 1.8.4 fails on its release and 1.6.10 on its minor number, while 1.10.0 passes
  // because the release counts only when minor is 8.
  if (H5get_libversion(&major, &minor, &release) < 0 ||
      (major == 1 && (minor < 8 || (minor == 8 && release < 5))) || major < 1)
    qorPrintError("HDF5 library %u.%u.%u is too old: 1.8.5 or later is needed.\n", major, minor,
                  release);
}

Id open_file_read_only(const char *name) {
  Id file(H5Fopen(name, H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (file)
    qor_close_hdf5_at_exit();
  return file;
}

Id open_group(hid_t location, const char *name) {
  if (H5Lexists(location, name, H5P_DEFAULT) <= 0)
    return {};
  return Id(H5Gopen2(location, name, H5P_DEFAULT), H5Gclose);
}

Id open_dataset(hid_t location, const char *name) {
  // A path such as "/data/HH" exists only when each of its links does.
  std::string path(name);
  // For "/data/HH" the search starts past the leading slash and tests "/data", then the whole path
  // once find returns npos. H5Lexists reports an error, not absence, when an earlier link is
  // missing, so the order matters.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string prefix = path.substr(0, at);
    if (!prefix.empty() && prefix != "/" && H5Lexists(location, prefix.c_str(), H5P_DEFAULT) <= 0)
      return {};
    if (at == std::string::npos)
      break;
  }
  return Id(H5Dopen2(location, name, H5P_DEFAULT), H5Dclose);
}

H5T_class_t dataset_class(hid_t dataset) {
  Id type(H5Dget_type(dataset), H5Tclose);
  if (!type)
    return H5T_NO_CLASS;
  return H5Tget_class(type.get());
}

int dataset_dims(hid_t dataset, std::vector<hsize_t> &dims) {
  dims.clear();
  Id space(H5Dget_space(dataset), H5Sclose);
  if (!space)
    return -1;
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0)
    return -1;
  // A scalar dataset has rank 0: dims stays empty and the call still succeeds.
  dims.assign(static_cast<std::size_t>(rank), 0);
  if (rank > 0 && H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) < 0)
    return -1;
  return rank;
}

namespace {

// An integer or floating-point type whose bit fields lie inside its bytes.
// The library converts file types to the reader's floats by those fields and
// trusts them: a crafted type (an integer of 40 bytes, a mantissa wider than
// its number) overruns the library's own conversion buffers.
bool plain_number_type(hid_t type) {
  const std::size_t size = H5Tget_size(type);
  const H5T_class_t type_class = H5Tget_class(type);
  if (type_class != H5T_INTEGER && type_class != H5T_FLOAT)
    return false;
  if (size == 0 || size > 8)
    return false;
  const std::size_t bits = size * 8;
  const std::size_t precision = H5Tget_precision(type);
  const int offset = H5Tget_offset(type);
  // Offset is tested for the library's negative error value before the cast to unsigned. In a
  // 2-byte type, 12 bits at offset 4 just fit; at offset 5 they do not.
  if (precision == 0 || offset < 0 || precision + static_cast<std::size_t>(offset) > bits)
    return false;
  if (type_class == H5T_FLOAT) {
    std::size_t sign = 0, exponent = 0, exponent_bits = 0, mantissa = 0, mantissa_bits = 0;
    if (H5Tget_fields(type, &sign, &exponent, &exponent_bits, &mantissa, &mantissa_bits) < 0)
      return false;
    // An IEEE 32-bit float passes: sign at 31, exponent 23 + 8 = 31 and mantissa 0 + 23 = 23, all
    // within a precision of 32.
    if (exponent_bits == 0 || exponent_bits > 32 || mantissa_bits == 0 || sign >= precision ||
        exponent + exponent_bits > precision || mantissa + mantissa_bits > precision)
      return false;
  }
  return true;
}

} // namespace

const char *data_outside_file(hid_t dataset, const char *file_name) {
  std::vector<hsize_t> dims;
  if (dataset_dims(dataset, dims) < 0)
    return "its size cannot be read";
  Id type(H5Dget_type(dataset), H5Tclose);
  Id properties(H5Dget_create_plist(dataset), H5Pclose);
  if (!type || !properties)
    return "its type or layout cannot be read";
  // Data in other files (external storage, a virtual layout) is not read.
  const H5D_layout_t layout = H5Pget_layout(properties.get());
  if (layout < 0 || layout == H5D_VIRTUAL || H5Pget_external_count(properties.get()) != 0)
    return "its data lie outside the file";
  const std::size_t type_size = H5Tget_size(type.get());
  if (type_size == 0)
    return "its type cannot be read";
  if (!plain_number_type(type.get()))
    return "its elements are not plain integers or floating-point numbers";
  // Bytes the elements take, saturating.
  constexpr hsize_t kHuge = hsize_t{1} << 62;
  hsize_t needed = type_size;
  // Dividing before multiplying keeps the product from wrapping round to a small, acceptable size.
  // A zero dimension skips the division and makes the need 0.
  for (hsize_t d : dims)
    needed = (d != 0 && needed > kHuge / d) ? kHuge : needed * d;
  std::error_code ec;
  const std::uintmax_t file_size = std::filesystem::file_size(file_name, ec);
  if (ec)
    return "the size of its file cannot be read";
  const hsize_t stored = H5Dget_storage_size(dataset);
  if (stored > file_size)
    return "it claims more stored bytes than its file holds";
  // Without filters every element is stored; compression gives at most
  // about a thousand to one (deflate's limit is 1032:1).
  const int filters = H5Pget_nfilters(properties.get());
  if (filters < 0)
    return "its filters cannot be read";
  // A dataset whose storage was never allocated reports 0 stored bytes, so any non-empty one is
  // refused. As an example, 8,000,000 bytes of filtered elements need at least 7,273 stored.
  const hsize_t most = filters == 0 ? stored : (stored > kHuge / 1100 ? kHuge : stored * 1100);
  if (needed > most)
    return "its size is larger than the data its file holds";
  return nullptr;
}

bool read_block_as_float(hid_t dataset, hsize_t first_row, hsize_t rows, hsize_t first_col,
                         hsize_t cols, float *out) {
  if (rows == 0 || cols == 0)
    return true;
  Id file_space(H5Dget_space(dataset), H5Sclose);
  if (!file_space)
    return false;
  // Both arrays have two entries because the library reads one per dimension, so the dataset must
  // be of rank 2.
  const hsize_t start[2] = {first_row, first_col};
  const hsize_t count[2] = {rows, cols};
  if (H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0)
    return false;
  // The memory space has exactly the block's shape, so rows land in out without gaps.
  Id memory_space(H5Screate_simple(2, count, nullptr), H5Sclose);
  if (!memory_space)
    return false;
  return H5Dread(dataset, H5T_NATIVE_FLOAT, memory_space.get(), file_space.get(), H5P_DEFAULT,
                 out) >= 0;
}

namespace {

std::optional<std::string> string_attribute_text(hid_t object, const char *name) {
  hssize_t count = 0;
  Id attribute = open_attribute_of_class(object, name, H5T_STRING, &count);
  if (!attribute)
    return std::nullopt;
  Id type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type)
    return std::nullopt;
  const htri_t variable = H5Tis_variable_str(type.get());
  if (variable < 0)
    return std::nullopt;

  // For variable-length strings the library allocates each text and fills in pointers. The first
  // is copied, with a null pointer taken as empty text, before the reclaim call frees them all.
  if (variable) {
    Id memory_type(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!memory_type || H5Tset_size(memory_type.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(memory_type.get(), H5Tget_cset(type.get())) < 0)
      return std::nullopt;
    std::vector<char *> texts(static_cast<std::size_t>(count), nullptr);
    if (H5Aread(attribute.get(), memory_type.get(), texts.data()) < 0)
      return std::nullopt;
    std::string text = texts[0] ? texts[0] : "";
    Id space(H5Aget_space(attribute.get()), H5Sclose);
    if (space) {
#if H5_VERSION_GE(1, 12, 0)
      H5Treclaim(memory_type.get(), space.get(), H5P_DEFAULT, texts.data());
#else
      H5Dvlen_reclaim(memory_type.get(), space.get(), H5P_DEFAULT, texts.data());
#endif
    }
    return text;
  }

  const std::size_t size = H5Tget_size(type.get());
  // Dividing the limit by count avoids an overflowing product; count is at least 1 here.
  if (size == 0 || size > kMaxAttributeBytes / static_cast<std::size_t>(count))
    return std::nullopt;
  Id memory_type(H5Tcopy(H5T_C_S1), H5Tclose);
  // The character set is taken from the stored type because the library does not convert between
  // ASCII and UTF-8. Null padding lets a text fill all of its bytes with no terminator.
  if (!memory_type || H5Tset_size(memory_type.get(), size) < 0 ||
      H5Tset_cset(memory_type.get(), H5Tget_cset(type.get())) < 0 ||
      H5Tset_strpad(memory_type.get(), H5T_STR_NULLPAD) < 0)
    return std::nullopt;
  std::vector<char> bytes(size * static_cast<std::size_t>(count), '\0');
  if (H5Aread(attribute.get(), memory_type.get(), bytes.data()) < 0)
    return std::nullopt;
  // strnlen stops at size, so a text without a terminator does not run on into the next element.
  std::string text(bytes.data(), strnlen(bytes.data(), size));
  if (H5Tget_strpad(type.get()) == H5T_STR_SPACEPAD) {
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  }
  return text;
}

} // namespace

char *get_string_attr(hid_t group, const char *name) {
  const std::optional<std::string> text = string_attribute_text(group, name);
  if (!text)
    return nullptr;
  // The extra byte takes the terminator; an empty attribute thus gives a one-byte buffer, distinct
  // from the null of a failed read.
  auto *buffer = static_cast<char *>(MALLOC(text->size() + 1));
  std::memcpy(buffer, text->c_str(), text->size() + 1);
  return buffer;
}

std::optional<long long> read_integer_attribute(hid_t object, const char *name) {
  return read_number_attribute<long long>(object, name, H5T_INTEGER, H5T_NATIVE_LLONG);
}

std::optional<double> read_float_attribute(hid_t object, const char *name) {
  return read_number_attribute<double>(object, name, H5T_FLOAT, H5T_NATIVE_DOUBLE);
}

// With 3856 columns, 1048576 / 3856 gives 271 rows. Rows wider than the block still give 1, so a
// caller's loop advances, and 0 columns count as 1 to avoid dividing by zero.
hsize_t rows_per_block(hsize_t cols) {
  constexpr hsize_t kBlockFloats = hsize_t{1} << 20;
  return std::max<hsize_t>(1, kBlockFloats / std::max<hsize_t>(1, cols));
}

} // namespace qor_h5
