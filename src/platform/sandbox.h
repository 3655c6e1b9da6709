// The sandbox a program for a download runs in, made by bubblewrap: the system's
// own folders read-only (/usr, /etc, /opt, what the loader and the fonts need;
// never the homes, /srv, /media, /mnt or other mounts), minus what it must not
// read (the exam's configuration, reference material), the web browsers and
// terminals covered so that they cannot start, a private empty home, /tmp,
// /var/tmp and /run private, only its file's folder writable (at its real path,
// so the file's path stays valid), no network unless asked for, no session or
// system bus, the X display through its socket and an authorization of its own,
// a clean environment, all capabilities dropped, pid and IPC namespaces of its
// own (whatever the program starts ends with it) and the end of the browser
// taking it down (--die-with-parent). With an execution guard, the program can
// execute nothing but the files of the system's read-only folders (and itself).
// Reentrant.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/x_display_access.h"

namespace opl {

// What the configuration asks of every sandbox.
struct SandboxRules {
  bool network = false;
  // Not visible inside: folders become empty, files empty too.
  std::vector<std::string> hidden_paths;
  // Names (looked up on PATH) and paths of programs that cannot start inside;
  // what a symbolic link or an alternative names is covered with it.
  std::vector<std::string> denied_executables;
  // The program that applies the execution guard inside, before the program's
  // first exec (an absolute path); "" runs the program without one.
  std::string exec_guard;
};

// A folder of the system as it is inside: bound read-only, or the same
// symbolic link (/bin -> usr/bin on a merged /usr).
struct SystemFolder {
  std::string path;
  std::string link_target;  // "" for a bound folder
};

// Everything the command line depends on, gathered from the environment by
// PlanSandbox; a plain value so that the command can be checked in tests.
struct SandboxPlan {
  std::string program;  // as configured: a path, or a name looked up on PATH inside
  // The file that runs: program found outside (an absolute path, as the
  // program will know itself); "" runs program as given.
  std::string program_file;
  std::vector<std::string> args;
  std::vector<SystemFolder> system_folders;
  // Covered inside: folders by an empty read-only one, files by an empty file.
  std::vector<std::string> hidden_folders_ro;
  std::vector<std::string> hidden_files;
  // Executables covered by an empty file, so that an exec fails.
  std::vector<std::string> denied_files;
  bool program_denied = false;  // the program itself was among them and runs anyway
  // Files bound read-only at their own path because their folder is not visible
  // inside (the program, the execution guard).
  std::vector<std::string> own_files;
  std::string exec_guard;                 // "" for none
  std::vector<std::string> exec_allowed;  // what the guard lets the program execute
  std::string writable_folder;            // absolute
  std::string home;                       // absolute; "" or "/" when there is none to hide
  std::string path;                       // PATH inside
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

// The system's folders a sandbox shows, as far as they exist here.
inline constexpr const char* kSystemFolders[] = {
    "/usr", "/etc",   "/opt",   "/bin",    "/sbin",
    "/lib", "/lib32", "/lib64", "/libx32", "/var/cache/fontconfig"};
// What a confined program can never start, whatever the configuration says:
// the desktop's alternatives for a web browser, a terminal and a window manager
// (and what they point to), and the window managers, which a program started
// anew with --replace would take the display's window manager selection from.
inline constexpr const char* kAlwaysDeniedExecutables[] = {"x-www-browser",
                                                           "gnome-www-browser",
                                                           "x-terminal-emulator",
                                                           "x-window-manager",
                                                           "x-session-manager",
                                                           "openbox",
                                                           "openbox-session",
                                                           "xfwm4",
                                                           "metacity",
                                                           "mutter",
                                                           "marco",
                                                           "kwin_x11",
                                                           "fluxbox",
                                                           "icewm",
                                                           "twm",
                                                           "fvwm",
                                                           "awesome",
                                                           "i3",
                                                           "xmonad",
                                                           "matchbox-window-manager",
                                                           "compiz"};

// The folders whose files a guarded program may execute, as far as they exist.
inline constexpr const char* kExecutableFolders[] = {"/usr", "/opt",   "/bin",   "/sbin",
                                                     "/lib", "/lib32", "/lib64", "/libx32"};

// Reads the environment (HOME, PATH, DISPLAY, XAUTHORITY, the bus addresses,
// XDG_RUNTIME_DIR, the locale) and the file system for a program whose file
// lies in folder.
SandboxPlan PlanSandbox(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const SandboxRules& rules);

// bubblewrap's argument list, its own path first.
std::vector<std::string> SandboxCommand(const SandboxPlan& plan);

// The program's environment, "NAME=value" each.
std::vector<std::string> SandboxEnvironment(const SandboxPlan& plan);

// Whether path (resolved) can be seen inside: in the file's folder, or in a
// system folder and not hidden.
bool IsVisibleInSandbox(const SandboxPlan& plan, const std::string& path);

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
