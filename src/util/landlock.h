// Landlock, the kernel's sandbox for unprivileged processes, used for one rule
// only: what a process may execute. Reentrant.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace opl {

// "" when the kernel enforces Landlock, otherwise why not ("Landlock is not
// enabled in this kernel", ...).
std::string FindLandlockProblem();

// From here on this process and whatever it starts may execute only the files
// below the allowed folders and the allowed files themselves; every other exec
// fails with EACCES. Reading and writing stay as they are. Irrevocable.
Error RestrictExecution(const std::vector<std::string>& allowed);

}  // namespace opl
