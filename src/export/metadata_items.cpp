// The metadata record as the flat list of items that the netCDF "metadata"
// group and the HDF5 "/metadata" group hold.

#include "metadata_items.h"

#include "export_formats_internal.h"
#include "qor.h"

#include <cmath>

#include <string>

namespace export_detail {

namespace {

std::string keyword(char *text) {
  std::string s = text ? text : "???";
  FREE(text);
  return s;
}

// Maps the one-letter code to words. The match is on the exact capital letter, so an unset or
// lower-case code ends up as "UNDEFINED".
const char *image_type_text(char c) {
  switch (c) {
  case 'S':
    return "slant range";
  case 'G':
    return "ground range";
  case 'P':
    return "projected";
  case 'R':
    return "georeferenced";
  default:
    return "UNDEFINED";
  }
}

const char *look_direction_text(char c) {
  switch (c) {
  case 'R':
    return "right";
  case 'L':
    return "left";
  default:
    return "UNDEFINED";
  }
}

} // namespace

// Sends the items to the sink in a fixed order: general block, then SAR and orbit blocks if the
// record has them. The hdf5 flag changes some descriptions and one unit, never an item's name, so
// both formats can be searched by the same names. meta->general must be set, as it is read without
// a test.
void walk_metadata(const meta_parameters *meta, bool hdf5, MetadataSink &out) {
  const meta_general *g = meta->general;
  out.str("general_name", hdf5 ? "file_name" : "file name", g->basename);
  out.str("general_sensor", "imaging satellite", g->sensor);
  out.str("general_sensor_name", "imaging sensor", g->sensor_name);
  out.str("general_mode", "imaging mode", g->mode);
  out.str("general_processor", "name and version of processor", g->processor);
  out.str("general_data_type", "type of samples (e.g. REAL64)",
          keyword(data_type2str(g->data_type)).c_str());
  out.str("general_image_data_type", "image data type (e.g. AMPLITUDE_IMAGE)",
          keyword(image_data_type2str(g->image_data_type)).c_str());
  out.str("general_radiometry", "radiometry (e.g. SIGMA)",
          keyword(radiometry2str(g->radiometry)).c_str());
  out.str("general_acquisition_date",
          hdf5 ? "acquisition date of image" : "acquisition date of the image",
          g->acquisition_date);
  out.integer("general_orbit", "orbit number of image", g->orbit);
  // Only 'A' is tested, so every other value, an unset one included, is written as "Descending".
  out.str("general_orbit_direction", "orbit direction",
          g->orbit_direction == 'A' ? "Ascending" : "Descending");
  out.integer("general_frame", "frame number of image", g->frame);
  out.integer("general_band_count", "number of bands in image", g->band_count);
  out.str("general_bands", "bands of the sensor", g->bands);
  out.integer("general_line_count", "number of lines in image", g->line_count);
  out.integer("general_sample_count", "number of samples in image", g->sample_count);
  out.integer("general_start_line", "first line relative to original image", g->start_line);
  out.integer("general_start_sample", "first sample relative to original image", g->start_sample);
  out.dbl("general_x_pixel_size", "range pixel size", "m", g->x_pixel_size);
  out.dbl("general_y_pixel_size", "azimuth pixel size", "m", g->y_pixel_size);
  out.dbl("general_center_latitude", "approximate image center latitude", "degrees_north",
          g->center_latitude);
  out.dbl("general_center_longitude", "approximate image center longitude", "degrees_east",
          g->center_longitude);
  out.dbl("general_re_major", "major (equator) axis of earth", "m", g->re_major);
  out.dbl("general_re_minor", "minor (polar) axis of earth", "m", g->re_minor);
  // The null unit marks a pure fraction. A sink has to accept null here, as it does for the line
  // and sample increments of the SAR block.
  out.dbl("general_bit_error_rate", "fraction of bits which are in error", nullptr,
          g->bit_error_rate);
  out.integer("general_missing_lines",
              hdf5 ? "number of missing lines in image" : "number of missing lines in data take",
              g->missing_lines);
  // Goes through the sink's flt call, where the other real values of this block use dbl.
  out.flt("general_no_data", "value indicating no data for a pixel", g->no_data);

  // The pointer doubles as the test: a record without a SAR block writes none of the sar_ items,
  // rather than items with empty values.
  if (const meta_sar *s = meta->sar) {
    out.str("sar_image_type", "image type", image_type_text(s->image_type));
    out.str("sar_look_direction", "SAR satellite look direction",
            look_direction_text(s->look_direction));
    out.integer("sar_azimuth_look_count", "number of looks in azimuth direction",
                s->azimuth_look_count);
    out.integer("sar_range_look_count", "number of looks in range direction", s->range_look_count);
    out.integer("sar_multilook", "multilooking flag", s->multilook);
    out.integer("sar_deskewed", "zero doppler deskew flag", s->deskewed);
    out.integer("sar_original_line_count", "number of lines in original image",
                s->original_line_count);
    out.integer("sar_original_sample_count", "number of samples in original image",
                s->original_sample_count);
    out.dbl("sar_line_increment", "line increment for sampling", nullptr, s->line_increment);
    out.dbl("sar_sample_increment", "sample increment for sampling", nullptr, s->sample_increment);
    out.dbl("sar_range_time_per_pixel", "time per pixel in range", "s", s->range_time_per_pixel);
    out.dbl("sar_azimuth_time_per_pixel", "time per pixel in azimuth", "s",
            s->azimuth_time_per_pixel);
    out.dbl("sar_slant_range_first_pixel", "slant range to first pixel", "m",
            s->slant_range_first_pixel);
    out.dbl("sar_slant_shift", "error correction factor in slant range", "m", s->slant_shift);
    out.dbl("sar_time_shift", "error correction factor in time", "s", s->time_shift);
    out.dbl("sar_wavelength", "SAR carrier wavelength", "m", s->wavelength);
    out.dbl("sar_pulse_repetition_frequency", "pulse repetition frequency", "Hz", s->prf);
    out.dbl("sar_earth_radius",
            hdf5 ? "earth radius at image center" : "earth radius at scene center", "m",
            s->earth_radius);
    out.dbl("sar_satellite_height", "satellite height from earth's center", "m",
            s->satellite_height);
    // The three coefficients are written in rising order of power: index 0 is the constant term, 1
    // the linear and 2 the quadratic one, as the units Hz, Hz/pixel and Hz/pixel^2 show. The
    // azimuth set below follows the same order.
    out.dbl("sar_range_doppler_centroid", "range doppler centroid", "Hz",
            s->range_doppler_coefficients[0]);
    out.dbl("sar_range_doppler_linear", "range doppler per range pixel", "Hz/pixel",
            s->range_doppler_coefficients[1]);
    out.dbl("sar_range_doppler_quadratic", "range doppler per range pixel square", "Hz/pixel^2",
            s->range_doppler_coefficients[2]);
    out.dbl("sar_azimuth_doppler_centroid", "azimuth doppler centroid", "Hz",
            s->azimuth_doppler_coefficients[0]);
    out.dbl("sar_azimuth_doppler_linear", "azimuth doppler per azimuth pixel", "Hz/pixel",
            s->azimuth_doppler_coefficients[1]);
    out.dbl("sar_azimuth_doppler_quadratic", "azimuth doppler per azimuth per azimuth pixel square",
            "Hz/pixel^2", s->azimuth_doppler_coefficients[2]);
  }

  // The year, day and second give the image start, the zero point for the time of each state
  // vector below. A record without state vectors writes no orbit_ items at all.
  if (const meta_state_vectors *v = meta->state_vectors) {
    out.integer("orbit_year", "year of image start", v->year);
    out.integer("orbit_day_of_year",
                hdf5 ? "day of year at image start" : "day of the year at image start", v->julDay);
    out.dbl("orbit_second_of_day",
            hdf5 ? "second of day at image start" : "second of the day at image start",
            hdf5 ? "s" : "seconds", v->second);
    out.integer("orbit_vector_count", "number of state vectors", v->vector_count);
    // Each vector gives seven items: its time, three position and three velocity components. A
    // vector_count of 0 writes the count and no vectors.
    for (int i = 0; i < v->vector_count; ++i) {
      const state_loc &sv = v->vecs[i];
      // Names count from 1 while the array counts from 0: vecs[0] gives "orbit_vector[1]_time" and
      // vecs[2] gives "orbit_vector[3]_time". The prefix lives for the whole pass, and each joined
      // name only for its own call.
      const std::string p = "orbit_vector[" + std::to_string(i + 1) + "]_";
      out.dbl((p + "time").c_str(), "time relative to image start", "s", sv.time);
      out.dbl((p + "position_x").c_str(), "x coordinate, earth-fixed", "m", sv.vec.pos.x);
      out.dbl((p + "position_y").c_str(), "y coordinate, earth-fixed", "m", sv.vec.pos.y);
      out.dbl((p + "position_z").c_str(), "z coordinate, earth-fixed", "m", sv.vec.pos.z);
      out.dbl((p + "velocity_x").c_str(), "x velocity, earth-fixed", "m/s", sv.vec.vel.x);
      out.dbl((p + "velocity_y").c_str(), "y velocity, earth-fixed", "m/s", sv.vec.vel.y);
      out.dbl((p + "velocity_z").c_str(), "z velocity, earth-fixed", "m/s", sv.vec.vel.z);
    }
  }
}

// Writes the attributes of the CF grid mapping: first those of the projection type, then the parts
// shared by the supported types. meta->projection must be set. The early returns come before the
// sink is touched, so an unsupported type leaves it without any attributes, not with half a
// mapping.
void walk_grid_mapping(const meta_parameters *meta, bool hdf5, AttributeSink &out) {
  const meta_projection *p = meta->projection;
  const project_parameters_t &pp = p->param;
  const meta_general *g = meta->general;
  // Each projected case copies its offsets here, because the parameter block keeps them in a
  // different member for each projection. The shared code below can then write them without
  // knowing the type.
  double fe = 0.0, fn = 0.0;
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    fe = pp.utm.false_easting;
    fn = pp.utm.false_northing;
    out.text("grid_mapping_name", "transverse_mercator");
    out.dbl("scale_factor_at_central_meridian", pp.utm.scale_factor);
    out.dbl("longitude_of_central_meridian", pp.utm.lon0);
    out.dbl("latitude_of_projection_origin", pp.utm.lat0);
    break;
  case POLAR_STEREOGRAPHIC:
    fe = pp.ps.false_easting;
    fn = pp.ps.false_northing;
    out.text("grid_mapping_name", "polar_stereographic");
    out.dbl("straight_vertical_longitude_from_pole", pp.ps.slon);
    // The pole is the origin; the latitude of true scale is the standard
    // parallel (a scale factor of 1 at the pole would contradict it).
    out.dbl("latitude_of_projection_origin", pp.ps.is_north_pole ? 90.0 : -90.0);
    out.dbl("standard_parallel", pp.ps.slat);
    break;
  case ALBERS_EQUAL_AREA:
    fe = pp.albers.false_easting;
    fn = pp.albers.false_northing;
    out.text("grid_mapping_name", "albers_conical_equal_area");
    // The two parallels go out together as one attribute with two values; two separate calls with
    // the same name would not give that.
    out.dbl2("standard_parallel", pp.albers.std_parallel1, pp.albers.std_parallel2);
    out.dbl("longitude_of_central_meridian", pp.albers.center_meridian);
    out.dbl("latitude_of_projection_origin", pp.albers.orig_latitude);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    fe = pp.lamcc.false_easting;
    fn = pp.lamcc.false_northing;
    out.text("grid_mapping_name", "lambert_conformal_conic");
    out.dbl2("standard_parallel", pp.lamcc.plat1, pp.lamcc.plat2);
    out.dbl("longitude_of_central_meridian", pp.lamcc.lon0);
    out.dbl("latitude_of_projection_origin", pp.lamcc.lat0);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    fe = pp.lamaz.false_easting;
    fn = pp.lamaz.false_northing;
    out.text("grid_mapping_name", "lambert_azimuthal_equal_area");
    out.dbl("longitude_of_projection_origin", pp.lamaz.center_lon);
    out.dbl("latitude_of_projection_origin", pp.lamaz.center_lat);
    break;
  // HDF5 gets no mapping attributes for geographic coordinates. Otherwise the name is written and
  // control goes on to the shared part, where the offsets and projected axis names are skipped.
  case LAT_LONG_PSEUDO_PROJECTION:
    if (hdf5)
      return;
    out.text("grid_mapping_name", "latitude_longitude");
    break;
  default:
    return; // no CF form
  }
  // Offsets and the xgrid and ygrid axes have a meaning only for projected coordinates, whose
  // units are lengths and not degrees.
  if (p->type != LAT_LONG_PSEUDO_PROJECTION) {
    // An offset that is NaN or infinite is written as 0, so a reader adding it to coordinates does
    // not turn them all into NaN.
    out.dbl("false_easting", std::isfinite(fe) ? fe : 0.0);
    out.dbl("false_northing", std::isfinite(fn) ? fn : 0.0);
    out.text("projection_x_coordinate", "xgrid");
    out.text("projection_y_coordinate", "ygrid");
    out.text("units", hdf5 ? "meters" : "m");
  }
  out.dbl("grid_boundary_top_projected_y", p->startY);
  // The far edges are the start plus the count times the pixel size. With startY 4000000, perY -30
  // and 1000 lines the bottom is 3970000; with startX 500000, perX 30 and 2000 samples the right
  // edge is 560000. The sign of perY does the work, so no subtraction is needed.
  out.dbl("grid_boundary_bottom_projected_y", p->startY + g->line_count * p->perY);
  out.dbl("grid_boundary_right_projected_x", p->startX + g->sample_count * p->perX);
  out.dbl("grid_boundary_left_projected_x", p->startX);
  // Either text may be empty for a projection; it is then left out, so a reader does not meet a
  // blank definition.
  const ProjectionTexts texts = projection_texts(meta);
  if (!texts.esri_wkt.empty())
    out.text("spatial_ref", texts.esri_wkt);
  if (!texts.proj4.empty())
    out.text("proj4text", texts.proj4);
  // The zone is read from the UTM member of the parameters, which holds meaningful values only for
  // that type.
  if (p->type == UNIVERSAL_TRANSVERSE_MERCATOR)
    out.integer("zone", pp.utm.zone);
  out.dbl("semimajor_radius", p->re_major);
  out.dbl("semiminor_radius", p->re_minor);
  // Six numbers in GDAL's order: x start, x pixel size, rotation, y start, rotation, y pixel size.
  // The values 500000, 30, 4000000 and -30 give "500000 30 0 4000000 0 -30" apart from the
  // decimals. Both rotation terms are fixed at 0, so the grid is taken as aligned with its axes.
  out.text("GeoTransform", fixed_text(p->startX, 6) + " " + fixed_text(p->perX, 6) + " 0 " +
                               fixed_text(p->startY, 6) + " 0 " + fixed_text(p->perY, 6));
}

} // namespace export_detail
