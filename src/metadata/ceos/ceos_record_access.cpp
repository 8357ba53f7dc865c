// Fetching records from the leader, trailer and data files of a CEOS
// product, and one getter per record kind that decodes what it fetched.

#include "qor_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks CEOS files record by record, using the 12-byte header in front of each, and hands out the
// n-th record that answers a requested type. getCeosRecord picks the files and their order,
// search_file steps through one of them, and the getters decode the returned buffer into a struct
// and free it. The large ALOS facility record takes its length from the file descriptor, which
// needs a second search inside the first; a shared counter limits that to one level. A dump
// routine makes the same walk but prints the headers.
constexpr int kHeaderLength = 12;

// The sequence number is in bytes 0 to 3, the type in byte 5 and the length in bytes 8 to 11, high
// byte first. The length is kept in a signed 64-bit integer so that a large 32-bit value stays
// positive and can be compared with the bytes left in the file.
struct RecordHeader {
  int type = 0;
  std::uint32_t sequence = 0;
  std::int64_t length = 0;
  unsigned char bytes[kHeaderLength] = {};
};

// Each byte is widened before the shift, because a byte of 128 or more shifted left by 24 does not
// fit a signed int.
std::uint32_t big_endian32(const unsigned char *p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

RecordHeader decode_header(const unsigned char *b) {
  RecordHeader h;
  std::memcpy(h.bytes, b, kHeaderLength);
  h.type = b[5];
  h.sequence = big_endian32(b);
  h.length = big_endian32(b + 8);
  return h;
}

// A type-200 record that stands for the large ALOS facility record.
bool is_alos_facility(const RecordHeader &h) {
  // Sequence 17 depends on the header's length: 5000 bytes qualifies, 5001 does not. Sequence 18
  // qualifies at any length.
  return h.type == 200 && ((h.sequence == 17 && h.length <= 5000) || h.sequence == 18);
}

// An exact type match wins at once. Otherwise some requested types stand for a record stored under
// another number: 210 and 220 accept any type-200 record, 230 just the large ALOS one, and 193
// accepts a 192. The reverse does not hold, so a request for 192 passes over a 193.
bool answers(const RecordHeader &h, int requested) {
  if (h.type == requested)
    return true;
  switch (requested) {
  case 210:
  case 220:
    return h.type == 200;
  case 230:
    return is_alos_facility(h);
  case 193:
    return h.type == 192;
  default:
    return false;
  }
}

// The length of the large ALOS facility record, from the eleventh facility
// entry of the product's file descriptor; 0 when it cannot be found. Only one
// level of nesting: the descriptor search itself never sizes facility records
// this way.
int g_alos_nesting = 0;

std::int64_t alos_facility_length(const char *descriptorName) {
  // The descriptor search below can itself meet a facility record and come back here. The 0 makes
  // it fall back on that record's header length, which ends the recursion.
  if (g_alos_nesting > 0)
    return 0;
  ++g_alos_nesting;
  unsigned char *buf = nullptr;
  std::int64_t length = 0;
  if (getCeosRecord(descriptorName, 193, 1, &buf) == 1) {
    trailer_file_desc_rec tfdr{};
    Code_TFDR(buf, &tfdr, 1);
    length = tfdr.l_facdr[10];
    FREE(buf);
  }
  --g_alos_nesting;
  return length;
}

void warn_bad_length(const char *file, const RecordHeader &h, std::int64_t offset) {
  qorPrintWarning("CEOS file %s: the record at byte %lld (type %d) gives a length of %lld "
                  "bytes,\nwhich the file cannot hold; the rest of the file is not read.\n",
                  file, static_cast<long long>(offset), h.type, static_cast<long long>(h.length));
}

// Searches one file; 1 with the buffer when the n-th answering record is
// found (count carried over between files), 0 otherwise.
int search_file(const char *path, int requested, int n, int &count, const char *descriptorName,
                unsigned char **out) {
  const std::int64_t size = fileSize(path);
  FILE *fp = FOPEN(path, "rb");
  if (!fp)
    return 0;
  std::int64_t offset = 0;
  unsigned char raw[kHeaderLength];
  // A remainder shorter than a header ends the walk without a warning.
  while (size - offset >= kHeaderLength && std::fread(raw, 1, kHeaderLength, fp) == kHeaderLength) {
    RecordHeader h = decode_header(raw);
    // Short records get a larger buffer, zero-filled by CALLOC, so a decoder finds zeros behind
    // the record's own bytes. read_length keeps the true size, which is what is read and stepped
    // over.
    std::int64_t buffer_length = std::max<std::int64_t>(h.length, CEOS_MIN_RECORD_BUFFER);
    std::int64_t read_length = h.length;
    if (is_alos_facility(h)) {
      const std::int64_t replaced = alos_facility_length(descriptorName);
      // A result below 12, including the 0 for not found, leaves the header's own length in force.
      // A replacement also changes the step to the next record, so it is applied even when this
      // record is not the one wanted.
      if (replaced >= kHeaderLength) {
        buffer_length = replaced;
        read_length = replaced;
      }
    }
    // This test has to come before the allocation and the step. A length of 0 would leave the
    // offset where it is and repeat the same record without end, and one below 12 would make the
    // size of the remaining read negative.
    if (read_length < kHeaderLength || read_length > size - offset) {
      warn_bad_length(path, h, offset);
      break;
    }
    // The count goes up just for answering records, because && skips the increment otherwise. It
    // belongs to the caller, so the second match may be in the second file.
    if (answers(h, requested) && ++count == n) {
      auto *buf = static_cast<unsigned char *>(CALLOC(static_cast<std::size_t>(buffer_length), 1));
      // The header has already been taken from the stream, so it is copied in and the read
      // continues behind it.
      std::memcpy(buf, raw, kHeaderLength);
      if (std::fread(buf + kHeaderLength, 1, static_cast<std::size_t>(read_length - kHeaderLength),
                     fp) != static_cast<std::size_t>(read_length - kHeaderLength)) {
        FREE(buf);
        break;
      }
      FCLOSE(fp);
      *out = buf;
      return 1;
    }
    offset += read_length;
    if (FSEEK64(fp, offset, SEEK_SET) != 0)
      break;
  }
  FCLOSE(fp);
  return 0;
}

// Returns what the search returned: 1 with rec decoded, or -1 with rec left as the caller had it.
// The buffer lives just for the duration of the decoder call.
template <class Rec, class Coder>
int get_decoded(const char *name, int type, int n, Rec *rec, Coder code) {
  unsigned char *buf = nullptr;
  const int found = getCeosRecord(name, type, n, &buf);
  if (found == 1) {
    code(buf, rec);
    FREE(buf);
  }
  return found;
}

} // namespace

