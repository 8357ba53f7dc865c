// qor_import with the import call replaced by a record of its arguments.

#include <cmath>
#include <cstdio>

// main.cpp is compiled with the renamed call, so the recorder's parameter types must stay those
// the tool's call expects. The #undef keeps the renaming out of the code below.
#define qor_import record_qor_import
#include "../../src/tools/qor_import/main.cpp"
#undef qor_import

namespace {
// A null pointer given to %s is undefined behaviour, so optional strings go through here first.
const char *text(const char *s) {
  return s ? s : "(none)";
}
// printf may write a NaN with a sign or in another spelling, depending on the C library; the
// explicit branch gives the tests one fixed text.
void number(const char *name, double value) {
  if (std::isnan(value))
    std::printf("%s=nan\n", name);
  else
    std::printf("%s=%g\n", name, value);
}
// Null means the option was not given, which must stay distinct from a given value of 0: the first
// prints "(none)", the second "0".
void address(const char *name, const double *value) {
  if (value)
    number(name, *value);
  else
    std::printf("%s=(none)\n", name);
}
} // namespace

// The unnamed int after band_id is accepted but not recorded, so a test cannot see its value.
int record_qor_import(radiometry_t radiometry, int db_flag, int complex_flag, int multilook_flag,
                      int azimuth_look_count, int range_look_count, int amp0_flag,
                      import_format_t format_type, const char *band_id, int,
                      const char *image_data_type, const char *lut_name, const char *prc_path,
                      double lower_lat, double upper_lat, double lower_right_lon,
                      double upper_left_lon, int subset_line, int subset_sample, int subset_width,
                      int subset_height, int save_intermediates, double *range_scale,
                      double *azimuth_scale, double *correct_y_pixel_size, int apply_ers2_gain_fix,
                      const char *in_meta_name, const char *in_base_name,
                      const char *ancillary_file, const char *colormap_name, const char *slave_file,
                      const char *interferogram_file, const char *coherence_file,
                      const char *baseline_file, int complex_gamma, const char *uavsar_type,
                      int metaonly, const char *out_base_name) {
  // The brackets make an empty band visible: it prints "[]", a null one "[(none)]".
  std::printf("radiometry=%d\ndb=%d\ncomplex=%d\nmultilook=%d\nazimuth_looks=%d\n"
              "range_looks=%d\namp0=%d\nformat=%d\nband=[%s]\nimage_data_type=%s\nlut=%s\n"
              "prc=%s\n",
              radiometry, db_flag, complex_flag, multilook_flag, azimuth_look_count,
              range_look_count, amp0_flag, format_type, text(band_id), text(image_data_type),
              text(lut_name), text(prc_path));
  number("lower_lat", lower_lat);
  number("upper_lat", upper_lat);
  number("lower_right_lon", lower_right_lon);
  number("upper_left_lon", upper_left_lon);
  std::printf("line=%d\nsample=%d\nwidth=%d\nheight=%d\nsave_intermediates=%d\n", subset_line,
              subset_sample, subset_width, subset_height, save_intermediates);
  address("range_scale", range_scale);
  address("azimuth_scale", azimuth_scale);
  address("y_pixel_size", correct_y_pixel_size);
  // text() is applied to out_base_name first, so output_shown_name gets a string even when the
  // name is null.
  std::printf("ers2_gain_fix=%d\nmetadata=%s\nin=%s\nancillary=[%s]\ncolormap=%s\nslave=%s\n"
              "interferogram=%s\ncoherence=%s\nbaseline=%s\ncpx_gamma=%d\nuavsar=%s\n"
              "metaonly=%d\nout=%s\n",
              apply_ers2_gain_fix, text(in_meta_name), text(in_base_name), text(ancillary_file),
              text(colormap_name), text(slave_file), text(interferogram_file), text(coherence_file),
              text(baseline_file), complex_gamma, text(uavsar_type), metaonly,
              output_shown_name(text(out_base_name)).c_str());
  return 0;
}
