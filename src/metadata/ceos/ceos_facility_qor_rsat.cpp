// Facility rules of the system's own ground station (QOR), of the focus
// processors (CDPF, CSTARS, and QOR products of FOCUS or LZP) and of the
// RADARSAT stations RSI and KACST.

#include "ceos_facility_internal.h"

#include "sar_geometry.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using namespace ceos_rules;

namespace {

// The azimuth count comes first: set_looks(meta, 5, 1) stores five looks in azimuth and one in
// range.
void set_looks(meta_parameters *meta, int azimuth, int range) {
  meta->sar->azimuth_look_count = azimuth;
  meta->sar->range_look_count = range;
}

// The ScanSAR beam mode from the radiometric compensation record's sets;
// `fallback` when the record is absent or names none.
std::string scansar_mode_from_rcdr(const char *fileName, bool by_angle, std::string fallback) {
  radiometric_comp_rec rcdr{};
  if (get_rcdr(fileName, &rcdr) != 1)
    return fallback;
  // Two or three sets settle the mode by their number alone. With four sets two modes remain
  // possible, so the fourth set (index 3) has to tell them apart.
  switch (rcdr.num_sets) {
  case 2:
    return "SNA";
  case 3:
    return "SNB";
  case 4:
    if (by_angle) {
      // The two bands are narrow and leave a gap: 40.4 gives "SWA" and 38.2 gives "SWB", while
      // 39.0 matches neither and returns the fallback.
      const double a = rcdr.set_value1[3];
      if (a > 40.25 && a < 40.65)
        return "SWA";
      if (a > 38.0 && a < 38.4)
        return "SWB";
      return fallback;
    } else {
      // The beam type up to the first blank after its first word.
      std::string beam(rcdr.beam_type[3], strnlen(rcdr.beam_type[3], sizeof rcdr.beam_type[3]));
      const std::size_t word = beam.find_first_not_of(' ');
      if (word != std::string::npos) {
        // Blanks before the word are kept and only the text after it is dropped, so " S7 A"
        // becomes " S7". That is why the comparisons below start with a blank.
        const std::size_t blank = beam.find(' ', word);
        if (blank != std::string::npos)
          beam.erase(blank);
      }
      if (beam == " S7")
        return "SWA";
      if (beam == " S6")
        return "SWB";
      // An unknown beam among four sets gives an empty mode here, not the fallback.
      return "";
    }
  default:
    return fallback;
  }
}

std::string beam_name(const char *beam_type) {
  // The conversion writes at most five bytes including the NUL, so eight are enough.
  char name[8] = {};
  beam_type_to_qor_beamname(beam_type, name);
  return name;
}

} // namespace

// Maps a beam letter and digit to a mode name through a small table: "S3" becomes "ST3" and "W2"
// becomes "WD2". Text outside the table, such as "F6" with its digit above the count of 5, is
// copied instead, cut to four characters. The caller's `name` must hold at least five bytes.
void beam_type_to_qor_beamname(const char *beam_type, char *name) {
  struct Family {
    char letter;
    const char *prefix;
    int count;
  };
  static const Family families[] = {{'F', "FN", 5}, {'S', "ST", 7}, {'W', "WD", 3}};
  // The second character is looked at only after the first has matched, so an empty text is not
  // read past its NUL.
  for (const Family &f : families)
    if (beam_type[0] == f.letter && beam_type[1] >= '1' && beam_type[1] < '1' + f.count) {
      std::snprintf(name, 5, "%s%c", f.prefix, beam_type[1]);
      return;
    }
  std::snprintf(name, 5, "%.4s", beam_type);
}

