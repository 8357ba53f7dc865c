// The settings record: read from the option panes, applied back to them,
// compared, copied, and the DEM and mask bookkeeping of a batch.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "qor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Moves the conversion options between the widgets and a plain settings record, and gives other
// code text and yes/no views of that record. Reading starts from a zeroed record, which the caller
// releases with settings_delete; applying sets the choices that other panes depend on, runs their
// change handlers and then fills in the details. The DEM and mask functions replace GeoTIFF names
// by the names of their converted files and set flags, which the later clean-up uses to decide
// what to remove. Several text accessors return static buffers, so a result must be copied before
// the same accessor is called again.
void copy_text(char *dest, size_t size, const char *src) { g_strlcpy(dest, src ? src : "", size); }

// The widget's text arrives as an allocated string that is released here. Text longer than the
// field is cut to size - 1 characters and stays terminated.
void copy_entry(char *dest, size_t size, const char *widget_name) {
  char *text = get_string_from_entry(widget_name);
  copy_text(dest, size, text);
  FREE(text);
}

void copy_combo_entry(char *dest, size_t size, const char *widget_name) {
  char *text = get_string_from_comboboxentry(widget_name);
  copy_text(dest, size, text);
  FREE(text);
}

// Text that matches no entry, an empty one included, gives SPHEROID_UNKNOWN. settings_apply_to_gui
// fills the same entry from spheroid_string, so the names here have to agree with that function
// for a spheroid to survive the round trip.
int spheroid_from_text(const char *text) {
  static const struct {
    const char *name;
    int code;
  } table[] = {{"WGS84", SPHEROID_WGS84},
               {"HUGHES", SPHEROID_HUGHES},
               {"GRS1967", SPHEROID_GRS1967},
               {"GRS1980", SPHEROID_GRS1980},
               {"INTERNATIONAL1924", SPHEROID_INTERNATIONAL1924}};
  for (const auto &entry : table)
    if (strcmp_case(text, entry.name) == 0)
      return entry.code;
  return SPHEROID_UNKNOWN;
}


} // namespace

