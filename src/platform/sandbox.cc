/*
 * Turns a program, its arguments and the configured rules into a bubblewrap command line and an
 * environment, and reads back what bubblewrap reports. PlanSandbox fills a SandboxPlan from the
 * environment and the file system; several of its steps ask IsVisibleInSandbox about the plan as
 * filled so far, so their order matters. SandboxCommand and SandboxEnvironment turn the finished
 * plan into strings, the former by collecting Mount entries and sorting them so that outer mounts
 * come before inner ones. ParseSandboxInfo extracts the namespace number that
 * FindNamespaceProcesses needs to find the sandbox's processes under /proc.
 */
#include "platform/sandbox.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/accessibility_bus.h"
#include "platform/dbus_address.h"
#include "util/bubblewrap.h"

extern char** environ;

namespace opl {
namespace {

constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";
// Private inside: each becomes an empty folder of its own.
constexpr const char* kPrivateFolders[] = {"/tmp", "/var/tmp", "/run"};

// An unset variable and an empty one both come back as "", so callers treat them alike.
std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Falls back to the path as given when it cannot be resolved, for instance because it does not
// exist; callers that need a real file check Exists or the file type as well. realpath allocates
// the result, hence the free.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

// lstat does not follow a final link, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Compares whole path components: the slash added to folder keeps /homework from counting as
// inside /home, while /home/a does. A folder is inside itself. The test is purely textual, so both
// paths should be resolved first.
bool IsInside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (path == folder || folder == "/") return true;
  return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Counts slashes, which orders the mounts: /usr gives 1, /home/a gives 2 and /tmp/.X11-unix/X0
// gives 3.
size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), '/'); }

// The regular-file test is needed because folders usually carry execute permission too. stat
// follows links, so a link to a program qualifies.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// readlink adds no terminating zero, so the string is built from the returned length. A failure
// gives "", and PlanSystemFolders then leaves the link out.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (!Contains(list, item)) list.push_back(item);
}

// A name looked up on PATH as execvp would, or a path as it is; "" when there
// is no executable file.
std::string FindExecutable(const std::string& program, const std::string& path) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH element means the current folder: ":/usr/bin" tries "./name" first. The result
    // can therefore be relative, which PlanSandbox corrects.
    if (folder.empty()) folder = ".";
    std::string candidate = folder;
    candidate.append("/").append(program);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

// Hidden by one of the folders made private or empty.
bool IsPrivate(const SandboxPlan& plan, const std::string& path) {
  for (const char* folder : kPrivateFolders) {
    if (IsInside(path, folder)) return true;
  }
  // A home of "/" is no home to hide; without this test every path would count as private.
  if (plan.home != "/" && IsInside(path, plan.home)) return true;
  const auto inside = [&path](const std::string& folder) { return IsInside(path, folder); };
  return std::any_of(plan.hidden_folders.begin(), plan.hidden_folders.end(), inside) ||
         std::any_of(plan.hidden_folders_ro.begin(), plan.hidden_folders_ro.end(), inside);
}

// Links are skipped because callers pass resolved paths: where /bin links to usr/bin, /bin/sh
// arrives as /usr/bin/sh and matches the bound /usr.
bool IsInSystemFolder(const SandboxPlan& plan, const std::string& path) {
  return std::any_of(plan.system_folders.begin(), plan.system_folders.end(),
                     [&path](const SystemFolder& folder) {
                       return folder.link_target.empty() && IsInside(path, folder.path);
                     });
}

void PlanSystemFolders(SandboxPlan& plan) {
  for (const char* folder : kSystemFolders) {
    struct stat info {};
    // lstat rather than stat, so that a link such as /bin is recreated as a link instead of being
    // bound as a second copy of its target. Folders this system lacks are left out, as bubblewrap
    // fails on a missing bind source.
    if (lstat(folder, &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      const std::string target = LinkTarget(folder);
      if (!target.empty()) plan.system_folders.push_back({folder, target});
    } else if (S_ISDIR(info.st_mode)) {
      plan.system_folders.push_back({folder, ""});
    }
  }
}

// Only what would be visible needs covering.
void PlanHiddenPaths(SandboxPlan& plan, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty() || path[0] != '/') continue;
    const std::string real = RealPath(path);
    // Visibility is judged against the plan so far, so a path below a folder that is already
    // hidden adds nothing: after /opt/a, /opt/a/b is skipped unless it lies in the writable
    // folder.
    if (!Exists(real) || !IsVisibleInSandbox(plan, real)) continue;
    if (IsInside(plan.writable_folder, real)) continue;  // the file's folder stays reachable
    if (IsFolder(real)) {
      AddOnce(plan.hidden_folders_ro, real);
    } else {
      AddOnce(plan.hidden_files, real);
    }
  }
}

