// Hover pop-ups: when the pointer rests on a thumbnail of the input or the
// completed list, an enlarged image opens in a borderless window at the
// thumbnail's lower-right corner, and goes when the pointer leaves the
// thumbnail, leaves the list or the list scrolls.
//
// Each list has its own state. A pointer that comes to rest on a thumbnail
// schedules a synthetic motion event 70 ms later; a motion event that finds
// the pointer on the same thumbnail after at least 65 ms opens the pop-up.
// While it is open the list's own motion handler is blocked and
// maybe_clear_popup_image watches the pointer instead.
#include "qor_convert_gui.h"

#include "thumbnail_readers.h"

#include <cmath>
#include <string>

// Drives the hover pop-ups of two lists with one state machine, update_thumbnail_popup_process, to
// which each list's motion handler passes its own HoverState. The handlers are declared up front
// because the states store them as the key for blocking and unblocking. draw_popup_image blocks
// the list's handler and connects maybe_clear_popup_image, which undoes both steps when the
// pointer goes. Delayed checks, leaving and scrolling all send a made-up motion through the same
// signal, so whichever handler is active at that moment reacts to it.
SIGNAL_CALLBACK gboolean files_list_motion_notify_event_handler(GtkWidget *, GdkEventMotion *,
                                                                gpointer);
SIGNAL_CALLBACK gboolean files_list_leave_notify_event_handler(GtkWidget *, GdkEventCrossing *,
                                                               gpointer);
SIGNAL_CALLBACK gboolean files_list_scroll_event_handler(GtkWidget *, GdkEventScroll *, gpointer);
SIGNAL_CALLBACK gboolean completed_files_list_motion_notify_event_handler(GtkWidget *,
                                                                          GdkEventMotion *,
                                                                          gpointer);
SIGNAL_CALLBACK gboolean completed_files_list_leave_notify_event_handler(GtkWidget *,
                                                                         GdkEventCrossing *,
                                                                         gpointer);
SIGNAL_CALLBACK gboolean completed_files_list_scroll_event_handler(GtkWidget *, GdkEventScroll *,
                                                                   gpointer);

