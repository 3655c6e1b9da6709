// App: the wxWidgets application object. It starts the system (engine,
// configuration, toolbar, Adapter, Processor, engine client), owns those
// pieces and the session's shared state (the window registry, the session's
// end, the first page, the extension host and its link, the end signals),
// hands each piece the parts it uses, answers the toolbar, and runs the quit
// sequence and the exit. Nothing in the shell reaches the application object
// but through what it was handed.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logic/config.h"
#include "logic/processor.h"
#include "shell/end_signals.h"
#include "shell/engine.h"
#include "shell/extension_link.h"
#include "shell/first_page.h"
#include "shell/keyboard_setup.h"
#include "shell/session_end.h"
#include "shell/session_summary.h"
#include "shell/window_registry.h"
#include "toolbar/quit_attempts.h"
#include "toolbar/toolbar_host.h"
#include "util/clock.h"
#include "util/error.h"
#include "webext/host.h"

class wxActivateEvent;

namespace opl {

class DisplayCovers;
class EngineClient;
class WindowManagerWatch;
class ShellAdapter;
class ToolbarPrograms;

class App : public wxApp, public ToolbarHost {
 public:
  // Runs before the toolkit starts (from main, on the only thread): reads the
  // configuration at config_path (what the command line named), clears what
  // an earlier session left in the cache or keeps what a crashed one's pages
  // saved (page_storage.h), chooses the rendering path,
  // which decides how the toolkit starts, and starts the engine's probes. A
  // failure ends the process through ExitWithError. end_signals (main's) gets
  // the quit sequence once the session runs.
  App(const std::string& config_path, EndSignals& end_signals);
  ~App() override;

  // Start-up: every failure ends the process through ExitWithError with the
  // failing code.
  bool OnInit() override;
  // The event loop has ended: Shutdown with the session's error.
  int OnExit() override;

  // The one orderly end of the process: ends the programs for downloads
  // through the Adapter that started them, destroys the pieces in the order
  // the members state (the engine client, the Processor, the Adapter), then
  // leaves through the exit routine (cache, summary, exit status).
  // User-interface thread.
  [[noreturn]] void Shutdown(const Error& error);

  // ToolbarHost.
  wxRect GetDisplayArea() const override;
  bool IsKioskMode() const override;
  bool HasQuitPassword() const override;
  bool CheckQuitPassword(const std::string& password) override;
  QuitAttempts& quit_attempts() override { return quit_attempts_; }
  // Starts the quit sequence; from the toolbar the exit status is 10.
  bool Quit(QuitReason reason) override;
  std::vector<ToolbarProgramButton> ProgramButtons() const override;
  void OpenProgram(size_t index) override;

 private:
  void OnActivateApp(wxActivateEvent& event);
  const Config& config() const;  // fatal when no configuration was loaded
  Processor& processor() const;  // fatal when there is no Processor

  EndSignals& end_signals_;
  // First: it counts from the first event on, and is the last to go.
  SessionSummary summary_;
  // The session's shared state, declared first so that it outlives every
  // piece handed a part of it.
  WebExtensionHost extension_host_;
  WindowRegistry windows_;
  SessionEnd session_end_;
  FirstPage first_page_;
  ExtensionLink extension_link_{extension_host_, windows_};
  Engine engine_{extension_host_};
  std::optional<Config> config_;  // loaded by the constructor
  // Compiles the configuration's patterns while the toolkit and the engine
  // start; joined before the Processor is made.
  std::thread pattern_warmup_;
  RenderingChoice rendering_;
  wxIconBundle icons_;
  KeyboardSetup keyboard_;
  // Declared in this order so that destruction ends the client, then the
  // Processor (joining its monitor), then the Adapter both of them call.
  std::unique_ptr<ShellAdapter> adapter_;
  std::unique_ptr<DisplayCovers> covers_;  // the displays other than the exam's
  std::unique_ptr<Processor> processor_;
  std::unique_ptr<ToolbarPrograms> toolbar_programs_;  // made with the Processor
  std::unique_ptr<EngineClient> engine_client_;
  std::unique_ptr<WindowManagerWatch> window_manager_watch_;
  // Renews the session's mark while it runs (page_storage.h).
  wxTimer mark_renewal_;
  Error exit_error_;
  QuitAttempts quit_attempts_{&MonotonicNanos};
};

}  // namespace opl
