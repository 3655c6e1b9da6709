// The engine's own ways out of the exam, kept shut: its print dialog, its
// full-screen window, its file chooser and its password store.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

#include "logic/config.h"

namespace opl {

// Persistent credential storage off: HTTP passwords are never kept anywhere,
// the cache folder included.
void LockDownDataManager(WebKitWebsiteDataManager* data_manager);

// A new view's print, full-screen, authentication and file-chooser signals;
// uploads come from config's download folders (config outlives the view).
void AttachLockdown(WebKitWebView* engine_view, const Config& config);

}  // namespace opl
