// The engine's network process is a child of this process; its pid file
// descriptor becomes readable when it ends, which the main loop watches.
#include "shell/network_process_watch.h"

#include <dirent.h>
#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "util/log.h"

namespace opl {

namespace {

// The kernel cuts a process's name to 15 characters.
constexpr char kNetworkProcessName[] = "WebKitNetworkPr";

std::string ReadSmallFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) return {};
  char text[512] = {};
  const size_t length = std::fread(text, 1, sizeof(text) - 1, file.get());
  return std::string(text, length);
}

// The parent's pid from /proc/PID/stat ("pid (name) state ppid ..."); the
// name may hold spaces and parentheses, so the fields start after the last ')'.
pid_t ParentOf(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  return static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

pid_t FindNetworkProcess() {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return 0;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    if (ReadSmallFile(base + "/comm").rfind(kNetworkProcessName, 0) != 0) continue;
    if (ParentOf(ReadSmallFile(base + "/stat")) == self) return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace

NetworkProcessWatch::NetworkProcessWatch(std::function<void()> on_end)
    : on_end_(std::move(on_end)) {}

NetworkProcessWatch::~NetworkProcessWatch() { Stop(); }

void NetworkProcessWatch::Stop() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
}

void NetworkProcessWatch::WatchCurrent() {
  const pid_t pid = FindNetworkProcess();
  if (pid == 0 || pid == pid_) return;
  Stop();
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    LogDebug("cannot watch the network process %d: %s", static_cast<int>(pid),
             std::strerror(errno));
    return;
  }
  pid_ = pid;
  pidfd_ = pidfd;
  source_ = g_unix_fd_add(pidfd_, G_IO_IN, OnEnded, this);
}

gboolean NetworkProcessWatch::OnEnded(gint, GIOCondition, gpointer self) {
  auto* watch = static_cast<NetworkProcessWatch*>(self);
  LogWarning("the engine's network process (pid %d) ended", static_cast<int>(watch->pid_));
  watch->source_ = 0;  // removed by returning G_SOURCE_REMOVE
  watch->Stop();
  watch->on_end_();
  return G_SOURCE_REMOVE;
}

}  // namespace opl
