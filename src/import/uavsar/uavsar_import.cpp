// UAVSAR products: the data files that an annotation (".ann") names for each
// product kind, and their import into internal products, one per kind.

#include "import_sar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "airsar_internal.h"
#include "calibrate.h"
#include "meta_xml.h"
#include "products_internal.h"
#include "resample.h"
#include "sar_import_internal.h"

using namespace qor_products;

namespace {

// The position gives the enumerator: name i stands for value i + 1, as uavsar_type_name_to_enum
// computes it. The order must therefore follow uavsar_type_t.
const char *const kTypeNames[] = {
    "SLC",     "MLC",         "DAT",         "GRD",         "HGT",         "KMZ",        "AMP",
    "INT",     "UNW",         "COR",         "AMP_GRD",     "INT_GRD",     "UNW_GRD",    "COR_GRD",
    "HGT_GRD", "AMP_GRD_KMZ", "INT_GRD_KMZ", "UNW_GRD_KMZ", "COR_GRD_KMZ", "HGT_GRD_KMZ"};

// Parallel lists: index k in all three describes the same annotation key, with its element name
// and its sample kind. A key added to one list needs an entry in the other two.
struct KeySet {
  std::vector<const char *> keys, elements;
  std::vector<int> kinds;
};

// The annotation keys that name the data files of a product kind.
KeySet key_set(uavsar_type_t type) {
  // Shared by MLC and GRD. The three diagonal elements are real and the other three complex, so a
  // full set makes 3 + 3 * 2 = 9 bands.
  const std::vector<const char *> pol = {"C11", "C22", "C33", "C12", "C13", "C23"};
  const std::vector<int> pol_kinds = {0, 0, 0, 1, 1, 1};
  switch (type) {
  case POLSAR_SLC:
    return {{"slcHH", "slcHV", "slcVH", "slcVV"}, {"HH", "HV", "VH", "VV"}, {1, 1, 1, 1}};
  case POLSAR_MLC:
    return {{"mlcHHHH", "mlcHVHV", "mlcVVVV", "mlcHHHV", "mlcHHVV", "mlcHVVV"}, pol, pol_kinds};
  case POLSAR_DAT:
    // The kind is neither real nor complex: these files hold 10-byte packed pixels behind a
    // header, and compressed_stokes reads them without looking at the kind.
    return {{"dat"}, {""}, {-1}};
  case POLSAR_GRD:
    return {{"grdHHHH", "grdHVHV", "grdVVVV", "grdHHHV", "grdHHVV", "grdHVVV"}, pol, pol_kinds};
  case POLSAR_HGT:
    return {{"hgt"}, {"HH"}, {0}};
  case POLSAR_KMZ:
    return {{"kmz"}, {"HH"}, {1}};
  case INSAR_AMP:
    return {{"Slant Range Amplitude of Pass 1", "Slant Range Amplitude of Pass 2"},
            {"HH", "HH"},
            {0, 0}};
  case INSAR_INT:
    return {{"Slant Range Interferogram"}, {"HH"}, {1}};
  case INSAR_UNW:
    return {{"Slant Range Unwrapped Phase"}, {"HH"}, {0}};
  case INSAR_COR:
    return {{"Slant Range Correlation"}, {"HH"}, {0}};
  case INSAR_AMP_GRD:
    return {{"Ground Range Amplitude of Pass 1", "Ground Range Amplitude of Pass 2"},
            {"HH", "HH"},
            {0, 0}};
  case INSAR_INT_GRD:
    return {{"Ground Range Interferogram"}, {"HH"}, {1}};
  case INSAR_UNW_GRD:
    return {{"Ground Range Unwrapped Phase"}, {"HH"}, {0}};
  case INSAR_COR_GRD:
    return {{"Ground Range Correlation"}, {"HH"}, {0}};
  case INSAR_HGT_GRD:
    return {{"DEM Used in Ground Projection"}, {"HH"}, {0}};
  case INSAR_AMP_GRD_KMZ:
    return {{"KMZ of Ground Range Amplitude of Pass 1", "KMZ of Ground Range Amplitude of Pass 2"},
            {"HH", "HH"},
            {0, 0}};
  case INSAR_INT_GRD_KMZ:
    return {{"KMZ of Ground Range Interferogram"}, {"HH"}, {1}};
  case INSAR_UNW_GRD_KMZ:
    return {{"KMZ of Ground Range Unwrapped Phase"}, {"HH"}, {1}};
  case INSAR_COR_GRD_KMZ:
    return {{"KMZ of Ground Range Correlation"}, {"HH"}, {0}};
  case INSAR_HGT_GRD_KMZ:
    return {{"KMZ of DEM Used in Ground Projection"}, {"HH"}, {0}};
  }
  // A value without a case gives an empty set, for which data_files finds nothing.
  return {};
}

// The largest key sets have six keys. The same constant sizes the arrays of get_uavsar_file_names
// and bounds the loop that frees them.
constexpr int kMaxFiles = 6;

struct DataFile {
  std::string name, element;
  int kind = 0; // 0 real, 1 complex pairs
  int key = 0;  // index of its key in the kind's key set
};

// Reads the annotation line by line; `each` gets key and value of every line
// that parses.
template <typename F> void for_each_entry(const char *ann, F each) {
  File fp(FOPEN(ann, "r"));
  std::string line;
  while (qor_read_line(fp.get(), line)) {
    // Each buffer has room for the whole line and its terminator, the most that a key or a value
    // cut from that line can need.
    std::vector<char> key(line.size() + 1), value(line.size() + 1);
    if (!parse_annotation_line(line.c_str(), key.data(), value.data())) {
      // A line that does not parse costs a warning only; reading goes on with the next one.
      qorPrintWarning("Unable to parse line in annotation file: %s", line.c_str());
      continue;
    }
    each(line, std::string(key.data()), std::string(value.data()));
  }
}

// check_file joins this folder and a file name without putting a separator between them, so the
// result has to end in one or be empty.
std::string directory_of(const char *file) {
  Text dir(get_dirname(file));
  return dir.get();
}

// The data files of a product kind that exist, in the annotation's order;
// the names it gives that do not exist go to `missing` when asked for.
std::vector<DataFile> data_files(const char *ann, uavsar_type_t type,
                                 std::vector<std::string> *missing = nullptr) {
  const KeySet set = key_set(type);
  const std::string dir = directory_of(ann);
  std::vector<DataFile> files;
  // The files come out in the order of the annotation's lines, not of the key set. Each entry
  // therefore carries its element, kind and key index with it instead of relying on its position.
  for_each_entry(ann, [&](const std::string &line, const std::string &key, const std::string &) {
    for (std::size_t k = 0; k < set.keys.size(); ++k) {
      // A key that occurs twice gives two entries, until kMaxFiles is reached; that limit keeps
      // the result within the slots get_uavsar_file_names allocates.
      if (key != set.keys[k] || files.size() >= kMaxFiles)
        continue;
      char *name = nullptr;
      // check_file takes the whole line, since it cuts out the value itself. It allocates the name
      // whether or not the file exists, which is why both outcomes reach the FREE below.
      if (check_file(dir.c_str(), line.c_str(), &name))
        files.push_back({name, set.elements[k], set.kinds[k], static_cast<int>(k)});
      else if (missing)
        missing->push_back(name);
      FREE(name);
    }
  });
  return files;
}

// Why a product of the list gave nothing, one line for the failure that
// follows when no product could be imported.
std::string missing_product_line(const std::string &name, const std::vector<std::string> &missing) {
  // Two absent files for MLC give "  MLC: missing data files a, b". An empty list means that no
  // key of the product occurred in the annotation at all.
  std::string line = "  " + name + ": ";
  if (missing.empty())
    return line + "the annotation names no data file for it\n";
  line += missing.size() == 1 ? "missing data file " : "missing data files ";
  for (std::size_t i = 0; i < missing.size(); ++i)
    line += (i ? ", " : "") + missing[i];
  return line + "\n";
}

// Ends the process when none of the products asked for could be imported:
// a run that wrote nothing is no success.
void require_some_product(int done, const char *ann, const char *list, const std::string &why,
                          const char *what) {
  // One product is enough: those that were skipped have then been left out with no failure of the
  // run.
  if (done > 0)
    return;
  qorPrintError("None of the UAVSAR products asked for (%s) could be %s from\n%s:\n%s"
                "Nothing was written.\n",
                list, what, ann, why.c_str());
}

bool is_polsar(const std::string &data_type) {
  return strcmp_case(data_type.c_str(), "PolSAR") == 0;
}
bool is_insar(const std::string &data_type) {
  return strcmp_case(data_type.c_str(), "InSAR") == 0;
}

// ---- products --------------------------------------------------------------------------

enum class Procedure { MLC, GRD, DAT, COPY, INTERFEROGRAM, AMPLITUDE, NONE };

// How a product kind is imported and named. `bands` is null where the band list depends on the
// files found, `suffix` tells the outputs of one run apart, and `missing` is the warning printed
// when no data file exists.
struct Product {
  uavsar_type_t type;
  Procedure procedure;
  const char *title, *suffix, *bands, *missing;
};

// The kinds that can be imported. A kind without a row, such as the KMZ ones, is turned away by
// the callers of find_product. The order of the rows has no effect, as products are handled in the
// order of the requested list.
const Product kProducts[] = {
    {INSAR_INT_GRD, Procedure::INTERFEROGRAM, "\nGround range interferogram:\n", "_int_grd",
     "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE",
     "Ground range interferogram does not exist. Will skip the ingest.\n"},
    {INSAR_UNW_GRD, Procedure::COPY, "\nGround range unwrapped phase:\n", "_unw_grd",
     "UNWRAPPED_PHASE", "Ground range unwrapped phase does not exist. Will skip the ingest.\n"},
    {INSAR_COR_GRD, Procedure::COPY, "\nGround range correlation image:\n", "_cor_grd", "COHERENCE",
     "Ground range correlation image does not exist. Will skip the ingest.\n"},
    {INSAR_AMP_GRD, Procedure::AMPLITUDE, "\nGround range amplitude images:\n", "_amp_grd",
     "AMP1,AMP2", "Ground range amplitude images does not exist. Will skip the ingest.\n"},
    {INSAR_HGT_GRD, Procedure::COPY, "\nGround range digital elevation model:\n", "_hgt_grd",
     "HEIGHT", "Ground range digital elevation model does not exist. Will skip the ingest.\n"},
    {INSAR_INT, Procedure::INTERFEROGRAM, "\nSlant range interferogram:\n", "_int",
     "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE",
     "Slant range interferogram does not exist. Will skip the ingest.\n"},
    {INSAR_UNW, Procedure::COPY, "\nSlant range unwrapped phase:\n", "_unw", "UNWRAPPED_PHASE",
     "Slant range unwrapped phase does not exist. Will skip the ingest.\n"},
    {INSAR_COR, Procedure::COPY, "\nSlant range correlation image:\n", "_cor", "COHERENCE",
     "Slant range correlation image does not exist. Will skip the ingest.\n"},
    {INSAR_AMP, Procedure::AMPLITUDE, "\nSlant range amplitude images:\n", "_amp", "AMP1,AMP2",
     "Slant range amplitude images does not exist. Will skip the ingest.\n"},
    {POLSAR_MLC, Procedure::MLC, "\nMultilooked data:\n", "_mlc", nullptr,
     "Slant range multilooked data do not exist. Will skip the ingest.\n"},
    {POLSAR_DAT, Procedure::DAT, "\nCompressed Stokes matrix:\n", "_dat",
     "AMP,GAMMA-AMP-HH,GAMMA-PHASE-HH,GAMMA-AMP-HV,GAMMA-PHASE-HV,GAMMA-AMP-VH,GAMMA-PHASE-VH,"
     "GAMMA-AMP-VV,GAMMA-PHASE-VV",
     "Slant range Stokes matrix does not exist. Will skip the ingest.\n"},
    {POLSAR_GRD, Procedure::GRD, "\nGround range projected data:\n", "_grd", nullptr,
     "Ground range projected data do not exist. Will skip the ingest.\n"},
    {POLSAR_HGT, Procedure::COPY, "\nDigital elevation model:\n", "_hgt", "HEIGHT",
     "Digital elevation model does not exist. Will skip the ingest.\n"},
};

// Gives null for a kind without a row, so callers must test the result before using it.
const Product *find_product(uavsar_type_t type) {
  for (const Product &p : kProducts)
    if (p.type == type)
      return &p;
  return nullptr;
}

// The record of a product kind, read from the annotation.
Meta product_record(const char *ann, uavsar_type_t type) {
  // The PolSAR kinds are taken to be those up to POLSAR_KMZ and all later ones to be InSAR.
  // product_type splits at the same place, so a new enumerator has to go on the proper side of it.
  if (type <= POLSAR_KMZ) {
    // The parameter block is released with std::free once the record has been made from it.
    std::unique_ptr<uavsar_polsar, void (*)(void *)> p(read_uavsar_polsar_params(ann, type),
                                                       std::free);
    return Meta(uavsar_polsar2meta(p.get()));
  }
  std::unique_ptr<uavsar_insar, void (*)(void *)> p(read_uavsar_insar_params(ann, type), std::free);
  return Meta(uavsar_insar2meta(p.get()));
}

// Lines of little-endian 32-bit floats (pairs for complex files).
class FloatFile {
public:
  // The size is checked before the buffers are allocated: 1000 lines of 500 complex samples need
  // 1000 * 500 * 8 = 4,000,000 bytes. After that check, next() may be called once for each of the
  // `lines` lines.
  FloatFile(const DataFile &f, int lines, int samples)
      : samples_(samples), values_(f.kind == 1 ? 2 : 1) {
    Text name(get_filename(f.name.c_str()));
    qorPrintStatus("Ingesting %s ...\n", name.get());
    if (!qor_sar_import::file_holds(f.name.c_str(), 0, lines, samples, 4 * values_))
      qorPrintError("UAVSAR data file %s does not hold the %d lines of %d samples of its "
                    "annotation.\n",
                    f.name.c_str(), lines, samples);
    fp_.reset(FOPEN(f.name.c_str(), "rb"));
    bytes_.resize(static_cast<std::size_t>(samples) * 4 * values_);
    line_.resize(static_cast<std::size_t>(samples) * values_);
  }
  // Returns the object's own buffer, which the following call overwrites; a caller must use or
  // copy a line before asking for the next.
  const std::vector<float> &next() {
    FREAD(bytes_.data(), 1, bytes_.size(), fp_.get());
    for (std::size_t i = 0; i < line_.size(); ++i) {
      // The bits are assembled as an integer and then copied into the float, which works whatever
      // the byte order of the machine and breaks no aliasing rule: the bytes 00 00 80 3F become
      // 0x3F800000, which is 1.0.
      const uint32_t u = static_cast<uint32_t>(lilInt32(&bytes_[4 * i]));
      std::memcpy(&line_[i], &u, 4);
    }
    return line_;
  }

private:
  int samples_, values_;
  File fp_;
  std::vector<unsigned char> bytes_;
  std::vector<float> line_;
};

struct Output {
  File fp;
  std::string img;
};

// The product's size from the annotation, checked against every data file
// the product reads before anything is sized by it: a size that is no size,
// or one that a file does not hold, ends the process naming them.
void check_sizes(const char *ann, const char *name, const Product &product,
                 const std::vector<DataFile> &files, const meta_parameters *meta, int first_only) {
  // Runs before the output file is opened, so a wrong size does not leave an empty raster behind.
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  if (lines <= 0 || samples <= 0)
    qorPrintError("The UAVSAR annotation\n  %s\ngives no image size for its %s product "
                  "(%d lines of %d samples).\n",
                  ann, name, lines, samples);
  // The number of files the chosen procedure will really read. It has to agree with the loops in
  // polarimetric and insar: a file that is not read is not a reason to stop.
  std::size_t read = 0;
  switch (product.procedure) {
  case Procedure::MLC:
  case Procedure::GRD:
    read = first_only ? 1 : files.size();
    break;
  case Procedure::AMPLITUDE:
    read = files.size();
    break;
  case Procedure::DAT: // its header gives where the data start: checked there
    break;
  // Interferograms and plain copies read the first file alone.
  default:
    read = 1;
    break;
  }
  // Eight bytes for a complex pair and four for a real sample, the same rule as in FloatFile.
  for (std::size_t f = 0; f < read && f < files.size(); ++f)
    if (!qor_sar_import::file_holds(files[f].name.c_str(), 0, lines, samples,
                                    files[f].kind == 1 ? 8 : 4))
      qorPrintError("UAVSAR data file %s does not hold the %d lines of %d samples of its "
                    "annotation.\n",
                    files[f].name.c_str(), lines, samples);
}

// Depends on the decibel enumerators lying together from r_SIGMA_DB to r_GAMMA_DB.
int calibrated_db(radiometry_t r) {
  return r >= r_SIGMA_DB && r <= r_GAMMA_DB;
}

// MLC and GRD: one band per real file and two per complex one.
void polarimetric(const char *ann, const Product &product, const std::vector<DataFile> &all,
                  meta_parameters *meta, radiometry_t radiometry, int first_only, Output &out) {
  meta_general *g = meta->general;
  const bool mlc = product.procedure == Procedure::MLC;
  // Needs at least one file, or begin() + 1 would pass the end; import_uavsar_ext skips a product
  // with an empty list before it gets here.
  const std::vector<DataFile> files(all.begin(), first_only ? all.begin() + 1 : all.end());
  g->band_count = 0;
  std::string bands;
  // The calibration parameters have to be in the record before the pixel loop, because get_cal_dn
  // reads them from it.
  if (mlc) {
    g->radiometry = radiometry;
    create_cal_params(ann, meta, REPORT_LEVEL_NONE);
    // In decibels no power needs a no-data value where the product has none.
    if (calibrated_db(radiometry) && !std::isfinite(g->no_data))
      g->no_data = QOR_DB_NO_DATA;
  }
  // Names and counts all bands before any is written. Six files in key-set order give
  // C11,C22,C33,C12_real,C12_imag and so on, with a count of 9.
  for (std::size_t f = 0; f < files.size(); ++f) {
    const DataFile &d = files[f];
    if (f == 0)
      bands = d.element;
    else if (d.kind == 1)
      bands += "," + d.element + "_real," + d.element + "_imag";
    else
      bands += "," + d.element;
    g->band_count += d.kind == 1 ? 2 : 1;
  }
  put_field(g->bands, first_only ? std::string("AMP") : bands);
  const int lines = g->line_count, samples = g->sample_count;
  // Only MLC values are calibrated, and of those only the real files: the complex branch below
  // writes its pairs as they are.
  const bool calibrate = mlc && radiometry >= r_SIGMA && radiometry <= r_GAMMA_DB;
  int band = 0;
  std::vector<float> a(samples), b(samples);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const DataFile &d = files[f];
    FloatFile in(d, lines, samples);
    for (int i = 0; i < lines; ++i) {
      const std::vector<float> &v = in.next();
      if (d.kind == 1) {
        // Real and imaginary parts alternate in the file: sample 3 has its real part at index 6
        // and its imaginary part at 7. They are split into two bands.
        for (int j = 0; j < samples; ++j) {
          a[j] = v[2 * static_cast<std::size_t>(j)];
          b[j] = v[2 * static_cast<std::size_t>(j) + 1];
        }
        put_band_float_line(out.fp.get(), meta, band, i, a.data());
        put_band_float_line(out.fp.get(), meta, band + 1, i, b.data());
      } else {
        // With calibration each value goes through get_cal_dn under its element name. Without it,
        // the first MLC file is written as its square root, so that 9 becomes 3, and other files
        // are copied unchanged.
        for (int j = 0; j < samples; ++j) {
          if (calibrate)
            a[j] = get_cal_dn(meta, 0.0f, j, v[j], d.element.c_str(), calibrated_db(radiometry));
          else if (mlc && f == 0)
            a[j] = std::sqrt(v[j]);
          else
            a[j] = v[j];
        }
        put_band_float_line(out.fp.get(), meta, band, i, a.data());
      }
      qorLineMeter(i, lines);
    }
    // Advances by as many bands as the naming loop counted for this file; the two must stay in
    // step.
    band += d.kind == 1 ? 2 : 1;
  }
  // GRD values are written as they stand, so the parameters are only needed in the record, which
  // the caller writes after this returns.
  if (!mlc)
    create_cal_params(ann, meta, REPORT_LEVEL_NONE);
}

