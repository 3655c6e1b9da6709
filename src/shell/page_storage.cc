// The pages' storage across an unclean end (see page_storage.h).
#include "shell/page_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/cache.h"
#include "util/log.h"

namespace opl {

namespace {

constexpr char kMarkName[] = "session-running";

std::string MarkPath() { return CachePath() + "/" + kMarkName; }

// When the last session was last seen running; false when it left no mark.
bool ReadMarkTime(time_t& seen) {
  struct stat info {};
  if (lstat(MarkPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  seen = info.st_mtime;
  return true;
}

std::string LocalTime(time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[32] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void WriteMark() {
  const std::string path = MarkPath();
  std::error_code ignored;
  std::filesystem::create_directories(CachePath(), ignored);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    LogWarning("cannot write the session's mark %s: %s", path.c_str(), std::strerror(errno));
    return;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  (void)!write(fd, pid.data(), pid.size());
  close(fd);
}

}  // namespace

bool LastSessionEndedUncleanly() {
  time_t seen = 0;
  return ReadMarkTime(seen);
}

void PreparePageStorage(const Config& config) {
  const CacheKeeps keeps =
      config.keepLocalStorage ? CacheKeeps::kLocalStorage : CacheKeeps::kNothing;
  time_t seen = 0;
  if (!ReadMarkTime(seen)) {
    CleanCache(keeps);
    WriteMark();
    return;
  }
  const time_t now = std::time(nullptr);
  const int64_t window = static_cast<int64_t>(config.crashRecoveryMinutes) * 60;
  // A mark from the future (the clock was set back) counts as just seen.
  const int64_t age = now > seen ? static_cast<int64_t>(now - seen) : 0;
  if (window > 0 && age <= window) {
    // Everything stays, the engine's caches too: the exam comes back as the
    // session left it.
    LogInfo(LogEvent("storage-recovered"), "recovered page storage of the session that ended at %s",
            LocalTime(seen).c_str());
  } else {
    LogInfo(
        "removed page storage of the session that ended at %s without a clean exit%s",
        LocalTime(seen).c_str(),
        window > 0 ? " (longer ago than crashRecoveryMinutes)" : " (crashRecoveryMinutes is 0)");
    CleanCache(keeps);
  }
  WriteMark();
}

void RenewSessionMark() {
  // A mark the clean-up already took stays gone.
  if (utimensat(AT_FDCWD, MarkPath().c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno != ENOENT) {
    LogDebug("cannot renew the session's mark: %s", std::strerror(errno));
  }
}

}  // namespace opl
