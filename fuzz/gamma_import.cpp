// The whole GAMMA import with its image data: the parameter file
// ("scene.par") and the data file ("scene.img"), then optionally a slave
// parameter file, an interferogram, a coherence image and a baseline file,
// cut at lines "--". The first input byte sets the complex flag and which
// optional files are named.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t flags = data[0];
  const std::vector<std::string> paths = qor_fuzz::write_parts(
      data + 1, size - 1,
      {"scene.par", "scene.img", "slave.par", "scene.int", "scene.cc", "scene.base"});
  auto optional = [&](int bit, int part) {
    return (flags >> bit) & 1 ? paths[static_cast<size_t>(part)].c_str() : nullptr;
  };
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    import_gamma(paths[1].c_str(), paths[0].c_str(), optional(1, 2), optional(2, 3),
                 optional(3, 4), optional(1, 5), flags & 1, out.c_str());
  });
  return 0;
}
