// Attribute and value writers of the HDF5 export and the code texts of its
// ISO metadata tree. Every library result is checked: a failure ends the
// export and removes the partial file.

#include "export_formats.h"

#include "export_formats_internal.h"
#include "hdf5_internal.h"
#include "qor.h"

#include "output_stage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace export_detail;

namespace export_detail {

// Picks the most telling cause: a system error number if an entry holds one, else the innermost
// description, else a fixed text. Call it straight after the failed call, since further HDF5 calls
// may clear or replace the error stack being read.
std::string h5_error_cause() {
  // The library's error stack, innermost first: the file driver's entry of
  // a failed read or write carries the system's error number.
  struct Found {
    int error = 0;
    std::string innermost;
  } found;
  // The captureless lambda converts to the C callback the library expects, so its results travel
  // through the void pointer to found. Returning 0 keeps the walk going, as the entry with the
  // error number need not be the first.
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t *e, void *data) -> herr_t {
        auto *f = static_cast<Found *>(data);
        if (!e || !e->desc)
          return 0;
        if (f->innermost.empty())
          f->innermost = e->desc;
        const char *at = std::strstr(e->desc, "errno = ");
        // Skips the 8 characters of "errno = "; atoi then stops at the first non-digit, so "errno
        // = 28, ..." gives 28. The first number found is kept, which in this walk is the innermost
        // one.
        if (at && f->error == 0)
          f->error = std::atoi(at + 8);
        return 0;
      },
      &found);
  if (found.error > 0)
    return output_write_cause(found.error);
  if (!found.innermost.empty())
    return "the HDF5 library reports: " + found.innermost;
  return "the HDF5 library refused it";
}

// Passes a good result through, so a call can be wrapped where its handle is used. It serves
// status results as well as handles: both are negative on failure, and the sign survives the
// widening to hid_t. On failure output_fail ends the export, so callers go on without a test of
// their own.
hid_t h5_check(hid_t result, const char *what) {
  if (result < 0) {
    const std::string file = output_shown_current();
    const std::string cause = h5_error_cause();
    if (file.empty())
      output_fail("HDF5 error: could not write %s: %s.\n", what ? what : "an item", cause.c_str());
    output_fail("Error writing %s: could not write %s: %s.\n", file.c_str(),
                what ? what : "an item", cause.c_str());
  }
  return result;
}

// The caller owns the returned type and must close it with H5Tclose. The size counts the
// terminator, so "abc" (length 3) gets a 4-byte type, and any buffer written with it must have
// length + 1 readable bytes per element.
hid_t h5_string_type(std::size_t length) {
  // Room for the terminator: an empty text still has a type, and readers
  // find the end of every text.
  const hid_t type = h5_check(H5Tcopy(H5T_C_S1), "a string type");
  h5_check(H5Tset_size(type, length + 1), "a string type");
  return type;
}

namespace {

// Creates, writes and closes one attribute; the space stays open and belongs to the caller. The
// same type describes both memory and file, so the bytes are stored without conversion. A name
// already present on the object makes H5Acreate2 fail, which ends the export.
void att(hid_t object, const char *name, hid_t type, hid_t space, const void *value) {
  const hid_t a = h5_check(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name);
  h5_check(H5Awrite(a, type, value), name);
  h5_check(H5Aclose(a), name);
}

void att_scalar(hid_t object, const char *name, hid_t type, const void *value) {
  const hid_t space = h5_check(H5Screate(H5S_SCALAR), name);
  att(object, name, type, space, value);
  h5_check(H5Sclose(space), name);
}

// A dataset "<group>/<name>" of the type over the space, with its
// long_name and units.
void value(hid_t file, const char *group, const char *name, hid_t type, hid_t space,
           const void *data, const char *long_name, const char *units) {
  // The group must exist already: with default link properties H5Dcreate2 makes no missing parent
  // groups. The full path also serves as the item's name in an error message.
  const std::string path = std::string(group) + "/" + name;
  const hid_t set =
      h5_check(H5Dcreate2(file, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
               path.c_str());
  h5_check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), path.c_str());
  // The attributes need the dataset's open handle, so they are written before H5Dclose. long_name
  // is present even when empty, while units is left out if null or empty.
  h5_att_str(set, "long_name", long_name ? long_name : "");
  if (units && *units)
    h5_att_str(set, "units", units);
  h5_check(H5Dclose(set), path.c_str());
}