// Unpacks 10-byte pixels into nine float bands. The pixels start where the file's own header says,
// which is why the size check is made here and not in check_sizes.
void compressed_stokes(const DataFile &d, meta_parameters *meta, Output &out) {
  std::unique_ptr<airsar_header, BlockFree> header(read_airsar_header(d.name.c_str()));
  if (header->version[0] == '\0')
    qorPrintError("UAVSAR DAT file %s has no processor version in its header.\n", d.name.c_str());
  Text name(get_filename(d.name.c_str()));
  qorPrintStatus("Ingesting %s ...\n", name.get());
  meta_general *g = meta->general;
  const int lines = g->line_count, samples = g->sample_count;
  // 1000 lines of 500 samples need 5,000,000 bytes after the data offset.
  if (!qor_sar_import::file_holds(d.name.c_str(), header->data_offset, lines, samples, 10))
    qorPrintError("UAVSAR data file %s does not hold the %d lines of %d samples of its "
                  "annotation.\n",
                  d.name.c_str(), lines, samples);
  // Matches the nine values decoded per pixel and must be set before the first band line is
  // written.
  g->band_count = 9;
  File in(FOPEN(d.name.c_str(), "rb"));
  FSEEK64(in.get(), header->data_offset, SEEK_SET);
  std::vector<signed char> bytes(static_cast<std::size_t>(samples) * 10);
  // The file keeps the values of one pixel together while the band writer takes a line of one
  // band, so a line is collected for all nine bands first.
  std::vector<std::vector<float>> bands(9, std::vector<float>(samples));
  float pixel[9];
  for (int i = 0; i < lines; ++i) {
    FREAD(bytes.data(), 1, bytes.size(), in.get());
    for (int j = 0; j < samples; ++j) {
      // The pair bands hold the power of each element.
      qor_airsar::decode_polarimetric_pixel(&bytes[10 * static_cast<std::size_t>(j)], r_SIGMA,
                                            pixel);
      for (int b = 0; b < 9; ++b)
        bands[b][j] = pixel[b];
    }
    for (int b = 0; b < 9; ++b)
      put_band_float_line(out.fp.get(), meta, b, i, bands[b].data());
    qorLineMeter(i, lines);
  }
}

