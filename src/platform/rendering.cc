#include "platform/rendering.h"

namespace opl {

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

}  // namespace opl
