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

// A drag from another program's window that names a file never reaches a
// page, onto a file input or any drop handler, so the upload picker stays the
// only way to a file; drops of links arrive as before, and what a dropped link
// opens passes the address check like any navigation.
//
// The engine's own handlers of the view's drag signals run after the others
// ("connect after"). On each motion over a new drag it asks for the drag's
// data, takes the files of a drop from its "text/uri-list" as that data
// arrives, and only with all of it tells the page that a drag is there; a
// drop it performs with whatever has arrived by then. The handlers here run
// before the engine's on each view: a drag whose addresses name a file is
// refused for good (its context remembers it, for every view), the engine
// never sees that data, and neither its motions nor its drop reach the engine;
// a drop released before the drag's address lists have arrived is refused too,
// since they may name a file. An emission hook cannot do this: GLib refuses to
// stop an emission from one, and the engine's handler then runs regardless.
constexpr char kDropStateKey[] = "opl-drop-state";
enum DropState : guintptr {
  kUriListArrived = 1 << 0,
  kNetscapeUrlArrived = 1 << 1,
  kNamesFile = 1 << 2,
};
// The address lists the engine reads from a drag.
constexpr char kUriListTarget[] = "text/uri-list";
constexpr char kNetscapeUrlTarget[] = "_NETSCAPE_URL";

guintptr DropStateOf(GdkDragContext* context) {
  return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(context), kDropStateKey));
}

void AddDropState(GdkDragContext* context, guintptr state) {
  g_object_set_data(G_OBJECT(context), kDropStateKey,
                    GSIZE_TO_POINTER(DropStateOf(context) | state));
}

bool Offers(GdkDragContext* context, const char* target) {
  return g_list_find(gdk_drag_context_list_targets(context),
                     gdk_atom_intern_static_string(target)) != nullptr;
}

// Whether every address list the drag offers has arrived.
bool AddressesArrived(GdkDragContext* context) {
  const guintptr state = DropStateOf(context);
  if (Offers(context, kUriListTarget) && (state & kUriListArrived) == 0) return false;
  if (Offers(context, kNetscapeUrlTarget) && (state & kNetscapeUrlArrived) == 0) return false;
  return true;
}

// By the target asked for, not by the type the other program answers with:
// the engine reads the data by the target.
void OnDropDataReceived(GtkWidget* engine_view, GdkDragContext* context, gint, gint,
                        GtkSelectionData* data, guint, guint time, gpointer) {
  const GdkAtom target = gtk_selection_data_get_target(data);
  const bool uri_list = target == gdk_atom_intern_static_string(kUriListTarget);
  const bool netscape_url = target == gdk_atom_intern_static_string(kNetscapeUrlTarget);
  if (uri_list || netscape_url) {
    AddDropState(context, uri_list ? kUriListArrived : kNetscapeUrlArrived);
    gint length = 0;
    const guchar* raw = gtk_selection_data_get_data_with_length(data, &length);
    std::string addresses;
    if (raw != nullptr && length > 0) {
      addresses.assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
    }
    // _NETSCAPE_URL is the address, then a line with its title.
    if (netscape_url) addresses = addresses.substr(0, addresses.find('\n'));
    if ((DropStateOf(context) & kNamesFile) == 0 && UriListNamesFile(addresses)) {
      AddDropState(context, kNamesFile);
      LogInfo("refused dropped files");
      gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    }
  }
  if ((DropStateOf(context) & kNamesFile) != 0) {
    g_signal_stop_emission_by_name(engine_view, "drag-data-received");
  }
}

// Handled (TRUE) ends the emission before the engine's handler.
gboolean OnDropMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if ((DropStateOf(context) & kNamesFile) == 0) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if ((DropStateOf(context) & kNamesFile) == 0) {
    if (AddressesArrived(context)) return FALSE;
    LogDebug("refused a drop released before its addresses arrived");
  }
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void RefuseDroppedFiles(WebKitWebView* engine_view) {
  g_signal_connect(engine_view, "drag-data-received", G_CALLBACK(OnDropDataReceived), nullptr);
  g_signal_connect(engine_view, "drag-motion", G_CALLBACK(OnDropMotion), nullptr);
  g_signal_connect(engine_view, "drag-drop", G_CALLBACK(OnDrop), nullptr);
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
  RefuseDroppedFiles(engine_view);
}

}  // namespace opl
