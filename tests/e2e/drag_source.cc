// drag_source: a window of another program that offers the addresses on its
// command line as a drag ("text/uri-list"), as a file manager or a program's
// file dialog does with files. The drop tests drag from it with the pointer.
//
//   drag_source URI...
//
// It says "ready" once its window is shown, and then reports each drag's
// course, one line each, so that a test paces the pointer by what happened
// instead of by time: "begin" when a drag starts, "accepted" when the window
// under the pointer first answers that it would take the drop (the source
// drops on release only then), "end" when the drag is over, dropped or not.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

bool g_accepted = false;

void Say(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
}

void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                   gpointer uris) {
  gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
}

// The target answers each position with whether it would take a drop there;
// the drag's context follows the answer with its action (none while refused).
void OnActionChanged(GdkDragContext*, GdkDragAction action, gpointer) {
  if (action == 0 || g_accepted) return;
  g_accepted = true;
  Say("accepted");
}

void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_accepted = false;
  g_signal_connect(context, "action-changed", G_CALLBACK(OnActionChanged), nullptr);
  Say("begin");
}

// No sliding back of the drag's picture after a drag that nobody took.
gboolean OnDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) { return TRUE; }

// Said once the toolkit is done with the drag and the display has handled
// that, its picture's window gone: a press that comes after lands on this
// window again.
gboolean SayEnd(gpointer) {
  gdk_display_sync(gdk_display_get_default());
  Say("end");
  return G_SOURCE_REMOVE;
}

void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
  g_idle_add_full(G_PRIORITY_LOW, SayEnd, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDragDataGet), argv + 1);
  g_signal_connect(area, "drag-begin", G_CALLBACK(OnDragBegin), nullptr);
  g_signal_connect(area, "drag-failed", G_CALLBACK(OnDragFailed), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(OnDragEnd), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  Say("ready");
  gtk_main();
  return 0;
}
