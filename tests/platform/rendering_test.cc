// The rendering path from the engine switches and the GPU probe, and its log line.
#include "platform/rendering.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace opl {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> switches;
  GpuProbe gpu;
  bool probed;  // whether the probe is consulted at all
  const char* line;
};

TEST(RenderingTest, SwitchesForceThePathAndTheProbeDecidesOtherwise) {
  const GpuProbe none{false, "no GPU render node in /dev/dri"};
  const GpuProbe intel{true, "/dev/dri/renderD128 (i915)"};
  const Case cases[] = {
      {"no GPU", {}, none, true, "rendering: software, no GPU render node in /dev/dri"},
      {"a GPU", {}, intel, true, "rendering: accelerated, /dev/dri/renderD128 (i915)"},
      {"other switches",
       {{"disable-gpu-shader-disk-cache", ""}},
       none,
       true,
       "rendering: software, no GPU render node in /dev/dri"},
      {"disable-gpu on a GPU",
       {{"disable-gpu", ""}},
       intel,
       false,
       "rendering: software, forced by cefArgs disable-gpu"},
      {"enable-gpu without one",
       {{"enable-gpu", ""}},
       none,
       false,
       "rendering: accelerated, forced by cefArgs enable-gpu"},
      {"both: disable wins",
       {{"enable-gpu", ""}, {"disable-gpu", ""}},
       intel,
       false,
       "rendering: software, forced by cefArgs disable-gpu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool probed = false;
    const RenderingChoice choice = ChooseRendering(c.switches, [&] {
      probed = true;
      return c.gpu;
    });
    EXPECT_EQ(DescribeRendering(choice), c.line);
    EXPECT_EQ(choice.accelerated, std::string(c.line).find("accelerated") != std::string::npos);
    EXPECT_EQ(probed, c.probed);
  }
}

}  // namespace
}  // namespace opl
