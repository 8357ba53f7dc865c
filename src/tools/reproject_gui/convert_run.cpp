// The window's conversion run: reads both panes and converts the source
// view's point list into the target view.

#include "reproject_gui.h"

#include "point_convert.h"
#include "qor.h"

#include <string>

// Converts the points typed in one pane of the window and shows the results in the other. Each
// pane's widgets share a prefix, "source" or "target", so the same code serves both directions: a
// button handler passes the two prefixes to execute(), which reads both projections, starts a
// converter and goes through the text line by line. All state lives in the widgets, so each run
// reads the settings afresh. A widget name missing from the Glade file ends in an error.
GtkWidget *get_widget_checked2(int is_source, const char *name) {
  const std::string id = std::string(is_source ? "source" : "target") + "_" + name;
  GtkWidget *w = glade_xml_get_widget(glade_xml, id.c_str());
  if (!w)
    qorPrintError("get_widget_checked2() failed: The widget %s was not found.\n", id.c_str());
  return w;
}

namespace {

std::string pane_id(const char *pane, const char *name) {
  return std::string(pane) + "_" + name;
}

double entry_value(const char *pane, const char *name) {
  return get_double_from_entry(pane_id(pane, name).c_str());
}

} // namespace

// Fills the three results from the widgets of one pane. The parameters are cleared first, so
// fields that the chosen projection does not set are zero.
void get_projection_info(project_parameters_t *pps, projection_type_t *proj_type,
                         datum_type_t *datum, const char *pane) {
  *pps = project_parameters_t{};
  // The menu position is compared with the RG_ constants directly, so the order of the menu
  // entries has to follow them.
  const int item =
      get_combo_box_item(get_widget_checked(pane_id(pane, "projection_option_menu").c_str()));
  switch (item) {
  case RG_UTM: {
    *proj_type = UNIVERSAL_TRANSVERSE_MERCATOR;
    proj_utm &u = pps->utm;
    u.zone = get_int_from_entry(pane_id(pane, "utm_zone_entry").c_str());
    // A typed zone is a northern one.
    u.false_easting = 500000.0;
    u.false_northing = 0.0;
    u.scale_factor = 0.9996;
    u.lat0 = 0.0;
    // This is the central meridian of a zone six degrees wide: zone 1 gives -177, zone 33 gives 32
    // * 6 - 177 = 15.
    u.lon0 = (u.zone - 1) * 6.0 - 177.0;
    break;
  }
  case RG_PS:
    *proj_type = POLAR_STEREOGRAPHIC;
    pps->ps.slat = entry_value(pane, "first_standard_parallel_entry");
    pps->ps.slon = entry_value(pane, "central_meridian_entry");
    // The sign of the standard parallel selects the pole: 70 means north, -71 south.
    pps->ps.is_north_pole = pps->ps.slat > 0 ? 1 : 0;
    break;
  case RG_ALBERS:
    *proj_type = ALBERS_EQUAL_AREA;
    pps->albers.std_parallel1 = entry_value(pane, "first_standard_parallel_entry");
    pps->albers.std_parallel2 = entry_value(pane, "second_standard_parallel_entry");
    pps->albers.center_meridian = entry_value(pane, "central_meridian_entry");
    pps->albers.orig_latitude = entry_value(pane, "latitude_of_origin_entry");
    break;
  case RG_LAMAZ:
    *proj_type = LAMBERT_AZIMUTHAL_EQUAL_AREA;
    pps->lamaz.center_lon = entry_value(pane, "central_meridian_entry");
    pps->lamaz.center_lat = entry_value(pane, "latitude_of_origin_entry");
    break;
  case RG_LAMCC:
    *proj_type = LAMBERT_CONFORMAL_CONIC;
    pps->lamcc.plat1 = entry_value(pane, "first_standard_parallel_entry");
    pps->lamcc.plat2 = entry_value(pane, "second_standard_parallel_entry");
    pps->lamcc.lon0 = entry_value(pane, "central_meridian_entry");
    pps->lamcc.lat0 = entry_value(pane, "latitude_of_origin_entry");
    pps->lamcc.scale_factor = 1.0;
    break;
  case RG_LATLON:
    *proj_type = LAT_LONG_PSEUDO_PROJECTION;
    break;
  default:
    qorPrintError("Impossible.\n");
  }
  // The cases follow the order of the datum menu. Position 0 has no case of its own and falls to
  // the default, WGS84.
  switch (get_combo_box_item(get_widget_checked(pane_id(pane, "datum_option_menu").c_str()))) {
  case 1:
    *datum = NAD27_DATUM;
    break;
  case 2:
    *datum = NAD83_DATUM;
    break;
  case 3:
    *datum = HUGHES_DATUM;
    break;
  case 4:
    *datum = ITRF97_DATUM;
    break;
  case 5:
    *datum = ED50_DATUM;
    break;
  case 6:
    *datum = SAD69_DATUM;
    break;
  default:
    *datum = WGS84_DATUM;
    break;
  }
}

