// Level-0 STF downlink frames: the first input byte picks the decoder (ERS,
// JERS-1, RADARSAT-1), the rest is the raw data file. The set-up runs (the
// RADARSAT-1 one writes its replica) and then the lines are decoded, as many
// as the file holds up to kMaxLines, and the satellite is told from the
// file's first bytes. Each line is put in its place by its line counter.

#include "fuzz_support.h"

#include "level0.h"
#include "support/level0_lines.h"

#include <string>

namespace {

// Lines decoded of one input: enough for the decoders' state over many
// frames, few enough that an input of long lines stays fast.
constexpr int kMaxLines = 512;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int which = data[0] % 3;
  const std::string raw = qor_fuzz::write_file("in.raw", data + 1, size - 1);
  const std::string out = qor_fuzz::scratch_dir() + "/out.meta";
  qor_fuzz::guarded([&] {
    readPulseFunc reader = nullptr;
    bin_state *s = nullptr;
    if (which == 0) {
      s = ERS_decoder_init(raw.c_str(), out.c_str(), &reader);
    } else if (which == 1) {
      s = new_bin_state();
      JRS_init(s);
      openBinary(s, raw.c_str());
      reader = JRS_readNextPulse;
    } else {
      s = RSAT_decoder_init(raw.c_str(), out.c_str(), &reader);
    }
    qor_fuzz::decode_lines(s, reader, nullptr, nullptr, kMaxLines);
    delete_bin_state(s);
  });
  qor_fuzz::guarded([&] { (void)determine_satellite(raw.c_str()); });
  return 0;
}
