// Readable texts for NetworkManager's device state reasons, which the
// NetworkManager client hands out as WLAN reason codes. Pure; any thread.
#pragma once

#include <cstdint>

namespace opl {

// Codes of the client's own, above NetworkManager's range.
inline constexpr uint32_t kReasonRequestRefused = 0x10001;  // a late refusal of a request

// nullptr for a code without a text.
const char* NmStateReasonText(uint32_t reason);

}  // namespace opl
