// The engine's own ways out of the exam, kept shut: its print dialog, its
// full-screen window, its file chooser and its password store.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

namespace opl {

class UploadPicker;

// Persistent credential storage off: HTTP passwords are never kept anywhere,
// the cache folder included.
void LockDownDataManager(WebKitWebsiteDataManager* data_manager);

// A new view's print, full-screen, authentication and file-chooser signals;
// the file chooser goes to picker (which outlives the view).
void AttachLockdown(WebKitWebView* engine_view, UploadPicker& picker);

}  // namespace opl