// Turns an interferogram's complex pairs into magnitude and phase, and copies the other products
// sample by sample. The caller has already put the product's band names into the record; only the
// amplitude case replaces them.
void insar(const Product &product, const std::vector<DataFile> &files, meta_parameters *meta,
           Output &out) {
  meta_general *g = meta->general;
  const int lines = g->line_count, samples = g->sample_count;
  std::vector<float> a(samples), b(samples);
  if (product.procedure == Procedure::INTERFEROGRAM) {
    g->band_count = 2;
    FloatFile in(files[0], lines, samples);
    for (int i = 0; i < lines; ++i) {
      const std::vector<float> &v = in.next();
      for (int j = 0; j < samples; ++j) {
        // Computed in double and stored as float: a real part of 3 and an imaginary part of 4 give
        // magnitude 5 and phase 0.927 radians.
        const double re = v[2 * static_cast<std::size_t>(j)],
                     im = v[2 * static_cast<std::size_t>(j) + 1];
        a[j] = static_cast<float>(std::hypot(re, im));
        b[j] = static_cast<float>(atan2_check(im, re));
      }
      put_band_float_line(out.fp.get(), meta, 0, i, a.data());
      put_band_float_line(out.fp.get(), meta, 1, i, b.data());
      qorLineMeter(i, lines);
    }
    return;
  }
  // Copies: the first file only, or (amplitudes) every pass found, one band
  // each, named after its pass.
  const bool amplitude = product.procedure == Procedure::AMPLITUDE;
  const std::size_t count = amplitude ? files.size() : 1;
  // The band writer checks every line against the record's band count, so
  // the count is set before the first pass is written.
  g->band_count = static_cast<int>(count);
  std::string bands;
  for (std::size_t f = 0; f < count; ++f) {
    // The number comes from the key, not from the position in the list: when only the second pass
    // exists, its band is called AMP2 although it is band 0.
    if (amplitude)
      bands += (f ? ",AMP" : "AMP") + std::to_string(files[f].key + 1);
    FloatFile in(files[f], lines, samples);
    for (int i = 0; i < lines; ++i) {
      put_band_float_line(out.fp.get(), meta, static_cast<int>(f), i, in.next().data());
      qorLineMeter(i, lines);
    }
  }
  put_field(g->bands, amplitude ? bands : std::string(product.bands));
}