namespace {

// Allocated by fake_motion and consumed by emit_fake_motion_signal, which deletes it and drops the
// widget reference it holds.
struct fake_motion_signal_args_t {
  gboolean is_valid = FALSE;
  GtkWidget *widget = nullptr;
  double x = 0, y = 0;
};

// The hover state of one list.
struct HoverState {
  bool completed = false; // the completed list
  // Created at the first motion over the list and restarted whenever the pointer comes to rest on
  // a different thumbnail.
  GTimer *hover_timer = nullptr;
  // True while the last motion handled lay on a thumbnail, that is, while a hover is being timed.
  bool witn = false;
  // The row being timed. The state owns this path and must free it before replacing it; the column
  // below belongs to the tree view and is not freed.
  GtkTreePath *otp = nullptr;
  GtkTreeViewColumn *otc = nullptr;
  maybe_clear_popup_image_args_t maybe_clear_popup_image_args;
  // The id of the connected maybe_clear_popup_image handler, or 0 while no pop-up is open.
  gulong clear_handler = 0;
  GCallback motion_handler = nullptr;
};

// The initializers follow the order of the fields in HoverState, so adding or moving a field means
// changing both states.
HoverState input_hover{false,   nullptr, false, nullptr,
                       nullptr, {},      0,     G_CALLBACK(files_list_motion_notify_event_handler)};
HoverState completed_hover{
    true,    nullptr, false, nullptr,
    nullptr, {},      0,     G_CALLBACK(completed_files_list_motion_notify_event_handler)};

// The number serves both as a model column and, in thumbnail_rect, as a position among the view's
// columns, so the two numberings have to agree for the thumbnail column.
int thumbnail_model_column(const HoverState &s) {
  return s.completed ? COMP_COL_OUTPUT_THUMBNAIL : COL_INPUT_THUMBNAIL;
}

// The row path and column under an event in the rows' window, or false.
bool row_at(GtkTreeView *tree, double x, double y, GdkWindow *window, GtkTreePath **path,
            GtkTreeViewColumn **column) {
  // An event from another window of the tree, such as a column header, has coordinates with a
  // different origin and would hit the wrong row. On success the caller owns the path it asked
  // for.
  if (window && window != gtk_tree_view_get_bin_window(tree))
    return false;
  return gtk_tree_view_get_path_at_pos(tree, static_cast<int>(x), static_cast<int>(y), path, column,
                                       nullptr, nullptr);
}

// The 48 x 48 area of the row's thumbnail in the view column of the model
// column `thumbnail_column`, in the rows' window.
GdkRectangle thumbnail_rect(GtkTreeView *tree, GtkTreePath *path, int thumbnail_column) {
  GdkRectangle cell{0, 0, 0, 0};
  GtkTreeViewColumn *col = gtk_tree_view_get_column(tree, thumbnail_column);
  if (col)
    gtk_tree_view_get_cell_area(tree, path, col, &cell);
  // The one-pixel offset skips the cell's edge, and the size is fixed, whatever the size of the
  // cell. A cell at (200, 96) gives a thumbnail covering x 201 to 248 and y 97 to 144.
  return GdkRectangle{cell.x + 1, cell.y + 1, kThumbnailListBox, kThumbnailListBox};
}

// The caller owns the region; draw_popup_image keeps it in the hover state for as long as the
// pop-up may need it.
GdkRegion *thumbnail_region(GtkTreeView *tree, GtkTreePath *path, const HoverState &s) {
  const GdkRectangle r = thumbnail_rect(tree, path, thumbnail_model_column(s));
  return gdk_region_rectangle(&r);
}

// Whether the event lies on a row and inside that row's thumbnail.
gboolean in_thumbnail_cell(GtkWidget *tree_view, const GdkEventMotion *event,
                           int thumbnail_column) {
  GtkTreeView *tree = GTK_TREE_VIEW(tree_view);
  GtkTreePath *path = nullptr;
  if (!row_at(tree, event->x, event->y, event->window, &path, nullptr))
    return FALSE;
  const GdkRectangle r = thumbnail_rect(tree, path, thumbnail_column);
  gtk_tree_path_free(path);
  const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  // The right and bottom edges are exclusive: with x 201 and width 48, 248 is inside and 249 is
  // not.
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool in_thumbnail(GtkTreeView *tree, const GdkEventMotion *event, const HoverState &s) {
  // With the thumbnail columns switched off no motion counts as a hit, so no hover starts and one
  // already being timed ends.
  if (!g_show_thumbnail_columns)
    return false;
  return s.completed ? in_output_thumbnail(GTK_WIDGET(tree), event)
                     : in_input_thumbnail(GTK_WIDGET(tree), event);
}

// Drops the timed row, so that the next motion on a thumbnail starts a fresh hover. It doesn't
// touch an open pop-up.
void forget_hover(HoverState &s) {
  s.witn = false;
  if (s.otp)
    gtk_tree_path_free(s.otp);
  s.otp = nullptr;
  s.otc = nullptr;
}

// Serves both as a timeout callback, where returning FALSE makes it run once, and as a direct call
// from leave_list. Either way it uses up its argument.
gboolean emit_fake_motion_signal(gpointer data) {
  auto *args = static_cast<fake_motion_signal_args_t *>(data);
  GtkWidget *w = args->widget;
  // The reference keeps the widget object alive during the delay but not its window, so a list
  // unrealized in the meantime gets no event.
  if (args->is_valid && GTK_WIDGET_REALIZED(w)) {
    GdkEvent *event = gdk_event_new(GDK_MOTION_NOTIFY);
    GdkWindow *bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(w));
    // gdk_event_free drops a reference to the event's window, so one is added here; otherwise the
    // tree's own window would lose a reference with each made-up event.
    event->motion.window = GDK_WINDOW(g_object_ref(bin));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = args->x;
    event->motion.y = args->y;
    int ox = 0, oy = 0;
    gdk_window_get_origin(bin, &ox, &oy);
    event->motion.x_root = args->x + ox;
    event->motion.y_root = args->y + oy;
    gboolean handled = FALSE;
    // Emitting the signal, instead of calling a handler, lets the block state decide whether the
    // list's handler or the pop-up's gets the motion.
    g_signal_emit_by_name(w, "motion-notify-event", event, &handled);
    gdk_event_free(event);
  }
  g_object_unref(w);
  delete args;
  return FALSE;
}

fake_motion_signal_args_t *fake_motion(GtkWidget *w, double x, double y) {
  auto *args = new fake_motion_signal_args_t;
  args->is_valid = TRUE;
  // Holds the widget until the event has been sent; emit_fake_motion_signal releases it.
  args->widget = GTK_WIDGET(g_object_ref(w));
  args->x = x;
  args->y = y;
  return args;
}

void update_thumbnail_popup_process(GtkWidget *widget, GdkEventMotion *event, HoverState &s);

gboolean maybe_clear_popup_image(GtkWidget *widget, GdkEventMotion *event, gpointer data) {
  HoverState &s = *static_cast<HoverState *>(data);
  maybe_clear_popup_image_args_t &a = s.maybe_clear_popup_image_args;
  GtkTreeView *tree = GTK_TREE_VIEW(widget);
  // The region is in the coordinates of the rows' window, so the window is compared first. While
  // the pointer stays inside, the pop-up is left alone.
  if (event->window == gtk_tree_view_get_bin_window(tree) && a.thumbnail_region &&
      gdk_region_point_in(a.thumbnail_region, static_cast<int>(event->x),
                          static_cast<int>(event->y)))
    return FALSE;
  if (a.popup)
    gdk_window_destroy(a.popup);
  a.popup = nullptr;
  // Disconnected before the state machine runs below, so that it starts with no pop-up handler
  // registered.
  if (s.clear_handler)
    g_signal_handler_disconnect(widget, s.clear_handler);
  s.clear_handler = 0;
  // This motion already passed the list's own handler while that was blocked. Feeding it in
  // directly lets a move straight onto another thumbnail begin a new hover at once.
  update_thumbnail_popup_process(widget, event, s);
  // Balances the one block made in draw_popup_image. Blocks are counted, so a missing or extra
  // call would leave the list deaf to motion or upset the count.
  g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(s.motion_handler), nullptr);
  return FALSE;
}

