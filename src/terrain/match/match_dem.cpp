// Matching of the SAR image against an image simulated from the DEM: the
// DEM (and a mask) clipped into the SAR image's slant-range frame, the
// offset measured by FFT correlation (on seed regions under a mask), the
// geolocation refined until the offset is small, and the slant-range DEM cut
// into the SAR image's frame for the terrain correction.

#include "terrain_correct.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "caplib.h"
#include "log.h"
#include "qor_meta.h"
#include "qor_vector.h"
#include "raster_lines.h"
#include "remap_poly.h"
#include "terrain_internal.h"
#include "terrain_mask.h"
#include "trim.h"

namespace {

// Extra samples on the right of the clipped DEM: an image of 5000 samples gets a DEM 5400 wide. A
// later cut that starts at a positive sample offset then still finds terrain at the far edge.
constexpr int kPadding = 400;
constexpr int kChip = 256;

// A FREE'd text owned for the scope.
struct Name {
  char *p;
  explicit Name(char *text) : p(text) {}
  ~Name() { FREE(p); }
  // Copying is forbidden because two owners would FREE the same text twice.
  Name(const Name &) = delete;
  Name &operator=(const Name &) = delete;
  operator const char *() const { return p; }
};

// Reports the missing overlap as an error, after trying to leave a KML with the outlines of both
// images beside the SAR file. The code counts on qorPrintError not returning: past the first call,
// fp would be null.
void write_overlap_kml(const char *srFile, const char *inFile, const char *what) {
  char *dir = get_dirname(srFile);
  const std::string kml = *dir ? std::string(dir) + "overlap.kml" : std::string("overlap.kml");
  FREE(dir);
  FILE *fp = std::fopen(kml.c_str(), "w");
  if (!fp)
    qorPrintError("%s and SAR images do not overlap!\n", what);
  meta_parameters *metaIn = meta_read(inFile);
  meta_parameters *metaSar = meta_read(srFile);
  const int saved = quietflag;
  quietflag = 1;
  char *inBase = get_basename(inFile), *sarBase = get_basename(srFile);
  kml_header(fp);
  kml_entry(fp, metaIn, inBase);
  kml_entry(fp, metaSar, sarBase);
  kml_footer(fp);
  // Buffered output can still fail at the close, so its result decides whether the message may
  // claim that overlap.kml was created.
  const bool ok = std::fclose(fp) == 0;
  quietflag = saved;
  FREE(inBase);
  FREE(sarBase);
  meta_free(metaIn);
  meta_free(metaSar);
  if (ok)
    qorPrintError("%s and SAR images do not overlap!\n  (created overlap.kml)\n", what);
  qorPrintError("%s and SAR images do not overlap!\n", what);
}

// Measures the offset separately in four corner chips and prints how it varies across the scene.
// It is a report only: no metadata changes and nothing is returned to match_dem.
void corner_matching(const char *srFile, const char *simFile, const char *output_dir) {
  qorPrintStatus("Doing corner fft_offset_matching... (using %dx%d chips)\n", kChip, kChip);
  meta_parameters *a = meta_read(srFile);
  meta_parameters *b = meta_read(simFile);
  // The chips must lie inside both images, so the corners are taken from the smaller width and the
  // smaller height.
  const int W = std::min(a->general->sample_count, b->general->sample_count);
  const int Hh = std::min(a->general->line_count, b->general->line_count);
  const int sarSamples = a->general->sample_count, sarLines = a->general->line_count;
  meta_free(a);
  meta_free(b);
  if (W < kChip || Hh < kChip) {
    qorPrintStatus("Image smaller than one %dx%d chip: no corner matching.\n", kChip, kChip);
    return;
  }
  Name chipSar(getOutName(output_dir, srFile, "_chip"));
  Name chipSim(getOutName(output_dir, simFile, "_chip"));
  const int xs[4] = {0, W - kChip, 0, W - kChip}, ys[4] = {0, 0, Hh - kChip, Hh - kChip};
  const char *labels[4] = {"UR", "UL", "LR", "LL"};
  float dx[4], dy[4], cert[4];
  for (int c = 0; c < 4; ++c) {
    // Both chips are cut at the same position, so the measured offset is the local shift between
    // the images. The two chip files are overwritten for each corner and removed once, after the
    // loop.
    trim(srFile, chipSar, xs[c], ys[c], kChip, kChip);
    trim(simFile, chipSim, xs[c], ys[c], kChip, kChip);
    fft_offset_matchQ(chipSar, chipSim, &dx[c], &dy[c], &cert[c]);
    qorPrintStatus("%s: %14.10f %14.10f %14.10f\n", labels[c], dx[c], dy[c], cert[c]);
  }
  // Differences between corners cancel the shift common to the whole scene and leave the stretch.
  // With 2 pixels at the top, 4 at the bottom and 6000 samples, the range factor is 1 - (2 + 4) /
  // 6000 * 0.5 = 0.9995.
  const double top = dx[1] - dx[0], bottom = dx[3] - dx[2];
  const double left = dy[1] - dy[3], right = dy[0] - dy[2];
  qorPrintStatus("Range shift: %14.10f top\n", top);
  qorPrintStatus("             %14.10f bottom\n", bottom);
  qorPrintStatus("   Az shift: %14.10f left\n", left);
  qorPrintStatus("             %14.10f right\n\n", right);
  qorPrintStatus("Suggested scale factors: %14.10f range\n",
                 1.0 - (std::fabs(top) + std::fabs(bottom)) / sarSamples * 0.5);
  qorPrintStatus("                         %14.10f azimuth\n\n",
                 1.0 - (std::fabs(left) + std::fabs(right)) / sarLines * 0.5);
  clean(chipSar);
  clean(chipSim);
}

// Appended to the error that ends a failed verification when falling back to zero offsets is not
// allowed.
const char *kMatchFailureHelp =
    " If you are trying to terrain correct an area that does not have enough\n relief, or has "
    "too much water, or too many moving features (such as\n glaciers), it can be difficult to "
    "determine good offsets.\n\n A couple things to try:\n\n (1) If the area is too flat, a "
    "precise match may not be needed to get a\n     good result.  Use the -no-match option, or "
    "select 'Skip Coregistration'\n     in the Quorvane GUI, on the Terrain Correction tab.  "
    "Leave the offsets\n     blank.\n\n (2) Sometimes the -auto-water-mask option can help.  Or, "
    "you can create\n     your own mask file, to remove the regions of the scene which do not\n   "
    "  have sufficient relief (i.e., are too flat) to match.\n\n (3) You may be able to determine "
    "the offsets manually, and use the -offsets\n     option to skip the coregistration portion "
    "and use the provided\n     offsets.\n\n (4) This can also occur if your DEM doesn't use "
    "meters as the verical unit.\n     Try converting the DEM to meters.\n\n (5) If you selected "
    "Power, Sigma, Beta, or Gamma radiometry, the rescaling\n     of the data which occurs can "
    "sometimes result in an image that does\n     not correlate well with the DEM and this will "
    "cause terrain correction\n     to fail.  You can use the '-amp0' flag in qor_import to add "
    "an\n     amplitude band to your data, which generally terrain corrects\n     succesfully.  "
    "The same offsets and other terrain correction\n     transformations are then applied to the "
    "data with the troublesome\n     radiometry.  (The Quorvane GUI will do this "
    "automatically.)\n\n (6) If all else fails, you can specify an average height for the\n     "
    "scene during geocoding, and skip terrain correction.  This will\n     give good accuracy for "
    "points near the average height, and so\n     for fairly flat areas this may be adequate.\n\n";

} // namespace

