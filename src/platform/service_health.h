// ServiceHealth: keeps the log quiet about a desktop service that stays missing
// or failing. The toolbar reads its services every few seconds for hours; a
// machine without a sound server would otherwise log the same failure on every
// refresh. The first failure of a spell is logged (at the level given), later
// ones are not; a call that works after a spell logs the recovery once, so the
// log reads "gone, back, gone" and nothing in between.
//
// Threads: any; the state is guarded by its own mutex, which is never held
// while logging.
#pragma once

#include <mutex>
#include <string>

#include "util/log.h"

namespace opl {

class ServiceHealth {
 public:
  // recovered: the info line logged when a call works again after failures.
  ServiceHealth(Logger::Level failure_level, std::string recovered)
      : failure_level_(failure_level), recovered_(std::move(recovered)) {}

  // A call failed at step with code; logs "step: code" when this starts a spell.
  void Failed(const char* step, unsigned long code);
  // A call worked; logs the recovery when this ends a spell.
  void Worked();

 private:
  const Logger::Level failure_level_;
  const std::string recovered_;
  std::mutex mutex_;
  bool failing_ = false;
};

}  // namespace opl
