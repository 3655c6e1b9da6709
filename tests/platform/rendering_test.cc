// The rendering path from the engine switches and the GPU probe, and its log line.
#include "platform/rendering.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// Hiding OpenGL sets both switches; revealing it gives back exactly what the
// environment had, so an administrator's own vendor list reaches the web
// processes and an unset switch stays unset for the programs started later.
TEST(RenderingTest, RevealingOpenGlRestoresTheEnvironment) {
  const char* names[] = {"GDK_GL", "__EGL_VENDOR_LIBRARY_FILENAMES"};
  for (const char* before : {static_cast<const char*>(nullptr), "/etc/glvnd/site.json"}) {
    SCOPED_TRACE(before != nullptr ? before : "unset");
    for (const char* name : names) {
      if (before != nullptr) {
        setenv(name, before, 1);
      } else {
        unsetenv(name);
      }
    }
    HideOpenGl();
    EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
    EXPECT_STREQ(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "/dev/null");
    RevealOpenGl();
    RevealOpenGl();  // a second call changes nothing
    for (const char* name : names) EXPECT_STREQ(std::getenv(name), before) << name;
  }
  for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace opl
