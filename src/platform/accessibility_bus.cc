/*
 * Finds the socket file through which a confined program can reach the accessibility bus. The
 * address comes from the environment or, failing that, from a question on the session bus. The
 * first unix path in it is then handed back only if a socket exists there at that moment. A
 * failure on the way gives an empty answer, not an error.
 */
#include "platform/accessibility_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "platform/dbus_address.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int kAskTimeoutMs = 1000;

std::string AskBusLauncher() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    g_clear_error(&error);
    return {};
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, &error);
  g_object_unref(connection);
  if (reply == nullptr) {
    LogDebug("no accessibility bus: %s", error != nullptr ? error->message : "no answer");
    g_clear_error(&error);
    return {};
  }
  const gchar* address = nullptr;
  // "&s" borrows the text from the reply, so it is copied before the reply is released.
  g_variant_get(reply, "(&s)", &address);
  std::string result = address != nullptr ? address : "";
  g_variant_unref(reply);
  return result;
}

bool IsSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

std::optional<std::string> UnixSocketOfAddress(const std::string& address) {
  const std::vector<std::string> sockets = UnixSocketsOfAddress(address);
  if (sockets.empty()) return std::nullopt;
  // Later paths are not tried, even when no socket exists at the first.
  return sockets.front();
}

std::optional<std::string> FindAccessibilityBusSocket() {
  const char* configured = std::getenv("AT_SPI_BUS_ADDRESS");
  // A variable set to nothing counts as unset.
  const std::string address =
      configured != nullptr && *configured != '\0' ? configured : AskBusLauncher();
  if (address.empty()) return std::nullopt;
  std::optional<std::string> socket = UnixSocketOfAddress(address);
  if (!socket || !IsSocket(*socket)) {
    LogInfo("the accessibility bus (%s) has no socket file: confined programs cannot reach it",
            address.c_str());
    return std::nullopt;
  }
  return socket;
}

}  // namespace opl
