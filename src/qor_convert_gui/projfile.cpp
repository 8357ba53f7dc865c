// Predefined projections: the menus of the share directory's projection
// parameter files and the loading of the chosen one.
#include "qor_convert_gui.h"

#include "cla.h"
#include "qor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Indexed by projection number, in the same order as kPrefixes and g_menus. The range checks and
// the build loop spell out 8 entries (0 to 7), so a new projection means changing all of these
// together.
const char *const kFolders[] = {"utm",
                                "polar_stereographic",
                                "albers_equal_area_conic",
                                "lambert_azimuthal_equal_area",
                                "lambert_conformal_conic",
                                "geographic",
                                "mercator",
                                "equi_rectangular"};

const char *const kPrefixes[] = {"utm_",
                                 "polar_stereographic_",
                                 "albers_equal_area_conic_",
                                 "lambert_azimuthal_equal_area_",
                                 "lambert_conformal_conic_",
                                 "geographic_",
                                 "mercator_",
                                 "equi_rectangular_"};

// Counts accepted .proj names, not directory entries. Reading stops at the cap before sorting, so
// directory order decides which names are kept.
constexpr size_t kMaxFiles = 512;

// Built once and kept for reuse. Each entry holds its own reference, so a menu survives being
// swapped out of the option menu.
GtkWidget *g_menus[8] = {};
bool g_built = false;
int previous_projection = -1;

// Does no range check: callers must pass 0 to 7.
std::string folder_of(int projection) {
  return std::string(get_qor_share_dir()) + "/projections/" + kFolders[projection];
}

} // namespace

// UTM names sort by zone, a northern zone ("N" last) after the others of
// that zone; everything else in ASCII order without regard to case.
bool projection_name_less(const std::string &a, const std::string &b) {
  if (a.compare(0, 3, "utm") == 0 && b.compare(0, 3, "utm") == 0) {
    auto zone = [](const std::string &s) {
      // Skips the four characters of "utm_", and atoi stops at the first non-digit: "utm_10N"
      // gives 10, so "utm_9N" sorts before "utm_10S". A name with nothing after the prefix counts
      // as zone 0.
      return s.size() > 4 ? std::atoi(s.c_str() + 4) : 0;
    };
    int za = zone(a), zb = zone(b);
    if (za != zb)
      return za < zb;
    bool na = !a.empty() && a.back() == 'N';
    bool nb = !b.empty() && b.back() == 'N';
    // True only when b is the northern one, so "utm_10S" comes before "utm_10N".
    if (na != nb)
      return nb;
    // Same zone and same ending count as equal, as a sort comparison requires; the stable sort
    // then keeps their reading order.
    return false;
  }
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

GtkWidget *populate_predefined_projections(int projection) {
  GtkWidget *menu = gtk_menu_new();
  // Carries no "file" data, which is how the loader recognises that no predefined file is chosen.
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("User Defined"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  if (projection == PROJ_UTM)
    return menu;

  std::vector<std::string> names;
  // A folder that can't be opened leaves just the two fixed items.
  if (GDir *dir = g_dir_open(folder_of(projection).c_str(), 0, nullptr)) {
    while (const char *entry = g_dir_read_name(dir)) {
      const char *dot = std::strrchr(entry, '.');
      if (!dot || std::strcmp(dot, ".proj") != 0)
        continue;
      // Stored without ".proj"; the loader appends it again.
      names.emplace_back(entry, dot - entry);
      if (names.size() == kMaxFiles)
        break;
    }
    g_dir_close(dir);
  }
  std::stable_sort(names.begin(), names.end(), projection_name_less);

  const std::string prefix = kPrefixes[projection];
  for (const std::string &name : names) {
    std::string label = name;
    if (label.compare(0, prefix.size(), prefix) == 0)
      label.erase(0, prefix.size());
    GtkWidget *item = gtk_menu_item_new_with_label(label.c_str());
    // The item owns this copy of the full name, since the label may have lost its prefix.
    g_object_set_data_full(G_OBJECT(item), "file", g_strdup(name.c_str()), g_free);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

} // namespace

void set_predefined_projections(int projection) {
  if (projection == previous_projection)
    return;
  if (!g_built) {
    for (int i = 0; i < 8; ++i) {
      g_menus[i] = populate_predefined_projections(i);
      // Takes over the floating reference; without it, replacing the menu could destroy it while
      // g_menus still points to it.
      g_object_ref_sink(g_menus[i]);
    }
    g_built = true;
  }
  GtkWidget *option_menu = get_widget_checked("predefined_projection_option_menu");
  // Set first: replacing the menu emits "changed", whose handler comes back
  // here.
  previous_projection = projection;
  if (projection < 0 || projection > 7) {
    g_warning("set_predefined_projections: no projection %d", projection);
    gtk_option_menu_remove_menu(GTK_OPTION_MENU(option_menu));
    return;
  }
  GtkWidget *menu = g_menus[projection];
  gtk_option_menu_set_menu(GTK_OPTION_MENU(option_menu), menu);
  // Every switch of projection starts again at "User Defined".
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 0);
  gtk_widget_show_all(menu);
  gtk_widget_show(option_menu);
}

// Returns a record to be released with g_free, or nullptr. `datum` and `spheroid` supply the
// starting values and are overwritten only on success. Only a failed read shows a message; the
// other refusals are silent.
project_parameters_t *load_selected_predefined_projection_parameters(int projection, int *datum,
                                                                    int *spheroid) {
  if (projection < 0 || projection > 7)
    return nullptr;
  GtkWidget *option_menu = get_widget_checked("predefined_projection_option_menu");
  GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_menu));
  GtkWidget *item = menu ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
  const char *base = item ? static_cast<const char *>(g_object_get_data(G_OBJECT(item), "file"))
                          : nullptr;
  if (!base)
    return nullptr;
  const std::string file = std::string(base) + ".proj";
  const std::string prefix = kPrefixes[projection];
  // The item comes from whichever menu is displayed, so this rejects a file that belongs to a
  // projection other than the one asked for.
  if (file.compare(0, prefix.size(), prefix) != 0)
    return nullptr;
  const std::string path = folder_of(projection) + "/" + file;

  auto *pps = static_cast<project_parameters_t *>(g_malloc0(sizeof(project_parameters_t)));
  projection_type_t type;
  datum_type_t d = static_cast<datum_type_t>(*datum);
  spheroid_type_t sph = static_cast<spheroid_type_t>(*spheroid);
  char *err = nullptr;
  int ok = 0;
  std::string fatal;
  // A fatal library error comes back here as a nonzero result, while an ordinary parse failure
  // leaves `ok` at 0; both take the same exit.
  const int failed = qor_run_recoverable(
      [&] { ok = parse_proj_args_file(path.c_str(), pps, &type, &d, &sph, &err); }, &fatal);
  if (failed || !ok) {
    const std::string text =
        err ? std::string(err) : "Couldn't read projection file: " + path;
    message_box(text.c_str());
    FREE(err);
    g_free(pps);
    return nullptr;
  }
  FREE(err);
  *datum = d;
  *spheroid = sph;
  return pps;
}

// Drops this module's references and resets the state, so a later set_predefined_projections
// builds the menus anew.
void release_predefined_projections(void) {
  if (!g_built)
    return;
  for (GtkWidget *&menu : g_menus) {
    if (menu)
      g_object_unref(menu);
    menu = nullptr;
  }
  g_built = false;
  previous_projection = -1;
}
