// The controller the toolbar gets: NativeWifiWlan on NetworkManager, with the
// profile template from the resources compiled into the program.
#include "wlan/wlan.h"

#include "wlan/native_wifi_wlan.h"
#include "wlan/nm_wlan_client.h"
#include "wlan/wlan_profile.h"

namespace opl {

Result<std::unique_ptr<Wlan>> Wlan::Create(ChangedCallback on_changed,
                                           ConnStatusCallback on_conn_status) {
  return NativeWifiWlan::Create(std::make_unique<NmWlanClient>(), std::move(on_changed),
                                std::move(on_conn_status), &EmbeddedProfileTemplate);
}

}  // namespace opl
