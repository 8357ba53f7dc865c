// Line-oriented reading and writing of the big-endian, band-sequential .img
// raster, with conversion between the stored sample type and the caller's
// buffer type.

#include "qor_meta.h"

#include "recovery.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// Moves samples between a big-endian raster file and host-order buffers of bytes, floats, doubles
// or complex floats, converting the component type on the way. Reads end in get_data_lines, which
// checks the range, positions the stream, reads the stored bytes and then swaps them in place or
// decodes them from scratch memory. Writes take their checks and file offset from plan_put, pass
// through encode_samples and go out by FWRITE. Bands follow one another, so a band and line become
// the file line band * line_count + line. The block writer holds consecutive lines until a flush,
// and the block reader serves lines from the last block it read.
constexpr bool host_is_big_endian = std::endian::native == std::endian::big;

// A single byte has no order, so this overload returns it unchanged and generic code can call
// byteswap at each width.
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

// The complex codes form one unbroken range, so testing its two ends is enough; a new code placed
// inside the range would count as complex here.
bool is_complex_type(int t) {
  return t >= COMPLEX_BYTE && t <= COMPLEX_REAL64;
}
bool is_simple_type(int t) {
  return t >= QOR_BYTE && t <= REAL64;
}

// The component type of a simple or complex code: 1..5.
int component_type(int t) {
  // The complex codes follow the simple ones in the same order, five places higher, so subtracting
  // 5 takes COMPLEX_REAL32 to REAL32.
  return is_complex_type(t) ? t - 5 : t;
}

// Memory from MALLOC has to go back through FREE, so Scratch carries this deleter instead of the
// default delete.
struct FreeDeleter {
  void operator()(void *p) const { FREE(p); }
};
using Scratch = std::unique_ptr<unsigned char, FreeDeleter>;

// A zero or negative size becomes one byte, so MALLOC gets neither a size of 0 nor a negative
// number turned into a huge size_t.
Scratch scratch_buffer(std::int64_t bytes) {
  return Scratch(static_cast<unsigned char *>(MALLOC(static_cast<size_t>(bytes > 0 ? bytes : 1))));
}

// The conversion buffer of the calling thread: kept between calls up to
// kKeptScratch bytes (a fresh allocation of a block of lines costs page
// faults every call), allocated for the call beyond that.
constexpr std::int64_t kKeptScratch = std::int64_t{16} << 20;

// Hands out one buffer at a time: a second get may return the same memory or free the first, so a
// caller must be finished with one buffer before asking for the next. The contents do not survive
// between calls.
class ScratchSpace {
public:
  unsigned char *get(std::int64_t bytes) {
    // A request above the limit goes to once_ and leaves the kept buffer as it is. With the 16 MiB
    // limit, a 20 MiB call allocates for itself and a following 1 MiB call still finds kept_ in
    // place.
    if (bytes > kKeptScratch) {
      once_ = scratch_buffer(bytes);
      return once_.get();
    }
    // The kept buffer only grows: after a request of 1 MiB, one of 512 KiB gets the same memory
    // back. Growing replaces the buffer without copying, since callers fill it anew each time.
    if (bytes > kept_bytes_) {
      kept_ = scratch_buffer(bytes);
      kept_bytes_ = bytes;
    }
    return kept_.get();
  }
  // Lets go of a one-call allocation.
  void done() { once_.reset(); }

private:
  Scratch kept_, once_;
  std::int64_t kept_bytes_ = 0;
};

// One instance per thread, so conversions in different threads need no lock; the kept buffer is
// freed when its thread ends.
ScratchSpace &thread_scratch() {
  thread_local ScratchSpace s;
  return s;
}

// Positions the stream at offset for reading or writing, unless it is there
// already and its last operation went the same way: a stream read or written
// line after line stays where the next line starts, and a seek would throw
// away what stdio has buffered. A change of direction always seeks, as C
// requires between reading and writing.
void position_at(FILE *file, std::int64_t offset, bool writing) {
  // On a stream opened for both directions and not yet used, neither test holds, so the first
  // access seeks.
  if (writing ? __fwriting(file) != 0 : __freading(file) != 0) {
    const off_t here = ftello(file);
    // ftello gives -1 when it fails; the sign test keeps that from being taken for a position, and
    // the code goes on to the seek.
    if (here >= 0 && static_cast<std::int64_t>(here) == offset)
      return;
  }
  FSEEK64(file, offset, SEEK_SET);
}

