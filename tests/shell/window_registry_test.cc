// The registry of open windows: ids, lookups, and what is told when a window
// goes. Windows and engine views are only compared here, never touched, so
// addresses of plain objects stand in for them.
#include "shell/window_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace opl {
namespace {

// Stand-ins with distinct addresses for a window and its engine view.
struct Slot {
  char window = 0;
  char engine_view = 0;
  BrowserWindow* w() { return reinterpret_cast<BrowserWindow*>(&window); }
  WebKitWebView* v() { return reinterpret_cast<WebKitWebView*>(&engine_view); }
};

TEST(WindowRegistryTest, FindsEachWindowByIdAndByEngineViewInTheOrderMade) {
  WindowRegistry registry;
  Slot a, b, c;
  const ViewId ida = registry.Add(a.w(), a.v());
  const ViewId idb = registry.Add(b.w(), b.v());
  const ViewId idc = registry.Add(c.w(), c.v());

  EXPECT_EQ(registry.All(), (std::vector<BrowserWindow*>{a.w(), b.w(), c.w()}));
  struct Case {
    Slot* slot;
    ViewId id;
  };
  for (const Case& entry : {Case{&a, ida}, Case{&b, idb}, Case{&c, idc}}) {
    EXPECT_EQ(registry.Find(entry.id), entry.slot->w());
    EXPECT_EQ(registry.FindByEngineView(entry.slot->v()), entry.slot->w());
  }
  Slot stranger;
  EXPECT_EQ(registry.FindByEngineView(stranger.v()), nullptr);
  EXPECT_EQ(registry.Find(ViewId{}), nullptr) << "the empty id is never a window's";
}

TEST(WindowRegistryTest, ARemovedWindowIsFoundNoMoreAndItsIdIsNeverGivenAgain) {
  WindowRegistry registry;
  Slot a, b, c;
  const ViewId ida = registry.Add(a.w(), a.v());
  const ViewId idb = registry.Add(b.w(), b.v());
  registry.Remove(ida);

  EXPECT_EQ(registry.Find(ida), nullptr);
  EXPECT_EQ(registry.FindByEngineView(a.v()), nullptr);
  EXPECT_EQ(registry.All(), std::vector<BrowserWindow*>{b.w()});

  // A new window (even one at a reused address) gets a new id: posted work
  // for the removed window must not reach it.
  const ViewId again = registry.Add(a.w(), a.v());
  EXPECT_NE(again, ida);
  EXPECT_NE(again, idb);
  EXPECT_EQ(registry.Find(ida), nullptr);
  EXPECT_EQ(registry.Find(again), a.w());

  registry.Remove(idb);
  registry.Remove(again);
  EXPECT_TRUE(registry.All().empty());
  EXPECT_NE(registry.Add(c.w(), c.v()), idb);
}

TEST(WindowRegistryTest, ListenersHearOfEachWindowRemovedOnce) {
  WindowRegistry registry;
  std::vector<ViewId> first, second;
  registry.AddRemovedListener([&first](ViewId id) { first.push_back(id); });
  registry.AddRemovedListener([&second](ViewId id) { second.push_back(id); });
  Slot a, b;
  const ViewId ida = registry.Add(a.w(), a.v());
  const ViewId idb = registry.Add(b.w(), b.v());

  registry.Remove(idb);
  registry.Remove(idb);  // a second Destroy of the same window
  registry.Remove(ViewId{999});
  registry.Remove(ida);
  EXPECT_EQ(first, (std::vector<ViewId>{idb, ida}));
  EXPECT_EQ(second, first);
}

// Every call from another thread ends the process, in every build, before it
// touches the registry.
TEST(WindowRegistryDeathTest, EveryCallFromAnotherThreadIsAFatalReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* method;
    std::function<void(WindowRegistry&)> call;
  } calls[] = {
      {"Add", [](WindowRegistry& r) { (void)r.Add(nullptr, nullptr); }},
      {"Remove", [](WindowRegistry& r) { r.Remove(ViewId{1}); }},
      {"Find", [](WindowRegistry& r) { (void)r.Find(ViewId{1}); }},
      {"FindByEngineView", [](WindowRegistry& r) { (void)r.FindByEngineView(nullptr); }},
      {"All", [](WindowRegistry& r) { (void)r.All(); }},
      {"AddRemovedListener", [](WindowRegistry& r) { r.AddRemovedListener([](ViewId) {}); }},
  };
  for (const auto& c : calls) {
    WindowRegistry registry;
    EXPECT_DEATH(
        {
          std::thread other([&] { c.call(registry); });
          other.join();
        },
        "Fatal Error occured in file '.*window_registry\\.cc'\nLine: [0-9]+\nMessage: "
        "WindowRegistry called off its thread\n")
        << c.method;
  }
}

}  // namespace
}  // namespace opl
