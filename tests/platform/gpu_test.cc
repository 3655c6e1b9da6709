// The GPU probe against fake /dev/dri and /sys/class/drm trees.
#include "platform/gpu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace opl {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway tree of device and sysfs folders under /tmp for each test and checks what
// ProbeGpu, pointed at those folders, reports as usable and as its reason. SetUp makes the empty
// folders and clears LIBGL_ALWAYS_SOFTWARE, AddNode adds render nodes with their driver links, and
// TearDown deletes the tree.
class GpuProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; root_ takes the finished name.
    char pattern[] = "/tmp/opl-gpu-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(dev());
    fs::create_directories(sys());
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string dev() const { return root_ + "/dev/dri"; }
  std::string sys() const { return root_ + "/sys/class/drm"; }

  // A render node file and, when driver is not empty, its sysfs driver link.
  void AddNode(const std::string& node, const std::string& driver) {
    std::ofstream(dev() + "/" + node).put('\0');
    if (driver.empty()) return;
    fs::create_directories(sys() + "/" + node + "/device");
    fs::create_directories(root_ + "/drivers/" + driver);
    // The driver is known by the name of the folder the link points to, so a link to drivers/i915
    // makes the probe report "i915".
    fs::create_directory_symlink(root_ + "/drivers/" + driver,
                                 sys() + "/" + node + "/device/driver");
  }

  std::string root_;
};

TEST_F(GpuProbeTest, NoRenderNodeMeansNoGpu) {
  const GpuProbe probe = ProbeGpu(dev(), sys());
  EXPECT_FALSE(probe.usable);
  EXPECT_EQ(probe.reason, "no GPU render node in " + dev());
}

TEST_F(GpuProbeTest, AMissingDriFolderMeansNoGpu) {
  EXPECT_FALSE(ProbeGpu(root_ + "/nowhere", sys()).usable);
}

TEST_F(GpuProbeTest, ARenderNodeOfADrawingDriverIsUsable) {
  AddNode("renderD128", "i915");
  const GpuProbe probe = ProbeGpu(dev(), sys());
  EXPECT_TRUE(probe.usable);
  EXPECT_EQ(probe.reason, dev() + "/renderD128 (i915)");
}

TEST_F(GpuProbeTest, BufferSharingDriversAreSkippedForARealOne) {
  AddNode("renderD128", "vgem");
  EXPECT_FALSE(ProbeGpu(dev(), sys()).usable);
  EXPECT_EQ(ProbeGpu(dev(), sys()).reason, dev() + "/renderD128 belongs to vgem, which has no GPU");
  // The vgem node stays, so a reason naming renderD129 shows that the probe goes on past an
  // unsuitable node.
  AddNode("renderD129", "amdgpu");
  EXPECT_EQ(ProbeGpu(dev(), sys()).reason, dev() + "/renderD129 (amdgpu)");
}

TEST_F(GpuProbeTest, ANodeThatCannotBeOpenedIsNotUsable) {
  // Not even root opens a directory for writing.
  fs::create_directory(dev() + "/renderD128");
  const GpuProbe probe = ProbeGpu(dev(), sys());
  EXPECT_FALSE(probe.usable);
  EXPECT_EQ(probe.reason, dev() + "/renderD128 cannot be opened");
}

TEST_F(GpuProbeTest, ForcedSoftwareRenderingMeansNoGpu) {
  AddNode("renderD128", "i915");
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  EXPECT_FALSE(ProbeGpu(dev(), sys()).usable);
  // The value decides, not the presence of the variable: "0" leaves the GPU usable.
  setenv("LIBGL_ALWAYS_SOFTWARE", "0", 1);
  EXPECT_TRUE(ProbeGpu(dev(), sys()).usable);
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

}  // namespace
}  // namespace opl