// Gives 0 for a kind that does not belong to the annotation's data type, for example INT with
// PolSAR data; callers treat 0 as "no such product". A name that is no kind at all does not come
// back: the lookup ends the process.
uavsar_type_t product_type(const std::string &data_type, const std::string &name) {
  const uavsar_type_t type = uavsar_type_name_to_enum(name.c_str());
  const bool polsar_kind = type <= POLSAR_KMZ;
  return polsar_kind == is_polsar(data_type) ? type : static_cast<uavsar_type_t>(0);
}

// Owns the list made by get_uavsar_products. The destructor walks to the null entry and not to
// `count`, because that list can have more slots than names.
struct Products {
  char **names = nullptr;
  int count = 0;
  ~Products() {
    for (int i = 0; names && names[i]; ++i)
      FREE(names[i]);
    FREE(names);
  }
};

} // namespace

// Zero counts as positive.
int sign(char byteBuf) {
  return byteBuf < 0 ? -1 : 1;
}

uavsar_type_t uavsar_type_name_to_enum(const char *type_name) {
  // The bound is the number of entries in kTypeNames. Values start at 1, so MLC at index 1 gives
  // 2, and 0 stays free for "no product". A null or unknown name ends the process.
  for (int i = 0; i < 20; ++i)
    if (type_name && strcmp_case(type_name, kTypeNames[i]) == 0)
      return static_cast<uavsar_type_t>(i + 1);
  qorPrintError("uavsar_type_name_to_enum() Failure: No such uavsar type name: %s",
                type_name ? type_name : "");
}

