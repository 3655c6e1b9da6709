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

constexpr char kPageFullscreenKey[] = "opl-page-fullscreen";
// X keysyms 0x01000000 + U+xxxx name the character itself.
constexpr guint kUnicodeKeysym = 0x01000000;

// A character's keysym gives a keydown without the legacy key code (and,
// for Escape, the character instead of the key's name); before any script of
// the page sees it, it gets the values the key's own keysym gives.
constexpr char kKeyFixScript[] = R"js((function() {
  var codes = {KeyF: 70, Escape: 27};
  window.addEventListener('keydown', function(e) {
    if (e.keyCode !== 0 || !(e.code in codes)) return;
    var code = codes[e.code];
    Object.defineProperty(e, 'keyCode', {value: code});
    Object.defineProperty(e, 'which', {value: code});
    if (e.code === 'Escape') Object.defineProperty(e, 'key', {value: 'Escape'});
  }, true);
})();)js";

// Handled, so the engine never makes its top-level window full-screen; the
// element still fills the view, and the window keeps its place and size.
gboolean OnEnterFullscreen(WebKitWebView* engine_view, gpointer) {
  LogInfo("kept a full-screen request inside its window");
  g_object_set_data(G_OBJECT(engine_view), kPageFullscreenKey, GINT_TO_POINTER(1));
  return TRUE;
}

gboolean OnLeaveFullscreen(WebKitWebView* engine_view, gpointer) {
  g_object_set_data(G_OBJECT(engine_view), kPageFullscreenKey, nullptr);
  return FALSE;
}

// In a page's full screen the engine takes f, F and Escape for itself (they
// leave full screen, and the page never sees their keydown), where a page
// such as a reaction-time task needs them. Runs before the engine's handler:
// the key goes on as the keysym of its character, which the engine does not
// take but hands to the page with the same code ("KeyF", "Escape") and, for
// f and F, the same key; kKeyFixScript restores the rest. Only the page
// (document.exitFullscreen()) and the session's end leave full screen;
// Escape too with escapeLeavesFullscreen.
gboolean OnKeyPress(GtkWidget* engine_view, GdkEventKey* event, gpointer escape_leaves) {
  if (g_object_get_data(G_OBJECT(engine_view), kPageFullscreenKey) == nullptr) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_f:
    case GDK_KEY_F:
      break;
    case GDK_KEY_Escape:
      if (escape_leaves != nullptr) return FALSE;
      break;
    default:
      return FALSE;
  }
  event->keyval = gdk_keyval_to_unicode(event->keyval) | kUnicodeKeysym;
  return FALSE;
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

void AttachLockdown(WebKitWebView* engine_view, UploadPicker& picker, const Config& config) {
  g_signal_connect(engine_view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(engine_view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  g_signal_connect(engine_view, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), nullptr);
  g_signal_connect(engine_view, "key-press-event", G_CALLBACK(OnKeyPress),
                   config.escapeLeavesFullscreen ? engine_view : nullptr);
  WebKitUserScript* key_fix =
      webkit_user_script_new(kKeyFixScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(engine_view),
                                         key_fix);
  webkit_user_script_unref(key_fix);
  g_signal_connect(engine_view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(engine_view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), &picker);
  g_signal_connect(engine_view, "run-color-chooser", G_CALLBACK(OnRunColorChooser), nullptr);
}

}  // namespace opl
