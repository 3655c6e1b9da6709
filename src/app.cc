// The application object: what it owns, where windows are laid out, and what the
// toolbar asks of it.
#include "app.h"

#include <wx/display.h>

#include "engine.h"
#include "toolbar/toolbar.h"
#include "util/log.h"
#include "web_view.h"

namespace opl {

App::App()
    : engine_app_(std::make_unique<EngineApp>()),
      engine_client_(std::make_unique<EngineClient>(*this)) {}

App::~App() = default;

const Config& App::GetConfig() const {
  OPL_CHECK(config_.ok());
  return config_.value();
}

Processor& App::GetProcessor() {
  OPL_CHECK(processor_.ok());
  return *processor_.value();
}

wxRect App::GetDisplayArea() const {
  const Config& config = GetConfig();
  const wxDisplay display(0u);
  return config.kioskMode ? display.GetGeometry() : display.GetClientArea();
}

bool App::IsKioskMode() const { return GetConfig().kioskMode; }

const std::string& App::GetQuitPasswordHash() const {
  OPL_CHECK(processor_.ok());
  return processor_.value()->GetConfig().quitPasswordHash;
}

bool App::CheckQuitPassword(const std::string& password) {
  return GetProcessor().CheckQuitPassword(password);
}

void App::OnActivateApp(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive()) return;
  WebView::RaiseAll();
  // The toolbar goes in front of the browser windows.
  if (toolbar_ != nullptr) toolbar_->Raise();
}

}  // namespace opl
