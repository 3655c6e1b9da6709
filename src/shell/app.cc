// The application object: start-up in order, the toolbar's questions, window
// stacking on activation, the quit sequence and the exit.
#include "shell/app.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/socket.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logic/regexp.h"
#include "logic/url_matcher.h"
#include "shell/browser_window.h"
#include "shell/cache.h"
#include "shell/cli.h"
#include "shell/close_guard.h"
#include "shell/debug_doors.h"
#include "shell/display.h"
#include "shell/display_covers.h"
#include "shell/display_loss.h"
#include "shell/engine_client.h"
#include "shell/engine_lockdown.h"
#include "shell/exit.h"
#include "shell/keyboard_setup.h"
#include "shell/page_storage.h"
#include "shell/shell_adapter.h"
#include "shell/toolbar_programs.h"
#include "shell/toolkit_modules.h"
#include "shell/window_manager_watch.h"
#include "toolbar/images.h"
#include "toolbar/quit_prompt.h"
#include "toolbar/toolbar.h"
#include "toolbar/wx_text.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/phase.h"
#include "util/text.h"

namespace opl {

namespace {

// The toolbar waits for the first page at most this long.
constexpr unsigned kToolbarLatestMs = 2000;

// Restacks a top-level window above the others without activating it. wxWidgets'
// Raise presents the window, which on X11 also asks the window manager for the
// keyboard focus: raising every window that way after the candidate clicked
// into one left the keyboard with whichever was raised last (another browser
// window, or the toolbar), so what the candidate typed went astray.
void RaiseWithoutFocus(wxTopLevelWindow* window) {
  GtkWidget* widget = window->GetHandle();
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return;
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_raise(gdk_window);
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The user's download folder, never the home folder itself: without XDG user
// folders the toolkit reports the home folder, and a program for a download
// may write into its file's folder, where the session's start-up files live.
std::string UserDownloadsDir() {
  std::string reported =
      wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads).utf8_string();
  const std::string home = wxGetHomeDir().utf8_string();
  if (!reported.empty() && !SameFolder(reported, home)) return reported;
  std::string downloads = home + "/Downloads";
  if (mkdir(downloads.c_str(), 0700) != 0 && errno != EEXIST) {
    LogWarning("cannot make the download folder %s: %s", Printable(downloads).c_str(),
               std::strerror(errno));
  }
  LogInfo("the user's download folder is the home folder; downloads go to %s",
          Printable(downloads).c_str());
  return downloads;
}

// A configured download folder that does not exist yet (a home on a tmpfs
// before its first login) is made, with the folders above it, for this
// account alone.
void MakeDownloadFolder(const std::string& folder) {
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) == 0) return;
  std::string made;
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    made = folder.substr(0, at);
    if (made.empty() || stat(made.c_str(), &info) == 0) continue;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      LogWarning("cannot make the download folder %s: %s", Printable(made).c_str(),
                 std::strerror(errno));
      return;
    }
  }
  LogInfo("made the download folder %s", Printable(folder).c_str());
}

}  // namespace

