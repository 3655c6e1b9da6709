/*
 * Keeps GTK modules from being loaded through the two routes handled here, the environment
 * variables and the display's XSETTINGS selection. The environment part splits each variable's
 * list, reports the foreign names and writes back just the accessibility bridge's. The selection
 * part checks for an owner and claims the selection under one server grab, then announces itself
 * to clients. The claim lasts as long as the returned object, whose connection holds the window
 * that owns the selection.
 */
#include "platform/x_settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

// A module list is separated by colons (or, like a file list, by semicolons).
std::vector<std::string> SplitModules(const std::string& list) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : list) {
    // Empty names are dropped and spaces are skipped wherever they stand, so "a::b; c" gives a, b
    // and c.
    if (c == ':' || c == ';') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else if (c != ' ') {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

bool IsAccessibilityBridge(const std::string& name) {
  // Whole names are compared, so a path to a bridge's library counts as foreign.
  return name == "gail" || name == "atk-bridge";
}

}  // namespace

// Keeps the order and joins with colons whatever the separator was: "gail:x;atk-bridge;y" gives
// "x:y". An empty result tells the caller below that there is nothing to drop.
std::string ForeignToolkitModules(const std::string& list) {
  std::string foreign;
  for (const std::string& name : SplitModules(list)) {
    if (IsAccessibilityBridge(name)) continue;
    if (!foreign.empty()) foreign += ":";
    foreign += name;
  }
  return foreign;
}

void DropToolkitModulesFromEnvironment() {
  for (const char* variable : {"GTK_MODULES", "GTK3_MODULES"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    const std::string foreign = ForeignToolkitModules(value);
    if (foreign.empty()) continue;
    LogWarning("toolkit modules in %s are not loaded: %s", variable, Printable(foreign).c_str());
    std::string kept;
    // Reads value again, which points into the environment, so this loop has to finish before the
    // variable is changed below.
    for (const std::string& name : SplitModules(value)) {
      if (!IsAccessibilityBridge(name)) continue;
      if (!kept.empty()) kept += ":";
      kept += name;
    }
    if (kept.empty()) {
      unsetenv(variable);
    } else {
      setenv(variable, kept.c_str(), 1);
    }
  }
}

std::unique_ptr<XSettingsOwner> XSettingsOwner::TakeIfFree(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return nullptr;
  const int screen = DefaultScreen(display);
  const std::string name = "_XSETTINGS_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display, name.c_str(), False);
  // With the server grabbed, no other client can claim the selection between the check and the
  // claim. Both paths have to release the grab, or every other client stays frozen.
  XGrabServer(display);
  const Window owner = XGetSelectionOwner(display, selection);
  if (owner != None) {
    XUngrabServer(display);
    XCloseDisplay(display);
    LogDebug("a settings manager owns %s", name.c_str());
    return nullptr;
  }
  const Window root = RootWindow(display, screen);
  // Never mapped, so it does not show; it exists to own the selection and carry the settings
  // property.
  const Window window = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  // No settings: the byte order (LSBFirst), three bytes of padding, serial 0,
  // a count of 0.
  unsigned char bytes[12] = {};
  // Written before the selection is claimed, so a client that finds the owner also finds its
  // settings.
  XChangeProperty(display, window, XInternAtom(display, "_XSETTINGS_SETTINGS", False),
                  XInternAtom(display, "_XSETTINGS_SETTINGS", False), 8, PropModeReplace, bytes,
                  sizeof bytes);
  XSetSelectionOwner(display, selection, window, CurrentTime);
  XUngrabServer(display);
  // XSetSelectionOwner reports no result, so asking the server who owns the selection is the way
  // to learn whether the claim held.
  const bool ours = XGetSelectionOwner(display, selection) == window;
  if (ours) {
    // Clients that watch for a manager are told, as the protocol asks.
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = root;
    message.message_type = XInternAtom(display, "MANAGER", False);
    message.format = 32;
    message.data.l[0] = CurrentTime;
    message.data.l[1] = static_cast<long>(selection);
    message.data.l[2] = static_cast<long>(window);
    XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&message));
  }
  // No later call here waits for a reply, so without this the announcement could stay in the
  // output buffer.
  XFlush(display);
  if (!ours) {
    XCloseDisplay(display);
    return nullptr;
  }
  LogInfo("no settings manager runs: the browser holds %s, with no settings", name.c_str());
  return std::unique_ptr<XSettingsOwner>(new XSettingsOwner(display));
}

// Closing the connection makes the server destroy the window, which leaves the selection without
// an owner.
XSettingsOwner::~XSettingsOwner() { XCloseDisplay(display_); }

}  // namespace opl
