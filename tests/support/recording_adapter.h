// RecordingAdapter: an Adapter for tests of the policy engine. It logs every
// call with its arguments and the calling thread, and answers from a script:
// handles and process identifiers it hands out, failures to inject, a small
// in-memory file system behind the file calls, and a clock that only moves when the
// test says so.
//
// The clock: GetTime reads a counter that only Advance moves; Sleep returns at
// once. The timers of StartTimer run inside Advance, on the test's thread, each
// at its time in order, so the Processor's timers are driven without any real
// waiting.
//
// Threads: every member may be called from any thread (BringAppToTop arrives
// from the Processor's raising worker; WaitForCount waits for it); one mutex
// guards the record, the script and the clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logic/adapter.h"

namespace opl::testing {

class RecordingAdapter : public Adapter {
 public:
  struct Call {
    std::string name;
    std::vector<std::string> args;
    std::thread::id thread;
  };

  RecordingAdapter();
  ~RecordingAdapter() override;

  // --- Adapter ---
  Error Init() override;
  void Finalize() override;
  Result<ViewId> CreateView(const std::string& url, const ViewOptions& options) override;
  void CloseView(ViewId view) override;
  void ReloadView(ViewId view) override;
  int64_t GetTime() override;
  void Sleep(int64_t ns) override;
  bool FileExists(const std::string& path) override;
  Error RenameFile(const std::string& from, const std::string& to) override;
  Error RemoveFile(const std::string& path) override;
  void ShowMessageBox(const std::string& text) override;
  Result<long> OpenApp(const std::string& program, const std::vector<std::string>& args) override;
  Error BringAppToTop(long pid) override;
  Error CloseApp(long pid) override;
  void ToggleLoading(bool on) override;
  int GetScreenWidth() override;
  int GetScreenHeight() override;
  TimerId StartTimer(int64_t delay, std::function<void()> work) override;
  void CancelTimer(TimerId timer) override;
  Error AskAppToClose(long pid) override;

  // --- Script ---
  void SetInitError(Error error);
  // The n-th CreateView (counting from 1) fails with this error.
  void FailCreateView(int nth, Error error);
  // Runs inside CreateView, after the call is recorded (for re-entry checks).
  void SetCreateViewHook(std::function<void()> hook);
  // Runs inside BringAppToTop, after the call is recorded (a slow desktop).
  void SetBringAppToTopHook(std::function<void()> hook);
  void SetScreenSize(int width, int height);
  // OpenApp of this program fails with kFailedToOpenApp.
  void FailOpenApp(const std::string& program);
  void FailCloseApp(long pid);
  void FailBringAppToTop(long pid);
  // AskAppToClose of this program fails (it shows no window to ask).
  void FailAskAppToClose(long pid);
  // The next RenameFile fails.
  void FailNextRename();
  // The in-memory file system behind FileExists, RenameFile and RemoveFile.
  void AddFile(const std::string& path);
  bool HasFile(const std::string& path) const;
  std::set<std::string> Files() const;

  // --- Record ---
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(const std::string& name) const;
  // Names of the calls in order, leaving out the clock (GetTime, Sleep and the timers).
  std::vector<std::string> Names() const;
  // Arguments of each call of that name, joined with ", ".
  std::vector<std::string> Args(const std::string& name) const;
  size_t Count(const std::string& name) const;
  // Waits until at least count calls of that name were made (from another
  // thread); false after a deadline of 20 s.
  bool WaitForCount(const std::string& name, size_t count) const;
  void ClearCalls();
  // The handle given to the n-th created view (from 1) and its text in the record.
  ViewId View(int nth) const;
  std::string ViewName(ViewId view) const;
  std::vector<ViewOptions> CreatedOptions() const;

  // --- Clock ---
  int64_t Now() const;
  // Moves the clock forward by ns, running every timer that falls due on the
  // way at its time (a timer started by one that runs counts too).
  void Advance(int64_t ns);
  // Timers started and not yet run or cancelled.
  size_t PendingTimers() const;

 private:
  void Record(std::string name, std::vector<std::string> args = {});

  mutable std::mutex mutex_;
  mutable std::condition_variable called_;
  std::vector<Call> calls_;
  Error init_error_;
  std::map<int, Error> create_view_errors_;
  std::function<void()> create_view_hook_;
  std::function<void()> bring_to_top_hook_;
  int created_ = 0;
  std::vector<ViewId> views_;
  std::vector<ViewOptions> created_options_;
  int screen_width_ = 1000;
  int screen_height_ = 800;
  std::set<std::string> failing_programs_;
  std::set<long> failing_close_;
  std::set<long> failing_top_;
  std::set<long> failing_ask_;
  long next_pid_ = 100;
  bool fail_next_rename_ = false;
  std::set<std::string> files_;

  int64_t now_ = 1'000'000'000;
  TimerId next_timer_ = 1;
  // Due time and id (which keeps timers due at once in the order started).
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
};

}  // namespace opl::testing
