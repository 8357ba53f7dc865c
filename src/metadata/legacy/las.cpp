// LAS label services, machine number formats and keyed messages.

#include "las.h"
#include "qor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// ---- record headers ---------------------------------------------------------

struct LsHeader {
  // Byte counts of the two body parts that follow a header: first the text, then the binary data.
  long long clen = 0;
  long long dlen = 0;
  std::string type;
  // Key without its padding; "DELETED" marks a record that readers skip.
  std::string key;
};

// Header fields are padded with blanks or NULs at the end. Blanks inside the text stay, and a
// field of padding alone becomes empty.
std::string trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0'))
    --n;
  return std::string(s.substr(0, n));
}

// Reads a decimal number (optional sign) from s at pos; false when none.
bool parse_len(std::string_view s, size_t &pos, long long &out) {
  // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over here.
  while (pos < s.size() && s[pos] == ' ')
    ++pos;
  const char *b = s.data() + pos;
  const char *e = s.data() + s.size();
  if (b < e && *b == '+')
    ++b;
  // A number too large for long long also sets an error code and is refused. pos moves past the
  // number only on success.
  auto r = std::from_chars(b, e, out);
  if (r.ec != std::errc())
    return false;
  pos = static_cast<size_t>(r.ptr - s.data());
  return true;
}

// Parses a 32-byte header.  A header whose lengths cannot be read or are
// negative is refused.
bool parse_header(const char *raw, LsHeader &h) {
  // The first 16 bytes hold the lengths and the type word, the next 15 the key. "12/40 AB" gives
  // clen 12, dlen 40 and type "AB"; without a slash the single number is dlen and clen is 0.
  std::string_view field(raw, 16);
  size_t slash = field.substr(0, 13).find('/');
  size_t pos = 0;
  h.clen = 0;
  if (slash != std::string_view::npos) {
    // The number must end right at the slash, so "12 /40" is refused.
    if (!parse_len(field, pos, h.clen) || pos != slash)
      return false;
    pos = slash + 1;
  }
  if (!parse_len(field, pos, h.dlen))
    return false;
  if (h.clen < 0 || h.dlen < 0)
    return false;
  // The type word follows the lengths, blank separated.
  while (pos < field.size() && field[pos] == ' ')
    ++pos;
  size_t end = pos;
  while (end < field.size() && field[end] != ' ' && field[end] != '\0')
    ++end;
  h.type = std::string(field.substr(pos, end - pos));
  h.key = trim_right(std::string_view(raw + 16, 15));
  return true;
}

// Bytes left in the stream after the current position, or -1 when unknown.
long long bytes_left(FILE *fp) {
  // The position is put back after measuring, because callers go on to read the body from here.
  long long here = ftello(fp);
  if (here < 0)
    return -1;
  if (fseeko(fp, 0, SEEK_END) != 0)
    return -1;
  long long end = ftello(fp);
  if (fseeko(fp, here, SEEK_SET) != 0 || end < 0)
    return -1;
  return end - here;
}

// The record body announced by the header must lie inside the file.
bool body_fits(FILE *fp, const LsHeader &h) {
  // An unknown size, as for a stream that cannot seek, is let through. Both lengths come from a
  // 16-character field, so their sum cannot overflow.
  long long left = bytes_left(fp);
  return left < 0 || h.clen + h.dlen <= left;
}

// The buffer is sized from the format and its arguments, so long file names are not cut. fmt may
// hold one or two %s; severity 1 lets the caller go on.
void errmsg_fmt(const char *key, const char *fmt, const std::string &a,
                const std::string &b = std::string()) {
  std::vector<char> buf(strlen(fmt) + a.size() + b.size() + 32);
  snprintf(buf.data(), buf.size(), fmt, a.c_str(), b.c_str());
  c_errmsg(buf.data(), key, 1);
}

// ---- number decoding ----------------------------------------------------------

uint64_t load_be(const unsigned char *p, int n) {
  // Joins up to 8 bytes, highest first, independent of the host's byte order.
  uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | p[i];
  return v;
}

// c_sysset returns the index in this list as the system code, so the order must agree with the
// LAS_ codes that get_mach switches on.
const char *const kSystems[] = {"ieee-std", "ieee-lil", "ibm-mvs", "cray-unicos", "other-msc"};