// A bare name is looked up in every PATH folder and in a few fixed ones, not just up to the first
// match, since the program inside could start a later copy by its full path. Covering the resolved
// file blocks all links to it at once, and AddOnce merges names that lead to the same file.
void PlanDeniedExecutables(SandboxPlan& plan, const std::vector<std::string>& denied) {
  const std::string program = plan.program_file.empty() ? "" : RealPath(plan.program_file);
  for (const std::string& entry : denied) {
    std::vector<std::string> found;
    if (entry.find('/') != std::string::npos) {
      found.push_back(entry);
    } else {
      std::istringstream folders(plan.path + ":/usr/local/bin:/usr/bin:/bin:/usr/games");
      std::string folder;
      while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && folder[0] == '/') found.push_back(folder.append("/").append(entry));
      }
    }
    for (const std::string& candidate : found) {
      if (!IsExecutableFile(candidate)) continue;
      const std::string real = RealPath(candidate);
      if (!IsVisibleInSandbox(plan, real)) continue;
      // Covering the program's own file would keep it from starting, so it is exempt and the plan
      // records that instead. Both sides are resolved, so a denied link to the program is
      // recognised too.
      if (real == program) {
        plan.program_denied = true;
        continue;
      }
      AddOnce(plan.denied_files, real);
    }
  }
}

void PlanExecGuard(SandboxPlan& plan, const std::string& guard) {
  if (guard.empty()) return;
  plan.exec_guard = guard;
  for (const SystemFolder& folder : plan.system_folders) {
    // Links stay off the list because the files behind them lie in a bound folder such as /usr.
    // Bound folders that hold data, such as /etc, are not in kExecutableFolders and so are not
    // allowed.
    if (folder.link_target.empty() &&
        std::any_of(std::begin(kExecutableFolders), std::end(kExecutableFolders),
                    [&folder](const char* allowed) { return folder.path == allowed; })) {
      plan.exec_allowed.push_back(folder.path);
    }
  }
  // The program the configuration names runs wherever it lies.
  if (!plan.program_file.empty()) plan.exec_allowed.push_back(plan.program_file);
}

// One mount operation: args is appended to the command as a unit, while target and hides serve
// only to sort it.
struct Mount {
  std::string target;
  bool hides;  // at the same place, what hides goes first and what shows wins
  std::vector<std::string> args;
};

// The mounts of the command, one kind each; SandboxCommand puts them in order.
void AddSystemMounts(const SandboxPlan& plan, std::vector<Mount>& mounts) {
  for (const SystemFolder& folder : plan.system_folders) {
    if (folder.link_target.empty()) {
      mounts.push_back({folder.path, false, {"--ro-bind", folder.path, folder.path}});
    } else {
      mounts.push_back({folder.path, false, {"--symlink", folder.link_target, folder.path}});
    }
  }
}

void AddPrivateMounts(const SandboxPlan& plan, std::vector<Mount>& mounts) {
  for (const char* folder : kPrivateFolders) mounts.push_back({folder, true, {"--tmpfs", folder}});
  if (!plan.home.empty() && plan.home != "/") {
    mounts.push_back({plan.home, true, {"--tmpfs", plan.home}});
  }
  for (const std::string& folder : plan.hidden_folders) {
    mounts.push_back({folder, true, {"--tmpfs", folder}});
  }
}

// Read-only, so that nothing can be written (and then run) inside a system folder.
void AddHiddenMounts(const SandboxPlan& plan, std::vector<Mount>& mounts) {
  // The remount has to follow its tmpfs directly, which is why both operations share one entry
  // that sorting cannot pull apart.
  for (const std::string& folder : plan.hidden_folders_ro) {
    mounts.push_back({folder, true, {"--tmpfs", folder, "--remount-ro", folder}});
  }
  for (const std::vector<std::string>* files :
       {&plan.hidden_files, &plan.hidden_sockets, &plan.denied_files}) {
    for (const std::string& file : *files) {
      mounts.push_back({file, true, {"--ro-bind", "/dev/null", file}});
    }
  }
}