Settings *settings_get_from_gui(void) {
  // Zeroed memory is what lets the code below skip whole panes: an option whose pane is unchecked
  // keeps 0 or an empty string without being set.
  auto *s = static_cast<Settings *>(g_malloc0(sizeof(Settings)));

  s->data_type = get_combo_box_item(get_widget_checked("input_data_type_combobox"));
  s->output_format = get_combo_box_item(get_widget_checked("output_format_combobox"));

  s->airsar_p_pol = get_checked("airsar_p_pol_checkbutton");
  s->airsar_l_pol = get_checked("airsar_l_pol_checkbutton");
  s->airsar_c_pol = get_checked("airsar_c_pol_checkbutton");
  s->airsar_c_vv = get_checked("airsar_c_vv_checkbutton");
  s->airsar_l_vv = get_checked("airsar_l_vv_checkbutton");

  // Decibel output and calibration apply to the first three data types, items 0 to 2. With item 3
  // selected, output_db is 0 even if its box is still ticked.
  s->output_db = get_checked("checkbutton_db") && s->data_type < 3;
  s->do_calibrate = s->data_type < 3;

  // No widget is read for these values. As apply_scaling is 0, settings_get_size_argument returns
  // an empty string for a record built here.
  s->polsarpro_colormap[0] = '\0';
  s->process_to_level1 = 0;
  s->apply_scaling = 0;
  s->latitude_low = s->latitude_hi = -99.0;

  // Keep none is 0, keep all is 2, and anything else counts as keeping the temporary files, 1.
  // settings_delete_dem_and_mask removes files only for 0.
  if (get_checked("rb_keep_none"))
    s->keep_files = 0;
  else if (get_checked("rb_keep_all"))
    s->keep_files = 2;
  else
    s->keep_files = 1;

  s->apply_metadata_fix = get_checked("apply_metadata_fix_checkbutton");
  s->apply_ers2_gain_fix = get_checked("ers2_gain_fix_checkbutton");

  s->external_is_checked = get_checked("external_checkbutton");
  if (s->external_is_checked) {
    s->external_selected = get_combo_box_item(get_widget_checked("external_optionmenu"));
    const char *cmd = get_external_command_line();
    // Cut to 510 characters, as the record keeps them.
    std::snprintf(s->cmd, 511, "%s", cmd ? cmd : "");
  }

  if (get_checked("polarimetry_checkbutton")) {
    if (get_checked("polarimetric_decomp_checkbutton")) {
      // The position in this table plus one is the stored setting, so rb_cloude16 at index 3 is
      // stored as 4, and 0 remains for no decomposition. settings_apply_to_gui has the same table,
      // and the two must keep the same order.
      static const char *const decomps[] = {"rb_pauli",    "rb_sinclair",          "rb_cloude8",
                                            "rb_cloude16", "rb_cloude_noclassify", "rb_freeman_durden"};
      for (int i = 0; i < 6; ++i)
        if (get_checked(decomps[i])) {
          s->polarimetric_decomp_setting = i + 1;
          break;
        }
    }
    if (get_checked("faraday_fix_checkbutton")) {
      s->do_faraday_fix = 1;
      // Global averaging is the default: it is chosen whenever the local button is not selected.
      s->faraday_fix_global_avg = get_checked("rb_fr_local") ? 0 : 1;
      double threshold = get_double_from_entry("faraday_fix_threshold_entry");
      // Zero and negative thresholds are all stored as -1. When the record is applied again, such
      // a value shows as an empty entry.
      s->faraday_fix_threshold = threshold <= 0.0 ? -1.0 : threshold;
    }
  }

  s->export_is_checked = get_checked("export_checkbutton");
  if (s->export_is_checked) {
    // These four formats leave the choice of byte output to the user, and the scaling method is
    // read only if it is chosen. All other formats are written as bytes, so there the method is
    // always read.
    switch (s->output_format) {
    case OUTPUT_FORMAT_GEOTIFF:
    case OUTPUT_FORMAT_POLSARPRO:
    case OUTPUT_FORMAT_QOR_INTERNAL:
    case OUTPUT_FORMAT_CEOS:
      s->output_bytes = get_checked("output_bytes_checkbutton");
      if (s->output_bytes)
        s->scaling_method = get_combo_box_item(get_widget_checked("scaling_method_combobox"));
      break;
    default:
      s->output_bytes = 1;
      s->scaling_method = get_combo_box_item(get_widget_checked("scaling_method_combobox"));
      break;
    }
    // With this button off, the three colour fields stay empty and none of the colour flags is
    // set. With it on, at most one flag is set, because the branches below exclude each other.
    s->export_bands = get_checked("rb_rgb");
    if (s->export_bands) {
      if (get_checked("rb_user_defined")) {
        s->user_defined_is_checked = 1;
        copy_combo_entry(s->red, sizeof s->red, "red_combo");
        copy_combo_entry(s->green, sizeof s->green, "green_combo");
        copy_combo_entry(s->blue, sizeof s->blue, "blue_combo");
      } else if (get_checked("rb_truecolor")) {
        s->truecolor_is_checked = 1;
        // The two fixed choices store band numbers as text, red first: 3, 2, 1 here and 4, 3, 2
        // for false colour. A user-defined choice stores the text of the combo boxes instead.
        copy_text(s->red, sizeof s->red, "3");
        copy_text(s->green, sizeof s->green, "2");
        copy_text(s->blue, sizeof s->blue, "1");
      } else if (get_checked("rb_falsecolor")) {
        s->falsecolor_is_checked = 1;
        copy_text(s->red, sizeof s->red, "4");
        copy_text(s->green, sizeof s->green, "3");
        copy_text(s->blue, sizeof s->blue, "2");
      }
    }
  }

  s->geocode_is_checked = get_checked("geocode_checkbutton");
  if (s->geocode_is_checked) {
    s->projection = get_combo_box_item(get_widget_checked("projection_option_menu"));
    s->zone = get_int_from_entry("utm_zone_entry");
    s->lon0 = get_double_from_entry("central_meridian_entry");
    s->lat0 = get_double_from_entry("latitude_of_origin_entry");
    s->plat1 = get_double_from_entry("first_standard_parallel_entry");
    s->plat2 = get_double_from_entry("second_standard_parallel_entry");
    s->false_northing = get_double_from_entry("false_northing_entry");
    s->false_easting = get_double_from_entry("false_easting_entry");
    s->specified_height = get_checked("average_height_checkbutton");
    // The height is read only when its box is ticked; otherwise it stays 0 and the flag tells that
    // it does not count. The pixel sizes follow the same pattern.
    if (s->specified_height)
      s->height = get_double_from_entry("average_height_entry");
    s->specified_pixel_size = get_checked("pixel_size_checkbutton");
    if (s->specified_pixel_size)
      s->pixel_size = get_double_from_entry("pixel_size_entry");
    s->datum = get_combo_box_item(get_widget_checked("datum_option_menu"));
    char *spheroid = get_string_from_entry("spheroid_entry");
    s->spheroid = spheroid_from_text(spheroid);
    FREE(spheroid);
    s->resample_method = get_combo_box_item(get_widget_checked("resample_option_menu"));
    s->geocode_force = get_checked("force_checkbutton");
    // Has to come after the reads above, because it overrides them: a geographic projection uses
    // no specified height and takes WGS84 whatever the datum menu shows.
    if (s->projection == PROJ_GEO) {
      s->specified_height = 0;
      s->datum = DATUM_WGS84;
    }
  }

  // Everything below depends on a DEM. Without one, the mask options are not read either, and
  // their fields stay zero.
  if (!get_checked("dem_checkbutton")) {
    s->terrcorr_is_checked = s->geoloc_refine_is_checked = 0;
    return s;
  }

  s->terrcorr_is_checked = get_checked("rb_terrcorr");
  copy_entry(s->dem_file, sizeof s->dem_file, "dem_entry");
  if (s->terrcorr_is_checked) {
    s->specified_tc_pixel_size = get_checked("tc_pixel_size_checkbutton");
    if (s->specified_tc_pixel_size)
      s->tc_pixel_size = get_double_from_entry("tc_pixel_size_entry");
    // The box says that matching is on while the field says that it is off, hence the negation
    // here and again in settings_apply_to_gui. The offsets are read only when matching is off.
    s->no_matching = !get_checked("tc_matching_checkbutton");
    if (s->no_matching) {
      s->offset_x = get_double_from_entry("offset_x_entry");
      s->offset_y = get_double_from_entry("offset_y_entry");
    }
    s->interp = get_checked("interpolate_checkbutton");
    s->geoloc_refine_is_checked = 0;
    s->generate_dem = get_checked("save_dem_checkbutton");
    s->generate_layover_mask = get_checked("layover_mask_checkbutton");
    s->do_radiometric = get_checked("radiometric_checkbutton");
    s->save_incid_angles = get_checked("save_incid_angles_checkbutton");
  } else {
    // Refinement is read only when terrain correction is off, so a record from the panes has at
    // most one of the two set.
    s->geoloc_refine_is_checked = get_checked("rb_geoloc_refine");
  }
  s->interp_dem_holes = get_checked("interp_dem_holes_checkbutton");
  s->geoid_correct = get_checked("geoid_correct_checkbutton");
  // A ticked mask box with any button other than the mask file means the automatic water mask, and
  // mask_file then stays empty. With the box off, both mask flags stay 0.
  if (get_checked("mask_checkbutton") && get_checked("rb_mask_file")) {
    copy_entry(s->mask_file, sizeof s->mask_file, "mask_entry");
    s->mask_file_is_checked = 1;
    s->auto_water_mask_is_checked = 0;
  } else if (get_checked("mask_checkbutton")) {
    s->auto_water_mask_is_checked = 1;
  }
  return s;
}

