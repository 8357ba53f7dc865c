// PRC state-vector files: the input is the file of orbit 100 in a PRC
// folder, searched for the vector closest to a time; its records are also
// read and printed field by field.

#include "fuzz_support.h"

#include "date_time.h"
#include "import_ceos.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("PRC_ERS2.O00000100", data, size);
  const std::string dir = path.substr(0, path.size() - 19);
  qor_fuzz::guarded([&] {
    calendar_date d{2009, 11, 9};
    clock_time t{12, 0, 30.0};
    stateVector sv;
    calendar_date od;
    clock_time ot;
    fetch_prc_stvec(dir.c_str(), &d, &t, &sv, &od, &ot, 200);
  });
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
      return;
    prc_id_record id{};
    prc_header_record h{};
    prc_state_record r{};
    if (fetch_prc_id(fp, &id))
      display_prc_id(&id);
    if (fetch_prc_header(fp, &h))
      display_prc_header(&h);
    for (long k = 0; k < 4 && fetch_prc_rec(fp, k, &r); ++k) {
      display_prc_rec(&r);
      prc_date_time(&r, h.tdt_utc);
    }
    std::fclose(fp);
  });
  return 0;
}
