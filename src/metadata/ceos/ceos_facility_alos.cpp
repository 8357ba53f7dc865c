// Facility rules of ALOS PALSAR products (EOC): beam mode, georeferencing,
// the image-to-map transform, corners and look counts.

#include "ceos_facility_internal.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

using namespace ceos_rules;

namespace {

constexpr int kBeamModes = 132;

// Beam mode names by beam number: mode, angle (width 4, one decimal) and
// polarisation.
const std::array<std::string, kBeamModes> &alos_beam_mode() {
  // Built on the first call and kept for the life of the program; callers get a reference to the
  // one table, and its index is the beam number.
  static const std::array<std::string, kBeamModes> table = [] {
    std::array<std::string, kBeamModes> t;
    static const double angles[18] = {9.9,  14.0, 18.0, 21.5, 25.8, 28.8, 30.8, 34.3, 36.9,
                                      38.8, 41.5, 43.4, 45.2, 46.6, 47.8, 49.0, 50.0, 50.8};
    // The width of 4 pads small angles with a blank, so 9.9 gives "FBS  9.9 HH" with two blanks.
    // An empty polarisation also drops the separating blank, giving "PLR 21.5" with nothing after
    // it.
    auto name = [](const char *mode, double angle, const char *pol) {
      char text[32];
      std::snprintf(text, sizeof text, "%s %4.1f%s%s", mode, angle, *pol ? " " : "", pol);
      return std::string(text);
    };
    // The blocks of 18 share the angle list, so a beam keeps its angle when its number moves by a
    // multiple of 18 between them: 7 is "FBS 34.3 HH" and 7 + 36 = 43 is "FBD 34.3 HH+HV". The gap
    // from 72 to 83 is filled by the wide beams, and 120 to 131 by the PLR names.
    for (int i = 0; i < 18; ++i) {
      t[i] = name("FBS", angles[i], "HH");
      t[18 + i] = name("FBS", angles[i], "VV");
      t[36 + i] = name("FBD", angles[i], "HH+HV");
      t[54 + i] = name("FBD", angles[i], "VV+VH");
      t[84 + i] = name("DSN", angles[i], "HH");
      t[102 + i] = name("DSN", angles[i], "VV");
    }
    static const char *const wide[12] = {
        "WB1 24.6 HH3scan", "WB2 24.6 HH3scan", "WB1 24.6 VV3scan", "WB2 24.6 VV3scan",
        "WB1 25.9 HH4scan", "WB2 25.9 HH4scan", "WB1 25.9 VV4scan", "WB2 25.9 VV4scan",
        "WB1 27.1 HH5scan", "WB2 27.1 HH5scan", "WB1 27.1 VV5scan", "WB2 27.1 VV5scan"};
    for (int i = 0; i < 12; ++i)
      t[72 + i] = wide[i];
    static const double plr[12] = {9.7,  13.8, 16.2, 17.3, 17.9, 19.2,
                                   20.5, 21.5, 23.1, 24.2, 25.2, 26.2};
    for (int i = 0; i < 12; ++i)
      t[120 + i] = name("PLR", plr[i], "");
    return t;
  }();
  return table;
}

// Turns the recorded beam number into an index of alos_beam_mode, using the channel count where
// the number alone is ambiguous. With two channels, 0 to 35 move from the FBS to the FBD names;
// with four channels, 3 becomes 127, which is "PLR 21.5". Other combinations keep the recorded
// number, so the caller must still check the range.
int beam_number(const dataset_sum_rec &dssr) {
  int n = dssr.ant_beam_num;
  if (n >= 0 && n <= 35 && dssr.nchn == 2)
    n += 36;
  else if (n == 3 && dssr.nchn == 4)
    n = 127;
  else if (dssr.nchn == 1 && dssr.product_id[5] == 'S') {
    // For these single-channel products the off-nadir angle picks the scan family and the range
    // bandwidth picks WB1 or WB2. An angle of 24.6 with a bandwidth of 28000 gives 73, "WB2 24.6
    // HH3scan"; 27.1 with 14000 gives 80, "WB1 27.1 HH5scan". Angles from 25 to 27, and from 28
    // up, leave the recorded number in place.
    const double angle = dssr.off_nadir_angle;
    if (angle < 25)
      n = dssr.bnd_rng >= 20000 ? 73 : 72;
    else if (angle > 27 && angle < 28)
      n = dssr.bnd_rng >= 20000 ? 81 : 80;
  }
  return n;
}

// Warns about a coefficient that is NaN or above 1e100 but changes nothing; the caller has already
// stored the value and goes on. NaN needs its own test because it compares false with every
// number.
void transform_value_check(double v) {
  const char *old_processor =
      "This looks like Palsar data that was processed with and old version\n"
      "of the JAXA ALOS processor.  Get this data again from QOR or other\n"
      "data provider.  As it is, the data will exhibit poor geolocation.\n";
  if (std::isnan(v)) {
    qorPrintWarning("Bad transform block value found: NaN\n");
    qorPrintWarning("%s", old_processor);
  } else if (v > 1e100) {
    qorPrintWarning("Bad transform block value found: %f\n", v);
    qorPrintWarning("%s", old_processor);
  }
}

void fill_transform(meta_parameters *meta, const ceos_description *ceos, const char *fileName,
                    const map_proj_data_rec *mpdr) {
  // Zeroed first, so if nothing is read into it the length tested below is 0 and the map
  // projection record is preferred.
  trailer_file_desc_rec tfdr{};
  get_tfdr(fileName, &tfdr);
  auto jaxa = read_optional(fileName, get_jaxa_facdr);
  // Without either source there are no coefficients: a transform block
  // without them would only mislead the geolocation, so none is made.
  if (!mpdr && !jaxa)
    return;
  if (!meta->transform)
    meta->transform = meta_transform_init();
  meta_transform *t = meta->transform;
  set_text(t->type, ceos->product == SLC ? "slant" : "ground");
  // The 4-coefficient form from the map projection record is used when the eleventh facility entry
  // is shorter than 5000 bytes, or for wide-beam modes whatever that length is. The mode test
  // relies on ceos_init_sar_eoc having set the mode before this call.
  if (mpdr && (tfdr.l_facdr[10] <= 4999 || strncasecmp(meta->general->mode, "WB", 2) == 0)) {
    t->parameter_count = 4;
    for (int i = 0; i < 4; ++i) {
      // Each list of eight holds two sets of four: entries 0 to 3 give x (or l) and entries 4 to 7
      // give y (or s).
      t->x[i] = mpdr->ls2map_coef[i];
      t->y[i] = mpdr->ls2map_coef[4 + i];
      t->l[i] = mpdr->map2ls_coef[i];
      t->s[i] = mpdr->map2ls_coef[4 + i];
    }
  } else if (jaxa) {
    t->parameter_count = 25;
    for (int i = 0; i < 25; ++i) {
      // Pairs each destination with its source so that the four coefficient sets go through one
      // store and one check.
      for (auto [slot, value] :
           {std::pair{&t->x[i], jaxa->x_coef[i]}, std::pair{&t->y[i], jaxa->y_coef[i]},
            std::pair{&t->l[i], jaxa->l_coef[i]}, std::pair{&t->s[i], jaxa->s_coef[i]}}) {
        *slot = value;
        transform_value_check(value);
      }
    }
    t->origin_lat = jaxa->origin_lat;
    t->origin_lon = jaxa->origin_lon;
    t->origin_pixel = jaxa->origin_pixel;
    t->origin_line = jaxa->origin_line;
  }
  // Done whenever the facility record was read, even if the 4-coefficient form was chosen above.
  // The 20 values of reals1 are split into ten for map2ls_a and ten for map2ls_b.
  if (jaxa)
    for (int i = 0; i < 10; ++i) {
      t->map2ls_a[i] = jaxa->reals1[i];
      t->map2ls_b[i] = jaxa->reals1[10 + i];
    }
}

} // namespace