// The previous c_pxsys pair and its descriptions.
int g_last_in = -1;
// c_pxsys keeps its last pair here, shared by all its callers; -1 means that nothing has been
// looked up yet.
int g_last_out = -1;
las_mach_desc g_in_desc{};
las_mach_desc g_out_desc{};

} // namespace

// ---- label services -----------------------------------------------------------

int c_lsmknm(const char *name, const char *ext, char *out, size_t out_size) {
  if (!name || !out || out_size == 0)
    return -1;
  char *made = appendExt(name, ext);
  size_t n = made ? strlen(made) : 0;
  int rc = 0;
  // The + 1 counts the terminator. A name that does not fit gives an empty string and -1, not a
  // shortened name that could point to another file.
  if (n + 1 > out_size) {
    rc = -1;
    out[0] = '\0';
  } else {
    memcpy(out, made ? made : "", n + 1);
  }
  FREE(made);
  return rc;
}

// Returns 0 when the access is allowed and -1 otherwise. Mode 0 tests for existence; other values
// go to access() as they are, for example R_OK.
int c_lsstat(const char *name, int mode) {
  if (!name)
    return -1;
  return access(name, mode == 0 ? F_OK : mode) == 0 ? 0 : -1;
}

int c_lsopen(FILE **fp, const char *name, int mode) {
  // Indexed by mode: 0 reads, 1 creates or empties, 2 appends, 3 updates in place.
  static const char *const modes[] = {"rb", "wb", "ab", "r+b"};
  if (mode < 0 || mode > 3) {
    std::string msg = "Invalid open mode specified: " + std::to_string(mode);
    c_errmsg(msg.c_str(), "lsopen-mode", 1);
    return -1;
  }
  if (!fp || !name)
    return -1;
  *fp = FOPEN(name, modes[mode]);
  return *fp ? 0 : -1;
}

// Finds the next live record with the given key, from the current position onward; an empty key
// takes the next live one. clen and dlen bring in the buffer sizes and carry back the bytes read.
// Returns 0 on success, -1 for bad arguments, headers or reads, -2 when no record is left and -3
// when a buffer is too small.
int c_lsread(FILE *fp, const char *key, int *clen, int *dlen, char *cbuf, unsigned char *dbuf,
             char *typeword) {
  if (!fp || !clen || !dlen)
    return -1;
  std::string want = trim_right(
      std::string_view(key ? key : "").substr(0, std::min<size_t>(16, strlen(key ? key : ""))));
  bool any = want.empty() || want == " ";
  for (;;) {
    char raw[LAS_HDR_SIZE];
    // Fewer bytes than a full header count as the end of the records.
    if (fread(raw, 1, LAS_HDR_SIZE, fp) != LAS_HDR_SIZE)
      return -2;
    LsHeader h;
    // The total must also fit an int, since the lengths are reported through int pointers.
    if (!parse_header(raw, h) || !body_fits(fp, h) || h.clen + h.dlen > INT32_MAX) {
      c_errmsg("Invalid record header in label services file", "lsread-header", 1);
      return -1;
    }
    bool live = h.key != "DELETED";
    if (live && (any || h.key == want)) {
      if (typeword) {
        snprintf(typeword, LAS_TYPE_WORD_SIZE, "%s", h.type.c_str());
      }
      int c = static_cast<int>(h.clen);
      int d = static_cast<int>(h.dlen);
      // Text needs one byte more than its length for the terminator, so 47 characters need a clen
      // of at least 48.
      if (c > 0 && *clen <= c) {
        *clen = c + 1;
        // Reports the data size in the same pass, so one retry can enlarge both buffers.
        if (*dlen < d)
          *dlen = d;
        // Goes back to the start of the header, so that a retry with larger buffers finds the same
        // record.
        fseeko(fp, -LAS_HDR_SIZE, SEEK_CUR);
        return -3;
      }
      if (*dlen < d) {
        *dlen = d;
        fseeko(fp, -LAS_HDR_SIZE, SEEK_CUR);
        return -3;
      }
      size_t got_c = 0, got_d = 0;
      // The text comes before the binary data in the file, so it has to be read first.
      if (c > 0) {
        got_c = cbuf ? fread(cbuf, 1, static_cast<size_t>(c), fp) : 0;
        if (cbuf)
          cbuf[got_c] = '\0';
      } else if (cbuf && *clen > 0) {
        cbuf[0] = '\0';
      }
      if (d > 0)
        got_d = dbuf ? fread(dbuf, 1, static_cast<size_t>(d), fp) : 0;
      *clen = static_cast<int>(got_c);
      *dlen = static_cast<int>(got_d);
      if (got_c + got_d == static_cast<size_t>(c) + static_cast<size_t>(d)) {
        return 0;
      }
      c_errmsg("Error reading from label services file", "lsread-read", 1);
      std::string msg = "    " + std::to_string(c + d) + " bytes requested, " +
                        std::to_string(got_c + got_d) + " bytes transferred";
      c_errmsg(msg.c_str(), "lsread-bytes", 1);
      return -1;
    }
    // Steps over the body of a record that is deleted or has another key, to reach the next
    // header.
    if (fseeko(fp, h.clen + h.dlen, SEEK_CUR) != 0)
      return -2;
  }
}