// The enlarged image of a row: made on the spot for an input row, the
// stored large preview for a completed one.
GdkPixbuf *popup_pixbuf(GtkTreePath *path, const HoverState &s) {
  GtkTreeModel *model = GTK_TREE_MODEL(s.completed ? completed_list_store : list_store);
  GtkTreeIter iter;
  // The row may have gone while the pointer rested; a null result means that no pop-up opens.
  if (!gtk_tree_model_get_iter(model, &iter, path))
    return nullptr;
  if (s.completed) {
    // The model hands out a reference of its own, so in both branches the caller has to unref the
    // pixbuf. It stays null for a row without a large preview.
    GdkPixbuf *big = nullptr;
    gtk_tree_model_get(model, &iter, COMP_COL_OUTPUT_THUMBNAIL_BIG, &big, -1);
    return big;
  }
  gchar *input = nullptr, *ancillary = nullptr, *uavsar = nullptr, *info = nullptr;
  // Strings read from the model are copies, which is why they are freed once the pixbuf has been
  // made.
  gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &input, COL_ANCILLARY_FILE, &ancillary,
                     COL_UAVSAR_TYPE, &uavsar, COL_POLSARPRO_INFO, &info, -1);
  GdkPixbuf *pb =
      make_row_thumbnail_pixbuf(input, ancillary, uavsar, info, kThumbnailPopupBox, true);
  g_free(input);
  g_free(ancillary);
  g_free(uavsar);
  g_free(info);
  return pb;
}

