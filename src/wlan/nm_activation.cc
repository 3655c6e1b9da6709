/*
 * Starts activations in NetworkManager and settles the caller's reply once the outcome of the
 * request is known. Request checks the parameters and picks one of two paths by mode; each
 * completes a ConnectionAttempt, records it with NmDevices through NewCall and starts an
 * asynchronous libnm call that ends in OnActivated. A success reply means only that the request
 * was accepted: whether the link comes up is reported later, from the device's state changes in
 * NmDevices. Refusals other than a cancellation pass through Refuse, which turns them into a
 * notification when nobody waits for the reply any more.
 */
#include "wlan/nm_activation.h"

#include <utility>

#include "util/encoding.h"
#include "util/log.h"
#include "wlan/nm_lookup.h"
#include "wlan/nm_reasons.h"
#include "wlan/wlan_profile.h"

namespace opl {

NmActivation::NmActivation(NmDevices& devices, NmNotificationQueue& notifications,
                           GCancellable* cancellable)
    : devices_(devices), notifications_(notifications), cancellable_(cancellable) {}

void NmActivation::Request(NMClient* client, const WlanClient::InterfaceId& interface,
                           const WlanClient::ConnectionParameters& params,
                           const std::shared_ptr<Reply>& reply) {
  // The attempt is filled step by step, so a refusal at any stage reports what is known by then.
  // Here that is the SSID, if one was given, and the mode.
  ConnectionAttempt attempt;
  attempt.ssid = params.ssid ? FromDot11(*params.ssid) : std::string();
  attempt.mode = params.mode;
  NMDeviceWifi* wifi = devices_.FindWifi(interface);
  // Both paths below dereference params.profile, so this check has to come first. FindWifi gives
  // null for a path that is not a watched WiFi device.
  if (wifi == nullptr || !params.profile) {
    Refuse(reply, WlanClient::kErrorInvalidParameter, interface, attempt);
  } else if (params.mode == WlanClient::kModeProfile) {
    ActivateProfile(client, wifi, params, reply, attempt);
  } else if (params.mode == WlanClient::kModeTemporaryProfile) {
    ActivateTemporaryProfile(client, wifi, params, reply, attempt);
  } else {
    Refuse(reply, WlanClient::kErrorInvalidParameter, interface, attempt);
  }
}

void NmActivation::ActivateProfile(NMClient* client, NMDeviceWifi* wifi,
                                   const WlanClient::ConnectionParameters& params,
                                   const std::shared_ptr<Reply>& reply, ConnectionAttempt attempt) {
  attempt.profile_name = Utf16ToUtf8(*params.profile);
  // The requested SSID only decides between connections of the same name; a connection with
  // another SSID is still accepted.
  NMRemoteConnection* connection = FindConnectionByName(client, attempt.profile_name, attempt.ssid);
  if (connection == nullptr) {
    Refuse(reply, WlanClient::kErrorNotFound, nm_object_get_path(NM_OBJECT(wifi)), attempt);
    return;
  }
  // From here on the saved connection's own SSID counts, since that is the network that will be
  // joined. With no access point in view AccessPointPath gives null, which leaves the choice to
  // NetworkManager.
  attempt.ssid = SsidOf(NM_CONNECTION(connection));
  Call* call = NewCall(wifi, reply, attempt);
  nm_client_activate_connection_async(client, NM_CONNECTION(connection), NM_DEVICE(wifi),
                                      AccessPointPath(wifi, call->attempt.ssid), cancellable_,
                                      &NmActivation::OnActivated, call);
}

void NmActivation::ActivateTemporaryProfile(NMClient* client, NMDeviceWifi* wifi,
                                            const WlanClient::ConnectionParameters& params,
                                            const std::shared_ptr<Reply>& reply,
                                            ConnectionAttempt attempt) {
  ProfileDocument document;
  std::string text = Utf16ToUtf8(*params.profile);
  const bool parsed = ParseProfileDocument(text, &document);
  // The text can contain the password, so it is wiped right after parsing and before the result is
  // looked at, which covers a failed parse too.
  WipeString(text);
  // The access point's RSN flags settle an authentication the profile calls "unknown". With no
  // access point in view they are 0, so such a profile cannot be built and is refused as
  // kErrorBadProfile.
  NMAccessPoint* ap = parsed ? FindAccessPoint(wifi, document.ssid) : nullptr;
  const SecretConnection connection =
      parsed ? BuildTemporaryConnection(document, params.flags,
                                        ap == nullptr ? 0 : nm_access_point_get_rsn_flags(ap))
             : nullptr;
  if (connection == nullptr) {
    Refuse(reply, WlanClient::kErrorBadProfile, nm_object_get_path(NM_OBJECT(wifi)), attempt);
    return;
  }
  attempt.ssid = document.ssid;
  attempt.profile_name = document.name;
  // A volatile connection lives only while it is active and is never written to disk.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "persist", g_variant_new_string("volatile"));
  Call* call = NewCall(wifi, reply, attempt);
  // libnm serialises the connection at once; the settings object is wiped as it goes.
  nm_client_add_and_activate_connection2(
      client, connection.get(), NM_DEVICE(wifi), AccessPointPath(wifi, document.ssid),
      g_variant_builder_end(&options), cancellable_, &NmActivation::OnActivated, call);
}

// A request refused before NetworkManager saw it. When the caller has stopped
// waiting, the refusal arrives as a failed attempt instead.
void NmActivation::Refuse(const std::shared_ptr<Reply>& reply, uint32_t code,
                          const std::string& device_path, ConnectionAttempt attempt) {
  // Finish returning true means the caller still waited and has the code, so nothing is posted and
  // the refusal is not reported twice.
  if (reply->Finish(code)) return;
  // This attempt never went through NmDevices::OnStateChanged, so it is marked active here, like
  // the failures posted there.
  attempt.active = true;
  notifications_.PostConnection(WlanClient::kAcmConnectionAttemptFail, device_path, attempt,
                                kReasonRequestRefused);
}

NmActivation::Call* NmActivation::NewCall(NMDeviceWifi* wifi, const std::shared_ptr<Reply>& reply,
                                          ConnectionAttempt attempt) {
  const std::string path = nm_object_get_path(NM_OBJECT(wifi));
  // Noted before the libnm call starts, so the first state change already finds the names to
  // report.
  devices_.NoteRequest(path, attempt);
  // The raw pointer travels through libnm as user data; OnActivated takes ownership back.
  return new Call{this, reply, path, std::move(attempt)};
}

void NmActivation::OnActivated(GObject* source, GAsyncResult* result, gpointer data) {
  // Owning the call from the first line on frees it, and its hold on the reply, on each return
  // below.
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GErrorSlot error;
  // The finish function must belong to the call that was started. Request lets only two modes
  // through, so what is not temporary is a stored profile.
  const GObjectPtr<NMActiveConnection> active(
      call->attempt.mode == WlanClient::kModeTemporaryProfile
          ? nm_client_add_and_activate_connection2_finish(NM_CLIENT(source), result, nullptr,
                                                          error.out())
          : nm_client_activate_connection_finish(NM_CLIENT(source), result, error.out()));
  if (active != nullptr) {
    call->reply->Finish(WlanClient::kSuccess);
    return;
  }
  const uint32_t code = ResultCodeOf(error.get());
  // A cancelled request only finishes its reply: no failed attempt is posted and the owner is not
  // touched.
  if (code == WlanClient::kErrorCancelled) {
    call->reply->Finish(code);
    return;
  }
  LogWarning("NetworkManager refused the connection request: %s", error.message());
  call->owner->Refuse(call->reply, code, call->device_path, call->attempt);
}

}  // namespace opl