// Copies the bytes out with memcpy because p need not be aligned for T, and swaps them as an
// unsigned integer of the same width, so a float exists only once its bits are in host order. The
// bytes 01 02 read as a 16-bit integer give 258 on either kind of host.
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

// The mirror of load_be: the value is turned into its bits first, then swapped and copied out, so
// 258 as a 16-bit integer is stored as 01 02.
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
  // NaN compares false with everything, so it would pass both range tests below and reach the
  // cast, which is undefined for it.
  if (std::isnan(v))
    return 0;
  // As a double this constant rounds up to 2^63, the first value that does not fit, hence >= and
  // not >. The next double below it, 2^63 - 1024, still casts correctly.
  if (v >= 9223372036854775807.0)
    return std::numeric_limits<std::int64_t>::max();
  // -2^63 is exact as a double and fits in 64 bits, so including it here gives the same result as
  // the cast would.
  if (v <= -9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// One value from type S to type D by the raster conversion rules: integers
// keep their value when widening and their low-order bits when narrowing;
// floating values go to integers truncated toward zero, then wrapped.
template <class D, class S> inline D convert_value(S v) {
  // The choice is made at compile time, so each pair of types gets a loop body with just its own
  // conversion.
  if constexpr (std::is_same_v<D, S>) {
    return v;
  } else if constexpr (std::is_integral_v<S> && std::is_integral_v<D>) {
    // Going through 64 signed bits keeps the value of each source type before the narrowing: 300
    // becomes 44 as a byte, -1 becomes 255, and an unsigned byte 200 stays 200 as a 16-bit
    // integer.
    return static_cast<D>(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<D>) {
    // Floats are widened to double first, which is exact. 300.7 becomes 300 and then 44 as a byte;
    // -1.5 becomes -1 and then 255.
    return static_cast<D>(truncate_to_i64(static_cast<double>(v)));
  } else {
    // The target is floating here. A 32-bit integer beyond 2^24 may be rounded in a float:
    // 16777217 arrives as 16777216.
    return static_cast<D>(v);
  }
}

// Component C++ type of a component code 1..5.
template <int Code> struct component;
// Bytes are unsigned while the 16- and 32-bit integers are signed, which decides how values widen.
// The primary template has no body, so a code without a specialisation fails to compile.
template <> struct component<QOR_BYTE> { using type = std::uint8_t; };
template <> struct component<INTEGER16> { using type = std::int16_t; };
template <> struct component<INTEGER32> { using type = std::int32_t; };
template <> struct component<REAL32> { using type = float; };
template <> struct component<REAL64> { using type = double; };

// Calls f.template operator()<T>() with the component type of a code 1..5.
template <class F> void with_component(int code, F &&f) {
  // Turns a run-time code into a compile-time type once per call, so the loops inside f run
  // without a type test for each sample.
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
  // With another code f is not called at all, so the destination stays untouched.
  default:
    break;
  }
}

// Big-endian stored components to host buffer components.
void decode(const unsigned char *src, int stored_component, void *dest, int dest_component,
            std::int64_t count) {
  // The two nested dispatches settle both types before the loop starts. count is in components,
  // not samples, so a complex sample counts as two. src and dest must be separate buffers, because
  // components of different widths would overwrite input not yet read.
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
  // The outer dispatch is on the buffer type and the inner one on the stored type. Conversion
  // comes before the swap, since it needs host-order values: a float 3.9 stored as INTEGER16
  // becomes 3 and is written as 00 03.
  with_component(source_component, [&]<class B>() {
    with_component(stored_component, [&]<class S>() {
      const B *in = static_cast<const B *>(source);
      for (std::int64_t i = 0; i < count; ++i)
        store_be<S>(convert_value<S>(in[i]), dest + i * static_cast<std::int64_t>(sizeof(S)));
    });
  });
}

// The byte swaps are built twice, for AVX2 and for any x86-64, and the
// loader picks the one the processor runs: the baseline instruction set has
// no byte shuffle, so only the first swaps bytes in vector registers (the
// scalar loop costs a fifth of an import's time). Out of line, so that each
// loop is vectorised on its own.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QOR_SWAP_CLONES [[gnu::target_clones("avx2", "default")]] [[gnu::noinline]]
#else
// On other compilers and processors there is a single build of each loop, still kept out of line.
#define QOR_SWAP_CLONES [[gnu::noinline]]
#endif

// __restrict promises that source and destination do not overlap, which frees the compiler to
// handle many elements at once; overlapping buffers would break that promise. The memcpy calls
// allow addresses not aligned for U.
template <class U>
inline void swap_copy_loop(const unsigned char *__restrict s, unsigned char *__restrict d,
                           std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    U u;
    std::memcpy(&u, s + sizeof(U) * i, sizeof(U));
    u = byteswap(u);
    std::memcpy(d + sizeof(U) * i, &u, sizeof(U));
  }
}

