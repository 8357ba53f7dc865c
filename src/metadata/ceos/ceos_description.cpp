// Classification of a CEOS product: satellite, sensor, facility, processor,
// product type and sample type, from its data set summary record (or the
// scene header of optical products) and its data file's descriptor.

#include "qor_meta.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A field begins with `text` (n characters compared; a field that goes on
// after them still matches).
bool starts(const char *field, const char *text, std::size_t n) {
  // The compare stops at a terminator, so a field shorter than n does not match: "SAR" fails
  // against "SAR RAW SIGNAL", while "SAR RAW SIGNAL DATA" passes with n = 14. Leading blanks
  // count, so a padded field has to go through trimmed() first.
  return std::strncmp(field, text, n) == 0;
}

// Strips blanks, tabs and line ends at both ends only; inner blanks stay. A null pointer or an
// all-blank text gives an empty string, so callers can use the result without a check.
std::string trimmed(const char *text) {
  std::string s(text ? text : "");
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  const std::size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// One row of a facility's product table. `n` has to equal the length of `text` for the whole text
// to be compared; change both together, since a smaller n silently widens the match.
struct ProductTest {
  const char *text;
  std::size_t n;
  ceos_product_t product;
};

// The first test that matches decides; none gives product 0 and the warning.
template <std::size_t N>
ceos_product_t match_product(const char *field, const ProductTest (&tests)[N], report_level_t level,
                             const char *warning) {
  // Rows are tried in table order, so a text that is the beginning of another one has to come
  // after the longer text, or the longer one can no longer be reached.
  for (const ProductTest &t : tests)
    if (starts(field, t.text, t.n))
      return t.product;
  // `warning` serves as the format string and gets the field as its one argument, so each text
  // passed in needs exactly one %s.
  qorReport(level, warning, field);
  return unknownProduct;
}

// Null means that no product line is printed. SCANSAR, SCN and GEC, which the tables below can
// assign, end there just like an unknown product, so both uses test the pointer first.
const char *product_line(ceos_product_t p) {
  switch (p) {
  case CCSD:
    return "CCSD";
  case RAW:
    return "RAW";
  case LOW_REZ:
    return "LOW_REZ";
  case HI_REZ:
    return "HI_REZ";
  case RAMP:
    return "RAMP";
  case SLC:
    return "SLC";
  case PRI:
    return "PRI";
  case SGF:
    return "SGF";
  case SGX:
    return "SGX";
  case SGI:
    return "SGI";
  case SSG:
    return "SSG";
  case SPG:
    return "SPG";
  case SNA:
    return "SNA";
  case SCANSAR_SNB:
    return "SNB";
  case SWA:
    return "SWA";
  case SWB:
    return "SWB";
  case LEVEL_1A:
    return "LEVEL_1A";
  case LEVEL_1B1:
    return "LEVEL_1B1";
  case LEVEL_1B2R:
    return "LEVEL_1B2R";
  case LEVEL_1B2G:
    return "LEVEL_1B2G";
  default:
    return nullptr;
  }
}

ceos_data_type_t sample_type(const char *fileName) {
  // A leader-only product has no imagery options record to read: its sample
  // type is amplitude, as for a data file without descriptor.
  {
    std::vector<char> base(std::strlen(fileName) + 512, '\0');
    char **dataName = nullptr, **metaName = nullptr;
    int nBands = 0, trailer = 0;
    const ceos_file_pairs_t pair =
        get_ceos_names(fileName, base.data(), &dataName, &metaName, &nBands, &trailer);
    // Only the kind of file pair matters here, so the name lists are released before the early
    // return below, which would otherwise leak them.
    free_ceos_names(dataName, metaName);
    if (pair == NO_CEOS_FILE_PAIR)
      return CEOS_AMP_DATA;
  }
  IOF_VFDR iof{};
  if (get_ifiledr(fileName, &iof) != 1)
    return CEOS_AMP_DATA;
  int bits = iof.bitssamp;
  // When the group has fewer bytes than its samples need, the bit count is taken as covering two
  // values and is halved. With 16 bits, 2 samples and 2 bytes per group, 16 < 32 holds and bits
  // becomes 8; with 4 bytes per group, 32 < 32 fails and it stays 16.
  if (iof.bytgroup * 8 < bits * iof.sampdata)
    bits /= 2;
  // Folds two facts into one number: the bytes of one sample, rounded up, plus 5 for each sample
  // of the group after the first. Two samples of 1, 2 or 4 bytes give 6, 7 or 9, while single
  // samples of those sizes give 1, 2 or 4.
  int size = (bits + 7) / 8 + (iof.sampdata - 1) * 5;
  // A format named COMPLEX that counts a pair as one sample is moved to the numbers of the
  // two-sample case: 2 bytes give 2 + 8/2 = 6, and 4 bytes give 4 + 6/2 = 7.
  if (size <= 5 && starts(iof.formatid, "COMPLEX", 7))
    size += (10 - size) / 2;
  // Sizes without a case of their own, among them single samples of 1, 2 or 4 bytes, are taken as
  // amplitude.
  switch (size) {
  case 6:
    return CEOS_RAW_DATA;
  case 7:
    return CEOS_SLC_DATA_INT;
  case 9:
    return CEOS_SLC_DATA_FLOAT;
  default:
    return CEOS_AMP_DATA;
  }
}

// Finds the processor from the system id first, then the product from the product type. The
// processor keeps its earlier value when no test matches, and no warning is given for that.
void classify_qor(ceos_description *d, const char *sys, report_level_t level) {
  const char *type = d->dssr.product_type;
  struct ProcessorTest {
    const char *text;
    std::size_t n;
    ceos_processor_t processor;
  };
  // No text here is the beginning of another, so the order of the rows does not affect the result.
  // A new row has to keep that property or be placed with care.
  static const ProcessorTest processors[] = {
      {"ASP", 3, ASP},     {"SPS", 3, SPS},    {"PREC", 3, PREC}, {"TIRVO", 5, TIRVO},
      {"PP", 2, PP},       {"SP2", 3, SP2},    {"AMM", 3, AMM},   {"DPS", 3, DPS},
      {"MSSAR", 5, MSSAR}, {"FOCUS", 5, FOCUS}};
  bool found = false;
  for (const ProcessorTest &t : processors)
    if (starts(sys, t.text, t.n)) {
      d->processor = t.processor;
      found = true;
      break;
    }
  // The product is fixed by the system id alone. Returning here skips the product table, which
  // could overwrite RAW or warn about the type, and the LZP processor tells the caller to leave
  // out the product line.
  if (!found && starts(sys, "SKY", 3)) {
    d->processor = LZP;
    d->product = RAW;
    return;
  }
  // This system id does not settle the processor, so the product type has to: SCANSAR means SP3
  // and FUL means PREC. With another type the processor stays unset.
  if (!found && starts(sys, "PC", 2)) {
    if (starts(type, "SCANSAR", 7))
      d->processor = SP3;
    else if (starts(type, "FUL", 3))
      d->processor = PREC;
  }
  static const ProductTest products[] = {{"LOW", 3, LOW_REZ},
                                         {"FUL", 3, HI_REZ},
                                         {"SCANSAR", 7, SCANSAR},
                                         {"CCSD", 4, CCSD},
                                         {"COMPLEX", 7, SLC},
                                         {"RAMP", 4, RAMP},
                                         {"SPECIAL PRODUCT(SINGL-LOOK COMP)", 32, SLC},
                                         {"SLANT RANGE COMPLEX", 19, SLC},
                                         {"SAR PRECISION IMAGE", 19, PRI},
                                         {"SAR GEOREF FINE", 15, SGF},
                                         {"STANDARD GEOCODED IMAGE", 23, SGI}};
  d->product = match_product(type, products, level,
                             "get_ceos_description Warning! Unknown QOR product type '%s'!\n");
}

// Needs d->facility from classify_facility, because each facility has its own product texts. An
// unrecognised facility reaches the default case, which leaves the product as it was and reports
// nothing. Some cases set the processor as well.
void classify_product(ceos_description *d, const char *fileName, report_level_t level) {
  const char *type = d->dssr.product_type;
  const char *sys = d->dssr.sys_id;
  switch (d->facility) {
  case QOR:
    classify_qor(d, sys, level);
    return;
  case ESA: {
    static const ProductTest t[] = {{"SAR RAW SIGNAL", 14, RAW}, {"SAR PRECISION IMAGE", 19, PRI}};
    d->product = match_product(type, t, level,
                               "Get_ceos_description Warning! Unknown ESA product type '%s'!\n");
    return;
  }
  case CDPF: {
    static const ProductTest t[] = {{"SPECIAL PRODUCT(SINGL-LOOK COMP)", 32, SLC},
                                    {"SCANSAR WIDE", 12, SCANSAR},
                                    {"SCANSAR NARROW", 14, SCN},
                                    {"SAR GEOREF FINE", 15, SGF},
                                    {"SAR GEOREF EXTRA FINE", 21, SGX},
                                    {"SYSTEMATIC GEOCODED UTM", 23, SSG}};
    d->product = match_product(type, t, level,
                               "Get_ceos_description Warning! Unknown CDPF product type '%s'!\n");
    return;
  }
  // Both facilities share one table; they differ only in the name given in the warning.
  case DPAF:
  case IPAF: {
    static const ProductTest t[] = {{"SAR RAW SIGNAL", 14, RAW},
                                    {"SAR SINGLE LOOK COMPLEX IMAGE", 29, SLC}};
    d->product = match_product(
        type, t, level,
        d->facility == DPAF ? "Get_ceos_description Warning! Unknown D-PAF product type '%s'!\n"
                            : "Get_ceos_description Warning! Unknown I-PAF product type '%s'!\n");
    return;
  }
  case EOC:
    // The level code is looked at before the product type, so level 1.1 gives SLC even if the type
    // says STANDARD GEOCODED IMAGE. Other levels, such as 1.5, are decided by the type alone.
    d->processor = ALOS_PROC;
    if (starts(d->dssr.lev_code, "1.0", 3) || starts(type, "UNPROCESSED SIGNAL DATA", 23))
      d->product = RAW;
    else if (starts(d->dssr.lev_code, "1.1", 3))
      d->product = SLC;
    else if (starts(type, "STANDARD GEOCODED IMAGE", 23))
      d->product = SGI;
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown EOC product type '%s'!\n", type);
      d->product = unknownProduct;
    }
    return;
  case RSI: {
    static const ProductTest t[] = {{"SCANSAR WIDE", 12, SCANSAR},
                                    {"SAR GEOREF EXTRA FINE", 21, SGF},
                                    {"SCANSAR NARROW", 14, SCN},
                                    {"SAR GEOREF FINE", 15, SGF},
                                    {"UNPROCESSED SIGNAL DATA", 23, RAW}};
    d->product = match_product(type, t, level,
                               "Get_ceos_description Warning! Unknown RSI product type '%s'!\n");
    return;
  }
  case JPL: {
    static const ProductTest t[] = {{"REFORMATTED SIGNAL DATA", 23, RAW}};
    d->product = match_product(type, t, level,
                               "Get_ceos_description Warning! Unknown JPL product type '%s'!\n");
    return;
  }
  case CSTARS: {
    d->processor = starts(sys, "FOCUS", 5) ? FOCUS : unknownProcessor;
    // The compare is character by character, so the two blanks in the SYSTEMATIC row are
    // significant, and its length is 24 where the single-blank text of the CDPF table has 23.
    static const ProductTest t[] = {{"SCANSAR NARROW", 14, SCN},
                                    {"SCANSAR WIDE", 12, SCANSAR},
                                    {"SAR GEOREF FINE", 15, SGF},
                                    {"SAR GEOREF EXTRA FINE", 21, SGX},
                                    {"SAR PRECISION IMAGE", 19, PRI},
                                    {"SYSTEMATIC  GEOCODED UTM", 24, SSG},
                                    {"GEC", 3, GEC},
                                    {"SLANT RANGE COMPLEX", 19, SLC},
                                    {"SPECIAL PRODUCT(SINGL-LOOK COMP)", 32, SLC},
                                    {"SAR RAW SIGNAL DATA", 19, RAW},
                                    {"UNPROCESSED SIGNAL DATA", 23, RAW}};
    d->product = match_product(type, t, level,
                               "Get_ceos_description Warning! Unknown CSTARS product type '%s'!\n");
    return;
  }
  case BEIJING: {
    static const ProductTest t[] = {{"SAR RAW DATA", 12, RAW}};
    d->product = match_product(
        type, t, level, "Get_ceos_description Warning! Unknown Beijing product type '%s'!\n");
    return;
  }
  // The type text cannot tell the ScanSAR beam combinations apart, so the processing parameter
  // record decides. If that record cannot be read or its beams match no known set, the product
  // stays unset and no warning appears.
  case TROMSO:
    if (starts(type, "SCANSAR NARROW", 14))
      get_scansar_beam_mode(d, fileName);
    else if (starts(type, "UNPROCESSED SIGNAL DATA", 23))
      d->product = RAW;
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown Tromso product type '%s'!\n", type);
      d->product = unknownProduct;
    }
    return;
  case WESTFREUGH:
    if (starts(type, "SCANSAR WIDE", 12))
      get_scansar_beam_mode(d, fileName);
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown Westfreugh product type '%s'!\n",
                type);
      d->product = unknownProduct;
    }
    return;
  // The type is trimmed before the test, unlike in most cases above, so leading blanks do not
  // prevent a match. The warning still shows the field as it was read.
  case DERA:
    if (starts(trimmed(type).c_str(), "PRI", 3))
      d->product = PRI;
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown Dera product type '%s'!\n", type);
      d->product = unknownProduct;
    }
    return;
  case KACST:
    if (starts(trimmed(type).c_str(), "SAR GEOREF FINE", 15))
      d->product = SGF;
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown KACST product type '%s'!\n", type);
      d->product = unknownProduct;
    }
    return;
  default:
    return;
  }
}