App::App(const std::string& config_path, EndSignals& end_signals) : end_signals_(end_signals) {
  g_logger.SetEventObserver([this](const LogEvent& event) { summary_.OnEvent(event); });
  LogInfo("%s", GetVersionString().c_str());
  Result<Config> loaded = LoadConfig(config_path);
  if (!loaded.ok()) {
    // The error names the file and, for a value of the wrong kind, its place.
    const Error& error = loaded.error();
    // What a crashed session's pages saved waits for a start that can run.
    if (LastSessionEndedUncleanly()) ExitUntouched(error);
    ExitWithError(error);
  }
  config_.emplace(std::move(loaded.value()));
  // Before the engine: a session that was killed or crashed left its data
  // behind, which reaches this one only within crashRecoveryMinutes.
  PreparePageStorage(*config_);
  if (config_->sendConfigKey) g_logger.SetConfigKey(config_->configKey);
  CompleteEngineArgs(*config_);
  LogPhase("configuration read");
  // Before the toolkit reads the locale and before the first thread.
  SetUpTranslations(config_->language);
  KeyboardSetup::PrepareEnvironment(*config_);
  rendering_ = ChooseRendering(config_->cefArgs);
  if (!rendering_.accelerated) HideOpenGl();
  engine_.StartProbes();
  // Checking a pattern (bounds, validation, translation, a trial compilation)
  // takes about 8 us, most of a second for a list of tens of thousands. This
  // thread builds the allow index for the Processor, then checks them all,
  // from the end of the list, while the toolkit and the engine start, so that
  // a refused pattern is logged at start. Nobody
  // waits for it: the allow index checks a pattern only when an address
  // reaches it (Regexp checks each once, whoever comes first) and compiles it
  // for matching then. The thread only reads the configuration's patterns,
  // which nothing changes after this point.
  UrlMatcher::Prepare(config_->allowedUrls, config_->allowedUrlRegexps);
  pattern_warmup_ = std::thread([config = &*config_] {
    pthread_setname_np(pthread_self(), "opl-patterns");
    // First the allow index (milliseconds for a long list), which the
    // Processor needs for the first navigation: made here while the toolkit
    // and the engine start, at the thread's normal priority, since the
    // Processor waits for it.
    UrlMatcher::BuildPrepared();
    LogPhase("allow index built");
    // Most of a second of work for a long list, which nobody waits for: at the
    // lowest priority it takes no core from the engine's start and the first
    // page on a machine with few (a nice value of its own: Linux gives each
    // thread one).
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) != 0)
      LogDebug("the pattern thread keeps its priority: %s", std::strerror(errno));
    {
      const std::vector<std::string_view> patterns = PatternsCompiledAtStart(*config);
      std::for_each(patterns.rbegin(), patterns.rend(),
                    [](std::string_view pattern) { Regexp::Get(pattern)->Check(); });
    }
    // The configuration's parsed document, the list above and the checks'
    // trial programs are freed by now but stay resident in the allocator's
    // free lists: several MiB for a long allow list. Their pages go back.
    malloc_trim(0);
    LogPhase("patterns checked");
  });
}

App::~App() {
  end_signals_.HandOver({});
  if (pattern_warmup_.joinable()) pattern_warmup_.join();
  g_logger.SetEventObserver({});
}

bool App::OnInit() {
  LogPhase("toolkit ready");
  PinToolkitModules();
  const std::string language = UseDirectionOfTexts();
  LogInfo("candidate texts in %s", language.empty() ? "English" : language.c_str());
  keyboard_.Start(*config_);
  DisableInspectorKeys();
  RefuseDroppedFiles();
  // The connectivity monitor uses sockets from its own thread.
  wxSocketBase::Initialize();

  EndSessionWhenDisplayIsLost([this] {
    if (adapter_ != nullptr) adapter_->EndPrograms();
  });
  StartParentWatch();
  session_end_.TrackModalDialogs();
  Bind(wxEVT_ACTIVATE_APP, &App::OnActivateApp, this);
  Config& config = *config_;

  // The engine starts its web process right away, and every web process starts
  // with the extension's settings, so they come from the configuration first.
  if (config.sendConfigKey) LogInfo("config key: %s", config.configKey.c_str());
  extension_link_.Configure(config);
  mark_renewal_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { RenewSessionMark(); });
  mark_renewal_.Start(kSessionMarkRenewalMs);
  Error error = engine_.Load(
      rendering_, config.keepLocalStorage ? CacheKeeps::kLocalStorage : CacheKeeps::kNothing,
      config.proxy);
  if (!error.ok()) ExitWithError(error);
  // An exam that asks for verification does not run unverified.
  if (config.sendConfigKey) {
    error = extension_host_.WaitUntilReady();
    if (!error.ok()) ExitWithError(error);
  }
  LogPhase("engine loaded");

  // The windows' icon comes from PNG images in the resource store.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  icons_ = LoadAppIcons();
  LogPhase("icons loaded");

  // Asked only when needed: it may make the folder.
  CompleteDownloadDirs(config, config.downloadDir.empty() ? UserDownloadsDir() : std::string());
  MakeDownloadFolder(config.downloadDir);
  MakeDownloadFolder(config.downloadCmdDir);

  ShellAdapter::Callbacks callbacks;
  callbacks.on_view_closed = [this](ViewId view) { processor().OnViewClosed(view); };
  callbacks.on_app_exited = [this](long pid) {
    processor().OnAppExited(pid);
    if (toolbar_programs_ != nullptr) toolbar_programs_->OnExited(pid);
  };
  callbacks.on_quit = [this] {
    return MayEndSession(*this, WithoutPassword::kAllow) && Quit(QuitReason::kRetryDeclined);
  };
  callbacks.may_close = [this](const BrowserWindow& window, const wxCloseEvent& event) {
    return MayClose(window, event, windows_, session_end_, *this);
  };
  adapter_ = std::make_unique<ShellAdapter>(
      config, engine_, icons_, ShellAdapter::Session{windows_, session_end_, first_page_},
      std::move(callbacks));
  if (!config.headless) {
    covers_ = std::make_unique<DisplayCovers>(
        config.display, [this](const wxRect& geometry) { adapter_->SetExamDisplay(geometry); });
    covers_->Start();
  }
  // The toolbar and its desktop services (WLAN, power, volume, connectivity)
  // are not needed for the first page and would hold up the user-interface
  // thread while it loads, so they are built once it has loaded.
  if (!config.noToolbar) {
    first_page_.RunAfter(
        [this] {
          adapter_->BuildToolbar([this] { return Toolbar::Build(*this); });
          LogPhase("toolbar shown");
          // Every window is open now.
          if (!this->config().headless) LogStartedSuccessfully();
        },
        kToolbarLatestMs);
  }

  Result<std::unique_ptr<Processor>> created = Processor::Create(config, *adapter_);
  if (!created.ok()) ExitWithError(WrapError(created.error(), "failed to create processor"));
  processor_ = std::move(created.value());
  toolbar_programs_ = std::make_unique<ToolbarPrograms>(config.toolbarPrograms, *adapter_,
                                                        *processor_, session_end_);
  LogPhase("windows created, first navigation started");

  engine_client_ = std::make_unique<EngineClient>(*processor_, config, engine_.media_streams(),
                                                  windows_, extension_link_);
  adapter_->ConnectEngine(*engine_client_);
  extension_link_.Connect(*processor_);
  window_manager_watch_ = std::make_unique<WindowManagerWatch>([this]() -> wxTopLevelWindow* {
    const std::vector<BrowserWindow*> all = windows_.All();
    for (BrowserWindow* window : all) {
      if (window->IsActive()) return window;
    }
    return all.empty() ? nullptr : all.front();
  });
  end_signals_.HandOver([this] { Quit(QuitReason::kSignal); });

  if (!config.headless && config.noToolbar) LogStartedSuccessfully();
  return true;
}