void AddDisplayMounts(const SandboxPlan& plan, std::vector<Mount>& mounts) {
  // The socket usually lies below /tmp, which is private, so this bind has to come after that
  // tmpfs; its greater depth takes care of it.
  if (plan.x && !plan.x->socket.empty()) {
    mounts.push_back({plan.x->socket, false, {"--ro-bind", plan.x->socket, plan.x->socket}});
  }
  if (plan.x && !plan.x->cookies.empty()) {
    // --perms applies to the operation right after it, so the two must stay together. bubblewrap
    // reads the cookies from the descriptor, and the caller has to have it open under that number.
    mounts.push_back({kSandboxAuthority,
                      false,
                      {"--perms", "0400", "--ro-bind-data", std::to_string(kSandboxCookieFd),
                       kSandboxAuthority}});
  }
}

void AddOwnFileMounts(const SandboxPlan& plan, std::vector<Mount>& mounts) {
  for (const std::string& file : plan.own_files) {
    // The source is resolved but the target is not: a program found as /home/a/bin/tool, a link to
    // /home/a/x/tool, appears inside as a file at the first path, the one AddProgram runs.
    mounts.push_back({file, false, {"--ro-bind", RealPath(file), file}});
  }
}

// The guard first, when there is one: it restricts itself, then runs the program.
void AddProgram(const SandboxPlan& plan, std::vector<std::string>& command) {
  if (!plan.exec_guard.empty()) {
    command.push_back(plan.exec_guard);
    for (const std::string& allowed : plan.exec_allowed) {
      command.emplace_back("--allow");
      command.push_back(allowed);
    }
    command.emplace_back("--");
  }
  command.push_back(plan.program_file.empty() ? plan.program : plan.program_file);
  command.insert(command.end(), plan.args.begin(), plan.args.end());
}

}  // namespace

// The order of the steps is part of the logic. The writable folder, the system folders and the
// home come first, because IsVisibleInSandbox depends on them; hidden paths come before denied
// executables, which need no cover inside a hidden folder; own files come last, when it is known
// what is no longer visible.
SandboxPlan PlanSandbox(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const SandboxRules& rules) {
  SandboxPlan plan;
  plan.program = program;
  plan.args = args;
  plan.writable_folder = RealPath(folder.empty() ? "." : folder);
  plan.network = rules.network;
  PlanSystemFolders(plan);
  std::string home = Getenv("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      home = entry->pw_dir;
    }
  }
  plan.home = home.empty() ? "" : RealPath(home);
  plan.path = Getenv("PATH");
  if (plan.path.empty()) plan.path = kDefaultPath;

  const std::string runtime = Getenv("XDG_RUNTIME_DIR");
  // The usual /run/user/1000 is already covered by the private /run, so only a runtime folder that
  // would still show gets an entry.
  if (!runtime.empty() && Exists(runtime) && IsVisibleInSandbox(plan, runtime)) {
    plan.hidden_folders.push_back(RealPath(runtime));
  }
  std::vector<std::string> sockets = UnixSocketsOfAddress(Getenv("DBUS_SESSION_BUS_ADDRESS"));
  const std::vector<std::string> system = UnixSocketsOfAddress(Getenv("DBUS_SYSTEM_BUS_ADDRESS"));
  sockets.insert(sockets.end(), system.begin(), system.end());
  // Where /var/run links to /run, this resolves to a private place and is dropped below as not
  // visible.
  sockets.emplace_back("/var/run/dbus/system_bus_socket");
  for (const std::string& socket : sockets) {
    const std::string real = RealPath(socket);
    if (!Exists(real) || !IsVisibleInSandbox(plan, real)) continue;
    if (std::find(plan.hidden_sockets.begin(), plan.hidden_sockets.end(), real) ==
        plan.hidden_sockets.end()) {
      plan.hidden_sockets.push_back(real);
    }
  }

  const std::string display = Getenv("DISPLAY");
  std::string authority = Getenv("XAUTHORITY");
  if (authority.empty() && !home.empty()) authority = home + "/.Xauthority";
  char hostname[256] = {};
  // The buffer starts zeroed and its last byte is withheld, so the name stays terminated even when
  // it is cut short.
  gethostname(hostname, sizeof hostname - 1);
  plan.x = FindXDisplayAccess(display, authority, hostname);
  // bubblewrap would fail on a missing bind source. Only the socket is dropped; plan.x stays set,
  // so DISPLAY is still passed on.
  if (plan.x && !plan.x->socket.empty() && !Exists(plan.x->socket)) plan.x->socket.clear();

  plan.accessibility_socket = FindAccessibilityBusSocket().value_or("");

  if (plan.network) {
    const std::string resolver = RealPath("/etc/resolv.conf");
    // /etc is bound, but a resolv.conf that links into /run, as with systemd-resolved, would point
    // into the emptied folder. The target is then bound back at its own path.
    if (IsInside(resolver, "/run") && Exists(resolver)) plan.resolver_file = resolver;
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const size_t equals = variable.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = variable.substr(0, equals);
    if (name == "LANG" || name.rfind("LC_", 0) == 0)
      plan.locale[name] = variable.substr(equals + 1);
  }

  const std::string found = FindExecutable(program, plan.path);
  // Only a relative result is resolved. An absolute one keeps its name even if it is a link, since
  // programs may act on the name they are started by.
  if (!found.empty()) plan.program_file = found[0] == '/' ? found : RealPath(found);
  PlanHiddenPaths(plan, rules.hidden_paths);
  std::vector<std::string> denied(std::begin(kAlwaysDeniedExecutables),
                                  std::end(kAlwaysDeniedExecutables));
  denied.insert(denied.end(), rules.denied_executables.begin(), rules.denied_executables.end());
  PlanDeniedExecutables(plan, denied);
  // A program or guard in the home, for example, would vanish under the tmpfs and needs a bind of
  // its own.
  for (const std::string& file : {plan.program_file, rules.exec_guard}) {
    if (!file.empty() && !IsVisibleInSandbox(plan, file)) AddOnce(plan.own_files, file);
  }
  PlanExecGuard(plan, rules.exec_guard);
  return plan;
}