// Sets the facility from the start of the trimmed facility id and reports it. When nothing
// matches, the facility keeps its earlier value without any message, and classify_product then
// does nothing.
void classify_facility(ceos_description *d, report_level_t level) {
  const std::string fac = trimmed(d->dssr.fac_id);
  struct FacilityTest {
    const char *text;
    std::size_t n;
    ceos_facility_t facility;
    const char *line;
  };
  // Only the first `n` characters count, so "ES" accepts any id beginning with those two letters.
  // A null line marks a facility that is recognised without a message.
  static const FacilityTest tests[] = {
      {"QOR", 3, QOR, nullptr},
      {"ES", 2, ESA, "   Data set processed by ESA\n"},
      {"CDPF", 4, CDPF, "   Data set processed by CDPF\n"},
      {"D-PAF", 5, DPAF, "   Data set processed by D-PAF\n"},
      {"I-PAF", 5, IPAF, "   Data set processed by I-PAF\n"},
      {"EOC", 3, EOC, "   Data set processed by EOC\n"},
      {"RSI", 3, RSI, "   Data set processed by RSI\n"},
      {"JPL", 3, JPL, "   Data set processed by JPL\n"},
      {"CSTARS", 6, CSTARS, "   Data set processed by CSTARS\n"},
      {"Beijing", 7, BEIJING, "   Data set processed by Beijing\n"},
      {"TRNS", 4, TROMSO, "   Data set processed by Tromso\n"},
      {"UK-WFS", 6, WESTFREUGH, "   Data set processed by Westfreugh\n"},
      {"DERA", 4, DERA, "   Data set processed by Dera\n"},
      {"KACST", 5, KACST, "   Data set processed by KACST\n"}};
  for (const FacilityTest &t : tests)
    if (starts(fac.c_str(), t.text, t.n)) {
      d->facility = t.facility;
      if (t.line)
        qorReport(level, "%s", t.line);
      return;
    }
}

