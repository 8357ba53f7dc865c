// The workflow's recognition of its inputs: the AirSAR test with its header
// probe and read_airsar_header, the PolSARpro and segmentation tests, the
// interferometric test, the UAVSAR and STF tests, the DEM file finder and
// the metadata a CEOS import will give (meta_read_cfg). The first byte
// picks the recogniser and its options, the rest holds the product's files,
// cut at lines "--":
//   0 AirSAR:        data file (scene_c.dat, scene_l.datgr or scene_p.dat by
//                    bits 4-5), main header (scene_meta.airsar, when not
//                    empty)
//   1 segmentation:  PolSARpro header (scene.bin.hdr), data (scene.bin)
//   2 segmentation:  internal .meta, .img
//   3 InSAR:         .meta, .img
//   4 UAVSAR:        annotation (scene.ann)
//   5 STF:           data file (scene), parameters (scene.par)
//   6 DEM finder:    a file named by bits 4-5 (scene.img, scene.tif, scene)
//   7 CEOS import:   leader (scene.L), data file (scene.D); bit 4 complex,
//                    bit 5 a look-up table, bit 6 terrain correction, bit 7
//                    the radiometry (sigma rather than amplitude)

#include "fuzz_support.h"

#include "caplib.h"
#include "qor.h"
#include "qor_convert.h"
#include "qor_meta.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

convert_config *config() {
  static convert_config *cfg = [] {
    const std::string file = qor_fuzz::write_file("recognize.cfg", "[General]\n");
    return init_fill_convert_config(file.c_str());
  }();
  return cfg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string work = qor_fuzz::scratch_subdir("work");
  if (size < 1)
    return 0;
  const uint8_t options = data[0];
  const int kind = options % 8;
  std::string_view parts[2];
  qor_fuzz::split_input(data + 1, size - 1, parts, 2);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string base = dir + "/scene";
  qor_fuzz::guarded([&] {
    set_qor_tmp_dir(work.c_str());
    switch (kind) {
    case 0: {
      static constexpr const char *kData[] = {"scene_c.dat", "scene_l.datgr", "scene_p.dat",
                                              "scene_c.datgr"};
      qor_fuzz::write_file(kData[(options >> 4) & 3], parts[0]);
      if (!parts[1].empty())
        qor_fuzz::write_file("scene_meta.airsar", parts[1]);
      int c = 0, l = 0, p = 0;
      meta_free(isAirSAR(base.c_str(), &c, &l, &p));
      break;
    }
    case 1:
      qor_fuzz::write_file("scene.bin.hdr", parts[0]);
      qor_fuzz::write_file("scene.bin", parts[1]);
      isPolarimetricSegmentation((base + ".bin").c_str());
      break;
    case 2:
    case 3:
      qor_fuzz::write_file("scene.meta", parts[0]);
      qor_fuzz::write_file("scene.img", parts[1]);
      if (kind == 2)
        isPolarimetricSegmentation(base.c_str());
      else
        isInSAR(base.c_str());
      break;
    case 4:
      qor_fuzz::write_file("scene.ann", parts[0]);
      is_uavsar(base.c_str());
      break;
    case 5:
      qor_fuzz::write_file("scene", parts[0]);
      qor_fuzz::write_file("scene.par", parts[1]);
      isSTF(base.c_str());
      break;
    case 6: {
      static constexpr const char *kNames[] = {"scene.img", "scene.tif", "scene", "scene.TIFF"};
      qor_fuzz::write_file(kNames[(options >> 4) & 3], parts[0]);
      std::string name = base;
      name.resize(name.size() + 16, '\0'); // room for the extension found
      findDemFile(name.data());
      break;
    }
    default: {
      qor_fuzz::write_file("scene.L", parts[0]);
      qor_fuzz::write_file("scene.D", parts[1]);
      convert_config *cfg = config();
      cfg->import->complex_slc = (options >> 4) & 1;
      std::snprintf(cfg->import->lut, 255, "%s", (options & 32) ? "table.lut" : "");
      cfg->general->terrain_correct = (options >> 6) & 1;
      std::snprintf(cfg->import->radiometry, 25, "%s",
                    (options & 128) ? "SIGMA_IMAGE" : "AMPLITUDE_IMAGE");
      meta_free(meta_read_cfg(base.c_str(), cfg));
    }
    }
  });
  // Nothing of this input is left for the next one's recognisers.
  qor_fuzz::clear_scratch({"work"}, {"recognize.cfg"});
  return 0;
}
