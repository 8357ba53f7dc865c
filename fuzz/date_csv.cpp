// Date texts through every date parser, and comma-separated lines through
// the field readers. The first byte picks the field number.

#include "fuzz_support.h"

#include "date_time.h"
#include "qor_meta.h"
#include "qor_util.h"

#include <string>
#include <vector>

// Feeds the text after the first byte to two guarded groups, first the date parsers, then the
// comma-separated field readers. In the fuzzing build an exit() inside the first group skips its
// remaining parsers, yet the second group still runs. The results are discarded, so only the calls
// themselves are exercised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  // Gives 0 to 15: a first byte of 35 asks for field 3.
  const int n = data[0] % 16;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  qor_fuzz::guarded([&] {
    calendar_date date{};
    clock_time time{};
    ordinal_date ordinal{};
    parse_ymdTime(text.c_str(), &date, &time);
    date_dssr2date(text.c_str(), &date, &time);
    date_alos2date(text.c_str(), &date, &time);
    date_terrasar2date(text.c_str(), &date, &time);
    date_sirc2date(text.c_str(), &date, &time);
    date_dssr2time(text.c_str(), &date, &time);
    parse_DMYdate(text.c_str(), &date, &time);
    date_ppr2date(text.c_str(), &ordinal, &time);
    parse_refTime(text.c_str(), &ordinal, &time);
    parse_odlTime(text.c_str(), &date, &time);
    // The in-place parsers may write up to 22 bytes.
    std::vector<char> buffer(text.begin(), text.end());
    // A 5-byte text gets 32 bytes and a 40-byte one 41, so a terminating zero always fits.
    buffer.resize(std::max<size_t>(buffer.size() + 1, 32), '\0');
    parse_date(buffer.data(), &date, &time);
    // A fresh copy, since parse_date may have changed its buffer.
    std::vector<char> copy(text.begin(), text.end());
    copy.resize(std::max<size_t>(copy.size() + 1, 32), '\0');
    vorn2date(copy.data(), &date, &time);
    std::vector<char> again(text.begin(), text.end());
    again.resize(std::max<size_t>(again.size() + 1, 32), '\0');
    seconds_from_str(again.data());
  });
  qor_fuzz::guarded([&] {
    get_str(text.c_str(), n);
    get_int(text.c_str(), n);
    get_long(text.c_str(), n);
    get_double(text.c_str(), n);
    get_char(text.c_str(), n);
    int found = 0;
    get_req_int(text.c_str(), n, &found);
    int count = 0;
    char **fields = nullptr;
    split_into_array(text.c_str(), ',', &count, &fields);
    free_char_array(&fields, count);
    std::vector<char> field(64);
    const char *at = text.c_str();
    // Each call resumes where the last one stopped; a null return or 64 rounds end the walk.
    for (int i = 0; at && i < 64; ++i)
      at = quoted_string_parse(at, field.data(), static_cast<int>(field.size()), 1, ',');
  });
  return 0;
}
