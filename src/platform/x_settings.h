// The display's settings manager selection (XSETTINGS, _XSETTINGS_S<screen>).
// GTK programs take their settings from whichever client owns it, and GTK
// loads the modules named in its Gtk/Modules setting into the process: a
// program that owned it could run its code inside the browser. When no
// settings manager runs (the exam session has none), the browser owns the
// selection itself, with no settings in it, so that no other client can offer
// any. Reentrant; an XSettingsOwner is used from one thread.
#pragma once

#include <memory>
#include <string>

struct _XDisplay;

namespace opl {

class XSettingsOwner {
 public:
  // Owns the selection of display's default screen when nobody does; nullptr
  // when a settings manager already runs or the display cannot be opened
  // (the log says which). Keeps its own connection for as long as it lives.
  static std::unique_ptr<XSettingsOwner> TakeIfFree(const std::string& display);
  ~XSettingsOwner();
  XSettingsOwner(const XSettingsOwner&) = delete;
  XSettingsOwner& operator=(const XSettingsOwner&) = delete;

 private:
  explicit XSettingsOwner(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

// GTK_MODULES and GTK3_MODULES without the modules that are not the
// accessibility bridge (gail, atk-bridge); each one dropped is named in a
// warning. Before any thread starts: it changes the environment.
void DropToolkitModulesFromEnvironment();

// The modules a module list names ("a:b:/path/c.so"), the accessibility
// bridge's left out.
std::string ForeignToolkitModules(const std::string& list);

}  // namespace opl
