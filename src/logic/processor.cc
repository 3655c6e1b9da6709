/*
 * Runs a session's web views, from the check of the start URLs to the closing of views and
 * programs. Create settles the start windows, initializes the adapter, opens the views and hands
 * them to the constructor. From then on views_ holds the state of the open views, and URL requests
 * arm or cancel the timers that reload a view. Downloads and tools both feed one keep-on-top
 * timer, which rearms itself while a program is left. CloseAll empties this shared state before it
 * closes anything through the adapter.
 */
#include "logic/processor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "logic/match.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int64_t kKeepOnTopPeriod = 1'000'000'000;  // 1 s

// Truncates toward zero; fractions are not range-checked, so products outside
// int's range are clamped rather than converted with undefined behaviour.
int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  // INT_MAX has no exact float: the cast rounds it up to 2147483648, the first value an int cannot
  // hold, so the comparison has to include equality.
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// Positions and sizes are fractions of the screen: a width of 0.5 on 1920 pixels gives 960.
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
  // A timeout of 3000 ms becomes 3,000,000,000 ns, more than a 32-bit int holds, so the product is
  // 64-bit. Zero stays zero, and OnUrlRequest then starts no timer.
  state.timeout = static_cast<int64_t>(window.loadedTimeout) * kNanosPerMilli;
  state.loadedRegexps = GetRegexps(window.loadedUrlRegexps);
  return state;
}

// The result refers to the characters in config instead of copying them, so config must outlive it
// unchanged. A pattern used in several places is listed each time.
std::vector<std::string_view> PatternsCompiledAtStart(const Config& config) {
  std::vector<std::string_view> patterns(config.allowedUrlRegexps.begin(),
                                         config.allowedUrlRegexps.end());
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

// The pointers lead to config's own windows, so config must outlive the list.
Processor::WindowRegexps Processor::CompileWindowRegexps(const Config& config) {
  WindowRegexps regexps;
  for (const auto& [pattern, window] : config.urlRegexpWindows) {
    regexps.emplace_back(&window, Regexp::Get(pattern));
  }
  return regexps;
}

// An exact address wins over a pattern, and among patterns the first match in the list's order
// decides. Null means that no window is configured.
const WindowConfig* Processor::FindWindowConfig(const Config& config, const WindowRegexps& regexps,
                                                const std::string& url) {
  const auto exact = config.urlWindows.find(url);
  if (exact != config.urlWindows.end()) return &exact->second;
  for (const auto& [window, regexp] : regexps) {
    if (regexp->Match(url)) return window;
  }
  return nullptr;
}

bool Processor::IsAllowed(const std::string& url) const { return allowed_->Match(url); }

// The result runs parallel to startUrls: entry i is the window for start URL i, and Create relies
// on that. The first URL that is forbidden or has no window fails the whole call.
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
  // Done before Init, so that a faulty configuration returns with nothing to undo.
  Result<std::vector<const WindowConfig*>> start_windows = FindStartWindows(config);
  if (!start_windows.ok()) return start_windows.error();
  const std::vector<const WindowConfig*>& windows = start_windows.value();

  const Error init = adapter.Init();
  if (!init.ok()) return WrapError(init, "failed to initialize adapter");

  const int screen_width = adapter.GetScreenWidth();
  const int screen_height = adapter.GetScreenHeight();
  std::map<ViewId, ViewState> views;
  for (size_t i = 0; i < config.startUrls.size(); ++i) {
    Result<ViewId> view = adapter.CreateView(
        config.startUrls[i], MakeViewOptions(*windows[i], screen_width, screen_height));
    if (!view.ok()) {
      // No Processor exists yet to clean up: if the third view fails, the two opened before it are
      // closed here and the adapter is finalized.
      for (const auto& entry : views) adapter.CloseView(entry.first);
      adapter.Finalize();
      return view.error();
    }
    views.emplace(view.value(), MakeViewState(*windows[i]));
  }

  return std::unique_ptr<Processor>(new Processor(config, adapter, std::move(views)));
}

Processor::Processor(const Config& config, Adapter& adapter, std::map<ViewId, ViewState> views)
    : config_(config),
      adapter_(&adapter),
      downloads_(config, adapter, [this] { ArmKeepOnTop(); }),
      views_(std::move(views)),
      raiser_(adapter),
      allowed_(UrlMatcher::Take(config.allowedUrls, config.allowedUrlRegexps)),
      window_regexps_(CompileWindowRegexps(config)) {}

// The timers would call into a Processor that is gone; windows and programs
// stay as they are.
Processor::~Processor() { CancelTimers(); }

// A zero id means that no timer is armed. OnUrlRequest counts by it and ArmKeepOnTop tests it, so
// each id is cleared along with its timer.
void Processor::CancelTimers() {
  for (auto& [view, state] : views_) {
    adapter_->CancelTimer(state.timer);
    state.timer = 0;
  }
  adapter_->CancelTimer(keep_on_top_);
  keep_on_top_ = 0;
}

