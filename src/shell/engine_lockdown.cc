// Handlers that keep the engine's own windows closed. The file chooser is
// replaced by the upload picker (file_picker.h).
#include "shell/engine_lockdown.h"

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

}  // namespace

void LockDownDataManager(WebKitWebsiteDataManager* data_manager) {
  webkit_website_data_manager_set_persistent_credential_storage_enabled(data_manager, FALSE);
}

void AttachLockdown(WebKitWebView* engine_view, UploadPicker& picker) {
  g_signal_connect(engine_view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(engine_view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  g_signal_connect(engine_view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(engine_view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), &picker);
}

}  // namespace opl
