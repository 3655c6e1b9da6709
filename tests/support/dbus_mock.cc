/*
 * Runs a D-Bus daemon and a dbusmock service in a temporary folder and talks to the service over a
 * connection of its own. Launch works in a fixed order: daemon, address, environment variable,
 * service, connection, then a wait for the name, each step needing the one before. Calls take
 * their arguments and give their replies as GVariant text, and the property and mock calls all go
 * through Call. The destructor takes things down in reverse and also copes with a launch that
 * stopped halfway.
 */
#include "support/dbus_mock.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace opl::testing {
namespace {

// A permissive policy: only this user can reach the socket in the private folder.
constexpr char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>@TYPE@</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr int kCallTimeoutMs = 10000;

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" to "aa" in "aa" gives "aaaa" and stops. The pattern must not be empty, since
// it would match without end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A file that cannot be opened gives an empty string, so error messages can include a log that was
// never written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Result<std::unique_ptr<DbusMock>> DbusMock::Start(const Options& options) {
  std::unique_ptr<DbusMock> mock(new DbusMock());
  // When this fails, the unique_ptr destroys the half-started mock, and its destructor stops what
  // runs and restores the environment.
  const Error error = mock->Launch(options);
  if (!error.ok()) return error;
  return mock;
}

Error DbusMock::Launch(const Options& options) {
  directory_ = std::make_unique<TempDir>("opl-dbusmock");
  const std::string& directory = directory_->path();
  bus_name_ = options.bus_name;
  main_path_ = options.main_path;
  const bool system = options.bus == Bus::kSystem;

  // The daemon prints its address on descriptor 3.
  const std::string config_path = directory + "/bus.conf";
  // The temporary stream is closed at the end of this statement, so the configuration is complete
  // on disk before the daemon reads it.
  std::ofstream(config_path) << Replace(
      Replace(kBusConfig, "@TYPE@", system ? "system" : "session"), "@SOCKET@", directory + "/bus");
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config_path, "--nofork",
                               "--print-address=3"},
      ChildProcess::Options{directory + "/daemon.log", 3});
  // If the program could not be run, nobody holds the write end of the pipe and this returns at
  // once instead of waiting ten seconds.
  const std::optional<std::string> address = daemon_->ReadLine(std::chrono::seconds(10));
  if (!daemon_->started() || !address.has_value()) {
    return Error(Error::kFailedToOpenFile,
                 "dbus-daemon did not start: " + ReadFile(directory + "/daemon.log"));
  }
  address_ = *address;

  address_variable_ = system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
  // unset variable leaves the optional empty, and the destructor then unsets it again.
  if (const char* old = std::getenv(address_variable_)) saved_address_ = old;
  // This has to come before the service is spawned, because the child takes its environment as it
  // is at that moment and finds the private bus through it.
  setenv(address_variable_, address_.c_str(), 1);

  mock_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock",
                               system ? "--system" : "--session", "-t", options.template_name, "-p",
                               options.parameters_json, "-l", directory + "/calls.log"},
      ChildProcess::Options{directory + "/mock.log"});
  if (!mock_->started()) {
    return Error(Error::kFailedToOpenFile, "cannot start python3 -m dbusmock");
  }

  GError* gerror = nullptr;
  // A connection made for this address alone, not GLib's shared one, so closing it in the
  // destructor affects no other user of the bus.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &gerror);
  if (connection_ == nullptr) {
    const std::string message = gerror->message;
    g_error_free(gerror);
    return Error(Error::kFailedToOpenFile, "cannot connect to the private bus: " + message);
  }
  // A bus that goes away must not end the test process.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);

  // Ready once the service owns its name.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed call gives no reply and counts as not owned yet, so the loop simply tries again.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return Error::Ok();
    // A service that has ended will not claim the name any more, so its log is reported now rather
    // than after the full 20 seconds.
    if (mock_->Exited()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Error(Error::kFailedToOpenFile,
               "the mock did not claim " + bus_name_ + ": " + ReadFile(directory + "/mock.log"));
}

// The connection closes while its peer still runs, and the service goes before the daemon it is
// connected to. The temporary folder is a member, so it is removed only after this body, when both
// processes are gone.
DbusMock::~DbusMock() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  mock_.reset();
  daemon_.reset();
  if (address_variable_ != nullptr) {
    if (saved_address_) {
      setenv(address_variable_, saved_address_->c_str(), 1);
    } else {
      unsetenv(address_variable_);
    }
  }
}

// The argument types are inferred from the text: "('wlan0', 30)" is sent as a string and a 32-bit
// integer, and other types need a GVariant prefix such as "uint32 30". Without auto-start, a call
// after StopService fails instead of bringing a service up.
Result<std::string> DbusMock::Call(const std::string& path, const std::string& interface,
                                   const std::string& method, const std::string& arguments) {
  GError* gerror = nullptr;
  GVariant* parameters = g_variant_parse(nullptr, arguments.c_str(), nullptr, nullptr, &gerror);
  if (parameters == nullptr) {
    const std::string message = gerror->message;
    g_error_free(gerror);
    return Error(Error::kFailedToParseJson, "bad arguments " + arguments + ": " + message);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, bus_name_.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &gerror);
  if (reply == nullptr) {
    const std::string message = gerror->message;
    g_error_free(gerror);
    return Error(Error::kFailedToOpenFile, method + " failed: " + message);
  }
  gchar* text = g_variant_print(reply, FALSE);
  std::string result = text;
  g_free(text);
  g_variant_unref(reply);
  return result;
}

Result<std::string> DbusMock::CallMock(const std::string& method, const std::string& arguments) {
  return Call(main_path_, "org.freedesktop.DBus.Mock", method, arguments);
}

// The interface and name are put between single quotes as they are, so neither may contain one.
// For the reply "(<'wlan0'>,)" the closing ">,)" is found at 9, and the 7 characters from 2 on
// give "'wlan0'", still quoted.
Result<std::string> DbusMock::GetProperty(const std::string& path, const std::string& interface,
                                          const std::string& name) {
  auto reply =
      Call(path, "org.freedesktop.DBus.Properties", "Get", "('" + interface + "', '" + name + "')");
  if (!reply.ok()) return reply.error();
  // "(<value>,)" -> "value"
  std::string text = reply.value();
  if (text.size() >= 4 && text.front() == '(' && text[1] == '<') {
    text = text.substr(2, text.rfind(">,)") - 2);
  }
  return text;
}

std::string DbusMock::CallLog() const { return ReadFile(directory_->Path("calls.log")); }

void DbusMock::StopService() {
  if (mock_ != nullptr) mock_->Terminate();
}

// In "('text',)" the quotes are at 1 and 6, so the 4 characters from 2 on are returned. A reply
// without two single quotes comes back unchanged.
std::string UnquoteFirst(const std::string& reply) {
  const size_t open = reply.find('\'');
  const size_t close = reply.find('\'', open + 1);
  if (open == std::string::npos || close == std::string::npos) return reply;
  return reply.substr(open + 1, close - open - 1);
}

}  // namespace opl::testing
