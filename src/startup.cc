// Start-up: from the command line's configuration path to running windows. Every
// failure ends the process through ExitWithError with the failing code.
#include <wx/image.h>
#include <wx/process.h>
#include <wx/socket.h>
#include <wx/stdpaths.h>

#include "app.h"
#include "engine.h"
#include "first_page.h"
#include "toolbar/images.h"
#include "toolbar/toolbar.h"
#include "util/crash.h"
#include "util/log.h"
#include "util/phase.h"

namespace opl {

namespace {

// The toolbar waits for the first page at most this long.
constexpr unsigned kToolbarLatestMs = 2000;

}  // namespace

bool App::OnInit() {
  LogPhase("toolkit ready");
  InstallCrashHandlers();
  // The connectivity monitor uses sockets from its own thread.
  wxSocketBase::Initialize();

  Error error = LoadEngine();
  if (!error.ok()) ExitWithError(error);
  LogPhase("engine loaded");

  Bind(wxEVT_ACTIVATE_APP, &App::OnActivateApp, this);
  Bind(wxEVT_END_PROCESS, &App::OnProcessEnd, this);

  // main() parsed the command line before the display was opened.
  const std::string& path = GetConfigPath();
  LogInfo("%s", GetVersionString().c_str());

  config_ = LoadConfig(path);
  if (!config_.ok()) ExitWithError(WrapError(config_.error(), "failed to load config"));
  Config& config = config_.value();
  CompleteEngineArgs(config);
  LogPhase("configuration read");

  error = PlatformInit();
  if (!error.ok())
    ExitWithError(WrapError(error, "failed to perform application OS-specific initialization"));

  // The windows' icon comes from PNG images in the resource store.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  app_icons_ = LoadAppIcons();
  LogPhase("icons loaded");

  const wxString downloads = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads);
  CompleteDownloadDirs(config, downloads.utf8_string());

  // The toolbar and its desktop services (WLAN, power, volume, connectivity)
  // are not needed for the first page and would hold up the user-interface
  // thread while it loads, so they are built once it has loaded; the windows
  // leave the toolbar's strip free meanwhile.
  if (!config.noToolbar) {
    RunAfterFirstPage(
        [this] {
          if (toolbar_dropped_) return;
          toolbar_ = new Toolbar(*this);
          toolbar_->Show();
          // After Show: the animation draws its first frame where it stands.
          toolbar_->ToggleLoading(loading_);
          LogPhase("toolbar shown");
        },
        kToolbarLatestMs);
  }

  processor_ = Processor::Create(config, *this);
  if (!processor_.ok()) ExitWithError(WrapError(processor_.error(), "failed to create processor"));
  LogPhase("windows created, first navigation started");

  if (!config.headless) LogInfo("started successfully");
  return true;
}

}  // namespace opl
