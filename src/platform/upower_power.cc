// Battery state from UPower's display device on the system bus: the one
// composite battery that desktop panels show. Each call asks for the three
// properties in one round trip with a short timeout, so a missing or hung
// UPower costs the calling thread at most kCallTimeoutMs.
#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "platform/desktop.h"
#include "platform/service_health.h"
#include "util/glib_ptr.h"
#include "util/log.h"

namespace opl {
namespace {

// A running UPower answers in well under a millisecond; the rest of the
// budget covers a bus that has to start it first.
constexpr int kCallTimeoutMs = 250;

constexpr char kService[] = "org.freedesktop.UPower";
constexpr char kDisplayDevice[] = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr char kDeviceInterface[] = "org.freedesktop.UPower.Device";

// UPower's device states (UpDeviceState).
enum DeviceState : uint32_t {
  kUnknown = 0,
  kCharging = 1,
  kDischarging = 2,
  kEmpty = 3,
  kFullyCharged = 4,
  kPendingCharge = 5,
  kPendingDischarge = 6,
};

// A missing UPower is an ordinary desktop without a battery service, so the
// failure is only logged for debugging, once per spell; the toolbar shows "no battery".
ServiceHealth& Health() {
  static ServiceHealth health(Logger::Level::kDebug, "UPower answers again");
  return health;
}

void LogFailure(const char* step, const GError* error) {
  Health().Failed(step, static_cast<unsigned long>(error != nullptr ? error->code : 0));
}

// Whether the error says that there is no UPower at all (nobody owns its name
// and the bus cannot start it), rather than one that does not answer.
bool IsMissingService(const GError* error) {
  return error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
}

// Whether the machine runs on its battery in this state. States that say
// nothing (unknown) count as external power, like a line status that cannot
// be read.
bool OnBattery(uint32_t state) {
  return state == kDischarging || state == kEmpty || state == kPendingDischarge;
}

}  // namespace

std::optional<PowerState> ReadPowerStatus() {
  GErrorSlot error;
  // GLib keeps one shared system-bus connection for the process.
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error.out()));
  if (!bus) {
    LogFailure("failed to connect to the system bus", error.get());
    return PowerState{};
  }
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kService, kDisplayDevice, "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", kDeviceInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, error.out()));
  if (!reply) {
    LogFailure("failed to read UPower display device", error.get());
    if (IsMissingService(error.get())) return PowerState{};
    return std::nullopt;
  }
  const GVariantPtr properties(g_variant_get_child_value(reply.get(), 0));
  gboolean present = FALSE;
  guint32 state = kUnknown;
  gdouble percentage = 0;
  if (!g_variant_lookup(properties.get(), "IsPresent", "b", &present) ||
      !g_variant_lookup(properties.get(), "State", "u", &state) ||
      !g_variant_lookup(properties.get(), "Percentage", "d", &percentage)) {
    LogFailure("failed to read UPower display device properties", nullptr);
    return std::nullopt;
  }
  Health().Worked();
  if (!present || !std::isfinite(percentage)) return PowerState{};
  const int percent = static_cast<int>(std::lround(std::clamp(percentage, 0.0, 100.0)));
  return PowerState{OnBattery(state) ? PowerState::Source::kBattery : PowerState::Source::kExternal,
                    percent};
}

PowerState GetPowerStatus() { return ReadPowerStatus().value_or(PowerState{}); }

}  // namespace opl