// Mode 0 closes the file, mode 2 closes and deletes it, and mode 1 rewrites it without its deleted
// records.
int c_lsclos(FILE *fp, const char *name, int mode) {
  if (mode == 0) {
    if (FCLOSE(fp) != 0) {
      c_errmsg("Error closing label services file", "lsclos-close", 1);
      return -1;
    }
    return 0;
  }
  if (mode == 2) {
    FCLOSE(fp);
    if (remove(name) != 0) {
      errmsg_fmt("lsclos-delete", "Error deleting label services file %s", name);
      return -1;
    }
    return 0;
  }
  if (mode != 1)
    return 0;

  // Compaction: copy every live record to <name>_temp, then put it in place.
  if (!fp || !name || fseeko(fp, 0, SEEK_SET) != 0) {
    c_errmsg("Error seeking in label services file", "lsclos-seek", 1);
    return -1;
  }
  // The copy sits beside the original, so the final rename stays within one directory.
  std::string temp = std::string(name) + "_temp";
  FILE *out = FOPEN(temp.c_str(), "wb");
  if (!out)
    return -1;
  int copied = 0;
  std::vector<char> body;
  for (;;) {
    char raw[LAS_HDR_SIZE];
    size_t got = fread(raw, 1, LAS_HDR_SIZE, fp);
    // Only an end of file exactly between two records is a normal end; a partial header fails the
    // test below.
    if (got == 0 && feof(fp))
      break;
    LsHeader h;
    // On a damaged record the copy is dropped and the original stays as it was.
    if (got != LAS_HDR_SIZE || !parse_header(raw, h) || !body_fits(fp, h)) {
      c_errmsg("Error reading header record from label services file", "lsclos-read", 1);
      fclose(out);
      remove(temp.c_str());
      return -1;
    }
    if (h.key == "DELETED") {
      if (fseeko(fp, h.clen + h.dlen, SEEK_CUR) != 0) {
        c_errmsg("Error seeking in label services file", "lsclos-seek", 1);
        fclose(out);
        remove(temp.c_str());
        return -1;
      }
      continue;
    }
    // The body is copied as raw bytes together with its raw header, so live records come out
    // unchanged.
    body.resize(static_cast<size_t>(h.clen + h.dlen));
    if (fread(body.data(), 1, body.size(), fp) != body.size()) {
      c_errmsg("Error reading header record from label services file", "lsclos-read", 1);
      fclose(out);
      remove(temp.c_str());
      return -1;
    }
    FWRITE(raw, 1, LAS_HDR_SIZE, out);
    if (!body.empty())
      FWRITE(body.data(), 1, body.size(), out);
    ++copied;
  }
  if (fclose(fp) != 0) {
    c_errmsg("Error closing label services file", "lsclos-close", 1);
    fclose(out);
    return -1;
  }
  // Closing flushes the copy. The original is removed only after this succeeds, so a failed
  // write-out does not cost the records.
  if (fclose(out) != 0) {
    errmsg_fmt("lsclos-close", "Error closing temporary file %s", temp);
    return -1;
  }
  if (remove(name) != 0) {
    errmsg_fmt("lsclos-delete", "Error deleting label services file %s", name);
    return -1;
  }
  // With no live records left, the outcome is no file at all instead of an empty one.
  if (copied == 0) {
    if (remove(temp.c_str()) != 0) {
      errmsg_fmt("lsclos-delete", "Error deleting label services file %s", name);
      return -1;
    }
    return 0;
  }
  // By now the records exist only in the temporary file, so it is kept if the rename fails.
  if (rename(temp.c_str(), name) != 0) {
    errmsg_fmt("lsclos-rename", "Error renaming file %s to %s", temp, name);
    return -1;
  }
  return 0;
}

