// Band-name lists as the "bands" text of a record holds them: splitting,
// lookups by name and number, channel trimming and the three-way split. The
// input is the list; after a line "--" the name to look up.

#include "fuzz_support.h"

#include "band_names.h"
#include "qor.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string list(parts[0]), name(parts[1]);
  qor_fuzz::guarded([&] {
    for (int count : {1, 2, 3, 50}) {
      char **names = extract_band_names(list.c_str(), count);
      for (int i = 0; names && i < count; ++i)
        FREE(names[i]);
      FREE(names);
      const int index = get_band_number(list.c_str(), count, name.c_str());
      FREE(get_band_name(list.c_str(), count, index < 0 ? 0 : index));
    }
    FREE(channel_trim(name.c_str()));
    char *a = nullptr, *b = nullptr, *c = nullptr;
    if (split3(list.c_str(), &a, &b, &c, ',')) {
      FREE(a);
      FREE(b);
      FREE(c);
    }
  });
  return 0;
}