// The order of the steps matters: a choice such as the data type, output format or projection is
// set first, then its change handler is called, and only then the fields belonging to it are
// filled.
void settings_apply_to_gui(const Settings *s) {
  set_combo_box_item(get_widget_checked("input_data_type_combobox"), s->data_type);
  if (s->process_to_level1)
    set_checked("process_to_level1_checkbutton", TRUE);
  if (s->output_db)
    set_checked("checkbutton_db", TRUE);

  input_data_type_changed();
  input_data_formats_changed();
  refresh_file_names();

  set_checked("external_checkbutton", s->external_is_checked);
  if (s->external_is_checked)
    set_combo_box_item(get_widget_checked("external_optionmenu"), s->external_selected);

  set_checked("export_checkbutton", s->export_is_checked);
  set_combo_box_item(get_widget_checked("output_format_combobox"), s->output_format);
  output_format_combobox_changed();

  if (s->polarimetric_decomp_setting || s->do_faraday_fix) {
    set_checked("polarimetry_checkbutton", TRUE);
    set_checked("polarimetric_decomp_checkbutton", s->polarimetric_decomp_setting != 0);
    if (s->polarimetric_decomp_setting) {
      static const char *const decomps[] = {"rb_pauli",    "rb_sinclair",          "rb_cloude8",
                                            "rb_cloude16", "rb_cloude_noclassify", "rb_freeman_durden"};
      // Visits all six buttons rather than only the chosen one, so each gets an explicit on or
      // off.
      for (int i = 0; i < 6; ++i)
        rb_select(decomps[i], s->polarimetric_decomp_setting == i + 1);
    }
    set_checked("faraday_fix_checkbutton", s->do_faraday_fix);
    if (s->do_faraday_fix) {
      rb_select("rb_fr_local", !s->faraday_fix_global_avg);
      rb_select("rb_fr_global", s->faraday_fix_global_avg);
      if (s->faraday_fix_threshold > 0)
        put_double_to_entry("faraday_fix_threshold_entry", s->faraday_fix_threshold);
      else
        put_string_to_entry("faraday_fix_threshold_entry", "");
    }
    polarimetry_settings_changed();
  } else {
    set_checked("polarimetry_checkbutton", FALSE);
  }

  set_checked("ers2_gain_fix_checkbutton", s->apply_ers2_gain_fix);

  if (s->export_is_checked) {
    set_checked("output_bytes_checkbutton", s->output_bytes);
    set_combo_box_item(get_widget_checked("scaling_method_combobox"), s->scaling_method);
    if (s->export_bands) {
      rb_select("rb_rgb", TRUE);
      if (s->truecolor_is_checked) {
        rb_select("rb_truecolor", TRUE);
      } else if (s->falsecolor_is_checked) {
        rb_select("rb_falsecolor", TRUE);
      } else {
        rb_select("rb_user_defined", TRUE);
        rb_select("rb_rgb", TRUE);
        put_string_to_comboboxentry("red_combo", s->red);
        put_string_to_comboboxentry("green_combo", s->green);
        put_string_to_comboboxentry("blue_combo", s->blue);
      }
    } else {
      // Without band export the combo boxes are set back to "-", so no earlier colour choice
      // remains in them.
      put_string_to_comboboxentry("red_combo", "-");
      put_string_to_comboboxentry("green_combo", "-");
      put_string_to_comboboxentry("blue_combo", "-");
      rb_select("rb_all", TRUE);
    }
    rgb_settings_changed();
  }

  if (s->geocode_is_checked) {
    set_checked("geocode_checkbutton", TRUE);
    set_combo_box_item(get_widget_checked("projection_option_menu"), s->projection);
    // Runs before the fields below are filled, so whatever it changes in them is replaced by the
    // record's values.
    geocode_options_changed();
    // Zone 33 is shown for a UTM projection, but with any other projection the entry is emptied.
    // Under UTM, 0 and -999999999 are shown as an empty entry too, not as numbers.
    if (s->projection != PROJ_UTM || s->zone == 0 || s->zone == -999999999)
      put_string_to_entry("utm_zone_entry", "");
    else
      put_int_to_entry("utm_zone_entry", s->zone);
    put_double_to_entry("central_meridian_entry", s->lon0);
    put_double_to_entry("latitude_of_origin_entry", s->lat0);
    put_double_to_entry("first_standard_parallel_entry", s->plat1);
    put_double_to_entry("second_standard_parallel_entry", s->plat2);
    put_double_to_entry("false_northing_entry", s->false_northing);
    put_double_to_entry("false_easting_entry", s->false_easting);
    set_checked("average_height_checkbutton", s->specified_height);
    if (s->specified_height)
      put_double_to_entry("average_height_entry", s->height);
    set_checked("pixel_size_checkbutton", s->specified_pixel_size);
    if (s->specified_pixel_size)
      put_double_to_entry("pixel_size_entry", s->pixel_size);
    set_combo_box_item(get_widget_checked("datum_option_menu"), s->datum);
    set_combo_box_item(get_widget_checked("resample_option_menu"), s->resample_method);
    put_string_to_entry("spheroid_entry", spheroid_string(s->spheroid));
    set_checked("force_checkbutton", s->geocode_force);
  }

  if (s->terrcorr_is_checked || s->geoloc_refine_is_checked) {
    set_checked("dem_checkbutton", TRUE);
    put_string_to_entry("dem_entry", s->dem_file);
    // One box and one file entry serve both uses of a DEM. If a record has both flags set, the
    // refinement button is the one selected.
    if (s->geoloc_refine_is_checked)
      rb_select("rb_geoloc_refine", TRUE);
    else
      rb_select("rb_terrcorr", TRUE);
    if (s->terrcorr_is_checked) {
      set_checked("tc_pixel_size_checkbutton", s->specified_tc_pixel_size);
      if (s->specified_tc_pixel_size)
        put_double_to_entry("tc_pixel_size_entry", s->tc_pixel_size);
      else
        put_string_to_entry("tc_pixel_size_entry", "");
      set_checked("tc_matching_checkbutton", !s->no_matching);
      if (s->no_matching) {
        put_double_to_entry("offset_x_entry", s->offset_x);
        put_double_to_entry("offset_y_entry", s->offset_y);
      } else {
        // The offsets are emptied while matching is on, since settings_get_from_gui reads them
        // only when it is off.
        put_string_to_entry("offset_x_entry", "");
        put_string_to_entry("offset_y_entry", "");
      }
      set_checked("interpolate_checkbutton", s->interp);
      set_checked("save_dem_checkbutton", s->generate_dem);
      set_checked("layover_mask_checkbutton", s->generate_layover_mask);
      set_checked("radiometric_checkbutton", s->do_radiometric);
      if (s->do_radiometric)
        set_checked("save_incid_angles_checkbutton", s->save_incid_angles);
      set_checked("interp_dem_holes_checkbutton", s->interp_dem_holes);
      set_checked("geoid_correct_checkbutton", s->geoid_correct);
    }
    if (s->auto_water_mask_is_checked || s->mask_file_is_checked) {
      set_checked("mask_checkbutton", TRUE);
      // Both buttons get their own flag, and the file name is written in either case; for the
      // automatic mask of a record from the panes it is empty.
      rb_select("rb_auto_water_mask", s->auto_water_mask_is_checked);
      rb_select("rb_mask_file", s->mask_file_is_checked);
      put_string_to_entry("mask_entry", s->mask_file);
    } else {
      set_checked("mask_checkbutton", FALSE);
    }
  } else {
    put_string_to_entry("dem_entry", "");
    set_checked("dem_checkbutton", FALSE);
  }

  // One radio group: selecting one clears the two others.
  if (s->keep_files == 2)
    rb_select("rb_keep_all", TRUE);
  else if (s->keep_files == 1)
    rb_select("rb_keep_temp", TRUE);
  else
    rb_select("rb_keep_none", TRUE);
}

