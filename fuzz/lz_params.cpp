// Level-zero granule parameter files through lzStr, lzInt and lzDouble. The
// input is "<field path>\n<file>"; the field's text is also read as a
// state-vector date.

#include "fuzz_support.h"

#include "level0.h"
#include "meta_translators.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string field;
  std::string_view text;
  if (!qor_fuzz::split_first_line(data, size, field, text))
    return 0;
  const std::string path = qor_fuzz::write_file("in.par", text);
  qor_fuzz::guarded([&] {
    int status = 0;
    FREE(lzStr(path.c_str(), field.c_str(), &status));
    lzInt(path.c_str(), field.c_str(), &status);
    lzDouble(path.c_str(), field.c_str(), &status);
  });
  qor_fuzz::guarded([&] {
    int status = 0;
    char *text = lzStr(path.c_str(), field.c_str(), &status);
    calendar_date d{};
    clock_time t{};
    if (text)
      lzStateTime(text, &d, &t);
    FREE(text);
  });
  // Without a status the reader ends the process on a missing field.
  qor_fuzz::guarded([&] { lzDouble(path.c_str(), field.c_str(), nullptr); });
  return 0;
}
