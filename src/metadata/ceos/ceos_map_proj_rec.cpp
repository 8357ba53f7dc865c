// Map projection data record: image geometry, platform, ellipsoid, the
// projection in use, corner coordinates and the image/map polynomials.

#include "ceos_records.h"

#include "ceos_coding_internal.h"

using qor_ceos_detail::FieldCoder;

// Maps the fields of one map projection record to fixed byte positions through a FieldCoder. The
// direction is handed to the coder and not looked at here, so this single list of positions serves
// whatever directions the coder knows. Runs of equal 16-byte numbers go through pointer arrays
// whose order is the order in the record. The return value is 0 on every path.
int Code_MPDR(unsigned char *bf, map_proj_data_rec *q, int dir) {
  FieldCoder c(bf, dir);
  c.A<32>(28, q->proj_desc);
  c.I<16>(60, q->n_pixels);
  c.I<16>(76, q->n_lines);
  double *const platform[] = {&q->pixel_dist, &q->line_dist,   &q->orient,
                              &q->orb_incl,   &q->asc_node,    &q->geocentre_dist,
                              &q->plat_alt,   &q->nadir_speed, &q->plat_head};
  long pos = 92;
  // Nine fields of 16 bytes run from 92 up to 236, where the ellipsoid name starts. Adding,
  // dropping or swapping a pointer shifts every later number of the run.
  for (double *v : platform) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  c.A<32>(236, q->ellip_name);
  double *const datum[] = {&q->ellip_major, &q->ellip_minor, &q->datum_dx,
                           &q->datum_dy,    &q->datum_dz,    &q->datum_rot1,
                           &q->datum_rot2,  &q->datum_rot3,  &q->datum_scale};
  pos = 268;
  for (double *v : datum) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  c.A<32>(412, q->proj_name);
  c.A<32>(444, q->utm_desc);
  c.A<4>(476, q->utm_zone_sig);
  double *const utm[] = {&q->utm_false_east, &q->utm_false_north, &q->utm_center_lon,
                         &q->utm_center_lat, &q->utm_par1,        &q->utm_par2,
                         &q->utm_scale};
  pos = 480;
  // Seven fields from 480 end at 592, exactly where the next text begins.
  for (double *v : utm) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  c.A<32>(592, q->ups_desc);
  c.F<16>(624, q->ups_center_lon);
  c.F<16>(640, q->ups_center_lat);
  c.F<16>(656, q->ups_scale);
  c.A<32>(672, q->nsp_desc);
  double *const nsp[] = {&q->nsp_false_east, &q->nsp_false_north, &q->nsp_center_lon,
                         &q->nsp_center_lat, &q->nsp_par1,        &q->nsp_par2,
                         &q->nsp_par3,       &q->nsp_par4,        &q->nsp_cmer1,
                         &q->nsp_cmer2,      &q->nsp_cmer3};
  pos = 704;
  for (double *v : nsp) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  // 880-943 skipped
  double *const corners[] = {&q->tl_north,  &q->tl_east,   &q->tr_north,  &q->tr_east,
                             &q->br_north,  &q->br_east,   &q->bl_north,  &q->bl_east,
                             &q->tl_lat,    &q->tl_lon,    &q->tr_lat,    &q->tr_lon,
                             &q->br_lat,    &q->br_lon,    &q->bl_lat,    &q->bl_lon,
                             &q->tl_height, &q->tr_height, &q->br_height, &q->bl_height};
  // Skipping 64 bytes puts the corners at 944; twenty fields then end at 1264, where the
  // coefficients start.
  pos = 944;
  for (double *v : corners) {
    c.F<16>(pos, *v);
    pos += 16;
  }
  // The two starts lie 160 bytes apart, which leaves room for eight 20-byte coefficients in the
  // first set.
  c.Fs<20>(1264, 20, q->ls2map_coef);
  c.Fs<20>(1424, 20, q->map2ls_coef);
  return 0;
}