// bubblewrap carries out file system operations in the order of its arguments, so /dev and /proc
// come first, then the sorted mounts. The "--" ends its options; what follows is the guard or the
// program.
std::vector<std::string> SandboxCommand(const SandboxPlan& plan) {
  std::vector<std::string> command = {kBubblewrapPath, "--die-with-parent", "--new-session",
                                      "--cap-drop", "ALL"};
  for (const std::string& arg : BubblewrapNamespaceArgs(plan.network)) command.push_back(arg);
  for (const char* arg : {"--dev", "/dev", "--proc", "/proc"}) command.emplace_back(arg);

  std::vector<Mount> mounts;
  AddSystemMounts(plan, mounts);
  AddPrivateMounts(plan, mounts);
  AddHiddenMounts(plan, mounts);
  AddDisplayMounts(plan, mounts);
  AddOwnFileMounts(plan, mounts);
  mounts.push_back(
      {plan.writable_folder, false, {"--bind", plan.writable_folder, plan.writable_folder}});
  if (!plan.accessibility_socket.empty()) {
    const std::string& socket = plan.accessibility_socket;
    mounts.push_back({socket, false, {"--bind", socket, socket}});
  }
  if (!plan.resolver_file.empty()) {
    mounts.push_back(
        {plan.resolver_file, false, {"--ro-bind", plan.resolver_file, plan.resolver_file}});
  }
  // A mount covers what an earlier one put below it, so outer places go first.
  std::stable_sort(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) {
    // With home /home/a and writable folder /home/a/dl, the tmpfs (depth 2) precedes the bind
    // (depth 3), so the folder shows in an empty home. If the two are the same path, the depths
    // tie and the hiding tmpfs still goes first, leaving the bind on top. The stable sort keeps
    // remaining ties in the order they were added.
    if (Depth(a.target) != Depth(b.target)) return Depth(a.target) < Depth(b.target);
    return a.hides && !b.hides;
  });
  for (const Mount& mount : mounts)
    command.insert(command.end(), mount.args.begin(), mount.args.end());

  for (const std::string& arg : std::vector<std::string>{
           "--chdir", plan.writable_folder, "--info-fd", std::to_string(kSandboxInfoFd), "--"}) {
    command.push_back(arg);
  }
  AddProgram(plan, command);
  return command;
}

