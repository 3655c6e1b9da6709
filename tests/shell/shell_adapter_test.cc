// The shell's Adapter on the thread that made it: every operation that
// belongs to the user-interface thread ends the process when another thread
// calls it, in every build, before it touches a window, the engine or the
// display.
#include "shell/shell_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "shell/engine.h"
#include "shell/first_page.h"
#include "shell/session_end.h"
#include "shell/window_registry.h"
#include "webext/host.h"

namespace opl {
namespace {

TEST(ShellAdapterDeathTest, EveryUserInterfaceOperationFromAnotherThreadIsAFatalReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Config config;
  WebExtensionHost extension_host;
  Engine engine(extension_host);
  const wxIconBundle icons;
  WindowRegistry windows;
  SessionEnd end;
  FirstPage first_page;
  ShellAdapter adapter(config, engine, icons, ShellAdapter::Session{windows, end, first_page}, {});
  const struct {
    const char* operation;
    std::function<void(ShellAdapter&)> call;
  } calls[] = {
      {"Init", [](ShellAdapter& a) { (void)a.Init(); }},
      {"CreateView", [](ShellAdapter& a) { (void)a.CreateView("about:blank", {}); }},
      {"RenameFile",
       [](ShellAdapter& a) { (void)a.RenameFile("/nonexistent/a", "/nonexistent/b"); }},
      {"OpenApp", [](ShellAdapter& a) { (void)a.OpenApp("/nonexistent/program", {}); }},
      {"GetScreenWidth", [](ShellAdapter& a) { (void)a.GetScreenWidth(); }},
      {"GetScreenHeight", [](ShellAdapter& a) { (void)a.GetScreenHeight(); }},
      {"BuildToolbar", [](ShellAdapter& a) { a.BuildToolbar(nullptr); }},
  };
  for (const auto& c : calls) {
    EXPECT_DEATH(
        {
          std::thread other([&] { c.call(adapter); });
          other.join();
        },
        "Fatal Error occured in file '.*shell_adapter\\.cc'\nLine: [0-9]+\nMessage: ShellAdapter "
        "called off its thread\n")
        << c.operation;
  }
}

}  // namespace
}  // namespace opl