// Each element is loaded whole before it is stored back, so reading and writing the same address
// is fine. Running it twice restores the original bytes, which is why one loop serves both
// directions.
template <class U> inline void swap_in_place_loop(unsigned char *p, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    U u;
    std::memcpy(&u, p + sizeof(U) * i, sizeof(U));
    u = byteswap(u);
    std::memcpy(p + sizeof(U) * i, &u, sizeof(U));
  }
}

// swap_copy chooses among these three once per call, so the width is fixed inside the loop.
QOR_SWAP_CLONES void swap_copy16(const unsigned char *s, unsigned char *d, std::int64_t count) {
  swap_copy_loop<std::uint16_t>(s, d, count);
}
QOR_SWAP_CLONES void swap_copy32(const unsigned char *s, unsigned char *d, std::int64_t count) {
  swap_copy_loop<std::uint32_t>(s, d, count);
}
QOR_SWAP_CLONES void swap_copy64(const unsigned char *s, unsigned char *d, std::int64_t count) {
  swap_copy_loop<std::uint64_t>(s, d, count);
}
QOR_SWAP_CLONES void swap16_in_place(unsigned char *p, std::int64_t count) {
  swap_in_place_loop<std::uint16_t>(p, count);
}
QOR_SWAP_CLONES void swap32_in_place(unsigned char *p, std::int64_t count) {
  swap_in_place_loop<std::uint32_t>(p, count);
}
QOR_SWAP_CLONES void swap64_in_place(unsigned char *p, std::int64_t count) {
  swap_in_place_loop<std::uint64_t>(p, count);
}

// Copies count components of the given size from src to dest, each
// byte-swapped (host order to big-endian or back), in one pass. The two
// buffers do not overlap.
void swap_copy(const void *src, void *dest, int size, std::int64_t count) {
  // On a big-endian host the stored order is already the host order, so a plain copy does the
  // whole job.
  if constexpr (host_is_big_endian) {
    std::memcpy(dest, src, static_cast<size_t>(count * size));
    return;
  }
  const auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dest);
  switch (size) {
  // Single bytes need no swap but still have to reach the destination, unlike in swap_in_place,
  // where size 1 can fall through to the default.
  case 1:
    std::memcpy(d, s, static_cast<size_t>(count));
    break;
  case 2:
    swap_copy16(s, d, count);
    break;
  case 4:
    swap_copy32(s, d, count);
    break;
  case 8:
    swap_copy64(s, d, count);
    break;
  // The component sizes that data_type2sample_size leads to are 1, 2, 4 and 8; another size copies
  // nothing.
  default:
    break;
  }
}