void value_scalar(hid_t file, const char *group, const char *name, hid_t type, const void *data,
                  const char *long_name, const char *units) {
  const hid_t space = h5_check(H5Screate(H5S_SCALAR), name);
  value(file, group, name, type, space, data, long_name, units);
  h5_check(H5Sclose(space), name);
}

// Makes a one-dimensional dataset of fixed size: the null maximum means the current count is also
// the limit. A count of 0 gives an empty dataset rather than none, so a reader still finds the
// name.
void value_array(hid_t file, const char *group, const char *name, hid_t type, hsize_t count,
                 const void *data, const char *long_name, const char *units) {
  const hid_t space = h5_check(H5Screate_simple(1, &count, nullptr), name);
  value(file, group, name, type, space, data, long_name, units);
  h5_check(H5Sclose(space), name);
}

// Turns a floating-point count into a dimension, cutting any fraction: 3.9 becomes 3. Zero,
// negative and NaN counts give 0, because the comparison fails for them and the cast is not
// reached.
hsize_t whole_count(double count) {
  return count > 0 ? static_cast<hsize_t>(count) : 0;
}

// Codes count from 1, so code 1 reads table[0]; anything outside 1 to size gives "UNDEFINED"
// instead of reading past the table. The 20-byte buffer is allocated for each call and passes to
// the caller. A new text must fit in 19 characters plus the terminator.
char *code_text(const char *const *table, int size, int code) {
  char *out = static_cast<char *>(CALLOC(20, 1));
  const char *text = code >= 1 && code <= size ? table[code - 1] : "UNDEFINED";
  strncpy_safe(out, text, 20);
  return out;
}

} // namespace
} // namespace export_detail

// Stores the text with a type made to its own length, and a null value as an empty text. The type
// has to stay open until att_scalar has used it and is closed here afterwards.
void h5_att_str(hid_t object, const char *name, const char *value) {
  const char *v = value ? value : "";
  const hid_t type = h5_string_type(std::strlen(v));
  att_scalar(object, name, type, v);
  h5_check(H5Tclose(type), name);
}

void h5_att_int(hid_t object, const char *name, int value) {
  att_scalar(object, name, H5T_NATIVE_INT, &value);
}

void h5_att_float(hid_t object, const char *name, float value) {
  att_scalar(object, name, H5T_NATIVE_FLOAT, &value);
}

void h5_att_double(hid_t object, const char *name, double value) {
  att_scalar(object, name, H5T_NATIVE_DOUBLE, &value);
}

// Reads two floats from value and stores them as a 1 by 2 array, one row of two columns, not as a
// plain vector of length 2.
void h5_att_float2(hid_t object, const char *name, const float *value) {
  const hsize_t dims[2] = {1, 2};
  const hid_t space = h5_check(H5Screate_simple(2, dims, nullptr), name);
  att(object, name, H5T_NATIVE_FLOAT, space, value);
  h5_check(H5Sclose(space), name);
}

void h5_value_str(hid_t file, const char *group, const char *name, const char *v,
                  const char *long_name, const char *units) {
  const char *text = v ? v : "";
  const hid_t type = h5_string_type(std::strlen(text));
  value_scalar(file, group, name, type, text, long_name, units);
  h5_check(H5Tclose(type), name);
}

// Packs the texts into one block of equal slots, as a fixed-length string array needs. The slot is
// the longest text plus its terminator: "HH", null and "VVV" give slots of 4 bytes and a block of
// 12, with the null entry left as an empty text.
void h5_value_str_array(hid_t file, const char *group, const char *name, char **values, int count,
                        const char *long_name, const char *units) {
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < n; ++i)
    longest = std::max(longest, values[i] ? std::strlen(values[i]) : 0);
  const std::size_t size = longest + 1;
  // Zero filling supplies the terminators and the padding, so only the characters are copied. The
  // minimum of 1 byte keeps data() pointing at real storage when there are no texts.
  std::vector<char> block(std::max<std::size_t>(n * size, 1), '\0');
  for (std::size_t i = 0; i < n; ++i)
    if (values[i])
      std::memcpy(block.data() + i * size, values[i], std::strlen(values[i]));
  const hid_t type = h5_string_type(longest);
  value_array(file, group, name, type, n, block.data(), long_name, units);
  h5_check(H5Tclose(type), name);
}

