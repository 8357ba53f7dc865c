// Line-oriented reading and writing of the big-endian, band-sequential .img
// raster, with conversion between the stored sample type and the caller's
// buffer type.

#include "qor_meta.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace {

constexpr bool host_is_big_endian = std::endian::native == std::endian::big;

inline std::uint8_t byteswap(std::uint8_t v) {
  return v;
}
inline std::uint16_t byteswap(std::uint16_t v) {
  return __builtin_bswap16(v);
}
inline std::uint32_t byteswap(std::uint32_t v) {
  return __builtin_bswap32(v);
}
inline std::uint64_t byteswap(std::uint64_t v) {
  return __builtin_bswap64(v);
}

bool is_complex_type(int t) {
  return t >= COMPLEX_BYTE && t <= COMPLEX_REAL64;
}
bool is_simple_type(int t) {
  return t >= QOR_BYTE && t <= REAL64;
}

// The component type of a simple or complex code: 1..5.
int component_type(int t) {
  return is_complex_type(t) ? t - 5 : t;
}

struct FreeDeleter {
  void operator()(void *p) const { FREE(p); }
};
using Scratch = std::unique_ptr<unsigned char, FreeDeleter>;

Scratch scratch_buffer(std::int64_t bytes) {
  return Scratch(static_cast<unsigned char *>(MALLOC(static_cast<size_t>(bytes > 0 ? bytes : 1))));
}

template <class T> T load_be(const unsigned char *p) {
  using U = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  U u;
  std::memcpy(&u, p, sizeof u);
  if constexpr (!host_is_big_endian && sizeof(T) > 1)
    u = byteswap(u);
  return std::bit_cast<T>(u);
}

template <class T> void store_be(T v, unsigned char *p) {
  using U = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  U u = std::bit_cast<U>(v);
  if constexpr (!host_is_big_endian && sizeof(T) > 1)
    u = byteswap(u);
  std::memcpy(p, &u, sizeof u);
}

// Floating values truncated toward zero into 64 bits; NaN gives 0 and values
// beyond the 64-bit range saturate, so the narrowing that follows is a plain
// (well-defined) wrap-around.
inline std::int64_t truncate_to_i64(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= 9223372036854775807.0)
    return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// One value from type S to type D by the raster conversion rules: integers
// keep their value when widening and their low-order bits when narrowing;
// floating values go to integers truncated toward zero, then wrapped.
template <class D, class S> inline D convert_value(S v) {
  if constexpr (std::is_same_v<D, S>) {
    return v;
  } else if constexpr (std::is_integral_v<S> && std::is_integral_v<D>) {
    return static_cast<D>(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<D>(truncate_to_i64(static_cast<double>(v)));
  } else {
    return static_cast<D>(v);
  }
}

// Component C++ type of a component code 1..5.
template <int Code> struct component;
template <> struct component<QOR_BYTE> { using type = std::uint8_t; };
template <> struct component<INTEGER16> { using type = std::int16_t; };
template <> struct component<INTEGER32> { using type = std::int32_t; };
template <> struct component<REAL32> { using type = float; };
template <> struct component<REAL64> { using type = double; };

// Calls f.template operator()<T>() with the component type of a code 1..5.
template <class F> void with_component(int code, F &&f) {
  switch (code) {
  case QOR_BYTE:
    f.template operator()<component<QOR_BYTE>::type>();
    break;
  case INTEGER16:
    f.template operator()<component<INTEGER16>::type>();
    break;
  case INTEGER32:
    f.template operator()<component<INTEGER32>::type>();
    break;
  case REAL32:
    f.template operator()<component<REAL32>::type>();
    break;
  case REAL64:
    f.template operator()<component<REAL64>::type>();
    break;
  default:
    break;
  }
}

// Big-endian stored components to host buffer components.
void decode(const unsigned char *src, int stored_component, void *dest, int dest_component,
            std::int64_t count) {
  with_component(stored_component, [&]<class S>() {
    with_component(dest_component, [&]<class D>() {
      D *out = static_cast<D *>(dest);
      for (std::int64_t i = 0; i < count; ++i)
        out[i] = convert_value<D>(load_be<S>(src + i * static_cast<std::int64_t>(sizeof(S))));
    });
  });
}

// Host buffer components to big-endian stored components.
void encode(const void *source, int source_component, unsigned char *dest, int stored_component,
            std::int64_t count) {
  with_component(source_component, [&]<class B>() {
    with_component(stored_component, [&]<class S>() {
      const B *in = static_cast<const B *>(source);
      for (std::int64_t i = 0; i < count; ++i)
        store_be<S>(convert_value<S>(in[i]), dest + i * static_cast<std::int64_t>(sizeof(S)));
    });
  });
}

// Byte-swap count components of the given size in place (host order from or
// to big-endian).
void swap_in_place(void *data, int size, std::int64_t count) {
  if constexpr (host_is_big_endian)
    return;
  auto *p = static_cast<unsigned char *>(data);
  switch (size) {
  case 2:
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint16_t u;
      std::memcpy(&u, p + 2 * i, 2);
      u = byteswap(u);
      std::memcpy(p + 2 * i, &u, 2);
    }
    break;
  case 4:
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint32_t u;
      std::memcpy(&u, p + 4 * i, 4);
      u = byteswap(u);
      std::memcpy(p + 4 * i, &u, 4);
    }
    break;
  case 8:
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint64_t u;
      std::memcpy(&u, p + 8 * i, 8);
      u = byteswap(u);
      std::memcpy(p + 8 * i, &u, 8);
    }
    break;
  default:
    break;
  }
}

