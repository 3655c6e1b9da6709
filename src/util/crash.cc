#include "util/crash.h"

#include <execinfo.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace opl {
namespace {

using SignalHandler = void (*)(int);

// Written only while installing during start-up; read by the handlers.
std::map<int, SignalHandler>& PreviousHandlers() {
  static auto* handlers = new std::map<int, SignalHandler>();
  return *handlers;
}

// The fixed address every trace ends with, so frames can be related to the
// executable's load address.
__attribute__((noinline)) void ReferenceFunction() { asm volatile(""); }

[[noreturn]] void OnCrashSignal(int signal_number) {
  if (signal_number != 0) std::fprintf(stderr, "Error: signal %d:\n", signal_number);
  WriteStackTrace();
  const auto& previous = PreviousHandlers();
  const auto it = previous.find(signal_number);
  if (it != previous.end()) {
    std::fprintf(stderr, "Calling previous signal handler\n");
    std::fflush(stderr);
    it->second(signal_number);
  }
  std::fflush(stderr);
  std::exit(-1);
}

}  // namespace

void InstallCrashHandlers() {
  for (const int signal_number : {SIGSEGV, SIGILL, SIGABRT}) {
    const SignalHandler old = std::signal(signal_number, &OnCrashSignal);
    if (old != SIG_DFL && old != SIG_IGN && old != SIG_ERR && old != &OnCrashSignal) {
      PreviousHandlers()[signal_number] = old;
    }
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
