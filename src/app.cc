// Application object. The start-up sequence here is the minimal one of the
// foundation: command line, version line, orderly exit.
#include "app.h"

#include <wx/socket.h>

#include "util/crash.h"
#include "util/log.h"

namespace opl {

class App::EngineApp {};
class App::EngineClient {};

App::App() = default;
App::~App() = default;

bool App::OnInit() {
  InstallCrashHandlers();
  LogInfo("%s", GetVersionString().c_str());
  ExitWithError(Error(Error::kOk));
}

int App::OnExit() { ExitWithError(exit_error_); }

Error App::Init(const AdapterOptions&) { return Error(Error::kFailedToInitializeCef); }
void App::Finalize() {}
Result<void*> App::CreateView(const std::string&, const ViewOptions&) {
  return Error(Error::kFailedToCreateBrowser);
}
void App::CloseView(void*) {}
void App::ReloadView(void*) {}
int64_t App::GetTime() { return 0; }
void App::Sleep(int64_t) {}
Error App::RenameFile(const std::string&, const std::string&) {
  return Error(Error::kFailedToRenameFile);
}
void App::ShowMessageBox(const std::string&) {}
Result<long> App::OpenApp(const std::string&, const std::vector<std::string>&) {
  return Error(Error::kFailedToOpenApp);
}
Error App::BringAppToTop(long) { return Error(Error::kFailedToBringAppToTop); }
Error App::CloseApp(long) { return Error(Error::kFailedToCloseApp); }
void App::ToggleLoading(bool) {}
int App::GetScreenWidth() { return 0; }
int App::GetScreenHeight() { return 0; }
bool App::Quit(bool) { return true; }
wxRect App::GetDisplayArea() const { return {}; }
const Config& App::GetConfig() const { return config_.value(); }
Processor& App::GetProcessor() { return *processor_.value(); }
void App::OnActivateApp(wxActivateEvent&) {}
void App::OnProcessEnd(wxProcessEvent&) {}

}  // namespace opl