// Byte-swap count components of the given size in place (host order from or
// to big-endian).
void swap_in_place(void *data, int size, std::int64_t count) {
  // The data is already in place and in the right order on such a host, so there is nothing to do.
  if constexpr (host_is_big_endian)
    return;
  auto *p = static_cast<unsigned char *>(data);
  switch (size) {
  case 2:
    swap16_in_place(p, count);
    break;
  case 4:
    swap32_in_place(p, count);
    break;
  case 8:
    swap64_in_place(p, count);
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

// Where and how num_lines whole lines of a band go: the checks of the
// writers (each failure ends the process), the stored type and the file
// offset.
struct put_plan {
  int type;           // stored type
  int sample_size;    // bytes per stored sample
  // Half of sample_size for complex types: a COMPLEX_REAL32 sample has 8 bytes and its components
  // 4. Swapping needs this width, while file offsets need the sample width.
  int component_size; // bytes per stored component
  int source_data_type;
  // A complex sample counts once here; encode_samples doubles the number to get components.
  std::int64_t samples; // samples to write
  std::int64_t offset;  // file offset of the first
};

// Works only on the record and the arguments and does not touch the stream, so line_block_writer
// can call it for each line as a check and again for the whole block. The buffer type is checked
// first, then whether it suits the file, then the range.
put_plan plan_put(const meta_parameters *meta, int band_number, int line_number, int num_lines,
                  int source_data_type) {
  const int data_type = meta->general->data_type;
  if (!is_simple_type(source_data_type) && !is_complex_type(source_data_type))
    qorPrintError("\nput_data_lines: Unrecognized buffer data type (%d). Exiting.\n\n",
                  source_data_type);
  if (is_simple_type(source_data_type) && is_complex_type(data_type)) {
    std::printf("\nput_data_lines: Cannot put simple data into a complex data file. Exiting.\n\n");
    std::exit(1);
  }
  // An image with an optical block stores plain bytes whatever its data_type says, so complex
  // samples are refused there as well.
  if (is_complex_type(source_data_type) && (is_simple_type(data_type) || meta->optical)) {
    std::printf("\nput_data_lines: Cannot put complex data into a simple data file. Exiting.\n\n");
    std::exit(1);
  }
  const int type = stored_type(meta);
  const int sample_size = data_type2sample_size(type);

  // The counts are widened before they are multiplied: 50000 lines of 50000 samples make
  // 2500000000, more than a 32-bit int holds.
  const std::int64_t line_count = meta->general->line_count;
  const std::int64_t sample_count = meta->general->sample_count;
  const std::int64_t line_total = line_count * meta->general->band_count;
  const std::int64_t file_line = static_cast<std::int64_t>(band_number) * line_count + line_number;
  // A start exactly at the end passes this test, but then only zero lines pass the next one: in a
  // file of 300 lines, starting at 300 with one line is refused there.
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
  put_plan p;
  p.type = type;
  p.sample_size = sample_size;
  p.component_size = is_complex_type(type) ? sample_size / 2 : sample_size;
  p.source_data_type = source_data_type;
  p.samples = static_cast<std::int64_t>(num_lines) * sample_count;
  p.offset = file_line * sample_count * sample_size;
  return p;
}

// Converts samples of the plan's buffer type into stored big-endian bytes.
void encode_samples(const put_plan &p, const void *source, unsigned char *dest,
                    std::int64_t samples) {
  // The real and imaginary parts are converted as separate components, so a complex sample is two
  // of them.
  const std::int64_t components = is_complex_type(p.type) ? 2 * samples : samples;
  // Equal component types need only the byte swap, done while copying. A float buffer for a REAL32
  // file takes this path; the same buffer for an INTEGER16 file goes through encode.
  if (component_type(p.source_data_type) == component_type(p.type))
    swap_copy(source, dest, p.component_size, components);
  else
    encode(source, component_type(p.source_data_type), dest, component_type(p.type), components);
}

// Bytes converted and written at a time: small enough to stay in the cache
// between the conversion and the write.
constexpr std::int64_t kChunkBytes = std::int64_t{256} << 10;

// Writes num_lines whole lines and returns the number of samples written, not lines or bytes. The
// caller's buffer is left unchanged, because the converted bytes go to the thread's scratch
// buffer.
int put_data_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                   int num_lines, const void *source, int source_data_type) {
  const put_plan p = plan_put(meta, band_number, line_number, num_lines, source_data_type);
  // Positioning comes before the test for an empty write, so a call with no samples still leaves
  // the stream at the planned offset.
  position_at(file, p.offset, true);
  if (p.samples == 0)
    return 0;

  // One seek, then the samples converted and written a cache-sized chunk
  // at a time (a short write ends the process inside FWRITE).
  const int source_size = data_type2sample_size(source_data_type);
  // For 4-byte samples this gives 262144 / 4 = 65536 samples; the last chunk takes whatever
  // remains.
  const std::int64_t chunk = std::max<std::int64_t>(1, kChunkBytes / p.sample_size);
  ScratchSpace &scratch = thread_scratch();
  // A write smaller than one chunk asks only for what it needs. One chunk is far below the kept
  // limit, so the buffer stays with the thread for the next call.
  unsigned char *buffer = scratch.get(std::min(chunk, p.samples) * p.sample_size);
  std::int64_t written = 0;
  for (std::int64_t done = 0; done < p.samples; done += chunk) {
    const std::int64_t n = std::min(chunk, p.samples - done);
    // The source advances by the size of the buffer's sample and the file by the stored one:
    // writing doubles to a REAL32 file takes 8 bytes in for every 4 out.
    encode_samples(p, static_cast<const unsigned char *>(source) + done * source_size, buffer, n);
    written += static_cast<std::int64_t>(
        FWRITE(buffer, static_cast<size_t>(p.sample_size), static_cast<size_t>(n), file));
  }
  scratch.done();
  if (written != p.samples)
    std::printf("put_data_lines: failed to write the correct number of samples\n");
  return static_cast<int>(written);
}

} // namespace

