// The terrain-correction driver: one SAR image through DEM assembly,
// zero-Doppler slant range, matching against the DEM, geometric correction
// with the layover/shadow mask, optional radiometric correction, offsets
// written into other metadata, the DEM cut to the scene and the removal of
// the intermediates. Every intermediate lies in the output's directory.

#include "terrain_correct.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "caplib.h"
#include "dem_holes.h"
#include "log.h"
#include "qor.h"
#include "qor_meta.h"
#include "range_geometry.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_mask.h"
#include "trim.h"

namespace {

// A name made by getOutName (or any FREE-able text), released at scope end.
class Name {
public:
  explicit Name(char *text = nullptr) : text_(text) {}
  Name(const Name &) = delete;
  Name &operator=(const Name &) = delete;
  ~Name() { FREE(text_); }
  void reset(char *text) {
    FREE(text_);
    text_ = text;
  }
  char *get() const { return text_; }
  char **address() { return &text_; }
  operator const char *() const { return text_; }
  std::string str() const { return text_ ? text_ : ""; }

private:
  char *text_;
};

std::string base_of(const char *name) {
  Name stripped(stripExt(name));
  return stripped.str();
}

bool has_metadata(const std::string &base) {
  return fileExists((base + ".meta").c_str()) || fileExists((base + ".ddr").c_str());
}

// The raster `from` under a second name `to`: a hard link to the file
// itself where the file system allows one, else a copy. A symbolic link is
// followed first, so that a relative one (resolved from its own folder)
// never becomes a link that points nowhere from the new folder.
void share_raster(const std::string &from, const std::string &to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove(to, ec);
  fs::path source = fs::canonical(from, ec);
  if (ec)
    source = from;
  fs::create_hard_link(source, to, ec);
  if (ec)
    fileCopy(source.c_str(), to.c_str());
}

// A slant-range product used as it is: a private pair in the output's
// directory, so that the matching, which writes the refined geolocation
// into the slant-range product's metadata, never changes the input. The
// raster is shared by a hard link where the file system allows one.
void private_copy(const std::string &from, const std::string &to) {
  share_raster(from + ".img", to + ".img");
  meta_parameters *meta = meta_read(from.c_str());
  meta_write(meta, to.c_str());
  meta_free(meta);
}

// The temporary directory for the side products: the caller's when set,
// else the output's directory, for the duration of one run.
class TmpDirForRun {
public:
  explicit TmpDirForRun(const std::string &output_dir) {
    const std::string current = get_qor_tmp_dir();
    if (current.empty() || current == ".") {
      saved_ = current;
      std::string dir = output_dir;
      while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
      set_qor_tmp_dir(dir.empty() ? "." : dir.c_str());
      changed_ = true;
    }
  }
  ~TmpDirForRun() {
    if (changed_)
      set_qor_tmp_dir(saved_.c_str());
  }

private:
  std::string saved_;
  bool changed_ = false;
};

// Projected products keep the outer corner of their first pixel in startX
// and startY (as GeoTIFF, the exporters and the geocoder read them), while
// the chain locates DEM and mask pixels through the record's geolocation,
// which takes start as the first pixel's centre. The chain therefore reads a
// projected DEM or mask through a private view in the output's directory
// whose start is the first pixel's centre; its raster is the same file.
// Returns the view's name, or the name itself for an unprojected product.
std::string centred_view(const std::string &name, const char *output_dir, bool *made) {
  *made = false;
  meta_parameters *meta = meta_read(name.c_str());
  if (!meta->projection || !meta_is_valid_double(meta->projection->startX)) {
    meta_free(meta);
    return name;
  }
  const std::string view = Name(getOutName(output_dir, name.c_str(), "_centred")).str();
  share_raster(base_of(name.c_str()) + ".img", view + ".img");
  meta->projection->startX += 0.5 * meta->projection->perX;
  meta->projection->startY += 0.5 * meta->projection->perY;
  meta_write(meta, view.c_str());
  meta_free(meta);
  *made = true;
  return view;
}

// Moves a product cut from a centred view back to the outer-corner start.
void restore_corner_start(const std::string &name) {
  meta_parameters *meta = meta_read(name.c_str());
  if (meta->projection) {
    meta->projection->startX -= 0.5 * meta->projection->perX;
    meta->projection->startY -= 0.5 * meta->projection->perY;
  }
  meta_write(meta, name.c_str());
  meta_free(meta);
}

void add_offsets(const char *base, double dt, double dx) {
  qorPrintStatus("Updating offsets in the metadata for: %s\n", base);
  meta_parameters *meta = meta_read(base);
  if (meta->sar) {
    meta->sar->time_shift += dt;
    meta->sar->slant_shift += dx;
  }
  meta_write(meta, base);
  meta_free(meta);
}

} // namespace

