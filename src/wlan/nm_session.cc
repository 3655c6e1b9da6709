/*
 * Connects to NetworkManager on a worker thread and answers queries and requests there. Start runs
 * BeginConnecting, whose callbacks lead through OnBusReady to OnClientReady; a failing step ends
 * the chain by finishing started_ with an error. Queries read libnm's objects directly, while
 * scan, disconnect and connection requests receive a Reply to finish. Stop cancels through the
 * shared cancellable_, and ShutDownOnThread then drains what is pending before the bus is closed.
 */
#include "wlan/nm_session.h"

#include <algorithm>
#include <string>
#include <utility>

#include "util/encoding.h"
#include "util/log.h"
#include "wlan/nm_lookup.h"

namespace opl {
namespace {

// Weak-reference callback: clears the client_busy flag that lives on the stack of
// ShutDownOnThread.
void OnWatcherGone(gpointer busy, GObject*) { *static_cast<bool*>(busy) = false; }

}  // namespace

// Members are built in declaration order, so cancellable_ and notifications_ must stay declared
// ahead of devices_ and activation_, which receive them here.
NmSession::NmSession()
    : cancellable_(g_cancellable_new()),
      devices_(notifications_),
      activation_(devices_, notifications_, cancellable_.get()) {}

NmSession::~NmSession() { Stop(); }

// A timeout and a failed connection both leave the threads running, so the caller has to call Stop
// or destroy the session afterwards. Open does the former.
uint32_t NmSession::Start(std::chrono::milliseconds open_timeout) {
  worker_.Start([this] { ShutDownOnThread(); });
  notifications_.Start();
  const GlibWorker::Outcome outcome = worker_.RunAndWait(
      [this](const std::shared_ptr<Reply>& reply) {
        // Kept as a member because the reply is finished by later callbacks, after this function
        // has returned.
        started_ = reply;
        BeginConnecting();
      },
      open_timeout);
  return outcome.wait == GlibWorker::Wait::kFinished ? outcome.code
                                                     : WlanClient::kErrorServiceNotActive;
}

void NmSession::Stop() {
  // The order matters. Clearing the sink first means no callback runs once this line has returned;
  // cancelling next lets pending operations end early; the worker stops before the queue because
  // its thread is the one that posts to it.
  notifications_.SetSink(WlanClient::kSourceNone, nullptr, nullptr);
  g_cancellable_cancel(cancellable_.get());
  worker_.Stop();
  notifications_.Stop();
}

uint32_t NmSession::ListInterfaces(WlanClient::InterfaceInfoList* list) {
  list->index = 0;
  list->items.clear();
  const GPtrArray* devices = nm_client_get_devices(client_.get());
  for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
    auto* device = NM_DEVICE(g_ptr_array_index(devices, i));
    // NetworkManager also lists wired, virtual and other devices; these are skipped, so positions
    // in the result differ from positions in libnm's array.
    if (!NM_IS_DEVICE_WIFI(device)) continue;
    WlanClient::InterfaceInfo info;
    info.guid = nm_object_get_path(NM_OBJECT(device));
    info.description = Utf8ToUtf16(Describe(device));
    info.state = InterfaceStateOf(nm_device_get_state(device));
    list->items.push_back(std::move(info));
  }
  return WlanClient::kSuccess;
}

uint32_t NmSession::ListNetworks(const WlanClient::InterfaceId& interface,
                                 std::vector<WlanClient::AvailableNetwork>* list) {
  list->clear();
  NMDeviceWifi* wifi = devices_.FindWifi(interface);
  if (wifi == nullptr) return WlanClient::kErrorInvalidParameter;
  NMAccessPoint* active = nullptr;
  // While the device is still connecting, active stays null and no network is marked as connected.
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
    // An empty SSID goes straight to end(), so each hidden access point is appended as its own
    // group.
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
    WlanClient::AvailableNetwork network;
    network.ssid = ToDot11(ssid);
    network.bss_type = BssTypeOf(nm_access_point_get_mode(ap));
    network.signal_quality = nm_access_point_get_strength(ap);
    DescribeSecurity(nm_access_point_get_flags(ap), nm_access_point_get_wpa_flags(ap),
                     nm_access_point_get_rsn_flags(ap), &network);
    // Compared by SSID and not by access point, since the strongest one shown may differ from the
    // one in use. A hidden active network has no name to compare and gets no flag.
    if (!ssid.empty() && ssid == active_ssid) network.flags |= WlanClient::kNetworkConnected;
    if (NMRemoteConnection* profile = FindProfile(client_.get(), ssid)) {
      network.flags |= WlanClient::kNetworkHasProfile;
      network.profile_name = Utf8ToUtf16(nm_connection_get_id(NM_CONNECTION(profile)));
    }
    list->push_back(std::move(network));
  }
  return WlanClient::kSuccess;
}

