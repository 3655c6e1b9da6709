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
// The battery as the desktop's panels show it.
struct PowerState {
  enum class Source {
    kUnknown,   // no battery, or no battery service
    kBattery,   // running on the battery
    kExternal,  // on external power (charging or full)
  };
  Source source = Source::kUnknown;
  int percent = 0;  // 0..100 charge; 0 when the source is unknown

  bool operator==(const PowerState&) const = default;
};
// The battery's state; source kUnknown when there is no battery or no battery
// service. Empty when UPower is there but does not answer in time or answers
// nonsense: then nothing at all is known.
std::optional<PowerState> ReadPowerStatus();
// ReadPowerStatus, with source kUnknown when it is empty.
PowerState GetPowerStatus();

}  // namespace opl