// Returns 1 and a buffer that the caller must release with FREE, or -1 with *buff null. Matches
// are numbered across the files in the order they are listed, with the trailer last.
int getCeosRecord(const char *inName, int recordType, int recordNo, unsigned char **buff) {
  *buff = nullptr;
  char **dataName = nullptr, **metaName = nullptr;
  int nBands = 0, trailer = 0;
  std::vector<std::string> files;
  int requested = recordType;
  // Type 192 is looked for in the data file first. Type 300 asks for the same record number in the
  // leader, so it is turned into 192 once the leader has been chosen.
  if (recordType == 192) {
    require_ceos_pair(inName, &dataName, &metaName, &nBands, &trailer);
    files.push_back(dataName[0]);
  } else {
    require_ceos_metadata(inName, &metaName, &trailer);
    files.push_back(metaName[0]);
    if (recordType == 300)
      requested = 192;
  }
  if (trailer)
    files.push_back(metaName[1]);
  // The nested descriptor search of the ALOS facility record starts from the
  // trailer's name (the leader's when there is none): it resolves the same
  // product and finds the leader's own descriptor first.
  const std::string descriptorName = trailer ? metaName[1] : metaName[0];
  // The names still needed have been copied into strings by now, so the lists can be released.
  // dataName is still null unless the data file was looked up.
  free_ceos_names(dataName, metaName);

  int count = 0;
  for (const std::string &file : files)
    if (search_file(file.c_str(), requested, recordNo, count, descriptorName.c_str(), buff) == 1)
      return 1;
  return -1;
}

// The result is also the offset at which the second record starts.
int firstRecordLen(const char *fileName) {
  FILE *fp = FOPEN(fileName, "rb");
  unsigned char raw[kHeaderLength];
  FREAD(raw, 1, kHeaderLength, fp);
  FCLOSE(fp);
  return static_cast<int>(big_endian32(raw + 8));
}