// Fills the metadata of an ALOS product from the summary in ceos, the optional map projection
// record and the facility record. The order matters: the mode comes before the transform, the
// image type before the projection, and the state vectors before the geometry. Slant products (SLC
// and RAW) take their geometry from the orbit, the others from the map projection record where
// there is one.
void ceos_init_sar_eoc(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  auto mpdr = read_optional(fileName, get_mpdr);
  char baseName[1024] = "";
  char **dataName = nullptr, **metaName = nullptr;
  int nBands = 0, trailer = 0;
  get_ceos_names(fileName, baseName, &dataName, &metaName, &nBands, &trailer);
  // The leader's path, and its file name as the producer gave it.
  const std::string leaderPath = metaName && metaName[0][0] ? metaName[0] : fileName;
  const std::size_t slash = leaderPath.find_last_of('/');
  const std::string leader = slash == std::string::npos ? leaderPath : leaderPath.substr(slash + 1);
  const std::string firstData = dataName && nBands > 0 ? dataName[0] : "";

  set_text(g->processor, "JAXA");
  set_text(g->sensor, "ALOS");

  const int beam = beam_number(dssr);
  // A number outside the table leaves the mode as it was, which also keeps the array access in
  // range.
  if (beam >= 0 && beam < kBeamModes) {
    set_text(g->mode, alos_beam_mode()[beam]);
    qorPrintStatus("   Beam mode: %s\n", g->mode);
  }
  {
    int frame = 0;
    // Four characters from index 11 hold the frame, and the copy stops at a terminator or after
    // four. "ALPSRP123450890" gives "0890" and so frame 890. Without a leading number the frame
    // stays unchanged.
    const std::string digits(dssr.product_id + 11, strnlen(dssr.product_id + 11, 4));
    if (std::sscanf(digits.c_str(), "%d", &frame) == 1)
      g->frame = frame;
  }
  if (dssr.time_dir_lin[0] == 'A' || dssr.time_dir_lin[0] == 'D')
    g->orbit_direction = dssr.time_dir_lin[0];
  g->bit_error_rate = 0.0;
  g->band_count = nBands;
  if (g->orbit_direction == 'A')
    sar->time_shift = 0.0;
  else if (g->orbit_direction == 'D')
    sar->time_shift = std::fabs(sar->original_line_count * sar->azimuth_time_per_pixel);

  // The third character from the end of a leader name tells the two kinds apart: a name ending in
  // "1.5GUA" has 'G' there, one ending in "1.5_UA" has '_'. Names not starting with "LED-" take no
  // part in the check.
  const bool led = leader.rfind("LED-", 0) == 0 && leader.size() >= 3;
  const char third_last = leader.size() >= 3 ? leader[leader.size() - 3] : '\0';
  const double *dop = dssr.crt_dopcen;
  bool raw_only = false, geocoded = false;
  // Three zero Doppler coefficients mark a product other than RAW as geocoded, unless the leader's
  // name says otherwise. RAW data go to the other branch even with zeros, since that is where
  // their image type is set.
  if (dop[0] == 0 && dop[1] == 0 && dop[2] == 0 && ceos->product != RAW) {
    if (led && third_last == '_') {
      qorPrintWarning("The filename suggests that this data is non-geocoded, however the\n"
                      "doppler centroid values are all zero.  For ALOS data, the\n"
                      "values for the doppler centroid should all be zero only if the\n"
                      "data is geocoded.  Centroid values read are:\n  %f, %f, %f\n"
                      "Proceeding, but marking the data as georeferenced only.\n",
                      dop[0], dop[1], dop[2]);
      geocoded = false;
    } else {
      geocoded = true;
    }
  } else {
    if (led && third_last == 'G')
      qorPrintWarning("The filename suggests that this data is geocoded, however the\n"
                      "doppler centroid values are non-zero.  For ALOS data, the\n"
                      "values for the doppler centroid should all be zero:\n"
                      "  %f, %f, %f if it is actually geocoded (per spec).\n"
                      "Proceeding, but marking the data as georeferenced only.\n",
                      dop[0], dop[1], dop[2]);
    if (ceos->product == RAW) {
      sar->image_type = 'S';
      raw_only = true;
    }
  }

  // RAW data have no image-to-map transform and already carry image type 'S', so this whole step
  // is left out for them.
  if (!raw_only) {
    fill_transform(meta, ceos, fileName, mpdr.get());
    if (ceos->product == SLC) {
      sar->image_type = 'S';
    } else {
      sar->image_type = geocoded ? 'P' : 'R';
      // Pixel height in metres over ground speed in metres per second gives seconds per line: 3.5
      // / 7000 = 0.0005. A zero speed keeps the earlier value.
      if (mpdr && mpdr->nadir_speed != 0)
        sar->azimuth_time_per_pixel = g->y_pixel_size / mpdr->nadir_speed;
    }
  }

  // A first value from the summary; set_alos_look_count at the end replaces it when it recognises
  // the product or finds a plausible estimate.
  sar->azimuth_look_count = whole(dssr.n_azilok);
  sar->range_look_count = 1;
  sar->deskewed = ceos->product == RAW ? 0 : 1;
  // The state vectors must be in place before the height and centre geometry below are computed
  // from the orbit.
  ceos_init_stVec(fileName, ceos, meta);
  sar->slant_range_first_pixel = slant_from_rng_gate(dssr);
  sar->slant_shift = 0.0;
  for (int i = 0; i < 3; ++i)
    sar->range_doppler_coefficients[i] = dssr.crt_dopcen[i];
  // The height is measured from the Earth's centre, hence the sum of geocentric distance and
  // platform altitude. For slant products centre_geometry overwrites it just below.
  sar->satellite_height = mpdr ? mpdr->geocentre_dist + mpdr->plat_alt : centre_sat_height(meta);
  const bool slant = ceos->product == SLC || ceos->product == RAW;
  if (slant) {
    centre_geometry(meta);
  } else {
    if (mpdr)
      sar->earth_radius = mpdr->geocentre_dist;
    if (!firstData.empty())
      sar->chirp_rate = get_chirp_rate(firstData.c_str());
  }
  for (int i = 0; i < 6; ++i)
    sar->incid_a[i] = dssr.incid_a[i];
  if (sar->image_type == 'P' && mpdr)
    ceos_init_proj(meta, &ceos->dssr, mpdr.get(), nullptr, nullptr);

  if (!meta->location)
    meta->location = meta_location_init();
  meta_location *l = meta->location;
  if (slant) {
    scene_centre_check(meta);
  } else if (mpdr) {
    const map_proj_data_rec &m = *mpdr;
    // The record names the corners by their place on the map, the location block by time and
    // range. An ascending pass starts at the bottom with near range on the left; otherwise the
    // scene starts at the top with near range on the right, so start/near is bottom left in one
    // case and top right in the other.
    if (g->orbit_direction == 'A') {
      l->lat_start_near_range = m.bl_lat, l->lon_start_near_range = m.bl_lon;
      l->lat_start_far_range = m.br_lat, l->lon_start_far_range = m.br_lon;
      l->lat_end_near_range = m.tl_lat, l->lon_end_near_range = m.tl_lon;
      l->lat_end_far_range = m.tr_lat, l->lon_end_far_range = m.tr_lon;
    } else {
      l->lat_start_near_range = m.tr_lat, l->lon_start_near_range = m.tr_lon;
      l->lat_start_far_range = m.tl_lat, l->lon_start_far_range = m.tl_lon;
      l->lat_end_near_range = m.br_lat, l->lon_end_near_range = m.br_lon;
      l->lat_end_far_range = m.bl_lat, l->lon_end_far_range = m.bl_lon;
    }
  }
  if (meta->transform)
    meta->transform->source_pixel_size = g->x_pixel_size;
  set_alos_look_count(meta, leaderPath.c_str());
  // The name lists can go now because the leader's path and the first data file's name were copied
  // into strings.
  free_ceos_names(dataName, metaName);
}

