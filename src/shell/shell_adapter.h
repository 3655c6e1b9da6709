// ShellAdapter: the shell's side of the Adapter (windows, dialogs, clock, files,
// programs). It makes the browser windows (listed in the session's
// WindowRegistry), owns the notices and the upload picker, and holds the
// toolbar until Finalize.
//
// Threads: Init, CreateView, the files, OpenApp, CloseApp, AskAppToClose, the
// timers, the screen size, ConnectEngine and BuildToolbar run on the
// user-interface thread, the one that made the adapter (the ones the Processor
// reaches first check it, in every build); GetTime, Sleep, BringAppToTop and
// SetExamDisplay on any thread (exam_display_mutex_ guards the exam display's
// area, fit_mutex_ the area a kept program is fitted into, which the
// user-interface thread measures).
// The posted operations (Finalize, CloseView, ReloadView, ShowMessageBox,
// ToggleLoading) queue their work for the user-interface thread; posted work
// looks its window up again by id, since the window may be gone by then.
#pragma once

#include <webkit2/webkit2.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "platform/program_launcher.h"
#include "shell/browser_window.h"
#include "shell/dialogs_in_front.h"
#include "shell/file_picker.h"
#include "shell/notices.h"
#include "util/thread_check.h"

namespace opl {

class Engine;
class EngineClient;
class FirstPage;
class SessionEnd;
class Toolbar;
class WindowRegistry;

class ShellAdapter : public Adapter, public wxEvtHandler {
 public:
  // What the shell does about events the adapter sees; all on the
  // user-interface thread.
  struct Callbacks {
    std::function<void(ViewId view)> on_view_closed;  // the candidate closed a window
    std::function<void(long pid)> on_app_exited;      // a program from OpenApp ended
    // The candidate gave up reloading; false when the end was not confirmed
    // (quit password) and the session goes on.
    std::function<bool()> on_quit;
    // Asked before the candidate closes a window.
    BrowserWindow::CloseGuard may_close;
  };
  // The session's state the windows share; App owns it, and it outlives the
  // adapter.
  struct Session {
    WindowRegistry& windows;
    SessionEnd& end;
    FirstPage& first_page;
  };

  // icons may be empty. The toolbar comes later, from BuildToolbar.
  ShellAdapter(const Config& config, Engine& engine, const wxIconBundle& icons, Session session,
               Callbacks callbacks);
  ~ShellAdapter() override;

  // The exam display's whole area: a program raised is moved onto it first.
  // Any thread.
  void SetExamDisplay(const wxRect& geometry);

  // Connects the engine's signals to client: the context and the windows made
  // so far at once, every later window as it is made.
  void ConnectEngine(EngineClient& client);

  // The toolbar until Finalize; null without one, and before it is built.
  Toolbar* toolbar() const { return toolbar_; }
  // Builds the toolbar after start-up (make returns it, not yet shown) and
  // shows it with the loading animation in its current state; nothing once
  // Finalize has run. Until then the windows leave the toolbar's strip free.
  // A toolbar that cannot be made is logged; the session goes on without it.
  void BuildToolbar(const std::function<Result<Toolbar*>()>& make);

  // Adapter.
  Error Init() override;
  void Finalize() override;
  Result<ViewId> CreateView(const std::string& url, const ViewOptions& options) override;
  void CloseView(ViewId view) override;
  void ReloadView(ViewId view) override;
  int64_t GetTime() override;
  void Sleep(int64_t ns) override;
  bool FileExists(const std::string& path) override;
  Error RenameFile(const std::string& from, const std::string& to) override;
  Error RemoveFile(const std::string& path) override;
  void ShowMessageBox(const std::string& text) override;
  Result<long> OpenApp(const std::string& program, const std::vector<std::string>& args) override;
  Error BringAppToTop(long pid) override;
  Error CloseApp(long pid) override;
  // For the end of the session: every program still running ends (SIGTERM,
  // SIGKILL after 2 seconds at most); returns once they have.
  void EndPrograms() { launcher_->EndAll(); }
  void ToggleLoading(bool on) override;
  int GetScreenWidth() override;
  int GetScreenHeight() override;
  TimerId StartTimer(int64_t delay, std::function<void()> work) override;
  void CancelTimer(TimerId timer) override;
  Error AskAppToClose(long pid) override;

 private:
  const ThreadChecker ui_thread_;
  struct PendingTimer {
    ShellAdapter* adapter;
    TimerId id;
    std::function<void()> work;
  };
  static gboolean OnTimer(gpointer data);

  const Config& config_;
  Engine& engine_;
  const wxIconBundle& icons_;
  Toolbar* toolbar_ = nullptr;
  bool finalized_ = false;  // the session ends: no toolbar from here on
  bool loading_ = false;    // the loading animation's state, for a toolbar built later
  const Session session_;
  const Callbacks callbacks_;
  EngineClient* engine_client_ = nullptr;
  Notices notices_;
  UploadPicker upload_picker_;
  DialogsInFront dialogs_in_front_;
  std::unique_ptr<ProgramLauncher> launcher_;  // the programs of OpenApp
  std::mutex fit_mutex_;
  FitArea fit_area_;  // the layout area, measured when a program starts
  TimerId next_timer_ = 1;
  std::map<TimerId, guint> timers_;         // pending timers and their GLib sources
  std::mutex exam_display_mutex_;           // guards exam_display_
  std::optional<ScreenArea> exam_display_;  // read by the raising thread
};

}  // namespace opl
