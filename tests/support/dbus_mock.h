// DbusMock: a private D-Bus daemon with a python3-dbusmock template on it, for
// tests that need a system service (NetworkManager, UPower, ...) as a peer.
// Start() launches the daemon, points DBUS_SYSTEM_BUS_ADDRESS (or the session
// address) of this process at it, starts "/usr/bin/python3 -m dbusmock" with
// the template and its parameters, and returns once the service's name is on
// the bus. The destructor stops both processes and restores the environment.
//
// Threads: use one DbusMock from one thread (the test's).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_file.h"
#include "util/error.h"

typedef struct _GDBusConnection GDBusConnection;

namespace opl::testing {

class DbusMock {
 public:
  enum class Bus { kSystem, kSession };

  struct Options {
    std::string template_name;  // a stock template ("upower") or a path to a .py file
    std::string parameters_json = "{}";
    std::string bus_name;   // the name the template claims, waited for
    std::string main_path;  // the template's main object (its mock interface)
    Bus bus = Bus::kSystem;
  };

  static Result<std::unique_ptr<DbusMock>> Start(const Options& options);
  ~DbusMock();

  DbusMock(const DbusMock&) = delete;
  DbusMock& operator=(const DbusMock&) = delete;

  const std::string& address() const { return address_; }

  // Calls a method of the service. Arguments and reply are GVariant text, for
  // example "('wlan0', 'wlan0', 30)".
  Result<std::string> Call(const std::string& path, const std::string& interface,
                           const std::string& method, const std::string& arguments = "()");
  // A method of the template's mock interface (org.freedesktop.DBus.Mock) on
  // its main object.
  Result<std::string> CallMock(const std::string& method, const std::string& arguments = "()");
  // A property's value as GVariant text.
  Result<std::string> GetProperty(const std::string& path, const std::string& interface,
                                  const std::string& name);
  // The mock's log: every method call it received, with its arguments.
  std::string CallLog() const;
  // Ends the service while the bus stays, as when the daemon stops.
  void StopService();

 private:
  DbusMock() = default;

  Error Launch(const Options& options);

  std::unique_ptr<TempDir> directory_;  // the bus socket, its configuration, the logs
  std::string address_;
  std::string bus_name_;
  std::string main_path_;
  const char* address_variable_ = nullptr;
  std::optional<std::string> saved_address_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> mock_;
  GDBusConnection* connection_ = nullptr;
};

// The text of a GVariant string reply such as "('text',)" without quoting.
std::string UnquoteFirst(const std::string& reply);

}  // namespace opl::testing
