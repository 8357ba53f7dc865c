// Opening and finishing PNG outputs.

#include "export.h"

#include "export_internal.h"
#include "qor.h"

#include <cerrno>
#include <cstdio>

using namespace export_detail;

namespace {

// The system error of the write that failed (0 while none failed).
int g_png_write_error = 0;

// libpng must not get control back from its error handler: the export ends
// here, after removing the partial file, naming the file and the cause.
[[noreturn]] void png_fail(png_structp, png_const_charp message) {
  if (g_png_write_error != 0)
    output_write_failed(g_png_write_error);
  output_fail("Error writing %s: %s.\n", output_shown_current().c_str(), message);
}

// libpng's own stdio writer, keeping the system's error of a failed write.
void png_write_data(png_structp png, png_bytep data, png_size_t length) {
  FILE *f = static_cast<FILE *>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, f) != length) {
    g_png_write_error = errno ? errno : EIO;
    png_error(png, "Write Error");
  }
}

void png_flush_data(png_structp png) {
  FILE *f = static_cast<FILE *>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(f) != 0) {
    g_png_write_error = errno ? errno : EIO;
    png_error(png, "Write Error");
  }
}

void png_warn(png_structp, png_const_charp message) {
  qorPrintWarning("PNG: %s\n", message);
}

} // namespace

void initialize_png_file_ext(const char *output_file_name, const meta_parameters *meta, FILE **opng,
                             png_structp *png_ptr, png_infop *info_ptr, int rgb, int png_flag) {
  FILE *f = FOPEN(output_file_name, "wb");
  output_begin(output_file_name);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
  if (!png)
    output_fail("Error creating PNG write structure!\n");
  png_infop info = png_create_info_struct(png);
  if (!info)
    output_fail("Error creating PNG info structure!\n");
  g_png_write_error = 0;
  png_set_write_fn(png, f, png_write_data, png_flush_data);
  int color_type = rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  if (png_flag == 2)
    color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, static_cast<png_uint_32>(meta->general->sample_count),
               static_cast<png_uint_32>(meta->general->line_count), 8, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (png_flag == 1) {
    png_color_16 black{};
    png_set_tRNS(png, info, nullptr, 0, &black);
  }
  png_write_info(png, info);
  *opng = f;
  *png_ptr = png;
  *info_ptr = info;
}

void initialize_png_file(const char *output_file_name, const meta_parameters *meta, FILE **opng,
                         png_structp *png_ptr, png_infop *info_ptr, int rgb) {
  initialize_png_file_ext(output_file_name, meta, opng, png_ptr, info_ptr, rgb, 0);
}

void finalize_png_file(FILE *opng, png_structp png_ptr, png_infop info_ptr) {
  png_write_end(png_ptr, nullptr);
  png_destroy_write_struct(&png_ptr, &info_ptr);
  checked_close(opng);
  output_end();
}
