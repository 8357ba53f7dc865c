// The settings summary, the log window and help.
#include "qor_convert_gui.h"

#include "cla.h"
#include "qor.h"

#include <gdk/gdkkeysyms.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Size of the buffer in get_summary_text, including the terminator: longer summaries are cut to
// 1023 bytes.
constexpr size_t kSummarySize = 1024;

std::string printf_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a string of exactly the needed length by running vsnprintf twice, first to measure
// and then to write. A formatting error gives a negative length and so an empty string.
std::string printf_string(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it works on a copy and leaves args intact for
  // the second pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // n does not count the terminator. The second pass is given size() + 1 bytes, so its terminator
  // lands on the one the string already keeps.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0)
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

// The part of an entry's text after its last backslash or slash.
std::string after_last_separator(const char *text) {
  const char *sep = std::strrchr(text, '\\');
  const char *slash = std::strrchr(text, '/');
  // Takes whichever separator comes later, so mixed paths work: in "C:\data/dem.img" the slash
  // follows the backslash and the result is "dem.img". Text without a separator is returned whole,
  // and text ending in one gives an empty string.
  if (!sep || (slash && slash > sep))
    sep = slash;
  return sep ? sep + 1 : text;
}

// Copies an entry's text into a std::string and releases the original. Null becomes an empty
// string, so callers need only test empty().
std::string entry_text(const char *widget_name) {
  char *text = get_string_from_entry(widget_name);
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

// The names are indexed by data type, so their order must follow the INPUT_TYPE values from sigma
// to power. A value outside that range reads as "Amplitude".
const char *data_type_name(int data_type) {
  static const char *const names[] = {"Sigma", "Beta", "Gamma", "Amplitude", "Power"};
  return data_type >= INPUT_TYPE_SIGMA && data_type <= INPUT_TYPE_POWER ? names[data_type]
                                                                        : "Amplitude";
}

// Builds the text section by section: input, polarimetry, terrain correction, geocoding, export.
// Most of it comes from s, but the input formats and the DEM and mask names are read straight from
// the widgets, so the interface must be loaded.
std::string summary_of(const Settings *s) {
  std::string text;

  const std::string formats = get_string_from_label("input_formats_label");
  // A comma in the label is taken as a sign of several formats and selects the plural heading.
  text = formats.find(',') != std::string::npos ? "Formats: " : "Format: ";
  // Keeps what follows the first colon and skips one blank after it: "Input data format: UAVSAR"
  // gives "UAVSAR". A label without a colon is used whole.
  size_t colon = formats.find(':');
  if (colon == std::string::npos) {
    text += formats;
  } else {
    size_t start = colon + 1;
    if (start < formats.size() && formats[start] == ' ')
      ++start;
    text += formats.substr(start);
  }

  text += "  \nData type: ";
  // The whole label has to match, so this branch applies only when UAVSAR is the sole format
  // listed.
  if (formats == "Input data format: UAVSAR") {
    text += s->data_type == INPUT_TYPE_GAMMA ? "Gamma" : "Gamma (UAVSAR data will be Gamma)";
  } else {
    text += data_type_name(s->data_type);
    if (s->output_db)
      text += " (dB)";
  }
  // Types above power count as amplitude, in line with the fallback in data_type_name. The ERS2
  // remark is left out for amplitude data.
  const bool amplitude = s->data_type == INPUT_TYPE_AMP || s->data_type > INPUT_TYPE_POWER;
  if (!amplitude && !s->apply_ers2_gain_fix)
    text += "\n  (no ERS2 gain correction)";

  // The section also appears when only the Faraday correction is on. The decomposition is then 0
  // and reads "(no decomposition)", as does a value outside 0 to 6.
  if (s->polarimetric_decomp_setting || s->do_faraday_fix) {
    static const char *const names[] = {"(no decomposition)", "(Pauli)",
                                        "(Sinclair)",         "(Cloude Pottier 8)",
                                        "(Cloude Pottier 16)", "(Entropy,Anisotropy,Alpha)",
                                        "(Freeman Durden)"};
    int d = s->polarimetric_decomp_setting;
    text += "\nPolarimetry: Yes ";
    text += (d >= 0 && d <= 6) ? names[d] : names[0];
    if (s->do_faraday_fix) {
      text += s->faraday_fix_global_avg ? "\n   FR Corr. w/ Global Avg" : "\n   FR Corr. w/ Local Avg";
      // A threshold of 2.5 prints as "2.5 degrees" and exactly 1.0 as "1.0 degree". Zero or less
      // is reported as no threshold.
      if (s->faraday_fix_threshold > 0)
        text += printf_string("\n     Threshold: %.1f degree%s", s->faraday_fix_threshold,
                              s->faraday_fix_threshold == 1.0 ? "" : "s");
      else
        text += "\n     No threshold";
    }
  }

  // Terrain correction and geolocation refinement share this section. If both are set, the heading
  // names terrain correction.
  if (s->terrcorr_is_checked || s->geoloc_refine_is_checked) {
    text += s->terrcorr_is_checked ? "\nTerrain Correction: Yes" : "\nRefine Geolocation: Yes";
    if (s->do_radiometric) {
      text += "\n   Geometric & Radiometric correction";
      if (s->save_incid_angles)
        text += "\n      Saving Incidence Angles";
    } else {
      text += "\n   Geometric correction only";
    }
    const std::string dem = entry_text("dem_entry");
    // Only the file name is shown, not its folder, which keeps the line short.
    text += dem.empty() ? "\n   DEM: <none>" : "\n   DEM: " + after_last_separator(dem.c_str());
    if (s->interp_dem_holes)
      text += "\n   Fill DEM Holes: Yes";
    text += std::string("\n   Geoid Correction: ") + (s->geoid_correct ? "Yes" : "No");
    // Co-registration, pixel size and layover interpolation are listed for terrain correction
    // only, not for a mere refinement.
    if (s->terrcorr_is_checked) {
      if (s->no_matching) {
        text += "\n   Skip co-registration";
        // The offsets appear as soon as one of them is not zero, and then both are printed.
        if (s->offset_x != 0 || s->offset_y != 0)
          text += printf_string("\n     (offsets: %.2f,%.2f m)", s->offset_x, s->offset_y);
      }
      if (s->specified_tc_pixel_size)
        text += printf_string("\n   Pixel Size: %.2f m", s->tc_pixel_size);
      text += std::string("\n   Interpolate Layover: ") + (s->interp ? "Yes" : "No");
    }
    // A mask file takes precedence: the automatic mask is mentioned only when no mask file is
    // chosen.
    if (s->mask_file_is_checked) {
      const std::string mask = entry_text("mask_entry");
      text += mask.empty() ? "\n   Mask: <none>" : "\n   Mask: " + after_last_separator(mask.c_str());
    } else if (s->auto_water_mask_is_checked) {
      text += "\n   Automatic Mask";
    }
    if (s->generate_dem && s->generate_layover_mask)
      text += "\n   Save DEM & Layover Mask";
    else if (s->generate_dem)
      text += "\n   Save DEM";
    else if (s->generate_layover_mask)
      text += "\n   Save Layover Mask";
  } else {
    text += "\nTerrain Correction: No";
  }

  text += "\nGeocoding: ";
  if (!s->geocode_is_checked) {
    text += "<none>\n";
  } else {
    switch (s->projection) {
    case PROJ_UTM:
      // Zone 0 stands for "not given" and is shown as taken from the metadata.
      text += s->zone != 0 ? printf_string("UTM\n   Zone: %d\n", s->zone)
                           : std::string("UTM\n   Zone: <from metadata>\n");
      break;
    case PROJ_PS:
      // Polar stereographic shows plat1 as the latitude of its centre, whereas the other
      // projections that print a centre use lat0.
      text += printf_string("Polar Stereo\n   Center: (%.2f, %.2f)\n", s->plat1, s->lon0);
      break;
    case PROJ_ALBERS:
      text += printf_string("Albers Conical Equal Area\n   Center: (%.2f, %.2f)\n   Standard "
                            "Parallels: (%.2f, %.2f)\n",
                            s->lat0, s->lon0, s->plat1, s->plat2);
      break;
    case PROJ_LAMAZ:
      text += printf_string("Lambert Azimuthal Equal Area\n   Center: (%.2f, %.2f)\n", s->lat0,
                            s->lon0);
      break;
    case PROJ_LAMCC:
      text += printf_string("Lambert Conformal Conic\n   Center: (%.2f, %.2f)\n   Standard "
                            "Parallels: (%.2f, %.2f)\n",
                            s->lat0, s->lon0, s->plat1, s->plat2);
      break;
    case PROJ_GEO:
      text += "Geographic (Lat/Lon)\n";
      break;
    default:
      break;
    }
    if (s->specified_height)
      text += printf_string("   Height: %.2f\n", s->height);
    // Printed with %g because the unit varies: 0.0001 degrees would show as 0.00 with two
    // decimals, while 12.5 metres still prints as 12.5.
    if (s->specified_pixel_size)
      text += printf_string("   Pixel Size: %g %s\n", s->pixel_size,
                            s->projection == PROJ_GEO ? "deg" : "m");
    // The datum line is left out for geographic output. For the Hughes datum the words "Reference
    // Spheroid" are added after its name.
    if (s->projection != PROJ_GEO)
      text += printf_string("   Datum: %s%s\n", datum_string(s->datum),
                            s->datum == DATUM_HUGHES ? " Reference Spheroid" : "");
    text += printf_string("   Resampling Method: %s\n", resample_method_string(s->resample_method));
  }

  text += "Export: ";
  if (!s->export_is_checked) {
    text += "<none>\n";
  } else {
    static const char *const formats_names[] = {"JPEG", "PNG", "PGM", "TIFF", "GeoTIFF", "POLSARPRO"};
    // The test starts at 1 because index 0 and values out of range both give "JPEG". The scaling
    // method below does the same with "Sigma".
    text += (s->output_format >= 1 && s->output_format <= 5) ? formats_names[s->output_format]
                                                              : "JPEG";
    if (s->output_bytes) {
      static const char *const methods[] = {"Sigma", "MinMax", "Truncate", "Histogram Equalize"};
      text += " (byte)\n   Scaling Method: ";
      text += (s->scaling_method >= 1 && s->scaling_method <= 3) ? methods[s->scaling_method]
                                                                  : "Sigma";
    } else {
      text += " (float)";
    }
    if (s->export_bands) {
      // True colour is tested before false colour, and single bands are listed only when neither
      // is set. An empty band name prints as a dash: "HH", "HV" and "" give "HH,HV,-".
      if (s->truecolor_is_checked)
        text += "\n   RGB Banding: True Color\n";
      else if (s->falsecolor_is_checked)
        text += "\n   RGB Banding: False Color\n";
      else
        text += printf_string("\n   RGB Banding: %s,%s,%s\n", *s->red ? s->red : "-",
                              *s->green ? s->green : "-", *s->blue ? s->blue : "-");
    } else {
      // Indexed by the decomposition setting. The empty entries add no banding line, and the range
      // test below keeps other values out of the table.
      static const char *const banding[] = {
          "", "\n   RGB Banding: Pauli\n", "\n   RGB Banding: Sinclair\n",
          "\n   RGB Banding: Cloude-Pottier (8)\n", "\n   RGB Banding: Cloude-Pottier (16)\n", "",
          "\n   RGB Banding: Freeman/Durden\n"};
      const int d = s->polarimetric_decomp_setting;
      if (d >= POLARIMETRY_NONE && d <= POLARIMETRY_FREEMAN_DURDEN)
        text += banding[d];
    }
  }
  return text;
}

} // namespace

// Reads the current settings from the widgets and returns their summary. The text lives in a
// static buffer: the caller must not free it, and the next call overwrites it.
const char *get_summary_text(void) {
  static char buf[kSummarySize];
  Settings *s = settings_get_from_gui();
  const std::string text = summary_of(s);
  settings_delete(s);
  g_strlcpy(buf, text.c_str(), sizeof buf);
  return buf;
}

// Refreshes the summary on screen from the present widget states, so a handler that changes a
// setting can call it without passing anything.
SIGNAL_CALLBACK void update_summary(void) {
  put_string_to_label("summary_label", get_summary_text());
}

// ---- log window ------------------------------------------------------------------------------

void show_log(const char *log_text, const char *data_file) {
  put_text_in_textview("log_text", log_text);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_widget_checked("log_text")));
  GtkTextIter start, end;
  GtkTextTagTable *tags = gtk_text_buffer_get_tag_table(buffer);
  // The tag stays in the buffer's tag table between calls, and a tag name may be registered only
  // once. It is therefore created on the first call and found again later.
  if (!gtk_text_tag_table_lookup(tags, "mono"))
    gtk_text_buffer_create_tag(buffer, "mono", "font", "Courier", nullptr);
  // The text was replaced above, so the tag has to be applied to the new contents from start to
  // end on each call.
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_apply_tag_by_name(buffer, "mono", &start, &end);

  const std::string title = std::string("Processing Log For: ") + (data_file ? data_file : "");
  put_string_to_label("log_label", title.c_str());
  GtkWidget *dialog = get_widget_checked("log_dialog");
  gtk_widget_show(dialog);
  // Showing a window that is already open does not bring it forward; presenting it does.
  gtk_window_present(GTK_WINDOW(dialog));
}

