#include "wlan/nm_wlan_client.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "util/encoding.h"
#include "util/log.h"
#include "wlan/nm_mapping.h"
#include "wlan/nm_reasons.h"
#include "wlan/wlan_profile.h"

namespace opl {
namespace {

constexpr WlanClient::Handle kOpenHandle = 1;
constexpr uint32_t kNegotiatedVersion = 2;

// The outcome of one operation run on the libnm thread, shared by the caller
// that waits for it and the libnm code that finishes it.
struct Reply {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting
  uint32_t code = WlanClient::kSuccess;

  // libnm thread. False when nobody waits for the outcome any more.
  bool Finish(uint32_t result) {
    std::lock_guard lock(mutex);
    if (done || abandoned) return false;
    code = result;
    done = true;
    finished.notify_all();
    return true;
  }
};

// Connection parameters on their way to the libnm thread; the profile document
// they carry may hold a password, so it is wiped with them.
struct WipedParameters {
  WlanClient::ConnectionParameters params;
  ~WipedParameters() {
    if (params.profile) WipeString(*params.profile);
  }
};

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

std::string SsidOf(NMAccessPoint* ap) { return BytesOf(nm_access_point_get_ssid(ap)); }

}  // namespace

class NmWlanClient::Core {
 public:
  explicit Core(const Options& options) : options_(options) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    cancellable_ = g_cancellable_new();
  }