// Reads the number that follows any leading text in the version field: "ASP 3.25" is converted
// from "3.25" on. A sign or a point before the first digit is skipped with the text. Without a
// digit the result is 0.0.
double read_version(const char *ver_id) {
  // The search for the first digit stays inside the field.
  const std::size_t width = sizeof(dataset_sum_rec::ver_id);
  std::size_t i = 0;
  while (i < width && ver_id[i] && !std::isdigit(static_cast<unsigned char>(ver_id[i])))
    ++i;
  if (i >= width || !ver_id[i])
    return 0.0;
  // The copy ends at the field's terminator or at its full width, whichever comes first, so the
  // conversion works on a terminated string even if the field is filled to its last byte.
  const std::string rest(ver_id + i, strnlen(ver_id + i, width - i));
  char *end = nullptr;
  const double v = qor_strtod(rest.c_str(), &end);
  return end == rest.c_str() ? 0.0 : v;
}

// Works from the scene header alone. A zeroed header takes the unknown branches for satellite and
// product, so this may be called after a failed read. For a mission not starting with 'A',
// satellite and sensor stay as they were.
void classify_optical(ceos_description *d, report_level_t level) {
  const scene_header_rec &shr = d->shr;
  if (shr.mission_id[0] == 'A') {
    d->satellite = ALOS;
    if (starts(shr.sensor_id, "AVNIR", 5))
      d->sensor = AVNIR;
    else if (starts(shr.sensor_id, "PRISM", 5))
      d->sensor = PRISM;
    else {
      qorReport(level, "Get_ceos_description Warning! Unknown sensor '%s'!\n", shr.sensor_id);
      d->sensor = unknownSensor;
    }
  } else {
    qorReport(level, "get_ceos_description Warning! Unknown satellite '%s'!\n", shr.mission_id);
  }
  // The level text starts at the second character of the product id. An empty id must not be
  // stepped over, as that would pass its terminator; it stays an empty text and ends as an unknown
  // product.
  const char *level_text = shr.product_id[0] ? shr.product_id + 1 : shr.product_id;
  if (starts(level_text, "1A", 2))
    d->product = LEVEL_1A;
  else if (starts(level_text, "1B1", 3))
    d->product = LEVEL_1B1;
  else if (starts(level_text, "1B2R", 4))
    d->product = LEVEL_1B2R;
  else if (starts(level_text, "1B2G", 4))
    d->product = LEVEL_1B2G;
  else {
    qorReport(level, "Get_ceos_description Warning! Unknown product '%s'!\n", shr.product_id);
    d->product = unknownProduct;
  }
}

} // namespace

