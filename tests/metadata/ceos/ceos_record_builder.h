#ifndef QOR_TESTS_CEOS_RECORD_BUILDER_H
#define QOR_TESTS_CEOS_RECORD_BUILDER_H

// Builds CEOS records for tests byte by byte: text fields placed by position
// (positions count from 0 at the first header byte) into a zero-filled buffer
// of at least 16920 bytes, the size the record getters hand out. Fields are
// written as a producer writes them (A left-justified, I right-justified,
// F as decimal text), never by the system's own encoder.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class CeosRecordBuilder {
public:
  static constexpr std::size_t kMinBuffer = 16920;

  // A record of `length` bytes (written big-endian into bytes 8-11; 0 leaves
  // the header length unset) and record type code `type` (byte 5). The
  // buffer is at least `buffer_size` bytes and never less than the length.
  explicit CeosRecordBuilder(std::size_t length = 0, int type = 0,
                             std::size_t buffer_size = kMinBuffer)
      : buf_(std::max({buffer_size, length, std::size_t{12}}), 0) {
    set_length(length);
    buf_[5] = static_cast<unsigned char>(type);
  }

  void set_length(std::size_t length) {
    buf_[8] = static_cast<unsigned char>(length >> 24);
    buf_[9] = static_cast<unsigned char>(length >> 16);
    buf_[10] = static_cast<unsigned char>(length >> 8);
    buf_[11] = static_cast<unsigned char>(length);
  }

  // An field: text left-justified, blank-padded to the width.
  CeosRecordBuilder &A(std::size_t pos, std::size_t width, const std::string &text) {
    if (text.size() > width)
      throw std::invalid_argument("text longer than its field: " + text);
    std::string field = text + std::string(width - text.size(), ' ');
    return raw(pos, field);
  }

  // In field: decimal integer right-justified, blank-padded in front.
  CeosRecordBuilder &I(std::size_t pos, std::size_t width, long long value) {
    return right(pos, width, std::to_string(value));
  }

  // Fn field: the value as fixed-point decimal text with `decimals` digits,
  // right-justified.
  CeosRecordBuilder &F(std::size_t pos, std::size_t width, double value, int decimals = 6) {
    char text[128];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return right(pos, width, text);
  }

  // Text placed right-justified (an F field written in exponent form, say).
  CeosRecordBuilder &right(std::size_t pos, std::size_t width, const std::string &text) {
    if (text.size() > width)
      throw std::invalid_argument("number longer than its field: " + text);
    return raw(pos, std::string(width - text.size(), ' ') + text);
  }

  // Bytes exactly as given.
  CeosRecordBuilder &raw(std::size_t pos, const std::string &bytes) {
    if (pos + bytes.size() > buf_.size())
      throw std::out_of_range("field beyond the record buffer");
    std::memcpy(buf_.data() + pos, bytes.data(), bytes.size());
    return *this;
  }

  CeosRecordBuilder &fill(std::size_t pos, std::size_t count, unsigned char byte) {
    if (pos + count > buf_.size())
      throw std::out_of_range("fill beyond the record buffer");
    std::memset(buf_.data() + pos, byte, count);
    return *this;
  }

  // The bytes of a field, for checking what an encoder wrote.
  std::string text(std::size_t pos, std::size_t width) const {
    return std::string(reinterpret_cast<const char *>(buf_.data() + pos), width);
  }

  unsigned char *data() { return buf_.data(); }
  std::size_t size() const { return buf_.size(); }
  std::vector<unsigned char> &bytes() { return buf_; }

private:
  std::vector<unsigned char> buf_;
};

#endif // QOR_TESTS_CEOS_RECORD_BUILDER_H
