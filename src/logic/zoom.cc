/*
 * Keeps a zoom factor within the configured limits and moves it along a fixed ascending table of
 * steps.
 */
#include "logic/zoom.h"

#include <algorithm>
#include <array>

#include "logic/config.h"

namespace opl {
namespace {

constexpr std::array<double, 15> kSteps = {0.5, 0.67, 0.75, 0.8,  0.9, 1.0,  1.1, 1.25,
                                           1.5, 1.75, 2.0,  2.25, 2.5, 2.75, 3.0};
// Factors this close to a step count as that step (0.67 stands for 2/3).
constexpr double kSlack = 0.005;

}  // namespace

double ClampZoom(double factor) { return std::clamp(factor, kMinZoom, kMaxZoom); }

double NextZoom(double current, int direction) {
  current = ClampZoom(current);
  if (direction > 0) {
    for (const double step : kSteps) {
      // The slack skips the step the factor already stands on: from 0.6667 zooming in gives 0.75,
      // not 0.67.
      if (step > current + kSlack) return step;
    }
  } else if (direction < 0) {
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {  // NOLINT(modernize-loop-convert)
      if (*it < current - kSlack) return *it;
    }
  }
  // Reached when direction is 0 or no step lies further that way.
  return current;
}

}  // namespace opl
