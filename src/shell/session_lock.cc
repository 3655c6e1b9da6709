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

bool UsableRuntimeDir(const char* dir) {
  if (dir == nullptr || dir[0] != '/') return false;
  struct stat info {};
  return stat(dir, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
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

std::string SessionLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (UsableRuntimeDir(runtime)) return std::string(runtime) + "/" + kLockName;
  // Beside the cache folder, not in it: the clean-up empties the folder.
  const std::filesystem::path cache = GetCacheDir().GetPath().utf8_string();
  return (cache.parent_path() / kLockName).string();
}

Error SessionLock::Acquire(SessionLock& lock) {
  const std::string path = SessionLockPath();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Error(Error::kSessionAlreadyRunning,
                 "cannot open the lock " + path + ": " + std::strerror(errno));
  }
  const int64_t deadline = MonotonicNanos() + kEndingSessionWait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      close(fd);
      return Error(Error::kSessionAlreadyRunning,
                   "cannot lock " + path + ": " + std::strerror(error));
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
