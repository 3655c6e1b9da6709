// The shell's side of the Adapter: windows, dialogs, clock, files and programs.
// Operations that touch a window post their work to the user-interface thread;
// posted work looks the window up again, since it may be gone by then.
#include "shell/shell_adapter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/program_launcher.h"
#include "shell/cache.h"
#include "shell/certificate_errors.h"
#include "shell/display.h"
#include "shell/engine.h"
#include "shell/engine_client.h"
#include "shell/engine_lockdown.h"
#include "shell/exit.h"
#include "shell/first_page.h"
#include "shell/rename_file.h"
#include "shell/retry_offer.h"
#include "shell/session_end.h"
#include "shell/web_process_watch.h"
#include "shell/window_keys.h"
#include "shell/window_registry.h"
#include "toolbar/accessibility.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_math.h"
#include "toolbar/window_place.h"
#include "util/clock.h"
#include "util/crash.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

// A program for a download, or a program of the toolbar.
bool ConfiguresPrograms(const Config& config) {
  const auto named = [](const auto& entry) { return !entry.second.empty(); };
  return std::any_of(config.downloadCmds.begin(), config.downloadCmds.end(), named) ||
         std::any_of(config.downloadRegexpCmds.begin(), config.downloadRegexpCmds.end(), named) ||
         !config.toolbarPrograms.empty();
}

}  // namespace

ShellAdapter::ShellAdapter(const Config& config, Engine& engine, const wxIconBundle& icons,
                           Session session, Callbacks callbacks)
    : config_(config),
      engine_(engine),
      icons_(icons),
      session_(session),
      callbacks_(std::move(callbacks)),
      notices_(session.end),
      upload_picker_(config, session.end, notices_) {
  ProgramLauncher::Options options;
  options.confine = config.confinePrograms;
  options.network = config.programNetwork;
  options.folder = config.downloadCmdDir;
  options.trusted_display = config.programDisplay == ProgramDisplay::kTrusted;
  options.exec_restriction = config.programExecRestriction;
  options.hidden_paths = config.programHiddenPaths;
  // What the exam is made of: its configuration, wherever it lies, the
  // system's exam folder and the engine's cache (the pages' storage).
  options.hidden_paths.emplace_back("/etc/orvanta-pallock");
  if (!config.configPath.empty()) options.hidden_paths.push_back(config.configPath);
  options.hidden_paths.push_back(CachePath());
  options.denied_executables = config.programDeniedExecutables;
  options.programs_configured = ConfiguresPrograms(config);
  options.on_exit = [this](long pid) { callbacks_.on_app_exited(pid); };
  options.home = [this] {
    std::lock_guard lock(exam_display_mutex_);
    return exam_display_;
  };
  launcher_ = MakeProgramLauncher(std::move(options));
  // The notices and the retry offer are message dialogs too.
  NameMessageDialogsByTitle();
}

ShellAdapter::~ShellAdapter() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
}

void ShellAdapter::SetExamDisplay(const wxRect& geometry) {
  std::lock_guard lock(exam_display_mutex_);
  exam_display_ = ScreenArea{geometry.x, geometry.y, geometry.width, geometry.height};
}

// The windows of start-up are made inside Processor::Create, before there is a
// Processor and so a client; their signals are dispatched only once the event
// loop runs, after this has connected them.
void ShellAdapter::ConnectEngine(EngineClient& client) {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  engine_client_ = &client;
  client.AttachContext(engine_.context());
  for (BrowserWindow* view : session_.windows.All()) client.AttachView(view->engine_view());
}

Error ShellAdapter::Init() {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  if (Error error = engine_.Configure(config_); !error.ok()) return error;
  // Again now that the engine is up: a handler it installed is recorded and
  // called after our report instead of replacing it.
  InstallCrashHandlers();
  return Error::Ok();
}

void ShellAdapter::BuildToolbar(const std::function<Result<Toolbar*>()>& make) {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  if (finalized_ || toolbar_ != nullptr) return;
  Result<Toolbar*> made = make();
  if (!made.ok()) {
    // The pages matter more than the strip: the session goes on without it.
    LogError("failed to create toolbar: %s", ToString(made.error()).c_str());
    return;
  }
  toolbar_ = made.value();
  toolbar_->SetLeaveCallback(
      [this](int direction) { MovePane(session_.windows, toolbar_, direction, toolbar_); });
  KeepInPlace(*toolbar_, &toolbar_->place(), "toolbar", [] {
    ExitWithError(Error(Error::kExamWindowDestroyed, "the toolbar, by another program"));
  });
  toolbar_->Show();
  if (loading_) toolbar_->ToggleLoading(true);
}

void ShellAdapter::Finalize() {
  session_.end.Begin();
  CallAfter([this] {
    finalized_ = true;  // a toolbar still to be built is not built
    session_.end.EndModalDialogs();
    // Destroyed once no dialog's caller can still reach it.
    session_.end.RunWhenNoModalDialog([this] {
      if (toolbar_ == nullptr) return;
      // Cleared first, so nothing posted later reaches the destroyed window.
      Toolbar* toolbar = toolbar_;
      toolbar_ = nullptr;
      toolbar->Destroy();
    });
  });
}

