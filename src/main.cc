// Entry point: the toolkit and the engine run on X11 (windows are placed by the
// configuration, which Wayland does not let clients do), then wxWidgets takes over.
#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/log.h>

#include <cstdlib>

#include "app.h"
#include "util/crash.h"
#include "util/phase.h"

wxIMPLEMENT_APP_NO_MAIN(opl::App);

int main(int argc, char** argv) {
  opl::MarkMainEntered();
  opl::InstallCrashHandlers();
  opl::ProcessCli(argc, argv);
  opl::LogProcessStartPhase();
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  opl::StartEngineProbes();
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
