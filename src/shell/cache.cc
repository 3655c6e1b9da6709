// The cache folder and its clean-up at exit.
#include "shell/cache.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wx/utils.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "shell/end_signals.h"
#include "shell/session_lock.h"
#include "util/clock.h"
#include "util/log.h"

namespace opl {

namespace {

// How long the helper waits for the engine's network process to end.
constexpr int kEngineEndWaitMs = 10'000;
// How long the helper tries to take the session lock as this process ends.
constexpr int kLockTries = 100;
constexpr int64_t kLockRetry = 20'000'000;

// One pass over the folder: removes everything but "Local Storage" (unless
// told otherwise); returns the names it could not remove.
std::set<std::string> RemoveEntries(const std::filesystem::path& cache,
                                    CacheKeeps keeps = CacheKeeps::kLocalStorage) {
  std::set<std::string> failed;
  std::error_code error;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(cache, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    if (keeps == CacheKeeps::kLocalStorage && name == kLocalStorageEntry) continue;
    std::error_code remove_error;
    // remove_all does not follow symbolic links out of the folder.
    std::filesystem::remove_all(entry, remove_error);
    if (remove_error) failed.insert(name);
  }
  return failed;
}

// The engine's network process, a child of this process; 0 when none runs.
pid_t FindNetworkProcess() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream children(it->path() / "children");
    for (pid_t child; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("WebKitNetwork", 0) == 0) return child;
    }
  }
  return 0;
}

}  // namespace

std::string CachePath(const char* entry) {
  wxFileName dir = GetCacheDir();
  if (entry != nullptr) dir.AppendDir(entry);
  return dir.GetPath().utf8_string();
}

wxFileName GetCacheDir() {
  // Per user, never the shared /tmp, where another user could plant the folder.
  wxString base;
  if (!wxGetEnv("XDG_CACHE_HOME", &base) || base.empty() || !wxIsAbsolutePath(base)) {
    base = wxGetHomeDir() + "/.cache";
  }
  wxFileName dir = wxFileName::DirName(base);
  dir.AppendDir("orvanta-pallock-cache");
  return dir;
}

void CleanCache(CacheKeeps keeps) {
  const std::filesystem::path cache = CachePath();
  std::set<std::string> failed;
  for (int pass = 0; pass < 3; ++pass) {
    failed = RemoveEntries(cache, keeps);
    if (failed.empty()) break;
    SleepNanos(1'000'000'000);
  }
  for (const std::string& name : failed)
    LogWarning("failed to remove cache entry '%s'", name.c_str());
}

// The engine's network process writes the last local storage, and with it
// bookkeeping of its own into the folder ("data/storage/..."), only when it
// sees this process end, after CleanCache has run. It cannot be ended first
// without losing what a page stored just before the end. So a helper process,
// made here and outliving this one, waits for it to end and cleans once more.
// The helper holds nothing of this process open (the network process would
// otherwise not see it end), runs in a session of its own (whoever ends this
// process's group does not end it), logs nothing and gives up after 10 s.
// It takes the session lock once this process has let go of it, so that a
// session started meanwhile waits for it, and cleans nothing when such a
// session took the lock first: the folder is that session's then.
void CleanCacheAfterEngine() {
  const pid_t network = FindNetworkProcess();
  if (network == 0) return;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, network, 0));
  if (pidfd < 0) return;
  const std::filesystem::path cache = CachePath();
  const std::string lock_path = SessionLockPath();
  const pid_t helper = fork();
  if (helper != 0) {  // this process, whether the fork worked or not
    close(pidfd);
    return;
  }
  setsid();
  DefaultEndSignals();
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2 && null >= 0; ++fd) dup2(null, fd);
  dup2(pidfd, 3);
  close_range(4, ~0U, 0);
  const int lock = open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  bool locked = false;
  for (int tries = 0; lock >= 0 && !locked && tries < kLockTries; ++tries) {
    locked = flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (!locked) SleepNanos(kLockRetry);
  }
  pollfd end{3, POLLIN, 0};
  while (poll(&end, 1, kEngineEndWaitMs) < 0 && errno == EINTR) {
  }
  if (locked) (void)RemoveEntries(cache);
  _exit(0);
}

}  // namespace opl
