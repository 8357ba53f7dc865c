// AVNIR-2 band telemetry: transfer records, the payload byte stream, frame
// headers with their time stamps, and cutting frames out of the stream.

#include "import_avnir.h"

#include "avnir2_internal.h"
#include "qor.h"

#include <algorithm>
#include <utility>

namespace qor_avnir {

// ---- records ----------------------------------------------------------------------------

RecordSource::RecordSource(std::vector<std::string> chunk_paths) : paths_(std::move(chunk_paths)) {}

// paths_ stays empty, which is how next tells bytes in memory from chunk files.
RecordSource::RecordSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

RecordSource::~RecordSource() {
  FCLOSE(current_);
}

// Index 0 is the first byte or the first chunk, depending on the kind of source.
void RecordSource::rewind() {
  FCLOSE(current_);
  current_ = nullptr;
  index_ = 0;
}

// Fills record with the next whole record, or returns false at the end. index_ is a byte offset
// for bytes in memory and a chunk number for files. A record is never put together from two
// chunks.
bool RecordSource::next(std::uint8_t *record) {
  if (paths_.empty()) {
    if (index_ + kRecordSize > bytes_.size())
      return false;
    std::copy_n(bytes_.data() + index_, kRecordSize, record);
    index_ += kRecordSize;
    return true;
  }
  while (true) {
    if (!current_) {
      if (index_ >= paths_.size())
        return false;
      current_ = FOPEN(paths_[index_].c_str(), "rb");
    }
    const std::size_t got = FREAD_CHECKED(record, 1, kRecordSize, current_, 1);
    if (got == static_cast<std::size_t>(kRecordSize))
      return true;
    // End of this chunk (a short last record is dropped): on to the next.
    FCLOSE(current_);
    current_ = nullptr;
    ++index_;
  }
}

void BandReader::restart() {
  source->rewind();
  // Marks the buffered record as used up, so the next byte read loads a new one.
  position = kRecordSize;
  // The first record would be compared with counter 0, so the searches that follow a restart
  // ignore continuity.
  last_counter = 0;
  ended = false;
  continuity = true;
  header_length = 0;
  valid = false;
  frame_time = 0;
}

// ---- payload bytes ----------------------------------------------------------------------

bool fread_avnir_tstream(BandReader &r, bool ignore_continuity, std::uint8_t *byte) {
  *byte = 0;
  if (r.position < kRecordSize) {
    *byte = r.record[r.position++];
    return true;
  }
  // Once set, ended stays set until restart, and the source is not asked again.
  if (r.ended || !r.source->next(r.record.data())) {
    r.ended = true;
    r.continuity = false;
    return false;
  }
  const std::uint32_t counter = record_counter(r.record.data());
  const bool continues = ignore_continuity || counter_follows(counter, r.last_counter);
  // Updated on a gap too, so the next record is compared with this one and a single loss is
  // reported once.
  r.last_counter = counter;
  r.continuity = continues;
  // position has not moved, so this record's payload is passed over and the next call loads
  // another record.
  if (!continues)
    return false;
  *byte = r.record[kPayloadOffset];
  r.position = kPayloadOffset + 1;
  return true;
}

// ---- frames -----------------------------------------------------------------------------

void validate_avnir_SOI_and_get_frame_time(BandReader &r, bool ignore_continuity,
                                           bool first_frame) {
  r.valid = false;
  r.frame_time = 0;
  r.header_length = 2;
  // Keeps header_length one past the last byte stored, the bound read_write_avnir_jpeg_frame works
  // with.
  auto read_at = [&](int offset) {
    std::uint8_t b;
    if (!fread_avnir_tstream(r, ignore_continuity, &b))
      return false;
    r.header[offset] = b;
    r.header_length = offset + 1;
    return true;
  };
  auto &h = r.header;
  for (int offset = 2; offset < 34; ++offset) {
    if (!read_at(offset))
      return;
    // Each byte is checked as soon as it arrives, so a chance FF D8 pair uses up little of the
    // stream.
    const bool bad = (offset == 3 && h[3] != 0xC0 && h[3] != 0xC3) ||
                     (offset == 22 && h[22] != 0xFF) || (offset == 23 && h[23] != 0xE0) ||
                     (offset == 26 && (h[26] & 0x02) != 0);
    if (bad)
      return;
  }
  // Three bytes of seconds and two of line periods, high byte first: 01 51 80 is 86400 seconds,
  // and 01 00 adds 256 times kLineTime.
  const unsigned seconds = (unsigned{h[29]} << 16) | (unsigned{h[30]} << 8) | unsigned{h[31]};
  const unsigned lines = (unsigned{h[32]} << 8) | unsigned{h[33]};
  const double t = seconds + lines * kLineTime;
  // Times are judged against the last accepted frame; the first frame has nothing to be compared
  // with.
  if (!first_frame && (t < r.last_accepted - kEarlyTolerance || t > r.last_accepted + kFrameWindow))
    return;
  if (t > 0) {
    for (int offset = 34; offset < kHeaderSize; ++offset) {
      if (!read_at(offset))
        return;
      // Stops right behind the start-of-scan marker, so the next stream byte is the first one
      // after it.
      if (h[offset - 1] == 0xFF && h[offset] == 0xDA)
        break;
    }
  }
  r.valid = true;
  r.frame_time = t;
  // Set only on acceptance, so a rejected header cannot shift the time window.
  r.last_accepted = t;
}

// Moves to the next acceptable frame header. The return value only tells whether the telemetry has
// ended; whether a frame was found is in r.valid. With first_frame set or target 0, the first
// valid header is taken. Otherwise its time must lie in the window around target, and limit counts
// only frames at or after the window's start.
bool find_next_avnir_SOI(BandReader &r, double target, int limit, bool ignore_continuity,
                         bool first_frame) {
  r.valid = false;
  r.frame_time = 0;
  if (limit < 1)
    limit = 1000000;
  const double window_start = target - kEarlyTolerance;
  const double window_end = target + kTargetWindow + kEarlyTolerance;
  int counted = 0;
  while (!r.ended && counted < limit) {
    std::uint8_t previous = 0, b = 0;
    bool found = false;
    while (!found) {
      if (!fread_avnir_tstream(r, ignore_continuity, &b)) {
        if (r.ended)
          break;
        // Keeps an FF from before a gap from pairing with a D8 after it.
        previous = 0;
        continue;
      }
      found = previous == 0xFF && b == 0xD8;
      previous = b;
    }
    if (!found)
      break;
    r.header[0] = 0xFF;
    r.header[1] = 0xD8;
    validate_avnir_SOI_and_get_frame_time(r, ignore_continuity, first_frame);
    if (!r.valid)
      continue;
    if (first_frame || target == 0)
      return r.ended;
    if (r.frame_time >= window_start) {
      ++counted;
      if (r.frame_time <= window_end)
        return r.ended;
    }
    // A valid header outside the window must not look like a find if the loop ends here.
    r.valid = false;
    r.frame_time = 0;
  }
  r.valid = false;
  r.frame_time = 0;
  return r.ended;
}

// Rebuilds the JPEG from the stored header and the rest of the scan. The stream must still stand
// where the header search left it, so nothing may read from r in between. On false, jpeg may hold
// part of a frame.
bool read_write_avnir_jpeg_frame(BandReader &r, std::vector<std::uint8_t> &jpeg,
                                 bool ignore_continuity) {
  jpeg.clear();
  const auto &h = r.header;
  const int n = r.header_length;
  jpeg.push_back(h[0]);
  jpeg.push_back(h[1]);
  // Header segments up to the start of scan; the application segments
  // (time stamps) are left out.
  int i = 2;
  bool start_of_scan = false;
  while (i < n && !start_of_scan) {
    if (h[i] != 0xFF) {
      jpeg.push_back(h[i++]);
      continue;
    }
    if (i + 1 >= n)
      return false;
    const std::uint8_t code = h[i + 1];
    if (code == 0xDA) {
      jpeg.push_back(0xFF);
      jpeg.push_back(0xDA);
      start_of_scan = true;
      break;
    }
    if (i + 3 >= n)
      return false;
    // The length counts its own two bytes but not the marker: FF C4 00 1F gives 31, so the next
    // segment starts 33 bytes after i.
    const int length = (h[i + 2] << 8) | h[i + 3];
    const int end = i + 2 + length;
    if (length < 2 || end > n)
      return false;
    if (code != 0xE0 && code != 0xF0)
      jpeg.insert(jpeg.end(), h.begin() + i, h.begin() + end);
    i = end;
  }
  if (!start_of_scan)
    return false;

  // The rest of the scan from the stream, to the end-of-image marker.
  std::uint8_t b;
  // The size limit ends the copying when no end-of-image marker turns up.
  while (jpeg.size() < kMaxFrameBytes) {
    if (!fread_avnir_tstream(r, ignore_continuity, &b))
      return false;
    jpeg.push_back(b);
    if (b != 0xFF)
      continue;
    // An FF in the scan data is read together with the byte after it: FF 00 is data and FF D9 ends
    // the image.
    if (!fread_avnir_tstream(r, ignore_continuity, &b))
      return false;
    jpeg.push_back(b);
    if (b == 0xD9)
      return true;
  }
  return false;
}

} // namespace qor_avnir

