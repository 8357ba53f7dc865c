// The metadata record: block constructors with their start values, the
// whole-record constructor, deep copy and release, the unset-marker tests,
// small queries and the legacy DDR registry.

#include "qor_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meta_alloc_internal.h"

using qor_meta_detail::alloc_block;
using qor_meta_detail::alloc_zeroed;
using qor_meta_detail::copy_field;

namespace {

// Takes the array by reference, so the size comes from the field itself and a plain pointer is
// rejected at compile time.
template <std::size_t N> void set_unset(char (&field)[N]) {
  copy_field(field, META_UNSET_STRING);
}

template <std::size_t N> void set_unset(double (&values)[N]) {
  std::fill(std::begin(values), std::end(values), META_UNSET_DOUBLE);
}

// A copy of `src` in a new block of its own.
template <typename T> T *clone_block(const T *src) {
  // Copies bytes, so a pointer inside the block still refers to the source's memory. The caller
  // must replace such members, as meta_copy does for calibration and colormap, or both records
  // would free the same memory.
  if (!src)
    return nullptr;
  T *dst = alloc_block<T>();
  std::memcpy(static_cast<void *>(dst), static_cast<const void *>(src), sizeof(T));
  return dst;
}

} // namespace

// Most fields start unset, but a few start with usable values: one band, amplitude radiometry and
// scalings of 1.0. A validity test on those cannot tell whether a product supplied them.
meta_general *meta_general_init(void) {
  meta_general *g = alloc_block<meta_general>();
  set_unset(g->basename);
  set_unset(g->sensor);
  set_unset(g->sensor_name);
  set_unset(g->mode);
  set_unset(g->receiving_station);
  set_unset(g->processor);
  // The unset integer is forced into the enum, so check the range before using the field as a
  // type, as read_smap_latlon does.
  g->data_type = static_cast<data_type_t>(META_UNSET_INT);
  g->image_data_type = static_cast<image_data_type_t>(META_UNSET_INT);
  g->radiometry = r_AMP;
  set_unset(g->acquisition_date);
  g->orbit = META_UNSET_INT;
  g->orbit_direction = META_UNSET_CHAR;
  g->frame = META_UNSET_INT;
  g->band_count = 1;
  set_unset(g->bands);
  g->line_count = META_UNSET_INT;
  g->sample_count = META_UNSET_INT;
  g->start_line = META_UNSET_INT;
  g->start_sample = META_UNSET_INT;
  g->line_scaling = 1.0;
  g->sample_scaling = 1.0;
  g->x_pixel_size = META_UNSET_DOUBLE;
  g->y_pixel_size = META_UNSET_DOUBLE;
  g->center_latitude = META_UNSET_DOUBLE;
  g->center_longitude = META_UNSET_DOUBLE;
  g->re_major = META_UNSET_DOUBLE;
  g->re_minor = META_UNSET_DOUBLE;
  g->bit_error_rate = META_UNSET_DOUBLE;
  g->missing_lines = META_UNSET_INT;
  // The marker is NaN and stays NaN as a float. It compares unequal to everything, itself
  // included, so an == test against it matches no pixel.
  g->no_data = static_cast<float>(META_UNSET_DOUBLE);
  return g;
}