// ---- number formats -----------------------------------------------------------

const char *c_getsys() {
  // A fixed answer, not a test of the host: the native form is taken to be little-endian IEEE.
  return "ieee-lil";
}

// The comparison is exact, including case and blanks. code may be null, and it is left alone when
// the name is unknown.
int c_sysset(const char *system, int *code) {
  if (!system)
    return -1;
  for (int i = 0; i < 5; ++i) {
    if (strcmp(system, kSystems[i]) == 0) {
      if (code)
        *code = i;
      return 0;
    }
  }
  return -1;
}

// Builds the description locally, so desc is untouched when the system is not supported. Both IEEE
// systems get the same converters; c_pxsys relies on that to see when a byte swap is enough.
int get_mach(int sys, las_mach_desc *desc) {
  las_mach_desc d{};
  d.code = sys;
  switch (sys) {
  case LAS_IEEE_STD:
    d.big_endian = 1;
    d.r4 = ieee_r4_conv;
    d.r8 = ieee_r8_conv;
    break;
  case LAS_IEEE_LIL:
    d.big_endian = 0;
    d.r4 = ieee_r4_conv;
    d.r8 = ieee_r8_conv;
    break;
  case LAS_IBM_MVS:
    d.big_endian = 1;
    d.r4 = ibm_r4_conv;
    d.r8 = ibm_r8_conv;
    break;
  case LAS_CRAY_UNICOS:
    d.big_endian = 1;
    d.r4 = cray_r4_err;
    d.r8 = cray_r8_conv;
    break;
  default: {
    std::string msg = "Input computer system <" + std::to_string(sys) + "> not supported";
    c_errmsg(msg.c_str(), "pxsys-badinsys", 1);
    return -1;
  }
  }
  if (desc)
    *desc = d;
  return 0;
}

// Converts count values in place from insys to the native format. Returns -1 for an unsupported
// system or data type.
int c_pxsys(int insys, unsigned char *buf, int dtype, int count) {
  int outsys = LAS_IEEE_LIL;
  c_sysset(c_getsys(), &outsys);
  if (insys != g_last_in || outsys != g_last_out) {
    las_mach_desc in{}, out{};
    if (get_mach(insys, &in) != 0)
      return -1;
    if (get_mach(outsys, &out) != 0)
      return -1;
    // Stored only after both lookups succeed, so a failed call leaves the earlier pair usable.
    g_in_desc = in;
    g_out_desc = out;
    g_last_in = insys;
    g_last_out = outsys;
  }
  if (count < 0)
    count = 0;
  bool swap = g_in_desc.big_endian != g_out_desc.big_endian;
  switch (dtype) {
  case LAS_PX_BYTE:
  case LAS_PX_NONE:
    return 0;
  case LAS_PX_I2:
    if (swap)
      c_pxswap(buf, count, 2);
    return 0;
  case LAS_PX_I4:
    if (swap)
      c_pxswap(buf, count, 4);
    return 0;
  case LAS_PX_R4:
  case LAS_PX_R8: {
    int size = dtype == LAS_PX_R4 ? 4 : 8;
    las_conv_fn in_fn = size == 4 ? g_in_desc.r4 : g_in_desc.r8;
    las_conv_fn out_fn = size == 4 ? g_out_desc.r4 : g_out_desc.r8;
    // Differing converters mean a different number format, not just another byte order. From
    // "ieee-std" the functions are equal and a swap does the work; from "ibm-mvs" they differ and
    // the values are decoded.
    if (in_fn != out_fn) {
      // IBM and Cray values: the decoders read the original big-endian
      // bytes and store native values, so no swap goes before them.
      in_fn(buf, count);
    } else if (swap) {
      c_pxswap(buf, count, size);
    }
    return 0;
  }
  default: {
    std::string msg = "Invalid data type, dtype = " + std::to_string(dtype);
    c_errmsg(msg.c_str(), "pxsys-badtype", 1);
    return -1;
  }
  }
}

