#include "shell/notices.h"

#include <wx/msgdlg.h>

#include <algorithm>

#include "shell/session_end.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

void Notices::Show(const std::string& text) {
  if (session_.IsEnding()) return;
  if (showing_) {
    if (std::find(waiting_.begin(), waiting_.end(), text) == waiting_.end()) {
      waiting_.push_back(text);
    }
    return;
  }
  showing_ = true;
  std::string next = text;
  for (;;) {
    LogInfo("message box: %s", Printable(next).c_str());
    {
      // The text arrives in English, as the log has it; the candidate reads it
      // in the session's language.
      wxMessageDialog dialog(nullptr, wxString::FromUTF8(Tr(next.c_str())),
                             wxString::FromUTF8(Tr("Orvanta Browser")),
                             wxOK | wxICON_INFORMATION | wxDIALOG_NO_PARENT);
      dialog.ShowModal();
    }
    if (waiting_.empty() || session_.IsEnding()) break;
    next = waiting_.front();
    waiting_.pop_front();
  }
  waiting_.clear();
  showing_ = false;
}

}  // namespace opl
