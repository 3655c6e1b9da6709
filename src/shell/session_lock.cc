// The session lock (see session_lock.h).
#include "shell/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "shell/cache.h"
#include "util/clock.h"

namespace opl {

namespace {

constexpr char kLockName[] = "orvanta-pallock.lock";
// The clean-up helper of an ended session gives up after 10 s.
constexpr int64_t kEndingSessionWait = 15'000'000'000;
constexpr int64_t kRetryInterval = 100'000'000;

// A folder this account can make (or has) and write to.
bool Writable(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder;
  while (access(existing.c_str(), F_OK) != 0) {
    if (existing == existing.parent_path()) return false;
    existing = existing.parent_path();
  }
  return access(existing.c_str(), W_OK) == 0;
}

bool UsableRuntimeDir(const char* dir) {
  if (dir == nullptr || dir[0] != '/') return false;
  struct stat info {};
  return stat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         access(dir, W_OK) == 0;
}

// The pid the lock file names, 0 when it names none.
pid_t ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t length = pread(fd, text, sizeof(text) - 1, 0);
  if (length <= 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool IsAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

// Beside the cache folder, not in it (the clean-up empties the folder). The
// place must not depend on what the engine or a library creates while a
// session runs: XDG_RUNTIME_DIR, for one, may be made later by someone else,
// and a start that then chose it would not see the running session's lock.
// So it is only the way out for an account whose cache folder's parent
// cannot be written at all (a read-only home), which no session changes.
std::string SessionLockPath() {
  const std::filesystem::path beside_cache =
      std::filesystem::path(GetCacheDir().GetPath().utf8_string()).parent_path();
  if (Writable(beside_cache)) return (beside_cache / kLockName).string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (UsableRuntimeDir(runtime)) return std::string(runtime) + "/" + kLockName;
  return (beside_cache / kLockName).string();
}

Error SessionLock::Acquire(SessionLock& lock) {
  const std::string path = SessionLockPath();
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const auto unusable = [&folder](const std::string& why) {
    return Error(Error::kSessionLockFolderUnusable, folder.string() + ": " + why);
  };
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return unusable(made.message());
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return unusable(std::string("cannot open ") + kLockName + ": " + std::strerror(errno));
  const int64_t deadline = MonotonicNanos() + kEndingSessionWait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      close(fd);
      return unusable(std::string("cannot lock ") + kLockName + ": " + std::strerror(error));
    }
    const pid_t holder = ReadHolder(fd);
    if (IsAlive(holder) || MonotonicNanos() >= deadline) {
      close(fd);
      return Error(Error::kSessionAlreadyRunning,
                   holder > 0 ? StringFormat("pid %d", static_cast<int>(holder))
                              : std::string("lock held: ") + path);
    }
    // The session named has ended; its cache clean-up is finishing.
    SleepNanos(kRetryInterval);
  }
  // Without the pid the lock still holds; a second start then names none.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  lock.fd_ = fd;
  return Error::Ok();
}

SessionLock::~SessionLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace opl
