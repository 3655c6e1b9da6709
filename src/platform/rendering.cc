#include "platform/rendering.h"

#include <cstdlib>
#include <optional>

namespace opl {

namespace {

// Each switch with the value that keeps OpenGL out. The vendor list names a
// file that is no vendor description, so the dispatch library finds none.
struct Switch {
  const char* name;
  const char* value;
  std::optional<std::string> before;  // what the environment had
};

Switch g_switches[] = {{"GDK_GL", "disable", {}},
                       {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", {}}};
bool g_hidden = false;

}  // namespace

RenderingChoice ChooseRendering(const std::map<std::string, std::string>& engine_switches,
                                const std::function<GpuProbe()>& probe) {
  if (engine_switches.count(kDisableGpuSwitch) != 0) {
    return {false, std::string("forced by cefArgs ") + kDisableGpuSwitch};
  }
  if (engine_switches.count(kEnableGpuSwitch) != 0) {
    return {true, std::string("forced by cefArgs ") + kEnableGpuSwitch};
  }
  const GpuProbe gpu = probe();
  return {gpu.usable, gpu.reason};
}

std::string DescribeRendering(const RenderingChoice& choice) {
  return std::string("rendering: ") + (choice.accelerated ? "accelerated" : "software") + ", " +
         choice.reason;
}

void HideOpenGl() {
  if (g_hidden) return;
  g_hidden = true;
  for (Switch& entry : g_switches) {
    const char* before = std::getenv(entry.name);
    entry.before = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    setenv(entry.name, entry.value, 1);
  }
}

void RevealOpenGl() {
  if (!g_hidden) return;
  g_hidden = false;
  // Other threads run by now. Neither call grows the environment's array, so a
  // concurrent reader sees the old or the new entry, never freed memory.
  for (const Switch& entry : g_switches) {
    if (entry.before.has_value()) {
      setenv(entry.name, entry.before->c_str(), 1);
    } else {
      unsetenv(entry.name);
    }
  }
}

}  // namespace opl
