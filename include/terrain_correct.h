#ifndef QOR_TERRAIN_CORRECT_H
#define QOR_TERRAIN_CORRECT_H

// Geometric terrain correction of SAR images against a DEM: assembly of the
// DEM from files, directories or lists of directories, clipping of the DEM
// into the SAR image's slant-range frame, the slant-range DEM and the
// simulated SAR image, matching of the real image against the simulated one
// (with seed regions under a mask), the refinement of the geolocation from a
// measured pixel offset, and the correction itself with the layover/shadow
// mask. Images travel as base names of ".img"/".meta" pairs.
//
// Failures end the process (qorPrintError) unless a function says otherwise.

#include "qor_meta.h"

// ---- helpers shared by the terrain-correction chain ----------------------------

// The directory part (with its separator) of dir_source followed by the file
// part of name with the suffix inserted before its known extension. New text
// (FREE).
char *getOutName(const char *dir_source, const char *name, const char *suffix);
// Removes base".img", ".meta", ".hdr", ".ddr" and base itself; a null or
// empty base does nothing.
void clean(const char *base);
// Replaces *name by a new text without its known extension and with ".img"
// appended; the old text is released.
void ensure_ext(char **name);
// fft_offset_match without a correlation image and without status output;
// when an offset comes back unset the images are matched the other way round
// and the offsets that are now valid negated.
void fft_offset_matchQ(const char *master, const char *slave, float *dx, float *dy,
                       float *certainty);

// ---- DEM assembly --------------------------------------------------------------

// The DEM to use for the SAR image: a single DEM file as it is; from a
// directory of DEMs (searched recursively) or a text file listing such
// directories, the overlapping DEMs mosaicked into "built_dem" in the output
// directory (UTM, zone of the scene centre). New text (FREE).
char *build_dem(meta_parameters *meta_sar, const char *dem_arg, const char *output_dir);
// Up to QOR_MAX_DEMS new names of DEMs under dir that overlap the SAR image
// (remaining entries empty texts), or null when none overlaps; *n_dems_seen is
// raised by the ".img" files examined. The walk does not follow links to
// directories and stops at depth QOR_DEM_WALK_MAX_DEPTH. Release the list
// with free_dem_list.
#define QOR_MAX_DEMS 100
#define QOR_DEM_WALK_MAX_DEPTH 32
char **find_overlapping_dems_dir(meta_parameters *meta_sar, const char *dir, int *n_dems_seen);
void free_dem_list(char **list);
// Cuts the part of a large DEM under the SAR image (with margins) into
// chunkFile when it covers less than 20% of the DEM: returns 1 then, else 0
// (the DEM is to be used whole).
int get_dem_chunk(const char *demFile, const char *chunkFile, meta_parameters *meta_dem,
                  meta_parameters *meta_sar);
// 1 when name with the extension appended exists.
int try_ext(const char *name, const char *ext);
// 1 when segment AB crosses segment CD.
int lineSegmentsIntersect(double Ax, double Ay, double Bx, double By, double Cx, double Cy,
                          double Dx, double Dy);
// Even-odd test of a point against the closed polygon of five vertices
// (the fifth repeats the first).
int pnpoly(const double *xp, const double *yp, double x, double y);
// 1 when the footprints of the two records overlap (UTM zones compared
// modulo 60: zones 60 and 1 are neighbours).
int dem_overlaps_sar(meta_parameters *meta_dem, meta_parameters *meta_sar);

// ---- slant-range DEM and simulated image -----------------------------------------

// Moves the heights of the DEM clipped into the SAR frame to the slant range
// at which the radar sees them (slantDem), simulates the image brightness
// (simSar, with speckle when add_speckle is set on the first call of the
// process), and keeps the clipped DEM as a ground-range DEM (groundDem, may
// be null). radiometry is not used. Returns 1.
int reskew_dem_rad(const char *sarFile, const char *clippedDem, const char *slantDem,
                   const char *groundDem, const char *simSar, const char *maskFile, int radiometry,
                   int add_speckle);
int reskew_dem(const char *sarFile, const char *clippedDem, const char *slantDem,
               const char *simSar, const char *maskFile, int add_speckle);

// ---- matching and offset refinement -------------------------------------------------

#define MASK_SEED_POINTS 25

// Square regions of a width x height mask (floats, line after line) that are
// mostly unmasked; the same mask gives the same seeds on every call. 0 when
// some or all seeds were laid (the rest stay 0), 1 when none could be.
int lay_seeds(int count, const float *mask, int width, int height, int *x0, int *y0, int *x1,
              int *y1, float *goodness);

// Clips a map-projected image (and optionally a second one with the same fit)
// into the frame of the slant-range SAR image (SAR samples + 400 by SAR
// lines). A clip that misses the SAR image is fatal and leaves
// "overlap.kml" beside the SAR image.
void clip_dem(meta_parameters *meta_sar, const char *srFile, const char *inFile,
              const char *outFile, const char *what, const char *otherFile,
              const char *otherOutFile, const char *otherWhat, const char *output_dir,
              int dem_grid_size, int clean_files, int *clipped_lines);

// Matches the slant-range SAR image against an image simulated from the DEM
// and adjusts time_shift and slant_shift of meta_sar (written to srFile's
// ".meta") until the offset is small; cuts the shifted slant-range DEM into
// demTrimSlant when do_trim_slant_range_dem is set. The changes of the two
// shifts (seconds, metres) come back in t_offset and x_offset. Returns 0.
int match_dem(meta_parameters *meta_sar, const char *sarFile, const char *demFile,
              const char *srFile, const char *output_dir, const char *userMaskFile,
              const char *demTrimSimAmp, const char *demTrimSlant, const char *demGround,
              const char *userMaskClipped, int dem_grid_size, int do_corner_matching,
              int do_fftMatch_verification, int do_single_pass, int do_trim_slant_range_dem,
              int apply_dem_padding, int mask_dem_same_size_and_projection, int clean_files,
              int no_matching, int add_speckle, int if_coreg_fails_use_zero_offsets,
              double range_offset, double azimuth_offset, double *t_offset, double *x_offset);

