/* A program of the kind an exam keeps on top, made with GTK like the office
 * suites it stands for: a main window with a text field (its "sheet"), and on
 * request a non-modal dialog with a text field above it (transient for it, as
 * Find & Replace is) and a second top-level window with a text field of its
 * own (a second document).
 *
 *   kept_program --log FILE [--title T] [--dialog] [--second] [--maximised]
 *                [--place X Y] [FILE]
 *
 * Every line it writes to FILE (appended, so a test that did not start it can
 * follow it): "pid N", "file PATH", "window NAME 0xID" once each window is
 * shown, "ready" when all are, "focus NAME" when a window gets the keyboard,
 * "text NAME TEXT" whenever a field changes, "delete NAME" when the window
 * manager asks a window to close (WM_DELETE_WINDOW), "SIGTERM" when asked to
 * terminate. NAME is main, dialog or second. --place puts the main window's
 * frame at X, Y (the second window goes to its right). A close request of the main
 * window is answered by the program itself, as one with unsaved work does: it
 * logs it, then ends with status 0 (as if the candidate had saved).
 */
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static FILE* log_file;
static int waiting_windows;

static void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(log_file, format, args);
  va_end(args);
  fputc('\n', log_file);
  fflush(log_file);
}

static gboolean OnTerm(gpointer data) {
  (void)data;
  Say("SIGTERM");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void OnMapped(GtkWidget* widget, GdkEvent* event, gpointer name) {
  (void)event;
  static GHashTable* seen;
  if (seen == NULL) seen = g_hash_table_new(g_str_hash, g_str_equal);
  if (g_hash_table_contains(seen, name)) return;
  g_hash_table_add(seen, name);
  gdk_display_sync(gtk_widget_get_display(widget));
  Say("window %s 0x%lx", (const char*)name, GDK_WINDOW_XID(gtk_widget_get_window(widget)));
  if (--waiting_windows == 0) Say("ready");
}

static gboolean OnFocus(GtkWidget* widget, GdkEvent* event, gpointer name) {
  (void)widget;
  (void)event;
  Say("focus %s", (const char*)name);
  return FALSE;
}

static void OnChanged(GtkEditable* editable, gpointer name) {
  Say("text %s %s", (const char*)name, gtk_entry_get_text(GTK_ENTRY(editable)));
}

static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer name) {
  (void)widget;
  (void)event;
  Say("delete %s", (const char*)name);
  if (strcmp(name, "main") == 0) gtk_main_quit();
  return TRUE;  // the program decides, as one with unsaved work does
}

static GtkWidget* MakeWindow(const char* name, const char* title, GtkWindow* owner) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), owner != NULL ? 300 : 500,
                              owner != NULL ? 100 : 300);
  if (owner != NULL) {
    gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_name(entry, name);
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(OnChanged), (gpointer)name);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), (gpointer)name);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocus), (gpointer)name);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), (gpointer)name);
  ++waiting_windows;
  return window;
}

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  const char* log_path = NULL;
  const char* title = "Kept program";
  const char* file = NULL;
  gboolean dialog = FALSE, second = FALSE, maximised = FALSE;
  int x = -1, y = -1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log_path = argv[++i];
    } else if (strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = argv[++i];
    } else if (strcmp(argv[i], "--dialog") == 0) {
      dialog = TRUE;
    } else if (strcmp(argv[i], "--second") == 0) {
      second = TRUE;
    } else if (strcmp(argv[i], "--place") == 0 && i + 2 < argc) {
      x = atoi(argv[++i]);
      y = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--maximised") == 0) {
      maximised = TRUE;
    } else {
      file = argv[i];
    }
  }
  if (log_path == NULL) {
    fprintf(stderr, "usage: kept_program --log FILE [options] [FILE]\n");
    return 2;
  }
  log_file = fopen(log_path, "a");
  if (log_file == NULL) {
    perror(log_path);
    return 2;
  }
  Say("pid %d", (int)getpid());
  if (file != NULL) Say("file %s", file);
  g_unix_signal_add(SIGTERM, OnTerm, NULL);

  GtkWidget* main_window = MakeWindow("main", title, NULL);
  if (x >= 0) gtk_window_move(GTK_WINDOW(main_window), x, y);
  if (maximised) gtk_window_maximize(GTK_WINDOW(main_window));
  gtk_widget_show_all(main_window);
  if (second) {
    char second_title[256];
    snprintf(second_title, sizeof second_title, "%s (second)", title);
    GtkWidget* window = MakeWindow("second", second_title, NULL);
    gtk_window_move(GTK_WINDOW(window), x >= 0 ? x + 540 : 700, y >= 0 ? y : 80);
    gtk_widget_show_all(window);
  }
  if (dialog) {
    GtkWidget* window = MakeWindow("dialog", "Find", GTK_WINDOW(main_window));
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
