// Lookups in libnm's cache of NetworkManager's objects: access points by SSID,
// saved connections by SSID or name, a device's description. libnm's objects
// belong to the libnm thread; these functions run there only.
#pragma once

#include <string>

#include "wlan/nm_mapping.h"

namespace opl {

std::string SsidOf(NMAccessPoint* ap);

// The strongest access point of the device that sends the SSID; none for an
// empty SSID.
NMAccessPoint* FindAccessPoint(NMDeviceWifi* wifi, const std::string& ssid);
// Its D-Bus path, or null when there is none.
const char* AccessPointPath(NMDeviceWifi* wifi, const std::string& ssid);

// A saved connection for the SSID that this user may use; temporary (volatile)
// connections are no stored profiles.
NMRemoteConnection* FindProfile(NMClient* client, const std::string& ssid);
// The connection with this name, preferably one for the SSID.
NMRemoteConnection* FindConnectionByName(NMClient* client, const std::string& name,
                                         const std::string& ssid);

// "wlan0 (Product)": the interface name and the product, when known.
std::string Describe(NMDevice* device);

}  // namespace opl