// Returns a new string that the caller must free. When several lines carry one of the two mode
// keys, the last of them decides.
char *check_data_type(const char *inFileName) {
  std::string type;
  bool found = false;
  for_each_entry(inFileName,
                 [&](const std::string &, const std::string &key, const std::string &value) {
                   if (key == "Acquisition Mode" || key == "Processing Mode") {
                     // 24 characters and a terminator fill the 25 bytes allocated below.
                     type = value.substr(0, 24);
                     found = true;
                   }
                 });
  if (!found)
    qorPrintError("Failed to detect type of UAVSAR data in %s\n", inFileName);
  // RPI is treated as InSAR, so that the code after this has only two data types to tell apart.
  if (strcmp_case(type.c_str(), "RPI") == 0)
    type = "InSAR";
  auto *text = static_cast<char *>(CALLOC(25, 1));
  std::memcpy(text, type.c_str(), type.size());
  return text;
}

char **get_uavsar_products(const char *product_list, const char *data_type, int *num_product) {
  std::string list = product_list ? product_list : "";
  // ALL becomes the full list for the data type. The PolSAR list includes SLC, which
  // import_uavsar_ext answers with a warning and read_meta_uavsar passes over.
  if (strcmp_case(list.c_str(), "ALL") == 0) {
    if (is_polsar(data_type))
      list = "SLC,MLC,DAT,GRD,HGT";
    else if (is_insar(data_type))
      list = "AMP,INT,UNW,COR,AMP_GRD,INT_GRD,UNW_GRD,COR_GRD,HGT_GRD";
    else
      qorPrintError("Unknown type of UAVSAR data: %s\n", data_type);
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  // Runs up to and including the end of the text, where an empty last item is possible. Empty
  // items are dropped: "MLC, ,GRD," gives two names.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    const std::string name(trim(std::string_view(list).substr(start, end - start)));
    if (!name.empty())
      names.push_back(name);
    start = end + 1;
  }
  // At least five slots for PolSAR and nine otherwise, the lengths of the two ALL lists, and more
  // when more names are asked for. Slots beyond the names hold empty strings and not null, so a
  // reader has to go by *num_product.
  const int slots = std::max<int>(is_polsar(data_type) ? 5 : 9, static_cast<int>(names.size()));
  // The slots, then a null entry.
  auto **out = static_cast<char **>(CALLOC(static_cast<std::size_t>(slots) + 1, sizeof(char *)));
  // Zero-filled and at least one byte longer than the name, so copying the characters alone leaves
  // a terminated string.
  for (int i = 0; i < slots; ++i)
    out[i] = static_cast<char *>(CALLOC(
        i < static_cast<int>(names.size()) ? std::max<std::size_t>(10, names[i].size() + 1) : 10,
        1));
  for (std::size_t i = 0; i < names.size(); ++i)
    std::memcpy(out[i], names[i].c_str(), names[i].size());
  *num_product = static_cast<int>(names.size());
  return out;
}

