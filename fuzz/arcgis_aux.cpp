// ArcGIS / IMAGINE ".aux" side files through the node readers: header, data
// header, dictionary, node tree and the four node layouts. The input is the
// side file.

#include "fuzz_support.h"

#include "arcgis_aux.h"
#include "qor_meta.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quietflag = 2;
  const std::string aux = qor_fuzz::write_file("in.aux", data, size);
  // The dumps print on standard output; the fuzzer has no use for it.
  static FILE *quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  // The dictionary table (1.2 MB) and text outlive an input: a refused
  // dictionary leaves the reader through exit(), which skips every
  // destructor, so they are kept here and released by the next input.
  static std::vector<hfa_dictionary_object> table(HFA_MAX_DICTIONARY_OBJECTS);
  static char *text = nullptr;
  FREE(text);
  text = nullptr;
  // The parts of the file one by one: header, dictionary, node tree.
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(aux.c_str(), "rb");
    if (!fp)
      return;
    hfa_header_tag tag;
    GetAuxHeader(fp, &tag);
    const hfa_data_header header = GetDataHeader(fp, &tag);
    text = GetDataDictionary(fp, header.dictionary_offset);
    const int n = ParseDictionary(text, table.data(), static_cast<int>(table.size()));
    PrintDictionary(text, table.data());
    for (int i = 0; i < n; ++i)
      freeItems(table[i].items, table[i].numItems);
    hfa_node root, found;
    GetNode(fp, header.root_node_offset, &root);
    FindNode(fp, &root, "Eprj_", &found);
    traverseNodes(fp, header.root_node_offset);
    std::fclose(fp);
  });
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
