#include "util/crash.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// Under AddressSanitizer these tests need our handler to be the one in place
// for SIGSEGV (ASan's own would otherwise be found and called as a foreign
// handler, or report the overflow itself).
extern "C" const char* __asan_default_options() { return "handle_segv=0"; }

namespace opl {
namespace {

// Recursion without end that no optimiser can turn into a loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[depth % sizeof(frame)] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

void ForeignHandler(int signal_number) {
  std::fprintf(stderr, "foreign handler %d\n", signal_number);
}

const char kTrace[] = "Stacktrace: ([0-9a-f]+,)+[0-9a-f]+\n";

TEST(CrashDeathTest, AbortWritesSignalAndTraceAndExits255) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        std::abort();
      },
      ::testing::ExitedWithCode(255), std::string("^Error: signal 6:\n") + kTrace + "$");
}

TEST(CrashDeathTest, EveryCrashSignalIsReportedTheSameWay) {
  for (const int signal_number : {SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGTRAP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          InstallCrashHandlers();
          std::raise(signal_number);
        },
        ::testing::ExitedWithCode(255),
        "^Error: signal " + std::to_string(signal_number) + ":\n" + kTrace + "$");
  }
}

// A library's fatal error (GLib's g_error, which the engine uses) ends in a
// breakpoint trap.
TEST(CrashDeathTest, ALibrarysFatalErrorIsReportedLikeAnyCrash) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        g_error("the peer is gone");
      },
      ::testing::ExitedWithCode(255),
      std::string("the peer is gone\n.*Error: signal 5:\n") + kTrace + "$");
}

TEST(CrashDeathTest, AStackOverflowIsReportedLikeAnyCrash) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        std::exit(Recurse(0));
      },
      ::testing::ExitedWithCode(255), std::string("^Error: signal 11:\n") + kTrace + "$");
}

TEST(CrashDeathTest, AForeignHandlerInstalledInBetweenIsCalledAfterTheReport) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        std::signal(SIGILL, &ForeignHandler);
        InstallCrashHandlers();
        std::raise(SIGILL);
      },
      ::testing::ExitedWithCode(255),
      std::string("^Error: signal 4:\n") + kTrace +
          "Calling previous signal handler\nforeign handler 4\n$");
}

#ifndef __SANITIZE_ADDRESS__
// glibc reports this double free with its allocator's lock held: a handler that
// allocates (formatting into a string, stdio) would wait for that lock for ever.
TEST(CrashDeathTest, AbortWithTheAllocatorLockedIsReportedAndEnds) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        // Above the per-thread cache's sizes and below the mmap threshold, so
        // the second free reaches the arena under its lock.
        char* volatile block = static_cast<char*>(std::malloc(64 * 1024));
        char* volatile guard = static_cast<char*>(std::malloc(64));
        std::free(block);
        std::free(block);
        std::free(guard);
      },
      ::testing::ExitedWithCode(255), std::string("Error: signal 6:\n") + kTrace + "$");
}
#endif

TEST(CrashDeathTest, InstallingTwiceRemembersNothing) {
  EXPECT_EXIT(
      {
        InstallCrashHandlers();
        InstallCrashHandlers();
        std::abort();
      },
      ::testing::ExitedWithCode(255), std::string("^Error: signal 6:\n") + kTrace + "$");
}

}  // namespace
}  // namespace opl
