/*
 * Turns configured layout and input method names into checked values. The list check runs each
 * name through the single-name parser, so both accept the same spelling, and it returns the first
 * problem as text.
 */
#include "logic/keyboard_layouts.h"

#include <set>

namespace opl {
namespace {

bool IsNameCharacter(char c, bool upper_allowed) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         (upper_allowed && c >= 'A' && c <= 'Z');
}

bool IsName(const std::string& text, bool upper_allowed) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (!IsNameCharacter(c, upper_allowed)) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyboardLayout> ParseKeyboardLayout(const std::string& name) {
  KeyboardLayout layout;
  const size_t open = name.find('(');
  layout.layout = name.substr(0, open);
  if (open != std::string::npos) {
    if (name.back() != ')') return std::nullopt;
    // In "de(T3)" open is 2 and the size 6, so two characters from index 3 give "T3". The ')'
    // checked above makes the size at least open + 2, so the subtraction cannot wrap.
    layout.variant = name.substr(open + 1, name.size() - open - 2);
    // Variants such as "de(T3)" have capitals.
    if (!IsName(layout.variant, true)) return std::nullopt;
  }
  if (!IsName(layout.layout, false)) return std::nullopt;
  return layout;
}

std::string FindKeyboardLayoutsProblem(const std::vector<std::string>& names) {
  if (names.size() > kMaxKeyboardLayouts) {
    return std::to_string(names.size()) + " layouts; the keyboard holds at most " +
           std::to_string(kMaxKeyboardLayouts);
  }
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (!ParseKeyboardLayout(name))
      return "\"" + name + "\" is not a layout name such as \"de\" or \"de(nodeadkeys)\"";
    // The whole name is compared, so "de" and "de(nodeadkeys)" may stand in one list.
    if (!seen.insert(name).second) return "\"" + name + "\" is listed twice";
  }
  return "";
}

std::optional<InputMethod> ParseInputMethod(const std::string& name) {
  if (name.empty()) return InputMethod::kNone;
  if (name == "ibus") return InputMethod::kIbus;
  if (name == "fcitx") return InputMethod::kFcitx;
  return std::nullopt;
}

}  // namespace opl