// Reads the summary again from the named leader, so it can be used without a ceos_description. A
// known product code in the sensor text fixes the looks; otherwise they are estimated from the
// pixel sizes. Metadata of other sensors are left alone.
void set_alos_look_count(meta_parameters *meta, const char *leaderName) {
  if (strcasecmp(meta->general->sensor, "ALOS") != 0)
    return;
  dataset_sum_rec dssr{};
  get_dssr(leaderName, &dssr);
  meta_sar *sar = meta->sar;
  const std::string id(dssr.sensor_id, strnlen(dssr.sensor_id, sizeof dssr.sensor_id));
  // The code is a '6' at index 12 followed by a digit at index 13, so at least 14 characters are
  // needed before either is read. Code '0' also depends on the channel count; with neither one nor
  // two channels no text is chosen and the estimate below takes over.
  if (id.size() > 13 && id[12] == '6') {
    int looks = 0;
    const char *text = nullptr;
    switch (id[13]) {
    case '0':
      if (dssr.nchn == 1)
        looks = 2, text = "   High-resolution, single-pol (look count = 2)\n";
      else if (dssr.nchn == 2)
        looks = 4, text = "   High-resolution, dual-pol (look count = 4)\n";
      break;
    case '1':
      looks = 8, text = "   Wide observation data (look count = 8)\n";
      break;
    case '2':
      looks = 7, text = "   Polarimetric data (look count = 7)\n";
      break;
    case '3':
      looks = 4, text = "   Direct downlink data (look count = 4)\n";
      break;
    default:
      break;
    }
    if (text) {
      qorPrintStatus("%s", text);
      sar->azimuth_look_count = looks;
      sar->range_look_count = 1;
      sar->multilook = 0;
      return;
    }
  }
  qorPrintStatus("   Estimating look count based on square pixel assumption...\n");
  // Assumes multilooking made the pixels roughly square, so the ratio of pixel sizes tells the
  // looks. Adding 0.5 before floor rounds to the nearest whole: 12.5 / 3.2 = 3.906 gives 4.
  // Results other than 2, 4 or 8 are not used.
  const int n = whole(std::floor(meta->general->x_pixel_size / meta->general->y_pixel_size + 0.5));
  if (n == 2 || n == 4 || n == 8) {
    sar->azimuth_look_count = n;
    qorPrintStatus("   Estimated look count: %d\n", n);
  } else {
    qorPrintStatus("   Couldn't figure out look count.  Leaving as %d.\n", sar->azimuth_look_count);
  }
  if (sar->azimuth_look_count > 1 || sar->range_look_count > 1)
    sar->multilook = 0;
}