void draw_popup_image(GtkWidget *widget, GtkTreePath *path, HoverState &s) {
  GtkTreeView *tree = GTK_TREE_VIEW(widget);
  // Without an image the function returns before any handler is swapped, so the list's own motion
  // handler stays in charge.
  GdkPixbuf *pb = popup_pixbuf(path, s);
  if (!pb)
    return;
  GdkRegion *region = thumbnail_region(tree, path, s);
  GdkRectangle box;
  gdk_region_get_clipbox(region, &box);
  // The corner in screen coordinates: the rows' window already follows the
  // horizontal scrolling and lies below the column headers.
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_tree_view_get_bin_window(tree), &ox, &oy);
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  // The pop-up's left edge meets the thumbnail's right edge. With a box at x 201, 48 wide, and the
  // rows' window at screen x 100, it is 201 + 100 + 48 = 349.
  const int x = box.x + ox + box.width;
  // An input pop-up hangs down from the thumbnail's bottom edge, while a completed one is moved up
  // by the full pop-up size.
  const int y = box.y + oy + box.height - (s.completed ? kThumbnailPopupBox : 0);

  GdkWindowAttr attr{};
  // A temporary, override-redirect window is left alone by the window manager: it gets no frame
  // and is placed exactly at x and y.
  attr.window_type = GDK_WINDOW_TEMP;
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.override_redirect = TRUE;
  attr.event_mask = GDK_ALL_EVENTS_MASK;
  attr.x = x;
  attr.y = y;
  attr.width = w;
  attr.height = h;
  GdkWindow *popup = gdk_window_new(gdk_screen_get_root_window(gdk_screen_get_default()), &attr,
                                    GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
  // The image is the window's background, so that the server repaints it.
  GdkPixmap *pixmap = gdk_pixmap_new(popup, w, h, -1);
  gdk_draw_pixbuf(pixmap, nullptr, pb, 0, 0, 0, 0, w, h, GDK_RGB_DITHER_NONE, 0, 0);
  gdk_window_set_back_pixmap(popup, pixmap, FALSE);
  // Once set as the background the pixmap is held by the window, and the pixbuf has been copied
  // into it, so both local references can go.
  g_object_unref(pixmap);
  g_object_unref(pb);
  gdk_window_show(popup);
  gdk_window_clear(popup);

  // From here until maybe_clear_popup_image unblocks it, the list's handler sees no motion, so a
  // second pop-up can't open over this one.
  g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                  reinterpret_cast<gpointer>(s.motion_handler), nullptr);
  maybe_clear_popup_image_args_t &a = s.maybe_clear_popup_image_args;
  // Closing a pop-up leaves its region in the state, so the old one is freed here, when the next
  // takes its place.
  if (a.thumbnail_region)
    gdk_region_destroy(a.thumbnail_region);
  a.popup = popup;
  a.tree_view = widget;
  a.thumbnail_region = region;
  // The handler gets a pointer to the state, which is valid at any time because both states have
  // static storage. The id is kept for disconnecting it.
  s.clear_handler =
      g_signal_connect(widget, "motion-notify-event", G_CALLBACK(maybe_clear_popup_image), &s);
}

void schedule_fake_motion(GtkWidget *widget, const GdkEventMotion *event) {
  // 70 ms against the 65 ms threshold leaves some slack, so the delayed event finds enough time
  // elapsed even if the timer was started slightly later.
  g_timeout_add(70, emit_fake_motion_signal, fake_motion(widget, event->x, event->y));
}

void update_thumbnail_popup_process(GtkWidget *widget, GdkEventMotion *event, HoverState &s) {
  GtkTreeView *tree = GTK_TREE_VIEW(widget);
  if (!s.hover_timer)
    s.hover_timer = g_timer_new();
  const bool cur = in_thumbnail(tree, event, s);
  // The pointer has just come onto a thumbnail: remember the row, start the clock and ask for a
  // check later, since a resting pointer sends no further motions.
  if (!s.witn && cur) {
    GtkTreePath *path = nullptr;
    GtkTreeViewColumn *col = nullptr;
    // The row may have gone since in_thumbnail looked: then there is
    // nothing to rest on.
    if (!row_at(tree, event->x, event->y, event->window, &path, &col)) {
      forget_hover(s);
      return;
    }
    s.witn = true;
    // A path can remain from an earlier hover, because leaving a thumbnail clears only the flag.
    if (s.otp)
      gtk_tree_path_free(s.otp);
    s.otp = path;
    s.otc = col;
    g_timer_start(s.hover_timer);
    schedule_fake_motion(widget, event);
  } else if (s.witn && cur) {
    GtkTreePath *ctp = nullptr;
    GtkTreeViewColumn *ctc = nullptr;
    if (!row_at(tree, event->x, event->y, event->window, &ctp, &ctc)) {
      forget_hover(s);
      return;
    }
    // Moving straight from one thumbnail to the next restarts the wait. The new path goes to the
    // state, which is why it isn't freed on this branch.
    if (!s.otp || gtk_tree_path_compare(ctp, s.otp) != 0 || ctc != s.otc) {
      if (s.otp)
        gtk_tree_path_free(s.otp);
      s.otp = ctp;
      s.otc = ctc;
      g_timer_start(s.hover_timer);
      schedule_fake_motion(widget, event);
    } else {
      // Still on the same row: a real motion after 30 ms does nothing, while the made-up one at
      // about 70 ms opens the pop-up. The path is freed only after its use here.
      if (g_timer_elapsed(s.hover_timer, nullptr) * 1000.0 >= 65.0)
        draw_popup_image(widget, ctp, s);
      gtk_tree_path_free(ctp);
    }
  }
  // A scheduled check may still arrive after this. It reports the old position, so it can start a
  // new hover but can't open a pop-up straight away.
  if (s.witn && !cur)
    s.witn = false;
}

