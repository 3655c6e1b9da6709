// The pages' zoom range and the steps of the zoom keys.
#include "logic/zoom.h"

#include <gtest/gtest.h>

namespace opl {
namespace {

// Checks that ClampZoom holds a factor between 0.5 and 3.0, and that NextZoom moves to the
// neighbouring fixed step in the given direction, stopping at those ends.
TEST(Zoom, FactorsAreKeptInRange) {
  EXPECT_EQ(ClampZoom(0.1), 0.5);
  EXPECT_EQ(ClampZoom(1.3), 1.3);
  EXPECT_EQ(ClampZoom(7), 3.0);
}

TEST(Zoom, KeysStepThroughTheRangeAndStopAtItsEnds) {
  struct Case {
    double current;
    int direction;
    double expected;
  };
  // A current value outside the range counts as its end: 9.0 steps down to 2.75.
  const Case cases[] = {
      {1.0, +1, 1.1},  {1.0, -1, 0.9},  {1.1, -1, 1.0}, {0.67, -1, 0.5}, {0.5, -1, 0.5},
      {3.0, +1, 3.0},  {2.75, +1, 3.0}, {1.3, +1, 1.5}, {1.3, -1, 1.25}, {0.668, +1, 0.75},
      {9.0, -1, 2.75}, {0.2, +1, 0.67}, {1.5, 0, 1.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NextZoom(c.current, c.direction), c.expected)
        << c.current << " " << c.direction;
  }
}

}  // namespace
}  // namespace opl