// Takes the text after the first equals sign up to the next semicolon and trims it: "hgt = a.hgt ;
// x" gives a.hgt in `dir`. *file is set to a new string even when the result is 0, and the caller
// frees it.
int check_file(const char *dir, const char *line, char **file) {
  std::string text = line;
  const std::size_t eq = text.find('=');
  text = eq == std::string::npos ? std::string() : text.substr(eq + 1);
  const std::size_t semi = text.find(';');
  if (semi != std::string::npos)
    text.resize(semi);
  const std::string name = std::string(dir ? dir : "") + std::string(trim(text));
  *file = STRDUP(name.c_str());
  // The empty value is tested on its own, because the name would then be just the folder, which
  // may well exist.
  return !trim(text).empty() && fileExists(name.c_str()) ? 1 : 0;
}

void get_uavsar_file_names(const char *dataFile, uavsar_type_t type, char ***pDataName,
                           char ***pElement, int **pDataType, int *nBands) {
  // The same search as the import uses, handed out as plain arrays. The caller releases them with
  // free_uavsar_file_names.
  const std::vector<DataFile> files = data_files(dataFile, type);
  auto **names = static_cast<char **>(CALLOC(kMaxFiles, sizeof(char *)));
  auto **elements = static_cast<char **>(CALLOC(kMaxFiles, sizeof(char *)));
  auto *kinds = static_cast<int *>(CALLOC(kMaxFiles, sizeof(int)));
  // All kMaxFiles slots are allocated, however many files were found, because the release function
  // frees that many.
  for (int i = 0; i < kMaxFiles; ++i) {
    names[i] = static_cast<char *>(CALLOC(512, 1));
    elements[i] = static_cast<char *>(CALLOC(10, 1));
  }
  // One byte less than each zeroed buffer is copied, so the strings stay terminated and a longer
  // name is cut. data_files returns at most kMaxFiles entries, which keeps the index in range.
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::strncpy(names[i], files[i].name.c_str(), 511);
    std::strncpy(elements[i], files[i].element.c_str(), 9);
    kinds[i] = files[i].kind;
  }
  *pDataName = names;
  *pElement = elements;
  *pDataType = kinds;
  *nBands = static_cast<int>(files.size());
}