int c_pxswap(unsigned char *buf, int count, int size) {
  if (size == 1)
    return 0;
  // Severity -1 makes c_errmsg end the program for an odd size above 1.
  if (size % 2 != 0) {
    c_errmsg("Odd number of bytes per entity specified", "pxswap-oddnum", -1);
    return -1;
  }
  for (int i = 0; i < count; ++i)
    std::reverse(buf + i * size, buf + (i + 1) * size);
  return 0;
}

// Decodes big-endian IEEE floats into native ones in place. The value is (f + 2^23) * 2^(e - 150),
// where 150 is the bias 127 plus 23 fraction bits: 0x3FC00000 has e = 127 and f = 2^22, giving
// 1.5. Exponent 0, which covers zero and denormals, becomes 0.
void ieee_r4_conv(unsigned char *buf, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char *p = buf + 4 * i;
    uint32_t v = static_cast<uint32_t>(load_be(p, 4));
    uint32_t e = (v >> 23) & 0xff;
    uint32_t f = v & 0x7fffff;
    float r = 0.0f;
    if (e != 0) {
      r = std::ldexp(static_cast<float>(f + 0x800000u), static_cast<int>(e) - 150);
      if (v >> 31)
        r = -r;
    }
    memcpy(p, &r, 4);
  }
}

// The same method with 52 fraction bits, so the exponent offset is 1023 + 52 = 1075.
void ieee_r8_conv(unsigned char *buf, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char *p = buf + 8 * i;
    uint64_t v = load_be(p, 8);
    uint64_t e = (v >> 52) & 0x7ff;
    uint64_t f = v & 0xfffffffffffffull;
    double r = 0.0;
    if (e != 0) {
      r = std::ldexp(static_cast<double>(f + (1ull << 52)), static_cast<int>(e) - 1075);
      if (v >> 63)
        r = -r;
    }
    memcpy(p, &r, 8);
  }
}

// IBM floats have a base-16 exponent with bias 64 and a 24-bit fraction without a hidden bit.
// 0x41100000 has x = 65 and F = 2^20, so the value is 2^20 * 2^(-24 + 4) = 1.
void ibm_r4_conv(unsigned char *buf, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char *p = buf + 4 * i;
    uint32_t v = static_cast<uint32_t>(load_be(p, 4));
    int x = static_cast<int>((v >> 24) & 0x7f);
    uint32_t F = v & 0xffffff;
    double r = 0.0;
    if (!(x == 0 && F == 0)) {
      r = std::ldexp(static_cast<double>(F), -24 + 4 * (x - 64));
      if (v >> 31)
        r = -r;
    }
    float out = static_cast<float>(r);
    memcpy(p, &out, 4);
  }
}

// As ibm_r4_conv, but with a 56-bit fraction. A double keeps 53 bits, so the lowest ones may be
// rounded.
void ibm_r8_conv(unsigned char *buf, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char *p = buf + 8 * i;
    uint64_t v = load_be(p, 8);
    int x = static_cast<int>((v >> 56) & 0x7f);
    uint64_t F = v & 0xffffffffffffffull;
    double r = 0.0;
    // The mask leaves out the sign bit, so a negative zero is stored as plain 0.
    if ((v & 0x7fffffffffffffffull) != 0) {
      r = std::ldexp(static_cast<double>(F), -56 + 4 * (x - 64));
      if (v >> 63)
        r = -r;
    }
    memcpy(p, &r, 8);
  }
}

// Cray words have a 15-bit exponent with bias 16384 and a 48-bit fraction without a hidden bit: x
// = 16385 with F = 2^47 gives 2^47 * 2^(-48 + 1) = 1. The exponent reaches beyond a double, so
// ldexp may return infinity or 0.
void cray_r8_conv(unsigned char *buf, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char *p = buf + 8 * i;
    uint64_t v = load_be(p, 8);
    int x = static_cast<int>((v >> 48) & 0x7fff);
    uint64_t F = v & 0xffffffffffffull;
    double r = 0.0;
    if (v != 0) {
      r = std::ldexp(static_cast<double>(F), -48 + (x - 16384));
      if (v >> 63)
        r = -r;
    }
    memcpy(p, &r, 8);
  }
}

// Fills the 32-bit slot of the Cray description; severity -1 ends the program if a conversion gets
// here.
void cray_r4_err(unsigned char *, int) {
  c_errmsg("ERROR! Cray had no 32-bit type!\n", "pxsys", -1);
}

