// The geocoding pane: its sensitivity rules, the option text that the
// settings comparison uses, the name tables and the pane's handlers.
#include "qor_convert_gui.h"

#include "qor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the geocoding widgets in step with the chosen projection and turns the settings into
// option text. One table says which numeric parameters a projection takes; geocode_options_changed
// uses it to switch entries on or off, geocode_options_string to pick the options it prints.
// Handlers for menu items store the choice in its menu first and then refresh, because the refresh
// reads its state back from the widgets. A loaded predefined projection overwrites the entries and
// disables them.
struct ParameterSet {
  bool zone, central_meridian, latitude_of_origin, first_parallel, second_parallel, false_ne;
};

// Which parameters a typed projection has, by ProjectionOptions.
const ParameterSet kParameters[] = {
    {true, false, false, false, false, false}, // UTM
    {false, true, false, true, false, true},   // polar stereographic
    {false, true, true, true, true, true},     // Albers
    {false, true, true, false, false, true},   // Lambert azimuthal
    {false, true, true, true, true, true},     // Lambert conformal conic
    {false, false, false, false, false, false}, // geographic
    {false, true, true, true, false, true},    // Mercator
    {false, true, true, false, false, true},   // equirectangular
};

// Valid indices are 0 to 7. Any other value, such as -1, gets the geographic row, whose flags are
// all false, so the table is not read out of bounds.
const ParameterSet &parameters_of(int projection) {
  if (projection < 0 || projection > 7)
    return kParameters[PROJ_GEO];
  return kParameters[projection];
}

void enable_pair(const char *stem, bool on) {
  const std::string entry = std::string(stem) + "_entry";
  const std::string label = std::string(stem) + "_label";
  enable_widget(entry.c_str(), on);
  enable_widget(label.c_str(), on);
}

// Sets all seven parameters, on or off, so none stays enabled from an earlier projection. The
// geographic row disables the lot; the text in the entries is left alone.
void enable_parameter_entries(const ParameterSet &p) {
  enable_pair("utm_zone", p.zone);
  enable_pair("central_meridian", p.central_meridian);
  enable_pair("latitude_of_origin", p.latitude_of_origin);
  enable_pair("first_standard_parallel", p.first_parallel);
  enable_pair("second_standard_parallel", p.second_parallel);
  enable_pair("false_northing", p.false_ne);
  enable_pair("false_easting", p.false_ne);
}

// The entries to blank before new values arrive. spheroid_entry is not among them and has to be
// cleared separately.
const char *const kParameterEntries[] = {
    "utm_zone_entry",          "central_meridian_entry",         "latitude_of_origin_entry",
    "first_standard_parallel_entry", "second_standard_parallel_entry", "false_northing_entry",
    "false_easting_entry"};

// NaN marks a parameter without a value and shows as a blank entry, for which
// geocode_options_string prints no option.
void put_parameter(const char *widget_name, double value) {
  if (std::isnan(value))
    put_string_to_entry(widget_name, "");
  else
    put_double_to_entry(widget_name, value);
}

// Translates the datum of a loaded projection into an item number of the datum menu. A datum
// without a case here, WGS84_DATUM included, selects WGS84.
int datum_menu_index(datum_type_t datum) {
  switch (datum) {
  case ED50_DATUM:
    return DATUM_ED50;
  case ITRF97_DATUM:
    return DATUM_ITRF97;
  case NAD27_DATUM:
    return DATUM_NAD27;
  case NAD83_DATUM:
    return DATUM_NAD83;
  case HUGHES_DATUM:
    return DATUM_HUGHES;
  case SAD69_DATUM:
    return DATUM_SAD69;
  default:
    return DATUM_WGS84;
  }
}

