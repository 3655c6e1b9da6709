// Which rendering path the engine takes: accelerated compositing on a GPU, or
// the engine's plain software path. Accelerated compositing without a GPU runs
// OpenGL in software, which is slower to the first paint and heavier than the
// software path, so it is only chosen where a GPU can draw. The configuration's
// engine switches can force either way. Any thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/gpu.h"

namespace opl {

// Engine switch names (cefArgs keys) that force the path.
inline constexpr const char* kDisableGpuSwitch = "disable-gpu";
inline constexpr const char* kEnableGpuSwitch = "enable-gpu";

struct RenderingChoice {
  bool accelerated = false;
  // Why, for the log: the render node, what was missing, or the switch.
  std::string reason;
};

// disable-gpu wins over enable-gpu (the cheaper and safer path when a
// configuration names both); without either the probe decides. The probe runs
// only when no switch forces the path.
RenderingChoice ChooseRendering(
    const std::map<std::string, std::string>& engine_switches,
    const std::function<GpuProbe()>& probe = [] { return ProbeGpu(); });

// "rendering: software, no GPU render node in /dev/dri".
std::string DescribeRendering(const RenderingChoice& choice);

}  // namespace opl