// Returns a newly allocated description that the caller has to release. It is returned even when
// no record could be read, so callers must look at its members rather than test for failure. With
// `analyze_data` 0 the data file's descriptor is not consulted and the sample type is amplitude.
ceos_description *get_ceos_description_ext(const char *fileName, report_level_t level,
                                           int analyze_data) {
  auto *d = static_cast<ceos_description *>(CALLOC(1, sizeof(ceos_description)));
  d->ceos_data_type = analyze_data ? sample_type(fileName) : CEOS_AMP_DATA;

  // Without a data set summary record the product is handled as optical. This path sets neither
  // facility, processor nor version, so they keep the zeros of the allocation.
  if (get_dssr(fileName, &d->dssr) != 1) {
    get_shr(fileName, &d->shr); // zero when absent: unknown satellite and product
    classify_optical(d, level);
    if (const char *line = product_line(d->product))
      qorReport(level, "   Product: %s\n", line);
    return d;
  }

  // The first letter of the mission id alone decides. An unknown letter still gives sensor SAR.
  switch (d->dssr.mission_id[0]) {
  case 'E':
    d->satellite = ERS;
    d->sensor = SAR;
    break;
  case 'J':
    d->satellite = JERS;
    d->sensor = SAR;
    break;
  case 'R':
    d->satellite = RSAT;
    d->sensor = SAR;
    break;
  case 'S':
    d->satellite = SIR_C;
    d->sensor = SAR;
    break;
  case 'A':
    d->satellite = ALOS;
    d->sensor = PALSAR;
    break;
  default:
    qorReport(level, "get_ceos_description Warning! Unknown satellite '%s'!\n", d->dssr.mission_id);
    d->satellite = unknownSatellite;
    d->sensor = SAR;
    break;
  }
  d->version = read_version(d->dssr.ver_id);
  // The facility has to be known before the product, since classify_product selects its table by
  // it.
  classify_facility(d, level);
  classify_product(d, fileName, level);
  // The system's own level-zero products end their classification at the
  // processor, without a product line.
  if (d->facility == QOR && d->processor == LZP)
    return d;
  if (const char *line = product_line(d->product))
    qorReport(level, "   Product: %s\n", line);
  return d;
}

