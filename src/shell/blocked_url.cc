#include "shell/blocked_url.h"

#include "util/log.h"

namespace opl {

void LogQuitAddressRequest(const Config& config, const std::string& url) {
  if (!config.quitUrl.empty() && url == config.quitUrl) LogInfo("quit address requested");
}

void LogBlockedUrl(const Config& config, const std::string& url) {
  LogQuitAddressRequest(config, url);
  LogWarning("blocked URL %s", url.c_str());
}

}  // namespace opl
