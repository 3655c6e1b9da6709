// Whether this machine can render pages on a GPU. Accelerated compositing on a
// machine without one runs OpenGL in software (llvmpipe): slower to the first
// paint and about 90 MiB heavier than the engine's plain software path, so the
// engine only composites on a GPU. Reads the file system only; any thread.
#pragma once

#include <string>

namespace opl {

struct GpuProbe {
  bool usable = false;
  // Why, for the log: the render node and its driver, or what was missing.
  std::string reason;
};

// Looks for a DRM render node (dev_dir/renderD*) that this user may open for
// reading and writing and whose kernel driver draws (sys_dir/renderD*/device/
// driver; "vgem" and "vkms" only share buffers or fake a display). A Mesa
// setting that forces software rendering (LIBGL_ALWAYS_SOFTWARE) also counts as
// no GPU. The directories are parameters so tests can build a fake machine.
GpuProbe ProbeGpu(const std::string& dev_dir = "/dev/dri",
                  const std::string& sys_dir = "/sys/class/drm");

}  // namespace opl
