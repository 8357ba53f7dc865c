// geoloc_refine with the refinement call replaced by a record of its
// arguments; it leaves the "_tmp" metadata that the tool removes.

#include <cstdio>
#include <fstream>
#include <string>

// The renaming holds while main.cpp is compiled into this program, so the tool's own call lands in
// the recorder below. output_shown_name also comes in through that include.
#define geoloc_refine record_geoloc_refine
#include "../../src/tools/geoloc_refine/main.cpp"
#undef geoloc_refine

int record_geoloc_refine(const char *sarFile, const char *demFile, const char *userMaskFile,
                         const char *outFile, int update, int generate_water_mask,
                         float mask_height_cutoff, int clean_files, char **other_files) {
  std::printf(
      "sar=%s\ndem=%s\nmask=%s\nout=%s\nupdate=%d\nwater=%d\ncutoff=%g\nclean=%d\nothers=", sarFile,
      demFile, userMaskFile ? userMaskFile : "(none)", output_shown_name(outFile).c_str(), update,
      generate_water_mask, mask_height_cutoff, clean_files);
  // The list ends at a null entry, and a null list prints nothing after "others=".
  for (int i = 0; other_files && other_files[i]; ++i)
    std::printf("%s%s", i ? "," : "", other_files[i]);
  std::printf("\n");
  if (update) {
    std::string base = outFile;
    // "scene_tmp.img" gives "scene_tmp.meta", while a name without ".img" just gains ".meta".
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".img") == 0)
      base.resize(base.size() - 4);
    std::ofstream(base + ".meta") << "meta\n";
  }
  return 0;
}
