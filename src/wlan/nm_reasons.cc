/*
 * Turns a numeric reason into an English sentence by using the number as an index into a constant
 * table, with one extra code handled outside it. The position of a row is its only link to its
 * code, so a row inserted or removed in the middle would shift the text of every later code. New
 * reasons therefore belong at the end, in numeric order and without gaps. The numbers beside the
 * rows are comments that the compiler does not check.
 */
#include "wlan/nm_reasons.h"

#include <iterator>

namespace opl {
namespace {

// Indexed by NMDeviceStateReason (0 to 67).
constexpr const char* kTexts[] = {
    "The operation completed successfully",                      // 0 none
    "The connection failed for an unknown reason",               // 1
    "The device is now managed",                                 // 2
    "The device is no longer managed",                           // 3
    "The device could not be readied for configuration",         // 4
    "No IP configuration could be obtained",                     // 5
    "The IP configuration is no longer valid",                   // 6
    "A password or other secret was required but not provided",  // 7
    "The authentication with the network was interrupted",       // 8
    "The authentication settings could not be applied",          // 9
    "The authentication with the network failed",                // 10
    "The authentication with the network took too long",         // 11
    "The PPP service failed to start",                           // 12
    "The PPP service disconnected",                              // 13
    "The PPP service failed",                                    // 14
    "The DHCP client failed to start",                           // 15
    "The DHCP client reported an error",                         // 16
    "No address was obtained from DHCP",                         // 17
    "The shared connection service failed to start",             // 18
    "The shared connection service failed",                      // 19
    "The AutoIP service failed to start",                        // 20
    "The AutoIP service reported an error",                      // 21
    "The AutoIP service failed",                                 // 22
    "The line is busy",                                          // 23
    "There is no dial tone",                                     // 24
    "No carrier could be established",                           // 25
    "The dialing request timed out",                             // 26
    "The dialing attempt failed",                                // 27
    "The modem could not be initialized",                        // 28
    "The access point name could not be selected",               // 29
    "The modem is not searching for networks",                   // 30
    "The network registration was denied",                       // 31
    "The network registration timed out",                        // 32
    "The registration with the requested network failed",        // 33
    "The PIN check failed",                                      // 34
    "Firmware needed by the device may be missing",              // 35
    "The device was removed",                                    // 36
    "The system went to sleep",                                  // 37
    "The connection profile was removed",                        // 38
    "The device was disconnected by a user or program",          // 39
    "The link changed",                                          // 40
    "An existing connection was taken over",                     // 41
    "The authentication service became available",               // 42
    "The modem could not be found",                              // 43
    "The Bluetooth connection failed or timed out",              // 44
    "The SIM card is not inserted",                              // 45
    "The SIM PIN is required",                                   // 46
    "The SIM PUK is required",                                   // 47
    "The SIM card is wrong",                                     // 48
    "The InfiniBand device does not support connected mode",     // 49
    "A connection this one depends on failed",                   // 50
    "The Ethernet-over-ADSL bridge failed",                      // 51
    "The modem manager is not running",                          // 52
    "The WiFi network could not be found",                       // 53
    "A secondary connection failed",                             // 54
    "The DCB or FCoE setup failed",                              // 55
    "The teamd control failed",                                  // 56
    "The modem failed or is no longer available",                // 57
    "The modem is now ready and available",                      // 58
    "The SIM PIN was incorrect",                                 // 59
    "A new connection was requested",                            // 60
    "The device's parent changed",                               // 61
    "The management of the device's parent changed",             // 62
    "The Open vSwitch database could not be reached",            // 63
    "A duplicate IP address was detected",                       // 64
    "The selected IP method is not supported",                   // 65
    "The SR-IOV parameters could not be configured",             // 66
    "The WiFi P2P peer could not be found",                      // 67
};

}  // namespace

// The result points to a string literal, so it stays valid for the life of the process and the
// caller must not free it. The texts are plain ASCII, which is also valid UTF-8, and
// NmWlanClient::ReasonCodeToString relies on that when it converts them to UTF-16. That method
// reports nullptr as kErrorNotFound, so an unknown code becomes an error there and not an empty
// text.
const char* NmStateReasonText(uint32_t reason) {
  // The table has 68 rows, so 67 is the last code answered here and gives the WiFi P2P text, while
  // 68 falls through to the checks below. The parameter is unsigned, so this one comparison covers
  // both ends of the range. Because the bound comes from the table itself, an appended row is
  // reachable without a change here.
  if (reason < std::size(kTexts)) return kTexts[reason];
  // 0x10001 is 65537, far beyond the last row, so it can't collide with an index and needs no
  // padding rows in the table. Another code of the client's own would need its own test here
  // before the final nullptr.
  if (reason == kReasonRequestRefused) return "NetworkManager refused the connection request";
  return nullptr;
}

}  // namespace opl
