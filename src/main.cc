// Entry point: the toolkit and the engine run on X11 (windows are placed by the
// configuration, which Wayland does not let clients do), then wxWidgets takes over.
#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/log.h>

#include <cstdlib>
#include <memory>

#include "platform/real_time.h"
#include "platform/x_display.h"
#include "platform/x_settings.h"
#include "shell/app.h"
#include "shell/cli.h"
#include "shell/debug_doors.h"
#include "shell/end_signals.h"
#include "shell/exit.h"
#include "shell/session_lock.h"
#include "util/crash.h"
#include "util/journal.h"
#include "util/lateness_probe.h"
#include "util/phase.h"

namespace {

// Runs before the libraries' own initialisers and main: an end signal from the
// first moment on ends the session the orderly way instead of killing it with
// the cache left behind.
void CatchEndSignalsFirst(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  opl::CatchEndSignals();
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const kCatchEndSignalsFirst)(int, char**,
                                                          char**) = CatchEndSignalsFirst;

int main(int argc, char** argv) {
  opl::MarkMainEntered();
  // Before the first line: every line goes to the journal as an entry when
  // stderr is its stream or the exam session asks for it.
  opl::ConnectJournal();
  // First of all, so that even the command line's failures are reported; the
  // engine's set-up installs them once more (see ShellAdapter::Init).
  opl::InstallCrashHandlers();
  std::string config_path = opl::ProcessCli(argc, argv);
  opl::LogProcessStartPhase();
  // Before the toolkit and the engine read the environment, and before any
  // thread exists (the environment is not safe to change beside one).
  opl::CloseDebugDoorsInEnvironment();
  opl::DropToolkitModulesFromEnvironment();
  // Everything from here on may touch the cache folder, so a second start
  // while a session runs ends here. Held until the process ends.
  opl::SessionLock session_lock;
  const opl::Error locked = opl::SessionLock::Acquire(session_lock);
  if (!locked.ok()) opl::ExitUntouched(locked);
  // From here on a signal may clean the cache: it is this session's.
  opl::EndSignals end_signals;
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  // Before any thread of the engine's exists (see real_time.h).
  opl::GiveUpRealTimeScheduling();
  // Made first: it reads the configuration, and with it decides how the
  // toolkit starts (see HideOpenGl); the threads it starts come after that.
  auto* app = new opl::App(config_path, end_signals);
  // Without a display the toolkit cannot start, and wxWidgets would end with
  // two warnings and status 255 (a crash's). Said once, with the engine's
  // status: nothing of the browser can run. After the configuration, whose
  // faults come first. Asked of Xlib, not by starting GTK: the toolkit must
  // start inside wxEntry, after wxWidgets' own set-up (its locale handling).
  if (!opl::CanOpenDisplay()) {
    const char* display = std::getenv("DISPLAY");
    opl::ExitWithError(opl::Error(opl::Error::kFailedToInitializeEngine,
                                  display == nullptr || *display == '\0'
                                      ? std::string("no display: DISPLAY is not set")
                                      : std::string("cannot open display ") + display));
  }
  // Before the toolkit reads the display's settings, and before any program of
  // a download could offer some. Held until the process ends.
  const std::unique_ptr<opl::XSettingsOwner> settings_owner =
      opl::XSettingsOwner::TakeIfFree(std::getenv("DISPLAY"));
  opl::StartLatenessProbe();
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  // wxEntry runs the application object set here and deletes it at the end.
  wxApp::SetInstance(app);
  opl::LogPhase("toolkit starting");
  return wxEntry(argc, argv);
}