// Returns a literal, which the caller must not free. INTERNATIONAL1967_SPHEROID, the value
// geocode_options_changed starts from, has no case and takes the default branch.
const char *spheroid_text(spheroid_type_t spheroid) {
  switch (spheroid) {
  case WGS84_SPHEROID:
    return "WGS84";
  case HUGHES_SPHEROID:
    return "HUGHES";
  case GRS1967_SPHEROID:
    return "GRS1967";
  case GRS1980_SPHEROID:
    return "GRS1980";
  case INTERNATIONAL1924_SPHEROID:
    return "INTERNATIONAL1924";
  default:
    return "";
  }
}

// Fills the entries from a loaded predefined projection.
void show_predefined(int p, const project_parameters_t *pps) {
  // Each case writes what its projection supplies and leaves the other entries untouched, so the
  // caller must blank them first. PROJ_MER, for example, fills three of the seven, and the other
  // four stay blank.
  switch (p) {
  case PROJ_PS:
    put_parameter("central_meridian_entry", pps->ps.slon);
    put_parameter("first_standard_parallel_entry", pps->ps.slat);
    put_parameter("false_easting_entry", pps->ps.false_easting);
    put_parameter("false_northing_entry", pps->ps.false_northing);
    break;
  case PROJ_ALBERS:
    put_parameter("first_standard_parallel_entry", pps->albers.std_parallel1);
    put_parameter("second_standard_parallel_entry", pps->albers.std_parallel2);
    put_parameter("central_meridian_entry", pps->albers.center_meridian);
    put_parameter("latitude_of_origin_entry", pps->albers.orig_latitude);
    break;
  case PROJ_LAMAZ:
    put_parameter("central_meridian_entry", pps->lamaz.center_lon);
    put_parameter("latitude_of_origin_entry", pps->lamaz.center_lat);
    break;
  case PROJ_LAMCC:
    put_parameter("first_standard_parallel_entry", pps->lamcc.plat1);
    put_parameter("second_standard_parallel_entry", pps->lamcc.plat2);
    put_parameter("central_meridian_entry", pps->lamcc.lon0);
    put_parameter("latitude_of_origin_entry", pps->lamcc.lat0);
    break;
  case PROJ_MER:
    put_parameter("first_standard_parallel_entry", pps->mer.standard_parallel);
    put_parameter("central_meridian_entry", pps->mer.central_meridian);
    put_parameter("latitude_of_origin_entry", pps->mer.orig_latitude);
    break;
  case PROJ_EQR:
    put_parameter("central_meridian_entry", pps->eqr.central_meridian);
    put_parameter("latitude_of_origin_entry", pps->eqr.orig_latitude);
    break;
  default:
    break;
  }
}

// Blank means zero characters: a typed 0 or a single space counts as filled.
bool entry_is_empty(const char *widget_name) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(get_widget_checked(widget_name)));
  return !text || !*text;
}

} // namespace

