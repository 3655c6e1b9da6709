/*
 * Keeps one Watched record per WiFi device, keyed by D-Bus path, and translates libnm's signals
 * into notifications on the queue. Watch subscribes to the client and adds the devices already
 * present; Add subscribes to each WiFi device, and OnStateChanged follows one attempt per device
 * from its start to its outcome. NoteRequest supplies the names for an attempt that NetworkManager
 * cannot name yet. The signal handlers carry raw pointers to this object and to the records, so
 * Unwatch has to run before this object goes while the client lives on.
 */
#include "wlan/nm_devices.h"

#include <utility>

#include "wlan/nm_lookup.h"

namespace opl {

NmDevices::NmDevices(NmNotificationQueue& notifications) : notifications_(notifications) {}

void NmDevices::Watch(NMClient* client) {
  g_signal_connect(client, NM_CLIENT_DEVICE_ADDED,
                   G_CALLBACK(+[](NMClient*, NMDevice* device, gpointer data) {
                     auto* self = static_cast<NmDevices*>(data);
                     self->Add(device);
                     // Posted for devices of other kinds too, although Add ignores those.
                     self->notifications_.PostListChange(nm_object_get_path(NM_OBJECT(device)));
                   }),
                   this);
  g_signal_connect(client, NM_CLIENT_DEVICE_REMOVED,
                   G_CALLBACK(+[](NMClient*, NMDevice* device, gpointer data) {
                     auto* self = static_cast<NmDevices*>(data);
                     // Copied, because the string belongs to the device and Forget drops the
                     // reference held here.
                     const std::string path = nm_object_get_path(NM_OBJECT(device));
                     self->Forget(path);
                     self->notifications_.PostListChange(path);
                   }),
                   this);
  // A saved connection appearing or going changes which networks need a password.
  auto on_connection = +[](NMClient*, NMRemoteConnection*, gpointer data) {
    // The empty path says that the change belongs to no single device.
    static_cast<NmDevices*>(data)->notifications_.PostListChange({});
  };
  g_signal_connect(client, NM_CLIENT_CONNECTION_ADDED, G_CALLBACK(on_connection), this);
  g_signal_connect(client, NM_CLIENT_CONNECTION_REMOVED, G_CALLBACK(on_connection), this);

  // Devices that were there before the handlers were connected are picked up here.
  const GPtrArray* devices = nm_client_get_devices(client);
  for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
    Add(NM_DEVICE(g_ptr_array_index(devices, i)));
  }
}

// A null client is allowed: the devices are forgotten all the same, through the references their
// records hold.
void NmDevices::Unwatch(NMClient* client) {
  while (!devices_.empty()) Forget(devices_.begin()->first);
  if (client != nullptr) g_signal_handlers_disconnect_by_data(client, this);
}

NMDeviceWifi* NmDevices::FindWifi(const std::string& path) const {
  auto found = devices_.find(path);
  // The cast holds because Add lets only WiFi devices in. The pointer is borrowed and good until
  // the device is forgotten.
  return found == devices_.end() ? nullptr : NM_DEVICE_WIFI(found->second->device.get());
}

void NmDevices::NoteRequest(const std::string& path, const ConnectionAttempt& attempt) {
  // A request for an unknown device is dropped; a newer request replaces the older one.
  if (auto found = devices_.find(path); found != devices_.end()) {
    found->second->requested = attempt;
  }
}

void NmDevices::Add(NMDevice* device) {
  if (!NM_IS_DEVICE_WIFI(device)) return;
  // Allocated on its own, so the address given to the signal handlers stays the same when the
  // pointer moves into the map.
  auto watched = std::make_unique<Watched>();
  watched->owner = this;
  watched->device.reset(NM_DEVICE(g_object_ref(device)));
  watched->path = nm_object_get_path(NM_OBJECT(device));
  g_signal_connect(
      device, "state-changed",
      G_CALLBACK(+[](NMDevice*, guint state, guint old_state, guint reason, gpointer data) {
        auto* watched = static_cast<Watched*>(data);
        watched->owner->OnStateChanged(*watched, state, old_state, reason);
      }),
      watched.get());
  // NetworkManager keeps its list of access points current by itself; each
  // change of it counts as a finished scan.
  auto on_list = +[](GObject*, gpointer, gpointer data) {
    auto* watched = static_cast<Watched*>(data);
    watched->owner->notifications_.PostListChange(watched->path);
  };
  g_signal_connect(device, "access-point-added", G_CALLBACK(on_list), watched.get());
  g_signal_connect(device, "access-point-removed", G_CALLBACK(on_list), watched.get());
  g_signal_connect(device, "notify::" NM_DEVICE_WIFI_LAST_SCAN, G_CALLBACK(on_list), watched.get());
  const std::string path = watched->path;
  // If the path is already watched, the old record's handlers must go before the record is
  // replaced, or they would fire with a freed pointer. The new handlers stay, since disconnecting
  // goes by the record's address.
  Forget(path);
  devices_[path] = std::move(watched);
}

