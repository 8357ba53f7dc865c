// AVNIR-2 band telemetry: the input is a band's transfer records. It goes
// through the importer's passes over one band: first frame, synchronisation
// to that frame's time, then frame after frame cut out and decoded.

#include "fuzz_support.h"

#include "../src/import/alos/avnir2_internal.h"
#include "import_avnir.h"
#include "qor.h"

#include <cstdio>
#include <span>
#include <vector>

using namespace qor_avnir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::guarded([&] {
    RecordSource source(std::span<const std::uint8_t>(data, size));
    BandReader reader(source);
    find_next_avnir_SOI(reader, 0, 0, true, true);
    const double start = reader.frame_time;
    reader.restart();
    find_next_avnir_SOI(reader, start, 2, true, false);
    FILE *out = std::fopen("/dev/null", "wb");
    if (!out)
      return;
    DecodeState decode;
    std::vector<std::uint8_t> jpeg;
    for (int pass = 0; pass < 16; ++pass) {
      const bool whole =
          reader.valid && reader.continuity && read_write_avnir_jpeg_frame(reader, jpeg);
      import_avnir_frame_jpeg_to_img(decode, whole ? &jpeg : nullptr, out);
      if (reader.ended)
        break;
      find_next_avnir_SOI(reader, 0, 0, false, false);
    }
    // Again through the frame file, continuity of the coded data ignored
    // or not by the first byte.
    const std::string frame_file = qor_fuzz::scratch_dir() + "/frame.jpg";
    const int ignore = size > 0 && (data[0] & 1);
    reader.restart();
    find_next_avnir_SOI(reader, 0, 0, true, true);
    for (int pass = 0; pass < 4; ++pass) {
      write_avnir_frame(reader, decode, reader.valid, reader.continuity, ignore, frame_file.c_str(),
                        out);
      if (reader.ended)
        break;
      find_next_avnir_SOI(reader, 0, 0, false, false);
    }
    std::fclose(out);
  });
  // The records one by one.
  const std::string telemetry = qor_fuzz::write_file("telemetry", data, size);
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(telemetry.c_str(), "rb");
    if (!fp)
      return;
    std::uint32_t previous = 0, counter = 0;
    int length = 0, continues = 0;
    std::int64_t missing = 0;
    while (unsigned char *line =
               get_avnir_data_line(fp, previous, &length, &counter, &continues, &missing)) {
      FREE(line);
      previous = counter;
    }
    std::fclose(fp);
  });
  return 0;
}
