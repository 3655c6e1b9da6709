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

// The software path needs no OpenGL in this process: the web process draws each
// page into shared memory and the window shows it as an image. Left alone, the
// toolkit (GLX, when it picks its visuals) and the engine (EGL, when it looks
// for a render node to hand to the web process) each load the OpenGL driver,
// which without a GPU is Mesa's software rasteriser with LLVM: some 25 MiB and
// 80-250 ms on the way to the first page, for nothing.
//
// HideOpenGl keeps both out through their environment switches (GDK_GL, the GL
// dispatch library's vendor list); the toolkit reads its switch once when it
// starts and the dispatch library its list at the first EGL call. It changes
// the environment, so it runs before any other thread does.
// RevealOpenGl puts back what was there before, once the engine's context
// exists and before any web process starts: pages still use OpenGL there
// (WebGL), and programs started later inherit the environment.
void HideOpenGl();
void RevealOpenGl();

}  // namespace opl
