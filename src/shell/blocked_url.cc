#include "shell/blocked_url.h"

#include "util/log.h"

namespace opl {

namespace {

bool IsQuitAddress(const Config& config, const std::string& url) {
  return !config.quitUrl.empty() && url == config.quitUrl;
}

}  // namespace

void LogQuitAddressRequest(const Config& config, const std::string& url) {
  if (IsQuitAddress(config, url)) LogInfo(LogEvent("quit-url").Url(url), "quit address requested");
}

void LogBlockedUrl(const Config& config, const std::string& url) {
  LogQuitAddressRequest(config, url);
  // The quit address is an end, not a refusal: its event is the line above.
  if (IsQuitAddress(config, url)) {
    LogWarning("blocked URL %s", url.c_str());
  } else {
    LogWarning(LogEvent("blocked-url").Url(url), "blocked URL %s", url.c_str());
  }
}

}  // namespace opl