// The time-shift change (seconds) and slant-shift change (metres) that move
// the image by dx samples and dy lines. The record is the same on return.
void refine_offset(double dx, double dy, meta_parameters *meta, double *out_dt, double *out_dx);
// Error in pixels of one pixel after moving it to the ground and back with
// the changes applied (999999.9 when the geolocation fails, counted in
// `failures`).
struct refine_offset_params {
  meta_parameters *meta;
  double dx;
  double dy;
  mutable long failures = 0;
};
double err_at_pixel(const refine_offset_params *p, double dt, double dr, int line, int sample);

// ---- terrain correction -------------------------------------------------------------

// Corrects the slant-range SAR image geometrically into a ground-range image
// of the same lines and samples, with the layover/shadow mask (codes of
// terrain_mask.h) written to outMaskName when named. which_dem: 1 the
// slant-range DEM, 2 the ground-range DEM. A SAR image is required.
void deskew_dem(const char *inDemSlant, const char *inDemGround, const char *outName,
                const char *inSarName, int doRadiometric, const char *inMaskName,
                const char *outMaskName, int do_interp, int fill_value, int which_dem,
                int use_nearest_neighbor);

// ---- radiometric terrain correction ------------------------------------------------

// Resamples the DEM into the pixel grid of the image that meta_sar describes
// (a terrain-corrected ground-range image) into a one-band REAL32 image:
// positions from the geolocation of image and DEM, exact at block corners
// and bilinear inside, heights by cubic splines (bilinear next to the DEM's
// border). DEM holes and positions off the DEM stay holes. A DEM much
// coarser than the image is smoothed with a 3 x 3 kernel. Returns 0.
int make_gr_dem(meta_parameters *meta_sar, const char *demBase, const char *output_name);
// The same on the image's grid widened by `pad` pixels on every side (start
// line and sample moved back by it), from a DEM named by its image and
// metadata files; the block size's error limit is 0.1 x `tolerance` DEM
// pixels. With `test_mode`, every 11th line and 13th sample of a block is
// checked against its exact position and the errors are reported. A
// negative border or tolerance, or an empty grid, is fatal. Returns 0.
int make_gr_dem_ext(meta_parameters *meta_sar, const char *demImg, const char *demMeta, int pad,
                    double tolerance, const char *output_name, int test_mode);
// The interpolation's test hook: does nothing.
void test_interp();

// Scales every pixel of the amplitude image by the projection-angle factor
// cos(psi) / sin(theta) from the terrain normals of the DEM (which has the
// image's grid): sigma0 = beta0 cos(psi). Phase and angle bands pass
// unchanged. Writes the four-band side products (ellipsoid and local
// incidence, correction factor, cos psi) into the temporary directory.
// mask_flag, mask_file and save_incid_angles are not used. Returns 0.
int rtc(const char *input_file, const char *dem_file, int maskfile_flag, const char *mask_file,
        const char *output_file, int save_incid_angles);

// ---- terrain-correction driver ------------------------------------------------------

// Carries one SAR image through terrain correction: DEM assembly, zero-Doppler
// slant range, matching against the DEM, geometric correction with the
// layover/shadow mask (outFile"_mask"), optionally radiometric correction,
// the offsets written into other metadata, the DEM cut to the scene, and the
// removal of intermediates. All intermediates lie in outFile's directory.
// other_files: further base names ending with a null pointer (may be null).
// Returns 0; failures end the process.
int qor_terrcorr_ext(const char *sarFile, const char *demFile, const char *userMaskFile,
                     const char *outFile, double pixel_size, int clean_files, int do_resample,
                     int do_corner_matching, int do_interp, int do_match_verification,
                     int dem_grid_size, int do_terrain_correction, int fill_value,
                     int generate_water_mask, int save_clipped_dem, int update_original_metadata,
                     float mask_height_cutoff, int do_radiometric, int smooth_dem_holes,
                     char **other_files, int no_matching, double range_offset,
                     double azimuth_offset, int use_gr_dem, int add_speckle,
                     int if_coreg_fails_use_zero_offsets, int save_ground_dem,
                     int save_incid_angles, int use_nearest_neighbor);

// qor_terrcorr_ext with the usual options: geometric correction with
// matching, intermediates removed. Returns its result.
int qor_terrcorr(const char *sarFile, const char *demFile, const char *userMaskFile,
                 const char *outFile, double pixel_size);

// Refines the geolocation of sarFile against the DEM without correcting it.
// With update set, the refined metadata replace sarFile's own and nothing is
// left under outFile; without it outFile is the input image with the refined
// metadata. Returns 0, or the driver's non-zero result unchanged.
int geoloc_refine(const char *sarFile, const char *demFile, const char *userMaskFile,
                  const char *outFile, int update, int generate_water_mask,
                  float mask_height_cutoff, int clean_files, char **other_files);

// Matches the SAR image itself against the DEM (no slant-range conversion,
// no correction) and writes the offsets found into sarFile's own metadata.
// Returns 0.
int qor_check_geolocation(const char *sarFile, const char *demFile, const char *userMaskFile,
                          const char *simFile, const char *demSlant);

// Cuts the part of the map-projected DEM under the image that metaSar
// describes into getOutName(output_dir, demFile, "_cut").
void cut_dem(meta_parameters *metaSar, meta_parameters *metaDem, const char *demFile,
             const char *output_dir);

#endif // QOR_TERRAIN_CORRECT_H
