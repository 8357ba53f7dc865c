// Decoding one AVNIR-2 JPEG frame into 7100-sample lines.
//
// libjpeg reports a fatal decoding error through a callback that must not
// return; jpeg_error_handler jumps back into decode_frame. Between the jump's
// set-up and the jump there is C code only (no object with a destructor), so
// the jump skips nothing that needs cleaning up.

#include "import_avnir.h"

#include "avnir2_internal.h"
#include "qor.h"

#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace qor_avnir {

namespace {

struct ErrorManager {
  jpeg_error_mgr base; // first, so that libjpeg's pointer is also ours
  std::jmp_buf jump;
};

enum class Decoded { whole, failed, narrow, multi_component, too_high };

// Whether a frame of `size` bytes can hold the lines its header gives. A
// frame is usually 16 lines, but a header may give any height, and libjpeg
// decodes a scan that ends early into made-up rows, as many as the header
// asks: a height is believed only as far as the coded data can carry it.
// Every 8 x 8 block of a sequential Huffman scan takes at least two bits
// (a DC code and an end-of-block code); the frame's other bytes are counted
// as coded data too. Heights up to 16 lines always pass.
bool height_fits_frame(JDIMENSION width, JDIMENSION height, unsigned long size) {
  if (height <= static_cast<JDIMENSION>(kFrameLines))
    return true;
  const unsigned long long blocks = ((static_cast<unsigned long long>(width) + 7) / 8) *
                                    ((static_cast<unsigned long long>(height) + 7) / 8);
  return 2 * blocks <= 8ull * size;
}

// libjpeg's fatal-error callback: the library's message between line ends on
// the error stream, then back to decode_frame.
void jpeg_error_handler(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  std::fprintf(stderr, "\n%s\n", message);
  std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Decodes the frame and appends its rearranged rows to `out`, as many as
// the frame is high; *lines counts the rows written (also when decoding
// fails half-way), *width is the decoded row length. A header that gives
// more lines than the frame's bytes can carry is refused before anything is
// decoded (*lines is that height).
Decoded decode_frame(const unsigned char *data, unsigned long size, unsigned char *line, FILE *out,
                     int *lines, int *width) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  volatile int written = 0;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_error_handler;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *lines = written;
    return Decoded::failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components != 1) {
    jpeg_destroy_decompress(&cinfo);
    *lines = 0;
    return Decoded::multi_component;
  }
  if (!height_fits_frame(cinfo.image_width, cinfo.image_height, size)) {
    *lines = static_cast<int>(cinfo.image_height);
    *width = static_cast<int>(cinfo.image_width);
    jpeg_destroy_decompress(&cinfo);
    return Decoded::too_high;
  }
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  if (cinfo.output_width < static_cast<JDIMENSION>(kMinRowSamples)) {
    jpeg_destroy_decompress(&cinfo);
    *lines = 0;
    return Decoded::narrow;
  }
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
      break;
    rearrange_avnir_row(row[0], line);
    FWRITE(line, 1, kLineSamples, out);
    written = written + 1;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *lines = written;
  return Decoded::whole;
}

int write_zero_frame(FILE *out) {
  static const std::array<std::uint8_t, kLineSamples> zeros{};
  for (int i = 0; i < kFrameLines; ++i)
    FWRITE(zeros.data(), 1, zeros.size(), out);
  return kFrameLines;
}

} // namespace

void rearrange_avnir_row(const std::uint8_t *row, std::uint8_t *line) {
  for (int k = 0; k < kLineSamples / 2; ++k) {
    line[2 * k] = row[12 + k];
    line[2 * k + 1] = row[3588 + k];
  }
}

int import_avnir_frame_jpeg_to_img(DecodeState &state, const std::vector<std::uint8_t> *jpeg,
                                   FILE *out) {
  if (!jpeg || jpeg->empty())
    return write_zero_frame(out);
  std::vector<unsigned char> line(kLineSamples);
  int lines = 0, width = 0;
  switch (decode_frame(jpeg->data(), jpeg->size(), line.data(), out, &lines, &width)) {
  case Decoded::whole:
    return lines;
  case Decoded::multi_component:
    qorPrintError("Multi-component jpegs not supported for JAXA Level 0 AVNIR-2 products...\n");
  case Decoded::narrow:
    qorPrintWarning("An AVNIR-2 frame of %d samples per row (fewer than %d) is written as %d "
                    "zero lines.\n",
                    width, kMinRowSamples, kFrameLines);
    return write_zero_frame(out);
  case Decoded::too_high:
    qorPrintWarning("An AVNIR-2 frame of %lu bytes gives %d lines of %d samples in its header, "
                    "more than its coded data can hold; it is written as %d zero lines.\n",
                    static_cast<unsigned long>(jpeg->size()), lines, width, kFrameLines);
    return write_zero_frame(out);
  case Decoded::failed:
    break;
  }
  if (++state.error_count > 2000)
    qorPrintError("Too many jpeg frame errors occurred (%d) ...aborting\n", state.error_count);
  return lines;
}

} // namespace qor_avnir

int write_avnir_frame(qor_avnir::BandReader &reader, qor_avnir::DecodeState &state, int frame_found,
                      int stream_continues, int ignore_continuity, const char *frame_file,
                      FILE *band_raster) {
  using namespace qor_avnir;
  std::vector<std::uint8_t> jpeg;
  if (!frame_found || !stream_continues ||
      !read_write_avnir_jpeg_frame(reader, jpeg, ignore_continuity != 0))
    return import_avnir_frame_jpeg_to_img(state, nullptr, band_raster);
  // The frame file holds this frame alone; the lines are decoded from it.
  FILE *fp = FOPEN(frame_file, "wb");
  FWRITE(jpeg.data(), 1, jpeg.size(), fp);
  FCLOSE(fp);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(fileSize(frame_file)));
  fp = FOPEN(frame_file, "rb");
  if (!frame.empty())
    FREAD(frame.data(), 1, frame.size(), fp);
  FCLOSE(fp);
  return import_avnir_frame_jpeg_to_img(state, &frame, band_raster);
}