// The type in which the file stores its samples: one byte for images with
// an optical block, the record's data_type otherwise.
int stored_type(const meta_parameters *meta) {
  return meta->optical ? static_cast<int>(QOR_BYTE) : static_cast<int>(meta->general->data_type);
}

int put_data_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                   int num_lines, const void *source, int source_data_type) {
  const int data_type = meta->general->data_type;
  if (!is_simple_type(source_data_type) && !is_complex_type(source_data_type))
    qorPrintError("\nput_data_lines: Unrecognized buffer data type (%d). Exiting.\n\n",
                  source_data_type);
  if (is_simple_type(source_data_type) && is_complex_type(data_type)) {
    std::printf("\nput_data_lines: Cannot put simple data into a complex data file. Exiting.\n\n");
    std::exit(1);
  }
  if (is_complex_type(source_data_type) && (is_simple_type(data_type) || meta->optical)) {
    std::printf("\nput_data_lines: Cannot put complex data into a simple data file. Exiting.\n\n");
    std::exit(1);
  }
  const int type = stored_type(meta);
  const int sample_size = data_type2sample_size(type);

  const std::int64_t line_count = meta->general->line_count;
  const std::int64_t sample_count = meta->general->sample_count;
  const std::int64_t line_total = line_count * meta->general->band_count;
  const std::int64_t file_line = static_cast<std::int64_t>(band_number) * line_count + line_number;
  if (file_line > line_total) {
    std::printf("\nput_data_lines: Cannot write line %lld of band %d in a\n"
                "file that should be %lld lines. Exiting.\n",
                static_cast<long long>(file_line), band_number, static_cast<long long>(line_total));
    std::exit(1);
  }
  if (file_line + num_lines > line_total)
    qorPrintError("Trying to write %d line(s) beyond line %lld in band %d!\n", num_lines,
                  static_cast<long long>(file_line), band_number);
  if (band_number < 0 || line_number < 0 || file_line < 0 || num_lines < 0 || sample_count < 0)
    qorPrintError("\nput_data_lines: Cannot write %d line(s) at line %d of band %d in a file "
                  "of %lld lines of %lld samples. Exiting.\n",
                  num_lines, line_number, band_number, static_cast<long long>(line_total),
                  static_cast<long long>(sample_count));

  const std::int64_t samples = static_cast<std::int64_t>(num_lines) * sample_count;
  const std::int64_t components = is_complex_type(type) ? 2 * samples : samples;
  const int component_size = is_complex_type(type) ? sample_size / 2 : sample_size;
  FSEEK64(file, file_line * sample_count * sample_size, SEEK_SET);
  if (samples == 0)
    return 0;

  Scratch buffer = scratch_buffer(samples * sample_size);
  if (component_type(source_data_type) == component_type(type)) {
    std::memcpy(buffer.get(), source, static_cast<size_t>(components * component_size));
    swap_in_place(buffer.get(), component_size, components);
  } else {
    encode(source, component_type(source_data_type), buffer.get(), component_type(type),
           components);
  }
  const size_t written =
      FWRITE(buffer.get(), static_cast<size_t>(sample_size), static_cast<size_t>(samples), file);
  if (static_cast<std::int64_t>(written) != samples)
    std::printf("put_data_lines: failed to write the correct number of samples\n");
  return static_cast<int>(written);
}

} // namespace

int data_type2sample_size(int data_type) {
  switch (data_type) {
  case QOR_BYTE:
    return 1;
  case INTEGER16:
    return 2;
  case INTEGER32:
    return 4;
  case REAL32:
    return 4;
  case REAL64:
    return 8;
  case COMPLEX_BYTE:
    return 2;
  case COMPLEX_INTEGER16:
    return 4;
  case COMPLEX_INTEGER32:
    return 8;
  case COMPLEX_REAL32:
    return 8;
  case COMPLEX_REAL64:
    return 16;
  default:
    std::printf("\ndata_type2sample_size(): Unrecognized data type. Exiting program.\n");
    std::exit(1);
  }
}