meta_sar *meta_sar_init(void) {
  meta_sar *s = alloc_block<meta_sar>();
  s->image_type = META_UNSET_CHAR;
  s->look_direction = META_UNSET_CHAR;
  s->azimuth_look_count = META_UNSET_INT;
  s->range_look_count = META_UNSET_INT;
  s->deskewed = META_UNSET_INT;
  s->original_line_count = META_UNSET_INT;
  s->original_sample_count = META_UNSET_INT;
  // The increments start at 1.0, not unset, so multiplying by them changes nothing until a product
  // gives other values.
  s->line_increment = 1.0;
  s->sample_increment = 1.0;
  s->range_time_per_pixel = META_UNSET_DOUBLE;
  s->azimuth_time_per_pixel = META_UNSET_DOUBLE;
  s->slant_shift = META_UNSET_DOUBLE;
  s->time_shift = META_UNSET_DOUBLE;
  s->slant_range_first_pixel = META_UNSET_DOUBLE;
  s->wavelength = META_UNSET_DOUBLE;
  s->prf = META_UNSET_DOUBLE;
  s->earth_radius = META_UNSET_DOUBLE;
  s->earth_radius_pp = META_UNSET_DOUBLE;
  s->satellite_height = META_UNSET_DOUBLE;
  set_unset(s->satellite_binary_time);
  set_unset(s->satellite_clock_time);
  // Zero, unlike the unset fields around it: a NaN coefficient would turn any sum it enters into
  // NaN, while zeros simply add nothing.
  for (int i = 0; i < 3; ++i) {
    s->range_doppler_coefficients[i] = 0.0;
    s->azimuth_doppler_coefficients[i] = 0.0;
  }
  s->azimuth_processing_bandwidth = META_UNSET_DOUBLE;
  s->chirp_rate = META_UNSET_DOUBLE;
  s->pulse_duration = META_UNSET_DOUBLE;
  s->range_sampling_rate = META_UNSET_DOUBLE;
  set_unset(s->polarization);
  s->multilook = META_UNSET_INT;
  s->pitch = META_UNSET_DOUBLE;
  s->roll = META_UNSET_DOUBLE;
  s->yaw = META_UNSET_DOUBLE;
  set_unset(s->incid_a);
  s->heading_angle = META_UNSET_DOUBLE;
  return s;
}

meta_optical *meta_optical_init(void) {
  meta_optical *o = alloc_block<meta_optical>();
  set_unset(o->pointing_direction);
  o->off_nadir_angle = META_UNSET_DOUBLE;
  set_unset(o->correction_level);
  o->cloud_percentage = META_UNSET_DOUBLE;
  o->sun_azimuth_angle = META_UNSET_DOUBLE;
  o->sun_elevation_angle = META_UNSET_DOUBLE;
  return o;
}

meta_thermal *meta_thermal_init(void) {
  meta_thermal *t = alloc_block<meta_thermal>();
  t->band_gain = META_UNSET_DOUBLE;
  t->band_gain_change = META_UNSET_DOUBLE;
  t->day = META_UNSET_INT;
  return t;
}

meta_projection *meta_projection_init(void) {
  meta_projection *p = alloc_block<meta_projection>();
  // A cast marker, not a chosen projection. Code that switches on the type needs a default case
  // for it, as is_map_projected has.
  p->type = static_cast<projection_type_t>(META_UNSET_INT);
  p->startX = META_UNSET_DOUBLE;
  p->startY = META_UNSET_DOUBLE;
  p->perX = META_UNSET_DOUBLE;
  p->perY = META_UNSET_DOUBLE;
  set_unset(p->units);
  p->hem = META_UNSET_CHAR;
  p->spheroid = UNKNOWN_SPHEROID;
  p->re_major = META_UNSET_DOUBLE;
  p->re_minor = META_UNSET_DOUBLE;
  p->datum = UNKNOWN_DATUM;
  // Starts at a real 0.0, so meta_is_valid_double accepts it even when no height was given.
  p->height = 0.0;
  // The parameters stay unset until a type is chosen: every double of every
  // member reads NaN, the UTM zone the unset integer.
  double unset[sizeof(project_parameters_t) / sizeof(double)];
  // Filled as a plain run of doubles, which covers the parameter groups without naming their
  // members. Fields that are not doubles then hold pieces of a NaN pattern and need their own
  // start value.
  std::fill(std::begin(unset), std::end(unset), META_UNSET_DOUBLE);
  std::memcpy(static_cast<void *>(&p->param), unset, sizeof(unset));
  // Must follow the memcpy, which would otherwise overwrite the zone.
  p->param.utm.zone = META_UNSET_INT;
  return p;
}

