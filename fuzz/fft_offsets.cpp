// The FFT offset match of two images (fft_offset_match_withOffsetFile): the
// images' metadata and pixels, the correlation surface written as a product
// and the offset file. The first byte: bit 0 asks for the correlation
// product. The rest holds the master's ".meta" and ".img", then the
// slave's, cut at lines "--".

#include "fuzz_support.h"

#include "fft_match.h"
#include "qor.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const bool correlation = data[0] & 1;
  qor_fuzz::write_parts(data + 1, size - 1,
                        {"master.meta", "master.img", "slave.meta", "slave.img"});
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string master = dir + "/master", slave = dir + "/slave", corr = dir + "/corr",
                    offsets = dir + "/offsets.txt";
  qor_fuzz::guarded([&] {
    fft_offset_match_withOffsetFile(master.c_str(), slave.c_str(),
                                    correlation ? corr.c_str() : nullptr, offsets.c_str());
  });
  for (const char *name : {"corr.img", "corr.meta", "offsets.txt"})
    qor_fuzz::remove_file(name);
  return 0;
}