Result<ViewId> ShellAdapter::CreateView(const std::string& url, const ViewOptions& options) {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  WebKitWebView* engine_view = engine_.NewView();
  if (engine_view == nullptr) return Error(Error::kFailedToCreateBrowser);
  auto* view =
      new BrowserWindow(session_.windows, GetDisplayArea(config_), GetScreenHeight(), options,
                        engine_view, icons_, callbacks_.on_view_closed, callbacks_.may_close);
  if (engine_client_ != nullptr) engine_client_->AttachView(engine_view);
  AttachLockdown(engine_view, upload_picker_, config_);
  RefuseUntrustedCertificates(engine_view,
                              [this](const std::string& text) { ShowMessageBox(text); });
  ApplyPageZoom(engine_view, config_);
  AttachWindowKeys(*view, config_, session_.windows, [this] { return toolbar_; });
  WatchWebProcess(engine_view, session_.windows, session_.end,
                  [this](ViewId id) { ReloadView(id); });
  if (config_.headless) {
    // Never shown, but realized and sized, so the page lays out and paints.
    gtk_widget_realize(view->GetHandle());
    GtkAllocation allocation{0, 0, options.width, options.height};
    gtk_widget_size_allocate(GTK_WIDGET(engine_view), &allocation);
  } else {
    // The first window starts the web process, which the engine does not wait
    // for; the others share it.
    view->ShowAtPlace(session_.windows.All().size() > 1 ? BrowserWindow::ShowWhen::kPageCommitted
                                                        : BrowserWindow::ShowWhen::kAtOnce);
  }
  session_.first_page.Watch(engine_view);
  webkit_web_view_load_uri(engine_view, url.c_str());
  LogDebug("window created for %s", url.c_str());
  return view->id();
}

void ShellAdapter::CloseView(ViewId id) {
  CallAfter([this, id] {
    // A dialog may be up on top of the window (its parent), with its caller
    // still on the stack: the window goes once that dialog's loop has returned.
    session_.end.RunWhenNoModalDialog([this, id] {
      BrowserWindow* view = session_.windows.Find(id);
      if (view == nullptr) return;
      // The page's last requests (the answers sent on the way out) and its
      // unload handlers get their moment before the window goes.
      view->EndPage([this, id] {
        CallAfter([this, id] {
          if (BrowserWindow* ended = session_.windows.Find(id)) ended->Destroy();
        });
      });
    });
  });
}

void ShellAdapter::ReloadView(ViewId id) {
  CallAfter([this, id] { OfferRetry(id, session_.windows, session_.end, callbacks_.on_quit); });
}

int64_t ShellAdapter::GetTime() { return MonotonicNanos(); }

void ShellAdapter::Sleep(int64_t ns) { SleepNanos(ns); }

bool ShellAdapter::FileExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Never replaces an existing file: a finished download must not be overwritten.
Error ShellAdapter::RenameFile(const std::string& from, const std::string& to) {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  return RenameWithoutReplace(from, to);
}

Error ShellAdapter::RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return Error::Ok();
  return Error(Error::kFailedToOpenFile, std::strerror(errno));
}

void ShellAdapter::ShowMessageBox(const std::string& text) {
  CallAfter([this, text] { notices_.Show(text); });
}

Result<long> ShellAdapter::OpenApp(const std::string& program,
                                   const std::vector<std::string>& args) {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  {
    // A kept program's windows stay where the exam's windows are laid out,
    // above the toolbar's strip.
    const wxRect area = GetDisplayArea(config_);
    std::lock_guard lock(fit_mutex_);
    fit_area_ = {area.x, area.y, GetScreenWidth(), GetScreenHeight()};
  }
  Result<long> pid = launcher_->Start(program, args);
  if (pid.ok()) {
    LogInfo(LogEvent("program-started").File(program), "started '%s' (pid %ld)", program.c_str(),
            pid.value());
  }
  return pid;
}

Error ShellAdapter::BringAppToTop(long pid) {
  // Our own dialog stays in front with the keyboard until it closes.
  if (dialogs_in_front_.AnyOpen()) {
    LogDebug("keep-on-top waits: a dialog of ours is open");
    return Error::Ok();
  }
  FitArea area;
  {
    std::lock_guard lock(fit_mutex_);
    area = fit_area_;
  }
  return launcher_->BringToTop(pid, area);
}

Error ShellAdapter::CloseApp(long pid) { return launcher_->Stop(pid); }

Error ShellAdapter::AskAppToClose(long pid) { return launcher_->AskToClose(pid); }

TimerId ShellAdapter::StartTimer(int64_t delay, std::function<void()> work) {
  const TimerId id = next_timer_++;
  // Whole milliseconds, rounded up: a timer never runs early.
  const int64_t millis = std::clamp<int64_t>((delay + 999'999) / 1'000'000, 0, G_MAXUINT);
  auto* pending = new PendingTimer{this, id, std::move(work)};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(millis), OnTimer, pending,
                                   [](gpointer data) { delete static_cast<PendingTimer*>(data); });
  return id;
}

gboolean ShellAdapter::OnTimer(gpointer data) {
  auto* pending = static_cast<PendingTimer*>(data);
  // Gone from the table first: the work may start or cancel timers.
  pending->adapter->timers_.erase(pending->id);
  pending->work();
  return G_SOURCE_REMOVE;
}

void ShellAdapter::CancelTimer(TimerId timer) {
  const auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

void ShellAdapter::ToggleLoading(bool on) {
  CallAfter([this, on] {
    // The loading animation lives on the toolbar; a toolbar built later starts
    // in the state kept here.
    loading_ = on;
    if (toolbar_ != nullptr) toolbar_->ToggleLoading(on);
  });
}

int ShellAdapter::GetScreenWidth() {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  return GetDisplayArea(config_).width;
}

int ShellAdapter::GetScreenHeight() {
  OPL_CHECK_THREAD(ui_thread_, "ShellAdapter");
  // A toolbar takes a strip at the bottom; the strip is kept free before the
  // toolbar is built, too.
  const int height = GetDisplayArea(config_).height;
  if (config_.noToolbar) return height;
  return height - StripHeight(Toolbar::IconSizeOnThisDisplay());
}

}  // namespace opl