// Both panes are read and the converter is begun before the target text is cleared.
void execute(const char *from, const char *to) {
  point_projection source{}, target{};
  get_projection_info(&source.params, &source.type, &source.datum, from);
  get_projection_info(&target.params, &target.type, &target.datum, to);
  point_convert::PointConverter converter;
  converter.begin(source, target);

  const std::string out = pane_id(to, "textview");
  // Cleared before the source is examined, so an empty source also leaves an empty target instead
  // of old results.
  put_text_in_textview(out.c_str(), "");
  GtkTextBuffer *in = gtk_text_view_get_buffer(
      GTK_TEXT_VIEW(get_widget_checked(pane_id(from, "textview").c_str())));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(in, &start, &end);
  // The returned text belongs to the caller, so it is copied and then released with g_free().
  gchar *raw = gtk_text_buffer_get_text(in, &start, &end, FALSE);
  std::string text = raw ? raw : "";
  g_free(raw);
  // Without this, line breaks after the last point would count as further lines and add blank ones
  // to the result.
  while (!text.empty() && g_ascii_isspace(text.back()))
    text.pop_back();
  if (text.empty())
    return;

  std::string result;
  size_t pos = 0;
  int n = 0;
  // The last line has no line break, so the end of the text stands in for it. For "a\nb" the first
  // pass sets pos to 2, the second to 4, which is beyond the size of 3 and ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos)
      nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++n;
    double a = 0, b = 0, c = 0;
    // A line of 254 characters is still parsed. The note takes the place of the line, so later
    // results do not move up.
    if (line.size() > 254) {
      result += "Lengthy line " + std::to_string(n) + " ignored.\n";
    } else if (line.empty()) {
      result += "\n";
    } else if (!point_convert::parse_point_line(line.c_str(), &a, &b, &c)) {
      result += "Invalid line " + std::to_string(n) + " ignored.\n";
    } else {
      // Reset for each point, so a zone reported for one line is not taken for the next. When
      // points lie in several zones, the target's entry ends up with the last one reported.
      int zone = 0;
      result += converter.convert(a, b, c, &zone);
      if (zone)
        put_int_to_entry(pane_id(to, "utm_zone_entry").c_str(), zone);
    }
  }
  // The view is filled once, after the loop, from the collected text.
  put_text_in_textview(out.c_str(), result.c_str());
}

void forward(void) {
  execute("source", "target");
}
// Uses the second pane as input, so it overwrites the text of the source pane.
void backward(void) {
  execute("target", "source");
}

SIGNAL_CALLBACK void on_forward_button_clicked(GtkWidget *, gpointer) {
  forward();
}
SIGNAL_CALLBACK void on_backward_button_clicked(GtkWidget *, gpointer) {
  backward();
}