// Brings a DEM or mask into the SAR frame: a grid ties SAR positions to the input file,
// polynomials are fitted to that grid, and the input is resampled through them to nl lines by ns +
// kPadding samples. An optional second file goes through the same polynomials, which holds only if
// it shares the first file's size and projection.
void clip_dem(meta_parameters *meta_sar, const char *srFile, const char *inFile,
              const char *outFile, const char *what, const char *otherFile,
              const char *otherOutFile, const char *otherWhat, const char *output_dir,
              int dem_grid_size, int clean_files, int *clipped_lines) {
  const int ns = meta_sar->general->sample_count, nl = meta_sar->general->line_count;
  qorPrintStatus("Now clipping %s: %s.\n", what, inFile);
  qorPrintStatus("Generating %dx%d %s grid...\n", dem_grid_size, dem_grid_size, what);
  Name grid(getOutName(output_dir, srFile, "_demgrid"));
  double coverage = 0.0;
  create_dem_grid_ext(inFile, srFile, grid, ns, nl, dem_grid_size, &coverage);
  // No coverage at all ends the run, so the grid file has to be removed before the error is
  // raised. Partial coverage only warns: 25.0 counts as insufficient, 80 as incomplete, and 99.5
  // passes silently.
  if (coverage <= 0.0) {
    if (clean_files)
      remove_file(grid);
    write_overlap_kml(srFile, inFile, what);
  }
  if (coverage <= 25.0)
    qorPrintWarning("Insufficient %s coverage!\n", what);
  else if (coverage <= 99.0)
    qorPrintWarning("Incomplete %s coverage!\n", what);

  qorPrintStatus("Fitting polynomial to %s...\n", what);
  double maxErr = 0.0;
  poly *fwX = nullptr, *fwY = nullptr, *bwX = nullptr, *bwY = nullptr;
  fit_poly(grid, 5, &maxErr, &fwX, &fwY, &bwX, &bwY);
  qorPrintStatus("Maximum error in polynomial fit: %.2f.\n", maxErr);

  qorPrintStatus("Clipping %s to %dx%d LxS using polynomial fit...\n", what, nl, ns + kPadding);
  // The text of 'what' is more than a label for messages: exactly "DEM" selects the DEM background
  // for pixels outside the input, and any other wording selects the mask background.
  remap_poly(fwX, fwY, bwX, bwY, ns + kPadding, nl, inFile, outFile,
             std::string(what) == "DEM" ? QOR_CLIPPED_DEM_BACKGROUND : QOR_CLIPPED_MASK_BACKGROUND);
  if (otherFile) {
    qorPrintStatus("Clipping %s using same clipping parameters as %s.\n", otherWhat, what);
    qorPrintStatus("Clipping %s to %dx%d LxS using polynomial fit...\n", otherWhat, nl,
                   ns + kPadding);
    remap_poly(fwX, fwY, bwX, bwY, ns + kPadding, nl, otherFile, otherOutFile,
               QOR_CLIPPED_MASK_BACKGROUND);
  }
  poly_delete(fwX);
  poly_delete(fwY);
  poly_delete(bwX);
  poly_delete(bwY);
  if (clean_files)
    remove_file(grid);
  *clipped_lines = nl;
}

