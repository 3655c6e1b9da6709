// The keyboardLayouts and inputMethod keys: what a layout name is, and what
// the session does with the list. No X server here: the shell applies them
// (platform/keyboard.h), --check checks them against the machine's XKB data.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace opl {

// XKB keeps at most four layouts (groups) at a time.
inline constexpr size_t kMaxKeyboardLayouts = 4;

// The folder of XKB's layouts, one file each (symbols/de).
inline constexpr char kXkbSymbolsFolder[] = "/usr/share/X11/xkb/symbols";

struct KeyboardLayout {
  std::string layout;   // "de"
  std::string variant;  // "nodeadkeys", or ""
};

// "de" or "de(nodeadkeys)": lower-case letters, digits, '_' and '-', a variant
// in parentheses; nullopt for anything else (nothing of it reaches a command
// line unchecked).
std::optional<KeyboardLayout> ParseKeyboardLayout(const std::string& name);

// What is wrong with the list, "" when the session can use it: an empty list
// is fine (the layouts stay as the desktop has them); more than four, a name
// that is no layout name, or one twice is not.
std::string FindKeyboardLayoutsProblem(const std::vector<std::string>& names);

// The input methods the session can start.
enum class InputMethod { kNone, kIbus, kFcitx };

// "" -> kNone, "ibus", "fcitx"; nullopt for anything else.
std::optional<InputMethod> ParseInputMethod(const std::string& name);

}  // namespace opl
