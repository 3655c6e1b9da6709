// The upload picker that replaces the engine's file chooser: it offers only
// the files in the configured download folders (logic/upload_files.h).
// User-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace opl {

// Answers request (keeps a reference until then): with nothing to offer it is
// cancelled without a window; otherwise a small modal list lets the candidate
// pick one file, or several when the page allows it; Cancel cancels.
// folders: the download folders the files come from.
void OfferUploadFiles(WebKitFileChooserRequest* request, std::vector<std::string> folders);

}  // namespace opl
