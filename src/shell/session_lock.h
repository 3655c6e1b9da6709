// One session per account: a second start while a session runs must not touch
// the running one's cache (its pages' IndexedDB included) or run a second
// engine on the same data folder. The lock is an exclusive flock on a file
// beside the cache folder (in $XDG_RUNTIME_DIR only when that folder cannot be
// written), holding the pid of the session that took it.
//
// Threads: taken in main, before any other thread starts.
#pragma once

#include <string>

#include "util/error.h"

namespace opl {

class SessionLock {
 public:
  // Takes the lock. A session that runs gives kSessionAlreadyRunning naming its
  // pid; one that has ended but whose clean-up still holds the lock is waited
  // for (a few seconds at most). A folder where the lock cannot be made or
  // taken gives kSessionLockFolderUnusable naming it. Nothing in the cache
  // folder is touched.
  static Error Acquire(SessionLock& lock);

  SessionLock() = default;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  // Releases the lock (the process's end does so too).
  ~SessionLock();

 private:
  int fd_ = -1;
};

// Where the lock file is; the cache clean-up helper that outlives the
// process takes the lock there again while it works.
std::string SessionLockPath();

}  // namespace opl
