// The bare engine view the benchmarks compare the program with: one
// WebKitWebView in a WIDTHxHEIGHT GTK window at the screen's top-left corner.
// POLICY "never" turns accelerated compositing off; "default" keeps the
// engine's default. START "related" starts the web process the way the
// program does: a hidden first view loads about:blank, and the window's view
// is made related to it (so it shares its web process); "direct" (the
// default) makes the window's view alone.
// Usage: bare URL [POLICY [WIDTH HEIGHT [START]]]
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 1;
  int width = argc > 4 ? atoi(argv[3]) : 960, height = argc > 4 ? atoi(argv[4]) : 540;
  const gboolean related = argc > 5 && strcmp(argv[5], "related") == 0;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  WebKitWebView* first = NULL;
  if (related) {
    first = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    webkit_web_view_load_uri(first, "about:blank");
  }
  GtkWidget* view = related ? webkit_web_view_new_with_related_view(first) : webkit_web_view_new();
  if (argc > 2 && strcmp(argv[2], "never") == 0)
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
}
