// Placeholder until the PulseAudio and UPower services land.
#include "platform/desktop.h"

namespace opl {
int GetVolume() { return 0; }
void SetVolume(int) {}
int GetPowerStatus() { return 0; }
}  // namespace opl
