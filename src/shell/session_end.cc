// Modal dialogs run nested event loops; the loop that the session's end needs
// to return to is below them. So the end answers them all with Cancel and
// destroys nothing a dialog's caller still holds until their loops are gone.
#include "shell/session_end.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <vector>

#include "shell/exit.h"

namespace opl {

namespace {

constexpr guint kModalPollMillis = 20;

// Work that waits for the last modal dialog to close.
struct PendingWork {
  const SessionEnd* session;
  std::function<void()> work;
};

}  // namespace

// Every dialog whose ShowModal is on the stack, outermost first. wxWidgets
// calls the hook for its own dialogs and for the native message boxes alike.
class SessionEnd::ModalDialogs : public wxModalDialogHook {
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

SessionEnd::SessionEnd() = default;

SessionEnd::~SessionEnd() {
  if (dialogs_ != nullptr) dialogs_->Unregister();
}

void SessionEnd::TrackModalDialogs() {
  if (dialogs_ != nullptr) return;
  dialogs_ = std::make_unique<ModalDialogs>();
  dialogs_->Register();
}

void SessionEnd::Begin() {
  if (ending_.exchange(true)) return;
  StartQuitWatchdog();
}

bool SessionEnd::AnyModalDialog() const { return dialogs_ != nullptr && !dialogs_->open.empty(); }

void SessionEnd::EndModalDialogs() {
  if (dialogs_ == nullptr) return;
  const std::vector<wxDialog*> open = dialogs_->open;
  for (auto it = open.rbegin(); it != open.rend(); ++it) {  // NOLINT(modernize-loop-convert)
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

void SessionEnd::RunWhenNoModalDialog(std::function<void()> work) {
  if (!AnyModalDialog()) {
    work();
    return;
  }
  // Polled: a dialog's loop returns only after the event that ended it.
  auto* pending = new PendingWork{this, std::move(work)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kModalPollMillis,
      [](gpointer data) -> gboolean {
        auto* waiting = static_cast<PendingWork*>(data);
        if (waiting->session->AnyModalDialog()) return G_SOURCE_CONTINUE;
        waiting->work();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingWork*>(data); });
}

}  // namespace opl
