// Recognisers of input kinds used by the configuration checks, the metadata
// that importing a CEOS product will give (meta_read_cfg) and the DEM file
// finder.

#include "config_internal.h"

#include "ceos.h"
#include "get_stf_names.h"
#include "import_ceos.h"
#include "import_sar.h"
#include "polsarpro.h"
#include "qor.h"
#include "qor_meta.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qor_config;

// Lets a unique_ptr free the metadata through meta_free, so that an early return in a recogniser
// releases it too.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

// ext is given with its dot, as in ".bin". A name without an extension makes findExt return null
// and counts as no match.
bool has_ext(const char *name, const char *ext) {
  const char *e = findExt(name);
  return e && strcmp_case(e, ext) == 0;
}

// An AirSAR data file whose headers the metadata builder can read: the first
// line names the processor version, and the parameter header (and any
// calibration or DEM header the general header announces) lies inside the
// file.
bool airsar_header_readable(const std::string &file) {
  // Tested before the open below, so that a name this check flags is not opened here.
  if (is_special_file(file.c_str()))
    return false;
  std::ifstream in(file, std::ios::binary);
  std::string head(4400, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than 4400 bytes would leave zeros at the end of head, so it is cut to what was
  // read. A file that did not open gives a count of 0, and the search below then fails on the
  // empty text.
  head.resize(static_cast<std::size_t>(in.gcount()));
  // With no line break in the block, find gives npos and substr keeps the whole block.
  head = head.substr(0, head.find('\n'));
  if (head.find("JPL AIRCRAFT SAR PROCESSOR VERSION") == std::string::npos)
    return false;
  // The header reader runs after the signature has matched, so other data is not parsed as AirSAR
  // headers. The struct it returns is released with FREE.
  std::unique_ptr<airsar_header, decltype(&FREE)> h(read_airsar_header(file.c_str()), &FREE);
  const int64_t size = fileSize(file.c_str());
  // With a size of 5000, offset 4999 passes while 0 and 5000 do not.
  const auto inside = [size](int offset) { return offset > 0 && offset < size; };
  // The parameter header is required. A calibration or DEM offset of 0 or less means the file has
  // no such header and passes; a positive one must start inside the file.
  return inside(h->param_offset) && (h->cal_offset <= 0 || inside(h->cal_offset)) &&
         (h->dem_offset <= 0 || inside(h->dem_offset));
}

} // namespace

// Returns 1 when the DEM is found and 0 otherwise, and may lengthen fileName in place. The
// caller's buffer therefore needs room for five more characters, the length of ".tiff".
int findDemFile(char *fileName) {
  if (!fileName || !*fileName)
    return 0;
  // A folder or an existing file is taken under its exact name, before an extension is tried.
  if (is_dir(fileName) || fileExists(fileName))
    return 1;
  const std::string base(fileName);
  // The order decides between several matches: with dem.img and dem.tif both there, "dem" resolves
  // to the .img.
  for (const char *ext : {".img", ".tif", ".tiff", ".TIF", ".TIFF"}) {
    const std::string candidate = base + ext;
    if (!fileExists(candidate.c_str()))
      continue;
    // An .img match leaves the name as given, without its extension; a TIFF match writes the full
    // name back to the caller.
    if (std::strcmp(ext, ".img") != 0)
      std::strcpy(fileName, candidate.c_str());
    return 1;
  }
  return 0;
}

// Both halves of the pair must exist; a lone .meta or .img gives 0.
int isQORInternal(const char *infile) {
  return infile && extExists(infile, ".meta") && extExists(infile, ".img") ? 1 : 0;
}

// The answer rests on whether the metadata holds an insar block. The .meta is looked for first, so
// that meta_read is not called for a product without one.
int isInSAR(const char *inFile) {
  if (!inFile || !extExists(inFile, ".meta"))
    return 0;
  MetaPtr meta(meta_read(inFile));
  return meta->insar ? 1 : 0;
}

// A name with an extension is tested as it stands; a bare one is taken as the annotation's stem,
// so "flight" is tested as "flight.ann".
int is_uavsar(const char *inFile) {
  if (!inFile || !*inFile)
    return 0;
  if (findExt(inFile))
    return isUAVSAR(inFile);
  const std::string ann = std::string(inFile) + ".ann";
  return isUAVSAR(ann.c_str());
}

