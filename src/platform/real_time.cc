/*
 * Works from the outside in: first the resource limit, then the bounding and ambient sets that
 * decide what later programs can hold, and last the calling thread's own capability sets. Threads
 * created afterwards inherit the reduced sets, while threads that already run keep theirs.
 */
#include "platform/real_time.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "util/log.h"

namespace opl {

void GiveUpRealTimeScheduling() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != 0) {
    // rlim_max goes back as it was read, so only the soft limit moves, and lowering that needs no
    // privilege.
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0)
      LogDebug("the real-time priority limit stays: %s", std::strerror(errno));
  }
  // Only a privileged process holds CAP_SYS_NICE. Out of the bounding set, a
  // process that this one starts as root does not get it back at exec.
  if (prctl(PR_CAPBSET_READ, CAP_SYS_NICE, 0, 0, 0) == 1 &&
      prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0)
    LogDebug("CAP_SYS_NICE stays in the bounding set: %s", std::strerror(errno));
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  // Version 3 spreads the capabilities over two 32-bit words. CAP_SYS_NICE is 23, so word is 0 and
  // bit is 1 << 23.
  const int word = CAP_SYS_NICE / 32;
  const uint32_t bit = 1U << (CAP_SYS_NICE % 32);
  if (((data[word].effective | data[word].permitted | data[word].inheritable) & bit) == 0) return;
  data[word].effective &= ~bit;
  data[word].permitted &= ~bit;
  data[word].inheritable &= ~bit;
  if (syscall(SYS_capset, &header, data) != 0)
    LogDebug("CAP_SYS_NICE stays: %s", std::strerror(errno));
  else
    LogDebug("real-time scheduling given up: the engine's threads run at normal priority");
}

}  // namespace opl