int get_data_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                   int sample_number, int num_samples, void *dest, int dest_data_type) {
  const int type = stored_type(meta);
  const std::int64_t sample_count = meta->general->sample_count;
  const std::int64_t line_total =
      static_cast<std::int64_t>(meta->general->line_count) * meta->general->band_count;

  if (is_simple_type(type) && is_complex_type(dest_data_type))
    qorPrintError("\nget_data_lines: Cannot put simple data into a complex data buffer. "
                  "Exiting.\n\n");
  if (is_complex_type(type) && is_simple_type(dest_data_type))
    qorPrintError("\nget_data_lines: Cannot put complex data into a simple data buffer. "
                  "Exiting.\n\n");
  if (!is_simple_type(dest_data_type) && !is_complex_type(dest_data_type))
    qorPrintError("\nget_data_lines: Unrecognized buffer data type (%d). Exiting.\n\n",
                  dest_data_type);

  if (line_number > line_total)
    qorPrintError("\nget_data_lines: Cannot read line %d in a file of %lld lines. Exiting.\n",
                  line_number, static_cast<long long>(line_total));
  if (sample_number < 0 || sample_number > sample_count)
    qorPrintError("\nget_data_lines: Cannot read sample %d in a line of %lld samples. "
                  "Exiting.\n",
                  sample_number, static_cast<long long>(sample_count));
  if (num_lines > line_total - line_number || num_lines < 0)
    qorPrintError("\nget_data_lines: Cannot read %d lines. Only %lld lines left in file. "
                  "Exiting.\n",
                  num_lines, static_cast<long long>(line_total - line_number));
  if (num_samples > sample_count - sample_number || num_samples < 0)
    qorPrintError("\nget_data_lines: Cannot read %d samples. Only %lld samples left in file. "
                  "Exiting.\n",
                  num_samples, static_cast<long long>(sample_count - sample_number));

  const int sample_size = data_type2sample_size(type);
  const std::int64_t offset =
      (static_cast<std::int64_t>(line_number) * sample_count + sample_number) * sample_size;
  if (offset < 0)
    qorPrintError("File offset overflow error ...file is too large to read.\n"
                  "offset = %lld (sample_size * (sample_count * (line_number + ii) + "
                  "sample_number)\n"
                  "sample_size = %d\nsample_count = %lld\nline_number = %d\nii = %d\n"
                  "sample_number = %d\n",
                  static_cast<long long>(offset), sample_size, static_cast<long long>(sample_count),
                  line_number, 0, sample_number);

  const std::int64_t requested = static_cast<std::int64_t>(num_lines) * num_samples;
  if (requested == 0)
    return 0;

  const bool complex = is_complex_type(type);
  const int component_size = complex ? sample_size / 2 : sample_size;
  const bool same_layout = component_type(dest_data_type) == component_type(type);

  // Same component type: read straight into the caller's buffer and swap in
  // place; otherwise read into scratch and convert.
  Scratch scratch;
  unsigned char *raw = static_cast<unsigned char *>(dest);
  if (!same_layout) {
    scratch = scratch_buffer(requested * sample_size);
    raw = scratch.get();
  }

  std::int64_t total = 0;
  if (num_samples == sample_count) {
    // Whole lines of consecutive file lines are contiguous.
    FSEEK64(file, offset, SEEK_SET);
    total = static_cast<std::int64_t>(
        FREAD(raw, static_cast<size_t>(sample_size), static_cast<size_t>(requested), file));
  } else {
    for (int ii = 0; ii < num_lines; ++ii) {
      const std::int64_t line_offset =
          ((static_cast<std::int64_t>(line_number) + ii) * sample_count + sample_number) *
          sample_size;
      FSEEK64(file, line_offset, SEEK_SET);
      total += static_cast<std::int64_t>(FREAD(raw + total * sample_size,
                                               static_cast<size_t>(sample_size),
                                               static_cast<size_t>(num_samples), file));
    }
  }

  const std::int64_t components = complex ? 2 * total : total;
  if (same_layout)
    swap_in_place(raw, component_size, components);
  else
    decode(raw, component_type(type), dest, component_type(dest_data_type), components);
  return static_cast<int>(total);
}

// ---- readers --------------------------------------------------------------

int get_byte_line(FILE *file, const meta_parameters *meta, int line_number, unsigned char *dest) {
  return get_data_lines(file, meta, line_number, 1, 0, meta->general->sample_count, dest, QOR_BYTE);
}

