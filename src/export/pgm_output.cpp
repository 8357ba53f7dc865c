// Opening and finishing PGM outputs.

#include "export.h"

#include "export_internal.h"
#include "qor.h"

#include <string>

using namespace export_detail;

// Writes a binary "P5" header (width, height, then 255, so one byte per sample) and hands back the
// open file for the rows; finalizing closes it before output_end marks the output complete.
void initialize_pgm_file(const char *output_file_name, const meta_parameters *meta, FILE **opgm) {
  FILE *f = FOPEN(output_file_name, "wb");
  output_begin(output_file_name);
  const std::string header =
      strfmt("%s\n%ld\n%ld\n%d\n", "P5", static_cast<long>(meta->general->sample_count),
             static_cast<long>(meta->general->line_count), 255);
  checked_write(header.data(), 1, header.size(), f);
  *opgm = f;
}

void finalize_ppm_file(FILE *oppm) {
  checked_close(oppm);
  output_end();
}