// Takes no arguments because it reads the check buttons and menus itself. With geocoding off it
// disables the pane and stops, keeping the typed values. Otherwise the parameters follow one of
// three cases: geographic with none, a loaded predefined projection, or values typed by the user.
void geocode_options_changed(void) {
  if (!get_checked("geocode_checkbutton")) {
    enable_widget("vbox_geocode", FALSE);
    enable_widget("geocode_tab_label", FALSE);
    update_summary();
    return;
  }
  enable_widget("vbox_geocode", TRUE);
  enable_widget("geocode_tab_label", TRUE);

  const int p = get_combo_box_item(get_widget_checked("projection_option_menu"));
  const int d = get_combo_box_item(get_widget_checked("predefined_projection_option_menu"));
  const char *unit = " meters";

  if (p == PROJ_GEO) {
    unit = " degrees";
    enable_widget("datum_hbox", FALSE);
    enable_parameter_entries(parameters_of(PROJ_GEO));
    set_checked("average_height_checkbutton", FALSE);
    enable_widget("average_height_checkbutton", FALSE);
    enable_widget("hbox_average_height", FALSE);
  } else {
    int datum = WGS84_DATUM, spheroid = INTERNATIONAL1967_SPHEROID;
    project_parameters_t *pps = nullptr;
    // A d below 1 means that no predefined projection is chosen. If the loader returns null, the
    // user gets the same editable entries as without one.
    if (d >= 1 && p != PROJ_UTM)
      pps = load_selected_predefined_projection_parameters(p, &datum, &spheroid);
    if (!pps) {
      enable_parameter_entries(parameters_of(p));
      enable_widget("datum_hbox", TRUE);
    } else {
      // Without this step a second parallel left from Albers would remain beside the values of a
      // Mercator projection, which show_predefined does not write there.
      for (const char *w : kParameterEntries)
        put_string_to_entry(w, "");
      put_string_to_entry("spheroid_entry", "");
      set_combo_box_item(get_widget_checked("datum_option_menu"),
                         datum_menu_index(static_cast<datum_type_t>(datum)));
      put_string_to_entry("spheroid_entry", spheroid_text(static_cast<spheroid_type_t>(spheroid)));
      show_predefined(p, pps);
      g_free(pps);
      // The loaded numbers stay readable but cannot be edited. geocode_options_string tests the
      // projection and the text, not the sensitivity, so they still reach the options.
      enable_parameter_entries(parameters_of(PROJ_GEO));
      enable_widget("datum_hbox", FALSE);
    }
    if (get_checked("dem_checkbutton") && get_checked("rb_terrcorr")) {
      // The DEM gives the heights.
      set_checked("average_height_checkbutton", FALSE);
      enable_widget("average_height_checkbutton", FALSE);
      enable_widget("hbox_average_height", FALSE);
    } else {
      enable_widget("average_height_checkbutton", TRUE);
      enable_widget("hbox_average_height", get_checked("average_height_checkbutton"));
    }
  }

  set_predefined_projections(p);
  show_widget("table_utm_projection_options", p == PROJ_UTM);
  show_widget("table_nonutm_projection_options", p != PROJ_UTM);
  enable_widget("projection_option_menu", TRUE);
  // The same two projections are excluded from loading predefined parameters above, so the menu is
  // enabled just where its choice has an effect.
  enable_widget("predefined_projection_option_menu", p != PROJ_UTM && p != PROJ_GEO);
  enable_widget("pixel_size_checkbutton", TRUE);
  enable_widget("hbox_pixel_size", get_checked("pixel_size_checkbutton"));
  put_string_to_label("geocode_pixel_size_label", unit);
  enable_widget("resample_hbox", TRUE);
  enable_widget("force_checkbutton", TRUE);
  for (const char *w : {"false_northing_entry", "false_northing_label", "false_easting_entry",
                        "false_easting_label"})
    show_widget(w, FALSE);
  update_summary();
}

const char *geocode_options_string(const Settings *s) {
  static char buf[1024];
  buf[0] = '\0';
  if (!s->geocode_is_checked)
    return buf;
  // Must keep the order of kParameters. A new projection needs a row there, a name here, and a
  // higher upper bound both below and in parameters_of.
  static const char *const names[] = {"utm", "ps",         "albers", "lamaz",
                                      "lamcc", "geographic", "mer",    "eqr"};
  std::string text = "--projection ";
  text += (s->projection >= 0 && s->projection <= 7) ? names[s->projection] : "utm";
  char piece[256];
  // %f keeps six decimals, so 1.0000001 and 1.0000002 give the same text and compare as equal.
  auto append = [&](const char *format, double value) {
    std::snprintf(piece, sizeof piece, format, value);
    text += piece;
  };
  const ParameterSet &p = parameters_of(s->projection);
  if (s->projection == PROJ_UTM && !entry_is_empty("utm_zone_entry")) {
    std::snprintf(piece, sizeof piece, " --zone %d ", s->zone);
    text += piece;
  }
  if (p.central_meridian && !entry_is_empty("central_meridian_entry"))
    append(" --central-meridian %f ", s->lon0);
  if (p.latitude_of_origin && !entry_is_empty("latitude_of_origin_entry"))
    append(" --latitude-of-origin %f ", s->lat0);
  if (p.first_parallel && !entry_is_empty("first_standard_parallel_entry"))
    append(" --first-standard-parallel %f ", s->plat1);
  if (p.second_parallel && !entry_is_empty("second_standard_parallel_entry"))
    append(" --second-standard-parallel %f ", s->plat2);
  // The sign of the first parallel picks the pole: -71 gives south, while 70 and 0 give north.
  if (s->projection == PROJ_PS)
    text += s->plat1 < 0 ? " --south-pole" : " --north-pole";
  if (s->specified_height)
    append(" --height %f ", s->height);
  if (s->specified_pixel_size)
    append(" --pixel-size %f ", s->pixel_size);
  text += std::string(" --datum ") + datum_string(s->datum) + " ";
  text += std::string(" --resample-method ") + resample_method_string(s->resample_method) + " ";
  if (s->geocode_force)
    text += " --force ";
  // Text beyond 1023 characters is cut off; the buffer still ends with a null byte.
  g_strlcpy(buf, text.c_str(), sizeof buf);
  return buf;
}