int get_byte_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                   unsigned char *dest) {
  return get_data_lines(file, meta, line_number, num_lines, 0, meta->general->sample_count, dest,
                        QOR_BYTE);
}

int get_partial_byte_line(FILE *file, const meta_parameters *meta, int line_number,
                          int sample_number, int num_samples, unsigned char *dest) {
  return get_data_lines(file, meta, line_number, 1, sample_number, num_samples, dest, QOR_BYTE);
}

int get_partial_byte_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           int sample_number, int num_samples, unsigned char *dest) {
  return get_data_lines(file, meta, line_number, num_lines, sample_number, num_samples, dest,
                        QOR_BYTE);
}

int get_float_line(FILE *file, const meta_parameters *meta, int line_number, float *dest) {
  return get_data_lines(file, meta, line_number, 1, 0, meta->general->sample_count, dest, REAL32);
}

int get_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                    float *dest) {
  return get_data_lines(file, meta, line_number, num_lines, 0, meta->general->sample_count, dest,
                        REAL32);
}

namespace {
void check_band(const meta_parameters *meta, int band_number) {
  if (band_number > meta->general->band_count)
    qorPrintError("Requested a band (%d) larger than the number of bands in\nthe file (%d).\n",
                  band_number, meta->general->band_count);
}
} // namespace

int get_band_float_line(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                        float *dest) {
  return get_band_float_lines(file, meta, band_number, line_number, 1, dest);
}

int get_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, float *dest) {
  check_band(meta, band_number);
  const std::int64_t file_line =
      static_cast<std::int64_t>(band_number) * meta->general->line_count + line_number;
  if (file_line > std::numeric_limits<int>::max() || file_line < std::numeric_limits<int>::min())
    qorPrintError("\nget_data_lines: Cannot read line %lld of band %d. Exiting.\n",
                  static_cast<long long>(file_line), band_number);
  return get_data_lines(file, meta, static_cast<int>(file_line), num_lines, 0,
                        meta->general->sample_count, dest, REAL32);
}

int get_partial_float_line(FILE *file, const meta_parameters *meta, int line_number,
                           int sample_number, int num_samples, float *dest) {
  return get_data_lines(file, meta, line_number, 1, sample_number, num_samples, dest, REAL32);
}

int get_partial_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                            int sample_number, int num_samples, float *dest) {
  return get_data_lines(file, meta, line_number, num_lines, sample_number, num_samples, dest,
                        REAL32);
}

int get_double_line(FILE *file, const meta_parameters *meta, int line_number, double *dest) {
  return get_data_lines(file, meta, line_number, 1, 0, meta->general->sample_count, dest, REAL64);
}

int get_double_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                     double *dest) {
  return get_data_lines(file, meta, line_number, num_lines, 0, meta->general->sample_count, dest,
                        REAL64);
}

int get_complexFloat_line(FILE *file, const meta_parameters *meta, int line_number,
                          complexFloat *dest) {
  return get_data_lines(file, meta, line_number, 1, 0, meta->general->sample_count, dest,
                        COMPLEX_REAL32);
}

int get_complexFloat_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           complexFloat *dest) {
  return get_data_lines(file, meta, line_number, num_lines, 0, meta->general->sample_count, dest,
                        COMPLEX_REAL32);
}

// ---- writers --------------------------------------------------------------

int put_float_line(FILE *file, const meta_parameters *meta, int line_number, const float *source) {
  return put_data_lines(file, meta, 0, line_number, 1, source, REAL32);
}

int put_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                    const float *source) {
  return put_data_lines(file, meta, 0, line_number, num_lines, source, REAL32);
}

int put_band_float_line(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                        const float *source) {
  return put_data_lines(file, meta, band_number, line_number, 1, source, REAL32);
}

int put_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, const float *source) {
  return put_data_lines(file, meta, band_number, line_number, num_lines, source, REAL32);
}

int put_double_line(FILE *file, const meta_parameters *meta, int line_number,
                    const double *source) {
  return put_data_lines(file, meta, 0, line_number, 1, source, REAL64);
}

int put_double_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                     const double *source) {
  return put_data_lines(file, meta, 0, line_number, num_lines, source, REAL64);
}

int put_complexFloat_line(FILE *file, const meta_parameters *meta, int line_number,
                          const complexFloat *source) {
  return put_data_lines(file, meta, 0, line_number, 1, source, COMPLEX_REAL32);
}

int put_band_complexFloat_line(FILE *file, const meta_parameters *meta, int band_number,
                               int line_number, const complexFloat *source) {
  return put_data_lines(file, meta, band_number, line_number, 1, source, COMPLEX_REAL32);
}

int put_complexFloat_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           const complexFloat *source) {
  return put_data_lines(file, meta, 0, line_number, num_lines, source, COMPLEX_REAL32);
}
