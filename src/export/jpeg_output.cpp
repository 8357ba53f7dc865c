// Opening and finishing JPEG outputs.

#include "export.h"

#include "export_internal.h"
#include "qor.h"

#include <jerror.h>

#include <cerrno>

using namespace export_detail;

namespace {

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  // A failed write of the library's stdio destination leaves the system's
  // error in errno: the library makes no call between the write and here.
  if (cinfo->err->msg_code == JERR_FILE_WRITE)
    output_write_failed(errno);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  output_fail("Error writing %s: %s.\n", output_shown_current().c_str(), text);
}

} // namespace

// Largest coefficient buffer that optimised Huffman coding may take.
constexpr double kJpegOptimizeBytes = 512.0 * 1024 * 1024;

void initialize_jpeg_file(const char *output_file_name, const meta_parameters *meta, FILE **ojpeg,
                          jpeg_compress_struct *cinfo, int rgb) {
  // The error manager lives as long as the compressor (finalize_jpeg_file).
  auto *jerr = static_cast<jpeg_error_mgr *>(MALLOC(sizeof(jpeg_error_mgr)));
  cinfo->err = jpeg_std_error(jerr);
  jerr->error_exit = jpeg_fail;
  jpeg_create_compress(cinfo);
  FILE *f = FOPEN(output_file_name, "wb");
  output_begin(output_file_name);
  jpeg_stdio_dest(cinfo, f);
  cinfo->image_width = static_cast<JDIMENSION>(meta->general->sample_count);
  cinfo->image_height = static_cast<JDIMENSION>(meta->general->line_count);
  cinfo->input_components = rgb ? 3 : 1;
  cinfo->in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 100, TRUE);
  // Huffman tables made for the image: the same pixels in fewer bytes, at
  // the price of the image's coefficients held in memory (2 bytes a sample),
  // so only while those stay moderate.
  const double coefficients = static_cast<double>(cinfo->image_width) * cinfo->image_height *
                              cinfo->input_components;
  cinfo->optimize_coding = coefficients * 2 <= kJpegOptimizeBytes ? TRUE : FALSE;
  jpeg_start_compress(cinfo, TRUE);
  *ojpeg = f;
}

void finalize_jpeg_file(FILE *ojpeg, jpeg_compress_struct *cinfo) {
  jpeg_finish_compress(cinfo);
  checked_close(ojpeg);
  jpeg_error_mgr *jerr = cinfo->err;
  jpeg_destroy_compress(cinfo);
  FREE(jerr);
  output_end();
}