// Returns 1 when nothing tested here differs. Only these fields and texts count: two records that
// differ elsewhere are still equal to this function. The geocoding options are compared through
// the text they produce, and the DEM names only under terrain correction, whose flags are known to
// match by then.
int settings_equal(const Settings *s1, const Settings *s2) {
  if (s1->data_type != s2->data_type || s1->output_db != s2->output_db ||
      s1->output_format != s2->output_format || s1->keep_files != s2->keep_files ||
      s1->terrcorr_is_checked != s2->terrcorr_is_checked ||
      s1->apply_metadata_fix != s2->apply_metadata_fix ||
      s1->apply_ers2_gain_fix != s2->apply_ers2_gain_fix)
    return 0;
  // The accessors return static buffers: copy each before the next call.
  if (std::string(settings_get_size_argument(s1)) != settings_get_size_argument(s2))
    return 0;
  if (std::string(settings_get_output_bytes_argument(s1)) !=
      settings_get_output_bytes_argument(s2))
    return 0;
  if (std::string(geocode_options_string(s1)) != geocode_options_string(s2))
    return 0;
  if (s1->terrcorr_is_checked && std::strcmp(s1->dem_file, s2->dem_file) != 0)
    return 0;
  return 1;
}

// A plain assignment is a full copy as long as the text fields are arrays inside the record; a
// pointer member would be shared by both records. The copy is released with settings_delete.
Settings *settings_copy(const Settings *s) {
  auto *copy = static_cast<Settings *>(g_malloc0(sizeof(Settings)));
  *copy = *s;
  return copy;
}

