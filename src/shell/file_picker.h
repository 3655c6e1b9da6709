// The upload picker that replaces the engine's file chooser: it offers only
// the files in the configured download folders (logic/upload_files.h).
// User-interface thread.
#pragma once

#include <webkit2/webkit2.h>
#include <wx/event.h>

#include <string>
#include <vector>

#include "logic/config.h"

namespace opl {

class Notices;
class SessionEnd;

// The Adapter owns the one picker; every view's file chooser comes here.
class UploadPicker : public wxEvtHandler {
 public:
  // Files come from config's download folders; nothing is offered once
  // session is ending; notices tell the candidate when there is nothing to
  // offer. All outlive the picker.
  UploadPicker(const Config& config, const SessionEnd& session, Notices& notices)
      : config_(config), session_(session), notices_(notices) {}

  // Answers request (keeps a reference until then): with nothing to offer it
  // is cancelled and a notice says so; otherwise a small modal list lets the
  // candidate pick one file, or several when the page allows it; Cancel
  // cancels.
  void Offer(WebKitFileChooserRequest* request);

 private:
  void Answer(WebKitFileChooserRequest* request, const std::vector<std::string>& folders);

  const Config& config_;
  const SessionEnd& session_;
  Notices& notices_;
};

}  // namespace opl