// Works in layers: the mission chooses mode, looks, polarisation and frame, then the facility
// record, when there is one, replaces timing, geometry and attitude, and the corners come last. A
// mission that matches no branch keeps the values meta already holds. The state vectors are loaded
// before the ScanSAR, projection and corner steps.
void ceos_init_sar_qor(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  auto facdr = read_optional(fileName, get_qor_facdr);
  std::unique_ptr<map_proj_data_rec> mpdr;

  const char *mission = dssr.mission_id;
  const bool ers1 = starts(mission, "ERS-1"), ers2 = starts(mission, "ERS-2");
  if (ers1 || ers2) {
    set_text(g->sensor, ers1 ? "ERS1" : "ERS2");
    set_text(g->mode, "STD");
    set_looks(meta, 5, 1);
    set_text(sar->polarization, "VV");
    g->frame = qor_frame_calc(g->sensor, g->center_latitude, g->orbit_direction);
  } else if (starts(mission, "JERS-1")) {
    set_text(g->sensor, "JERS1");
    set_text(g->mode, "STD");
    set_looks(meta, 3, 1);
    set_text(sar->polarization, "HH");
    g->frame = qor_frame_calc(g->sensor, g->center_latitude, g->orbit_direction);
  } else if (starts(mission, "RSAT")) {
    if (ceos->product == SCANSAR) {
      // The third beam alone decides, and anything other than WD3, ST5 or ST6 counts as "SNB".
      const char *mode = starts(dssr.beam3, "WD3")   ? "SWA"
                         : starts(dssr.beam3, "ST5") ? "SWB"
                         : starts(dssr.beam3, "ST6") ? "SNA"
                                                     : "SNB";
      set_text(g->mode, mode);
      // This is the only place where the record is read, so the projection step further down is
      // skipped for other missions and products.
      mpdr = read_optional(fileName, get_mpdr);
    } else {
      const char *b = dssr.beam1;
      // The number starts at the third character, so "ST5" gives 5. Both characters before it are
      // tested first, because a shorter text would otherwise be read beyond its end.
      const int number = b[0] && b[1] ? std::atoi(b + 2) : 0;
      char mode[32] = "";
      switch (b[0]) {
      case 'E':
        std::snprintf(mode, sizeof mode, b[1] == 'H' ? "EH%i" : "EL%i", number);
        break;
      case 'F':
        std::snprintf(mode, sizeof mode, "FN%i", number);
        break;
      case 'S':
        std::snprintf(mode, sizeof mode, "ST%i", number);
        break;
      case 'W':
        std::snprintf(mode, sizeof mode, "WD%i", number);
        break;
      default:
        break;
      }
      set_text(g->mode, mode);
    }
    g->frame = qor_frame_calc(g->sensor, g->center_latitude, g->orbit_direction);
    set_looks(meta, dssr.rng_samp_rate < 20 ? 4 : 1, 1);
    set_text(sar->polarization, "HH");
  }

  if (facdr) {
    g->bit_error_rate = facdr->bit_error_rate;
    sar->image_type = starts(facdr->range_type, "GROUND") ? 'G' : 'S';
    sar->deskewed = std::toupper(static_cast<unsigned char>(facdr->deskew_flag[0])) == 'Y';
    // Spacing over velocity is the time per line: 12.5 m at 6250 m/s gives 0.002 s. With a zero
    // velocity the earlier value stays, as the division would be meaningless.
    if (facdr->swath_velocity != 0)
      sar->azimuth_time_per_pixel = g->y_pixel_size / facdr->swath_velocity;
    // The lines of these processors are counted against time. With 0.002 s per line and 5000 lines
    // the shift becomes 10 s and the step -0.002 s. The shift must be computed before the sign is
    // turned, or it would come out negative.
    if (ceos->processor == ASP || ceos->processor == SPS || ceos->processor == PREC) {
      sar->time_shift = sar->azimuth_time_per_pixel * facdr->line_count;
      sar->azimuth_time_per_pixel = -sar->azimuth_time_per_pixel;
    }
    // The facility record gives lengths in kilometres and the metadata takes metres. The satellite
    // height is measured from the earth's centre, so it is the radius plus the altitude.
    sar->slant_range_first_pixel = facdr->slant_first * 1000.0;
    sar->earth_radius = facdr->center_radius * 1000.0;
    sar->satellite_height = (facdr->center_radius + facdr->altitude) * 1000.0;
    sar->pitch = facdr->pitch;
    sar->roll = facdr->roll;
    sar->yaw = facdr->yaw;
  }
  // This replaces the 'G' or 'S' taken from the facility record, so it has to follow that block.
  if (ceos->product == SCANSAR)
    sar->image_type = 'P';
  for (int i = 0; i < 3; ++i)
    sar->range_doppler_coefficients[i] = dssr.crt_dopcen[i];

  ceos_init_stVec(fileName, ceos, meta);
  if (ceos->product == SCANSAR)
    ceos_init_scansar(fileName, meta, &dssr, mpdr.get(), facdr.get());
  if (sar->image_type == 'P' && mpdr)
    ceos_init_proj(meta, &dssr, mpdr.get(), nullptr, nullptr);

  if (!meta->location)
    meta->location = meta_location_init();
  // Raw data takes its corners from the geometry; other products take the eight values of the
  // facility record, and without that record their location block is left as it is.
  if (ceos->product == RAW) {
    scene_centre_check(meta);
  } else if (facdr) {
    meta_location *l = meta->location;
    l->lat_start_near_range = facdr->lat_start_near;
    l->lon_start_near_range = facdr->lon_start_near;
    l->lat_start_far_range = facdr->lat_start_far;
    l->lon_start_far_range = facdr->lon_start_far;
    l->lat_end_near_range = facdr->lat_end_near;
    l->lon_end_near_range = facdr->lon_end_near;
    l->lat_end_far_range = facdr->lat_end_far;
    l->lon_end_far_range = facdr->lon_end_far;
  }
}