// Pairs with the g_malloc0 of settings_get_from_gui and settings_copy. A null record is accepted,
// as g_free ignores it.
void settings_delete(Settings *s) { g_free(s); }

void default_to_keep_temp(void) {
  rb_select("rb_keep_temp", TRUE);
  rb_select("rb_keep_none", FALSE);
  rb_select("rb_keep_all", FALSE);
}

// ---- DEM and mask bookkeeping of a batch ----------------------------------------------

namespace {

// A dot counts only after the last slash, so "/data.tif/dem" has no extension. Just the four
// spellings listed are accepted; ".Tif" is not.
bool has_geotiff_extension(const char *file) {
  const char *dot = std::strrchr(file, '.');
  const char *slash = std::strrchr(file, '/');
  if (!dot || (slash && slash > dot))
    return false;
  for (const char *ext : {".tif", ".tiff", ".TIF", ".TIFF"})
    if (std::strcmp(dot, ext) == 0)
      return true;
  return false;
}

// The file name without folder (either separator) and without its last
// extension.
std::string bare_name(const char *file) {
  // The folder goes first, so a dot in a folder name cannot be taken for the extension.
  // "/in/alps.v2.tif" becomes "alps.v2".
  std::string name = file;
  size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos)
    name.erase(0, sep + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.erase(dot);
  return name;
}

// Changes only the record: it puts in the name of the converted file and notes that the file is a
// generated one. With "/in/alps.tif", the output folder "/out" and the kind "dem", the name
// becomes "/out/geocoded_dem_alps.img". A second call finds the extension .img and changes
// nothing.
void update_generated(Settings *s, char *file, size_t size, int *generated,
                      const char *output_path, const char *kind) {
  if (!(s->terrcorr_is_checked || s->geoloc_refine_is_checked))
    return;
  if (!has_geotiff_extension(file))
    return;
  // Built completely before the copy below, because file is both the source of the bare name and
  // the place the result goes.
  const std::string converted =
      std::string(output_path ? output_path : "") + "/geocoded_" + kind + "_" + bare_name(file) + ".img";
  copy_text(file, size, converted.c_str());
  *generated = 1;
}

// The metadata file beside a converted DEM or mask.
std::string with_meta(const char *file) {
  // appendExt returns an allocated string. It is copied and released here, so callers have nothing
  // to free.
  char *m = appendExt(file, ".meta");
  std::string s = m;
  FREE(m);
  return s;
}

} // namespace

