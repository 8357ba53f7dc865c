#ifndef QOR_TOOLS_REPROJECT_GUI_H
#define QOR_TOOLS_REPROJECT_GUI_H

// The projection point converter's window: two panes ("source" and
// "target"), each naming its widgets "<pane>_<name>".

#include "qor_gui_widgets.h"
#include "qor_proj_types.h"

#define SIGNAL_CALLBACK extern "C" __attribute__((visibility("default")))

// The projection menu's items, in order.
enum { RG_UTM = 0, RG_PS = 1, RG_ALBERS = 2, RG_LAMAZ = 3, RG_LAMCC = 4, RG_LATLON = 5 };

// The pane widget "<source|target>_<name>"; a missing one ends the program.
GtkWidget *get_widget_checked2(int is_source, const char *name);

// Reads one pane's projection, parameters and datum.
void get_projection_info(project_parameters_t *pps, projection_type_t *proj_type,
                         datum_type_t *datum, const char *pane);

// Converts the point list of pane `from` into pane `to`'s view.
void execute(const char *from, const char *to);
void forward(void);
void backward(void);

// Replaces a text view's content with a file's text (7-bit); a file that
// cannot be opened is ignored.
void put_file_in_textview(const char *file, const char *textview_name);

#endif // QOR_TOOLS_REPROJECT_GUI_H
