/*
 * Logs calls first and works out their answers afterwards, so a call scripted to fail still shows
 * up in the record. Record takes and releases mutex_ by itself, and the adapter methods lock again
 * for the answer, because the mutex is not recursive. Hooks and timer callbacks are taken out
 * under the lock and run without it, which lets them call back into the adapter. The script
 * setters change the answers without leaving a trace in the log, and the queries return copies, so
 * a test can walk through a result while other threads keep logging.
 */
#include "support/recording_adapter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace opl::testing {
namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text;
}

// Only Names filters by this; Calls, Args, Count and WaitForCount still see the clock calls.
bool IsClock(const std::string& name) {
  return name == "GetTime" || name == "Sleep" || name == "StartTimer" || name == "CancelTimer";
}

}  // namespace

RecordingAdapter::RecordingAdapter() = default;
RecordingAdapter::~RecordingAdapter() = default;

// Must be called with mutex_ free, since it locks it. The thread id is taken here, so this has to
// run on the caller's own thread.
void RecordingAdapter::Record(std::string name, std::vector<std::string> args) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::move(name), std::move(args), std::this_thread::get_id()});
  }
  // Wakes all waiters, as they may be waiting for different names; each checks its own condition
  // again.
  called_.notify_all();
}

// --- Adapter ---

Error RecordingAdapter::Init() {
  Record("Init");
  std::lock_guard lock(mutex_);
  return init_error_;
}

void RecordingAdapter::Finalize() { Record("Finalize"); }

Result<ViewId> RecordingAdapter::CreateView(const std::string& url, const ViewOptions& options) {
  Record("CreateView", {url});
  std::function<void()> hook;
  int nth = 0;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied so that it can run unlocked. The number is fixed before it runs, so a
    // CreateView made from inside the hook gets the next one.
    hook = create_view_hook_;
    nth = ++created_;
    created_options_.push_back(options);
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  // Failed attempts use up a number too: with a failure set for 2, the first call yields 0xFFF00,
  // the second the error and the third 0xFFD00.
  const auto failure = create_view_errors_.find(nth);
  if (failure != create_view_errors_.end()) return failure->second;
  // Ids fall as views are created, so that the order of ids is the reverse of
  // the order of creation and a test can tell the two apart.
  const ViewId view{static_cast<uint64_t>(0x100000 - 0x100 * nth)};
  views_.resize(static_cast<size_t>(nth), ViewId{});
  views_[static_cast<size_t>(nth - 1)] = view;
  return view;
}

// ViewName locks and unlocks mutex_ while the arguments are built, before Record locks it.
void RecordingAdapter::CloseView(ViewId view) { Record("CloseView", {ViewName(view)}); }

void RecordingAdapter::ReloadView(ViewId view) { Record("ReloadView", {ViewName(view)}); }

int64_t RecordingAdapter::GetTime() {
  Record("GetTime");
  std::lock_guard lock(mutex_);
  return now_;
}

void RecordingAdapter::Sleep(int64_t ns) { Record("Sleep", {std::to_string(ns)}); }

Error RecordingAdapter::RenameFile(const std::string& from, const std::string& to) {
  Record("RenameFile", {from, to});
  std::lock_guard lock(mutex_);
  const Error missing(Error::kFailedToRenameFile, "No such file or directory (2)");
  // The injected failure comes before the file checks and is used up by this call, even if the
  // rename would have failed anyway. No failing path changes files_.
  if (fail_next_rename_) {
    fail_next_rename_ = false;
    return Error(Error::kFailedToRenameFile, "Permission denied (13)");
  }
  if (files_.count(from) == 0) return missing;
  if (files_.count(to) != 0) return Error(Error::kFailedToRenameFile, "File exists (17)");
  files_.erase(from);
  files_.insert(to);
  return Error::Ok();
}

void RecordingAdapter::ShowMessageBox(const std::string& text) { Record("ShowMessageBox", {text}); }

