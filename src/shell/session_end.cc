// Modal dialogs run nested event loops; the loop that the session's end needs
// to return to is below them. So the end answers them all with Cancel and
// destroys nothing a dialog's caller still holds until their loops are gone.
#include "shell/session_end.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "shell/exit.h"

namespace opl {

namespace {

constexpr guint kModalPollMillis = 20;

std::atomic<bool> g_ending{false};

// Every dialog whose ShowModal is on the stack, outermost first. wxWidgets
// calls the hook for its own dialogs and for the native message boxes alike.
class ModalDialogs : public wxModalDialogHook {
 public:
  std::vector<wxDialog*> open;

 protected:
  int Enter(wxDialog* dialog) override {
    open.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    auto it = std::find(open.rbegin(), open.rend(), dialog);
    if (it != open.rend()) open.erase(std::next(it).base());
  }
};

ModalDialogs* g_dialogs = nullptr;

}  // namespace

void TrackModalDialogs() {
  if (g_dialogs != nullptr) return;
  g_dialogs = new ModalDialogs;  // lives as long as the process
  g_dialogs->Register();
}

void BeginSessionEnd() {
  if (g_ending.exchange(true)) return;
  StartQuitWatchdog();
}

bool IsSessionEnding() { return g_ending.load(); }

void EndModalDialogs() {
  if (g_dialogs == nullptr) return;
  const std::vector<wxDialog*> open = g_dialogs->open;
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    wxDialog* dialog = *it;
    GtkWidget* widget = dialog->GetHandle();
    if (widget != nullptr && GTK_IS_DIALOG(widget)) {
      // A native message box: its loop is GTK's own dialog loop.
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    } else if (dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
    }
  }
}

void RunWhenNoModalDialog(std::function<void()> work) {
  if (g_dialogs == nullptr || g_dialogs->open.empty()) {
    work();
    return;
  }
  // Polled: a dialog's loop returns only after the event that ended it.
  auto* pending = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kModalPollMillis,
      [](gpointer data) -> gboolean {
        if (g_dialogs != nullptr && !g_dialogs->open.empty()) return G_SOURCE_CONTINUE;
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace opl
