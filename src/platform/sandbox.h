// The sandbox a program for a download runs in, made by bubblewrap: the whole
// system read-only, a private empty home, /tmp, /var/tmp and /run private, only
// its file's folder writable (at its real path, so the file's path stays valid),
// no network unless asked for, no session or system bus, the X display through
// its socket and a copy of its cookies, a clean environment, all capabilities
// dropped, a pid namespace of its own (whatever the program starts ends with it)
// and the end of the browser taking it down (--die-with-parent). Reentrant.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/x_display_access.h"

namespace opl {

// Everything the command line depends on, gathered from the environment by
// PlanSandbox; a plain value so that the command can be checked in tests.
struct SandboxPlan {
  std::string program;  // as configured: a path, or a name looked up on PATH inside
  std::vector<std::string> args;
  std::string writable_folder;  // absolute
  std::string home;             // absolute; "" or "/" when there is none to hide
  std::string path;             // PATH inside
  // Folders replaced by empty ones (a runtime folder outside /run), and sockets
  // made unreachable (a bus socket at a path outside the private folders).
  std::vector<std::string> hidden_folders;
  std::vector<std::string> hidden_sockets;
  std::optional<XDisplayAccess> x;
  bool network = false;
  std::string resolver_file;  // with the network: /etc/resolv.conf's target under /run
  std::map<std::string, std::string> locale;  // LANG and LC_*
  // The accessibility bus's socket, bound read-write at its own path (empty:
  // none), so that a screen reader reads the program.
  std::string accessibility_socket;
};

// The descriptors the command names: bubblewrap writes its report (the pid of
// the sandbox's first process and its namespaces) to the first, and copies the
// cookies from the second.
inline constexpr int kSandboxInfoFd = 3;
inline constexpr int kSandboxCookieFd = 4;
// Where the copy of the cookies is, inside.
inline constexpr char kSandboxAuthority[] = "/tmp/.Xauthority";

// Reads the environment (HOME, PATH, DISPLAY, XAUTHORITY, the bus addresses,
// XDG_RUNTIME_DIR, the locale) for a program whose file lies in folder.
SandboxPlan PlanSandbox(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, bool network);

// bubblewrap's argument list, its own path first.
std::vector<std::string> SandboxCommand(const SandboxPlan& plan);

// The program's environment, "NAME=value" each.
std::vector<std::string> SandboxEnvironment(const SandboxPlan& plan);

// The program as execvp inside would find it (the system is the same there,
// apart from the hidden folders); nullopt when there is none to run.
std::optional<std::string> FindSandboxProgram(const SandboxPlan& plan);

// What bubblewrap reported on its info descriptor.
struct SandboxInfo {
  pid_t child_pid = -1;        // the sandbox's first process, as we see it
  uint64_t pid_namespace = 0;  // 0 when not reported
};
std::optional<SandboxInfo> ParseSandboxInfo(const std::string& json);

// The processes of the pid namespace, as we number them, with the number each
// has inside (which is what a program writes into its windows' _NET_WM_PID).
std::map<long, long> FindNamespaceProcesses(uint64_t pid_namespace);

}  // namespace opl