std::vector<std::string> SandboxEnvironment(const SandboxPlan& plan) {
  std::vector<std::string> environment = {"PATH=" + plan.path};
  if (!plan.home.empty()) environment.push_back("HOME=" + plan.home);
  if (plan.x) {
    environment.push_back("DISPLAY=" + plan.x->display);
    // XAUTHORITY names the copy inside, not the user's file, and is set under the same condition
    // as the mount in AddDisplayMounts.
    if (!plan.x->cookies.empty())
      environment.push_back(std::string("XAUTHORITY=") + kSandboxAuthority);
  }
  if (!plan.accessibility_socket.empty()) {
    environment.push_back("AT_SPI_BUS_ADDRESS=unix:path=" + plan.accessibility_socket);
  }
  for (const auto& [name, value] : plan.locale) {
    std::string entry = name;
    entry.append("=").append(value);
    environment.push_back(std::move(entry));
  }
  return environment;
}

// The writable folder is tested first and so wins over private places, which lets a download
// folder inside the hidden home count as visible. Own files are compared in both forms because the
// plan stores them unresolved. Single files covered by hidden_files or denied_files are not
// considered here.
bool IsVisibleInSandbox(const SandboxPlan& plan, const std::string& path) {
  const std::string real = RealPath(path);
  if (IsInside(real, plan.writable_folder)) return true;
  if (Contains(plan.own_files, path) || Contains(plan.own_files, real)) return true;
  return IsInSystemFolder(plan, real) && !IsPrivate(plan, real);
}

std::optional<SandboxInfo> ParseSandboxInfo(const std::string& json) {
  // Finds a key by text search rather than by parsing the JSON: the quotes make it match the whole
  // key, then the digits after the next colon are read. {"child-pid": 4711} gives 4711; a missing
  // key, a quoted value or a negative number gives nothing.
  const auto number = [&json](const char* key) -> std::optional<uint64_t> {
    const size_t at = json.find(std::string("\"") + key + "\"");
    if (at == std::string::npos) return std::nullopt;
    size_t pos = json.find(':', at);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\n' || json[pos] == '\t')) ++pos;
    if (pos >= json.size() || json[pos] < '0' || json[pos] > '9') return std::nullopt;
    return std::strtoull(json.c_str() + pos, nullptr, 10);
  };
  const std::optional<uint64_t> child = number("child-pid");
  if (!child || *child == 0) return std::nullopt;
  SandboxInfo info;
  info.child_pid = static_cast<pid_t>(*child);
  // The namespace is optional, unlike the child's pid; 0 makes FindNamespaceProcesses return an
  // empty map.
  info.pid_namespace = number("pid-namespace").value_or(0);
  return info;
}

std::map<long, long> FindNamespaceProcesses(uint64_t pid_namespace) {
  std::map<long, long> processes;
  if (pid_namespace == 0) return processes;
  const std::string wanted = "pid:[" + std::to_string(pid_namespace) + "]";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not processes: "self" parses as 0, and a name with anything after its
    // digits leaves end short of the terminator.
    if (pid <= 0 || *end != '\0') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    char link[64] = {};
    const ssize_t n = readlink((base + "/ns/pid").c_str(), link, sizeof link - 1);
    // readlink fails for a process that has ended meanwhile or that we may not inspect; it is left
    // out. The link reads like "pid:[4026531836]", which fits the buffer easily.
    if (n <= 0 || wanted != std::string(link, static_cast<size_t>(n))) continue;
    // "NSpid:\t4711\t2": the number in each namespace, ours first, its own last.
    std::ifstream status(base + "/status");
    std::string line;
    // Stays the outer number if the status file cannot be read or has no NSpid line.
    long inner = pid;
    while (std::getline(status, line)) {
      if (line.rfind("NSpid:", 0) != 0) continue;
      // Drops the six characters of "NSpid:". Each number read then overwrites the one before, so
      // 4711 and 2 leave 2.
      std::istringstream fields(line.substr(6));
      long value = 0;
      while (fields >> value) inner = value;
      break;
    }
    processes[pid] = inner;
  }
  closedir(proc);
  return processes;
}

}  // namespace opl
