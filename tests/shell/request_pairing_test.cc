// The two reports of one refused request for the quit address (the started
// resource and the extension's cancellation) are acted on once, whatever
// their order, per window and address.
#include "shell/request_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window_registry.h"

namespace opl {
namespace {

using Report = RequestPairing::Report;
// Short names for the two kinds of report keep each step in the table below on one line.
constexpr Report kStarted = Report::kStarted;
constexpr Report kCancelled = Report::kCancelled;

struct Step {
  int view;
  const char* url;
  Report report;
  bool first;  // acted on and logged
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// The two addresses differ only in the query, so the cases that use both show that the whole
// address is compared.
const char kQuit[] = "https://exam.example/quit";
const char kOther[] = "https://exam.example/quit?again";

// A report that finds no opposite one waiting is the first of its pair and waits itself; one that
// finds its opposite uses it up and returns false. With two requests, both starts return true and
// wait, two cancellations use them up, and the third cancellation finds nothing left and returns
// true again.
TEST(RequestPairingTest, EachPairIsActedOnOnce) {
  const Sequence sequences[] = {
      {"resource first", {{1, kQuit, kStarted, true}, {1, kQuit, kCancelled, false}}},
      {"report first", {{1, kQuit, kCancelled, true}, {1, kQuit, kStarted, false}}},
      {"two requests before their reports",
       {{1, kQuit, kStarted, true},
        {1, kQuit, kStarted, true},
        {1, kQuit, kCancelled, false},
        {1, kQuit, kCancelled, false},
        {1, kQuit, kCancelled, true}}},
      {"a redirect comes only as a report",
       {{1, kQuit, kCancelled, true}, {1, kQuit, kCancelled, true}}},
      {"windows are apart",
       {{1, kQuit, kStarted, true}, {2, kQuit, kCancelled, true}, {2, kQuit, kStarted, false}}},
      {"addresses are apart", {{1, kQuit, kStarted, true}, {1, kOther, kCancelled, true}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    // A fresh object for each sequence, since a report left waiting by one case would be taken as
    // the partner of a report in the next.
    RequestPairing pairing;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      EXPECT_EQ(
          pairing.FirstOfPair(ViewId{static_cast<uint64_t>(step.view)}, step.url, step.report),
          step.first)
          << "step " << i + 1;
    }
  }
}

TEST(RequestPairingTest, AWindowThatGoesTakesItsWaitingReportsWithIt) {
  WindowRegistry registry;
  RequestPairing pairing;
  // This listener is the only link between the two objects: Remove on the registry reaches the
  // waiting reports through it.
  registry.AddRemovedListener([&pairing](ViewId view) { pairing.Forget(view); });
  // Two objects give two distinct addresses; the cast pointers must never be dereferenced.
  char a = 0, b = 0;
  const ViewId one =
      registry.Add(reinterpret_cast<BrowserWindow*>(&a), reinterpret_cast<WebKitWebView*>(&a));
  const ViewId two =
      registry.Add(reinterpret_cast<BrowserWindow*>(&b), reinterpret_cast<WebKitWebView*>(&b));
  EXPECT_TRUE(pairing.FirstOfPair(one, kQuit, kStarted));
  EXPECT_TRUE(pairing.FirstOfPair(one, kOther, kCancelled));
  EXPECT_TRUE(pairing.FirstOfPair(two, kQuit, kStarted));
  EXPECT_EQ(pairing.waiting(), 3u);

  registry.Remove(one);
  EXPECT_EQ(pairing.waiting(), 1u) << "only the open window's request still waits";
  // The second window's start is still waiting, so its cancellation counts as the other half and
  // uses it up, which leaves none.
  EXPECT_FALSE(pairing.FirstOfPair(two, kQuit, kCancelled));
  EXPECT_EQ(pairing.waiting(), 0u);
}

}  // namespace
}  // namespace opl
