/*
 * Decides whether a GPU can be used, and gives the reason in words. The environment setting is
 * checked first and ends the probe; otherwise the render nodes are tried in name order, and the
 * first with a drawing driver that also opens is taken. When all are refused, the reason is that
 * of the last one tried.
 */
#include "platform/gpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace opl {

namespace {

// Kernel drivers that expose a render node without any drawing hardware.
bool IsSoftwareDriver(const std::string& driver) { return driver == "vgem" || driver == "vkms"; }

std::string DriverOf(const std::string& sys_dir, const std::string& node) {
  std::error_code error;
  // The link is read, not followed: its last component is the driver's name. An unreadable link
  // gives an empty name, which does not rule the node out.
  const auto target =
      std::filesystem::read_symlink(std::filesystem::path(sys_dir) / node / "device/driver", error);
  return error ? std::string() : target.filename().string();
}

bool CanOpen(const std::string& path) {
  // Really opening the node tests this process's access; the descriptor is closed at once.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

GpuProbe ProbeGpu(const std::string& dev_dir, const std::string& sys_dir) {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Unset, empty and "0" all let the probe go on.
  if (software != nullptr && *software != '\0' && std::string(software) != "0") {
    return {false, "LIBGL_ALWAYS_SOFTWARE is set"};
  }
  std::vector<std::string> nodes;
  std::error_code error;
  // A directory that cannot be read yields no entries and ends in the "no GPU render node" answer.
  for (const auto& entry : std::filesystem::directory_iterator(dev_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(name);
  }
  std::sort(nodes.begin(), nodes.end());
  if (nodes.empty()) return {false, "no GPU render node in " + dev_dir};
  std::string last_reason;
  for (const std::string& node : nodes) {
    std::string path = dev_dir;
    path.append("/").append(node);
    const std::string driver = DriverOf(sys_dir, node);
    if (IsSoftwareDriver(driver)) {
      last_reason = path;
      last_reason.append(" belongs to ").append(driver).append(", which has no GPU");
      continue;
    }
    if (!CanOpen(path)) {
      last_reason = path + " cannot be opened";
      continue;
    }
    if (!driver.empty()) path.append(" (").append(driver).append(")");
    return {true, path};
  }
  return {false, last_reason};
}

}  // namespace opl