// Frees kMaxFiles entries whatever the number of bands, so it fits only arrays made by
// get_uavsar_file_names.
void free_uavsar_file_names(char **dataName, char **element, int *dataType) {
  for (int i = 0; i < kMaxFiles; ++i) {
    FREE(dataName[i]);
    FREE(element[i]);
  }
  FREE(dataName);
  FREE(element);
  FREE(dataType);
}

// The import with every band; the inserted 0 is the first-band-only flag.
void import_uavsar(const char *inFileName, int line, int sample, int width, int height,
                   radiometry_t radiometry, const char *data_type, const char *outBaseName) {
  import_uavsar_ext(inFileName, line, sample, width, height, radiometry, 0, data_type, outBaseName);
}

// The four window arguments have no names and no effect: the whole image is imported. A product
// that is unknown, unsupported or without files adds its reason to `why` and the loop goes on,
// whereas a size that does not fit ends the process.
void import_uavsar_ext(const char *inFileName, int, int, int, int, radiometry_t radiometry,
                       int firstBandOnly, const char *data_type, const char *outBaseName) {
  Text type_text(check_data_type(inFileName));
  const std::string type = type_text.get();
  qorPrintStatus("   Data type: %s\n", type.c_str());
  if (!is_polsar(type) && !is_insar(type))
    qorPrintError("Unknown type of UAVSAR data: %s\n", type.c_str());
  Products list;
  list.names = get_uavsar_products(data_type, type.c_str(), &list.count);
  // Decided by the number of products asked for, not by those found: with two requested and only
  // MLC present, the output still ends in _mlc.img.
  const bool suffixed = list.count > 1;
  int imported = 0;
  std::string why;
  for (int n = 0; n < list.count; ++n) {
    const uavsar_type_t kind = product_type(type, list.names[n]);
    // Caught ahead of the table lookup, so that SLC gets its own reason and not the general one.
    if (kind == POLSAR_SLC) {
      qorPrintWarning("Ingest of SLC data is currently not supported!\n");
      why += std::string("  ") + list.names[n] + ": ingest of SLC data is not supported\n";
      continue;
    }
    const Product *product = kind ? find_product(kind) : nullptr;
    if (!product) {
      why += std::string("  ") + list.names[n] + ": not a product the import reads from " + type +
             " annotations\n";
      continue;
    }
    qorPrintStatus("%s", product->title);
    std::vector<std::string> missing;
    const std::vector<DataFile> files = data_files(inFileName, kind, &missing);
    if (files.empty()) {
      qorPrintWarning("%s", product->missing);
      why += missing_product_line(list.names[n], missing);
      continue;
    }
    Meta meta = product_record(inFileName, kind);
    check_sizes(inFileName, list.names[n], *product, files, meta.get(), firstBandOnly);
    Output out;
    out.img = std::string(outBaseName) + (suffixed ? product->suffix : "") + ".img";
    out.fp.reset(FOPEN(out.img.c_str(), "wb"));
    // Null for MLC and GRD, whose names polarimetric builds from the files it is given.
    if (product->bands)
      put_field(meta->general->bands, product->bands);
    switch (product->procedure) {
    case Procedure::MLC:
    case Procedure::GRD:
      polarimetric(inFileName, *product, files, meta.get(), radiometry, firstBandOnly, out);
      break;
    case Procedure::DAT:
      compressed_stokes(files[0], meta.get(), out);
      break;
    // Takes the interferogram, copy and amplitude procedures, which insar tells apart itself.
    default:
      insar(*product, files, meta.get(), out);
      break;
    }
    // Closes the raster before its metadata is written; the record is written last because the
    // procedures above change its bands.
    out.fp.reset();
    meta_write(meta.get(), out.img.c_str());
    ++imported;
  }
  require_some_product(imported, inFileName, data_type ? data_type : "", why, "imported");
}

