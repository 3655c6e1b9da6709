// The permitted programs of the toolbar's buttons. Each runs once at a time:
// the first press starts it through the Adapter, confined exactly like a
// download's program; a press while it runs raises its windows. The
// Processor keeps it on top with keepAppOnTop and ends it with the session.
//
// Threads: user-interface thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"

namespace opl {

class Processor;
class SessionEnd;

class ToolbarPrograms {
 public:
  // All of them outlive this object.
  ToolbarPrograms(const std::vector<ToolbarProgram>& programs, Adapter& adapter,
                  Processor& processor, const SessionEnd& session_end);

  // The candidate pressed the button of the program at index.
  void Open(size_t index);
  // A program of the Adapter's has ended (perhaps not one of these).
  void OnExited(long pid);

 private:
  const std::vector<ToolbarProgram>& programs_;
  Adapter& adapter_;
  Processor& processor_;
  const SessionEnd& session_end_;
  std::vector<long> running_;  // the id of each program's run; 0: not running
};

}  // namespace opl