// Gives the bytes of a whole sample, so a complex type has twice the size of its component:
// COMPLEX_INTEGER16 takes 4. Callers divide by two to get the component size.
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
    std::printf("\nUnrecognized data type (%d) in the metadata. Exiting program.\n", data_type);
    // The message is pushed out before control leaves this function. There is no value to return
    // for an unknown type, so the call that follows must not come back.
    std::fflush(stdout);
    qor_exit_or_recover(1);
  }
}

namespace {

// data_type2sample_size does not return for an unknown code, so the range is tested first and 0
// reports the code as unknown. That lets the size check describe the problem in its own text.
int known_sample_size(int data_type) {
  return data_type >= QOR_BYTE && data_type <= COMPLEX_REAL64 ? data_type2sample_size(data_type)
                                                              : 0;
}

// A count that meta_is_valid_int rejects is shown as a word, not as the number that happens to be
// in the field.
std::string count_text(int value) {
  return meta_is_valid_int(value) ? std::to_string(value) : std::string("missing");
}

} // namespace

// Compares the size the metadata describe with the size of the file, without opening it. Each
// failed test returns its own explanation at once, so a later step can rely on the earlier ones:
// the product is formed only from positive counts and a known type. With exact, a file longer than
// described is a problem too.
std::string meta_raster_size_problem(const meta_parameters *meta, const char *img_name,
                                     bool exact) {
  // A null name has to be replaced before this point is passed, since std::string cannot be built
  // from a null pointer.
  const std::string name = img_name ? img_name : "";
  if (!meta || !meta->general)
    return "The image " + name + " has no metadata.";
  const meta_general *g = meta->general;
  if (!meta_is_valid_int(g->line_count) || !meta_is_valid_int(g->sample_count) ||
      g->line_count < 1 || g->sample_count < 1)
    return "The metadata of the image " + name + " give no valid image size: line_count " +
           count_text(g->line_count) + ", sample_count " + count_text(g->sample_count) +
           ", band_count " + count_text(g->band_count) + ".";
  // The same choice as in stored_type; the two must agree, or the size checked here would differ
  // from the size the reads and writes use.
  const int type = meta->optical ? static_cast<int>(QOR_BYTE) : static_cast<int>(g->data_type);
  const int sample_size = known_sample_size(type);
  if (sample_size == 0)
    return "The metadata of the image " + name + " give an unknown data type (" +
           std::to_string(static_cast<int>(g->data_type)) + ").";
  // A missing band count, or one below 1, is counted as a single band.
  const int bands = meta_is_valid_int(g->band_count) && g->band_count > 1 ? g->band_count : 1;
  // Starting with a floating factor makes the whole product floating, so it cannot overflow an
  // int: 1 band of 50000 lines of 50000 samples of 4 bytes gives 10000000000.
  const long double needed =
      static_cast<long double>(bands) * g->line_count * g->sample_count * sample_size;
  struct stat st {};
  if (stat(name.c_str(), &st) != 0)
    return "The image " + name + " cannot be read: " + std::strerror(errno) + ".";
  // A raster is read in place (a line here, a band there): a pipe or a
  // device cannot be, and opening a pipe would wait for a writer.
  if (!S_ISREG(st.st_mode))
    return "The image " + name + " is " +
           (S_ISDIR(st.st_mode) ? std::string("a directory")
                                : std::string("a pipe, a device or a socket")) +
           ", not a regular file: an image is read in place, so give a regular file.";
  const long double have = static_cast<long double>(st.st_size);
  // Too few bytes is always a problem, too many only with exact: when 1000 bytes are described, a
  // file of 1200 passes without exact and fails with it.
  if (needed > have || (exact && needed < have)) {
    char sizes[256];
    std::snprintf(sizes, sizeof sizes, "%d band(s) of %d lines of %d samples of %d byte(s)", bands,
                  g->line_count, g->sample_count, sample_size);
    return "The image " + name + " holds " + std::to_string(static_cast<long long>(st.st_size)) +
           " bytes, but its metadata describe " +
           std::to_string(static_cast<unsigned long long>(needed)) + " bytes (" + sizes + "): " +
           (needed > have ? "the image is cut short, or the metadata do not belong to it."
                          : "the metadata do not belong to the image.");
  }
  return "";
}