// Finds the power of 1000 that brings a within a factor of about 31.6 (the square root of 1000) of
// the expected size b. For a = 18.96 and b = 1.8e7 the ratio rises from about 1e-6 to 1e-3 to
// 1.05, so the result is 1e6. The caller multiplies a by it.
double get_units(double a, double b) {
  // With a zero or values of opposite sign the ratio would never reach the lower limit and the
  // first loop would not end.
  if (std::fabs(a) < 1e-10 || a * b <= 0)
    return 1.0;
  double f = 1.0;
  while (a * f / b < 0.03162277660168379)
    f *= 1000.0;
  if (a * f / b > 31.622776601683793) {
    do
      f /= 1000.0;
    while (a * f / b > 31.622776601683793);
  }
  return f;
}

// Makes the same walk as search_file over the leader and then the trailer, but prints each header
// and allocates no record buffers.
void dumpCeosRecord(const char *inName) {
  char **metaName = nullptr;
  int trailer = 0;
  require_ceos_metadata(inName, &metaName, &trailer);
  std::vector<std::string> files{metaName[0]};
  if (trailer)
    files.push_back(metaName[1]);
  const std::string descriptorName = trailer ? metaName[1] : metaName[0];
  free_ceos_names(nullptr, metaName);

  for (const std::string &file : files) {
    std::printf("\nFile: %s\n", file.c_str());
    const std::int64_t size = fileSize(file.c_str());
    FILE *fp = FOPEN(file.c_str(), "rb");
    std::int64_t offset = 0, total = 0;
    unsigned char raw[kHeaderLength];
    while (size - offset >= kHeaderLength &&
           std::fread(raw, 1, kHeaderLength, fp) == kHeaderLength) {
      const RecordHeader h = decode_header(raw);
      std::int64_t length = h.length;
      // The replaced length serves the range check and the step. The printed length and the total
      // keep the value from the header, so the total can differ from the bytes walked.
      if (is_alos_facility(h)) {
        const std::int64_t replaced = alos_facility_length(descriptorName.c_str());
        if (replaced >= kHeaderLength)
          length = replaced;
      }
      std::printf(">>> length=%lld\n", static_cast<long long>(h.length));
      std::printf("\nrecord type: %d ", h.type);
      switch (h.type) {
      case 10:
        std::printf("(Data set summary record)\n");
        break;
      case 18:
        std::printf("(Scene Header Record)\n");
        break;
      case 20:
      case 36:
        std::printf("(Map-projection data record)\n");
        break;
      case 30:
        std::printf("(Platform position data record)\n");
        break;
      case 40:
        std::printf("(Attitude data record)\n");
        break;
      case 50:
        std::printf("(Radiometric data record)\n");
        break;
      case 51:
        std::printf("(Radiometric Compensation Data Record)\n");
        break;
      case 60:
        std::printf("(Data quality summary record)\n");
        break;
      case 70:
        std::printf("(Data histograms record)\n");
        break;
      case 80:
        std::printf("(Range Spectra Record)\n");
        break;
      case 120:
        std::printf("(Processing Parameter Record)\n");
        break;
      case 192:
        std::printf("(Imagery options file)\n");
        break;
      case 193:
        std::printf("(Trailer File Descriptor Record)\n");
        break;
      case 200:
      case 210:
        std::printf("(Facility-related data record)\n");
        break;
      // An unlisted type gets no name and no line end, so the sub-record text follows on the same
      // line.
      default:
        break;
      }
      std::printf("sub-record[1]: %d, sub-record[2]: %d sub_record[3]: %d\n", raw[4], raw[6],
                  raw[7]);
      std::printf("sequence: %u, length: %lld\n", h.sequence, static_cast<long long>(h.length));
      // Added before the length is checked, so a record that stops the walk still counts in the
      // total.
      total += h.length;
      if (length < kHeaderLength || length > size - offset) {
        warn_bad_length(file.c_str(), h, offset);
        break;
      }
      offset += length;
      if (FSEEK64(fp, offset, SEEK_SET) != 0)
        break;
    }
    std::printf("\nTotal length of records: %lld\n", static_cast<long long>(total));
    FCLOSE(fp);
  }
}

