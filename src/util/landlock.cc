/*
 * Limits which files can be executed by building a Landlock ruleset, adding one rule per allowed
 * path and then enforcing it. Nothing is restricted until that last step, so an earlier error
 * return leaves the caller as it was.
 */
#include "util/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace opl {
namespace {

// glibc has no wrappers for these.
int CreateRuleset(const landlock_ruleset_attr* attributes, size_t size, uint32_t flags) {
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, attributes, size, flags));
}

int AddRule(int ruleset, const landlock_path_beneath_attr& rule) {
  return static_cast<int>(
      syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0));
}

int RestrictSelf(int ruleset) {
  return static_cast<int>(syscall(SYS_landlock_restrict_self, ruleset, 0));
}

// Owns one descriptor; copying is deleted so that it is not closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string FindLandlockProblem() {
  // With the version flag the call creates no ruleset and returns the ABI number, so there is no
  // descriptor to close.
  const int abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi >= 1) return "";
  if (errno == ENOSYS) return "this kernel has no Landlock";
  if (errno == EOPNOTSUPP) return "Landlock is not enabled in this kernel";
  return std::string("Landlock: ") + std::strerror(errno);
}

Error RestrictExecution(const std::vector<std::string>& allowed) {
  landlock_ruleset_attr attributes{};
  // Only rights named here are denied by default; an empty allowed list therefore blocks every
  // exec.
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE;
  const Fd ruleset(CreateRuleset(&attributes, sizeof attributes, 0));
  if (ruleset.get() < 0) {
    return Error(Error::kFailedToOpenApp, std::string("Landlock: ") + std::strerror(errno));
  }
  for (const std::string& path : allowed) {
    // O_PATH suffices to name the place and needs no read permission on it.
    const Fd place(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (place.get() < 0) continue;  // what is not there cannot be executed anyway
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_EXECUTE;
    rule.parent_fd = place.get();
    if (AddRule(ruleset.get(), rule) != 0) {
      return Error(Error::kFailedToOpenApp,
                   "Landlock rule for " + path + ": " + std::strerror(errno));
    }
  }
  // Without no_new_privs the kernel refuses the ruleset from an unprivileged caller, hence this
  // order; the flag stays set even if RestrictSelf fails.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || RestrictSelf(ruleset.get()) != 0) {
    return Error(Error::kFailedToOpenApp, std::string("Landlock: ") + std::strerror(errno));
  }
  return Error::Ok();
}

}  // namespace opl