// Passes a non-empty explanation to qorPrintError; it goes through a %s format so that a percent
// sign in a file name is printed as it is.
void meta_require_raster_size(const meta_parameters *meta, const char *img_name, bool exact) {
  const std::string problem = meta_raster_size_problem(meta, img_name, exact);
  if (!problem.empty())
    qorPrintError("%s\n", problem.c_str());
}

// Reads a rectangle of samples, packed line after line in dest without gaps, and returns the
// number of samples read. line_number counts through all bands from the start of the file. dest
// needs room for num_lines * num_samples samples of dest_data_type.
int get_data_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                   int sample_number, int num_samples, void *dest, int dest_data_type) {
  // The stored type decides here, so an image with an optical block is read as bytes whatever its
  // data_type.
  const int type = stored_type(meta);
  const std::int64_t sample_count = meta->general->sample_count;
  const std::int64_t line_total =
      static_cast<std::int64_t>(meta->general->line_count) * meta->general->band_count;

  // Simple and complex samples are never mixed: past these checks, file and buffer have the same
  // number of components per sample, which the conversion below counts on.
  if (is_simple_type(type) && is_complex_type(dest_data_type))
    qorPrintError("\nget_data_lines: Cannot put simple data into a complex data buffer. "
                  "Exiting.\n\n");
  if (is_complex_type(type) && is_simple_type(dest_data_type))
    qorPrintError("\nget_data_lines: Cannot put complex data into a simple data buffer. "
                  "Exiting.\n\n");
  if (!is_simple_type(dest_data_type) && !is_complex_type(dest_data_type))
    qorPrintError("\nget_data_lines: Unrecognized buffer data type (%d). Exiting.\n\n",
                  dest_data_type);

  // A start exactly at the end passes here and for samples below; the later tests then allow only
  // a count of zero.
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
  // A negative line_number also ends up here: line -1 from sample 10, with 50 samples of 4 bytes
  // per line, gives (-50 + 10) * 4 = -160.
  if (offset < 0)
    qorPrintError("File offset overflow error ...file is too large to read.\n"
                  "offset = %lld (sample_size * (sample_count * (line_number + ii) + "
                  "sample_number)\n"
                  "sample_size = %d\nsample_count = %lld\nline_number = %d\nii = %d\n"
                  "sample_number = %d\n",
                  static_cast<long long>(offset), sample_size, static_cast<long long>(sample_count),
                  line_number, 0, sample_number);

  // An empty request returns before the stream is moved or scratch memory is taken.
  const std::int64_t requested = static_cast<std::int64_t>(num_lines) * num_samples;
  if (requested == 0)
    return 0;

  const bool complex = is_complex_type(type);
  const int component_size = complex ? sample_size / 2 : sample_size;
  // Since simple and complex do not mix, equal component types also mean equal sample sizes, so
  // the stored bytes fill dest exactly and no second buffer is needed.
  const bool same_layout = component_type(dest_data_type) == component_type(type);

  // Same component type: read straight into the caller's buffer and swap in
  // place; otherwise read into scratch and convert.
  ScratchSpace &scratch = thread_scratch();
  unsigned char *raw = static_cast<unsigned char *>(dest);
  if (!same_layout)
    raw = scratch.get(requested * sample_size);

  std::int64_t total = 0;
  // Only full-width lines join up in the file, so only they can be fetched with one read; a
  // narrower window has to skip the rest of each line.
  if (num_samples == sample_count) {
    // Whole lines of consecutive file lines are contiguous.
    position_at(file, offset, false);
    total = static_cast<std::int64_t>(
        FREAD(raw, static_cast<size_t>(sample_size), static_cast<size_t>(requested), file));
  } else {
    for (int ii = 0; ii < num_lines; ++ii) {
      const std::int64_t line_offset =
          ((static_cast<std::int64_t>(line_number) + ii) * sample_count + sample_number) *
          sample_size;
      position_at(file, line_offset, false);
      // Each line is placed right behind the samples read so far, so what has arrived stays
      // contiguous and one conversion afterwards covers it.
      total += static_cast<std::int64_t>(FREAD(raw + total * sample_size,
                                               static_cast<size_t>(sample_size),
                                               static_cast<size_t>(num_samples), file));
    }
  }

  // Counts what was really read, not what was asked for, so a short read does not swap or decode
  // bytes that never came.
  const std::int64_t components = complex ? 2 * total : total;
  if (same_layout)
    swap_in_place(raw, component_size, components);
  else
    decode(raw, component_type(type), dest, component_type(dest_data_type), components);
  scratch.done();
  return static_cast<int>(total);
}

