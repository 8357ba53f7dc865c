// qor_terrcorr with the terrain-correction call replaced by a record of its
// arguments (numbered as the call takes them).

#include <cstdio>

// The tool's main is built into this program with its call renamed, so running it with a command
// line shows which value ends up in which argument.
#define qor_terrcorr_ext record_qor_terrcorr_ext
#include "../../src/tools/qor_terrcorr/main.cpp"
#undef qor_terrcorr_ext

// The long run of int parameters lets two swapped values compile without complaint; the numbered
// record is what shows such a swap.
int record_qor_terrcorr_ext(const char *sarFile, const char *demFile, const char *userMaskFile,
                            const char *outFile, double pixel_size, int clean_files,
                            int do_resample, int do_corner_matching, int do_interp,
                            int do_match_verification, int dem_grid_size, int do_terrain_correction,
                            int fill_value, int generate_water_mask, int save_clipped_dem,
                            int update_original_metadata, float mask_height_cutoff,
                            int do_radiometric, int smooth_dem_holes, char **other_files,
                            int no_matching, double range_offset, double azimuth_offset,
                            int use_gr_dem, int add_speckle, int if_coreg_fails_use_zero_offsets,
                            int save_ground_dem, int save_incid_angles, int use_nearest_neighbor) {
  // The numbers follow the parameter order, so a parameter added in the middle shifts each later
  // number in the format and in the expected records. %g keeps six significant digits: 12.3456789
  // is recorded as 12.3457.
  std::printf("1=%s\n2=%s\n3=%s\n4=%s\n5=%g\n6=%d\n7=%d\n8=%d\n9=%d\n10=%d\n11=%d\n12=%d\n"
              "13=%d\n14=%d\n15=%d\n16=%d\n17=%g\n18=%d\n19=%d\n20=",
              sarFile, demFile, userMaskFile ? userMaskFile : "(none)",
              output_shown_name(outFile).c_str(), pixel_size, clean_files, do_resample,
              do_corner_matching, do_interp, do_match_verification, dem_grid_size,
              do_terrain_correction, fill_value, generate_water_mask, save_clipped_dem,
              update_original_metadata, mask_height_cutoff, do_radiometric, smooth_dem_holes);
  // Argument 20 is a list ended by a null entry. The line was left open after "20=", and the next
  // printf closes it with its leading newline, so a null list gives an empty "20=" line.
  for (int i = 0; other_files && other_files[i]; ++i)
    std::printf("%s%s", i ? "," : "", other_files[i]);
  std::printf("\n21=%d\n22=%g\n23=%g\n24=%d\n25=%d\n26=%d\n27=%d\n28=%d\n29=%d\n", no_matching,
              range_offset, azimuth_offset, use_gr_dem, add_speckle,
              if_coreg_fails_use_zero_offsets, save_ground_dem, save_incid_angles,
              use_nearest_neighbor);
  return 0;
}