  ~Core() {
    g_object_unref(cancellable_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Caller's thread: starts both threads and waits for NetworkManager.
  uint32_t Start() {
    started_ = std::make_shared<Reply>();
    nm_thread_ = std::thread([this] { ThreadMain(); });
    dispatcher_ = std::thread([this] { DispatchLoop(); });
    std::unique_lock lock(started_->mutex);
    if (!started_->finished.wait_for(lock, options_.open_timeout, [&] { return started_->done; })) {
      started_->abandoned = true;
      return kErrorServiceNotActive;
    }
    return started_->code;
  }

  // Caller's thread: ends both threads; pending operations are cancelled.
  void Stop() {
    SetSink(kSourceNone, nullptr, nullptr);
    g_cancellable_cancel(cancellable_);
    Post([this] { g_main_loop_quit(loop_); });
    if (nm_thread_.joinable()) nm_thread_.join();
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_changed_.notify_all();
    if (dispatcher_.joinable()) dispatcher_.join();
  }

  // Any thread but the libnm thread: runs work there and waits for it to
  // finish its Reply. A caller that gives up gets kErrorTimeout, or success
  // when accept_late is set (the operation then goes on by itself).
  uint32_t Run(std::function<void(const std::shared_ptr<Reply>&)> work, bool accept_late = false) {
    if (std::this_thread::get_id() == nm_thread_id_.load()) return kErrorInvalidState;
    auto reply = std::make_shared<Reply>();
    Post([work = std::move(work), reply] { work(reply); });
    std::unique_lock lock(reply->mutex);
    if (!reply->finished.wait_for(lock, options_.call_timeout, [&] { return reply->done; })) {
      reply->abandoned = true;
      return accept_late ? kSuccess : kErrorTimeout;
    }
    return reply->code;
  }

  // Any thread but the notification thread.
  void SetSink(uint32_t sources, NotificationCallback callback, void* context) {
    std::lock_guard lock(delivery_mutex_);
    sink_sources_ = sources;
    sink_ = callback;
    sink_context_ = context;
  }

  // ---- libnm thread only ----

  uint32_t ListInterfaces(InterfaceInfoList* list) {
    list->index = 0;
    list->items.clear();
    const GPtrArray* devices = nm_client_get_devices(client_);
    for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
      auto* device = NM_DEVICE(g_ptr_array_index(devices, i));
      if (!NM_IS_DEVICE_WIFI(device)) continue;
      InterfaceInfo info;
      info.guid = nm_object_get_path(NM_OBJECT(device));
      info.description = Utf8ToUtf16(Describe(device));
      info.state = InterfaceStateOf(nm_device_get_state(device));
      list->items.push_back(std::move(info));
    }
    return kSuccess;
  }

  uint32_t ListNetworks(const InterfaceId& interface, std::vector<AvailableNetwork>* list) {
    list->clear();
    NMDeviceWifi* wifi = FindWifi(interface);
    if (wifi == nullptr) return kErrorInvalidParameter;
    NMAccessPoint* active = nullptr;
    if (nm_device_get_state(NM_DEVICE(wifi)) == NM_DEVICE_STATE_ACTIVATED) {
      active = nm_device_wifi_get_active_access_point(wifi);
    }
    const std::string active_ssid = active == nullptr ? std::string() : SsidOf(active);

    // One entry per SSID, described by its strongest access point; access
    // points without a broadcast name stay separate entries.
    std::vector<std::pair<std::string, NMAccessPoint*>> groups;
    const GPtrArray* aps = nm_device_wifi_get_access_points(wifi);
    for (guint i = 0; aps != nullptr && i < aps->len; ++i) {
      auto* ap = NM_ACCESS_POINT(g_ptr_array_index(aps, i));
      const std::string ssid = SsidOf(ap);
      auto group = ssid.empty() ? groups.end()
                                : std::find_if(groups.begin(), groups.end(),
                                               [&](const auto& g) { return g.first == ssid; });
      if (group == groups.end()) {
        groups.emplace_back(ssid, ap);
      } else if (nm_access_point_get_strength(ap) > nm_access_point_get_strength(group->second)) {
        group->second = ap;
      }
    }

    for (const auto& [ssid, ap] : groups) {
      AvailableNetwork network;
      network.ssid = ToDot11(ssid);
      network.bss_type = BssTypeOf(nm_access_point_get_mode(ap));
      network.signal_quality = nm_access_point_get_strength(ap);
      DescribeSecurity(nm_access_point_get_flags(ap), nm_access_point_get_wpa_flags(ap),
                       nm_access_point_get_rsn_flags(ap), &network);
      if (!ssid.empty() && ssid == active_ssid) network.flags |= kNetworkConnected;
      if (NMRemoteConnection* profile = FindProfile(ssid)) {
        network.flags |= kNetworkHasProfile;
        network.profile_name = Utf8ToUtf16(nm_connection_get_id(NM_CONNECTION(profile)));
      }
      list->push_back(std::move(network));
    }
    return kSuccess;
  }

  uint32_t ReadRssi(const InterfaceId& interface, int32_t* value) {
    NMDeviceWifi* wifi = FindWifi(interface);
    if (wifi == nullptr) return kErrorInvalidParameter;
    NMAccessPoint* ap = nm_device_wifi_get_active_access_point(wifi);
    if (nm_device_get_state(NM_DEVICE(wifi)) != NM_DEVICE_STATE_ACTIVATED || ap == nullptr) {
      return kErrorInvalidState;
    }
    *value = static_cast<int32_t>(nm_access_point_get_strength(ap)) / 2 - 100;
    return kSuccess;
  }

  void RequestScan(const InterfaceId& interface, const std::shared_ptr<Reply>& reply) {
    NMDeviceWifi* wifi = FindWifi(interface);
    if (wifi == nullptr) {
      reply->Finish(kErrorInvalidParameter);
      return;
    }
    nm_device_wifi_request_scan_async(
        wifi, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
          GError* error = nullptr;
          const bool ok =
              nm_device_wifi_request_scan_finish(NM_DEVICE_WIFI(source), result, &error);
          ErrorPtr owned(error);
          if (!ok) LogDebug("NetworkManager did not start a scan: %s", error->message);
          (*reply)->Finish(ok ? kSuccess : ResultCodeOf(error));
        },
        new std::shared_ptr<Reply>(reply));
  }

