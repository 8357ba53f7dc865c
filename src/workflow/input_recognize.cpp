// Recognisers of input kinds used by the configuration checks, the metadata
// that importing a CEOS product will give (meta_read_cfg) and the DEM file
// finder.

#include "config_internal.h"

#include "qor.h"
#include "qor_meta.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qor_config;

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaFree>;

bool has_ext(const char *name, const char *ext) {
  const char *e = findExt(name);
  return e && strcmp_case(e, ext) == 0;
}

// The first line of an AirSAR data file names the processor version.
bool airsar_header_readable(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4400, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  head = head.substr(0, head.find('\n'));
  return head.find("JPL AIRCRAFT SAR PROCESSOR VERSION") != std::string::npos;
}

} // namespace

int findDemFile(char *fileName) {
  if (!fileName || !*fileName)
    return 0;
  if (is_dir(fileName) || fileExists(fileName))
    return 1;
  const std::string base(fileName);
  for (const char *ext : {".img", ".tif", ".tiff", ".TIF", ".TIFF"}) {
    const std::string candidate = base + ext;
    if (!fileExists(candidate.c_str()))
      continue;
    if (std::strcmp(ext, ".img") != 0)
      std::strcpy(fileName, candidate.c_str());
    return 1;
  }
  return 0;
}

int isQORInternal(const char *infile) {
  return infile && extExists(infile, ".meta") && extExists(infile, ".img") ? 1 : 0;
}

int isInSAR(const char *inFile) {
  if (!inFile || !extExists(inFile, ".meta"))
    return 0;
  MetaPtr meta(meta_read(inFile));
  return meta->insar ? 1 : 0;
}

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

int isPolarimetricSegmentation(const char *infile) {
  // A PolSARpro segmentation is recognised by the PolSARpro importer's own
  // test, which this library does not carry; internal products by their type.
  if (!isQORInternal(infile))
    return 0;
  MetaPtr meta(meta_read(infile));
  return meta->general->image_data_type == POLARIMETRIC_SEGMENTATION ? 1 : 0;
}

meta_parameters *isAirSAR(const char *inFile, int *c, int *l, int *p) {
  int *flags[3] = {c, l, p};
  for (int *f : flags)
    *f = 0;
  if (!inFile || !*inFile)
    return nullptr;
  const char letters[3] = {'c', 'l', 'p'};
  for (int i = 0; i < 3; ++i) {
    const std::string stem = std::string(inFile) + "_" + letters[i];
    std::string file = stem + ".datgr";
    if (!fileExists(file.c_str()))
      file = stem + ".dat";
    if (!fileExists(file.c_str()))
      continue;
    if (!airsar_header_readable(file)) {
      qorPrintWarning("Data file (%s) is not AirSAR data.\n", file.c_str());
      *flags[i] = 0;
      return nullptr;
    }
    *flags[i] = 1;
  }
  // The record of the first band comes from the AirSAR importer's metadata
  // builder, which this library does not carry: callers get the band flags.
  return nullptr;
}

meta_parameters *meta_read_cfg(const char *inName, convert_config *cfg) {
  // Scratch folder for the band list, unique within the run's temporary
  // directory (never a fixed name that an earlier folder could own).
  std::string scratch = join_dir(get_qor_tmp_dir(), "meta_read_cfg-XXXXXX");
  if (!mkdtemp(scratch.data()))
    qorPrintError("Cannot create a scratch folder in %s\n", get_qor_tmp_dir());

  char **leader = nullptr;
  int trailer = 0;
  require_ceos_metadata(inName, &leader, &trailer);
  const std::string leader_name = leader[0];
  free_ceos_names(nullptr, leader);

  char **data = nullptr;
  int data_count = 0;
  std::vector<char> base(std::strlen(inName) + 1024, '\0');
  get_ceos_data_name(inName, base.data(), &data, &data_count);
  free_ceos_names(data, nullptr);
  if (data_count < 1) {
    remove_dir(scratch.c_str());
    qorPrintError("No data file found for the CEOS product %s\n", inName);
  }

  meta_parameters *meta = meta_read(leader_name.c_str());
  meta_general *g = meta->general;
  const bool complex_data = g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64;
  const int complex_slc = cfg->import->complex_slc;
  const std::string tmp_meta = join_dir(scratch, "tmp.meta");
  for (int j = 1; j <= data_count; ++j) {
    g->data_type = complex_slc ? COMPLEX_REAL32 : REAL32;
    g->band_count = (complex_slc || !complex_data) ? j : 2 * j;
    meta_write(meta, tmp_meta.c_str());
  }
  if (complex_data)
    g->image_data_type = COMPLEX_IMAGE;
  else if (cfg->import->lut[0])
    g->image_data_type = LUT_IMAGE;
  else
    g->image_data_type = AMPLITUDE_IMAGE;
  if (meta->sar && data_count == 2)
    std::strcpy(meta->sar->polarization, "dual-pol");
  if (meta->sar && data_count == 4) {
    std::strcpy(meta->sar->polarization, "quad-pol");
    g->image_data_type = POLARIMETRIC_IMAGE;
  }
  remove_dir(scratch.c_str());
  return meta;
}