// Derives dBm from libnm's percentage by halving it and subtracting 100: 0 gives -100, 70 gives
// -65 and 100 gives -50. Integer division makes 71 give -65 too. On an error *value is left
// untouched.
uint32_t NmSession::ReadRssi(const WlanClient::InterfaceId& interface, int32_t* value) {
  NMDeviceWifi* wifi = devices_.FindWifi(interface);
  if (wifi == nullptr) return WlanClient::kErrorInvalidParameter;
  NMAccessPoint* ap = nm_device_wifi_get_active_access_point(wifi);
  if (nm_device_get_state(NM_DEVICE(wifi)) != NM_DEVICE_STATE_ACTIVATED || ap == nullptr) {
    return WlanClient::kErrorInvalidState;
  }
  *value = static_cast<int32_t>(nm_access_point_get_strength(ap)) / 2 - 100;
  return WlanClient::kSuccess;
}

void NmSession::RequestScan(const WlanClient::InterfaceId& interface,
                            const std::shared_ptr<Reply>& reply) {
  NMDeviceWifi* wifi = devices_.FindWifi(interface);
  if (wifi == nullptr) {
    reply->Finish(WlanClient::kErrorInvalidParameter);
    return;
  }
  nm_device_wifi_request_scan_async(
      wifi, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated shared_ptr passed as user data, which kept the reply alive
        // during the request, and frees it on return. The callback uses nothing of the session.
        std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
        GErrorSlot error;
        const bool ok =
            nm_device_wifi_request_scan_finish(NM_DEVICE_WIFI(source), result, error.out());
        if (!ok) LogDebug("NetworkManager did not start a scan: %s", error.message());
        (*reply)->Finish(ok ? WlanClient::kSuccess : ResultCodeOf(error.get()));
      },
      new std::shared_ptr<Reply>(reply));
}

void NmSession::RequestDisconnect(const WlanClient::InterfaceId& interface,
                                  const std::shared_ptr<Reply>& reply) {
  NMDeviceWifi* wifi = devices_.FindWifi(interface);
  if (wifi == nullptr) {
    reply->Finish(WlanClient::kErrorInvalidParameter);
    return;
  }
  // Same ownership of the reply as in RequestScan: one heap copy goes in, and the callback frees
  // it whether the request succeeds, fails or is cancelled.
  nm_device_disconnect_async(
      NM_DEVICE(wifi), cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
        GErrorSlot error;
        const bool ok = nm_device_disconnect_finish(NM_DEVICE(source), result, error.out());
        if (!ok) LogWarning("NetworkManager did not disconnect: %s", error.message());
        (*reply)->Finish(ok ? WlanClient::kSuccess : ResultCodeOf(error.get()));
      },
      new std::shared_ptr<Reply>(reply));
}

void NmSession::RequestConnection(const WlanClient::InterfaceId& interface,
                                  const WlanClient::ConnectionParameters& params,
                                  const std::shared_ptr<Reply>& reply) {
  activation_.Request(client_.get(), interface, params, reply);
}

// A bus connection of our own, so nothing else in the process shares its
// fate, then NMClient on it.
void NmSession::BeginConnecting() {
  GErrorSlot error;
  const GCharPtr address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable_.get(), error.out()));
  if (address == nullptr) {
    LogDebug("no system bus: %s", error.message());
    started_->Finish(WlanClient::kErrorServiceNotActive);
    return;
  }
  // Stays true over both asynchronous steps, until OnBusReady fails or OnClientReady runs. Their
  // callbacks hold a raw pointer to this session, so shutdown waits on the flag.
  init_pending_ = true;
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(), &NmSession::OnBusReady, this);
}