  void RequestDisconnect(const InterfaceId& interface, const std::shared_ptr<Reply>& reply) {
    NMDeviceWifi* wifi = FindWifi(interface);
    if (wifi == nullptr) {
      reply->Finish(kErrorInvalidParameter);
      return;
    }
    nm_device_disconnect_async(
        NM_DEVICE(wifi), cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
          GError* error = nullptr;
          const bool ok = nm_device_disconnect_finish(NM_DEVICE(source), result, &error);
          ErrorPtr owned(error);
          if (!ok) LogWarning("NetworkManager did not disconnect: %s", error->message);
          (*reply)->Finish(ok ? kSuccess : ResultCodeOf(error));
        },
        new std::shared_ptr<Reply>(reply));
  }

  void RequestConnection(const InterfaceId& interface, const ConnectionParameters& params,
                         const std::shared_ptr<Reply>& reply) {
    Attempt attempt;
    attempt.ssid = params.ssid ? FromDot11(*params.ssid) : std::string();
    attempt.mode = params.mode;
    NMDeviceWifi* wifi = FindWifi(interface);
    if (wifi == nullptr || !params.profile) {
      Refuse(reply, kErrorInvalidParameter, interface, attempt);
    } else if (params.mode == kModeProfile) {
      ActivateProfile(wifi, params, reply, attempt);
    } else if (params.mode == kModeTemporaryProfile) {
      ActivateTemporaryProfile(wifi, params, reply, attempt);
    } else {
      Refuse(reply, kErrorInvalidParameter, interface, attempt);
    }
  }

 private:
  // What is known about a connection attempt on one device.
  struct Attempt {
    bool active = false;
    std::string ssid;
    std::string profile_name;
    int32_t mode = kModeProfile;
  };

  struct DeviceWatch {
    Core* core = nullptr;
    NMDevice* device = nullptr;  // a reference of ours
    std::string path;
    Attempt attempt;    // between activation start and its outcome
    Attempt requested;  // what this client last asked for on the device
  };

  struct Queued {
    Notification notification;
    std::unique_ptr<ConnectionNotificationData> data;
  };

  // What the completion of an activation request needs to know.
  struct ActivationCall {
    Core* core;
    std::shared_ptr<Reply> reply;
    std::string device_path;
    Attempt attempt;
  };

  // Any thread: queues a function for the libnm thread.
  void Post(std::function<void()> function) {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(function)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void ThreadMain() {
    nm_thread_id_.store(std::this_thread::get_id());
    g_main_context_push_thread_default(context_);
    BeginConnecting();
    g_main_loop_run(loop_);
    ShutDownOnThread();
    g_main_context_pop_thread_default(context_);
  }

  // A bus connection of our own, so nothing else in the process shares its
  // fate, then NMClient on it.
  void BeginConnecting() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable_, &error);
    ErrorPtr owned(error);
    if (address == nullptr) {
      LogDebug("no system bus: %s", error->message);
      started_->Finish(kErrorServiceNotActive);
      return;
    }
    init_pending_ = true;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &Core::OnBusReady, this);
    g_free(address);
  }

  static void OnBusReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* core = static_cast<Core*>(data);
    GError* error = nullptr;
    core->bus_ = g_dbus_connection_new_for_address_finish(result, &error);
    ErrorPtr owned(error);
    if (core->bus_ == nullptr) {
      LogDebug("cannot reach the system bus: %s", error->message);
      core->init_pending_ = false;
      core->started_->Finish(kErrorServiceNotActive);
      return;
    }
    g_dbus_connection_set_exit_on_close(core->bus_, FALSE);
    g_async_initable_new_async(
        NM_TYPE_CLIENT, G_PRIORITY_DEFAULT, core->cancellable_, &Core::OnClientReady, core,
        NM_CLIENT_DBUS_CONNECTION, core->bus_, NM_CLIENT_INSTANCE_FLAGS,
        static_cast<guint>(NM_CLIENT_INSTANCE_FLAGS_NO_AUTO_FETCH_PERMISSIONS), nullptr);
  }

  static void OnClientReady(GObject* source, GAsyncResult* result, gpointer data) {
    auto* core = static_cast<Core*>(data);
    core->init_pending_ = false;
    GError* error = nullptr;
    GObject* object = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, &error);
    ErrorPtr owned(error);
    if (object != nullptr && core->shutting_down_) {
      g_object_unref(object);
      return;
    }
    if (object == nullptr) {
      LogDebug("cannot talk to NetworkManager: %s", error->message);
      core->started_->Finish(kErrorServiceNotActive);
      return;
    }
    core->client_ = NM_CLIENT(object);
    if (!nm_client_get_nm_running(core->client_)) {
      LogDebug("NetworkManager is not running");
      core->started_->Finish(kErrorServiceNotActive);
      return;
    }
    core->WatchClient();
    core->started_->Finish(kSuccess);
  }

  void WatchClient() {
    g_signal_connect(client_, NM_CLIENT_DEVICE_ADDED,
                     G_CALLBACK(+[](NMClient*, NMDevice* device, gpointer data) {
                       auto* core = static_cast<Core*>(data);
                       core->WatchDevice(device);
                       core->QueueListChange(nm_object_get_path(NM_OBJECT(device)));
                     }),
                     this);
    g_signal_connect(client_, NM_CLIENT_DEVICE_REMOVED,
                     G_CALLBACK(+[](NMClient*, NMDevice* device, gpointer data) {
                       auto* core = static_cast<Core*>(data);
                       const std::string path = nm_object_get_path(NM_OBJECT(device));
                       core->ForgetDevice(path);
                       core->QueueListChange(path);
                     }),
                     this);
    // A saved connection appearing or going changes which networks need a password.
    auto on_connection = +[](NMClient*, NMRemoteConnection*, gpointer data) {
      static_cast<Core*>(data)->QueueListChange({});
    };
    g_signal_connect(client_, NM_CLIENT_CONNECTION_ADDED, G_CALLBACK(on_connection), this);
    g_signal_connect(client_, NM_CLIENT_CONNECTION_REMOVED, G_CALLBACK(on_connection), this);

    const GPtrArray* devices = nm_client_get_devices(client_);
    for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
      WatchDevice(NM_DEVICE(g_ptr_array_index(devices, i)));
    }
  }

  void WatchDevice(NMDevice* device) {
    if (!NM_IS_DEVICE_WIFI(device)) return;
    auto watch = std::make_unique<DeviceWatch>();
    watch->core = this;
    watch->device = NM_DEVICE(g_object_ref(device));
    watch->path = nm_object_get_path(NM_OBJECT(device));
    g_signal_connect(
        device, "state-changed",
        G_CALLBACK(+[](NMDevice*, guint state, guint old_state, guint reason, gpointer data) {
          auto* watch = static_cast<DeviceWatch*>(data);
          watch->core->OnStateChanged(*watch, state, old_state, reason);
        }),
        watch.get());
    // NetworkManager keeps its list of access points current by itself; each
    // change of it counts as a finished scan.
    auto on_list = +[](GObject*, gpointer, gpointer data) {
      auto* watch = static_cast<DeviceWatch*>(data);
      watch->core->QueueListChange(watch->path);
    };
    g_signal_connect(device, "access-point-added", G_CALLBACK(on_list), watch.get());
    g_signal_connect(device, "access-point-removed", G_CALLBACK(on_list), watch.get());
    g_signal_connect(device, "notify::" NM_DEVICE_WIFI_LAST_SCAN, G_CALLBACK(on_list), watch.get());
    const std::string path = watch->path;
    ForgetDevice(path);
    devices_[path] = std::move(watch);
  }

  void ForgetDevice(const std::string& path) {
    auto found = devices_.find(path);
    if (found == devices_.end()) return;
    g_signal_handlers_disconnect_by_data(found->second->device, found->second.get());
    g_object_unref(found->second->device);
    devices_.erase(found);
  }

  // Device state changes as connection start, completion and failure.
  void OnStateChanged(DeviceWatch& watch, guint state, guint old_state, guint reason) {
    if (IsActivating(state) && !IsActivating(old_state)) {
      Attempt attempt = AttemptOf(watch.device);
      if (attempt.ssid.empty()) attempt = watch.requested;
      attempt.active = true;
      watch.attempt = attempt;
      QueueConnection(kAcmConnectionStart, watch.path, attempt, 0);
      return;
    }
    if (state == NM_DEVICE_STATE_ACTIVATED) {
      const Attempt attempt = watch.attempt.active ? watch.attempt : AttemptOf(watch.device);
      watch.attempt = {};
      watch.requested = {};
      QueueConnection(kAcmConnectionComplete, watch.path, attempt, 0);
      return;
    }
    const bool failed = state == NM_DEVICE_STATE_FAILED ||
                        (state == NM_DEVICE_STATE_DISCONNECTED && watch.attempt.active);
    if (failed) {
      const Attempt attempt = watch.attempt;
      watch.attempt = {};
      watch.requested = {};
      // Reason 0 means success to the controller; a failure without a reason is "unknown".
      if (attempt.active) {
        QueueConnection(kAcmConnectionAttemptFail, watch.path, attempt,
                        reason == NM_DEVICE_STATE_REASON_NONE
                            ? static_cast<guint>(NM_DEVICE_STATE_REASON_UNKNOWN)
                            : reason);
      }
      return;
    }
    if (state == NM_DEVICE_STATE_DISCONNECTED) QueueListChange(watch.path);
  }

  Attempt AttemptOf(NMDevice* device) {
    Attempt attempt;
    NMActiveConnection* active = nm_device_get_active_connection(device);
    if (active == nullptr) return attempt;
    NMRemoteConnection* connection = nm_active_connection_get_connection(active);
    if (connection == nullptr) return attempt;
    attempt.ssid = SsidOf(NM_CONNECTION(connection));
    attempt.profile_name = nm_connection_get_id(NM_CONNECTION(connection));
    attempt.mode =
        (nm_remote_connection_get_flags(connection) & NM_SETTINGS_CONNECTION_FLAG_VOLATILE)
            ? kModeTemporaryProfile
            : kModeProfile;
    return attempt;
  }

  void ActivateProfile(NMDeviceWifi* wifi, const ConnectionParameters& params,
                       const std::shared_ptr<Reply>& reply, Attempt attempt) {
    attempt.profile_name = Utf16ToUtf8(*params.profile);
    NMRemoteConnection* connection = FindConnectionByName(attempt.profile_name, attempt.ssid);
    if (connection == nullptr) {
      Refuse(reply, kErrorNotFound, nm_object_get_path(NM_OBJECT(wifi)), attempt);
      return;
    }
    attempt.ssid = SsidOf(NM_CONNECTION(connection));
    auto* call = NewActivationCall(wifi, reply, attempt);
    nm_client_activate_connection_async(client_, NM_CONNECTION(connection), NM_DEVICE(wifi),
                                        AccessPointPath(wifi, call->attempt.ssid), cancellable_,
                                        &Core::OnActivated, call);
  }

  void ActivateTemporaryProfile(NMDeviceWifi* wifi, const ConnectionParameters& params,
                                const std::shared_ptr<Reply>& reply, Attempt attempt) {
    ProfileDocument document;
    std::string text = Utf16ToUtf8(*params.profile);
    const bool parsed = ParseProfileDocument(text, &document);
    WipeString(text);
    NMAccessPoint* ap = parsed ? FindAccessPoint(wifi, document.ssid) : nullptr;
    const SecretConnection connection =
        parsed ? BuildTemporaryConnection(document, params.flags,
                                          ap == nullptr ? 0 : nm_access_point_get_rsn_flags(ap))
               : nullptr;
    if (connection == nullptr) {
      Refuse(reply, kErrorBadProfile, nm_object_get_path(NM_OBJECT(wifi)), attempt);
      return;
    }
    attempt.ssid = document.ssid;
    attempt.profile_name = document.name;
    // A volatile connection lives only while it is active and is never written to disk.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "persist", g_variant_new_string("volatile"));
    auto* call = NewActivationCall(wifi, reply, attempt);
    // libnm serialises the connection at once; the settings object is wiped as it goes.
    nm_client_add_and_activate_connection2(
        client_, connection.get(), NM_DEVICE(wifi), AccessPointPath(wifi, document.ssid),
        g_variant_builder_end(&options), cancellable_, &Core::OnActivated, call);
  }

  // A request refused before NetworkManager saw it. When the caller has
  // stopped waiting, the refusal arrives as a failed attempt instead.
  void Refuse(const std::shared_ptr<Reply>& reply, uint32_t code, const std::string& device_path,
              Attempt attempt) {
    if (reply->Finish(code)) return;
    attempt.active = true;
    QueueConnection(kAcmConnectionAttemptFail, device_path, attempt, kReasonRequestRefused);
  }

  ActivationCall* NewActivationCall(NMDeviceWifi* wifi, const std::shared_ptr<Reply>& reply,
                                    Attempt attempt) {
    const std::string path = nm_object_get_path(NM_OBJECT(wifi));
    if (auto found = devices_.find(path); found != devices_.end()) {
      found->second->requested = attempt;
    }
    return new ActivationCall{this, reply, path, std::move(attempt)};
  }

  static void OnActivated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ActivationCall> call(static_cast<ActivationCall*>(data));
    GError* error = nullptr;
    NMActiveConnection* active =
        call->attempt.mode == kModeTemporaryProfile
            ? nm_client_add_and_activate_connection2_finish(NM_CLIENT(source), result, nullptr,
                                                            &error)
            : nm_client_activate_connection_finish(NM_CLIENT(source), result, &error);
    ErrorPtr owned(error);
    if (active != nullptr) {
      g_object_unref(active);
      call->reply->Finish(kSuccess);
      return;
    }
    const uint32_t code = ResultCodeOf(error);
    if (code == kErrorCancelled) {
      call->reply->Finish(code);
      return;
    }
    LogWarning("NetworkManager refused the connection request: %s", error->message);
    call->core->Refuse(call->reply, code, call->device_path, call->attempt);
  }

  NMDeviceWifi* FindWifi(const InterfaceId& interface) {
    auto found = devices_.find(interface);
    return found == devices_.end() ? nullptr : NM_DEVICE_WIFI(found->second->device);
  }

  NMAccessPoint* FindAccessPoint(NMDeviceWifi* wifi, const std::string& ssid) {
    if (ssid.empty()) return nullptr;
    NMAccessPoint* best = nullptr;
    const GPtrArray* aps = nm_device_wifi_get_access_points(wifi);
    for (guint i = 0; aps != nullptr && i < aps->len; ++i) {
      auto* ap = NM_ACCESS_POINT(g_ptr_array_index(aps, i));
      if (SsidOf(ap) != ssid) continue;
      if (best == nullptr ||
          nm_access_point_get_strength(ap) > nm_access_point_get_strength(best)) {
        best = ap;
      }
    }
    return best;
  }

  const char* AccessPointPath(NMDeviceWifi* wifi, const std::string& ssid) {
    NMAccessPoint* ap = FindAccessPoint(wifi, ssid);
    return ap == nullptr ? nullptr : nm_object_get_path(NM_OBJECT(ap));
  }

  // A saved connection for the SSID that this user may use; temporary
  // (volatile) connections are no stored profiles.
  NMRemoteConnection* FindProfile(const std::string& ssid) {
    if (ssid.empty()) return nullptr;
    const GPtrArray* connections = nm_client_get_connections(client_);
    for (guint i = 0; connections != nullptr && i < connections->len; ++i) {
      auto* connection = NM_REMOTE_CONNECTION(g_ptr_array_index(connections, i));
      if (!nm_remote_connection_get_visible(connection)) continue;
      if (nm_remote_connection_get_flags(connection) & NM_SETTINGS_CONNECTION_FLAG_VOLATILE) {
        continue;
      }
      if (SsidOf(NM_CONNECTION(connection)) == ssid) return connection;
    }
    return nullptr;
  }

  NMRemoteConnection* FindConnectionByName(const std::string& name, const std::string& ssid) {
    NMRemoteConnection* by_name = nullptr;
    const GPtrArray* connections = nm_client_get_connections(client_);
    for (guint i = 0; connections != nullptr && i < connections->len; ++i) {
      auto* connection = NM_REMOTE_CONNECTION(g_ptr_array_index(connections, i));
      const char* id = nm_connection_get_id(NM_CONNECTION(connection));
      if (id == nullptr || name != id) continue;
      if (SsidOf(NM_CONNECTION(connection)) == ssid) return connection;
      if (by_name == nullptr) by_name = connection;
    }
    return by_name;
  }

  static std::string Describe(NMDevice* device) {
    const char* name = nm_device_get_iface(device);
    const char* product = nm_device_get_product(device);
    std::string description = name == nullptr ? "" : name;
    if (product != nullptr && *product != '\0') {
      description += description.empty() ? "" : " ";
      description += "(" + std::string(product) + ")";
    }
    return description;
  }

  // ---- notifications: built on the libnm thread, delivered by the dispatcher ----

  void QueueConnection(uint32_t code, const std::string& device_path, const Attempt& attempt,
                       uint32_t reason) {
    Queued item;
    item.data = std::make_unique<ConnectionNotificationData>();
    item.data->connection_mode = attempt.mode;
    const std::u16string name = Utf8ToUtf16(attempt.profile_name);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 255), item.data->profile_name);
    item.data->ssid = ToDot11(attempt.ssid);
    item.data->reason_code = reason;
    item.notification = {kSourceAcm, code, device_path, kConnectionNotificationSize,
                         item.data.get()};
    Queue(std::move(item));
  }

  void QueueListChange(const std::string& device_path) {
    Queued item;
    item.notification = {kSourceAcm, kAcmScanComplete, device_path, 0, nullptr};
    Queue(std::move(item));
  }

  void Queue(Queued item) {
    {
      std::lock_guard lock(queue_mutex_);
      // One waiting list refresh covers any number of list changes.
      const bool is_list_change = item.notification.code == kAcmScanComplete;
      if (is_list_change && std::any_of(queue_.begin(), queue_.end(), [](const Queued& queued) {
            return queued.notification.code == kAcmScanComplete;
          })) {
        return;
      }
      queue_.push_back(std::move(item));
    }
    queue_changed_.notify_all();
  }

  // The notification thread.
  void DispatchLoop() {
    for (;;) {
      Queued item;
      {
        std::unique_lock lock(queue_mutex_);
        queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      std::lock_guard delivery(delivery_mutex_);
      if (sink_ != nullptr && (sink_sources_ & item.notification.source) != 0) {
        sink_(&item.notification, sink_context_);
      }
    }
  }

  // libnm thread, after its loop has ended.
  void ShutDownOnThread() {
    shutting_down_ = true;
    g_cancellable_cancel(cancellable_);
    while (!devices_.empty()) ForgetDevice(devices_.begin()->first);
    bool client_busy = false;
    GObject* watcher = nullptr;
    if (client_ != nullptr) {
      g_signal_handlers_disconnect_by_data(client_, this);
      // libnm finishes its cancelled requests on this context; the watcher
      // lives until they are done.
      watcher = nm_client_get_context_busy_watcher(client_);
      client_busy = true;
      g_object_weak_ref(watcher, &Core::OnWatcherGone, &client_busy);
      g_object_unref(client_);
      client_ = nullptr;
    }
    IterateWhile([&] { return client_busy || init_pending_; });
    // Still alive after the grace period: it must not report to this frame later.
    if (client_busy) g_object_weak_unref(watcher, &Core::OnWatcherGone, &client_busy);
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  static void OnWatcherGone(gpointer data, GObject*) { *static_cast<bool*>(data) = false; }

  // Iterates the context while the condition holds, for at most two seconds.
  void IterateWhile(const std::function<bool()>& condition) {
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (condition() && g_get_monotonic_time() < deadline)
      g_main_context_iteration(context_, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }

  const Options options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::thread nm_thread_;
  std::atomic<std::thread::id> nm_thread_id_{};
  std::shared_ptr<Reply> started_;

  // libnm thread only.
  GDBusConnection* bus_ = nullptr;
  NMClient* client_ = nullptr;
  bool init_pending_ = false;
  bool shutting_down_ = false;
  std::map<std::string, std::unique_ptr<DeviceWatch>> devices_;

  // The notification queue, filled on the libnm thread.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::thread dispatcher_;

  // Held while a notification is delivered and while the sink changes.
  std::mutex delivery_mutex_;
  uint32_t sink_sources_ = kSourceNone;
  NotificationCallback sink_ = nullptr;
  void* sink_context_ = nullptr;
};

NmWlanClient::NmWlanClient() : NmWlanClient(Options()) {}

NmWlanClient::NmWlanClient(Options options) : options_(options) {}

NmWlanClient::~NmWlanClient() {
  if (core_ != nullptr) Close(kOpenHandle);
}

uint32_t NmWlanClient::Open(uint32_t client_version, uint32_t* negotiated_version, Handle* handle) {
  if (client_version == 0 || negotiated_version == nullptr || handle == nullptr) {
    return kErrorInvalidParameter;
  }
  if (core_ != nullptr) return kErrorInvalidState;
  auto core = std::make_unique<Core>(options_);
  const uint32_t rc = core->Start();
  if (rc != kSuccess) {
    core->Stop();
    return rc;
  }
  core_ = std::move(core);
  *negotiated_version = kNegotiatedVersion;
  *handle = kOpenHandle;
  return kSuccess;
}

uint32_t NmWlanClient::Close(Handle handle) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  core_->Stop();
  core_.reset();
  return kSuccess;
}

uint32_t NmWlanClient::RegisterNotification(Handle handle, uint32_t sources,
                                            NotificationCallback callback, void* context) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  if (sources != kSourceNone && callback == nullptr) return kErrorInvalidParameter;
  core_->SetSink(sources, sources == kSourceNone ? nullptr : callback, context);
  return kSuccess;
}

