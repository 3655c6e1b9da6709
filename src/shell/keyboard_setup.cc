#include "shell/keyboard_setup.h"

#include <glib.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include "logic/keyboard_layouts.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

// Each daemon without the windows of its own that could lead elsewhere: ibus
// without its emoji picker (a search window), its panel only for the
// candidate lists (its menu, with the settings, hangs off a system tray, which
// the exam session does not have); fcitx5 without its status notifier (the
// same menu on another tray) and its clipboard pop-up.
std::vector<std::string> DaemonCommand(InputMethod method) {
  if (method == InputMethod::kIbus) {
    return {"ibus-daemon", "--xim", "--replace", "--emoji-extension=disable"};
  }
  return {"fcitx5", "--replace", "--disable=notificationitem,clipboard"};
}

const char* ModuleName(InputMethod method) {
  return method == InputMethod::kIbus ? "ibus" : "fcitx";
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace

void KeyboardSetup::PrepareEnvironment(const Config& config) {
  const std::optional<InputMethod> method = ParseInputMethod(config.inputMethod);
  if (!method || *method == InputMethod::kNone) return;
  const std::string module = ModuleName(*method);
  setenv("GTK_IM_MODULE", module.c_str(), 1);
  setenv("QT_IM_MODULE", module.c_str(), 1);
  setenv("XMODIFIERS", ("@im=" + module).c_str(), 1);
}

void KeyboardSetup::Start(const Config& config) {
  if (!config.keyboardLayouts.empty()) {
    const std::string joined = Printable(Joined(config.keyboardLayouts));
    const std::string problem = FindKeyboardLayoutsProblem(config.keyboardLayouts);
    if (!problem.empty()) {
      LogWarning("keyboardLayouts: %s; the layouts stay as they are", Printable(problem).c_str());
    } else {
      KeyboardLayoutSession::Layouts layouts;
      for (const std::string& name : config.keyboardLayouts) {
        const std::optional<KeyboardLayout> layout = ParseKeyboardLayout(name);
        layouts.codes.push_back(layout->layout);
        layouts.variants.push_back(layout->variant);
      }
      if (layouts.codes.size() > 1) layouts.switch_option = kLayoutSwitchOption;
      const Error applied = layouts_.Apply(layouts);
      if (!applied.ok()) {
        LogWarning("cannot set the keyboard layouts %s: %s", joined.c_str(),
                   applied.detail.c_str());
      } else {
        LogInfo("keyboard layouts %s (%s switches)", joined.c_str(), kLayoutSwitchKeys);
      }
    }
  }
  StartInputMethod(config);
}

void KeyboardSetup::StartInputMethod(const Config& config) {
  const std::optional<InputMethod> method = ParseInputMethod(config.inputMethod);
  if (!method) {
    LogWarning(R"(inputMethod: "%s" is neither "ibus" nor "fcitx"; no input method starts)",
               Printable(config.inputMethod).c_str());
    return;
  }
  if (*method == InputMethod::kNone) return;
  const std::vector<std::string> command = DaemonCommand(*method);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  GPid pid = 0;
  // Its output is its own: the daemon talks a lot, none of it for the log.
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
    LogWarning("cannot start the input method %s: %s", command[0].c_str(), error->message);
    g_error_free(error);
    return;
  }
  daemon_ = pid;
  g_child_watch_add(
      pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  LogInfo("input method %s started (pid %d)", command[0].c_str(), static_cast<int>(pid));
}

void KeyboardSetup::End() {
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    daemon_ = 0;
  }
  layouts_.Restore();
}

}  // namespace opl
