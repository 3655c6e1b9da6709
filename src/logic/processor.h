// Processor: the policy engine. Decides which request may load, where an address
// opens, what happens to downloads and whether a quit password is right; acts on
// the shell only through the Adapter.
//
// Threads: OnUrlRequest, OpenPopup, OnViewClosed, OnAppExited, the download
// operations and CheckQuitPassword run on the user-interface thread, where the
// engine's signals arrive; CloseAll on it or on the monitor thread, which is
// the Processor's own. mutex_ guards launched_, views_ and stop_, and is never
// held across a call of the Adapter: what a call needs is taken under it, and
// the call made after it is released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "logic/regexp.h"
#include "logic/url_matcher.h"
#include "util/common.h"

namespace opl {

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

  bool OnUrlRequest(ViewId view, const std::string& url, bool is_frame);
  Error OpenPopup(const std::string& url);
  void OnViewClosed(ViewId view);
  void OnAppExited(long pid);
  void CloseAll();

  // Downloads. OnBeforeDownload decides where a download goes: it proceeds to
  // `path` (a temporary name) or is cancelled because the file exists, in
  // which case the file's program may be started for it (`launched`).
  struct DownloadStart {
    bool proceed = false;
    std::string name;  // the plain file name made from the suggested one
    std::string path;  // where the download arrives when it proceeds
    bool launched = false;
  };
  DownloadStart OnBeforeDownload(const std::string& suggested_name);
  // Gives a finished download its own name; true when a program was started
  // for the file.
  bool OnDownloadComplete(const std::string& full_path);

  bool CheckQuitPassword(const std::string& password) const;

 private:
  struct ViewState {
    std::vector<std::string> loadedUrls;
    std::vector<std::string> loadedUrlRegexps;
    int64_t timeout = 0;       // ns; 0 = no load timer
    int64_t deadline = 0;      // ns on the Adapter clock; 0 = not armed
    RegexpList loadedRegexps;  // loadedUrlRegexps, compiled once
  };

  static ViewState MakeViewState(const WindowConfig& window);
  static const WindowConfig* FindWindowConfig(const Config& config, const std::string& url);
  bool IsAllowed(const std::string& url) const;

  Processor(const Config& config, Adapter& adapter, std::map<ViewId, ViewState> views);

  const WindowConfig* FindWindowConfig(const std::string& url) const;
  std::vector<std::string> FindDownloadCmd(const std::string& name) const;
  std::string MakeDownloadPath(const std::string& name) const;
  bool LaunchDownloadCmd(const std::string& name);
  void Monitor();

  const Config& config_;
  Adapter* adapter_;
  std::set<long> launched_;
  std::map<ViewId, ViewState> views_;
  std::thread monitor_;
  bool stop_ = false;
  std::mutex mutex_;
  // Compiled once at creation; read-only afterwards, like the configuration.
  UrlMatcher allowed_;
  std::vector<std::pair<const WindowConfig*, std::shared_ptr<const Regexp>>> window_regexps_;
};

// ViewOptions from a window descriptor and the layout area (single-precision
// products, truncated).
ViewOptions MakeViewOptions(const WindowConfig& window, int screen_width, int screen_height);

}  // namespace opl
