#include "support/dbus_mock.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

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

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts a program; stdout and stderr go to log_path, and the write end of
// `pipe_write` (if any) is kept open in the child as descriptor 3.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log_path, int pipe_write) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (pipe_write >= 0) posix_spawn_file_actions_adddup2(&actions, pipe_write, 3);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void Terminate(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool Exited(pid_t pid) { return pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid; }

}  // namespace

Result<std::unique_ptr<DbusMock>> DbusMock::Start(const Options& options) {
  std::unique_ptr<DbusMock> mock(new DbusMock());
  const Error error = mock->Launch(options);
  if (!error.ok()) return error;
  return mock;
}

Error DbusMock::Launch(const Options& options) {
  char directory[] = "/tmp/opl-dbusmock-XXXXXX";
  if (mkdtemp(directory) == nullptr) return Error(Error::kFailedToOpenFile, "mkdtemp failed");
  directory_ = directory;
  bus_name_ = options.bus_name;
  main_path_ = options.main_path;
  const bool system = options.bus == Bus::kSystem;

  // The daemon prints its address on descriptor 3.
  const std::string config_path = directory_ + "/bus.conf";
  std::ofstream(config_path) << Replace(
      Replace(kBusConfig, "@TYPE@", system ? "system" : "session"), "@SOCKET@",
      directory_ + "/bus");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error(Error::kFailedToOpenFile, "pipe failed");
  daemon_pid_ = Spawn(
      {"/usr/bin/dbus-daemon", "--config-file=" + config_path, "--nofork", "--print-address=3"},
      directory_ + "/daemon.log", fds[1]);
  close(fds[1]);
  std::string address;
  pollfd poll_fd{fds[0], POLLIN, 0};
  char buffer[512];
  while (address.find('\n') == std::string::npos && poll(&poll_fd, 1, 10000) > 0) {
    const ssize_t count = read(fds[0], buffer, sizeof(buffer));
    if (count <= 0) break;
    address.append(buffer, static_cast<size_t>(count));
  }
  close(fds[0]);
  if (daemon_pid_ < 0 || address.find('\n') == std::string::npos) {
    return Error(Error::kFailedToOpenFile,
                 "dbus-daemon did not start: " + ReadFile(directory_ + "/daemon.log"));
  }
  address_ = address.substr(0, address.find('\n'));

  address_variable_ = system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
  if (const char* old = std::getenv(address_variable_)) saved_address_ = old;
  setenv(address_variable_, address_.c_str(), 1);

  mock_pid_ =
      Spawn({"/usr/bin/python3", "-m", "dbusmock", system ? "--system" : "--session", "-t",
             options.template_name, "-p", options.parameters_json, "-l", directory_ + "/calls.log"},
            directory_ + "/mock.log", -1);
  if (mock_pid_ < 0) return Error(Error::kFailedToOpenFile, "cannot start python3 -m dbusmock");

  GError* gerror = nullptr;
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
  g_dbus_connection_set_exit_on_close(connection_, FALSE);

  // Ready once the service owns its name.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return Error();
    if (Exited(mock_pid_)) {
      mock_pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Error(Error::kFailedToOpenFile,
               "the mock did not claim " + bus_name_ + ": " + ReadFile(directory_ + "/mock.log"));
}

DbusMock::~DbusMock() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  Terminate(mock_pid_);
  Terminate(daemon_pid_);
  if (address_variable_ != nullptr) {
    if (saved_address_) {
      setenv(address_variable_, saved_address_->c_str(), 1);
    } else {
      unsetenv(address_variable_);
    }
  }
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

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

std::string DbusMock::CallLog() const { return ReadFile(directory_ + "/calls.log"); }

void DbusMock::StopService() { Terminate(mock_pid_); }

std::string UnquoteFirst(const std::string& reply) {
  const size_t open = reply.find('\'');
  const size_t close = reply.find('\'', open + 1);
  if (open == std::string::npos || close == std::string::npos) return reply;
  return reply.substr(open + 1, close - open - 1);
}

}  // namespace opl::testing