Result<long> RecordingAdapter::OpenApp(const std::string& program,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> recorded{program};
  recorded.insert(recorded.end(), args.begin(), args.end());
  Record("OpenApp", recorded);
  std::lock_guard lock(mutex_);
  // A failing program takes no process identifier: if the first start fails, the next successful
  // one still gets 100.
  if (failing_programs_.count(program) != 0) return Error(Error::kFailedToOpenApp);
  return next_pid_++;
}

Error RecordingAdapter::BringAppToTop(long pid) {
  Record("BringAppToTop", {std::to_string(pid)});
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = bring_to_top_hook_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  // Looked up after the hook has run, so a failure the hook itself sets for this pid already
  // applies to this call.
  if (failing_top_.count(pid) != 0) return Error(Error::kFailedToBringAppToTop, "no window");
  return Error::Ok();
}

Error RecordingAdapter::CloseApp(long pid) {
  Record("CloseApp", {std::to_string(pid)});
  std::lock_guard lock(mutex_);
  if (failing_close_.count(pid) != 0) return Error(Error::kFailedToCloseApp, "no such process");
  return Error::Ok();
}

void RecordingAdapter::ToggleLoading(bool on) { Record("ToggleLoading", {on ? "true" : "false"}); }

int RecordingAdapter::GetScreenWidth() {
  Record("GetScreenWidth");
  std::lock_guard lock(mutex_);
  return screen_width_;
}

int RecordingAdapter::GetScreenHeight() {
  Record("GetScreenHeight");
  std::lock_guard lock(mutex_);
  return screen_height_;
}

TimerId RecordingAdapter::StartTimer(int64_t delay, std::function<void()> work) {
  Record("StartTimer", {std::to_string(delay)});
  std::lock_guard lock(mutex_);
  const TimerId timer = next_timer_++;
  // A negative delay counts as zero. Such a timer does not run here but in the next Advance, even
  // Advance(0).
  timers_.emplace(std::make_pair(now_ + std::max<int64_t>(delay, 0), timer), std::move(work));
  return timer;
}

void RecordingAdapter::CancelTimer(TimerId timer) {
  // Timer ids start at 1, so 0 stands for no timer and is not even logged.
  if (timer == 0) return;
  Record("CancelTimer", {std::to_string(timer)});
  std::lock_guard lock(mutex_);
  // The map is ordered by due time first, so finding an id takes a scan. A timer that has already
  // run is not found, and the call is only logged.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == timer) {
      timers_.erase(it);
      return;
    }
  }
}

Error RecordingAdapter::AskAppToClose(long pid) {
  Record("AskAppToClose", {std::to_string(pid)});
  std::lock_guard lock(mutex_);
  if (failing_ask_.count(pid) != 0) return Error(Error::kFailedToCloseApp, "no window");
  return Error::Ok();
}

// --- Script ---

void RecordingAdapter::SetInitError(Error error) {
  std::lock_guard lock(mutex_);
  init_error_ = std::move(error);
}

void RecordingAdapter::FailCreateView(int nth, Error error) {
  std::lock_guard lock(mutex_);
  create_view_errors_[nth] = std::move(error);
}

void RecordingAdapter::SetCreateViewHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  create_view_hook_ = std::move(hook);
}

void RecordingAdapter::SetBringAppToTopHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  bring_to_top_hook_ = std::move(hook);
}

void RecordingAdapter::SetScreenSize(int width, int height) {
  std::lock_guard lock(mutex_);
  screen_width_ = width;
  screen_height_ = height;
}

void RecordingAdapter::FailOpenApp(const std::string& program) {
  std::lock_guard lock(mutex_);
  failing_programs_.insert(program);
}

void RecordingAdapter::FailCloseApp(long pid) {
  std::lock_guard lock(mutex_);
  failing_close_.insert(pid);
}

