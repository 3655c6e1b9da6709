// Placeholder until the X11 implementation lands.
#include "platform/other_windows.h"

namespace opl {
Error BringProcessWindowsToTop(long pid) {
  return Error(Error::kFailedToBringAppToTop, StringFormat("failed to find main window for PID %ld", pid));
}
}  // namespace opl
