// ThreadChecker: for a class whose methods belong to one thread. It remembers
// the thread that made it; each such method opens with
// OPL_CHECK_THREAD(checker_, "Class"), and a call from any other thread ends
// the process with a fatal report naming the class, the file and the line.
// The check runs in every build: a contract that only debug builds check
// protects nobody in the field.
#pragma once

#include <thread>

#include "util/error.h"

namespace opl {

class ThreadChecker {
 public:
  ThreadChecker() : owner_(std::this_thread::get_id()) {}

  bool IsCurrent() const { return std::this_thread::get_id() == owner_; }

 private:
  const std::thread::id owner_;
};

}  // namespace opl

#define OPL_CHECK_THREAD(checker, owner) \
  OPL_CHECK_MSG((checker).IsCurrent(), owner " called off its thread")
