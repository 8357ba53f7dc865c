// ALOS AVNIR-2 level-0 telemetry: the pieces of the importer that read the
// transfer records of one band, find the time-stamped JPEG frames in them,
// cut the frames out and decode them into 7100-sample lines.
#ifndef QOR_IMPORT_AVNIR2_INTERNAL_H
#define QOR_IMPORT_AVNIR2_INTERNAL_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace qor_avnir {

constexpr int kRecordSize = 1100;     // transfer record
constexpr int kPayloadOffset = 6;     // first payload byte of a record
constexpr int kHeaderSize = 256;      // frame header, start of image to start of scan
constexpr int kLineSamples = 7100;    // samples of an output line
constexpr int kFrameLines = 16;       // lines of a usual frame, and of a missing one
constexpr int kMinRowSamples = 7138;  // a decoded row must reach sample 3588 + 3549
constexpr double kLineTime = 0.00148; // seconds per line of the frame's line count
constexpr double kEarlyTolerance = 0.01184;
constexpr double kFrameWindow = 0.0744399744; // largest step from one frame to the next
constexpr double kTargetWindow = 0.0625999744;
// A frame is a few tens of kilobytes; a stream that shows no end-of-image
// marker within this many bytes does not hold a frame there.
constexpr std::size_t kMaxFrameBytes = std::size_t{4} << 20;

constexpr int kPayloadSize = kRecordSize - kPayloadOffset;

// The 24-bit big-endian counter of a transfer record (bytes 2-4).
inline std::uint32_t record_counter(const std::uint8_t *record) {
  return (std::uint32_t{record[2]} << 16) | (std::uint32_t{record[3]} << 8) |
         std::uint32_t{record[4]};
}

// Whether a record counter follows the previous one; the counter is 24 bits
// wide and wraps.
inline bool counter_follows(std::uint32_t counter, std::uint32_t previous) {
  return counter == ((previous + 1) & 0xFFFFFFu);
}

// One chunk file of a band and its number.
struct ChunkFile {
  std::string path;
  long long number = 0;
};

// Chunk files of a band folder and their numbers, in the folder's order;
// ends the process when the folder holds a regular file that is not a chunk
// or a chunk name has no usable number.
std::vector<ChunkFile> get_jaxa_L0_files(const std::string &folder);

// The whole transfer records of a band, chunk after chunk (a short record at
// the end of a chunk is dropped), from files or from memory.
class RecordSource {
public:
  explicit RecordSource(std::vector<std::string> chunk_paths);
  explicit RecordSource(std::span<const std::uint8_t> bytes);
  ~RecordSource();
  RecordSource(const RecordSource &) = delete;
  RecordSource &operator=(const RecordSource &) = delete;

  // The next record into `record`; false at the end.
  bool next(std::uint8_t *record);
  // Back to the first record.
  void rewind();

private:
  std::vector<std::string> paths_;
  std::span<const std::uint8_t> bytes_;
  std::size_t index_ = 0; // chunk index, or byte offset in memory
  FILE *current_ = nullptr;
};

// The reading state of one band. The last accepted frame time carries over
// from one pass over the telemetry to the next; the rest starts again with
// `restart`.
struct BandReader {
  explicit BandReader(RecordSource &source) : source(&source) {}
  void restart();

  RecordSource *source;
  std::array<std::uint8_t, kRecordSize> record{};
  int position = kRecordSize; // next byte of `record` to deliver
  std::uint32_t last_counter = 0;
  bool ended = false;     // the telemetry has no more records
  bool continuity = true; // the last record read continued the stream
  std::array<std::uint8_t, kHeaderSize> header{};
  int header_length = 0; // bytes of `header` that belong to the last frame found
  bool valid = false;    // the last search took a frame
  double frame_time = 0; // its time, seconds
  double last_accepted = 0;
};

// One payload byte; false (and 0) when the telemetry ended or the next
// record does not follow the last one (unless continuity is ignored).
bool fread_avnir_tstream(BandReader &reader, bool ignore_continuity, std::uint8_t *byte);

// Reads and checks the frame header after a start-of-image marker (already
// in header[0..1]): start-of-frame code, application segment, its flags and
// time stamp; unless `first_frame`, the time must follow the band's last
// accepted frame. Sets reader.valid and reader.frame_time.
void validate_avnir_SOI_and_get_frame_time(BandReader &reader, bool ignore_continuity,
                                           bool first_frame);

// Finds the next acceptable frame: the first valid one with `first_frame` or
// no target time (target 0), else one within the window of the target time,
// giving up after `limit` frames at or after the window start (limit < 1: no
// practical limit). Returns whether the telemetry has ended.
bool find_next_avnir_SOI(BandReader &reader, double target, int limit, bool ignore_continuity,
                         bool first_frame);

// Cuts the frame found last out of the stream: its header without the
// application segments, then the coded data up to and including the
// end-of-image marker, continuity required unless `ignore_continuity`.
// False when the frame is broken.
bool read_write_avnir_jpeg_frame(BandReader &reader, std::vector<std::uint8_t> &jpeg,
                                 bool ignore_continuity = false);

// Count of decoding errors of one import; the import ends on the 2001st.
struct DecodeState {
  int error_count = 0;
};

// Appends the frame's lines (7100 bytes each) to `out`: its decoded rows
// rearranged, however many the frame holds, or 16 zero lines for a frame
// that is missing, broken, too narrow, or whose header gives more lines
// than its bytes can hold. Returns the number of lines appended.
int import_avnir_frame_jpeg_to_img(DecodeState &state, const std::vector<std::uint8_t> *jpeg,
                                   FILE *out);

// Output line of a decoded row: sample 2k from row sample 12 + k, sample
// 2k + 1 from row sample 3588 + k.
void rearrange_avnir_row(const std::uint8_t *row, std::uint8_t *line);

} // namespace qor_avnir

#endif // QOR_IMPORT_AVNIR2_INTERNAL_H
