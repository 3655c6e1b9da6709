// WlanClient: the wireless service as the controller talks to it, shaped like
// a Native Wifi client (handles, UTF-16 texts, numeric platform values and
// Win32-style result codes). NmWlanClient implements it on NetworkManager; the
// tests use a scripted fake.
//
// Threads: every operation may be called from any thread, including from inside
// the notification callback. The callback runs on the client's own notification
// thread. RegisterNotification with kSourceNone and Close return only after a
// callback in progress has returned, and no callback starts after them; neither
// may be called from inside the callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace opl {

class WlanClient {
 public:
  using Handle = uint64_t;  // 0 is the null handle
  using InterfaceId = std::string;

  // Result codes (0 is success).
  static constexpr uint32_t kSuccess = 0;
  static constexpr uint32_t kErrorAccessDenied = 5;
  static constexpr uint32_t kErrorInvalidHandle = 6;
  static constexpr uint32_t kErrorGenFailure = 31;
  static constexpr uint32_t kErrorInvalidParameter = 87;
  static constexpr uint32_t kErrorServiceNotActive = 1062;
  static constexpr uint32_t kErrorNotFound = 1168;
  static constexpr uint32_t kErrorBadProfile = 1206;
  static constexpr uint32_t kErrorCancelled = 1223;
  static constexpr uint32_t kErrorTimeout = 1460;
  static constexpr uint32_t kErrorInvalidState = 5023;

  // Notification sources and the ACM notification codes the controller handles.
  static constexpr uint32_t kSourceNone = 0;
  static constexpr uint32_t kSourceAcm = 0x08;
  static constexpr uint32_t kSourceMsm = 0x10;
  static constexpr uint32_t kAcmScanComplete = 7;
  static constexpr uint32_t kAcmScanFail = 8;
  static constexpr uint32_t kAcmConnectionStart = 9;
  static constexpr uint32_t kAcmConnectionComplete = 10;
  static constexpr uint32_t kAcmConnectionAttemptFail = 11;

  // Interface states (only "connected" matters to the controller).
  static constexpr int32_t kInterfaceNotReady = 0;
  static constexpr int32_t kInterfaceConnected = 1;
  static constexpr int32_t kInterfaceDisconnecting = 3;
  static constexpr int32_t kInterfaceDisconnected = 4;
  static constexpr int32_t kInterfaceAssociating = 5;
  static constexpr int32_t kInterfaceDiscovering = 6;
  static constexpr int32_t kInterfaceAuthenticating = 7;

  // BSS types.
  static constexpr int32_t kBssInfrastructure = 1;
  static constexpr int32_t kBssIndependent = 2;
  static constexpr int32_t kBssAny = 3;

  // Authentication algorithms.
  static constexpr int32_t kAuthOpen = 1;
  static constexpr int32_t kAuthSharedKey = 2;
  static constexpr int32_t kAuthWpa = 3;
  static constexpr int32_t kAuthWpaPsk = 4;
  static constexpr int32_t kAuthWpaNone = 5;
  static constexpr int32_t kAuthRsna = 6;
  static constexpr int32_t kAuthRsnaPsk = 7;
  static constexpr int32_t kAuthWpa3Sae = 9;
  static constexpr int32_t kAuthOwe = 10;

  // Cipher algorithms.
  static constexpr int32_t kCipherNone = 0;
  static constexpr int32_t kCipherWep40 = 1;
  static constexpr int32_t kCipherTkip = 2;
  static constexpr int32_t kCipherCcmp = 4;
  static constexpr int32_t kCipherWep104 = 5;

  // Available-network flags.
  static constexpr uint32_t kNetworkConnected = 0x1;
  static constexpr uint32_t kNetworkHasProfile = 0x2;

