#ifndef QOR_FUZZ_CEOS_RECORDS_INPUT_H
#define QOR_FUZZ_CEOS_RECORDS_INPUT_H

// Every CEOS record coder on one record buffer: decode, encode the result
// again into a buffer of the same size, release what decoding allocated.
// Shared by the fuzz target ceos_records and the coder tests.

#include "ceos_records.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace qor_fuzz_ceos {

// A structure as a careless caller passes it: every byte 0x5a.
template <typename Rec> inline Rec scribbled() {
  Rec rec;
  std::memset(static_cast<void *>(&rec), 0x5a, sizeof rec);
  return rec;
}

template <typename Rec, typename Code>
inline void round_trip(unsigned char *bf, std::size_t size, Code code) {
  Rec rec = scribbled<Rec>();
  code(bf, &rec, 1);
  std::vector<unsigned char> out(size, 0);
  std::memcpy(out.data(), bf, 12);
  code(out.data(), &rec, 0);
}

// As round_trip for a record that decodes into a list the caller releases.
template <typename Rec, typename Code, typename Release>
inline void round_trip_list(unsigned char *bf, std::size_t size, Code code, Release release) {
  Rec rec{};
  code(bf, &rec, 1);
  std::vector<unsigned char> out(size, 0);
  std::memcpy(out.data(), bf, 12);
  code(out.data(), &rec, 0);
  release(&rec);
}

// run_coder picks one of CODERS coders; the last, JAXA_CODER, needs a buffer
// of exactly the record's length and is run by run_jaxa_coder instead.
constexpr unsigned CODERS = 29;
constexpr unsigned JAXA_CODER = 28;

// The record in `b` (n bytes, at least max(16920, header length)) through
// coder `which % CODERS`.
inline void run_coder(unsigned which, unsigned char *b, std::size_t n) {
  auto era = [](auto code, int e) {
    return [code, e](unsigned char *bf, auto *q, int d) { return code(bf, q, e, d); };
  };
  switch (which % CODERS) {
  case 0:
    round_trip<file_descriptor_rec>(
        b, n, [](unsigned char *bf, file_descriptor_rec *q, int d) { return Code_FDR(bf, q, d); });
    break;
  case 1:
    round_trip<IOF_VFDR>(b, n,
                         [](unsigned char *bf, IOF_VFDR *q, int d) { return Code_IOF(bf, q, d); });
    break;
  case 2:
    round_trip<alos_optical_iof_rec>(b, n, Code_ALOS_optical_IOF);
    break;
  case 3:
    round_trip<trailer_file_desc_rec>(b, n, Code_TFDR);
    break;
  case 4:
    round_trip<dataset_sum_rec>(b, n, era(Code_DSSR, 1));
    break;
  case 5:
    round_trip<dataset_sum_rec>(b, n, era(Code_DSSR, 0));
    break;
  case 6:
    round_trip<map_proj_data_rec>(b, n, Code_MPDR);
    break;
  case 7:
    round_trip<platform_pos_rec>(b, n, Code_PPDR);
    break;
  case 8:
    round_trip<radiometric_data_rec>(b, n, Code_RADDR);
    break;
  case 9:
    round_trip<rsi_radiometric_rec>(b, n, Code_RSI_RADDR);
    break;
  case 10:
    round_trip<alos_radiometric_rec>(b, n, Code_ARDR);
    break;
  case 11:
    round_trip<radiometric_comp_rec>(b, n, Code_RCDR);
    break;
  case 12:
    round_trip<data_quality_rec>(b, n, era(Code_DQS, 1));
    break;
  case 13:
    round_trip<data_quality_rec>(b, n, era(Code_DQS, 0));
    break;
  case 14:
    round_trip<range_spectra_rec>(b, n, Code_RSR);
    break;
  case 15:
    round_trip<qor_facility_rec>(b, n, era(Code_QOR_FACDR, 1));
    break;
  case 16:
    round_trip<qor_facility_rec>(b, n, era(Code_QOR_FACDR, 0));
    break;
  case 17:
    round_trip<esa_facility_rec>(b, n, Code_ESA_FACDR);
    break;
  case 18:
    round_trip<processing_param_rec>(b, n, Code_PPR);
    break;
  case 19:
    round_trip<scene_header_rec>(b, n, Code_SHR);
    break;
  case 20:
    round_trip<alos_map_proj_rec>(b, n, Code_AMPR);
    break;
  case 21:
    round_trip<volume_descriptor_rec>(b, n, Code_VDR);
    break;
  case 22:
    round_trip<volume_descriptor_rec>(b, n, Code_NVDR);
    break;
  case 23:
    round_trip<file_pointer_rec>(b, n, Code_LFPR);
    break;
  case 24:
    round_trip<file_pointer_rec>(b, n, Code_DFPR);
    break;
  case 25:
    round_trip<text_rec>(b, n, Code_TR);
    break;
  case 26:
    round_trip_list<attitude_data_rec>(b, n, Code_ATDR, free_attitude_points);
    break;
  case 27:
    round_trip_list<data_histogram_rec>(b, n, Code_DHR, free_histogram_tables);
    break;
  default:
    break; // JAXA_CODER
  }
}

// The JAXA facility coder on a buffer of exactly the record's n bytes.
inline void run_jaxa_coder(unsigned char *b, std::size_t n) {
  auto q = scribbled<jaxa_facility_rec>();
  Code_JAXA_FACDR(b, &q, 1, static_cast<int>(n));
  Code_JAXA_FACDR(b, &q, 0, static_cast<int>(n));
}

} // namespace qor_fuzz_ceos

#endif // QOR_FUZZ_CEOS_RECORDS_INPUT_H
