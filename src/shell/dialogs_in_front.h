// DialogsInFront: our own dialogs (the upload picker, the quit prompt, the
// retry offer, the notices: every ShowModal of the process) come in front of
// every other program's window, a program kept on top included, and take the
// keyboard until it closes. While one is open, no program is raised
// (AnyOpen), so none covers it; raising resumes when the last one closes. The ShellAdapter owns the
// one instance.
//
// Threads: made, destroyed and called by wxWidgets on the user-interface
// thread; AnyOpen on any thread.
#pragma once

#include <glib.h>
#include <wx/modalhook.h>

#include <atomic>
#include <vector>

class wxDialog;

namespace opl {

class DialogsInFront : public wxModalDialogHook {
 public:
  DialogsInFront();
  ~DialogsInFront() override;
  DialogsInFront(const DialogsInFront&) = delete;
  DialogsInFront& operator=(const DialogsInFront&) = delete;

  bool AnyOpen() const { return open_count_.load() > 0; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  struct Open {
    wxDialog* dialog;
    bool in_front;  // put in front once it was shown
  };

  static gboolean OnWatch(gpointer self);
  // Puts every open dialog that is shown and not yet in front there, and gives
  // the innermost the keyboard back when it lost it; false once none is open.
  bool KeepInFront();

  std::vector<Open> open_;
  std::atomic<int> open_count_{0};
  guint watch_ = 0;
};

}  // namespace opl
