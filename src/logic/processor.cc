// Placeholder until the policy engine lands.
#include "logic/processor.h"

namespace opl {
Processor::~Processor() = default;
}  // namespace opl
