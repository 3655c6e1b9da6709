// The application object: what it owns, where windows are laid out, and what the
// toolbar asks of it.
#include "app.h"

#include <gtk/gtk.h>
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

namespace {

// Restacks a top-level window above the others without activating it. wxWidgets'
// Raise presents the window, which on X11 also asks the window manager for the
// keyboard focus: raising every window that way after the candidate clicked
// into one left the keyboard with whichever was raised last (another browser
// window, or the toolbar), so what the candidate typed went astray.
void RaiseWithoutFocus(wxTopLevelWindow* window) {
  GtkWidget* widget = window->GetHandle();
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return;
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_raise(gdk_window);
}

}  // namespace

void App::OnActivateApp(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive()) return;
  // The window the candidate activated is raised last, so no other browser
  // window covers it, and it keeps the focus the window manager gave it.
  WebView* active = nullptr;
  for (WebView* view : WebView::All()) {
    if (view->IsActive()) {
      active = view;
    } else {
      RaiseWithoutFocus(view);
    }
  }
  if (active != nullptr) RaiseWithoutFocus(active);
  // The toolbar goes in front of the browser windows.
  if (toolbar_ != nullptr) RaiseWithoutFocus(toolbar_);
}

}  // namespace opl