void NmSession::OnBusReady(GObject*, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<NmSession*>(data);
  GErrorSlot error;
  self->bus_.reset(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (self->bus_ == nullptr) {
    LogDebug("cannot reach the system bus: %s", error.message());
    self->init_pending_ = false;
    self->started_->Finish(WlanClient::kErrorServiceNotActive);
    return;
  }
  // With exit-on-close set, GLib would end the whole process when the bus connection is lost.
  g_dbus_connection_set_exit_on_close(self->bus_.get(), FALSE);
  g_async_initable_new_async(
      NM_TYPE_CLIENT, G_PRIORITY_DEFAULT, self->cancellable_.get(), &NmSession::OnClientReady, self,
      NM_CLIENT_DBUS_CONNECTION, self->bus_.get(), NM_CLIENT_INSTANCE_FLAGS,
      static_cast<guint>(NM_CLIENT_INSTANCE_FLAGS_NO_AUTO_FETCH_PERMISSIONS), nullptr);
}

void NmSession::OnClientReady(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<NmSession*>(data);
  self->init_pending_ = false;
  GErrorSlot error;
  GObjectPtr<GObject> object(
      g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, error.out()));
  // The client arrived during shutdown, after the point where client_ is released. Returning drops
  // it through the smart pointer and leaves client_ empty.
  if (object != nullptr && self->shutting_down_) return;
  if (object == nullptr) {
    LogDebug("cannot talk to NetworkManager: %s", error.message());
    self->started_->Finish(WlanClient::kErrorServiceNotActive);
    return;
  }
  self->client_.reset(NM_CLIENT(object.release()));
  // NMClient can be created without a running daemon, so success so far does not prove that
  // NetworkManager is there.
  if (!nm_client_get_nm_running(self->client_.get())) {
    LogDebug("NetworkManager is not running");
    self->started_->Finish(WlanClient::kErrorServiceNotActive);
    return;
  }
  // Watching begins before the reply, so the devices are already tracked when Start returns.
  self->devices_.Watch(self->client_.get());
  self->started_->Finish(WlanClient::kSuccess);
}

// libnm thread, after its loop has ended.
void NmSession::ShutDownOnThread() {
  // Set before the context is iterated below, because OnClientReady may still run there and must
  // not install a client.
  shutting_down_ = true;
  g_cancellable_cancel(cancellable_.get());
  devices_.Unwatch(client_.get());
  bool client_busy = false;
  GObject* watcher = nullptr;
  if (client_ != nullptr) {
    // libnm finishes its cancelled requests on this context; the watcher
    // lives until they are done.
    watcher = nm_client_get_context_busy_watcher(client_.get());
    client_busy = true;
    // The weak reference has to be in place before our client reference goes, or the watcher could
    // vanish unnoticed and the wait would run to its deadline.
    g_object_weak_ref(watcher, &OnWatcherGone, &client_busy);
    client_.reset();
  }
  IterateWhile([&] { return client_busy || init_pending_; });
  // Still alive after the grace period: it must not report to this frame later.
  if (client_busy) g_object_weak_unref(watcher, &OnWatcherGone, &client_busy);
  // The bus goes last, since the cancelled requests awaited above were made over it.
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    bus_.reset();
  }
}

// Iterates the context while the condition holds, for at most two seconds.
void NmSession::IterateWhile(const std::function<bool()>& condition) {
  // The iteration below blocks until some source is ready. This 50 ms timer wakes it regularly, so
  // the condition and the deadline are checked even when nothing else happens.
  GSource* tick = g_timeout_source_new(50);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, worker_.context());
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (condition() && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(worker_.context(), TRUE);
  }
  // Destroying detaches the timer from the context; the unref then drops the reference held here.
  g_source_destroy(tick);
  g_source_unref(tick);
}

}  // namespace opl
