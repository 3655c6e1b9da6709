// Desktop services for the toolbar: master volume of the default audio output
// and the battery state. Each call may wait for its service (at most a quarter
// of a second), so the toolbar calls them on a thread of its own, never on the
// user-interface thread; any thread may call them. No connection is kept
// between calls. Failures are logged ("%s: %lu") once per spell: the first
// failure, then nothing until the service works again (logged once as well).
#pragma once

#include <optional>

namespace opl {

// 0..100; a muted output reads 0. Empty when the sound server cannot be read.
std::optional<int> ReadVolume();
// ReadVolume, with 0 when it cannot be read.
int GetVolume();
// 0..100; unmutes. Other values change nothing.
void SetVolume(int level);
// Percent on battery, minus the percent on external power, 0 when there is no
// battery or no battery service. Empty when UPower is there but does not answer
// in time or answers nonsense: the state is unknown.
std::optional<int> ReadPowerStatus();
// ReadPowerStatus, with 0 when it is unknown.
int GetPowerStatus();

}  // namespace opl