// Reads one record and returns its payload as new memory for the caller to free, or null without a
// file or a whole record. After a gap the payload is still returned, with *continues at 0.
unsigned char *get_avnir_data_line(FILE *telemetry, std::uint32_t previous_counter, int *length,
                                   std::uint32_t *counter, int *continues,
                                   std::int64_t *missing_bytes) {
  using namespace qor_avnir;
  *length = 0;
  *counter = 0;
  *continues = 0;
  *missing_bytes = 0;
  std::array<std::uint8_t, kRecordSize> record{};
  if (!telemetry || FREAD_CHECKED(record.data(), 1, kRecordSize, telemetry, 1) !=
                        static_cast<std::size_t>(kRecordSize))
    return nullptr;
  *counter = record_counter(record.data());
  *continues = counter_follows(*counter, previous_counter) ? 1 : 0;
  // From counter 5 to 9 three records are lost. From 0xFFFFFF to 1 the mask gives one, the record
  // numbered 0.
  if (!*continues) {
    // Records lost between the two counters (which wrap after 2^24 - 1).
    const std::uint32_t lost = (*counter - previous_counter - 1) & 0xFFFFFFu;
    *missing_bytes = static_cast<std::int64_t>(lost) * kPayloadSize;
  }
  auto *payload = static_cast<unsigned char *>(MALLOC(kPayloadSize));
  std::copy_n(record.data() + kPayloadOffset, kPayloadSize, payload);
  *length = kPayloadSize;
  return payload;
}