// Writes only the XML metadata, for each importable kind that has at least one data file. The
// suffix is always added, as several products share the base name.
void read_meta_uavsar(const char *inFileName, const char *outBaseName) {
  Text type_text(check_data_type(inFileName));
  const std::string type = type_text.get();
  if (!is_polsar(type) && !is_insar(type))
    qorPrintError("Unknown type of UAVSAR data: %s\n", type.c_str());
  Products list;
  list.names = get_uavsar_products("ALL", type.c_str(), &list.count);
  int written = 0;
  std::string why;
  for (int n = 0; n < list.count; ++n) {
    const uavsar_type_t kind = product_type(type, list.names[n]);
    const Product *product = kind ? find_product(kind) : nullptr;
    // Kinds without a table row, SLC among them, are passed over without a reason in `why`.
    if (!product)
      continue;
    std::vector<std::string> missing;
    // Only asks whether a file exists; the sizes are not compared with the annotation here.
    if (data_files(inFileName, kind, &missing).empty()) {
      why += missing_product_line(list.names[n], missing);
      continue;
    }
    Meta meta = product_record(inFileName, kind);
    meta_write_xml(meta.get(), (std::string(outBaseName) + product->suffix + ".xml").c_str());
    ++written;
  }
  require_some_product(written, inFileName, "ALL", why, "described");
}

void ingest_uavsar_polsar_amp(const char *annFile, const char *outBaseName, const char *uavsar_type,
                              double *range_scale, double *azimuth_scale) {
  // Both factors are needed to resample. If either pointer is null, the first band goes straight
  // to the requested name at its own size.
  if (!range_scale || !azimuth_scale) {
    import_uavsar_ext(annFile, -99, -99, -99, -99, r_AMP, 1, uavsar_type, outBaseName);
    return;
  }
  // Resampling reads one product and writes another, so the import gets a name of its own, which
  // is left in place afterwards. uavsar_type has to name a single product: with several, suffixes
  // are added and nothing exists under this exact name.
  const std::string unscaled = std::string(outBaseName) + "_unscale";
  import_uavsar_ext(annFile, -99, -99, -99, -99, r_AMP, 1, uavsar_type, unscaled.c_str());
  qorPrintStatus("Resampling with scale factors: %f range, %f azimuth.\n", *range_scale,
                 *azimuth_scale);
  resample(unscaled.c_str(), outBaseName, *range_scale, *azimuth_scale);
}