bool RecordingAdapter::FileExists(const std::string& path) {
  Record("FileExists", {path});
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

Error RecordingAdapter::RemoveFile(const std::string& path) {
  Record("RemoveFile", {path});
  std::lock_guard lock(mutex_);
  // Removing a path that is not there succeeds as well.
  files_.erase(path);
  return Error::Ok();
}

void RecordingAdapter::FailBringAppToTop(long pid) {
  std::lock_guard lock(mutex_);
  failing_top_.insert(pid);
}

void RecordingAdapter::FailAskAppToClose(long pid) {
  std::lock_guard lock(mutex_);
  failing_ask_.insert(pid);
}

void RecordingAdapter::FailNextRename() {
  std::lock_guard lock(mutex_);
  fail_next_rename_ = true;
}

void RecordingAdapter::AddFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.insert(path);
}

// Unlike FileExists, this leaves no entry in the record, so a test's own checks do not disturb its
// counts.
bool RecordingAdapter::HasFile(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

std::set<std::string> RecordingAdapter::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

// --- Record ---

std::vector<RecordingAdapter::Call> RecordingAdapter::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<RecordingAdapter::Call> RecordingAdapter::Calls(const std::string& name) const {
  std::vector<Call> selected;
  // Calls() returns a copy made under the lock, so its elements can be moved from without touching
  // the record.
  for (auto& call : Calls()) {
    if (call.name == name) selected.push_back(std::move(call));
  }
  return selected;
}

std::vector<std::string> RecordingAdapter::Names() const {
  std::vector<std::string> names;
  for (const auto& call : Calls()) {
    if (!IsClock(call.name)) names.push_back(call.name);
  }
  return names;
}

std::vector<std::string> RecordingAdapter::Args(const std::string& name) const {
  std::vector<std::string> args;
  // A call without arguments adds an empty string, so the result has one element per call.
  for (const auto& call : Calls(name)) args.push_back(Join(call.args));
  return args;
}

size_t RecordingAdapter::Count(const std::string& name) const { return Calls(name).size(); }

bool RecordingAdapter::WaitForCount(const std::string& name, size_t count) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so calls made earlier count. It reads calls_
  // directly because Calls() would lock the mutex already held here.
  return called_.wait_for(lock, std::chrono::seconds(20), [&] {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) {
             return call.name == name;
           })) >= count;
  });
}

void RecordingAdapter::ClearCalls() {
  std::lock_guard lock(mutex_);
  // Only the log is emptied. View numbers, files, timers, scripted failures and the clock carry
  // on, so FailCreateView keeps counting from the first view ever created.
  calls_.clear();
}

ViewId RecordingAdapter::View(int nth) const {
  std::lock_guard lock(mutex_);
  if (nth < 1 || static_cast<size_t>(nth) > views_.size()) return ViewId{};
  return views_[static_cast<size_t>(nth - 1)];
}

std::string RecordingAdapter::ViewName(ViewId view) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < views_.size(); ++i) {
    // A handle of value 0 never matches a slot and comes out as "id 0".
    if (views_[i] == view && view.value != 0) return "view" + std::to_string(i + 1);
  }
  return "id " + std::to_string(view.value);
}

std::vector<ViewOptions> RecordingAdapter::CreatedOptions() const {
  std::lock_guard lock(mutex_);
  return created_options_;
}

// --- Clock ---

int64_t RecordingAdapter::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// From 100, Advance(50) with a timer due at 120 runs it with the clock at 120. If it starts one
// with delay 20, that runs at 140 in the same call; one with delay 40 is due at 160 and stays
// pending. The clock ends at 150.
void RecordingAdapter::Advance(int64_t ns) {
  int64_t target = 0;
  {
    std::lock_guard lock(mutex_);
    target = now_ + ns;
  }
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      // The earliest timer is looked up afresh in each round, because the callback may have
      // started or cancelled others. One due exactly at the target still runs.
      if (timers_.empty() || timers_.begin()->first.first > target) break;
      now_ = timers_.begin()->first.first;
      work = std::move(timers_.begin()->second);
      // Erased before it runs, so PendingTimers no longer counts it inside its own callback.
      timers_.erase(timers_.begin());
    }
    work();  // unlocked: it calls back into the adapter
  }
  std::lock_guard lock(mutex_);
  now_ = target;
}

size_t RecordingAdapter::PendingTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace opl::testing