// Reads 4-byte big-endian integers: 00 00 01 02 gives 258. int2byteArr is the inverse.
void byte2intArr(const unsigned char *bytes, int32_t *ints, int count) {
  for (int i = 0; i < count; ++i) {
    ints[i] = static_cast<int32_t>(static_cast<uint32_t>(load_be(bytes + 4 * i, 4)));
  }
}

void int2byteArr(const int32_t *ints, unsigned char *bytes, int count) {
  for (int i = 0; i < count; ++i) {
    // Working on the unsigned value keeps sign bits out of the shifts.
    uint32_t v = static_cast<uint32_t>(ints[i]);
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<unsigned char>(v >> (24 - 8 * b));
  }
}

// ---- texts and messages -------------------------------------------------------

char *squeeze(const char *text, int n) {
  // Takes at most n characters, stopping at an earlier NUL, so the text need not be terminated.
  // Null text or an n of 0 or less gives an empty string.
  size_t len = 0;
  if (text && n > 0) {
    while (len < static_cast<size_t>(n) && text[len] != '\0')
      ++len;
  }
  while (len > 0 && text[len - 1] == ' ')
    --len;
  // The caller owns the returned copy and has to free it.
  char *out = static_cast<char *>(MALLOC(len + 1));
  if (len)
    memcpy(out, text, len);
  out[len] = '\0';
  return out;
}

// Changes A to Z only, in place and whatever the locale, and stops at the terminator even when
// length is larger.
void c_up2low(char *text, int length) {
  if (!text)
    return;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z')
      text[i] = static_cast<char>(c - 'A' + 'a');
  }
}

// Prints the message in lines that each start with the key. The room for text is 77 less the key
// length, so the 11 characters of "lsread-read" leave 66.
void print_mes(const char *message, const char *key) {
  std::string_view rest(message ? message : "");
  const char *k = key ? key : "";
  // Very long keys still leave room for a few characters a line.
  int width = std::max(77 - static_cast<int>(strlen(k)), 10);
  size_t w = static_cast<size_t>(width);
  // The test comes last, so an empty message still prints one line with its key.
  do {
    size_t take = rest.size();
    if (rest.size() > w) {
      size_t brk = std::string_view::npos;
      // Searches backwards for the last blank that fits; index w exists because the rest is longer
      // than w.
      for (size_t i = w; i > 0; --i) {
        if (isspace(static_cast<unsigned char>(rest[i]))) {
          brk = i;
          break;
        }
      }
      if (brk == std::string_view::npos) {
        // Without a blank, a path is broken after a separator instead; failing that, the line is
        // cut after w + 1 characters.
        for (size_t i = w + 1; i-- > 0;) {
          if (rest[i] == '/' || rest[i] == '.' || rest[i] == ']') {
            brk = i;
            break;
          }
        }
      }
      if (brk == std::string_view::npos)
        brk = w;
      // The break character stays on this line, so the next one starts with the character after
      // it.
      take = brk + 1;
    }
    printf("\r[%s] %.*s\n", k, static_cast<int>(take), rest.data());
    rest.remove_prefix(take);
  } while (!rest.empty());
  fflush(stdout);
}

// Prints a message and, unless severity is positive, ends the program: callers that want to go on
// pass 1. An empty key replaces the message with a general text, and a key starting with a blank
// picks its label by severity.
void c_errmsg(const char *message, const char *key, int severity) {
  const char *k = key ? key : "";
  if (k[0] == '\0') {
    if (severity > 0) {
      print_mes("Non-fatal error encountered.", "ERROR-NONFATAL");
      return;
    }
    print_mes("Fatal error encountered.", "ERROR-FATAL");
    exit(-1);
  }
  if (k[0] == ' ') {
    print_mes(message, severity > 0 ? "informational" : "general-error");
  } else if (strcmp(k, "unix") == 0 || strcmp(k, "UNIX") == 0 || strcmp(k, "vms") == 0 ||
             strcmp(k, "VMS") == 0) {
    // For these keys severity is printed as the system's error code and the message is not used.
    bool unix_key = k[0] == 'u' || k[0] == 'U';
    std::string text = std::string(unix_key ? " UNIX " : " VMS ") + " error code " +
                       std::to_string(severity) + ".";
    print_mes(text.c_str(), unix_key ? "ERROR-UNIX" : "ERROR-VMS");
  } else {
    print_mes(message, k);
  }
  if (severity > 0)
    return;
  exit(-1);
}
