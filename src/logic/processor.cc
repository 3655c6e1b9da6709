#include "logic/processor.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "logic/match.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int64_t kMonitorPeriod = 100'000'000;    // 100 ms
constexpr int64_t kKeepOnTopPeriod = 999'999'999;  // acts once more than this has passed

// Truncates toward zero; fractions are not range-checked, so products outside
// int's range are clamped rather than converted with undefined behaviour.
int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

ViewOptions MakeViewOptions(const WindowConfig& window, int screen_width, int screen_height) {
  const float width = static_cast<float>(screen_width);
  const float height = static_cast<float>(screen_height);
  ViewOptions options;
  options.left = TruncateToInt(window.left * width);
  options.top = TruncateToInt(window.top * height);
  options.height = TruncateToInt(window.height * height);
  options.width = TruncateToInt(window.width * width);
  options.title = window.title;
  options.noResize = window.noResize;
  options.noTitleBar = window.noTitleBar;
  options.noClose = window.noClose;
  return options;
}

Processor::ViewState Processor::MakeViewState(const WindowConfig& window) {
  ViewState state;
  state.loadedUrls = window.loadedUrls;
  state.loadedUrlRegexps = window.loadedUrlRegexps;
  state.timeout = static_cast<int64_t>(window.loadedTimeout) * kNanosPerMilli;
  state.deadline = 0;
  state.loadedRegexps = GetRegexps(window.loadedUrlRegexps);
  return state;
}

std::vector<std::string> PatternsCompiledAtStart(const Config& config) {
  std::vector<std::string> patterns = config.allowedUrlRegexps;
  const auto add_window = [&patterns](const WindowConfig& window) {
    patterns.insert(patterns.end(), window.loadedUrlRegexps.begin(), window.loadedUrlRegexps.end());
  };
  for (const auto& [pattern, window] : config.urlRegexpWindows) {
    patterns.push_back(pattern);
    add_window(window);
  }
  for (const auto& [url, window] : config.urlWindows) add_window(window);
  return patterns;
}

Processor::WindowRegexps Processor::CompileWindowRegexps(const Config& config) {
  WindowRegexps regexps;
  for (const auto& [pattern, window] : config.urlRegexpWindows) {
    regexps.emplace_back(&window, Regexp::Get(pattern));
  }
  return regexps;
}

const WindowConfig* Processor::FindWindowConfig(const Config& config, const WindowRegexps& regexps,
                                                const std::string& url) {
  const auto exact = config.urlWindows.find(url);
  if (exact != config.urlWindows.end()) return &exact->second;
  for (const auto& [window, regexp] : regexps) {
    if (regexp->Match(url)) return window;
  }
  return nullptr;
}

bool Processor::IsAllowed(const std::string& url) const { return allowed_.Match(url); }

Result<std::vector<const WindowConfig*>> Processor::FindStartWindows(const Config& config) {
  std::vector<const WindowConfig*> windows;
  const WindowRegexps regexps = CompileWindowRegexps(config);
  for (const auto& url : config.startUrls) {
    if (!MatchUrl(config.allowedUrls, config.allowedUrlRegexps, url)) {
      return Error(Error::kInconsistentConfiguration, "forbidden start URL " + url);
    }
    const WindowConfig* window = FindWindowConfig(config, regexps, url);
    if (window == nullptr) {
      return Error(Error::kInconsistentConfiguration, "failed to find window for start URL " + url);
    }
    windows.push_back(window);
  }
  return windows;
}

Result<std::unique_ptr<Processor>> Processor::Create(const Config& config, Adapter& adapter) {
  Result<std::vector<const WindowConfig*>> start_windows = FindStartWindows(config);
  if (!start_windows.ok()) return start_windows.error();
  const std::vector<const WindowConfig*>& windows = start_windows.value();

  const Error init = adapter.Init(AdapterOptions{config.userAgent, config.userAgentProduct});
  if (!init.ok()) return WrapError(init, "failed to initialize adapter");

  const int screen_width = adapter.GetScreenWidth();
  const int screen_height = adapter.GetScreenHeight();
  std::map<ViewId, ViewState> views;
  for (size_t i = 0; i < config.startUrls.size(); ++i) {
    Result<ViewId> view = adapter.CreateView(
        config.startUrls[i], MakeViewOptions(*windows[i], screen_width, screen_height));
    if (!view.ok()) {
      for (const auto& entry : views) adapter.CloseView(entry.first);
      adapter.Finalize();
      return view.error();
    }
    views.emplace(view.value(), MakeViewState(*windows[i]));
  }

  std::unique_ptr<Processor> processor(new Processor(config, adapter, std::move(views)));
  Processor* self = processor.get();
  processor->monitor_ = std::thread([self] {
    pthread_setname_np(pthread_self(), "opl-monitor");
    self->Monitor();
  });
  return processor;
}

Processor::Processor(const Config& config, Adapter& adapter, std::map<ViewId, ViewState> views)
    : config_(config),
      adapter_(&adapter),
      downloads_(config, adapter),
      views_(std::move(views)),
      allowed_(config.allowedUrls, config.allowedUrlRegexps),
      window_regexps_(CompileWindowRegexps(config)) {}

Processor::~Processor() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (monitor_.joinable()) monitor_.join();
}

