/*
 * Searches libnm's cached arrays from front to back and hands out borrowed pointers; a caller that
 * keeps a result beyond the current callback needs its own reference. SSIDs are compared as raw
 * bytes.
 */
#include "wlan/nm_lookup.h"

namespace opl {

std::string SsidOf(NMAccessPoint* ap) { return BytesOf(nm_access_point_get_ssid(ap)); }

NMAccessPoint* FindAccessPoint(NMDeviceWifi* wifi, const std::string& ssid) {
  // An access point that hides its name also reads as an empty SSID, so an empty search would
  // match it.
  if (ssid.empty()) return nullptr;
  NMAccessPoint* best = nullptr;
  const GPtrArray* aps = nm_device_wifi_get_access_points(wifi);
  for (guint i = 0; aps != nullptr && i < aps->len; ++i) {
    auto* ap = NM_ACCESS_POINT(g_ptr_array_index(aps, i));
    if (SsidOf(ap) != ssid) continue;
    // Strictly greater, so the first of equals wins: of strengths 40, 70 and 70 the second is
    // returned.
    if (best == nullptr || nm_access_point_get_strength(ap) > nm_access_point_get_strength(best)) {
      best = ap;
    }
  }
  return best;
}

const char* AccessPointPath(NMDeviceWifi* wifi, const std::string& ssid) {
  NMAccessPoint* ap = FindAccessPoint(wifi, ssid);
  return ap == nullptr ? nullptr : nm_object_get_path(NM_OBJECT(ap));
}

NMRemoteConnection* FindProfile(NMClient* client, const std::string& ssid) {
  // Connections that are not WiFi have an empty SSID here and must not match.
  if (ssid.empty()) return nullptr;
  const GPtrArray* connections = nm_client_get_connections(client);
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

NMRemoteConnection* FindConnectionByName(NMClient* client, const std::string& name,
                                         const std::string& ssid) {
  NMRemoteConnection* by_name = nullptr;
  const GPtrArray* connections = nm_client_get_connections(client);
  for (guint i = 0; connections != nullptr && i < connections->len; ++i) {
    auto* connection = NM_REMOTE_CONNECTION(g_ptr_array_index(connections, i));
    const char* id = nm_connection_get_id(NM_CONNECTION(connection));
    if (id == nullptr || name != id) continue;
    // Names need not be unique: a match in name and SSID ends the search, otherwise the first with
    // the name is kept as the fallback. Unlike FindProfile, this does not filter out volatile or
    // invisible connections.
    if (SsidOf(NM_CONNECTION(connection)) == ssid) return connection;
    if (by_name == nullptr) by_name = connection;
  }
  return by_name;
}

std::string Describe(NMDevice* device) {
  const char* name = nm_device_get_iface(device);
  const char* product = nm_device_get_product(device);
  std::string description = name == nullptr ? "" : name;
  // Either part may be missing, giving "wlan0", "(Product)" or an empty string.
  if (product != nullptr && *product != '\0') {
    description += description.empty() ? "" : " ";
    description += "(" + std::string(product) + ")";
  }
  return description;
}

}  // namespace opl
