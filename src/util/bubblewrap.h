// bubblewrap, the sandbox the programs for downloads run in: where it is, the
// namespaces it makes for them, and whether it can make them on this machine
// (some containers and hardened kernels allow no user namespaces). Reentrant.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace opl {

// A fixed path: a PATH entry the candidate controls must not choose the sandbox.
inline constexpr char kBubblewrapPath[] = "/usr/bin/bwrap";

// The namespace options of every confined program. The IPC namespace is its
// own too: nothing of the browser's System V shared memory is reachable, and a
// program on an untrusted X connection gets no MIT-SHM to share pictures
// through anyway (X clients fall back to sending them over the socket).
std::vector<std::string> BubblewrapNamespaceArgs(bool network);

// Runs bubblewrap once with those namespaces around /bin/true; nullopt when it
// works, else why not ("cannot run /usr/bin/bwrap: No such file or directory",
// or the first line bubblewrap wrote). Takes a few milliseconds; waits at most
// 5 seconds.
std::optional<std::string> FindBubblewrapProblem(bool network);

}  // namespace opl
