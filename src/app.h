// App: the wxWidgets application object and the shell's side of the Adapter.
// Everything here runs on the user-interface thread except the Adapter
// operations that say otherwise (GetTime, Sleep, BringAppToTop and the posted
// ones may be called from any thread).
#pragma once

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "logic/processor.h"
#include "toolbar/toolbar_host.h"
#include "util/common.h"

class wxActivateEvent;
class wxIdleEvent;
class wxProcess;
class wxProcessEvent;

namespace opl {

class Toolbar;

class App : public wxApp, public Adapter, public ToolbarHost {
 public:
  class EngineApp;     // engine set-up (settings, switches, data manager)
  class EngineClient;  // per-view engine event handlers

  App();
  ~App() override;

  bool OnInit() override;
  int OnExit() override;

  // Adapter.
  Error Init(const AdapterOptions& options) override;
  void Finalize() override;
  Result<void*> CreateView(const std::string& url, const ViewOptions& options) override;
  void CloseView(void* view) override;
  void ReloadView(void* view) override;
  int64_t GetTime() override;
  void Sleep(int64_t ns) override;
  Error RenameFile(const std::string& from, const std::string& to) override;
  void ShowMessageBox(const std::string& text) override;
  Result<long> OpenApp(const std::string& program, const std::vector<std::string>& args) override;
  Error BringAppToTop(long pid) override;
  Error CloseApp(long pid) override;
  void ToggleLoading(bool on) override;
  int GetScreenWidth() override;
  int GetScreenHeight() override;

  // Starts the quit sequence; aborted = quit from the toolbar (exit status 10).
  bool Quit(bool aborted) override;

  // Where windows are laid out: the whole primary display in kiosk mode, else its work area.
  wxRect GetDisplayArea() const override;

  // ToolbarHost (the rest is above).
  bool IsKioskMode() const override;
  const std::string& GetQuitPasswordHash() const override;
  bool CheckQuitPassword(const std::string& password) override;

  // The windows' icon; empty when the resource store has none.
  const wxIconBundle& GetAppIcons() const { return app_icons_; }

  const Config& GetConfig() const;  // fatal when no configuration was loaded
  Processor& GetProcessor();        // fatal when there is no Processor
  Toolbar* GetToolbar() const { return toolbar_; }

 private:
  void OnActivateApp(wxActivateEvent& event);
  void OnProcessEnd(wxProcessEvent& event);

  std::unique_ptr<EngineApp> engine_app_;
  std::unique_ptr<EngineClient> engine_client_;
  Result<Config> config_;
  Result<std::unique_ptr<Processor>> processor_;
  Toolbar* toolbar_ = nullptr;
  bool toolbar_dropped_ = false;  // the session ends; no toolbar from here on
  bool loading_ = false;          // the loading animation's state, for a toolbar built later
  Error exit_error_;
  uint32_t first_pixel_ = 0;
  bool page_painted_ = false;
  wxIconBundle app_icons_;
};

// Command line: returns the configuration path, or ends the process (help,
// version, invalid arguments). Runs in main before the toolkit opens the display,
// so help and version work on a machine without one.
std::string ProcessCli(int argc, char** argv);
// The configuration path that main's ProcessCli returned.
const std::string& GetConfigPath();
// "v<version> (<revision>[-dirty])".
std::string GetVersionString();
// The one orderly end of the main process. Never returns.
[[noreturn]] void ExitWithError(const Error& error);
// The engine's per-user cache folder; only its "Local Storage" survives an exit.
wxFileName GetCacheDir();
void CleanCache();
Error PlatformInit();
void PlatformShutdown();

// Engine lifetime hooks used by start-up and ExitWithError. StartEngineProbes
// runs the slow checks LoadEngine needs (whether the web-process sandbox works)
// on a thread of their own, while the toolkit starts.
void StartEngineProbes();
Error LoadEngine();
void ShutdownEngine();

// Launches a program (PATH search for a bare name); wxExecute's result.
long ExecuteProgram(const std::string& program, const std::vector<std::string>& args, int flags,
                    wxProcess* process);

}  // namespace opl

wxDECLARE_APP(opl::App);
