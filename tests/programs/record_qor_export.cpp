// qor_export with the export call replaced by a record of its arguments.

#include <cstdio>

// Only calls compiled between this line and the #undef are renamed, and main.cpp is all that
// stands there.
#define qor_export_bands record_qor_export_bands
#include "../../src/tools/qor_export/main.cpp"
#undef qor_export_bands

int record_qor_export_bands(export_format_t format, sample_mapping_t sample_mapping, int rgb,
                            int true_color, int false_color, const char *look_up_table_name,
                            const char *in_base_name, const char *output_name, char **band_names,
                            int *noutputs, char ***output_names) {
  std::printf("format=%d\nscale=%d\nrgb=%d\ntrue=%d\nfalse=%d\nlut=[%s]\nin=%s\nout=%s\nbands=",
              static_cast<int>(format), static_cast<int>(sample_mapping), rgb, true_color,
              false_color, look_up_table_name ? look_up_table_name : "(none)", in_base_name,
              output_name);
  // The list stops at a null entry or after 50 names, whichever comes first.
  for (int i = 0; band_names && i < 50 && band_names[i]; ++i)
    std::printf("%s%s", i ? "," : "", band_names[i]);
  // Either pointer being set counts as "wanted"; printing the addresses could differ from run to
  // run.
  std::printf("\noutputs=%s\n", noutputs || output_names ? "wanted" : "(none)");
  return 0;
}
