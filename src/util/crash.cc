// The crash handler runs after anything may have gone wrong: a corrupted heap,
// a lock of the allocator or of stdio held by the thread that crashed. So it
// uses only async-signal-safe calls: the texts are fixed or formatted into
// buffers on its (alternate) stack, written with write(2), and the process
// ends with _exit. backtrace() is not on the POSIX list, but its one unsafe
// step, loading the unwinder, happens at installation.
#include "util/crash.h"

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "util/log.h"

namespace opl {
namespace {

constexpr int kMaxFrames = 128;

// Per signal, the foreign handler found in place when ours was installed.
// Written only while installing during start-up; read by the handlers.
struct Previous {
  bool present = false;
  struct sigaction action {};
};
Previous g_previous[NSIG];

// Room for the report itself (the trace, a foreign handler) when the thread's
// own stack is exhausted.
constexpr size_t kAlternateStackSize = 256 * 1024;

// The fixed address every trace ends with, so frames can be related to the
// executable's load address.
__attribute__((noinline)) void ReferenceFunction() { asm volatile(""); }

// A small text buffer on the caller's stack, filled without allocating.
class Line {
 public:
  void Add(const char* text) {
    while (*text != '\0' && length_ < sizeof(text_)) text_[length_++] = *text++;
  }
  void AddHex(unsigned long long value) {
    char digits[16];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    while (count > 0 && length_ < sizeof(text_)) text_[length_++] = digits[--count];
  }
  void AddDecimal(int value) {
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : value;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) Add("-");
    while (count > 0 && length_ < sizeof(text_)) text_[length_++] = digits[--count];
  }
  // All of it in one write where the pipe allows, so that lines of two threads
  // crashing at once do not interleave within a line.
  void Write() const {
    size_t done = 0;
    while (done < length_) {
      const ssize_t written = write(STDERR_FILENO, text_ + done, length_ - done);
      if (written <= 0) return;
      done += static_cast<size_t>(written);
    }
  }

 private:
  char text_[kMaxFrames * 18 + 64];
  size_t length_ = 0;
};

void WriteText(const char* text) {
  Line line;
  line.Add(text);
  line.Write();
}

[[noreturn]] void OnCrashSignal(int signal_number, siginfo_t* info, void* context) {
  // The journal's crash entry, prepared at start-up, carries the same line; it
  // goes to stderr only when no journal took it.
  if (signal_number != 0 && !g_logger.SendCrashEntry(signal_number)) {
    Line line;
    line.Add("Error: signal ");
    line.AddDecimal(signal_number);
    line.Add(":\n");
    line.Write();
  }
  WriteStackTrace();
  if (signal_number > 0 && signal_number < NSIG && g_previous[signal_number].present) {
    const struct sigaction& previous = g_previous[signal_number].action;
    WriteText("Calling previous signal handler\n");
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal_number, info, context);
    } else {
      previous.sa_handler(signal_number);
    }
  }
  _exit(255);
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
  // first time inside a handler (it allocates).
  void* warm_up[1];
  backtrace(warm_up, 1);
  EnsureAlternateStack();

  struct sigaction action {};
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGTRAP}) {
    struct sigaction old {};
    if (sigaction(signal_number, &action, &old) != 0) continue;
    if (IsForeign(old)) g_previous[signal_number] = {true, old};
  }
}

void WriteStackTrace() {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  Line line;
  line.Add("Stacktrace: ");
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<unsigned long long>(frames[i]);
    if (address != 0) {
      line.AddHex(address);
      line.Add(",");
    } else {
      line.Add("\"{}\",");
    }
  }
  line.AddHex(reinterpret_cast<unsigned long long>(&ReferenceFunction));
  line.Add("\n");
  line.Write();
}

}  // namespace opl
