// The work report of an ALOS PALSAR browse image, as browse_to_jpeg reads it.

#include "fuzz_support.h"

#include "qor_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string name = qor_fuzz::write_file("workreport", data, size);
  qor_fuzz::guarded([&] {
    browse_work_report report;
    read_browse_work_report(name.c_str(), &report);
  });
  return 0;
}
