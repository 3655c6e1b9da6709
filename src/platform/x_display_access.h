// What a program needs to show windows on our X display and nothing more: the
// display's socket and, from the Xauthority file, the cookies of this one
// display. A confined program gets these instead of the whole file, which may
// hold the keys to other displays and hosts. Reentrant.
#pragma once

#include <optional>
#include <string>

namespace opl {

struct XDisplayAccess {
  std::string display;  // DISPLAY as given
  std::string socket;   // "/tmp/.X11-unix/X<n>"; empty for a display over the network
  std::string cookies;  // Xauthority entries for this display; empty when there are none
};

// For DISPLAY as given, the Xauthority file at authority_path (unreadable or
// missing: no cookies) and this machine's name; nullopt for an empty or
// malformed DISPLAY.
std::optional<XDisplayAccess> FindXDisplayAccess(const std::string& display,
                                                 const std::string& authority_path,
                                                 const std::string& hostname);

// The entries of an Xauthority file (its bytes) that the X library would use
// for the local display with this number: the machine's own entries and the
// wildcard ones. A truncated file gives the entries before the damage.
std::string SelectCookies(const std::string& file, const std::string& number,
                          const std::string& hostname);

}  // namespace opl
