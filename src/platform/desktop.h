// Desktop services for the toolbar: master volume of the default audio output
// and the battery state. Called on the user-interface thread; no state is kept
// between calls. Failures are logged ("%s: %lu") and give the neutral values.
#pragma once

namespace opl {

// 0..100; a muted output reads 0.
int GetVolume();
// 0..100; unmutes. Other values change nothing.
void SetVolume(int level);
// Percent on battery, minus the percent on external power, 0 when unknown or no battery.
int GetPowerStatus();

}  // namespace opl