meta_transform *meta_transform_init(void) {
  meta_transform *t = alloc_block<meta_transform>();
  set_unset(t->type);
  t->source_pixel_size = META_UNSET_DOUBLE;
  t->target_pixel_size = META_UNSET_DOUBLE;
  t->parameter_count = META_UNSET_INT;
  // The coefficient arrays are filled over their full length, whatever number of parameters is set
  // later.
  set_unset(t->x);
  set_unset(t->y);
  t->origin_pixel = META_UNSET_DOUBLE;
  t->origin_line = META_UNSET_DOUBLE;
  set_unset(t->l);
  set_unset(t->s);
  t->origin_lat = META_UNSET_DOUBLE;
  t->origin_lon = META_UNSET_DOUBLE;
  set_unset(t->map2ls_a);
  set_unset(t->map2ls_b);
  set_unset(t->incid_a);
  t->use_reverse_transform = META_UNSET_INT;
  return t;
}

// The null pointers carry meaning: clone_block passes a null through, so a copy has the same
// parameter records present as its source.
meta_calibration *meta_calibration_init(void) {
  meta_calibration *c = alloc_block<meta_calibration>();
  c->type = unknown_cal;
  return c; // every parameter pointer null
}

// meta_free looks inside the tsx and r2 records only when their pointers are set, so they must
// stay null until a complete record is attached.
meta_doppler *meta_doppler_init(void) {
  meta_doppler *d = alloc_block<meta_doppler>();
  d->type = unknown_doppler;
  return d; // no parameter records
}

meta_airsar *meta_airsar_init(void) {
  meta_airsar *a = alloc_block<meta_airsar>();
  a->scale_factor = META_UNSET_DOUBLE;
  a->gps_altitude = META_UNSET_DOUBLE;
  a->lat_peg_point = META_UNSET_DOUBLE;
  a->lon_peg_point = META_UNSET_DOUBLE;
  a->head_peg_point = META_UNSET_DOUBLE;
  a->along_track_offset = META_UNSET_DOUBLE;
  a->cross_track_offset = META_UNSET_DOUBLE;
  a->elevation_increment = META_UNSET_DOUBLE;
  a->elevation_offset = META_UNSET_DOUBLE;
  return a;
}

meta_uavsar *meta_uavsar_init(void) {
  meta_uavsar *u = alloc_block<meta_uavsar>();
  set_unset(u->id);
  u->scale_factor = META_UNSET_DOUBLE;
  u->gps_altitude = META_UNSET_DOUBLE;
  u->lat_peg_point = META_UNSET_DOUBLE;
  u->lon_peg_point = META_UNSET_DOUBLE;
  u->head_peg_point = META_UNSET_DOUBLE;
  u->along_track_offset = META_UNSET_DOUBLE;
  u->cross_track_offset = META_UNSET_DOUBLE;
  return u;
}

meta_dem *meta_dem_init(void) {
  meta_dem *d = alloc_block<meta_dem>();
  set_unset(d->source);
  set_unset(d->format);
  set_unset(d->tiles);
  d->min_value = META_UNSET_DOUBLE;
  d->max_value = META_UNSET_DOUBLE;
  d->mean_value = META_UNSET_DOUBLE;
  d->standard_deviation = META_UNSET_DOUBLE;
  set_unset(d->unit_type);
  // NaN as well, so test it with meta_is_valid_double and not by comparison.
  d->no_data = META_UNSET_DOUBLE;
  return d;
}

// The header and its vectors share one allocation: a count of 3 reserves the header plus three
// state_loc entries, and a single FREE releases them. The list cannot grow in place; more vectors
// need a new block. A negative count is taken as 0.
meta_state_vectors *meta_state_vectors_init(int vector_count) {
  const int count = std::max(vector_count, 0);
  auto *sv = static_cast<meta_state_vectors *>(alloc_zeroed(
      sizeof(meta_state_vectors) + sizeof(state_loc) * static_cast<std::size_t>(count)));
  sv->year = META_UNSET_INT;
  sv->julDay = META_UNSET_INT;
  sv->second = META_UNSET_DOUBLE;
  // Both counts start equal to the number of entries allocated. Raising either later adds no room,
  // so loops must not trust a larger value.
  sv->vector_count = count;
  sv->num = count;
  for (int i = 0; i < count; ++i) {
    state_loc &v = sv->vecs[i];
    v.time = META_UNSET_DOUBLE;
    v.vec.pos.x = v.vec.pos.y = v.vec.pos.z = META_UNSET_DOUBLE;
    v.vec.vel.x = v.vec.vel.y = v.vec.vel.z = META_UNSET_DOUBLE;
  }
  return sv;
}