ceos_description *get_ceos_description(const char *fileName, report_level_t level) {
  return get_ceos_description_ext(fileName, level, 1);
}

// Refines the product from the number, order and codes of the beams in the processing parameter
// record. It changes d->product only on an exact match, so the caller's value survives a failed
// read or an unknown combination.
void get_scansar_beam_mode(ceos_description *d, const char *fileName) {
  processing_param_rec ppr{};
  if (get_ppr(fileName, &ppr) != 1)
    return;
  // The index is checked against the array's capacity before the beam is read. Only two characters
  // of the code are compared.
  auto beam = [&](int i, const char *code) {
    return i < CEOS_MAX_PPR_BEAMS && std::strncmp(ppr.beams[i].beam_type, code, 2) == 0;
  };
  // The beam count has to match too: W1, W2 with a count of 2 is SNA, while the same two beams
  // followed by S5, S6 with a count of 4 are SWB.
  if (ppr.num_beams == 2 && beam(0, "W1") && beam(1, "W2"))
    d->product = SNA;
  else if (ppr.num_beams == 3 && beam(0, "W2") && beam(1, "S5") && beam(2, "S6"))
    d->product = SCANSAR_SNB;
  else if (ppr.num_beams == 4 && beam(0, "W1") && beam(1, "W2") && beam(2, "W3") && beam(3, "S7"))
    d->product = SWA;
  else if (ppr.num_beams == 4 && beam(0, "W1") && beam(1, "W2") && beam(2, "S5") && beam(3, "S6"))
    d->product = SWB;
}