// Repeats clip, simulate and measure until the offset is small, moving the geolocation in between,
// then cuts the slant-range DEM by the remaining whole pixels. The metadata in meta_sar is changed
// in place and written to srFile whenever it is adjusted. The two output offsets hold the total
// change of time shift and slant shift, not the pixels taken up by the final cut.
int match_dem(meta_parameters *meta_sar, const char *sarFile, const char *demFile,
              const char *srFile, const char *output_dir, const char *userMaskFile,
              const char *demTrimSimAmp, const char *demTrimSlant, const char *demGround,
              const char *userMaskClipped, int dem_grid_size, int do_corner_matching,
              int do_fftMatch_verification, int do_single_pass, int do_trim_slant_range_dem,
              int apply_dem_padding, int mask_dem_same_size_and_projection, int clean_files,
              int no_matching, int add_speckle, int if_coreg_fails_use_zero_offsets,
              double range_offset, double azimuth_offset, double *t_offset, double *x_offset) {
  // An empty name means no mask; turning it into null lets the later tests check the pointer
  // alone.
  if (userMaskFile && !*userMaskFile)
    userMaskFile = nullptr;
  // Kept for two uses: the reported offsets are totals against these values, and a failed
  // verification puts them back.
  const double orig_t = meta_sar->sar->time_shift, orig_x = meta_sar->sar->slant_shift;
  float dx = 0, dy = 0, cert = 0;
  double t_change = 0.0, x_change = 0.0;
  *t_offset = 0.0;
  *x_offset = 0.0;
  const int ns = meta_sar->general->sample_count;

  // Takes an offset in pixels (samples, lines). refine_offset only returns the changes that would
  // produce it, so they are added to the metadata here; writing the file is left to the caller.
  auto adjust = [&](double px, double py) {
    qorPrintStatus("Adjusting metadata to account for offsets...\n");
    refine_offset(px, py, meta_sar, &t_change, &x_change);
    const double t0 = meta_sar->sar->time_shift, x0 = meta_sar->sar->slant_shift;
    qorPrintStatus("  Time Shift: %f -> %f (change: %f) seconds\n  Slant Shift: %f -> %f "
                   "(change: %f) meters\n",
                   t0, t0 + t_change, t_change, x0, x0 + x_change, x_change);
    meta_sar->sar->time_shift += t_change;
    meta_sar->sar->slant_shift += x_change;
  };

  if (no_matching) {
    qorPrintStatus("No matching of DEM and SAR image!\n");
    qorPrintStatus("Applying range offset: %f (meters)\n", range_offset);
    qorPrintStatus("Applying azimuth offset: %f (meters)\n", azimuth_offset);
    // The offsets come in meters and are divided by the pixel size: 50 m at 12.5 m per pixel is 4
    // pixels. When both are zero, the metadata and its file stay untouched.
    if (range_offset != 0.0 || azimuth_offset != 0.0) {
      const double px = range_offset / meta_sar->general->x_pixel_size;
      const double py = azimuth_offset / meta_sar->general->y_pixel_size;
      qorPrintStatus("         range offset: %f (pixels)\n", px);
      qorPrintStatus("         azimuth offset: %f (pixels)\n", py);
      adjust(px, py);
      qorPrintStatus("Updating metadata of this file: %s\n", srFile);
      meta_write(meta_sar, srFile);
    }
  }

  Name demClipped(getOutName(output_dir, demFile, "_clip"));
  Name demSlant(getOutName(output_dir, demFile, "_slant"));
  Name demSimAmp(getOutName(output_dir, demFile, "_sim_sar"));
  int clipped_lines = 0;
  int sx = 0, sy = 0;
  // Local copies, because the loop may switch verification or corner matching off according to how
  // the match went.
  bool verify = do_fftMatch_verification;
  bool corners = do_corner_matching;
  // At most five measurements, with the metadata moved after each of the first four if the offset
  // is still large. Each round clips the DEM anew, since the clipping depends on the geolocation
  // just changed.
  for (int iter = 1;; ++iter) {
    if (!no_matching)
      qorPrintStatus("\nUsing DEM '%s' for refining geolocation ... (iteration #%d)\n", demFile,
                     iter);
    if (!userMaskFile)
      clip_dem(meta_sar, srFile, demFile, demClipped, "DEM", nullptr, nullptr, nullptr, output_dir,
               dem_grid_size, clean_files, &clipped_lines);
    else if (mask_dem_same_size_and_projection)
      clip_dem(meta_sar, srFile, demFile, demClipped, "DEM", userMaskFile, userMaskClipped,
               "User Mask", output_dir, dem_grid_size, clean_files, &clipped_lines);
    else {
      // A mask with its own size or projection cannot reuse the DEM's polynomials, so it is
      // clipped through a grid and fit of its own. Its line count goes into a separate variable
      // and is not used further.
      clip_dem(meta_sar, srFile, demFile, demClipped, "DEM", nullptr, nullptr, nullptr, output_dir,
               dem_grid_size, clean_files, &clipped_lines);
      int mask_lines = 0;
      clip_dem(meta_sar, srFile, userMaskFile, userMaskClipped, "User Mask", nullptr, nullptr,
               nullptr, output_dir, dem_grid_size, clean_files, &mask_lines);
    }

    qorPrintStatus("Generating slant range DEM and simulated sar image...\n");
    reskew_dem_rad(srFile, demClipped, demSlant, demGround, demSimAmp,
                   userMaskFile ? userMaskClipped : nullptr, meta_sar->general->radiometry,
                   add_speckle);
    qorPrintStatus("Resizing simulated sar image...\n");
    // Drops the padding so that the simulated image has the SAR image's width before the two are
    // correlated. The uncut demSimAmp is kept, because the final cut starts from it again.
    trim(demSimAmp, demTrimSimAmp, 0, 0, ns, clipped_lines);
    // A run without speckle ends here on purpose: the simulated image itself is the wanted
    // product, and the message gives its name.
    if (!add_speckle)
      qorPrintError("User specified no speckle -- quitting.\nSimulated SAR image is %s.img\n",
                    demTrimSimAmp);

    if (no_matching) {
      if (!userMaskFile)
        qorPrintStatus("Skipped co-registration.\n");
      // Any user offset is already in the metadata the DEM was clipped with, so no pixel shift
      // remains for the cuts below.
      sx = sy = 0;
      break;
    }
    qorPrintStatus("Determining image offsets...\n");
    if (userMaskFile) {
      qorPrintStatus("User Mask File: %s\n", userMaskClipped);
      meta_parameters *mm = meta_read(userMaskClipped);
      // The copy below reads clipped_lines lines from the mask, so a different line count has to
      // stop the run first.
      if (mm->general->line_count != clipped_lines) {
        meta_free(mm);
        qorPrintError("%s:%d: failed assertion `%s'\n%s", __FILE__, __LINE__,
                      "mask line count == clipped line count", "Bad heights.\n");
      }
      const int mw = mm->general->sample_count;
      // Holds the mask at the SAR image's width: padding samples are dropped, and samples the mask
      // lacks count as unmasked. Seed coordinates found in it therefore apply directly to both the
      // SAR and the simulated image.
      std::vector<float> maskbuf(static_cast<size_t>(ns) * clipped_lines), line(mw);
      FILE *fp = fopenImage(qor_terrain::name_with(userMaskClipped, ".img").c_str(), "rb");
      for (int y = 0; y < clipped_lines; ++y) {
        get_float_line(fp, mm, y, line.data());
        for (int x = 0; x < ns; ++x)
          maskbuf[static_cast<size_t>(y) * ns + x] = x < mw ? line[x] : unmasked_value();
      }
      FCLOSE(fp);
      meta_free(mm);
      int x0[MASK_SEED_POINTS], y0[MASK_SEED_POINTS], x1[MASK_SEED_POINTS], y1[MASK_SEED_POINTS];
      float good[MASK_SEED_POINTS];
      const char *warn =
          "Failed to find an adequate seed region to perform an fft_offset_match.\nIt is likely "
          "that your mask covers too much of the image, leaving an\ninsufficiently large region "
          "to correct the geolocation.\nProceeding anyway, however your results may not be "
          "particularly good.\n";
      // A nonzero result means no seed region was found. The run goes on with a zero offset, and
      // corner matching is dropped as well.
      if (lay_seeds(MASK_SEED_POINTS, maskbuf.data(), ns, clipped_lines, x0, y0, x1, y1, good)) {
        qorPrintWarning("%s", warn);
        dx = dy = cert = 0;
        corners = false;
      } else {
        Name simTrim(getOutName(output_dir, demFile, "_sim_sar_trim_for_fft"));
        Name srcTrim(getOutName(output_dir, sarFile, "_src_trim_for_fft"));
        do {
          int best = -1;
          long bestScore = 0;
          for (int k = 0; k < MASK_SEED_POINTS; ++k) {
            // Score is area times unmasked share: 400 x 300 at 0.9 gives about 108000 and beats a
            // fully unmasked 320 x 320 with 102400. Slots that lay_seeds left unfilled have zero
            // area and cannot win.
            const double score = static_cast<double>(y1[k] - y0[k]) * (x1[k] - x0[k]) * good[k];
            if (score > bestScore) {
              bestScore = static_cast<long>(score);
              best = k;
            }
          }
          // Reached once every usable seed has been tried without enough certainty; the last
          // measured offset is then discarded in favor of zero.
          if (best < 0) {
            qorPrintWarning("%s", warn);
            dx = dy = cert = 0;
            corners = false;
            break;
          }
          qorPrintStatus("Chose seed region #%d: L:[%d,%d] - S:[%d,%d] (%dx%d LxS, %.1f%% "
                         "masked).\n",
                         best + 1, y0[best], y1[best], x0[best], x1[best], y1[best] - y0[best],
                         x1[best] - x0[best], (1.0 - good[best]) * 100.0);
          // Zeroing the share takes this seed out of later rounds, which is what makes the loop
          // end. It must follow the message above, which still prints the share.
          good[best] = 0.0f;
          // Both cuts use the same window, so the offset found between them holds for the full
          // images without correction.
          trim(demTrimSimAmp, simTrim, x0[best], y0[best], x1[best] - x0[best],
               y1[best] - y0[best]);
          trim(srFile, srcTrim, x0[best], y0[best], x1[best] - x0[best], y1[best] - y0[best]);
          fft_offset_matchQ(srcTrim, simTrim, &dx, &dy, &cert);
          if (cert < 0.4)
            qorPrintStatus("Match: %.2f%% certainty. (%f,%f)\nCertainty fails to meet minimum: "
                           "%.1f%%\nMatching using another seed point.\n",
                           cert * 100.0, dx, dy, 40.0);
          clean(simTrim);
          clean(srcTrim);
        } while (!(cert > 0.4));
      }
      // The verification below correlates the whole images and knows nothing of the mask, so
      // masked areas could spoil it.
      verify = false;
    } else {
      fft_offset_matchQ(srFile, demTrimSimAmp, &dx, &dy, &cert);
      qorPrintStatus("Correlation (cert=%5.2f%%): dx=%f, dy=%f.\n", cert * 100.0, dx, dy);
    }
    // Even the swapped correlation may give no peak. Zero replaces the invalid values before they
    // are rounded, since converting a NaN to int is undefined.
    if (!meta_is_valid_double(dx) || !meta_is_valid_double(dy)) {
      qorPrintWarning("No correlation peak between the SAR image and the simulated image.\n");
      dx = dy = 0;
      cert = 0;
    }

    // Rounds to the nearest whole pixel and flips the sign, because the cut has to start on the
    // opposite side: dx = 3.6 gives sx = -4, and dx = -2.3 gives sx = 2.
    sx = -static_cast<int>(std::floor(dx + 0.5));
    sy = -static_cast<int>(std::floor(dy + 0.5));
    // Offsets up to 2.5 pixels in both directions are left to the whole-pixel cut; larger ones go
    // into the geolocation. A single-pass run adjusts the metadata whatever the size.
    if (std::fabs(dy) > 2.5 || std::fabs(dx) > 2.5 || do_single_pass) {
      // On the fifth round the metadata is not moved again. The loop ends with sx and sy from this
      // measurement, so the remaining offset is still applied by the cuts.
      if (iter == 5) {
        qorPrintWarning("Could not resolve offset!\nContinuing ... however your result may be "
                        "incomplete and/or incorrect.\n");
        if (cert < 0.4 && !userMaskFile)
          qorPrintStatus("You may get better results by supplying a mask file, to mask out "
                         "regions\nwhich provide poor matching, such as water or glaciers.\n");
        break;
      }
      adjust(dx, dy);
      // What the metadata moved in all, not only in the last adjustment.
      *t_offset = meta_sar->sar->time_shift - orig_t;
      *x_offset = meta_sar->sar->slant_shift - orig_x;
      // The file must be current before the next round, because clipping and simulation are given
      // srFile by name rather than this structure.
      meta_write(meta_sar, srFile);
      // The DEM is not clipped again in a single pass, so it still lies in the frame from before
      // the adjustment. That is why sx and sy stay set and shift it in the cuts below.
      if (do_single_pass)
        break;
      qorPrintStatus("Found a large offset (%dx%d LxS pixels).\nAdjusting SAR image and "
                     "re-clipping DEM.\n",
                     sy, sx);
      continue;
    }
    // Squared length in pixels: (0.5, 0.4) gives 0.41 and needs no second correlation, while (0.6,
    // 0.5) gives 0.61 and keeps it.
    if (dx * dx + dy * dy < 0.5)
      verify = false;
    break;
  }
  // With matching on, the totals were set after each adjustment and stay zero if there was none.
  // Without matching, this is where the user's offsets reach the caller.
  if (no_matching) {
    *t_offset = meta_sar->sar->time_shift - orig_t;
    *x_offset = meta_sar->sar->slant_shift - orig_x;
  }

  if (!no_matching) {
    // Has to run before the next cut, which overwrites demTrimSimAmp with the shifted image.
    if (corners)
      corner_matching(srFile, demTrimSimAmp, output_dir);
    qorPrintStatus("Applying offsets to simulated sar image...\n");
    trim(demSimAmp, demTrimSimAmp, sx, sy, ns, clipped_lines);
    if (verify) {
      qorPrintStatus("Verifying offsets are now close to zero...\n");
      float dx2 = 0, dy2 = 0, cert2 = 0;
      fft_offset_matchQ(srFile, demTrimSimAmp, &dx2, &dy2, &cert2);
      qorPrintStatus("Correlation after shift (cert=%5.2f%%): dx=%f, dy=%f.\n", cert2 * 100.0, dx2,
                     dy2);
      // Written as negated comparisons so that a NaN from a failed correlation counts as a failed
      // match; a plain "> 2.5" would let it through.
      if (!(std::fabs(dx2) <= 2.5) || !(std::fabs(dy2) <= 2.5)) {
        if (!if_coreg_fails_use_zero_offsets)
          qorPrintError("Correlated images failed to match!\n\n Original fft_offset_match "
                        "offset: (dx,dy) = %14.9f,%14.9f\n After shift, offset is: (dx,dy) = "
                        "%14.9f,%14.9f\n\n%s",
                        dx, dy, dx2, dy2, kMatchFailureHelp);
        qorPrintWarning("Correlated images failed to match!\n\nOriginal fft_offset_match offset: "
                        "(dx,dy) = %14.9f,%14.9f\nAfter shift, offset is: (dx,dy) = "
                        "%14.9f,%14.9f\n\nProceeding with terrain correction using offsets\nof "
                        "(0,0).\n\n",
                        dx, dy, dx2, dy2);
        // Fallback to zero offsets: the intermediate files, which the next call writes again under
        // the same names, are removed, and the original shifts are restored in memory and on disk.
        clean(demClipped);
        clean(demSimAmp);
        clean(demSlant);
        meta_sar->sar->time_shift = orig_t;
        meta_sar->sar->slant_shift = orig_x;
        meta_write(meta_sar, srFile);
        // Runs the chain once more with matching off and zero offsets, so it cannot get back to
        // this point. Speckle is passed as 1 because 0 would end the run after the simulation. The
        // reported offsets come out as zero.
        return match_dem(meta_sar, sarFile, demFile, srFile, output_dir, userMaskFile,
                         demTrimSimAmp, demTrimSlant, demGround, userMaskClipped, dem_grid_size, 0,
                         0, 0, do_trim_slant_range_dem, apply_dem_padding,
                         mask_dem_same_size_and_projection, clean_files, 1, 1, 0, 0.0, 0.0,
                         t_offset, x_offset);
      }
    }
  }

  if (do_trim_slant_range_dem) {
    qorPrintStatus("Applying offsets to slant range DEM...\n");
    // Uses the same sx and sy as the simulated image, so the heights land on the SAR pixels they
    // were matched to. The padding is kept only on request.
    trim(demSlant, demTrimSlant, sx, sy, ns + (apply_dem_padding ? kPadding : 0), clipped_lines);
    // The ground-range DEM shares the slant-range DEM's frame (sample i is
    // where a point at height 0 lies in slant range): the same offsets keep
    // it on the SAR image, on which the layover/shadow mask is classified.
    if (demGround && *demGround && (sx != 0 || sy != 0)) {
      // The cut goes to a temporary file that then takes over the name demGround, as the same file
      // cannot be read and overwritten at once.
      Name shifted(getOutName(output_dir, demFile, "_ground_trim"));
      trim(demGround, shifted, sx, sy, ns + (apply_dem_padding ? kPadding : 0), clipped_lines);
      renameImgAndMeta(shifted, demGround);
      clean(shifted); // its header
    }
  }
  // Only the three intermediates named in this call are removed. The trimmed simulated image, the
  // trimmed slant-range DEM, the ground-range DEM and the clipped mask belong to the caller, who
  // chose their names.
  if (clean_files) {
    clean(demClipped);
    clean(demSimAmp);
    clean(demSlant);
  }
  return 0;
}