// Laid out like the state vectors, with the bands following the header in one block that one FREE
// releases. A negative count gives a block with no bands.
meta_statistics *meta_statistics_init(int band_count) {
  const int count = std::max(band_count, 0);
  auto *st = static_cast<meta_statistics *>(
      alloc_zeroed(sizeof(meta_statistics) + sizeof(meta_stats) * static_cast<std::size_t>(count)));
  st->band_count = count;
  for (int i = 0; i < count; ++i) {
    meta_stats &b = st->band_stats[i];
    set_unset(b.band_id);
    b.min = b.max = b.mean = b.rmse = b.std_deviation = b.mask = META_UNSET_DOUBLE;
  }
  return st;
}

meta_colormap *meta_colormap_init(void) {
  meta_colormap *c = alloc_block<meta_colormap>(); // zero-filled
  set_unset(c->look_up_table);
  set_unset(c->band_id);
  // The count starts as the unset marker while the table is null, so check both before walking the
  // table.
  c->num_elements = META_UNSET_INT;
  c->rgb = nullptr;
  return c;
}

meta_location *meta_location_init(void) {
  meta_location *l = alloc_block<meta_location>();
  l->lat_start_near_range = l->lon_start_near_range = META_UNSET_DOUBLE;
  l->lat_start_far_range = l->lon_start_far_range = META_UNSET_DOUBLE;
  l->lat_end_near_range = l->lon_end_near_range = META_UNSET_DOUBLE;
  l->lat_end_far_range = l->lon_end_far_range = META_UNSET_DOUBLE;
  return l;
}

meta_insar *meta_insar_init(void) {
  meta_insar *i = alloc_block<meta_insar>();
  set_unset(i->processor);
  set_unset(i->master_image);
  set_unset(i->slave_image);
  set_unset(i->master_acquisition_date);
  set_unset(i->slave_acquisition_date);
  i->center_look_angle = META_UNSET_DOUBLE;
  set_unset(i->center_look_angle_units);
  i->doppler = META_UNSET_DOUBLE;
  set_unset(i->doppler_units);
  i->doppler_rate = META_UNSET_DOUBLE;
  set_unset(i->doppler_rate_units);
  i->baseline_length = META_UNSET_DOUBLE;
  set_unset(i->baseline_length_units);
  i->baseline_parallel = META_UNSET_DOUBLE;
  set_unset(i->baseline_parallel_units);
  i->baseline_parallel_rate = META_UNSET_DOUBLE;
  set_unset(i->baseline_parallel_rate_units);
  i->baseline_perpendicular = META_UNSET_DOUBLE;
  set_unset(i->baseline_perpendicular_units);
  i->baseline_perpendicular_rate = META_UNSET_DOUBLE;
  set_unset(i->baseline_perpendicular_rate_units);
  // The only baseline value here held as an integer; test it with meta_is_valid_int, since
  // meta_is_valid_double would accept its marker as a number.
  i->baseline_temporal = META_UNSET_INT;
  set_unset(i->baseline_temporal_units);
  i->baseline_critical = META_UNSET_DOUBLE;
  set_unset(i->baseline_critical_units);
  return i;
}

// Makes three allocations, the holder and two grids, which meta_free releases separately. For 100
// lines of 200 samples each grid holds 20000 floats.
meta_latlon *meta_latlon_init(int line_count, int sample_count) {
  meta_latlon *ll = alloc_block<meta_latlon>();
  // Clamped before the conversion, because a negative int turned into size_t would become a huge
  // size. The product is then formed in size_t, not in int.
  const std::size_t lines = static_cast<std::size_t>(std::max(line_count, 0));
  const std::size_t samples = static_cast<std::size_t>(std::max(sample_count, 0));
  const std::size_t pixels = lines * samples;
  // Pixels start at 0.0 rather than unset, so an unfilled grid looks like real coordinates.
  ll->lat = static_cast<float *>(alloc_zeroed(pixels * sizeof(float)));
  ll->lon = static_cast<float *>(alloc_zeroed(pixels * sizeof(float)));
  return ll;
}