uint32_t NmWlanClient::EnumInterfaces(Handle handle, InterfaceInfoList* list) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  auto result = std::make_shared<InterfaceInfoList>();
  Core* core = core_.get();
  const uint32_t rc = core->Run([core, result](const std::shared_ptr<Reply>& reply) {
    reply->Finish(core->ListInterfaces(result.get()));
  });
  if (rc == kSuccess) *list = std::move(*result);
  return rc;
}

uint32_t NmWlanClient::GetAvailableNetworkList(Handle handle, const InterfaceId& interface,
                                               uint32_t, std::vector<AvailableNetwork>* list) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  auto result = std::make_shared<std::vector<AvailableNetwork>>();
  Core* core = core_.get();
  const uint32_t rc = core->Run([core, result, interface](const std::shared_ptr<Reply>& reply) {
    reply->Finish(core->ListNetworks(interface, result.get()));
  });
  if (rc == kSuccess) *list = std::move(*result);
  return rc;
}

uint32_t NmWlanClient::Scan(Handle handle, const InterfaceId& interface) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  Core* core = core_.get();
  return core->Run([core, interface](const std::shared_ptr<Reply>& reply) {
    core->RequestScan(interface, reply);
  });
}

uint32_t NmWlanClient::Connect(Handle handle, const InterfaceId& interface,
                               const ConnectionParameters& parameters) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  auto request = std::make_shared<WipedParameters>();
  request->params = parameters;
  Core* core = core_.get();
  return core->Run(
      [core, interface, request](const std::shared_ptr<Reply>& reply) {
        core->RequestConnection(interface, request->params, reply);
        if (request->params.profile) WipeString(*request->params.profile);
      },
      /*accept_late=*/true);
}

