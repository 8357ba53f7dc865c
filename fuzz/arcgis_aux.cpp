// ArcGIS / IMAGINE ".aux" side files through the node readers: header, data
// header, dictionary, node tree and the four node layouts. The input is the
// side file.

#include "fuzz_support.h"

#include "arcgis_aux.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quietflag = 2;
  const std::string aux = qor_fuzz::write_file("in.aux", data, size);
  qor_fuzz::guarded([&] {
    if (getArcgisProjType(aux.c_str()) < 0)
      return;
    arcgis_pro_parameters pro;
    getArcgisProjParameters(aux.c_str(), &pro);
    arcgis_datum datum;
    getArcgisDatumParameters(aux.c_str(), &datum);
    arcgis_map_info map;
    getArcgisMapInfo(aux.c_str(), &map);
    arcgis_eimg_map_information info;
    getArcgisEimg_MapInformation(aux.c_str(), &info);
    arcgisSpheroidName2spheroid(pro.proSpheroidName);
  });
  return 0;
}