// The smallest usable record: the general block is there and the other blocks are null, so test
// their pointers before use. The caller owns the result and releases it with meta_free.
meta_parameters *raw_init(void) {
  meta_parameters *meta = alloc_block<meta_parameters>(); // every pointer null
  meta->meta_version = META_VERSION;
  meta->general = meta_general_init();
  return meta;
}

// ---- copy and release -------------------------------------------------------

meta_parameters *meta_copy(const meta_parameters *src) {
  // The source must not be null. raw_init has already allocated a general block, so that one is
  // assigned into, or freed when the source has none, instead of being cloned.
  meta_parameters *meta = raw_init();
  meta->meta_version = src->meta_version;

  if (src->general)
    *meta->general = *src->general;
  else {
    FREE(meta->general);
    meta->general = nullptr;
  }

  // These blocks are copied flat, matching the single FREE each one gets in meta_free. Giving one
  // of them a pointer to memory of its own would require a deep copy here and a matching release
  // there.
  meta->sar = clone_block(src->sar);
  meta->projection = clone_block(src->projection);
  meta->transform = clone_block(src->transform);
  meta->location = clone_block(src->location);
  meta->airsar = clone_block(src->airsar);
  meta->optical = clone_block(src->optical);
  meta->thermal = clone_block(src->thermal);
  meta->uavsar = clone_block(src->uavsar);
  meta->insar = clone_block(src->insar);
  meta->dem = clone_block(src->dem);

  if (src->state_vectors) {
    const meta_state_vectors *s = src->state_vectors;
    // A fresh block is needed because clone_block would copy only sizeof the header type and lose
    // the entries behind it. The source must really hold vector_count entries.
    meta_state_vectors *d = meta_state_vectors_init(s->vector_count);
    d->year = s->year;
    d->julDay = s->julDay;
    d->second = s->second;
    // Replaces the value the constructor set, so a num that differs from vector_count is kept as
    // it was.
    d->num = s->num;
    // Bounded by the new block's count, which is clamped at 0, so a negative source count copies
    // nothing.
    std::copy_n(s->vecs, d->vector_count, d->vecs);
    meta->state_vectors = d;
  }

  if (src->stats) {
    const meta_statistics *s = src->stats;
    // The constructor has already set band_count, and the copy below is bounded by that clamped
    // value.
    meta_statistics *d = meta_statistics_init(s->band_count);
    std::copy_n(s->band_stats, d->band_count, d->band_stats);
    meta->stats = d;
  }

  if (src->calibration) {
    const meta_calibration *s = src->calibration;
    // The clone first holds the source's own parameter pointers; the lines below swap them for
    // copies. A parameter record added to the structure needs a line here too, or both records
    // would free it.
    meta_calibration *d = clone_block(s);
    d->qor = clone_block(s->qor);
    d->qor_scansar = clone_block(s->qor_scansar);
    d->esa = clone_block(s->esa);
    d->rsat = clone_block(s->rsat);
    d->alos = clone_block(s->alos);
    d->tsx = clone_block(s->tsx);
    d->r2 = clone_block(s->r2);
    d->uavsar = clone_block(s->uavsar);
    meta->calibration = d;
  }

  if (src->colormap) {
    const meta_colormap *s = src->colormap;
    meta_colormap *d = clone_block(s);
    // Drops the pointer shared with the source before anything else. If the source has no table or
    // no positive count, the copy keeps num_elements but has a null table.
    d->rgb = nullptr;
    if (s->rgb && s->num_elements > 0) {
      const std::size_t n = static_cast<std::size_t>(s->num_elements);
      d->rgb = static_cast<meta_rgb *>(alloc_zeroed(n * sizeof(meta_rgb)));
      std::copy_n(s->rgb, n, d->rgb);
    }
    meta->colormap = d;
  }

  // The Doppler and latlon blocks are not carried over; the legacy pointers
  // stay null (raw_init).
  return meta;
}