int isPolSARpro(const char *infile) {
  if (!infile || !*infile)
    return 0;
  std::string bin;
  if (!findExt(infile))
    bin = std::string(infile) + ".bin";
  else if (has_ext(infile, ".bin"))
    bin = infile;
  else if (has_ext(infile, ".hdr")) {
    bin = std::string(infile, std::strlen(infile) - 4);
    if (!has_ext(bin.c_str(), ".bin"))
      return 0;
  } else {
    return 0;
  }
  const std::string hdr = bin + ".hdr";
  return fileExists(bin.c_str()) && fileExists(hdr.c_str()) ? 1 : 0;
}

// Returns 1 or not at all: require_stf_pair ends the process when the pair is absent, so callers
// cannot use this as a quiet probe. get_stf_names, as used in meta_read_cfg, does that.
int isSTF(const char *inFile) {
  char *data = nullptr, *par = nullptr;
  require_stf_pair(inFile, &data, &par);
  free_stf_names(data, par);
  return 1;
}

int isPolarimetricSegmentation(const char *infile) {
  if (isPolSARpro(infile)) {
    // isPolSARpro has accepted the name, so it ends in .hdr or .bin or has no extension; each case
    // is brought to the .bin name.
    const std::string bin = has_ext(infile, ".hdr") ? std::string(infile, std::strlen(infile) - 4)
                            : findExt(infile)       ? std::string(infile)
                                                    : std::string(infile) + ".bin";
    // The message is allocated by the call and dropped here, since the verdict alone is wanted.
    char *message = nullptr;
    const int segmentation = isPolsarproSegmentation(bin.c_str(), &message);
    FREE(message);
    return segmentation ? 1 : 0;
  }
  if (!isQORInternal(infile))
    return 0;
  MetaPtr meta(meta_read(infile));
  return meta->general->image_data_type == POLARIMETRIC_SEGMENTATION ? 1 : 0;
}

// Sets a flag for each band file found and returns metadata that the caller must free, or null.
// The three flag pointers must be valid, because they are cleared before the name is checked.
meta_parameters *isAirSAR(const char *inFile, int *c, int *l, int *p) {
  int *flags[3] = {c, l, p};
  for (int *f : flags)
    *f = 0;
  if (!inFile || !*inFile)
    return nullptr;
  const char letters[3] = {'c', 'l', 'p'};
  MetaPtr meta;
  for (int i = 0; i < 3; ++i) {
    const std::string stem = std::string(inFile) + "_" + letters[i];
    // The .datgr file wins over the .dat: band l of "scene" is looked for as scene_l.datgr, then
    // as scene_l.dat.
    std::string file = stem + ".datgr";
    if (!fileExists(file.c_str()))
      file = stem + ".dat";
    if (!fileExists(file.c_str()))
      continue;
    // One unreadable band refuses the whole scene. Flags of bands accepted earlier keep their 1,
    // so callers must go by the null pointer.
    if (!airsar_header_readable(file)) {
      qorPrintWarning("Data file (%s) is not AirSAR data.\n", file.c_str());
      *flags[i] = 0;
      return nullptr;
    }
    *flags[i] = 1;
    // The first band found supplies the metadata; later bands just set their flags.
    if (!meta) {
      // The scene's main header gives the corners when it is there; without
      // it the record comes from the data file's own headers.
      const std::string main_header = std::string(inFile) + "_meta.airsar";
      meta.reset(
          import_airsar_meta(file.c_str(), fileExists(main_header.c_str()) ? inFile : nullptr, 1));
    }
  }
  return meta.release();
}

