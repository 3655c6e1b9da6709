// Start-up: from the command line's configuration path to running windows. Every
// failure ends the process through ExitWithError with the failing code.
#include <wx/socket.h>
#include <wx/image.h>
#include <wx/process.h>
#include <wx/stdpaths.h>

#include "app.h"
#include "end_signals.h"
#include "engine.h"
#include "session_end.h"
#include "toolbar/images.h"
#include "toolbar/toolbar.h"
#include "util/crash.h"
#include "util/log.h"

namespace opl {

bool App::OnInit() {
  InstallCrashHandlers();
  // The connectivity monitor uses sockets from its own thread.
  wxSocketBase::Initialize();

  // A session that was killed or crashed left its data behind; none of it
  // reaches the engine that starts now.
  CleanCache();
  TrackModalDialogs();
  Error error = LoadEngine();
  if (!error.ok()) ExitWithError(error);

  Bind(wxEVT_ACTIVATE_APP, &App::OnActivateApp, this);
  Bind(wxEVT_END_PROCESS, &App::OnProcessEnd, this);

  // main() parsed the command line before the display was opened.
  const std::string& path = GetConfigPath();
  LogInfo("%s", GetVersionString().c_str());

  config_ = LoadConfig(path);
  if (!config_.ok()) ExitWithError(WrapError(config_.error(), "failed to load config"));
  Config& config = config_.value();
  CompleteEngineArgs(config);

  error = PlatformInit();
  if (!error.ok()) ExitWithError(WrapError(error, "failed to perform application OS-specific initialization"));

  // The windows' icon comes from PNG images in the resource store.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  app_icons_ = LoadAppIcons();
  if (!config.noToolbar) {
    toolbar_ = new Toolbar(*this);
    toolbar_->Show();
  }

  const wxString downloads = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads);
  CompleteDownloadDirs(config, downloads.utf8_string());

  processor_ = Processor::Create(config, *this);
  if (!processor_.ok()) ExitWithError(WrapError(processor_.error(), "failed to create processor"));

  WatchEndSignals([this] { Quit(false); });

  if (!config.headless) LogInfo("started successfully");
  return true;
}

}  // namespace opl
