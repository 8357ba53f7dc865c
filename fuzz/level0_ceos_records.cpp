// CEOS level-0 data files: the first input byte picks the decoder (ERS,
// JERS-1, RADARSAT-1, ALOS), the rest is the data file (descriptor record,
// then signal records). The set-up reads the first signal record (RADARSAT-1
// also searches a replica) and then the records are decoded, as many as the
// file holds up to kMaxLines (the decoders' state across lines: window
// changes, frame counts, sync errors), each put in its place by its line
// counter.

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
  const int which = data[0] % 4;
  const std::string name = qor_fuzz::write_file("scene.D", data + 1, size - 1);
  const std::string out = qor_fuzz::scratch_dir() + "/out.meta";
  qor_fuzz::guarded([&] {
    readPulseFunc reader = nullptr;
    bin_state *s = nullptr;
    switch (which) {
    case 0:
      s = ERS_ceos_decoder_init(name.c_str(), out.c_str(), &reader);
      break;
    case 1:
      s = JRS_ceos_decoder_init(name.c_str(), out.c_str(), &reader);
      break;
    case 2:
      s = RSAT_ceos_decoder_init(name.c_str(), out.c_str(), &reader);
      break;
    default:
      s = ALOS_ceos_decoder_init(name.c_str(), out.c_str(), &reader);
    }
    writeTIRVOformat(s, out.c_str());
    getNextCeosLine(s->inFile, s, name.c_str(), out.c_str());
    qor_fuzz::decode_lines(s, reader, name.c_str(), out.c_str(), kMaxLines);
    delete_bin_state(s);
  });
  return 0;
}