void log_hide(void) { gtk_widget_hide(get_widget_checked("log_dialog")); }

SIGNAL_CALLBACK void on_log_dialog_ok_button_clicked(GtkWidget *, gpointer) { log_hide(); }

SIGNAL_CALLBACK gboolean on_log_dialog_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  log_hide();
  // TRUE stops GTK's default answer to a close request, which would destroy the window. It is only
  // hidden, so show_log can show the same dialog again.
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_log_dialog_destroy_event(GtkWidget *, GdkEvent *, gpointer) {
  log_hide();
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_log_dialog_destroy(GtkWidget *, gpointer) {
  log_hide();
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_log_dialog_key_press_event(GtkWidget *, GdkEventKey *event, gpointer) {
  // Return closes the dialog and the event ends here. For other keys FALSE lets GTK go on handling
  // them, so scrolling and the like still work.
  if (event->keyval == GDK_Return) {
    log_hide();
    return TRUE;
  }
  return FALSE;
}

// ---- help --------------------------------------------------------------------------------------

void help_hide(void) { gtk_widget_hide(get_widget_checked("help_dialog")); }

// Opens the manual from the doc folder of the share directory. Both the opener and the manual have
// to be present; otherwise a message appears and nothing is started.
SIGNAL_CALLBACK void on_help_button_clicked(GtkWidget *, gpointer) {
  const std::string folder = std::string(get_qor_share_dir()) + "/doc/";
  const std::string manual = folder + "quorvane_manual.pdf";
  // The desktop's opener starts whatever program the user associates with
  // PDF files.
  char *viewer = find_in_path("xdg-open");
  if (viewer)
    std::printf("Found PDF Viewer: %s\n", viewer);
  if (!viewer || !fileExists(manual.c_str())) {
    message_box("Couldn't find path to a PDF Viewer!");
    g_free(viewer);
    return;
  }
  // The program and the manual's path are separate list elements, so no quoting is done here for
  // blanks in the path.
  qor_run_argv({viewer, manual}, 0);
  g_free(viewer);
}

SIGNAL_CALLBACK void on_help_dialog_ok_button_clicked(GtkWidget *, gpointer) { help_hide(); }

SIGNAL_CALLBACK gboolean on_help_dialog_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  help_hide();
  // As with the log window, TRUE keeps the dialog from being destroyed, so it stays available for
  // later use.
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_help_dialog_destroy_event(GtkWidget *, GdkEvent *, gpointer) {
  help_hide();
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_help_dialog_destroy(GtkWidget *, gpointer) {
  help_hide();
  return TRUE;
}

SIGNAL_CALLBACK gboolean on_help_dialog_key_press_event(GtkWidget *, GdkEventKey *event,
                                                        gpointer) {
  if (event->keyval == GDK_Return) {
    help_hide();
    return TRUE;
  }
  return FALSE;
}

// Doubles each backslash and copies other characters unchanged: the 6 characters of C:\tmp become
// the 7 of C:\\tmp. Null gives an empty string. The result is a new copy that the caller has to
// release.
char *escapify(const char *s) {
  std::string out;
  for (const char *p = s ? s : ""; *p; ++p) {
    out += *p;
    if (*p == '\\')
      out += '\\';
  }
  return STRDUP(out.c_str());
}
