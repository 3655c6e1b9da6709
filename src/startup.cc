// Start-up: from the command line's configuration path to running windows. Every
// failure ends the process through ExitWithError with the failing code.
#include <wx/socket.h>
#include <wx/image.h>
#include <wx/process.h>
#include <wx/stdpaths.h>

#include "app.h"
#include "engine.h"
#include "extension_link.h"
#include "toolbar/images.h"
#include "toolbar/toolbar.h"
#include "util/crash.h"
#include "util/log.h"
#include "webext/host.h"

namespace opl {

bool App::OnInit() {
  InstallCrashHandlers();
  // The connectivity monitor uses sockets from its own thread.
  wxSocketBase::Initialize();

  Bind(wxEVT_ACTIVATE_APP, &App::OnActivateApp, this);
  Bind(wxEVT_END_PROCESS, &App::OnProcessEnd, this);

  // main() parsed the command line before the display was opened.
  const std::string& path = GetConfigPath();
  LogInfo("%s", GetVersionString().c_str());

  config_ = LoadConfig(path);
  if (!config_.ok()) ExitWithError(WrapError(config_.error(), "failed to load config"));
  Config& config = config_.value();
  CompleteEngineArgs(config);

  // The engine starts its web process right away, and every web process starts
  // with the extension's settings, so they come from the configuration first.
  if (config.sendConfigKey) LogInfo("config key: %s", config.configKey.c_str());
  ConfigureWebExtension(config);
  Error error = LoadEngine();
  if (!error.ok()) ExitWithError(error);
  // An exam that asks for verification does not run unverified.
  if (config.sendConfigKey) {
    error = WebExtensionHost::Get().WaitUntilReady();
    if (!error.ok()) ExitWithError(error);
  }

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

  if (!config.headless) LogInfo("started successfully");
  return true;
}

}  // namespace opl