// Works out the metadata from the product's headers and the configuration without importing
// pixels. The caller owns the result. cfg->import and cfg->general must be set, as both are read
// unchecked.
meta_parameters *meta_read_cfg(const char *inName, convert_config *cfg) {
  // Scratch folder for the band list, unique within the run's temporary
  // directory (never a fixed name that an earlier folder could own).
  std::string scratch = join_dir(get_qor_tmp_dir(), "meta_read_cfg-XXXXXX");
  // mkdtemp replaces the X's in scratch itself, which from here on holds the folder's real name.
  if (!mkdtemp(scratch.data()))
    qorPrintError("Cannot create a scratch folder in %s\n", get_qor_tmp_dir());

  // The data files and the leader: a CEOS pair, else an STF pair (whose
  // absence ends the process with the STF names' own message).
  std::vector<std::string> data_names;
  std::string leader_name;
  {
    char **data = nullptr, **leader = nullptr;
    int data_count = 0, trailer = 0;
    std::vector<char> base(std::strlen(inName) + 1024, '\0');
    if (get_ceos_names(inName, base.data(), &data, &leader, &data_count, &trailer) !=
        NO_CEOS_FILE_PAIR) {
      // The names are copied so that the C arrays can be freed at once; of the leaders, the first
      // one is used.
      for (int j = 0; j < data_count; ++j)
        data_names.emplace_back(data[j]);
      leader_name = leader[0];
      free_ceos_names(data, leader);
    } else {
      free_ceos_names(data, leader);
      char *stf_data = nullptr, *stf_par = nullptr;
      // The quiet lookup comes first so that the scratch folder can be removed before
      // require_stf_pair ends the process.
      if (!get_stf_names(inName, &stf_data, &stf_par)) {
        remove_dir(scratch.c_str());
        require_stf_pair(inName, &stf_data, &stf_par);
      }
      data_names.emplace_back(stf_data);
      leader_name = stf_par;
      free_stf_names(stf_data, stf_par);
    }
  }
  if (data_names.empty()) {
    remove_dir(scratch.c_str());
    qorPrintError("No data file found for the CEOS product %s\n", inName);
  }

  meta_parameters *meta = meta_read(leader_name.c_str());
  meta_general *g = meta->general;
  // Must be taken before the loop, which overwrites data_type. The range test relies on the
  // complex types lying next to each other in the enumeration.
  const bool complex_data = g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64;
  const s_import *im = cfg->import;
  const int complex_slc = im->complex_slc;
  const int data_count = static_cast<int>(data_names.size());
  // Terrain correction counts as one band more: four data files give 5.
  const int bands_to_import = data_count + (cfg->general->terrain_correct ? 1 : 0);
  int radiometry = 0;
  for (const auto &[word, code] : {std::pair<const char *, int>{"AMPLITUDE_IMAGE", r_AMP},
                                   {"POWER_IMAGE", r_POWER},
                                   {"SIGMA_IMAGE", r_SIGMA},
                                   {"GAMMA_IMAGE", r_GAMMA},
                                   {"BETA_IMAGE", r_BETA}})
    if (starts_with_case(im->radiometry, word)) {
      radiometry = code;
      break;
    }
  const std::string tmp_meta = join_dir(scratch, "tmp.meta");
  for (int j = 1; j <= data_count; ++j) {
    // The label stays empty for a sensor not matched here. For SAR and PALSAR it is derived from
    // the data file's name.
    std::string label;
    if (starts_with_case(g->sensor, "RSAT") || starts_with_case(g->sensor, "JERS"))
      label = "HH";
    else if (starts_with_case(g->sensor, "ERS"))
      label = "VV";
    else if (strcmp_case(g->sensor_name, "SAR") == 0 ||
             strcmp_case(g->sensor_name, "PALSAR") == 0) {
      char *pol = get_polarization(data_names[j - 1].c_str());
      label = pol ? pol : "";
      FREE(pol);
    }
    // The list is rebuilt from the bands written so far, never appended to
    // the previous pass's own list.
    g->bands[0] = '\0';
    assign_band_names(meta, tmp_meta.c_str(), label.c_str(), j, data_count, bands_to_import,
                      radiometry, complex_slc);
    g->data_type = complex_slc ? COMPLEX_REAL32 : REAL32;
    // Real data, or complex data kept as complex, gives one band per file. Other complex data
    // gives two, so after the second file the count is 4.
    g->band_count = (complex_slc || !complex_data) ? j : 2 * j;
    // Written at the end of the pass because the next pass builds its band list from this file.
    meta_write(meta, tmp_meta.c_str());
  }
  // Uses the type of the product as read, not the one set in the loop; complex data wins over a
  // look-up table.
  if (complex_data)
    g->image_data_type = COMPLEX_IMAGE;
  else if (im->lut[0])
    g->image_data_type = LUT_IMAGE;
  else
    g->image_data_type = AMPLITUDE_IMAGE;
  if (meta->sar && data_count == 2)
    std::strcpy(meta->sar->polarization, "dual-pol");
  // Four files override the image type chosen above, complex included. Three files change neither
  // the polarization nor the type.
  if (meta->sar && data_count == 4) {
    std::strcpy(meta->sar->polarization, "quad-pol");
    g->image_data_type = POLARIMETRIC_IMAGE;
  }
  remove_dir(scratch.c_str());
  return meta;
}
