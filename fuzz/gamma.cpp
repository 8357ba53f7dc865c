// GAMMA ISP and MSP parameter records (as the importer fills them) through
// their translators. The first byte picks the record; up to eight state
// vectors follow the record's bytes.

#include "fuzz_support.h"

#include "qor_meta.h"

#include "gamma.h"

namespace {

meta_state_vectors *state_vectors(const uint8_t *data, size_t size) {
  if (size < sizeof(int))
    return nullptr;
  const int count = data[0] % 9;
  data += sizeof(int);
  size -= sizeof(int);
  meta_state_vectors *sv = meta_state_vectors_init(count);
  qor_fuzz::fill_record(sv->year, data, size);
  qor_fuzz::fill_record(sv->julDay, data, size);
  qor_fuzz::fill_record(sv->second, data, size);
  for (int i = 0; i < count; ++i)
    qor_fuzz::fill_record(sv->vecs[i], data, size);
  return sv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const bool isp = data[0] & 1;
  ++data;
  --size;
  if (isp) {
    gamma_isp gamma;
    qor_fuzz::fill_record(gamma, data, size);
    qor_fuzz::terminate(gamma.title);
    qor_fuzz::terminate(gamma.sensor);
    qor_fuzz::terminate(gamma.image_format);
    qor_fuzz::terminate(gamma.image_data_type);
    qor_fuzz::terminate(gamma.image_geometry);
    gamma.stVec = state_vectors(data, size);
    // The translation takes over the state vectors.
    qor_fuzz::guarded([&] { meta_free(gamma_isp2meta(&gamma)); });
  } else {
    gamma_msp gamma;
    qor_fuzz::fill_record(gamma, data, size);
    qor_fuzz::terminate(gamma.title);
    qor_fuzz::terminate(gamma.channel);
    qor_fuzz::terminate(gamma.image_data_type);
    qor_fuzz::terminate(gamma.image_format);
    gamma.stVec = state_vectors(data, size);
    qor_fuzz::guarded([&] { meta_free(gamma_msp2meta(&gamma)); });
  }
  return 0;
}