void meta_free(meta_parameters *meta) {
  if (!meta)
    return;

  // Blocks a product never had are still null from raw_init, so this relies on FREE accepting
  // null.
  FREE(meta->general);
  FREE(meta->sar);
  FREE(meta->optical);
  FREE(meta->thermal);
  FREE(meta->projection);
  FREE(meta->stats);
  FREE(meta->state_vectors);
  FREE(meta->location);
  FREE(meta->transform);
  FREE(meta->airsar);
  FREE(meta->uavsar);
  FREE(meta->insar);
  FREE(meta->dem);

  // The grids go before the holder, since their pointers are read from it.
  if (meta_latlon *ll = meta->latlon) {
    FREE(ll->lat);
    FREE(ll->lon);
    FREE(ll);
  }

  if (meta_colormap *cm = meta->colormap) {
    FREE(cm->rgb);
    FREE(cm);
  }

  if (meta_doppler *d = meta->doppler) {
    // Released from the inside out: the coefficients of each estimate, then the list, then the
    // record. doppler_count must not exceed the entries in dop, because it bounds the loop.
    if (tsx_doppler_params *t = d->tsx) {
      if (t->dop)
        for (int i = 0; i < t->doppler_count; ++i)
          FREE(t->dop[i].coefficient);
      FREE(t->dop);
      FREE(t);
    }
    if (radarsat2_doppler_params *r = d->r2) {
      FREE(r->centroid);
      FREE(r->rate);
      FREE(r);
    }
    FREE(d);
  }

  if (meta_calibration *c = meta->calibration) {
    // One line for each parameter record that meta_copy clones; keep the two lists in step.
    FREE(c->qor);
    FREE(c->qor_scansar);
    FREE(c->esa);
    FREE(c->rsat);
    FREE(c->alos);
    FREE(c->tsx);
    FREE(c->r2);
    FREE(c->uavsar);
    FREE(c);
  }

  // Clears registry slots that refer to this record, so a later lookup by name cannot return a
  // dangling pointer. Several slots may hold the same record, so the loop does not stop at the
  // first. The emptied name frees the slot; its ddr is not released and stays until the slot is
  // reused.
  for (meta_ddr_struct &slot : meta_ddr_structs) {
    if (slot.meta == meta) {
      slot.meta = nullptr;
      slot.base_name[0] = '\0';
    }
  }

  FREE(meta);
}

// ---- unset markers ----------------------------------------------------------

int meta_is_valid_char(char value) {
  return value != META_UNSET_CHAR;
}

// Returns 0 for null or the unset marker and otherwise 1 or -1, the sign of the comparison with
// the marker. Callers must therefore test for nonzero, not for 1 or for a positive value.
int meta_is_valid_string(const char *text) {
  if (!text)
    return 0;
  const int cmp = std::strcmp(text, META_UNSET_STRING);
  return (cmp > 0) - (cmp < 0);
}

int meta_is_valid_int(int value) {
  return value != META_UNSET_INT;
}

int meta_is_valid_double(double value) {
  // The marker is NaN, so a != test would pass for every value. Infinities count as invalid too.
  return std::isfinite(value) ? 1 : 0;
}

// ---- small queries ----------------------------------------------------------

int is_map_projected(const meta_parameters *meta) {
  if (!meta || !meta->projection)
    return 0;
  switch (meta->projection->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
  case POLAR_STEREOGRAPHIC:
  case ALBERS_EQUAL_AREA:
  case LAMBERT_CONFORMAL_CONIC:
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case STATE_PLANE:
  case LAT_LONG_PSEUDO_PROJECTION:
  case MERCATOR:
  case EQUI_RECTANGULAR:
  case EQUIDISTANT:
  case SINUSOIDAL:
  case EASE_GRID_NORTH:
  case EASE_GRID_SOUTH:
  case EASE_GRID_GLOBAL:
    return 1;
  // Covers the unset type as well, so a record can have a projection block and still not count as
  // map projected.
  default:
    return 0;
  }
}