// Lighter lookup that opens no data file descriptor and builds no full description. The result is
// 1 when a data set summary record was read, even if its satellite is unknown, and 0 otherwise,
// even if an optical satellite was found; callers have to check the two outputs.
int get_satellite_sensor(const char *fileName, ceos_satellite_t *satellite, ceos_sensor_t *sensor,
                         report_level_t level) {
  *satellite = unknownSatellite;
  *sensor = unknownSensor;
  // Serves only as room for the two records. All branches below run on to the single FREE at the
  // end, so an early return added between them would leak it.
  auto *d = static_cast<ceos_description *>(CALLOC(1, sizeof(ceos_description)));
  int has_dssr = 0;
  if (get_dssr(fileName, &d->dssr) == 1) {
    has_dssr = 1;
    switch (d->dssr.mission_id[0]) {
    case 'A':
      *satellite = ALOS;
      break;
    case 'E':
      *satellite = ERS;
      break;
    case 'J':
      *satellite = JERS;
      break;
    case 'R':
      *satellite = RSAT;
      break;
    case 'S':
      *satellite = SIR_C;
      break;
    default:
      qorReport(level, "get_satellite_sensor(): Unknown satellite type found '%s'!\n",
                d->dssr.mission_id);
      break;
    }
    *sensor = *satellite == ALOS ? PALSAR : SAR;
  } else if (get_shr(fileName, &d->shr) == 1 && d->shr.mission_id[0] == 'A') {
    *satellite = ALOS;
    // An unknown optical sensor is reported, but the satellite stays ALOS.
    if (starts(d->shr.sensor_id, "AVNIR", 5))
      *sensor = AVNIR;
    else if (starts(d->shr.sensor_id, "PRISM", 5))
      *sensor = PRISM;
    else
      qorReport(level, "get_satellite_sensor(): Unknown sensor type found '%s'!\n",
                d->shr.sensor_id);
  } else {
    // Reached both when no scene header could be read and when its mission id does not start with
    // 'A'; both outputs then keep their unknown values.
    qorReport(level, "get_satellite_sensor(): Unknown satellite type found '%s'!\n",
              d->shr.mission_id);
    qorReport(level, "get_satellite_sensor(): Cannot determine sensor type!\n");
  }
  FREE(d);
  return has_dssr;
}