// ---- readers --------------------------------------------------------------

int get_byte_line(FILE *file, const meta_parameters *meta, int line_number, unsigned char *dest) {
  // Wider stored values wrap when they are read as bytes and are not clamped: 300 arrives as 44.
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

// dest holds num_lines rows of num_samples bytes, so its row width is the window's, not the
// image's.
int get_partial_byte_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           int sample_number, int num_samples, unsigned char *dest) {
  return get_data_lines(file, meta, line_number, num_lines, sample_number, num_samples, dest,
                        QOR_BYTE);
}

// The file may store another simple type; its values are converted to float on the way, while a
// complex file is refused.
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

// Goes through the multi-line version so that the band check and the file-line arithmetic exist
// once.
int get_band_float_line(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                        float *dest) {
  return get_band_float_lines(file, meta, band_number, line_number, 1, dest);
}

int get_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, float *dest) {
  check_band(meta, band_number);
  const std::int64_t file_line =
      static_cast<std::int64_t>(band_number) * meta->general->line_count + line_number;
  // get_data_lines takes an int, so the 64-bit line number is tested before the cast; a wrapped
  // number could name a different line that exists.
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

// Stored bytes, integers and floats all fit in a double exactly, so this read loses nothing.
int get_double_line(FILE *file, const meta_parameters *meta, int line_number, double *dest) {
  return get_data_lines(file, meta, line_number, 1, 0, meta->general->sample_count, dest, REAL64);
}

int get_double_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                     double *dest) {
  return get_data_lines(file, meta, line_number, num_lines, 0, meta->general->sample_count, dest,
                        REAL64);
}

// dest is filled as pairs of floats, one pair per sample, so complexFloat has to be two adjacent
// floats. Only a file of complex samples is accepted.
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
  // Band 0 adds nothing to the line number, so line_number is a plain file line and can reach the
  // later bands.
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

// All num_lines go out after a single seek, since consecutive lines of a band are contiguous in
// the file.
int put_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, const float *source) {
  return put_data_lines(file, meta, band_number, line_number, num_lines, source, REAL32);
}

// The file's own type decides what is stored: in a REAL32 file the doubles are narrowed to float,
// in an integer file they are truncated.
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

// Needs a file with complex samples. Each part is converted by itself, so with COMPLEX_INTEGER16
// both parts lose their fraction.
int put_band_complexFloat_line(FILE *file, const meta_parameters *meta, int band_number,
                               int line_number, const complexFloat *source) {
  return put_data_lines(file, meta, band_number, line_number, 1, source, COMPLEX_REAL32);
}

int put_complexFloat_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           const complexFloat *source) {
  return put_data_lines(file, meta, 0, line_number, num_lines, source, COMPLEX_REAL32);
}

// ---- blocks of lines ------------------------------------------------------

namespace {
// The most memory a block of float lines takes, unless a single line is already larger.
constexpr std::int64_t kBlockBytes = std::int64_t{4} << 20;

// Assumes 4 bytes per sample: 10000 samples make 40000 bytes, and 4194304 / 40000 gives 104 lines.
// A line longer than the block still gives 1, and the lower bound on line_bytes avoids dividing by
// zero when there are no samples.
int lines_per_block(const meta_parameters *meta) {
  const std::int64_t line_bytes =
      std::max<std::int64_t>(1, std::int64_t{meta->general->sample_count} * 4);
  return static_cast<int>(std::max<std::int64_t>(1, kBlockBytes / line_bytes));
}
} // namespace

// Keeps the two pointers and uses them up to the last flush, so the stream and the metadata must
// outlive the writer.
line_block_writer::line_block_writer(FILE *file, const meta_parameters *meta, int band)
    : file_(file), meta_(meta), band_(band), capacity_(lines_per_block(meta)) {}

