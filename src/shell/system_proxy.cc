/*
 * Turns the desktop's manually entered proxy into a ProxyConfig. DesktopProxy gives up early when
 * an environment variable names a proxy, when the settings schema is absent or when the mode is
 * not manual; otherwise ProxyOf builds the address from the http settings, or failing that from
 * the socks ones. The host exceptions are read only once an address was found.
 */
#include "shell/system_proxy.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "util/error.h"
#include "util/glib_ptr.h"

namespace opl {

namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";

bool EnvironmentNamesProxy() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// "scheme://host:port" of one protocol's settings; empty without a host.
std::string ProxyOf(GSettings* settings, const char* child, const char* scheme) {
  GObjectPtr<GSettings> protocol(g_settings_get_child(settings, child));
  gchar* host = g_settings_get_string(protocol.get(), "host");
  const int port = g_settings_get_int(protocol.get(), "port");
  std::string url;
  if (host != nullptr && *host != '\0' && port > 0 && port <= 65535) {
    url = StringFormat("%s://%s:%d", scheme, host, port);
  }
  g_free(host);
  return url;
}

}  // namespace

std::optional<ProxyConfig> DesktopProxy() {
  if (EnvironmentNamesProxy()) return std::nullopt;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  // g_settings_new aborts the process on a schema that is not installed, so the lookup must come
  // first.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (schema == nullptr) return std::nullopt;
  g_settings_schema_unref(schema);

  GObjectPtr<GSettings> settings(g_settings_new(kSchema));
  gchar* mode = g_settings_get_string(settings.get(), "mode");
  const bool manual = g_strcmp0(mode, "manual") == 0;
  g_free(mode);
  if (!manual) return std::nullopt;

  ProxyConfig proxy;
  proxy.mode = ProxyConfig::Mode::kCustom;
  proxy.url = ProxyOf(settings.get(), "http", "http");
  if (proxy.url.empty()) proxy.url = ProxyOf(settings.get(), "socks", "socks");
  if (proxy.url.empty()) return std::nullopt;
  gchar** ignore = g_settings_get_strv(settings.get(), "ignore-hosts");
  for (gchar** host = ignore; host != nullptr && *host != nullptr; ++host) {
    if (**host != '\0') proxy.ignoreHosts.emplace_back(*host);
  }
  g_strfreev(ignore);
  return proxy;
}

}  // namespace opl
