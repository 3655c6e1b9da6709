// The pages' zoom: the configured factor kept within range, and the steps of
// the candidate's zoom keys. Pure functions; any thread.
#pragma once

namespace opl {

// The factor within kMinZoom..kMaxZoom (config.h).
double ClampZoom(double factor);

// The next factor from `current` one step in (direction > 0) or out
// (direction < 0), on the steps browsers use (…, 0.9, 1, 1.1, 1.25, …); a
// factor between two steps moves to the nearer one in that direction. Stays
// within range: at an end it is returned unchanged.
double NextZoom(double current, int direction);

}  // namespace opl