// Stored as a text, not a number. Only 1 counts as true; other non-zero values such as 2 or -1 are
// written as "false".
void h5_value_boolean(hid_t file, const char *group, const char *name, int v, const char *long_name,
                      const char *units) {
  h5_value_str(file, group, name, v == 1 ? "true" : "false", long_name, units);
}

void h5_value_int(hid_t file, const char *group, const char *name, int v, const char *long_name,
                  const char *units) {
  value_scalar(file, group, name, H5T_NATIVE_INT, &v, long_name, units);
}

void h5_value_int_array(hid_t file, const char *group, const char *name, const int *values,
                        int count, const char *long_name, const char *units) {
  value_array(file, group, name, H5T_NATIVE_INT, count > 0 ? static_cast<hsize_t>(count) : 0,
              values, long_name, units);
}

// The native long follows the platform, 8 bytes on 64-bit Linux and 4 on Windows, so the stored
// width depends on where the export ran.
void h5_value_long(hid_t file, const char *group, const char *name, long v, const char *long_name,
                   const char *units) {
  value_scalar(file, group, name, H5T_NATIVE_LONG, &v, long_name, units);
}

void h5_value_long_array(hid_t file, const char *group, const char *name, const long *values,
                         int count, const char *long_name, const char *units) {
  value_array(file, group, name, H5T_NATIVE_LONG, count > 0 ? static_cast<hsize_t>(count) : 0,
              values, long_name, units);
}

void h5_value_float(hid_t file, const char *group, const char *name, float v, const char *long_name,
                    const char *units) {
  value_scalar(file, group, name, H5T_NATIVE_FLOAT, &v, long_name, units);
}

// The count arrives as a float and goes through whole_count, so values must hold at least that
// many elements after the fraction is cut.
void h5_value_float_array(hid_t file, const char *group, const char *name, const float *values,
                          float count, const char *long_name, const char *units) {
  value_array(file, group, name, H5T_NATIVE_FLOAT, whole_count(count), values, long_name, units);
}

void h5_value_double(hid_t file, const char *group, const char *name, double v,
                     const char *long_name, const char *units) {
  value_scalar(file, group, name, H5T_NATIVE_DOUBLE, &v, long_name, units);
}

void h5_value_double_array(hid_t file, const char *group, const char *name, const double *values,
                           double count, const char *long_name, const char *units) {
  value_array(file, group, name, H5T_NATIVE_DOUBLE, whole_count(count), values, long_name, units);
}

// Code 1 gives "EARLYAZNEARRG" and code 4 "LATEAZFARRG". Code 5 reaches the table's own
// "UNDEFINED", the same text that code_text gives for 0 or 6. The size passed must match the
// number of entries.
char *dataStart2str(int code) {
  static const char *const t[] = {"EARLYAZNEARRG", "EARLYAZFARRG", "LATEAZNEARRG", "LATEAZFARRG",
                                  "UNDEFINED"};
  return code_text(t, 5, code);
}

char *imagingMode2str(int code) {
  static const char *const t[] = {"FINE BEAM", "STANDARD BEAM", "STRIPMAP",
                                  "SCANSAR",   "SPOTLIGHT",     "UNDEFINED"};
  return code_text(t, 6, code);
}

// The order of the table is the meaning of the code: 4 gives "RTC" and 9 "EEC". Inserting an entry
// shifts the codes after it and needs a new size in the call.
char *product2str(int code) {
  static const char *const t[] = {"SLC", "STD", "TC",  "RTC", "GEO",
                                  "SSC", "MGD", "GEC", "EEC", "UNDEFINED"};
  return code_text(t, 10, code);
}

char *orbitAcc2str(int code) {
  static const char *const t[] = {"PREDICTED", "RESTITUTED", "PRECISE", "TLE", "UNDEFINED"};
  return code_text(t, 5, code);
}

char *polLayer2str(int code) {
  static const char *const t[] = {"HH", "HV", "VH", "VV", "UNDEFINED"};
  return code_text(t, 5, code);
}
