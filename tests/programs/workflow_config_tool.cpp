// Runs the workflow configuration code in a process of its own, so that a
// test can give it a share directory of its own (QOR_SHARE_DIR).
//
//   workflow_config_tool read CONFIG OUT   read CONFIG; print the [General]
//       step flags, then write the record with every section switched on
//       (short form) to OUT; "null" when CONFIG cannot be read
//   workflow_config_tool create OUT        write the basic template

#include "qor_convert.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    convert_config *cfg = read_convert_config(argv[2]);
    if (!cfg) {
      std::printf("null\n");
      return 3;
    }
    s_general *g = cfg->general;
    std::printf("flags: project=%d import=%d external=%d polarimetry=%d mosaic=%d "
                "reflector_scan=%d quiet=%d\n",
                g->project, g->import, g->external, g->polarimetry, g->mosaic, g->reflector_scan,
                g->quiet);
    std::printf("k-means=%d\n", cfg->polarimetry->k_means_wishart);
    for (int *flag :
         {&g->project, &g->files, &g->import, &g->external, &g->sar_processing, &g->c2p,
          &g->raster_stats, &g->reflector_scan, &g->polarimetry, &g->terrain_correct,
          &g->calibration, &g->geocoding, &g->export_, &g->mosaic, &g->testdata, &g->short_config})
      *flag = 1;
    write_convert_config(argv[3], cfg);
    free_convert_config(cfg);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "create") == 0)
    return init_convert_config(argv[2]);
  std::fprintf(stderr, "usage: workflow_config_tool read CONFIG OUT | create OUT\n");
  return 2;
}
