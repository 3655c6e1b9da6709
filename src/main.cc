// Entry point: the toolkit and the engine run on X11 (windows are placed by the
// configuration, which Wayland does not let clients do), then wxWidgets takes over.
#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/log.h>

#include <cstdlib>

#include "shell/app.h"
#include "shell/cli.h"
#include "util/crash.h"
#include "util/journal.h"
#include "util/phase.h"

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
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  // Made first: it reads the configuration, and with it decides how the
  // toolkit starts (see HideOpenGl); the threads it starts come after that.
  auto* app = new opl::App(config_path);
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  // wxEntry runs the application object set here and deletes it at the end.
  wxApp::SetInstance(app);
  return wxEntry(argc, argv);
}
