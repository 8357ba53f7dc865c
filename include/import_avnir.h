#ifndef QOR_IMPORT_AVNIR_H
#define QOR_IMPORT_AVNIR_H

// Import of ALOS AVNIR-2 level-0 deliveries into the internal format.

#include <cstdint>
#include <cstdio>

// inBaseName is the delivery folder, holding one sub-folder per band ("45"
// blue, "46" green, "47" red, "48" near infrared) of chunk files named
// "AL_AV2_4x..." and numbered after their last '_'. Writes outBaseName with
// ".img" (byte bands "01", "02", "03", "04" of the bands found, 7100 samples
// per line, cut to the shortest band) and ".meta". Scratch files live in a
// folder of their own in the temporary directory. Every failure ends the
// process with a message.
void import_jaxa_L0(const char *inBaseName, const char *outBaseName);

// One chunk file of a band folder and its number (the decimal digits after
// the last '_' of its path).
struct avnir_chunk_file {
  const char *path;
  long long key;
};
// qsort order of chunk files: ascending number, paths of one number in the
// order of their texts.
int compare_file_key(const void *a, const void *b);

// The chunk files of the four band folders (red "47", green "46", blue "45",
// near infrared "48"): their counts and the lists of their paths in chunk
// order, each a new array of new texts ending in a null entry
// (free_avnir_chunk_names). A folder holding a regular file that is not a
// chunk ("Not enough VCID file chunks found!"), or a chunk whose name has no
// usable number, ends the process.
void get_avnir_chunk_names(const char *red_dir, const char *green_dir, const char *blue_dir,
                           const char *nir_dir, int *red_count, int *green_count, int *blue_count,
                           int *nir_count, char ***red_chunks, char ***green_chunks,
                           char ***blue_chunks, char ***nir_chunks);
void free_avnir_chunk_names(char **red_chunks, char **green_chunks, char **blue_chunks,
                            char **nir_chunks);

// Writes one band's telemetry file: the whole 1100-byte transfer records of
// its chunks in the order given (a short record at the end of a chunk is
// dropped).
void concat_avnir_band_chunks(int chunk_count, char **chunk_paths, const char *telemetry_file,
                              const char *band_name);

// Imports the bands of the chunk lists into img_name (written under a
// temporary name and moved into place when complete): telemetry files and
// band rasters in a scratch folder of its own in the temporary directory
// (removed afterwards, also through a fatal error), frames synchronised on
// their time stamps and decoded in lockstep, the present bands joined in the
// order blue, green, red, near infrared and cut to the shortest. Returns
// that common line count (also in the four line counts), the band list
// ("01,02,03,04" of the bands present, a new text, FREE) and the band count;
// unused_flag is not used. No band with frames at the common start time ends
// the process.
int import_jaxa_L0_avnir_bands(int *red_lines, int *green_lines, int *blue_lines, int *nir_lines,
                               char **red_chunks, char **green_chunks, char **blue_chunks,
                               char **nir_chunks, int red_count, int green_count, int blue_count,
                               int nir_count, char **band_list, int *band_count, int unused_flag,
                               const char *img_name);

// One 1100-byte transfer record of a telemetry stream: its 1094-byte payload
// as a new buffer (FREE) with *length 1094, its 24-bit counter, whether the
// counter follows `previous_counter` and, when it does not, the number of
// payload bytes of the records missing between them. At the end of the
// stream (no whole record left): null, *length 0.
unsigned char *get_avnir_data_line(FILE *telemetry, std::uint32_t previous_counter, int *length,
                                   std::uint32_t *counter, int *continues,
                                   std::int64_t *missing_bytes);

// The reading state of one band's telemetry and the decoding error count of
// an import (the importer's own types).
namespace qor_avnir {
struct BandReader;
struct DecodeState;
} // namespace qor_avnir

// Appends the frame found last in a band's telemetry to the band raster:
// when a frame was found and its stream continues, the frame is cut out of
// the stream (continuity of its coded data required unless
// ignore_continuity), written alone to frame_file and decoded from it;
// otherwise, or when the frame is broken, 16 zero lines. Returns the number
// of 7100-byte lines appended.
int write_avnir_frame(qor_avnir::BandReader &reader, qor_avnir::DecodeState &state, int frame_found,
                      int stream_continues, int ignore_continuity, const char *frame_file,
                      FILE *band_raster);

// Joins rasters of `line_bytes` bytes a line, file after file, into
// out_file (written under a temporary name and moved into place when
// complete), each cut to the smallest whole line count of them all, which is
// returned (2147483647 for no file, which gives an empty file). A file that
// runs short ends the process.
int concat_img_files(const char *const *files, int file_count, int line_bytes,
                     const char *out_file);

#endif // QOR_IMPORT_AVNIR_H