// ---- handlers --------------------------------------------------------------------------------

namespace {

// The projection menu must already hold the new choice, since the refresh reads it. The spheroid
// is blanked first because the refresh may write one for a predefined projection, and the opposite
// order would wipe it.
void projection_chosen() {
  put_string_to_entry("spheroid_entry", "");
  geocode_options_changed();
}

} // namespace

// Of the projection items, this one alone also sets the datum. It does so before
// projection_chosen, so the refresh runs with WGS84 in place.
SIGNAL_CALLBACK void on_universal_transverse_mercator_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  set_combo_box_item(get_widget_checked("datum_option_menu"), DATUM_WGS84);
  projection_chosen();
}
SIGNAL_CALLBACK void on_polar_stereographic_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_albers_conical_equal_area_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_lambert_azimuthal_equal_area_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_lambert_conformal_conic_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_geographic_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_mercator_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}
SIGNAL_CALLBACK void on_equirectangular_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "projection_option_menu");
  projection_chosen();
}

// Parameters typed for one projection do not carry over to the next, so they are blanked before
// the refresh, which may fill them again from a predefined projection. With geocoding off they are
// kept.
SIGNAL_CALLBACK void on_projection_option_menu_changed(GtkWidget *, gpointer) {
  if (!get_checked("geocode_checkbutton"))
    return;
  for (const char *w : kParameterEntries)
    put_string_to_entry(w, "");
  geocode_options_changed();
}

// Expands to a whole function definition, so its uses take no semicolon. One body suits these
// signals because the refresh looks at the widgets, not at the signal's arguments.
#define GEOCODE_HANDLER(name)                                                                      \
  SIGNAL_CALLBACK void name(GtkWidget *, gpointer) { geocode_options_changed(); }
GEOCODE_HANDLER(on_geocode_checkbutton_toggled)
GEOCODE_HANDLER(on_height_checkbutton_toggled)
GEOCODE_HANDLER(on_pixel_size_checkbutton_toggled)
GEOCODE_HANDLER(on_predefined_projection_option_menu_changed)

#define MENU_ITEM_HANDLER(name, option_menu)                                                       \
  SIGNAL_CALLBACK void name(GtkWidget *item, gpointer) {                                           \
    select_activated_item(item, option_menu);                                                      \
    geocode_options_changed();                                                                     \
  }
MENU_ITEM_HANDLER(on_wgs84_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_nad27_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_nad83_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_hughes_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_itrf97_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_ed50_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_sad69_activate, "datum_option_menu")
MENU_ITEM_HANDLER(on_nearest_neighbor_activate, "resample_option_menu")
MENU_ITEM_HANDLER(on_bilinear_activate, "resample_option_menu")
MENU_ITEM_HANDLER(on_bicubic_activate, "resample_option_menu")
#undef MENU_ITEM_HANDLER
#undef GEOCODE_HANDLER