uint32_t NmWlanClient::Disconnect(Handle handle, const InterfaceId& interface) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  Core* core = core_.get();
  return core->Run([core, interface](const std::shared_ptr<Reply>& reply) {
    core->RequestDisconnect(interface, reply);
  });
}

uint32_t NmWlanClient::QueryInterface(Handle handle, const InterfaceId& interface, uint32_t opcode,
                                      int32_t* value) {
  if (handle != kOpenHandle || core_ == nullptr) return kErrorInvalidHandle;
  if (opcode != kIntfOpcodeRssi || value == nullptr) return kErrorInvalidParameter;
  auto result = std::make_shared<int32_t>(0);
  Core* core = core_.get();
  const uint32_t rc = core->Run([core, result, interface](const std::shared_ptr<Reply>& reply) {
    reply->Finish(core->ReadRssi(interface, result.get()));
  });
  if (rc == kSuccess) *value = *result;
  return rc;
}

uint32_t NmWlanClient::ReasonCodeToString(uint32_t reason_code, char16_t* buffer,
                                          size_t buffer_size) {
  if (buffer == nullptr || buffer_size == 0) return kErrorInvalidParameter;
  const char* text = NmStateReasonText(reason_code);
  if (text == nullptr) return kErrorNotFound;
  const std::u16string converted = Utf8ToUtf16(text);
  const size_t length = std::min(converted.size(), buffer_size - 1);
  std::copy_n(converted.begin(), length, buffer);
  buffer[length] = u'\0';
  return kSuccess;
}

}  // namespace opl