// The last lines, fewer than a full block, reach the stream here, so the writer has to be
// destroyed or flushed before the stream is closed.
line_block_writer::~line_block_writer() {
  flush();
}

// The source is converted into pending_ before the call returns, so the caller may reuse its
// buffer at once. The line reaches the file only with a later flush, and a read in between would
// not see it.
void line_block_writer::put(int line, const float *source) {
  // Each line is checked and converted as it comes (while it is in the
  // cache); the block is written in one go.
  const put_plan p = plan_put(meta_, band_, line, 1, REAL32);
  if (count_ > 0 && line != first_ + count_)
    flush();
  // The size of a line as stored, which for a byte image is a quarter of its size in floats.
  const std::size_t line_bytes = static_cast<std::size_t>(p.samples * p.sample_size);
  if (count_ == 0) {
    first_ = line;
    // Room for the full block is made at its first line, so the later lines are added without
    // moving the buffer.
    if (pending_.size() < line_bytes * static_cast<std::size_t>(capacity_))
      pending_.resize(line_bytes * static_cast<std::size_t>(capacity_));
  }
  encode_samples(p, source, pending_.data() + line_bytes * static_cast<std::size_t>(count_),
                 p.samples);
  // A full block leaves at once, so count_ is below capacity_ on entry and the next line has a
  // free place.
  if (++count_ == capacity_)
    flush();
}

void line_block_writer::flush() {
  if (count_ == 0)
    return;
  const int n = count_;
  // Cleared before the check and the write, so if an error leaves this function midway, the
  // destructor does not try to write the same block again.
  count_ = 0;
  // The pending lines are consecutive, so a plan for the first line and n lines covers them with
  // one offset and one count.
  const put_plan p = plan_put(meta_, band_, first_, n, REAL32);
  position_at(file_, p.offset, true);
  const size_t written = FWRITE(pending_.data(), static_cast<size_t>(p.sample_size),
                                static_cast<size_t>(p.samples), file_);
  if (static_cast<std::int64_t>(written) != p.samples)
    std::printf("put_data_lines: failed to write the correct number of samples\n");
}

// Nothing is read until the first call of line; the stream and the metadata must stay valid as
// long as the reader is used.
line_block_reader::line_block_reader(FILE *file, const meta_parameters *meta)
    : file_(file), meta_(meta), capacity_(lines_per_block(meta)) {}

// Returns the samples of one file line as floats, counted through all bands. The pointer leads
// into block_, so it holds only until a call that loads another block; a caller that needs two
// lines at once should copy the first.
const float *line_block_reader::line(int file_line) {
  const std::size_t samples = static_cast<std::size_t>(meta_->general->sample_count);
  if (count_ == 0 || file_line < first_ || file_line >= first_ + count_) {
    const std::int64_t total =
        static_cast<std::int64_t>(meta_->general->line_count) * meta_->general->band_count;
    // Past the end, the single-line read gives the usual range error.
    const int n = static_cast<int>(
        std::clamp<std::int64_t>(total - file_line, 1, static_cast<std::int64_t>(capacity_)));
    // May move or overwrite the memory behind pointers returned earlier.
    block_.resize(samples * static_cast<std::size_t>(n));
    // The old lines are about to be overwritten, so the block counts as empty until the read has
    // returned; an error that leaves midway cannot make a later call serve mixed data.
    count_ = 0;
    const int got = get_data_lines(file_, meta_, file_line, n, 0, meta_->general->sample_count,
                                   block_.data(), REAL32);
    // The new block starts at the requested line, so reading upward uses all of it, while stepping
    // backward loads a block for each line.
    first_ = file_line;
    // A short read (a file shorter than its record, with errors set to
    // continue) keeps the complete lines; a line beyond them is read alone,
    // as without blocks.
    count_ = samples ? static_cast<int>(static_cast<std::size_t>(got) / samples) : n;
    // With 1000 samples per line, 2500 samples read keep 2 lines, and 700 keep none. In that case
    // count_ stays 0, so the next call reads again and does not take this incomplete line for a
    // cached one.
    if (count_ == 0) {
      get_data_lines(file_, meta_, file_line, 1, 0, meta_->general->sample_count, block_.data(),
                     REAL32);
      return block_.data();
    }
  }
  return block_.data() + samples * static_cast<std::size_t>(file_line - first_);
}
