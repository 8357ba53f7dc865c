// Native and old-style ".meta" texts through meta_read, and the record read
// on to the ENVI header that describes it (meta_to_envi_hdr, which refuses
// counts a header cannot hold). The input is the ".meta" text; after a line
// "--" it may carry the ".ddr" that an old-style text is read with.

#include "fuzz_support.h"

#include "envi.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string meta_path = qor_fuzz::write_file("in.meta", parts[0]);
  if (parts[1].empty())
    qor_fuzz::remove_file("in.ddr");
  else
    qor_fuzz::write_file("in.ddr", parts[1]);
  const std::string base = meta_path.substr(0, meta_path.size() - 5);
  const std::string header = qor_fuzz::scratch_dir() + "/out.hdr";
  qor_fuzz::guarded([&] {
    meta_parameters *meta = meta_read(base.c_str());
    envi_header *envi = meta_to_envi_hdr(meta);
    write_envi_header(header.c_str(), meta_path.c_str(), meta, envi);
    FREE(envi);
    meta_free(meta);
  });
  return 0;
}