int qor_terrcorr_ext(const char *sarFile_in, const char *demFile_in, const char *userMaskFile_in,
                     const char *outFile_in, double pixel_size, int clean_files,
                     int /*do_resample*/, int do_corner_matching, int do_interp,
                     int do_match_verification, int dem_grid_size, int do_terrain_correction,
                     int fill_value, int generate_water_mask, int save_clipped_dem,
                     int update_original_metadata, float mask_height_cutoff, int do_radiometric,
                     int smooth_dem_holes, char **other_files, int no_matching, double range_offset,
                     double azimuth_offset, int use_gr_dem, int add_speckle,
                     int if_coreg_fails_use_zero_offsets, int save_ground_dem,
                     int save_incid_angles, int use_nearest_neighbor) {
  // 1. Options and names.
  if (pixel_size > 0)
    qorPrintWarning("Specified pixel size of %f is ignored: terrain correction keeps the "
                    "SAR image's geometry and pixel size.\nThe output's spacing is set when "
                    "geocoding: \"pixel spacing\" in the [Geocoding] section of a Quorvane\n"
                    "configuration file, or -pixel-size of qor_geocode.\n",
                    pixel_size);
  qorPrintStatus("Starting terrain correction pre-processing.\n");
  qorPrintStatus("Interplation method: %s\n",
                 use_nearest_neighbor ? "Nearest Neighbor" : "Bilinear");
  const std::string sarFile = base_of(sarFile_in);
  const std::string outFile = base_of(outFile_in);
  std::string userMaskFile =
      userMaskFile_in && *userMaskFile_in ? std::string(userMaskFile_in) : std::string();
  if (!userMaskFile.empty() && generate_water_mask) {
    qorPrintWarning("A User Mask was specified, yet generate_water_mask was set to TRUE.\n"
                    "Ignoring generate_water_mask.\n");
    generate_water_mask = 0;
  }
  const Name output_dir(get_dirname(outFile.c_str()));
  const TmpDirForRun tmp_scope(output_dir.str());

  // 2-5. The SAR image.
  qorPrintStatus("Reading SAR metadata from: %s\n", sarFile.c_str());
  QOR_REQUIRE(has_metadata(sarFile), "%s", "\nSAR metadata file missing or cannot be opened\n");
  meta_parameters *metaSAR = meta_read(sarFile.c_str());
  if (!metaSAR->sar)
    qorPrintError("Invalid metadata for: %s\nNo SAR block found.\n", sarFile.c_str());
  // Every input raster must hold what its metadata say before any work.
  meta_require_raster_size(metaSAR, (sarFile + ".img").c_str(), true);
  for (int i = 0; other_files && other_files[i]; ++i) {
    const std::string other = base_of(other_files[i]);
    meta_parameters *meta = meta_read(other.c_str());
    meta_require_raster_size(meta, (other + ".img").c_str(), true);
    meta_free(meta);
  }
  if (do_radiometric) {
    if (metaSAR->general->image_data_type == POLARIMETRIC_SEGMENTATION)
      qorPrintError("Polarimetric segmentations can't be radiometrically terrain corrected!\n");
    if (metaSAR->general->image_data_type == POLARIMETRIC_PARAMETER)
      qorPrintError("Polarimetric parameters can't be radiometrically terrain corrected!\n");
  }
  bool palsar_l11 = false;
  if (strcmp_case(metaSAR->general->sensor, "ALOS") == 0 &&
      strcmp_case(metaSAR->general->sensor_name, "SAR") == 0 && metaSAR->sar->image_type == 'S' &&
      metaSAR->transform && std::strcmp(metaSAR->transform->type, "slant") == 0 &&
      std::strstr(metaSAR->general->basename, "1.1")) {
    qorPrintStatus("No DEM matching for ALOS Palsar L1.1 data!\n");
    no_matching = 1;
    palsar_l11 = true;
  }
  if (metaSAR->general->radiometry != r_AMP)
    qorPrintError("Amplitude data required for terrain correction.\n"
                  "To get calibrated terrain-corrected data, run qor_calibrate\n"
                  "after qor_terrcorr.\n");

  // 6. The DEM.
  qorPrintStatus("Checking %s ... \n", demFile_in);
  Name demFile(build_dem(metaSAR, demFile_in, output_dir));
  qorPrintStatus("Reading DEM metadata from: %s\n", demFile.get());
  QOR_REQUIRE(has_metadata(base_of(demFile)), "%s",
              "\nDEM metadata file missing or cannot be opened\n");
  meta_parameters *metaDEM = meta_read(demFile);
  meta_require_raster_size(metaDEM, (base_of(demFile) + ".img").c_str(), true);
  if (!metaDEM->projection) {
    const int type = metaDEM->general->image_data_type;
    if (!meta_is_valid_int(type) || type == 0) {
      metaDEM->general->image_data_type = DEM;
      meta_write(metaDEM, demFile);
    } else {
      qorPrintError("Unexpected image type for DEM '%s': %d\n", demFile.get(), type);
    }
  }

  // 7. DEM holes.
  if (smooth_dem_holes) {
    qorPrintStatus("Interpolating DEM Holes.\n");
    qorPrintStatus("Hole height cutoff: < %.2fm.\n", -900.0);
    Name smoothed(getOutName(output_dir, demFile, "_tc_smooth"));
    interp_dem_holes_file(demFile, smoothed, -900.0f, 0);
    demFile.reset(STRDUP(smoothed));
    meta_free(metaDEM);
    metaDEM = meta_read(demFile);
  }

  // 8-9. The mask.
  bool mask_from_dem = false;
  if (generate_water_mask) {
    Name water(getOutName(output_dir, demFile, "_water_mask"));
    qorPrintStatus("Generating a Water Mask from DEM: %s.\n", demFile.get());
    qorPrintStatus("Height cutoff: %.2fm.\n", mask_height_cutoff);
    dem_to_mask(demFile, water, mask_height_cutoff + 0.00001f);
    userMaskFile = water.str();
    mask_from_dem = true;
  }
  meta_parameters *metaUserMask = nullptr;
  std::string maskView;
  bool made_mask_view = false;
  if (!userMaskFile.empty()) {
    qorPrintStatus("Reading MASK metadata from: %s\n", userMaskFile.c_str());
    QOR_REQUIRE(has_metadata(base_of(userMaskFile.c_str())), "%s",
                "\nMASK metadata file missing or cannot be opened\n");
    metaUserMask = meta_read(userMaskFile.c_str());
    meta_require_raster_size(metaUserMask, (base_of(userMaskFile.c_str()) + ".img").c_str(), true);
    maskView = centred_view(base_of(userMaskFile.c_str()), output_dir, &made_mask_view);
  }

  // 10. Sizes.
  if (std::fabs(metaDEM->general->x_pixel_size - metaDEM->general->y_pixel_size) > 0.0001) {
    qorPrintStatus("DEM does not have square pixels!\nx pixel size = %gm, y pixel size = %gm.\n",
                   metaDEM->general->x_pixel_size, metaDEM->general->y_pixel_size);
    qorPrintStatus("Results may not be as expected.\n");
  }
  qorPrintStatus("SAR Image is %dx%d LxS, %gm pixels.\n", metaSAR->general->line_count,
                 metaSAR->general->sample_count, metaSAR->general->x_pixel_size);
  qorPrintStatus("DEM Image is %dx%d LxS, %gm pixels.\n", metaDEM->general->line_count,
                 metaDEM->general->sample_count, metaDEM->general->x_pixel_size);
  Name userMaskClipped;
  if (metaUserMask) {
    qorPrintStatus("User Mask Image is %dx%d LxS, %gm pixels.\n", metaUserMask->general->line_count,
                   metaUserMask->general->sample_count, metaUserMask->general->x_pixel_size);
    userMaskClipped.reset(getOutName(output_dir, userMaskFile.c_str(), "_clip"));
  }

  // 11-12. Zero-Doppler slant range, in the output's directory.
  const std::string slantCopy = Name(getOutName(output_dir, sarFile.c_str(), "_slant")).str();
  const std::string deskewedCopy = Name(getOutName(output_dir, sarFile.c_str(), "_deskewed")).str();
  std::string srFile = sarFile;
  bool made_slant = false, made_deskewed = false;
  const char type = metaSAR->sar->image_type;
  if (type == 'G' || type == 'P' || type == 'R') {
    if (type == 'G') {
      qorPrintStatus("Converting to Slant Range...\n");
      const double pix = (meta_get_slant(metaSAR, 0, metaSAR->general->sample_count) -
                          meta_get_slant(metaSAR, 0, 0)) /
                         metaSAR->general->sample_count;
      gr2sr_pixsiz_pp(sarFile.c_str(), slantCopy.c_str(), static_cast<float>(pix));
    } else {
      qorPrintStatus("Converting projected data to Slant Range...\n");
      to_slant(sarFile.c_str(), slantCopy.c_str());
    }
    srFile = slantCopy;
    made_slant = true;
    meta_free(metaSAR);
    metaSAR = meta_read(srFile.c_str());
    qorPrintStatus("In slant range, SAR Image is %dx%d LxS, %gm pixels.\n",
                   metaSAR->general->line_count, metaSAR->general->sample_count,
                   metaSAR->general->x_pixel_size);
  }
  if (!metaSAR->sar->deskewed) {
    qorPrintStatus("Moving input data to zero doppler...\n");
    if (made_slant) {
      deskew(srFile.c_str(), srFile.c_str());
      meta_free(metaSAR);
      metaSAR = meta_read(srFile.c_str());
      metaSAR->sar->deskewed = 1;
    } else {
      deskew(sarFile.c_str(), deskewedCopy.c_str());
      srFile = deskewedCopy;
      made_deskewed = true;
      meta_free(metaSAR);
      metaSAR = meta_read(srFile.c_str());
    }
  } else if (!made_slant) {
    private_copy(sarFile, slantCopy);
    srFile = slantCopy;
    made_slant = true;
  }

  // 13-14. Mask output and DEM chunk. demChunk names the DEM of the
  // following steps (intermediates are named after it), demRead the file
  // they read: the centred view of it.
  const std::string outMask = outFile + "_mask";
  bool made_dem_view = false;
  const std::string demView = centred_view(base_of(demFile), output_dir, &made_dem_view);
  meta_parameters *metaView = meta_read(demView.c_str());
  Name demChunk(STRDUP(demFile));
  std::string demRead = demView;
  meta_parameters *metaChunk = nullptr;
  if (metaDEM->general->line_count > 10000 && metaDEM->general->sample_count > 10000) {
    Name chunk(getOutName(output_dir, demFile, "_chunk"));
    if (get_dem_chunk(demView.c_str(), chunk, metaView, metaSAR)) {
      demChunk.reset(STRDUP(chunk));
      demRead = base_of(chunk);
      metaChunk = meta_read(demChunk);
    }
  }
  meta_parameters *metaDemUsed = metaChunk ? metaChunk : metaView;
  const std::string demReadImg = demRead + ".img";

  // 15. Matching.
  Name demTrimSimAmp(getOutName(output_dir, demChunk, "_sim_sar_trim"));
  Name demTrimSlant(getOutName(output_dir, demChunk, "_slant_trim"));
  Name demGround(getOutName(output_dir, demFile, "_ground"));
  double t_offset = 0, x_offset = 0;
  match_dem(metaSAR, sarFile.c_str(), demReadImg.c_str(), srFile.c_str(), output_dir,
            userMaskFile.empty() ? nullptr : maskView.c_str(), demTrimSimAmp, demTrimSlant,
            demGround, userMaskClipped.get(), dem_grid_size, do_corner_matching,
            do_match_verification, 0, 1, 1, mask_from_dem, clean_files, no_matching, add_speckle,
            if_coreg_fails_use_zero_offsets, range_offset, azimuth_offset, &t_offset, &x_offset);

  // 16. Offsets into other metadata.
  if (update_original_metadata) {
    qorPrintStatus("Updating original metadata with offsets...\n");
    add_offsets(sarFile.c_str(), t_offset, x_offset);
  }
  for (char **f = other_files; f && *f; ++f)
    add_offsets(base_of(*f).c_str(), t_offset, x_offset);

  meta_parameters *metaOut = nullptr;
  if (do_terrain_correction) {
    // 17. Geometric correction.
    ensure_ext(demTrimSlant.address());
    std::string srImg = srFile + ".img";
    qorPrintStatus("\nTerrain correcting slant range image...\n");
    Name padFile(getOutName(output_dir, srFile.c_str(), "_pad"));
    Name deskewDemFile(getOutName(output_dir, srFile.c_str(), "_dd"));
    Name deskewDemMask(getOutName(output_dir, srFile.c_str(), "_ddm"));
    trim(srFile.c_str(), padFile, 0, 0, metaSAR->general->sample_count + 400,
         metaSAR->general->line_count);
    deskew_dem(demTrimSlant, demGround, deskewDemFile, padFile, 0, userMaskClipped.get(),
               deskewDemMask, do_interp, fill_value, use_gr_dem ? 2 : 1, use_nearest_neighbor);
    if (palsar_l11) {
      copyImgAndMeta(deskewDemFile, outFile.c_str());
      copyImgAndMeta(deskewDemMask, outMask.c_str());
    } else {
      int start = 0, width = 0;
      trim_zeros(deskewDemFile, outFile.c_str(), &start, &width);
      trim(deskewDemMask, outMask.c_str(), start, 0, width, metaSAR->general->line_count);
    }
    clean(padFile);
    clean(deskewDemFile);
    clean(deskewDemMask);
    metaOut = meta_read(outFile.c_str());

    // 18. Radiometric correction.
    if (do_radiometric) {
      qorPrintStatus("Generating smoothed DEM for radiometric correction.\n");
      Name grDem(getOutName(output_dir, demChunk, "_gr"));
      make_gr_dem(metaOut, demRead.c_str(), grDem);
      qorPrintStatus("Performing radiometric correction...\n");
      Name beforeRtc(getOutName(output_dir, outFile.c_str(), "_before_rtc"));
      renameImgAndMeta(outFile.c_str(), beforeRtc);
      rtc(beforeRtc, grDem, 0, nullptr, outFile.c_str(), save_incid_angles);
      qorPrintStatus("Radiometric correction complete.\n");
    }
  } else {
    // 19. Refined geolocation only.
    meta_parameters *meta = meta_read(sarFile.c_str());
    if (meta->sar) {
      meta->sar->time_shift += t_offset;
      meta->sar->slant_shift += x_offset;
    }
    meta_write(meta, outFile.c_str());
    meta_free(meta);
  }

  // 20. The DEM cut to the scene.
  if (save_clipped_dem) {
    qorPrintStatus("Cutting out portion of the DEM...\n");
    meta_parameters *metaCut = metaOut ? metaOut : meta_read(outFile.c_str());
    cut_dem(metaCut, metaDemUsed, demRead.c_str(), output_dir);
    if (!metaOut)
      meta_free(metaCut);
    // The cut is a product of its own: named after the DEM, with the
    // projection's usual start.
    const std::string cut = Name(getOutName(output_dir, demRead.c_str(), "_cut")).str();
    const std::string target = Name(getOutName(output_dir, demChunk, "_cut")).str();
    if (made_dem_view)
      restore_corner_start(cut);
    if (cut != target)
      renameImgAndMeta(cut.c_str(), target.c_str());
  }

  // 21. Intermediates.
  if (clean_files) {
    qorPrintStatus("Removing intermediate files...\n");
    if (std::strcmp(demChunk, demFile) != 0)
      clean(demChunk);
    clean(demTrimSlant);
    clean(demTrimSimAmp);
    if (!save_ground_dem)
      clean(demGround);
    if (made_slant)
      clean(slantCopy.c_str());
    if (made_deskewed)
      clean(deskewedCopy.c_str());
    if (userMaskClipped.get())
      clean(userMaskClipped);
    if (smooth_dem_holes && std::strstr(demFile, "_tc_smooth"))
      clean(demFile);
  }
  // The views share their rasters with the products they show.
  if (made_dem_view)
    clean(demView.c_str());
  if (made_mask_view)
    clean(maskView.c_str());

  meta_free(metaView);
  meta_free(metaOut);
  meta_free(metaChunk);
  meta_free(metaUserMask);
  meta_free(metaDEM);
  meta_free(metaSAR);
  qorPrintStatus("Done!\n");
  return 0;
}