// The order matters here: azimuth time and state vectors come first, then frame and orbit
// direction, then the mission's settings, which the product type may override, and finally the
// geometry, which builds on all of these.
void ceos_init_sar_focus(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  auto ppr = read_optional(fileName, get_ppr);
  auto esa = read_optional(fileName, get_esa_facdr);
  std::unique_ptr<map_proj_data_rec> mpdr;
  char **dataName = nullptr;
  int nBands = 0;
  require_ceos_data(fileName, &dataName, &nBands);
  const double first = get_firstTime(dataName[0]);
  free_ceos_names(dataName, nullptr);

  // The scene centre lies half the lines after the first one: with 6000 lines and a centre 3 s
  // after the first line, 3 / 3000 gives 0.001 s per line. Fewer than two lines would mean
  // dividing by zero.
  const int half = sar->original_line_count / 2;
  if (half > 0)
    sar->azimuth_time_per_pixel = (dssr_seconds(dssr.inp_sctim) - first) / half;
  // Written as a negated range test so that NaN, which fails both comparisons, also leads to the
  // fallback.
  if (!(sar->azimuth_time_per_pixel >= -0.07 && sar->azimuth_time_per_pixel <= 0.07))
    get_azimuth_time(ceos, fileName, meta);

  if (ceos->product != SSG && !meta->state_vectors)
    ceos_init_stVec(fileName, ceos, meta);

  // The frame must be set before the next call, which derives a blank orbit direction from it. The
  // mission branches below may replace it.
  g->frame = qor_frame_calc("ERS", static_cast<float>(dssr.pro_lat), g->orbit_direction);
  blank_orbit_direction(meta);

  const char *mission = dssr.mission_id;
  if (starts(mission, "ERS1") || starts(mission, "ERS2")) {
    set_text(g->sensor, starts(mission, "ERS1") ? "ERS1" : "ERS2");
    set_text(g->mode, "STD");
    g->frame = qor_frame_calc(g->sensor, g->center_latitude, g->orbit_direction);
    set_looks(meta, 5, 1);
    set_text(sar->polarization, "VV");
  } else if (starts(mission, "JERS1") || starts(mission, "JERS-1")) {
    set_text(g->sensor, "JERS1");
    set_text(g->mode, "STD");
    g->frame = qor_frame_calc(g->sensor, g->center_latitude, g->orbit_direction);
    set_looks(meta, 3, 1);
    set_text(sar->polarization, "HH");
  } else if (ceos->satellite == RSAT) {
    // These marks remain as the mode when no record names a beam, and for SSG products, which do
    // not look for one.
    std::string beam = "???";
    set_looks(meta, dssr.rng_samp_rate < 20 ? 4 : 1, 1);
    if (ceos->product == SSG) {
      set_looks(meta, dssr.n_azilok > 0 ? whole(dssr.n_azilok) : 1, 1);
    } else if (ceos->product == SCANSAR || ceos->product == SCN) {
      beam = scansar_mode_from_rcdr(fileName, true, beam);
      sar->image_type = 'P';
      mpdr = read_optional(fileName, get_mpdr);
      ceos_init_scansar(fileName, meta, &dssr, mpdr.get(), nullptr);
    } else if (ppr) {
      beam = beam_name(ppr->beams[0].beam_type);
    }
    set_text(g->mode, beam);
    set_text(sar->polarization, "HH");
    int frame = 0;
    // At most three characters from index 7 are taken, so "123" there gives frame 123. Text
    // without a leading number keeps the frame computed above.
    const std::string digits(dssr.product_id + 7, strnlen(dssr.product_id + 7, 3));
    if (std::sscanf(digits.c_str(), "%d", &frame) == 1)
      g->frame = frame;
  }

  g->bit_error_rate = esa ? esa->bit_error_rate : 0.0;
  if (sar->prf <= 0 && sar->azimuth_time_per_pixel > -0.07 && sar->azimuth_time_per_pixel < 0.07)
    sar->prf = 1.0 / sar->azimuth_time_per_pixel;

  // Runs after the mission branches so that the product type has the last word: an ERS scene set
  // to 5 looks above goes back to 1 for SLC and raw data.
  switch (ceos->product) {
  case SLC:
  case RAW:
    sar->image_type = 'S';
    set_looks(meta, 1, 1);
    break;
  case PRI:
  case SGF:
  case SGX:
    sar->image_type = 'G';
    sar->multilook = 1;
    break;
  case SSG:
  case GEC:
    sar->multilook = 1;
    sar->image_type = 'P';
    if (!mpdr)
      mpdr = read_optional(fileName, get_mpdr);
    // Without a map projection record there is no projection to describe.
    if (mpdr)
      ceos_init_proj(meta, &dssr, mpdr.get(), nullptr, nullptr);
    break;
  default:
    break;
  }
  sar->deskewed = ceos->product == RAW ? 0 : 1;
  if (ceos->product == RAW)
    sar->multilook = 0;

  sar->slant_range_first_pixel = slant_from_rng_gate(dssr);
  sar->slant_shift = 0.0;
  // Ends the process when the direction is neither 'A' nor 'D', so a blank direction has to be
  // filled in before this point.
  apply_time_shift_or_fail(meta);

  sar->satellite_height = centre_sat_height(meta);
  if (ceos->product == RAW) {
    sar->earth_radius = centre_earth_radius(meta);
  } else {
    // The ellipsoid radius at the platform latitude.
    const double a = g->re_major, b = g->re_minor;
    // At latitude 0 the tangent is 0 and the result is re_major; towards the poles the tangent
    // grows and the result tends to re_minor.
    const double t = std::tan(dssr.plat_lat * M_PI / 180.0);
    sar->earth_radius = b * std::sqrt(t * t + 1.0) / std::sqrt(t * t + b * b / (a * a));
  }
  // A positive height in the processing parameters takes precedence over the one just computed
  // from the geometry.
  if (ppr && ppr->sat_height > 0)
    sar->satellite_height = ppr->sat_height;
  for (int i = 0; i < 3; ++i) {
    sar->range_doppler_coefficients[i] = dssr.crt_dopcen[i];
    sar->azimuth_doppler_coefficients[i] = dssr.alt_dopcen[i];
  }
  if (!mpdr)
    mpdr = read_optional(fileName, get_mpdr);
  scene_start_from_geometry(meta, mpdr != nullptr);
  corner_locations(ceos, meta);
}

