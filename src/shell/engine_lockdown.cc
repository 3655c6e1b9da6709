// Handlers that keep the engine's own windows closed. The file chooser is
// replaced by the upload picker (file_picker.h).
#include "shell/engine_lockdown.h"

#include <gtk/gtk.h>

#include <sstream>

#include "shell/file_picker.h"
#include "util/log.h"

namespace opl {

namespace {

// A print dialog reaches the file system ("Print to File") and the desktop.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  LogInfo("refused print request");
  return TRUE;
}

// Handled, so the engine never makes its top-level window full-screen; the
// element still fills the view, and the window keeps its place and size.
gboolean OnEnterFullscreen(WebKitWebView*, gpointer) {
  LogInfo("kept a full-screen request inside its window");
  return TRUE;
}

// The engine's own credentials prompt stays, without its offer to remember.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_set_can_save_credentials(request, FALSE);
  return FALSE;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer picker) {
  static_cast<UploadPicker*>(picker)->Offer(request);
  return TRUE;
}

// The engine's colour chooser is a window of its own with a custom-colour
// editor; the input keeps its value.
gboolean OnRunColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  LogInfo("refused colour chooser");
  return TRUE;
}

// The engine reads a drop's data before it tells the page anything, and takes
// the files of a drop from its "text/uri-list". This hook runs before the
// engine's own handler; when the list names a file, the engine never gets it
// (the data cannot be changed in place: the toolkit frees it after the
// signal), so the drop carries nothing: a file dragged from another program's
// window never reaches a file input or a page's drop handler, and the upload
// picker stays the only way to a file. Drops of links arrive as before, and
// what a dropped link opens passes the address check like any navigation.
gboolean DropFilesFromDrops(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 5) return TRUE;
  GObject* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (widget == nullptr || !WEBKIT_IS_WEB_VIEW(widget)) return TRUE;
  auto* data = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
  if (data == nullptr) return TRUE;
  if (gtk_selection_data_get_data_type(data) != gdk_atom_intern_static_string("text/uri-list")) {
    return TRUE;
  }
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(data, &length);
  if (raw == nullptr || length <= 0) return TRUE;
  if (!UriListNamesFile(
          std::string(reinterpret_cast<const char*>(raw), static_cast<size_t>(length)))) {
    return TRUE;
  }
  LogInfo("refused dropped files");
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  return TRUE;  // stays installed
}

}  // namespace

bool UriListNamesFile(const std::string& uri_list) {
  std::istringstream lines(uri_list);
  for (std::string uri; std::getline(lines, uri);) {
    if (!uri.empty() && uri.back() == '\r') uri.pop_back();
    // Comments and blank lines carry nothing; a line without a scheme is a path.
    if (uri.empty() || uri[0] == '#') continue;
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    const bool is_file = scheme == nullptr || g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    if (is_file) return true;
  }
  return false;
}

void RefuseDroppedFiles() {
  const guint signal = g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(signal, 0, DropFilesFromDrops, nullptr, nullptr);
}

void LockDownDataManager(WebKitWebsiteDataManager* data_manager) {
  webkit_website_data_manager_set_persistent_credential_storage_enabled(data_manager, FALSE);
  // A certificate the system does not trust fails the load; nothing accepts it
  // for the session (certificate_errors.h).
  webkit_website_data_manager_set_tls_errors_policy(data_manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

void AttachLockdown(WebKitWebView* engine_view, UploadPicker& picker) {
  g_signal_connect(engine_view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(engine_view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  g_signal_connect(engine_view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(engine_view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), &picker);
  g_signal_connect(engine_view, "run-color-chooser", G_CALLBACK(OnRunColorChooser), nullptr);
}

}  // namespace opl
