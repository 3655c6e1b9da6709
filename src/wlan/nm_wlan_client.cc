/*
 * Offers blocking calls over a session that works on its own thread. Open creates the one session
 * and Close ends it; in between, Run posts a piece of work to the session's worker and waits up to
 * call_timeout for its code, and Fetch adds a result to that. Work may outlast the call that
 * posted it, so it captures copies or shared objects and no pointers to the caller's data.
 */
#include "wlan/nm_wlan_client.h"

#include <algorithm>
#include <utility>

#include "util/encoding.h"
#include "wlan/nm_reasons.h"
#include "wlan/nm_session.h"
#include "wlan/wlan_profile.h"

namespace opl {
namespace {

// One fixed value is enough because Open refuses a second session. SessionFor treats other values,
// and this one while nothing is open, as invalid.
constexpr WlanClient::Handle kOpenHandle = 1;
constexpr uint32_t kNegotiatedVersion = 2;

// Connection parameters on their way to the libnm thread; the profile document
// they carry may hold a password, so it is wiped with them.
struct WipedParameters {
  WlanClient::ConnectionParameters params;
  // Covers the paths on which the work never runs, as well as the normal one.
  ~WipedParameters() {
    if (params.profile) WipeString(*params.profile);
  }
};

}  // namespace

NmWlanClient::NmWlanClient() : NmWlanClient(Options()) {}

NmWlanClient::NmWlanClient(const Options& options) : options_(options) {}

NmWlanClient::~NmWlanClient() {
  if (session_ != nullptr) Close(kOpenHandle);
}

NmSession* NmWlanClient::SessionFor(Handle handle) const {
  return handle == kOpenHandle ? session_.get() : nullptr;
}

template <typename Work>
uint32_t NmWlanClient::Run(Handle handle, Work work, LateAnswer late) {
  // The raw session pointer captured below stays usable for late work because Close stops the
  // worker before it destroys the session.
  NmSession* session = SessionFor(handle);
  if (session == nullptr) return kErrorInvalidHandle;
  // The work is copied to the libnm thread: it may run after this call gave up.
  const GlibWorker::Outcome outcome = session->worker().RunAndWait(
      [session, work = std::move(work)](const std::shared_ptr<GlibWorker::Reply>& reply) {
        work(*session, reply);
      },
      options_.call_timeout);
  switch (outcome.wait) {
    case GlibWorker::Wait::kFinished:
      return outcome.code;
    case GlibWorker::Wait::kTimedOut:
      // For Connect a late answer counts as accepted and the timeout becomes success; other
      // callers get kErrorTimeout.
      return late == LateAnswer::kAccepted ? kSuccess : kErrorTimeout;
    case GlibWorker::Wait::kOnWorker:
      break;
  }
  return kErrorInvalidState;
}

template <typename T, typename Read>
uint32_t NmWlanClient::Fetch(Handle handle, T* out, Read read) {
  // The work writes to this shared object and not to *out, so a read that finishes after a timeout
  // can't touch memory the caller has given up. *out changes only on success.
  auto result = std::make_shared<T>();
  const uint32_t rc =
      Run(handle, [result, read = std::move(read)](
                      NmSession& session, const std::shared_ptr<GlibWorker::Reply>& reply) {
        reply->Finish(read(session, result.get()));
      });
  if (rc == kSuccess) *out = std::move(*result);
  return rc;
}

uint32_t NmWlanClient::Open(uint32_t client_version, uint32_t* negotiated_version, Handle* handle) {
  // The client version only has to be non-zero; the negotiated one is 2 whatever was asked for.
  if (client_version == 0 || negotiated_version == nullptr || handle == nullptr) {
    return kErrorInvalidParameter;
  }
  if (session_ != nullptr) return kErrorInvalidState;
  auto session = std::make_unique<NmSession>();
  const uint32_t rc = session->Start(options_.open_timeout);
  // session_ is set only after a successful start, so a failed Open leaves the client closed and
  // can be tried again.
  if (rc != kSuccess) {
    session->Stop();
    return rc;
  }
  session_ = std::move(session);
  *negotiated_version = kNegotiatedVersion;
  *handle = kOpenHandle;
  return kSuccess;
}

uint32_t NmWlanClient::Close(Handle handle) {
  NmSession* session = SessionFor(handle);
  if (session == nullptr) return kErrorInvalidHandle;
  session->Stop();
  session_.reset();
  return kSuccess;
}

uint32_t NmWlanClient::RegisterNotification(Handle handle, uint32_t sources,
                                            NotificationCallback callback, void* context) {
  NmSession* session = SessionFor(handle);
  if (session == nullptr) return kErrorInvalidHandle;
  if (sources != kSourceNone && callback == nullptr) return kErrorInvalidParameter;
  // Registering kSourceNone unregisters: the callback is dropped even if one was passed.
  session->SetSink(sources, sources == kSourceNone ? nullptr : callback, context);
  return kSuccess;
}

uint32_t NmWlanClient::EnumInterfaces(Handle handle, InterfaceInfoList* list) {
  return Fetch(handle, list, [](NmSession& session, InterfaceInfoList* result) {
    return session.ListInterfaces(result);
  });
}

uint32_t NmWlanClient::GetAvailableNetworkList(Handle handle, const InterfaceId& interface,
                                               uint32_t, std::vector<AvailableNetwork>* list) {
  return Fetch(handle, list,
               [interface](NmSession& session, std::vector<AvailableNetwork>* result) {
                 return session.ListNetworks(interface, result);
               });
}

uint32_t NmWlanClient::Scan(Handle handle, const InterfaceId& interface) {
  return Run(handle,
             [interface](NmSession& session, const std::shared_ptr<GlibWorker::Reply>& reply) {
               session.RequestScan(interface, reply);
             });
}

uint32_t NmWlanClient::Connect(Handle handle, const InterfaceId& interface,
                               const ConnectionParameters& parameters) {
  // Checked ahead of Run so that no copy of a password is made for an invalid handle.
  if (SessionFor(handle) == nullptr) return kErrorInvalidHandle;
  // Shared, so that copies of the work refer to one profile document and wiping it once is enough.
  auto request = std::make_shared<WipedParameters>();
  request->params = parameters;
  return Run(
      handle,
      [interface, request](NmSession& session, const std::shared_ptr<GlibWorker::Reply>& reply) {
        session.RequestConnection(interface, request->params, reply);
        // Wiped as soon as the request returns, so RequestConnection must not keep a reference to
        // the parameters for its later steps.
        if (request->params.profile) WipeString(*request->params.profile);
      },
      LateAnswer::kAccepted);
}

uint32_t NmWlanClient::Disconnect(Handle handle, const InterfaceId& interface) {
  return Run(handle,
             [interface](NmSession& session, const std::shared_ptr<GlibWorker::Reply>& reply) {
               session.RequestDisconnect(interface, reply);
             });
}

uint32_t NmWlanClient::QueryInterface(Handle handle, const InterfaceId& interface, uint32_t opcode,
                                      int32_t* value) {
  if (SessionFor(handle) == nullptr) return kErrorInvalidHandle;
  // The null check has to come before Fetch, which writes through the pointer without testing it.
  if (opcode != kIntfOpcodeRssi || value == nullptr) return kErrorInvalidParameter;
  return Fetch(handle, value, [interface](NmSession& session, int32_t* result) {
    return session.ReadRssi(interface, result);
  });
}

uint32_t NmWlanClient::ReasonCodeToString(uint32_t reason_code, char16_t* buffer,
                                          size_t buffer_size) {
  if (buffer == nullptr || buffer_size == 0) return kErrorInvalidParameter;
  const char* text = NmStateReasonText(reason_code);
  if (text == nullptr) return kErrorNotFound;
  const std::u16string converted = Utf8ToUtf16(text);
  // buffer_size counts UTF-16 units including the terminator. "The link changed" has 16 units; a
  // buffer of 10 receives the first 9 and the zero, and a buffer of 1 only the zero. A shortened
  // text still returns kSuccess.
  const size_t length = std::min(converted.size(), buffer_size - 1);
  std::copy_n(converted.begin(), length, buffer);
  buffer[length] = u'\0';
  return kSuccess;
}

}  // namespace opl