void settings_update_dem(Settings *s, const char *output_path) {
  update_generated(s, s->dem_file, sizeof s->dem_file, &s->dem_was_generated, output_path, "dem");
}

void settings_update_mask(Settings *s, const char *output_path) {
  update_generated(s, s->mask_file, sizeof s->mask_file, &s->mask_was_generated, output_path,
                   "mask");
}

void settings_delete_dem_and_mask(Settings *s) {
  if (s->keep_files != 0)
    return;
  // The flag decides, not the name. A DEM that was not a GeoTIFF is not flagged by
  // update_generated, so the user's own file stays. The data file and its .meta file go together,
  // and the mask below follows the same rule.
  if (s->dem_was_generated) {
    std::printf("Removing generated DEM: %s\n", s->dem_file);
    remove_file(s->dem_file);
    remove_file(with_meta(s->dem_file).c_str());
  }
  if (s->mask_was_generated) {
    std::printf("Removing generated MASK: %s\n", s->mask_file);
    remove_file(s->mask_file);
    remove_file(with_meta(s->mask_file).c_str());
  }
}

// ---- text accessors ------------------------------------------------------------------------

const char *settings_get_size_argument(const Settings *s) {
  // The size comes from the spin button at the time of the call; the record only says whether
  // scaling applies. A value of 1024 gives "-size 1024".
  static char buf[32];
  buf[0] = '\0';
  if (s->apply_scaling) {
    double value = gtk_spin_button_get_value(
        GTK_SPIN_BUTTON(get_widget_checked("longest_dimension_spinbutton")));
    std::snprintf(buf, sizeof buf, "-size %d", static_cast<int>(std::lround(value)));
  }
  return buf;
}

