/*
 * Keeps the list of visible networks current and carries out connection requests through the
 * Windows WLAN client. Create opens the client and registers for notifications, which then arrive
 * in OnNotification and lead to Refresh or ReportConnStatus. Refresh rebuilds the list from all
 * interfaces and calls on_changed_ when more than signal strength differs. Connect notes the
 * network in pending_ssid_, and its outcome comes either from a refused request or from a later
 * notification. The list and pending_ssid_ are guarded by mutex_, which is released before either
 * callback runs.
 */
#include "wlan/native_wifi_wlan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "util/encoding.h"
#include "util/log.h"
#include "util/text.h"
#include "wlan/wlan_profile.h"

namespace opl {
namespace {

constexpr uint32_t kClientVersion = 2;

// "%lu" takes an unsigned long, which need not be the type behind uint32_t.
unsigned long Ul(uint32_t value) { return static_cast<unsigned long>(value); }

// An SSID is raw bytes that may include NUL, so the length decides where it ends. The length is
// capped at the array's size so that an oversized value cannot read past it.
std::string SsidBytes(const WlanClient::Dot11Ssid& ssid) {
  return std::string(reinterpret_cast<const char*>(ssid.bytes.data()),
                     std::min<size_t>(ssid.length, ssid.bytes.size()));
}

// Byte order with unsigned bytes; a prefix sorts before its extensions.
bool SsidLess(const std::string& a, const std::string& b) {
  // Plain char may be signed, and then byte 0xC3 would count as -61 and sort before 'z' (122); as
  // unsigned it is 195 and sorts after it.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

NativeWifiWlan::NativeWifiWlan(std::unique_ptr<WlanClient> client, ChangedCallback on_changed,
                               ConnStatusCallback on_conn_status, TemplateLoader template_loader)
    : Wlan(std::move(on_changed), std::move(on_conn_status)),
      client_(std::move(client)),
      template_loader_(std::move(template_loader)) {}

// Opening can fail and a constructor could not return that, so the object is built first and
// handed out only once Open succeeds.
Result<std::unique_ptr<Wlan>> NativeWifiWlan::Create(std::unique_ptr<WlanClient> client,
                                                     ChangedCallback on_changed,
                                                     ConnStatusCallback on_conn_status,
                                                     TemplateLoader template_loader) {
  std::unique_ptr<NativeWifiWlan> wlan(new NativeWifiWlan(std::move(client), std::move(on_changed),
                                                          std::move(on_conn_status),
                                                          std::move(template_loader)));
  const Error error = wlan->Open();
  if (!error.ok()) {
    Result<std::unique_ptr<Wlan>> failure(error);
    // Runs the destructor, which closes the client handle if Open failed only after obtaining it,
    // as when registering for notifications is refused.
    wlan.reset();
    return failure;
  }
  return std::unique_ptr<Wlan>(std::move(wlan));
}

NativeWifiWlan::~NativeWifiWlan() {
  // Set before unregistering, so that notifications still coming in return at once in
  // OnNotification and the wait below stays short.
  closing_.store(true);
  const WlanClient::Handle handle = client_handle_.load();
  if (handle == 0) return;
  // Unregistering waits for a notification that is being delivered.
  if (client_->RegisterNotification(handle, WlanClient::kSourceNone, nullptr, nullptr) ==
      WlanClient::kSuccess) {
    LogDebug("notifications are successfully unregistered");
  }
  LogDebug("closing Wlan client...");
  // Cleared before the handle is closed, so a method that loads it from here on finds 0 and gives
  // up instead of using a closed handle.
  client_handle_.store(0);
  client_->Close(handle);
}

Error NativeWifiWlan::Open() {
  LogDebug("initializing Windows implementation of WLAN controller");
  uint32_t negotiated_version = 0;
  WlanClient::Handle handle = 0;
  uint32_t rc = client_->Open(kClientVersion, &negotiated_version, &handle);
  if (rc != WlanClient::kSuccess) {
    // "failed to connect to WLAN" once: the service's absence is that error itself.
    if (rc == WlanClient::kErrorServiceNotActive) {
      return Error(Error::kFailedToConnectToWlan, "wlan service is not active");
    }
    const Error inner(Error::kFailedToMonitorWifi,
                      StringFormat("failed to open WLAN-client, error: %lu", Ul(rc)));
    return Error(Error::kFailedToConnectToWlan, ToString(inner));
  }
  LogDebug("succesfully opened wlan client with version %lu", Ul(negotiated_version));
  // Stored before registering, because a notification can arrive as soon as the callback is known
  // and its Refresh reads the handle from here.
  client_handle_.store(handle);
  if (client_handle_.load() == 0) {
    return Error(Error::kFailedToConnectToWlan, "client_handle is no longer valid");
  }

  LogDebug("register WLAN notification callback");
  rc = client_->RegisterNotification(handle, WlanClient::kSourceAcm | WlanClient::kSourceMsm,
                                     &NativeWifiWlan::OnNotification, this);
  if (rc != WlanClient::kSuccess) {
    return Error(Error::kFailedToMonitorWifi,
                 StringFormat("failed to register WLAN notification callback, error: %lu", Ul(rc)));
  }
  LogDebug("notifications are successfully registered");
  // Fills the list without waiting for a first notification. If any network is found, on_changed_
  // runs inside Create, before the caller has the object, so the callback must cope with that.
  Refresh();
  return Error::Ok();
}

// An empty result stands for a failure as well as for no interface; callers cannot tell them
// apart. After a failed enumeration Refresh therefore empties the list.
std::vector<NativeWifiWlan::Interface> NativeWifiWlan::GetInterfaces(bool connected_only) {
  LogDebug("getting Wlan interfaces...");
  const WlanClient::Handle handle = client_handle_.load();
  if (handle == 0) {
    LogWarning("client_handle is no longer valid.");
    return {};
  }
  WlanClient::InterfaceInfoList list;
  const uint32_t rc = client_->EnumInterfaces(handle, &list);
  if (rc != WlanClient::kSuccess) {
    LogError("could not enumerate Wlan interfaces, error: %lu", Ul(rc));
    return {};
  }
  LogDebug("found %lu wlan interfaces, current index %lu",
           static_cast<unsigned long>(list.items.size()), Ul(list.index));
  std::vector<Interface> interfaces;
  for (const WlanClient::InterfaceInfo& item : list.items) {
    Interface interface {
      item.guid, Utf16ToUtf8(item.description), item.state == WlanClient::kInterfaceConnected
    };
    if (connected_only && !interface.connected) continue;
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

void NativeWifiWlan::OnNotification(const WlanClient::Notification* data, void* context) {
  if (data == nullptr) {
    LogError("got notification, but notification data is null");
    return;
  }
  if (context == nullptr) {
    LogError("got notification, but context is null");
    return;
  }
  // The context is the object passed when registering; the destructor unregisters before that
  // object goes away.
  auto* self = static_cast<NativeWifiWlan*>(context);
  if (self->closing_.load()) return;
  // Registration also asks for MSM notifications, but only ACM ones are acted on.
  if (data->source != WlanClient::kSourceAcm) return;
  LogDebug("got notification %lu from ACM", Ul(data->code));
  self->HandleAcmNotification(*data);
}

void NativeWifiWlan::HandleAcmNotification(const WlanClient::Notification& data) {
  // The cast alone proves nothing: the payload has this layout only for connection events, so each
  // case checks pointer and size before reading it. The scan cases never touch it.
  const auto* payload = static_cast<const WlanClient::ConnectionNotificationData*>(data.data);
  const bool complete_payload =
      payload != nullptr && data.data_size >= WlanClient::kConnectionNotificationSize;
  auto profile_name = [payload] {
    // The name ends at its first NUL or at the end of the array, so a name that fills the array
    // needs no terminator. The lambda reads the payload and may be called only after the checks.
    const auto* name = payload->profile_name;
    const size_t capacity = std::size(payload->profile_name);
    return Utf16ToUtf8(std::u16string(name, std::find(name, name + capacity, u'\0')));
  };

  switch (data.code) {
    case WlanClient::kAcmScanComplete:
      LogDebug("acm_scan_complete");
      Refresh();
      return;
    case WlanClient::kAcmScanFail:
      LogDebug("acm_scan_fail");
      return;
    case WlanClient::kAcmConnectionStart: {
      LogDebug("acm_connection_start");
      if (payload == nullptr || data.data_size != WlanClient::kConnectionNotificationSize) return;
      const std::string ssid = Printable(SsidBytes(payload->ssid));
      LogDebug("connecting to %s, profile %s", ssid.c_str(), Printable(profile_name()).c_str());
      LogDebug("connection to %s started", ssid.c_str());
      // Connect sets pending_ssid_ without refreshing, so this refresh is what normally brings the
      // connecting state into the list.
      Refresh();
      return;
    }
    case WlanClient::kAcmConnectionComplete: {
      LogDebug("acm_connection_complete");
      if (!complete_payload) return;
      // The complete event also ends failed attempts; only reason code 0 counts as a connection.
      const Error::Code code =
          payload->reason_code == 0 ? Error::kOk : Error::kFailedToConnectToWlan;
      ReportConnStatus(SsidBytes(payload->ssid), Error(code, ReasonCodeText(payload->reason_code)));
      return;
    }
    case WlanClient::kAcmConnectionAttemptFail:
      LogDebug("acm_connection_attempt_fail");
      if (!complete_payload) return;
      // This event is a failure whatever its reason code. If a complete event for the same SSID
      // follows, the first report has already cleared pending_ssid_, so the status callback is not
      // called twice.
      ReportConnStatus(SsidBytes(payload->ssid),
                       Error(Error::kFailedToConnectToWlan, ReasonCodeText(payload->reason_code)));
      return;
    default:
      return;
  }
}

std::string NativeWifiWlan::ReasonCodeText(uint32_t reason_code) {
  std::array<char16_t, 1024> buffer{};
  if (client_->ReasonCodeToString(reason_code, buffer.data(), buffer.size()) !=
      WlanClient::kSuccess) {
    return {};
  }
  // Guarantees an end for the conversion below, which reads up to the first NUL, even if the text
  // filled the buffer.
  buffer.back() = u'\0';
  return Utf16ToUtf8(std::u16string(buffer.data()));
}

// Only the network asked for by the latest Connect is reported to the callback. With "A" pending
// and then "B" requested, a late result for "A" no longer matches and merely refreshes the list,
// as does a connection started outside this program.
void NativeWifiWlan::ReportConnStatus(const std::string& ssid, const Error& error) {
  bool was_pending = false;
  {
    std::lock_guard lock(mutex_);
    if (pending_ssid_ == ssid) {
      pending_ssid_.clear();
      was_pending = true;
    }
  }
  // Called with the lock released, so the callback can start another Connect without blocking on
  // mutex_.
  if (was_pending) on_conn_status_(ssid, error);
  Refresh();
}

std::vector<NativeWifiWlan::AvailableNetwork> NativeWifiWlan::GetAvailableNetworks() {
  std::vector<AvailableNetwork> result;
  std::unordered_set<std::string> seen;
  for (const Interface& interface : GetInterfaces(false)) {
    LogDebug("getting list of available Wifi networks on interface: %s",
             interface.description.c_str());
    const WlanClient::Handle handle = client_handle_.load();
    if (handle == 0) {
      LogWarning("client_handle is no longer valid");
      continue;
    }
    std::vector<WlanClient::AvailableNetwork> list;
    const uint32_t rc = client_->GetAvailableNetworkList(handle, interface.guid, 0, &list);
    if (rc != WlanClient::kSuccess) {
      LogError("could not get available networks, error %lu", Ul(rc));
      // One interface that fails does not hide the networks of the others.
      continue;
    }
    std::vector<AvailableNetwork> kept;
    for (const WlanClient::AvailableNetwork& entry : list) {
      // Hidden networks without a broadcast name are never listed.
      if (entry.network_connectable != 1 || entry.ssid.length == 0) continue;
      AvailableNetwork network;
      network.ssid = SsidBytes(entry.ssid);
      network.profile_name = Utf16ToUtf8(entry.profile_name);
      network.state = (entry.flags & WlanClient::kNetworkConnected) ? kConnected : kDisconnected;
      network.has_profile = (entry.flags & WlanClient::kNetworkHasProfile) != 0;
      network.interface = interface.guid;
      network.raw_ssid = entry.ssid;
      network.bss_type = entry.bss_type;
      network.security_enabled = entry.security_enabled != 0;
      network.signal_quality = entry.signal_quality;
      network.auth_algorithm = entry.default_auth;
      network.cipher_algorithm = entry.default_cipher;
      LogDebug("available network: %s, auth: %d, cipher: %d", Printable(network.ssid).c_str(),
               network.auth_algorithm, network.cipher_algorithm);
      kept.push_back(std::move(network));
    }
    for (AvailableNetwork& network : kept) {
      // The first entry for an SSID wins, in interface order. If "Cafe" is seen by two adapters,
      // it is listed once with the first adapter's GUID, and RequestConnection will connect
      // through that adapter.
      if (seen.insert(network.ssid).second) result.push_back(std::move(network));
    }
  }
  return result;
}

void NativeWifiWlan::Refresh() {
  LogDebug("check if wlan list updated");
  // Queried before mutex_ is taken, so slow platform calls do not hold up other users of the list.
  std::vector<AvailableNetwork> available = GetAvailableNetworks();
  std::sort(available.begin(), available.end(),
            [](const AvailableNetwork& a, const AvailableNetwork& b) {
              return SsidLess(a.ssid, b.ssid);
            });
  {
    std::lock_guard lock(mutex_);
    // The comparison below goes position by position, so both lists need the same order.
    std::sort(networks_.begin(), networks_.end(),
              [](const Network& a, const Network& b) { return SsidLess(a.ssid, b.ssid); });
    std::vector<Network> fresh;
    fresh.reserve(available.size());
    for (const AvailableNetwork& network : available) {
      // The pending network is shown as connecting whatever the platform says, until
      // ReportConnStatus clears it. A password is needed only for a secured network without a
      // stored profile.
      Network entry{network.ssid, network.ssid == pending_ssid_ ? kConnecting : network.state,
                    network.security_enabled && !network.has_profile};
      entry.secured = network.security_enabled;
      entry.signal_percent = static_cast<int32_t>(std::min<uint32_t>(network.signal_quality, 100));
      fresh.push_back(std::move(entry));
    }
    // This form of std::equal also compares the lengths, so on a match both lists can be walked
    // with one index. A signal going from 60 to 55 counts as the same; a network turning connected
    // does not.
    const bool same = std::equal(fresh.begin(), fresh.end(), networks_.begin(), networks_.end(),
                                 [](const Network& a, const Network& b) {
                                   return a.ssid == b.ssid && a.state == b.state &&
                                          a.needs_password == b.needs_password &&
                                          a.secured == b.secured;
                                 });
    if (same) {
      // A signal that only drifts is kept without a refresh of the list.
      for (size_t i = 0; i < fresh.size(); ++i)
        networks_[i].signal_percent = fresh[i].signal_percent;
      return;
    }
    LogDebug("network list updated");
    networks_ = std::move(fresh);
  }
  LogDebug("calling update callback");
  // Runs after the lock is released, so the callback can read the new list.
  on_changed_();
}

// Stops at the first interface that refuses, leaving later ones unasked; with no interfaces it
// succeeds. Scan calls it with mutex_ held, so neither this method nor GetInterfaces may lock that
// mutex.
Error NativeWifiWlan::ScanAll() {
  for (const Interface& interface : GetInterfaces(false)) {
    if (client_->Scan(client_handle_.load(), interface.guid) != WlanClient::kSuccess) {
      return Error(Error::kFailedToConnectToWlan);
    }
  }
  return Error::Ok();
}

// Only asks for a scan. The result comes later as a scan-complete notification, which refreshes
// the list.
void NativeWifiWlan::Scan() {
  std::lock_guard lock(mutex_);
  // A failed scan request shows as a list that stays as it is; the periodic
  // request asks again later, so the failure is not reported or logged.
  (void)ScanAll();
}

// Returns the value of the first interface that answers, or 0 when none does.
int32_t NativeWifiWlan::GetRssi() {
  const WlanClient::Handle handle = client_handle_.load();
  if (handle == 0) return 0;
  for (const Interface& interface : GetInterfaces(false)) {
    int32_t rssi = 0;
    const uint32_t rc =
        client_->QueryInterface(handle, interface.guid, WlanClient::kIntfOpcodeRssi, &rssi);
    bool newly_failing = false;
    {
      std::lock_guard lock(rssi_mutex_);
      if (rc == WlanClient::kSuccess) {
        rssi_failing_.erase(interface.guid);
      } else {
        // Warns once per run of failures on an interface: for fail, fail, success, fail, the first
        // and fourth calls warn, because the success removed the interface from the set.
        newly_failing = rssi_failing_.insert(interface.guid).second;
      }
    }
    if (rc == WlanClient::kSuccess) {
      LogDebug("RSSI of %s: %d", interface.description.c_str(), rssi);
      return rssi;
    }
    if (newly_failing) {
      LogWarning("failed to query WLAN RSSI for %s, error: %lu", interface.description.c_str(),
                 Ul(rc));
    }
  }
  return 0;
}

void NativeWifiWlan::Connect(const std::string ssid, const std::string password) {
  {
    std::lock_guard lock(mutex_);
    // Set before the request goes out, since its outcome can be notified before RequestConnection
    // returns and would be dropped without a matching entry. After an accepted request it stays
    // set until that notification.
    pending_ssid_ = ssid;
  }
  const Error error = RequestConnection(ssid, password);
  if (!error.ok()) ReportConnStatus(ssid, error);
}

// The password only ever fills the temporary profile; every copy made here is
// wiped once the request has been handed over.
Error NativeWifiWlan::RequestConnection(const std::string& ssid, const std::string& password) {
  // Queried anew because the request needs the interface, raw SSID and algorithms, which the
  // entries Refresh builds for networks_ are not given.
  const std::vector<AvailableNetwork> networks = GetAvailableNetworks();
  const auto network = std::find_if(networks.begin(), networks.end(),
                                    [&](const AvailableNetwork& n) { return n.ssid == ssid; });
  if (network == networks.end()) {
    return Error(Error::kFailedToConnectToWlan,
                 StringFormat("network '%s' was not found", ssid.c_str()));
  }
  LogInfo("requested connection to %s", Printable(ssid).c_str());
  const WlanClient::Handle handle = client_handle_.load();
  if (handle == 0) return Error(Error::kFailedToConnectToWlan, "client_handle is no longer valid");

  WlanClient::ConnectionParameters params;
  params.ssid = network->raw_ssid;
  // Any BSS type is accepted for the request itself; the type the network reported goes only into
  // the temporary profile.
  params.bss_type = WlanClient::kBssAny;
  params.flags = WlanClient::kConnectHiddenNetwork;
  // A stored profile takes precedence, and a password passed along with it is not used.
  if (network->has_profile) {
    LogDebug("profile for %s network: %s", Printable(ssid).c_str(),
             Printable(network->profile_name).c_str());
    // The converted length counts the terminating NUL of the platform's text.
    const uint64_t length = network->profile_name.empty() ? 0 : network->profile_name.size() + 1;
    if (length - 1 > 255) {
      LogError("incorrect profile name length: %llu", static_cast<unsigned long long>(length));
    }
    params.mode = WlanClient::kModeProfile;
    params.profile = Utf8ToUtf16(network->profile_name);
  } else {
    // An open network passes with an empty password.
    if (network->security_enabled && password.empty()) {
      return Error(Error::kFailedToConnectToWlan, "password must be entered for this network");
    }
    params.mode = WlanClient::kModeTemporaryProfile;
    LogDebug("creating temprary profile for %s", Printable(ssid).c_str());
    const std::string profile_template = template_loader_();
    ProfileValues values;
    values.name = network->ssid;
    values.ssid = network->raw_ssid;
    values.bss_type = network->bss_type;
    values.auth_algorithm = network->auth_algorithm;
    values.cipher_algorithm = network->cipher_algorithm;
    values.key_material = password;
    std::string document = FillProfileTemplate(profile_template, values);
    WipeString(values.key_material);
    params.profile = Utf8ToUtf16(document);
    WipeString(document);
  }

  const uint32_t rc = client_->Connect(handle, network->interface, params);
  // Must come before the wipe below, because it is handed the parameters including the profile
  // text. A stored profile's name holds no password and is not wiped.
  const std::string explanation = ExplainConnectRefusal(rc, params);
  if (params.mode == WlanClient::kModeTemporaryProfile) WipeString(*params.profile);
  // Success means only that the request was accepted; whether the connection came about is
  // reported through a later notification.
  if (rc == WlanClient::kSuccess) return Error::Ok();

  const std::string detail = StringFormat("could not request connection to %s: %lu%s", ssid.c_str(),
                                          Ul(rc), explanation.c_str());
  // The scan only refreshes the list; the refusal is what is reported.
  (void)ScanAll();
  return Error(Error::kFailedToConnectToWlan, detail);
}

// Acts on connected interfaces only and stops at the first that refuses. Failures are logged, not
// returned, and with nothing connected it does nothing.
void NativeWifiWlan::Disconnect() {
  Error error;
  const WlanClient::Handle handle = client_handle_.load();
  if (handle == 0) {
    error = Error(Error::kFailedToConnectToWlan, "client_handle is no longer valid");
  } else {
    for (const Interface& interface : GetInterfaces(true)) {
      LogDebug("disconnecting WiFi on %s", interface.description.c_str());
      const uint32_t rc = client_->Disconnect(handle, interface.guid);
      if (rc != WlanClient::kSuccess) {
        error = Error(Error::kFailedToConnectToWlan,
                      StringFormat("could not disconnect WiFi, error: %lu", Ul(rc)));
        break;
      }
    }
  }
  if (!error.ok()) LogError("cannot disconnect from wifi: %s", error.detail.c_str());
}

}  // namespace opl