// The call argument is pasted into a lambda, so it has to name the buffer b and the struct q.
#define QOR_GETTER(name, type, n, rec, call)                                                       \
  int name(const char *filename, rec *r) {                                                         \
    return get_decoded(filename, type, n, r, [](unsigned char *b, rec *q) { call; });              \
  }

// The number after the type picks the n-th match: get_sdhr takes the first type-70 record and
// get_dhr the second. Type 50 has three getters with different layouts, and nothing here checks
// which one fits, so the caller must know the product.
QOR_GETTER(get_dssr, 10, 1, dataset_sum_rec, Code_DSSR(b, q, 1, 1))
QOR_GETTER(get_shr, 18, 1, scene_header_rec, Code_SHR(b, q, 1))
QOR_GETTER(get_mpdr, 20, 1, map_proj_data_rec, Code_MPDR(b, q, 1))
QOR_GETTER(get_ppdr, 30, 1, platform_pos_rec, Code_PPDR(b, q, 1))
QOR_GETTER(get_ampr, 36, 1, alos_map_proj_rec, Code_AMPR(b, q, 1))
QOR_GETTER(get_atdr, 40, 1, attitude_data_rec, Code_ATDR(b, q, 1))
QOR_GETTER(get_raddr, 50, 1, radiometric_data_rec, Code_RADDR(b, q, 1))
QOR_GETTER(get_rsi_raddr, 50, 1, rsi_radiometric_rec, Code_RSI_RADDR(b, q, 1))
QOR_GETTER(get_ardr, 50, 1, alos_radiometric_rec, Code_ARDR(b, q, 1))
QOR_GETTER(get_rcdr, 51, 1, radiometric_comp_rec, Code_RCDR(b, q, 1))
QOR_GETTER(get_dqsr, 60, 1, data_quality_rec, Code_DQS(b, q, 1, 1))
QOR_GETTER(get_sdhr, 70, 1, data_histogram_rec, Code_DHR(b, q, 1))
QOR_GETTER(get_dhr, 70, 2, data_histogram_rec, Code_DHR(b, q, 1))
QOR_GETTER(get_rsr, 80, 1, range_spectra_rec, Code_RSR(b, q, 1))
QOR_GETTER(get_ppr, 120, 1, processing_param_rec, Code_PPR(b, q, 1))
QOR_GETTER(get_ifiledr, 192, 1, IOF_VFDR, Code_IOF(b, q, 1))
QOR_GETTER(get_ALOS_optical_ifiledr, 192, 1, alos_optical_iof_rec, Code_ALOS_optical_IOF(b, q, 1))
QOR_GETTER(get_tfdr, 193, 1, trailer_file_desc_rec, Code_TFDR(b, q, 1))
QOR_GETTER(get_qor_facdr, 210, 1, qor_facility_rec, Code_QOR_FACDR(b, q, 1, 1))
QOR_GETTER(get_esa_facdr, 220, 1, esa_facility_rec, Code_ESA_FACDR(b, q, 1))
QOR_GETTER(get_fdr, 300, 1, file_descriptor_rec, Code_FDR(b, q, 1))

#undef QOR_GETTER

int get_jaxa_facdr(const char *filename, jaxa_facility_rec *rec) {
  // Does not go through get_decoded, because this decoder also needs the record's length, which
  // takes a second search for the descriptor.
  unsigned char *buf = nullptr;
  const int found = getCeosRecord(filename, 230, 1, &buf);
  if (found != 1)
    return found;
  // The buffer is exactly as long as the descriptor's eleventh facility
  // entry says (the search sized it so); without such a length the record was
  // read by its own header length.
  int length = static_cast<int>(big_endian32(buf + 8));
  unsigned char *dbuf = nullptr;
  if (getCeosRecord(filename, 193, 1, &dbuf) == 1) {
    trailer_file_desc_rec tfdr{};
    Code_TFDR(dbuf, &tfdr, 1);
    FREE(dbuf);
    if (tfdr.l_facdr[10] >= kHeaderLength)
      length = tfdr.l_facdr[10];
  }
  Code_JAXA_FACDR(buf, rec, 1, length);
  FREE(buf);
  return found;
}
