// An Adapter with no shell behind it, for running a Processor where nothing is
// shown (benchmarks, fuzzing): every window gets a new view (ids from 1), every
// file operation and program start succeeds without doing anything, programs
// are never started; the time is the real monotonic clock and Sleep sleeps;
// timers are taken and never run (nothing here waits for them).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "logic/adapter.h"

namespace opl::testing {

class NullAdapter : public Adapter {
 public:
  Error Init() override { return Error::Ok(); }
  void Finalize() override {}
  Result<ViewId> CreateView(const std::string&, const ViewOptions&) override {
    views_.push_back(ViewId{views_.size() + 1});
    return views_.back();
  }
  void CloseView(ViewId) override {}
  void ReloadView(ViewId) override {}
  int64_t GetTime() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Sleep(int64_t ns) override { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }
  // Every file exists, so a download goes on to its command's lookup.
  bool FileExists(const std::string&) override { return true; }
  Error RenameFile(const std::string&, const std::string&) override { return Error::Ok(); }
  Error RemoveFile(const std::string&) override { return Error::Ok(); }
  void ShowMessageBox(const std::string&) override {}
  Result<long> OpenApp(const std::string&, const std::vector<std::string>&) override { return 1L; }
  Error BringAppToTop(long) override { return Error::Ok(); }
  Error CloseApp(long) override { return Error::Ok(); }
  void ToggleLoading(bool) override {}
  int GetScreenWidth() override { return 1920; }
  int GetScreenHeight() override { return 1040; }
  TimerId StartTimer(int64_t, std::function<void()>) override { return ++timers_; }
  void CancelTimer(TimerId) override {}
  Error AskAppToClose(long) override { return Error::Ok(); }

  // The views handed out, in order.
  const std::vector<ViewId>& views() const { return views_; }

 private:
  std::vector<ViewId> views_;
  TimerId timers_ = 0;
};

}  // namespace opl::testing
