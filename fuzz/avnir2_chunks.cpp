// The whole AVNIR-2 level-0 import: a delivery folder of the four band
// folders ("45" blue ... "48" near infrared), each with chunk files, read,
// decoded and assembled into one image of the bands found. The input holds
// up to eight chunk files cut at lines "--": chunk k goes to band folder
// 45 + k % 4 as its chunk number k / 4 + 1; an empty part leaves it out.

#include "fuzz_support.h"

#include "import_avnir.h"

#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr size_t kChunks = 8;
  std::string_view parts[kChunks];
  qor_fuzz::split_input(data, size, parts, kChunks);
  const std::filesystem::path delivery = qor_fuzz::scratch_dir() + "/delivery";
  std::error_code ignored;
  std::filesystem::remove_all(delivery, ignored);
  for (int band = 45; band <= 48; ++band)
    std::filesystem::create_directories(delivery / std::to_string(band), ignored);
  for (size_t k = 0; k < kChunks; ++k) {
    if (parts[k].empty())
      continue;
    const int band = 45 + static_cast<int>(k % 4);
    qor_fuzz::write_file("delivery/" + std::to_string(band) + "/AL_AV2_" + std::to_string(band) +
                             "_20070401_" + std::to_string(k / 4 + 1),
                         parts[k]);
  }
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_jaxa_L0(delivery.c_str(), out.c_str()); });
  return 0;
}