const char *settings_get_output_bytes_argument(const Settings *s) {
  static char buf[64];
  buf[0] = '\0';
  if (s->output_bytes) {
    // The stored method is an index into this table, so the order has to follow the items of the
    // scaling combo box. Index 2 gives "-byte truncate", and an index outside 0 to 3 falls back to
    // "-byte sigma".
    static const char *const methods[] = {"sigma", "minmax", "truncate", "histogram_equalize"};
    const int m = s->scaling_method;
    const char *method = m >= 0 && m < 4 ? methods[m] : "sigma";
    std::snprintf(buf, sizeof buf, "-byte %s", method);
  }
  return buf;
}

const char *settings_get_data_type_arg_string(const Settings *s) {
  // Adds the dash and, for decibel output, the extra word: a type string "sigma" would give
  // "-sigma -db". The result is overwritten by the next call.
  static char buf[64];
  std::snprintf(buf, sizeof buf, "-%s%s", settings_get_data_type_string(s),
                s->output_db ? " -db" : "");
  return buf;
}

const char *settings_get_db_string(const Settings *s) { return s->output_db ? "_db" : ""; }

const char *settings_get_latitude_argument(const Settings *) {
  static char buf[128];
  buf[0] = '\0';
  return buf;
}

const char *settings_get_apply_metadata_fix_argument(const Settings *s) {
  return s->apply_metadata_fix ? "-fix-meta-ypix" : "";
}

const char *settings_get_projection_abbrev(const Settings *s) {
  // Indexed directly by the projection value, so PROJ_UTM must be 0 and the entries must follow
  // the order of the enumeration. A value outside the range gives an empty string.
  static const char *const abbrevs[] = {"utm", "ps", "albers", "lamaz", "lamcc"};
  return s->projection >= PROJ_UTM && s->projection <= PROJ_LAMCC ? abbrevs[s->projection] : "";
}

const char *settings_get_geocode_options(const Settings *s) { return geocode_options_string(s); }
const char *settings_get_terrcorr_options(const Settings *) { return terrcorr_options_string(); }
int settings_get_run_geocode(const Settings *s) { return s->geocode_is_checked; }
int settings_get_run_terrcorr(const Settings *s) { return s->terrcorr_is_checked; }
int settings_get_run_export(const Settings *s) { return s->export_is_checked; }
int settings_get_run_import(const Settings *s) {
  return s->output_format != OUTPUT_FORMAT_QOR_INTERNAL;
}

// This is a range test, so it depends on the order of the format values: a format placed between
// JPEG and TIFF would count as a picture as well.
int settings_get_output_format_can_be_thumbnailed(const Settings *s) {
  // JPEG, PNG, PGM and TIFF are pictures a viewer can show.
  return s->output_format >= OUTPUT_FORMAT_JPEG && s->output_format <= OUTPUT_FORMAT_TIFF;
}

// A file that cannot be opened gives WGS84 rather than an error, so the caller cannot tell the two
// cases apart.
int get_datum_from_proj_file(const char *file, projection_type_t type) {
  FILE *fp = fopen_regular(file, "r");
  if (!fp)
    return WGS84_DATUM;
  int datum;
  // For polar stereographic files the datum is derived from the spheroid: Hughes gives the Hughes
  // datum and every other spheroid gives WGS84. The other projection types take the datum from the
  // file itself.
  if (type == POLAR_STEREOGRAPHIC)
    datum = get_spheroid(fp) == HUGHES_SPHEROID ? HUGHES_DATUM : WGS84_DATUM;
  else
    datum = get_datum(fp);
  std::fclose(fp);
  return datum;
}