bool Processor::OnUrlRequest(ViewId view, const std::string& url, RequestKind kind) {
  // Before the lock: CloseAll takes it itself.
  if (url == config_.quitUrl) {
    CloseAll();
    return false;
  }
  // Read before the lock, like every Adapter call: only a frame arms a timer.
  const bool is_frame = kind == RequestKind::kFrame;
  const int64_t now = is_frame ? adapter_->GetTime() : 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = views_.find(view);
    if (it == views_.end()) return false;  // its window is already being closed

    const auto armed = std::count_if(views_.begin(), views_.end(),
                                     [](const auto& entry) { return entry.second.deadline != 0; });
    ViewState& state = it->second;
    // The animation is switched under the lock, the one Adapter call made
    // there: decisions on several threads must reach the toolbar in the order
    // they were taken, and ToggleLoading only posts work (see adapter.h).
    if (MatchAny(state.loadedUrls, state.loadedRegexps, url)) {
      state.deadline = 0;
      if (armed == 1) adapter_->ToggleLoading(false);
    } else if (!is_frame) {
      return true;
    } else if (state.timeout != 0) {
      state.deadline = now + state.timeout;
      if (armed == 0) adapter_->ToggleLoading(true);
    }
  }
  return !is_frame || IsAllowed(url);
}

int Processor::WindowLimit() const { return std::max<int32_t>(1, config_.maxWindows); }

bool Processor::HasRoomForWindow() {
  std::lock_guard lock(mutex_);
  return views_.size() < static_cast<size_t>(WindowLimit());
}

Error Processor::OpenPopup(const std::string& url) {
  const WindowConfig* window = FindWindowConfig(config_, window_regexps_, url);
  if (window == nullptr) {
    return Error(Error::kInconsistentConfiguration, "failed to find window for popup URL " + url);
  }
  // A page that opens windows without end would exhaust the display's clients
  // and the engine's processes, and end the exam with them.
  if (!HasRoomForWindow()) {
    return Error(Error::kFailedToCreateBrowser,
                 StringFormat("too many windows (%d)", WindowLimit()));
  }
  const int screen_height = adapter_->GetScreenHeight();
  const int screen_width = adapter_->GetScreenWidth();
  // Without the lock: the shell may run its event loop while it creates the window.
  Result<ViewId> view =
      adapter_->CreateView(url, MakeViewOptions(*window, screen_width, screen_height));
  if (!view.ok()) return view.error();
  std::lock_guard lock(mutex_);
  views_.emplace(view.value(), MakeViewState(*window));
  return Error::Ok();
}

void Processor::OnViewClosed(ViewId view) {
  bool none_left = false;
  {
    std::lock_guard lock(mutex_);
    views_.erase(view);
    none_left = views_.empty();
  }
  if (none_left) {
    LogWarning(LogEvent("last-window-closed"), "no web views remain, closing...");
    CloseAll();
  }
}

void Processor::OnAppExited(long pid) {
  downloads_.OnAppExited(pid);
  std::lock_guard lock(mutex_);
  tools_.erase(pid);
  if (front_ == pid) front_.reset();
}

void Processor::OnToolStarted(long pid) {
  std::lock_guard lock(mutex_);
  tools_.insert(pid);
  front_ = pid;
}

void Processor::OnToolRaised(long pid) {
  std::lock_guard lock(mutex_);
  if (tools_.count(pid) != 0) front_ = pid;
}

std::optional<long> Processor::ProgramKeptOnTop(std::optional<long> download) {
  // A download's program that the monitor has not seen before was just
  // started: it is in front now.
  if (download != last_download_) {
    last_download_ = download;
    if (download.has_value()) front_ = download;
  }
  if (front_.has_value() && (front_ == download || tools_.count(*front_) != 0)) return front_;
  if (download.has_value()) return download;
  if (!tools_.empty()) return *tools_.begin();
  return std::nullopt;
}

void Processor::CloseAll() {
  // Taken under the lock, closed outside it: the Adapter reaches the desktop.
  std::set<long> launched = downloads_.TakeLaunched();
  std::vector<ViewId> views;
  {
    std::lock_guard lock(mutex_);
    launched.insert(tools_.begin(), tools_.end());
    tools_.clear();
    front_.reset();
    for (const auto& entry : views_) views.push_back(entry.first);
    views_.clear();
  }
  for (const long pid : launched) {
    const Error error = adapter_->CloseApp(pid);
    if (!error.ok()) LogWarning("failed to close app: %s", ToString(error).c_str());
  }
  for (const ViewId view : views) adapter_->CloseView(view);
  adapter_->Finalize();
}

void Processor::Monitor() {
  int64_t last = adapter_->GetTime();
  for (;;) {
    adapter_->Sleep(kMonitorPeriod);
    const int64_t now = adapter_->GetTime();
    // What this pass does is decided under the lock and done outside it:
    // raising a program's windows is X11 work, and the user-interface thread's
    // decisions must not wait behind it.
    // Asked before mutex_ is taken: the download policy's lock is its own.
    const std::optional<long> download = downloads_.FirstLaunched();
    std::optional<long> raise;
    std::vector<ViewId> reload;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      const std::optional<long> kept = ProgramKeptOnTop(download);
      if (config_.keepAppOnTop && now - last > kKeepOnTopPeriod) {
        raise = kept;
        last = now;
      }
      for (auto& [view, state] : views_) {
        if (state.deadline != 0 && state.deadline <= now) {
          state.deadline = 0;
          reload.push_back(view);
        }
      }
    }
    if (raise.has_value()) {
      const Error error = adapter_->BringAppToTop(*raise);
      if (!error.ok()) LogWarning("failed to bring app to top: %s", ToString(error).c_str());
    }
    for (const ViewId view : reload) adapter_->ReloadView(view);
  }
}

}  // namespace opl
