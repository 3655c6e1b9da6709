// The X server's keyboard layouts: set for the session (setxkbmap, put back at
// its end), read (the layouts, their names and the active one), switched, and
// watched for switches made with the keys. Each read and switch opens a
// private connection, so any thread may call them; a LayoutWatch lives on the
// user-interface thread, whose GLib main loop reads its connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace opl {

// The XKB option that switches between the session's layouts: Alt+Shift,
// where candidates coming from other desktops look for it.
inline constexpr char kLayoutSwitchOption[] = "grp:alt_shift_toggle";
inline constexpr char kLayoutSwitchKeys[] = "Alt+Shift";

struct ServerLayout {
  std::string code;     // "de", as XKB's rules name it
  std::string variant;  // "nodeadkeys", or ""
  std::string name;     // the layout's own name, "German"
};

struct ServerLayouts {
  std::vector<ServerLayout> layouts;
  int active = 0;  // index into layouts
};

// The layouts the server has now (its rules names and group names).
Result<ServerLayouts> ReadServerLayouts();

// Makes layout `index` (an index into ReadServerLayouts().layouts) the active one.
Error ActivateLayout(int index);

// Sets the session's layouts and the option of the keys that switch among
// them, and puts back the layouts, variants and options the server had when it
// ends. User-interface thread.
class KeyboardLayoutSession {
 public:
  KeyboardLayoutSession() = default;
  KeyboardLayoutSession(const KeyboardLayoutSession&) = delete;
  KeyboardLayoutSession& operator=(const KeyboardLayoutSession&) = delete;
  ~KeyboardLayoutSession();

  struct Layouts {
    std::vector<std::string> codes;     // "us", "de"
    std::vector<std::string> variants;  // one per code, "" for the layout's own
    std::string switch_option;          // an XKB option, "grp:alt_shift_toggle"
  };

  // Nothing for an empty list. Runs setxkbmap and waits for it (a few
  // milliseconds); the error names what failed. The names are checked
  // already: they go on setxkbmap's command line (no shell).
  Error Apply(const Layouts& layouts);
  // Puts back what Apply replaced (also done by the destructor); once.
  void Restore();

 private:
  std::vector<std::string> previous_;  // rules, model, layout, variant, options; empty = none
};

// Calls `changed` on the user-interface thread whenever the active layout or
// the list of layouts changes, whoever changed it (the keys, a click, another
// program). Made and destroyed on that thread.
class LayoutWatch {
 public:
  static Result<std::unique_ptr<LayoutWatch>> Start(std::function<void()> changed);
  ~LayoutWatch();
  LayoutWatch(const LayoutWatch&) = delete;
  LayoutWatch& operator=(const LayoutWatch&) = delete;

 private:
  struct State;
  explicit LayoutWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace opl
