/*
 * Starts a toolbar program or raises the one already running, using one pid slot per program. Open
 * fills the slot after a successful launch and OnExited sets it back to 0, so the next press
 * launches again; the Processor is told of starts and raises.
 */
#include "shell/toolbar_programs.h"

#include <algorithm>

#include "logic/processor.h"
#include "shell/session_end.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

ToolbarPrograms::ToolbarPrograms(const std::vector<ToolbarProgram>& programs, Adapter& adapter,
                                 Processor& processor, const SessionEnd& session_end)
    : programs_(programs),
      adapter_(adapter),
      processor_(processor),
      session_end_(session_end),
      running_(programs.size(), 0) {}

void ToolbarPrograms::Open(size_t index) {
  if (index >= programs_.size() || session_end_.IsEnding()) return;
  const ToolbarProgram& program = programs_[index];
  if (running_[index] != 0) {
    const long pid = running_[index];
    processor_.OnToolRaised(pid);
    const Error error = adapter_.BringAppToTop(pid);
    // A program that has not shown its window yet has nothing to raise.
    if (!error.ok())
      LogInfo("toolbar program '%s': %s", Printable(program.title).c_str(),
              ToString(error).c_str());
    return;
  }
  // The command must not be empty: its first element is the program, the rest are its arguments.
  const std::vector<std::string> args(program.command.begin() + 1, program.command.end());
  Result<long> pid = adapter_.OpenApp(program.command[0], args);
  // A failed launch leaves the slot at 0, so the next press tries again.
  if (!pid.ok()) {
    LogError("failed to launch '%s': %s", Printable(program.command[0]).c_str(),
             ToString(pid.error()).c_str());
    adapter_.ShowMessageBox(Tr("Failed to launch the third party application."));
    return;
  }
  running_[index] = pid.value();
  processor_.OnToolStarted(pid.value());
}

void ToolbarPrograms::OnExited(long pid) {
  // A pid that no slot holds changes nothing.
  std::replace(running_.begin(), running_.end(), pid, 0L);
}

}  // namespace opl