  // Connection modes and flags.
  static constexpr int32_t kModeProfile = 0;
  static constexpr int32_t kModeTemporaryProfile = 1;
  static constexpr int32_t kModeDiscoverySecure = 2;
  static constexpr int32_t kModeDiscoveryUnsecure = 3;
  static constexpr int32_t kModeAuto = 4;
  static constexpr int32_t kModeInvalid = 5;
  static constexpr uint32_t kConnectHiddenNetwork = 0x1;
  static constexpr uint32_t kConnectAdhocJoinOnly = 0x2;
  static constexpr uint32_t kConnectIgnorePrivacyBit = 0x4;

  static constexpr uint32_t kIntfOpcodeRssi = 0x10000102;

  struct Dot11Ssid {
    uint32_t length = 0;
    std::array<uint8_t, 32> bytes{};
  };

  struct InterfaceInfo {
    InterfaceId guid;
    std::u16string description;
    int32_t state = kInterfaceNotReady;
  };

  struct InterfaceInfoList {
    uint32_t index = 0;
    std::vector<InterfaceInfo> items;
  };

  struct AvailableNetwork {
    std::u16string profile_name;  // empty without a stored profile
    Dot11Ssid ssid;
    int32_t bss_type = kBssInfrastructure;
    int32_t network_connectable = 1;  // a platform BOOL: only exactly 1 means yes
    uint32_t signal_quality = 0;      // percent
    int32_t security_enabled = 0;
    int32_t default_auth = kAuthOpen;
    int32_t default_cipher = kCipherNone;
    uint32_t flags = 0;
  };

  // The payload of the connection notifications, laid out like the platform's
  // (572 bytes); a notification's data_size tells how much of it is valid.
  struct ConnectionNotificationData {
    int32_t connection_mode = kModeProfile;
    char16_t profile_name[256] = {};
    Dot11Ssid ssid;
    int32_t bss_type = kBssAny;
    int32_t security_enabled = 0;
    uint32_t reason_code = 0;
    uint32_t flags = 0;
    char16_t profile_xml[1] = {};
  };
  static constexpr uint32_t kConnectionNotificationSize = 572;

  struct Notification {
    uint32_t source = kSourceNone;
    uint32_t code = 0;
    InterfaceId interface_guid;
    uint32_t data_size = 0;
    const void* data = nullptr;
  };
  using NotificationCallback = void (*)(const Notification* data, void* context);

  struct ConnectionParameters {
    int32_t mode = kModeProfile;
    std::optional<std::u16string> profile;  // a profile name, or a whole profile document
    std::optional<Dot11Ssid> ssid;
    int32_t bss_type = kBssAny;
    uint32_t flags = 0;
  };

  virtual ~WlanClient() = default;

  virtual uint32_t Open(uint32_t client_version, uint32_t* negotiated_version, Handle* handle) = 0;
  virtual uint32_t Close(Handle handle) = 0;
  // kSourceNone with no callback unregisters.
  virtual uint32_t RegisterNotification(Handle handle, uint32_t sources,
                                        NotificationCallback callback, void* context) = 0;
  virtual uint32_t EnumInterfaces(Handle handle, InterfaceInfoList* list) = 0;
  virtual uint32_t GetAvailableNetworkList(Handle handle, const InterfaceId& interface,
                                           uint32_t flags, std::vector<AvailableNetwork>* list) = 0;
  virtual uint32_t Scan(Handle handle, const InterfaceId& interface) = 0;
  // Asks for a connection; the outcome arrives as notifications.
  virtual uint32_t Connect(Handle handle, const InterfaceId& interface,
                           const ConnectionParameters& parameters) = 0;
  virtual uint32_t Disconnect(Handle handle, const InterfaceId& interface) = 0;
  // kIntfOpcodeRssi gives the received signal strength in dBm.
  virtual uint32_t QueryInterface(Handle handle, const InterfaceId& interface, uint32_t opcode,
                                  int32_t* value) = 0;
  // Writes a NUL-terminated text for a reason code into the buffer.
  virtual uint32_t ReasonCodeToString(uint32_t reason_code, char16_t* buffer,
                                      size_t buffer_size) = 0;
};

static_assert(sizeof(WlanClient::ConnectionNotificationData) ==
              WlanClient::kConnectionNotificationSize);

}  // namespace opl