// A narrower test than is_map_projected, which also accepts this type; ask this one first where
// the two need different handling.
int is_lat_lon_pseudo(const meta_parameters *meta) {
  return meta && meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
}

// Moves codes 1 to 5 up to 6 to 10, so 4 becomes 9. Codes above 5 come back unchanged, with no
// upper limit, and zero or less gives -1.
int meta_polar2complex(int data_type) {
  if (data_type <= 0)
    return -1;
  if (data_type <= 5)
    return data_type + 5;
  return data_type;
}

// Reverses the shift: 9 becomes 4. The limits differ from meta_polar2complex, as codes of 5 or
// less, zero and negatives included, come back unchanged and those above 10 give -1.
int meta_complex2polar(int data_type) {
  if (data_type <= 5)
    return data_type;
  if (data_type <= 10)
    return data_type - 5;
  return -1;
}

// ---- fatal error ------------------------------------------------------------

void err_die(const char *format, ...) {
  // Flushed first so that earlier output comes before the message. The text is printed without an
  // added newline, so the format must supply one.
  std::fflush(stdout);
  std::fputs("in qor_meta library call: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fflush(stderr);
  // Ends the process directly rather than through qor_exit_or_recover as the parser's errors do,
  // so destructors of the callers' local objects do not run.
  std::exit(1);
}

// ---- DDR registry -----------------------------------------------------------

meta_ddr_struct meta_ddr_structs[NUM_META_DDR_STRUCTS];

namespace {

// The name without its known extension, as a slot holds it (cut to the
// slot's size, so that a long name still finds its own slot).
std::string ddr_base_name(const char *name) {
  if (!name)
    return {};
  // stripExt hands back memory that is released here once its text is copied.
  char *stripped = stripExt(name);
  std::string base(stripped);
  FREE(stripped);
  // One byte is kept for the terminator. Two names that agree over this length fall on the same
  // slot.
  const std::size_t room = sizeof(meta_ddr_struct::base_name) - 1;
  if (base.size() > room)
    base.resize(room);
  return base;
}

} // namespace

// Registers pointers under a base name without taking ownership. A known name has only its
// non-null arguments replaced, so one call may supply the record and a later one the DDR; an
// unknown name takes the first free slot, nulls included.
void add_meta_ddr_struct(const char *name, meta_parameters *meta, DDR *ddr) {
  const std::string base = ddr_base_name(name);
  for (meta_ddr_struct &slot : meta_ddr_structs) {
    // An empty name marks a free slot, so without the first test an empty base would match one.
    if (slot.base_name[0] != '\0' && base == slot.base_name) {
      if (meta)
        slot.meta = meta;
      if (ddr)
        slot.ddr = ddr;
      return;
    }
  }
  for (meta_ddr_struct &slot : meta_ddr_structs) {
    if (slot.base_name[0] == '\0') {
      copy_field(slot.base_name, base.c_str());
      slot.meta = meta;
      slot.ddr = ddr;
      return;
    }
  }
  // Reached when no slot matches and none is free. The program goes on with the pair unregistered,
  // and a later lookup of the name returns -1.
  std::printf("\nWARNING: * qor_meta library function add_meta_ddr_struct() failed.\n"
              "         * Metadata may not be properly updated when written to file.\n");
}

// Applies the same stripping and cutting as registration, so a name with or without its known
// extension finds the same slot. The index goes stale once meta_free clears that slot or it is
// reused.
int get_meta_ddr_struct_index(const char *name) {
  const std::string base = ddr_base_name(name);
  for (int i = 0; i < NUM_META_DDR_STRUCTS; ++i)
    if (meta_ddr_structs[i].base_name[0] != '\0' && base == meta_ddr_structs[i].base_name)
      return i;
  return -1;
}

// ---- record of a product name ------------------------------------------------

meta_parameters *meta_init(const char *file_name) {
  if (extExists(file_name, ".meta"))
    return meta_read(file_name);
  // Without a ".meta" beside the name, building the record is left to meta_create; meta_read's own
  // search for other sources is not tried from here.
  return meta_create(file_name);
}
