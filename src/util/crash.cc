#include "util/crash.h"

#include <execinfo.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "util/log.h"

namespace opl {
namespace {

// Written only while installing during start-up; read by the handlers.
std::map<int, struct sigaction>& PreviousHandlers() {
  static auto* handlers = new std::map<int, struct sigaction>();
  return *handlers;
}

// Room for the report itself (the trace, the formatting, a foreign handler) when
// the thread's own stack is exhausted.
constexpr size_t kAlternateStackSize = 256 * 1024;

// The fixed address every trace ends with, so frames can be related to the
// executable's load address.
__attribute__((noinline)) void ReferenceFunction() { asm volatile(""); }

[[noreturn]] void OnCrashSignal(int signal_number, siginfo_t* info, void* context) {
  // The journal's crash entry, prepared at start-up, carries the same line; it
  // goes to stderr only when no journal took it.
  if (signal_number != 0 && !g_logger.SendCrashEntry(signal_number)) {
    std::fprintf(stderr, "Error: signal %d:\n", signal_number);
  }
  WriteStackTrace();
  const auto& previous = PreviousHandlers();
  const auto it = previous.find(signal_number);
  if (it != previous.end()) {
    std::fprintf(stderr, "Calling previous signal handler\n");
    std::fflush(stderr);
    if ((it->second.sa_flags & SA_SIGINFO) != 0) {
      it->second.sa_sigaction(signal_number, info, context);
    } else {
      it->second.sa_handler(signal_number);
    }
  }
  std::fflush(stderr);
  std::exit(-1);
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &OnCrashSignal;
}

bool IsForeign(const struct sigaction& action) {
  if (IsOurs(action)) return false;
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// A stack overflow leaves no room to run a handler on the thread's own stack:
// the kernel could not deliver the signal and the process would die silently.
// The alternate stack is per thread; this gives one to the calling thread
// unless it has one already (a sanitizer's, or ours from an earlier call).
void EnsureAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return;
  if ((current.ss_flags & SS_DISABLE) == 0) return;
  stack_t fresh{};
  fresh.ss_sp = std::malloc(kAlternateStackSize);  // kept for the thread's lifetime
  if (fresh.ss_sp == nullptr) return;
  fresh.ss_size = kAlternateStackSize;
  if (sigaltstack(&fresh, nullptr) != 0) std::free(fresh.ss_sp);
}

}  // namespace

void InstallCrashHandlers() {
  // backtrace() loads its unwinder on first use, which must not happen for the
  // first time inside a handler on a small stack.
  void* warm_up[1];
  backtrace(warm_up, 1);
  EnsureAlternateStack();

  struct sigaction action {};
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGILL, SIGABRT}) {
    struct sigaction old {};
    if (sigaction(signal_number, &action, &old) != 0) continue;
    if (IsForeign(old)) PreviousHandlers()[signal_number] = old;
  }
}

void WriteStackTrace() {
  void* frames[128];
  const int count = backtrace(frames, 128);
  std::string text = "Stacktrace: ";
  char buffer[32];
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<unsigned long long>(frames[i]);
    if (address != 0) {
      std::snprintf(buffer, sizeof(buffer), "%llx,", address);
      text += buffer;
    } else {
      text += "\"{}\",";
    }
  }
  std::snprintf(buffer, sizeof(buffer), "%llx",
                reinterpret_cast<unsigned long long>(&ReferenceFunction));
  text += buffer;
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace opl
