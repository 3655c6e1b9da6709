// Start-up: from the command line's configuration path to running windows. Every
// failure ends the process through ExitWithError with the failing code.
#include <wx/image.h>
#include <wx/process.h>
#include <wx/socket.h>
#include <wx/stdpaths.h>

#include "app.h"
#include "engine.h"
#include "toolbar/images.h"
#include "toolbar/toolbar.h"
#include "util/crash.h"
#include "util/log.h"
#include "util/phase.h"

namespace opl {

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
  if (!config.noToolbar) {
    toolbar_ = new Toolbar(*this);
    toolbar_->Show();
    LogPhase("toolbar shown");
  }

  const wxString downloads = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads);
  CompleteDownloadDirs(config, downloads.utf8_string());

  processor_ = Processor::Create(config, *this);
  if (!processor_.ok()) ExitWithError(WrapError(processor_.error(), "failed to create processor"));
  LogPhase("windows created, first navigation started");

  if (!config.headless) LogInfo("started successfully");
  return true;
}

}  // namespace opl
