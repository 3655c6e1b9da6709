// Processor: the policy engine. Decides which request may load, where an address
// opens, what happens to downloads and whether a quit password is right; acts on
// the shell only through the Adapter.
//
// Threads: every operation (the download policy's too) runs on the
// user-interface thread, where the engine's signals arrive and the Adapter's
// timers run (the load timers and keep-on-top), so the Processor's state needs
// no lock; the operations check that they are called on the thread that called
// Create, in every build. Only the raising of a kept program leaves that thread, for the
// RaiseWorker (raise_worker.h), which is handed a process id and touches
// nothing else of the Processor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "logic/download_policy.h"
#include "logic/raise_worker.h"
#include "logic/regexp.h"
#include "logic/url_matcher.h"
#include "util/error.h"
#include "util/thread_check.h"

namespace opl {

// What a request loads: a frame's document (the policy decides) or a resource
// of a page (images, scripts; allowed unless it is the quit address).
enum class RequestKind { kFrame, kResource };

class Processor {
 public:
  static Result<std::unique_ptr<Processor>> Create(const Config& config, Adapter& adapter);
  // The consistency check Create starts with: the window of each start address,
  // in order; kInconsistentConfiguration for a start address that is not allowed
  // or has no window.
  static Result<std::vector<const WindowConfig*>> FindStartWindows(const Config& config);
  ~Processor();

  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  const Config& GetConfig() const { return config_; }

  bool OnUrlRequest(ViewId view, const std::string& url, RequestKind kind);
  // Whether another window may open: fewer than maxWindows are open (at least one).
  bool HasRoomForWindow() const;
  // kFailedToCreateBrowser "too many windows (N)" when there is no room.
  Error OpenPopup(const std::string& url);
  void OnViewClosed(ViewId view);
  void OnAppExited(long pid);
  void CloseAll();

  // A program the candidate started from the toolbar: it ends with the
  // session, a download's program does not replace it, and with keepAppOnTop
  // it is kept on top while it is the program last brought forward.
  void OnToolStarted(long pid);
  // The candidate brought the running tool forward again.
  void OnToolRaised(long pid);

  // The download policy; it also keeps the programs started for files.
  DownloadPolicy& downloads() { return downloads_; }

  bool CheckQuitPassword(const std::string& password) const;

 private:
  struct ViewState {
    std::vector<std::string> loadedUrls;
    std::vector<std::string> loadedUrlRegexps;
    int64_t timeout = 0;       // ns; 0 = no load timer
    TimerId timer = 0;         // the armed load timer; 0 = not armed
    RegexpList loadedRegexps;  // loadedUrlRegexps, compiled once
  };

  // The windows' address patterns, compiled once, in the configuration's order.
  using WindowRegexps = std::vector<std::pair<const WindowConfig*, std::shared_ptr<const Regexp>>>;

  static ViewState MakeViewState(const WindowConfig& window);
  static WindowRegexps CompileWindowRegexps(const Config& config);
  // The window for an address: its exact entry, else the first pattern it matches.
  static const WindowConfig* FindWindowConfig(const Config& config, const WindowRegexps& regexps,
                                              const std::string& url);
  bool IsAllowed(const std::string& url) const;
  int WindowLimit() const;

  Processor(const Config& config, Adapter& adapter, std::map<ViewId, ViewState> views);

  void OnLoadTimeout(ViewId view);
  void ArmKeepOnTop();
  void KeepOnTop();
  void CancelTimers();
  // The program keepAppOnTop keeps in front now, with download the newest
  // program started for a file.
  std::optional<long> ProgramKeptOnTop(std::optional<long> download);

  const ThreadChecker ui_thread_;  // the thread of Create: the user-interface thread
  const Config& config_;
  Adapter* adapter_;
  DownloadPolicy downloads_;
  std::set<long> tools_;               // started from the toolbar
  std::optional<long> front_;          // the program last started or brought forward
  std::optional<long> last_download_;  // the download's program the last round saw
  std::map<ViewId, ViewState> views_;
  TimerId keep_on_top_ = 0;  // the next keep-on-top round; 0 while no program runs
  RaiseWorker raiser_;
  // Compiled once at creation; read-only afterwards, like the configuration.
  const std::unique_ptr<const UrlMatcher> allowed_;
  const WindowRegexps window_regexps_;
};

// The patterns the Processor compiles when it is made: the allow list's and
// the windows' (their address and load patterns), as views into config.
// Compiled ahead on another thread (Regexp::Get caches them), they leave the
// Processor only look-ups.
std::vector<std::string_view> PatternsCompiledAtStart(const Config& config);

// ViewOptions from a window descriptor and the layout area (single-precision
// products, truncated).
ViewOptions MakeViewOptions(const WindowConfig& window, int screen_width, int screen_height);

}  // namespace opl
