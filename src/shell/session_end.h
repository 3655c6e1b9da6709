// SessionEnd: the end of a session, whatever starts it (quit address, toolbar,
// retry offer, last window closed, a signal): the watchdog that bounds it, and
// the modal dialogs that must not hold it up. App owns the one instance and
// hands it to what asks whether the session is ending.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace opl {

class SessionEnd {
 public:
  SessionEnd();
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // Registers the modal-dialog hook; once, on the user-interface thread, before
  // the first dialog.
  void TrackModalDialogs();

  // Marks the session as ending and starts the quit watchdog (once; later calls
  // only return). Any thread.
  void Begin();
  // True once Begin ran: nothing new is asked of the candidate then. Any thread.
  bool IsEnding() const { return ending_.load(); }

  // Answers every open modal dialog with Cancel, innermost first.
  // User-interface thread.
  void EndModalDialogs();

  // Runs work on the user-interface thread as soon as no modal dialog's loop is
  // on the stack any more (at once when none is). Windows that a dialog's caller
  // still uses are destroyed through this.
  void RunWhenNoModalDialog(std::function<void()> work);

 private:
  class ModalDialogs;

  bool AnyModalDialog() const;

  std::atomic<bool> ending_{false};
  std::unique_ptr<ModalDialogs> dialogs_;
};

}  // namespace opl
