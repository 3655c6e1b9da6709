// Engine lifetime. Placeholder until the WebKitGTK shell lands.
#include "app.h"

namespace opl {

Error LoadEngine() { return Error(Error::kOk); }

void ShutdownEngine() {}

}  // namespace opl
