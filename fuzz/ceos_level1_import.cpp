// The whole CEOS import of a product of two files: the leader ("scene.L")
// and the data file ("scene.D") of image lines, level 1 (detected or
// complex) or raw signal data (which the import hands to its level-0 pass).
// The first input byte picks the radiometry, the decibel flag, the complex
// flag and the ERS-2 gain correction; leader and data file follow, cut at a
// line "--", and after a further line "--" an incidence-angle look-up table
// ("scene.lut", given to the import as -lut gives it when it holds any
// byte). The same
// pair then goes through the line reader of 8- and 16-bit image files
// (fopenCeos), its first and last line (for one input in four while
// fuzzing).

#include "fuzz_support.h"

#include "ceos_image_file.h"
#include "import_ceos.h"
#include "qor_meta.h"

#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const auto radiometry = static_cast<radiometry_t>(1 + data[0] % 8);
  const int db = (data[0] >> 3) & 1;
  const int complex_flag = (data[0] >> 4) & 1;
  const int ers2_gain_fix = (data[0] >> 5) & 1;
  std::string_view parts[3];
  qor_fuzz::split_input(data + 1, size - 1, parts, 3);
  qor_fuzz::write_file("scene.L", parts[0]);
  qor_fuzz::write_file("scene.D", parts[1]);
  const std::string lut = qor_fuzz::write_file("scene.lut", parts[2]);
  const char *lut_name = parts[2].empty() ? nullptr : lut.c_str();
  const std::string base = qor_fuzz::scratch_dir() + "/scene";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    import_ceos(base.c_str(), out.c_str(), nullptr, lut_name, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, radiometry, db, complex_flag, 0, -1, -1, 0, ers2_gain_fix);
  });
  if (qor_fuzz::replaying() || size % 4 == 0)
    qor_fuzz::guarded([&] {
      ceos_image_file *f = fopenCeos(base.c_str());
      // The caller's line buffer holds the record's sample count.
      if (f->ddr.ns > 0 && f->ddr.ns <= (1 << 20)) {
        std::vector<int> line(static_cast<std::size_t>(f->ddr.ns));
        readCeosLine(line.data(), 0, f);
        readCeosLine(line.data(), f->ddr.nl - 1, f);
      }
      closeCeos(f);
    });
  return 0;
}
