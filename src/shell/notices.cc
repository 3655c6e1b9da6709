#include "shell/notices.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <deque>

#include "shell/session_end.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

namespace {

bool g_showing = false;
std::deque<std::string> g_waiting;

}  // namespace

void ShowNotice(const std::string& text) {
  if (IsSessionEnding()) return;
  if (g_showing) {
    if (std::find(g_waiting.begin(), g_waiting.end(), text) == g_waiting.end()) {
      g_waiting.push_back(text);
    }
    return;
  }
  g_showing = true;
  std::string next = text;
  for (;;) {
    LogInfo("message box: %s", Printable(next).c_str());
    {
      wxMessageDialog dialog(nullptr, wxString(next.c_str(), *wxConvCurrent), "Orvanta Browser",
                             wxOK | wxICON_INFORMATION | wxDIALOG_NO_PARENT);
      dialog.ShowModal();
    }
    if (g_waiting.empty() || IsSessionEnding()) break;
    next = g_waiting.front();
    g_waiting.pop_front();
  }
  g_waiting.clear();
  g_showing = false;
}

}  // namespace opl