void NmDevices::Forget(const std::string& path) {
  auto found = devices_.find(path);
  if (found == devices_.end()) return;
  // Disconnect first: erasing frees the record the handlers point to and drops the device
  // reference. The path may be the key of the erased entry, as in Unwatch, so it must not be read
  // after the erase.
  g_signal_handlers_disconnect_by_data(found->second->device.get(), found->second.get());
  devices_.erase(found);
}

// Device state changes as connection start, completion and failure.
void NmDevices::OnStateChanged(Watched& watched, guint state, guint old_state, guint reason) {
  // Only entering the activating range starts an attempt. Going from DISCONNECTED (30) to PREPARE
  // (40) posts a start; the step from 40 to CONFIG (50) posts nothing.
  if (IsActivating(state) && !IsActivating(old_state)) {
    ConnectionAttempt attempt = AttemptOf(watched.device.get());
    if (attempt.ssid.empty()) attempt = watched.requested;
    attempt.active = true;
    watched.attempt = attempt;
    notifications_.PostConnection(WlanClient::kAcmConnectionStart, watched.path, attempt, 0);
    return;
  }
  if (state == NM_DEVICE_STATE_ACTIVATED) {
    // Without a recorded start, for example when watching began in the middle of an activation,
    // the names are read from the device.
    const ConnectionAttempt attempt =
        watched.attempt.active ? watched.attempt : AttemptOf(watched.device.get());
    watched.attempt = {};
    // Cleared with the outcome, so a later attempt begun by another program does not get this
    // request's names.
    watched.requested = {};
    notifications_.PostConnection(WlanClient::kAcmConnectionComplete, watched.path, attempt, 0);
    return;
  }
  // An attempt can also end without FAILED, as when it is aborted and goes to DISCONNECTED. After
  // 40, 120, 30 the failure is posted once: FAILED (120) clears the attempt, and 30 then only
  // gives a list change.
  const bool failed = state == NM_DEVICE_STATE_FAILED ||
                      (state == NM_DEVICE_STATE_DISCONNECTED && watched.attempt.active);
  if (failed) {
    const ConnectionAttempt attempt = watched.attempt;
    watched.attempt = {};
    watched.requested = {};
    // Reason 0 means success to the controller; a failure without a reason is "unknown".
    if (attempt.active) {
      notifications_.PostConnection(WlanClient::kAcmConnectionAttemptFail, watched.path, attempt,
                                    reason == NM_DEVICE_STATE_REASON_NONE
                                        ? static_cast<guint>(NM_DEVICE_STATE_REASON_UNKNOWN)
                                        : reason);
    }
    return;
  }
  if (state == NM_DEVICE_STATE_DISCONNECTED) notifications_.PostListChange(watched.path);
}

// Returns an attempt with an empty SSID when the device has no active connection or its settings
// are not known yet; OnStateChanged takes that as the sign to use the noted request. Setting
// active is left to the caller.
ConnectionAttempt NmDevices::AttemptOf(NMDevice* device) {
  ConnectionAttempt attempt;
  NMActiveConnection* active = nm_device_get_active_connection(device);
  if (active == nullptr) return attempt;
  NMRemoteConnection* connection = nm_active_connection_get_connection(active);
  if (connection == nullptr) return attempt;
  attempt.ssid = SsidOf(NM_CONNECTION(connection));
  attempt.profile_name = nm_connection_get_id(NM_CONNECTION(connection));
  attempt.mode = (nm_remote_connection_get_flags(connection) & NM_SETTINGS_CONNECTION_FLAG_VOLATILE)
                     ? WlanClient::kModeTemporaryProfile
                     : WlanClient::kModeProfile;
  return attempt;
}

}  // namespace opl
