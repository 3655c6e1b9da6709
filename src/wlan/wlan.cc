// Placeholder until the NetworkManager controller lands.
#include "wlan/wlan.h"

namespace opl {
Result<std::unique_ptr<Wlan>> Wlan::Create(ChangedCallback, ConnStatusCallback) {
  return Error(Error::kFailedToConnectToWlan, "not available");
}
}  // namespace opl
