// The engine's own ways out of the exam, kept shut: its print dialog, its
// full-screen window, its file and colour choosers, files dropped from other
// programs and its password store.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "logic/config.h"

namespace opl {

class UploadPicker;

// Persistent credential storage off: HTTP passwords are never kept anywhere,
// the cache folder included. Certificates the system does not trust fail.
void LockDownDataManager(WebKitWebsiteDataManager* data_manager);

// Whether a "text/uri-list" names a file (a file: URI, or a line without a
// scheme, which is a path).
bool UriListNamesFile(const std::string& uri_list);

// A new view's print, full-screen (and the keys in it), authentication, file-
// and colour-chooser signals, and its drops (those that name a file never reach
// the page); the file chooser goes to picker (which outlives the view).
void AttachLockdown(WebKitWebView* engine_view, UploadPicker& picker, const Config& config);

}  // namespace opl