// Follows the same path as the focus rules with three differences: no map projection record is
// read, the state vectors are loaded for each product type, and an unknown orbit direction does
// not end the process.
void ceos_init_sar_rsi(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  // Starts zeroed, so a beam type that is not filled in reads as empty text and gives an empty
  // mode.
  auto ppr = std::make_unique<processing_param_rec>();
  get_ppr(fileName, ppr.get());
  char **dataName = nullptr, **metaName = nullptr;
  int nBands = 0, trailer = 0;
  require_ceos_pair(fileName, &dataName, &metaName, &nBands, &trailer);

  const int half = sar->original_line_count / 2;
  if (half > 0)
    sar->azimuth_time_per_pixel =
        (dssr_seconds(dssr.inp_sctim) - get_firstTime(dataName[0])) / half;
  ceos_init_stVec(fileName, ceos, meta);

  std::string beam;
  if (ceos->product == SCANSAR || ceos->product == SCN) {
    sar->image_type = 'P';
    ceos_init_scansar(fileName, meta, &dssr, nullptr, nullptr);
    beam = scansar_mode_from_rcdr(fileName, false, beam);
  } else {
    beam = beam_name(ppr->beams[0].beam_type);
  }
  set_text(g->mode, beam);
  set_text(sar->polarization, "HH");

  const std::string frame(dssr.product_id + 7, strnlen(dssr.product_id + 7, 3));
  // The product identifier is preferred. Failing that, RSI products get a frame from the processed
  // latitude, and the other stations get 0 with a warning.
  if (!frame.empty() && std::isdigit(static_cast<unsigned char>(frame[0]))) {
    g->frame = std::atoi(frame.c_str());
  } else if (ceos->facility == RSI) {
    g->frame = qor_frame_calc("ERS", static_cast<float>(dssr.pro_lat), g->orbit_direction);
  } else {
    qorPrintWarning("Cannot determine frame number from leader data - Might be\n"
                    "MDA (CDPF, RSI etc) type of data.  Frame number defaulting to zero (0).\n");
    g->frame = 0;
  }
  // The centre is taken as half the size, so a centre line of 3000 gives 6000 lines. A product
  // outside the range of int gives the unset marker.
  if (g->line_count == 0 || g->sample_count == 0) {
    g->line_count = whole(dssr.sc_lin * 2);
    g->sample_count = whole(dssr.sc_pix * 2);
  }
  g->bit_error_rate = 0.0;
  switch (ceos->product) {
  case RAW:
    sar->image_type = 'S';
    set_looks(meta, 1, 1);
    break;
  case SGF:
  case SGX:
    sar->image_type = 'G';
    set_looks(meta, 1, 1);
    break;
  case SCN:
    sar->image_type = 'P';
    set_looks(meta, 4, 1);
    break;
  default:
    break;
  }
  sar->deskewed = 1;
  sar->slant_range_first_pixel = slant_from_rng_gate(dssr);
  sar->slant_shift = 0.0;
  apply_time_shift(meta);
  for (int i = 0; i < 3; ++i) {
    sar->range_doppler_coefficients[i] = dssr.crt_dopcen[i];
    sar->azimuth_doppler_coefficients[i] = dssr.alt_dopcen[i];
  }
  sar->earth_radius = centre_earth_radius(meta);
  scene_start_from_geometry(meta, false);
  sar->satellite_height = centre_sat_height(meta);
  corner_locations(ceos, meta);
  // Both name lists are needed until here, because the first data file is opened for its start
  // time; a new early return would have to free them too.
  free_ceos_names(dataName, metaName);
}