const Config& App::config() const {
  OPL_CHECK(config_.has_value());
  return *config_;
}

Processor& App::processor() const {
  OPL_CHECK(processor_ != nullptr);
  return *processor_;
}

wxRect App::GetDisplayArea() const { return opl::GetDisplayArea(config()); }

bool App::IsKioskMode() const { return config().kioskMode; }

bool App::HasQuitPassword() const { return !processor().GetConfig().quitPasswordHash.empty(); }

bool App::CheckQuitPassword(const std::string& password) {
  return processor().CheckQuitPassword(password);
}

std::vector<ToolbarProgramButton> App::ProgramButtons() const {
  std::vector<ToolbarProgramButton> buttons;
  for (const ToolbarProgram& program : config().toolbarPrograms) {
    buttons.push_back({program.title, program.icon});
  }
  return buttons;
}

void App::OpenProgram(size_t index) {
  if (toolbar_programs_ != nullptr) toolbar_programs_->Open(index);
}

void App::OnActivateApp(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive()) return;
  // The window the candidate activated is raised last, so no other browser
  // window covers it, and it keeps the focus the window manager gave it.
  BrowserWindow* active = nullptr;
  for (BrowserWindow* view : windows_.All()) {
    if (view->IsActive()) {
      active = view;
    } else {
      RaiseWithoutFocus(view);
    }
  }
  if (active != nullptr) RaiseWithoutFocus(active);
  // The toolbar goes in front of the browser windows.
  Toolbar* toolbar = adapter_ != nullptr ? adapter_->toolbar() : nullptr;
  if (toolbar != nullptr) RaiseWithoutFocus(toolbar);
}

bool App::Quit(QuitReason reason) {
  processor().CloseAll();
  const bool from_toolbar = reason == QuitReason::kToolbar;
  if (from_toolbar) exit_error_ = Error(Error::kApplicationAborted);
  LogInfo(LogEvent(from_toolbar ? "quit-toolbar" : "quit"), "initiated quit sequence");
  session_end_.Begin();
  return true;
}

int App::OnExit() {
  LogInfo("closing gracefully...");
  keyboard_.End();
  Shutdown(exit_error_);
}

void App::Shutdown(const Error& error) {
  end_signals_.HandOver({});  // a signal from here on ends at once
  if (adapter_ != nullptr) adapter_->EndPrograms();
  window_manager_watch_.reset();
  engine_client_.reset();
  processor_.reset();
  adapter_.reset();
  ExitWithError(error);
}

}  // namespace opl