bool Processor::OnUrlRequest(ViewId view, const std::string& url, RequestKind kind) {
  OPL_CHECK_THREAD(ui_thread_, "Processor");
  // Tested before the view is looked up, so the quit address ends the session even when the view
  // is not in views_.
  if (url == config_.quitUrl) {
    CloseAll();
    return false;
  }
  const auto it = views_.find(view);
  if (it == views_.end()) return false;  // its window is already being closed

  const bool is_frame = kind == RequestKind::kFrame;
  // Counted before this request changes a timer: at 0, a wait started below is the first one, and
  // only then is loading turned on.
  const auto armed = std::count_if(views_.begin(), views_.end(),
                                   [](const auto& entry) { return entry.second.timer != 0; });
  ViewState& state = it->second;
  if (MatchAny(state.loadedUrls, state.loadedRegexps, url)) {
    adapter_->CancelTimer(state.timer);
    state.timer = 0;
    if (armed == 1) adapter_->ToggleLoading(false);
  } else if (!is_frame) {
    // Other requests neither restart the wait nor face the allow list, though one for a loaded
    // address has ended the wait above.
    return true;
  } else if (state.timeout != 0) {
    // Every frame request starts the wait anew.
    adapter_->CancelTimer(state.timer);
    // The callback holds the view's id, not a reference to its state, and OnLoadTimeout looks the
    // state up again.
    state.timer = adapter_->StartTimer(state.timeout, [this, view] { OnLoadTimeout(view); });
    if (armed == 0) adapter_->ToggleLoading(true);
  }
  // Reaching a loaded address only ends the wait; a frame there must still be allowed.
  return !is_frame || IsAllowed(url);
}

void Processor::OnLoadTimeout(ViewId view) {
  const auto it = views_.find(view);
  if (it == views_.end()) return;
  // The timer has fired, so its id is dropped before the reload, which may bring a new frame
  // request that arms another.
  it->second.timer = 0;
  adapter_->ReloadView(view);
}

// A maxWindows of zero or less still gives a limit of 1.
int Processor::WindowLimit() const { return std::max<int32_t>(1, config_.maxWindows); }

// With a limit of 3 and 3 views open there is no room. Start windows count too, though Create does
// not test the limit.
bool Processor::HasRoomForWindow() const {
  return views_.size() < static_cast<size_t>(WindowLimit());
}

Error Processor::OpenPopup(const std::string& url) {
  OPL_CHECK_THREAD(ui_thread_, "Processor");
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
  Result<ViewId> view =
      adapter_->CreateView(url, MakeViewOptions(*window, screen_width, screen_height));
  if (!view.ok()) return view.error();
  // OnUrlRequest refuses requests from a view that is not in this map, so a new view has to be
  // entered.
  views_.emplace(view.value(), MakeViewState(*window));
  return Error::Ok();
}

void Processor::OnViewClosed(ViewId view) {
  OPL_CHECK_THREAD(ui_thread_, "Processor");
  const auto it = views_.find(view);
  if (it != views_.end()) {
    // The id is lost with the state, so the timer must be cancelled before the erase.
    adapter_->CancelTimer(it->second.timer);
    views_.erase(it);
  }
  if (views_.empty()) {
    LogWarning(LogEvent("last-window-closed"), "no web views remain, closing...");
    CloseAll();
  }
}

// The pid may belong to a download's program or to a tool, so both are updated. Forgetting an
// ended front program lets ProgramKeptOnTop choose another.
void Processor::OnAppExited(long pid) {
  OPL_CHECK_THREAD(ui_thread_, "Processor");
  downloads_.OnAppExited(pid);
  tools_.erase(pid);
  if (front_ == pid) front_.reset();
}

void Processor::OnToolStarted(long pid) {
  tools_.insert(pid);
  front_ = pid;
  ArmKeepOnTop();
}

void Processor::OnToolRaised(long pid) {
  // A pid that is no tracked tool is ignored, so a late notice cannot put an ended tool in front.
  if (tools_.count(pid) != 0) front_ = pid;
}

// The front program wins while it is the current download's or a tracked tool; next comes the
// download's program, then the first tool. If download program 100 starts and then tool 200, 200
// is kept in front; once it exits, 100 is again.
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
  CancelTimers();
  // One set holds both kinds of program, so a pid found in both is closed once.
  std::set<long> launched = downloads_.TakeLaunched();
  launched.insert(tools_.begin(), tools_.end());
  tools_.clear();
  front_.reset();
  // The ids are copied out because views_ is cleared before the adapter is called; an ordinary URL
  // request from a closing view is then refused.
  std::vector<ViewId> views;
  for (const auto& entry : views_) views.push_back(entry.first);
  views_.clear();
  for (const long pid : launched) {
    const Error error = adapter_->CloseApp(pid);
    // A failure is only logged, because the remaining programs and the views still have to be
    // closed.
    if (!error.ok()) LogWarning("failed to close app: %s", ToString(error).c_str());
  }
  for (const ViewId view : views) adapter_->CloseView(view);
  adapter_->Finalize();
}

// Once a second while a program runs: the one ProgramKeptOnTop names is kept
// in front of the exam. The round after the last program ended stops.
void Processor::ArmKeepOnTop() {
  // The zero test keeps a single timer running however many programs start.
  if (config_.keepAppOnTop && keep_on_top_ == 0) {
    keep_on_top_ = adapter_->StartTimer(kKeepOnTopPeriod, [this] { KeepOnTop(); });
  }
}

void Processor::KeepOnTop() {
  // Cleared first, because ArmKeepOnTop starts a timer only while the id is zero; otherwise this
  // round would be the last.
  keep_on_top_ = 0;
  const std::optional<long> program = ProgramKeptOnTop(downloads_.FirstLaunched());
  if (!program) return;
  raiser_.Raise(*program);
  ArmKeepOnTop();
}

}  // namespace opl