int qor_terrcorr(const char *sarFile, const char *demFile, const char *userMaskFile,
                 const char *outFile, double pixel_size) {
  return qor_terrcorr_ext(sarFile, demFile, userMaskFile, outFile, pixel_size, 1, 1, 1, 0, 1, 20, 1,
                          0, 0, 0, 0, -999.0f, 0, 0, nullptr, 0, 0.0, 0.0, 0, 1, 0, 0, 1, 0);
}

int geoloc_refine(const char *sarFile, const char *demFile, const char *userMaskFile,
                  const char *outFile, int update, int generate_water_mask,
                  float mask_height_cutoff, int clean_files, char **other_files) {
  const int result =
      qor_terrcorr_ext(sarFile, demFile, userMaskFile, outFile, -1.0, clean_files, 1, 0, 0, 1, 20,
                       0, 0, generate_water_mask, 0, 0, mask_height_cutoff, 0, 0, other_files, 0,
                       0.0, 0.0, 0, 1, 0, 0, 1, 0);
  if (result != 0)
    return result;
  const std::string in = base_of(sarFile), out = base_of(outFile);
  if (update) {
    fileCopy((out + ".meta").c_str(), (in + ".meta").c_str());
    clean(out.c_str());
  } else {
    fileCopy((in + ".img").c_str(), (out + ".img").c_str());
  }
  return 0;
}

int qor_check_geolocation(const char *sarFile, const char *demFile, const char *userMaskFile,
                          const char *simFile, const char *demSlant) {
  const bool mask = userMaskFile && *userMaskFile;
  Name maskClip(mask ? getOutName("", userMaskFile, "_clip") : nullptr);
  meta_parameters *meta = meta_read(sarFile);
  double t_offset = 0, x_offset = 0;
  match_dem(meta, sarFile, demFile, sarFile, "", mask ? userMaskFile : nullptr, simFile, demSlant,
            nullptr, maskClip.get(), 20, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0.0, 0.0, &t_offset,
            &x_offset);
  meta_free(meta);
  if (maskClip.get())
    clean(maskClip);
  return 0;
}