// Leaving or scrolling the list: a motion far outside every row closes an
// open pop-up and resets the hover.
void leave_list(GtkWidget *widget) {
  // Sent at once rather than by timeout. No row and no thumbnail region lies at -10000, so an open
  // pop-up's handler closes it, and otherwise the state machine just clears its flag.
  emit_fake_motion_signal(fake_motion(widget, -10000.0, -10000.0));
}

} // namespace

gboolean in_input_thumbnail(GtkWidget *tree_view, const GdkEventMotion *event) {
  return in_thumbnail_cell(tree_view, event, COL_INPUT_THUMBNAIL);
}

gboolean in_output_thumbnail(GtkWidget *tree_view, const GdkEventMotion *event) {
  return in_thumbnail_cell(tree_view, event, COMP_COL_OUTPUT_THUMBNAIL);
}

SIGNAL_CALLBACK gboolean files_list_motion_notify_event_handler(GtkWidget *widget,
                                                                GdkEventMotion *event, gpointer) {
  update_thumbnail_popup_process(widget, event, input_hover);
  // FALSE lets the tree view go on with its own motion handling, as do the other handlers here.
  return FALSE;
}

SIGNAL_CALLBACK gboolean files_list_leave_notify_event_handler(GtkWidget *widget,
                                                               GdkEventCrossing *, gpointer) {
  leave_list(widget);
  return FALSE;
}

SIGNAL_CALLBACK gboolean files_list_scroll_event_handler(GtkWidget *widget, GdkEventScroll *,
                                                         gpointer) {
  // Scrolling moves the rows under a still pointer, so the stored region would no longer match the
  // thumbnail on screen.
  leave_list(widget);
  return FALSE;
}

SIGNAL_CALLBACK gboolean completed_files_list_motion_notify_event_handler(GtkWidget *widget,
                                                                          GdkEventMotion *event,
                                                                          gpointer) {
  update_thumbnail_popup_process(widget, event, completed_hover);
  return FALSE;
}

SIGNAL_CALLBACK gboolean completed_files_list_leave_notify_event_handler(GtkWidget *widget,
                                                                         GdkEventCrossing *,
                                                                         gpointer) {
  leave_list(widget);
  return FALSE;
}

SIGNAL_CALLBACK gboolean completed_files_list_scroll_event_handler(GtkWidget *widget,
                                                                   GdkEventScroll *, gpointer) {
  leave_list(widget);
  return FALSE;
}

void setup_thumbnail_popups(void) {
  const struct {
    const char *list;
    GCallback motion, leave, scroll;
  } lists[] = {{"files_list", G_CALLBACK(files_list_motion_notify_event_handler),
                G_CALLBACK(files_list_leave_notify_event_handler),
                G_CALLBACK(files_list_scroll_event_handler)},
               {"completed_files_list",
                G_CALLBACK(completed_files_list_motion_notify_event_handler),
                G_CALLBACK(completed_files_list_leave_notify_event_handler),
                G_CALLBACK(completed_files_list_scroll_event_handler)}};
  for (const auto &l : lists) {
    GtkWidget *view = get_widget_checked(l.list);
    // The widget must ask for these event types, or the signals connected below might not be
    // emitted for it.
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
    // Connected before any pop-up exists, so it comes ahead of maybe_clear_popup_image in the
    // emission order; that function counts on this when it passes the motion on itself.
    g_signal_connect(view, "motion-notify-event", l.motion, nullptr);
    g_signal_connect(view, "leave-notify-event", l.leave, view);
    g_signal_connect(view, "scroll-event", l.scroll, nullptr);
  }
}
