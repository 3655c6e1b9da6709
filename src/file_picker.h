// The upload picker that replaces the engine's file chooser: it offers only
// the files in the configured download folders (logic/upload_files.h).
// User-interface thread.
#pragma once

#include <webkit2/webkit2.h>

namespace opl {

// Answers request (keeps a reference until then): with nothing to offer it is
// cancelled without a window; otherwise a small modal list lets the candidate
// pick one file, or several when the page allows it; Cancel cancels.
void OfferUploadFiles(WebKitFileChooserRequest* request);

}  // namespace opl
