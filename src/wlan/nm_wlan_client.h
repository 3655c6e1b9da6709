// NmWlanClient: the WlanClient on NetworkManager (libnm). WiFi devices are the
// interfaces, their access points (one entry per SSID) the available networks,
// saved connections the stored profiles; a temporary profile becomes a
// volatile connection that NetworkManager forgets when it goes down.
//
// Threads: libnm runs on a thread of the client's own with its own
// GMainContext; every operation is marshalled there and waited for at most
// call_timeout, so a caller is never blocked for long. Notifications are built
// on that thread and delivered from a second thread of the client's own (the
// notification thread), so a receiver may block or call back into the client
// without stalling libnm.
#pragma once

#include <chrono>
#include <memory>

#include "wlan/wlan_client.h"

namespace opl {

class NmSession;

class NmWlanClient : public WlanClient {
 public:
  struct Options {
    // How long Open waits for NetworkManager to answer before it counts as absent.
    std::chrono::milliseconds open_timeout{2000};
    // How long any other operation waits for libnm. A connection request that
    // takes longer counts as accepted; a later refusal arrives as a failed
    // connection attempt.
    std::chrono::milliseconds call_timeout{2000};
  };

  NmWlanClient();
  explicit NmWlanClient(const Options& options);
  ~NmWlanClient() override;

  NmWlanClient(const NmWlanClient&) = delete;
  NmWlanClient& operator=(const NmWlanClient&) = delete;

  uint32_t Open(uint32_t client_version, uint32_t* negotiated_version, Handle* handle) override;
  uint32_t Close(Handle handle) override;
  uint32_t RegisterNotification(Handle handle, uint32_t sources, NotificationCallback callback,
                                void* context) override;
  uint32_t EnumInterfaces(Handle handle, InterfaceInfoList* list) override;
  uint32_t GetAvailableNetworkList(Handle handle, const InterfaceId& interface, uint32_t flags,
                                   std::vector<AvailableNetwork>* list) override;
  uint32_t Scan(Handle handle, const InterfaceId& interface) override;
  uint32_t Connect(Handle handle, const InterfaceId& interface,
                   const ConnectionParameters& parameters) override;
  uint32_t Disconnect(Handle handle, const InterfaceId& interface) override;
  uint32_t QueryInterface(Handle handle, const InterfaceId& interface, uint32_t opcode,
                          int32_t* value) override;
  uint32_t ReasonCodeToString(uint32_t reason_code, char16_t* buffer, size_t buffer_size) override;

 private:
  // What a connection request that outlasts call_timeout counts as.
  enum class LateAnswer { kTimeout, kAccepted };

  // The open session for the handle, or null.
  NmSession* SessionFor(Handle handle) const;
  // The handle check and the run on the libnm thread that every operation
  // shares: work(session, reply) runs there and finishes the reply.
  template <typename Work>
  uint32_t Run(Handle handle, Work work, LateAnswer late = LateAnswer::kTimeout);
  // Run for a query: read(session, result) fills a result of the libnm
  // thread's own, which is moved to *out on success.
  template <typename T, typename Read>
  uint32_t Fetch(Handle handle, T* out, Read read);

  const Options options_;
  std::unique_ptr<NmSession> session_;  // present while open
};

}  // namespace opl
