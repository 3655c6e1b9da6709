#include "logic/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "logic/sha256.h"

namespace opl {
namespace {

using Json = nlohmann::json;

// Typed reads. The library's own conversions raise the exceptions whose texts
// become the error detail; numbers accept booleans as 1 and 0.
void Read(const Json& value, bool& field) { field = value.get<bool>(); }
void Read(const Json& value, float& field) { field = value.get<float>(); }
void Read(const Json& value, std::string& field) { field = value.get<std::string>(); }
void Read(const Json& value, std::vector<std::string>& field) {
  field = value.get<std::vector<std::string>>();
}
void Read(const Json& value, std::map<std::string, std::string>& field) {
  field = value.get<std::map<std::string, std::string>>();
}
void Read(const Json& value, std::map<std::string, std::vector<std::string>>& field) {
  field = value.get<std::map<std::string, std::vector<std::string>>>();
}

void Read(const Json& value, int32_t& field) {
  // Decimals are truncated toward zero. A value beyond the type's range is
  // clamped, rather than wrapped round or converted with undefined behaviour.
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (number >= static_cast<double>(INT32_MAX)) {
      field = INT32_MAX;
    } else if (number <= static_cast<double>(INT32_MIN)) {
      field = INT32_MIN;
    } else {
      field = static_cast<int32_t>(number);
    }
  } else if (value.is_number_unsigned()) {
    field = static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), INT32_MAX));
  } else if (value.is_number_integer()) {
    field = static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), INT32_MIN, INT32_MAX));
  } else {
    field = value.get<int32_t>();  // booleans as 1 and 0; other types fail
  }
}

void Read(const Json& value, WindowConfig& window);
void Read(const Json& value, std::map<std::string, WindowConfig>& field);

// Absent and null both leave the default in place.
template <typename T>
void ReadOptional(const Json& object, const char* key, T& field) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  Read(*it, field);
}

template <typename T>
void ReadRequired(const Json& object, const char* key, T& field) {
  Read(object.at(key), field);
}

void Read(const Json& value, WindowConfig& window) {
  ReadRequired(value, "left", window.left);
  ReadRequired(value, "top", window.top);
  ReadRequired(value, "width", window.width);
  ReadRequired(value, "height", window.height);
  ReadOptional(value, "title", window.title);
  ReadOptional(value, "noResize", window.noResize);
  ReadOptional(value, "noTitleBar", window.noTitleBar);
  ReadOptional(value, "noClose", window.noClose);
  ReadOptional(value, "loadedUrls", window.loadedUrls);
  ReadOptional(value, "loadedUrlRegexps", window.loadedUrlRegexps);
  ReadOptional(value, "loadedTimeout", window.loadedTimeout);
}

void Read(const Json& value, std::map<std::string, WindowConfig>& field) {
  if (!value.is_object()) {
    // Let the library word the type error exactly as for the other maps.
    (void)value.get<std::map<std::string, std::string>>();
  }
  std::map<std::string, WindowConfig> windows;
  for (const auto& [key, descriptor] : value.items()) {
    Read(descriptor, windows[key]);
  }
  field = std::move(windows);
}

void Read(const Json& root, Config& config) {
  ReadOptional(root, "allowCapture", config.allowCapture);
  ReadOptional(root, "allowedUrlRegexps", config.allowedUrlRegexps);
  ReadOptional(root, "allowedUrls", config.allowedUrls);
  ReadOptional(root, "cefArgs", config.cefArgs);
  ReadOptional(root, "downloadCmdDir", config.downloadCmdDir);
  ReadOptional(root, "downloadCmds", config.downloadCmds);
  ReadOptional(root, "downloadDir", config.downloadDir);
  ReadOptional(root, "downloadRegexpCmds", config.downloadRegexpCmds);
  ReadOptional(root, "headless", config.headless);
  ReadOptional(root, "keepAppOnTop", config.keepAppOnTop);
  ReadOptional(root, "kioskMode", config.kioskMode);
  ReadOptional(root, "noDefaultCefArgs", config.noDefaultCefArgs);
  ReadOptional(root, "noToolbar", config.noToolbar);
  ReadOptional(root, "quitPasswordHash", config.quitPasswordHash);
  ReadOptional(root, "quitUrl", config.quitUrl);
  ReadOptional(root, "sendConfigKey", config.sendConfigKey);
  ReadOptional(root, "shareContent", config.shareContent);
  ReadRequired(root, "startUrls", config.startUrls);
  ReadOptional(root, "urlRegexpWindows", config.urlRegexpWindows);
  ReadOptional(root, "urlWindows", config.urlWindows);
  ReadOptional(root, "userAgent", config.userAgent);
  ReadOptional(root, "userAgentProduct", config.userAgentProduct);
}

}  // namespace

Result<Config> LoadConfig(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return Error(Error::kFailedToOpenFile, std::strerror(errno != 0 ? errno : ENOENT));
  }
  // A folder opens like a file on Linux and only fails on the first read, which
  // the parser would report as empty input; name the real reason instead.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return Error(Error::kFailedToOpenFile, std::strerror(EISDIR));
  }

  // The whole file is read once: its bytes make the configuration key, and
  // the parser works on exactly those bytes, so the key always names what was
  // parsed.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error(Error::kFailedToOpenFile, std::strerror(errno != 0 ? errno : EIO));

  Config config;
  try {
    // operator>> reads the first complete value only and leaves the rest of the
    // text unparsed; comments are refused and a leading byte-order mark skipped.
    std::istringstream text(bytes);
    Json root;
    text >> root;
    Read(root, config);
  } catch (const std::exception& e) {
    return Error(Error::kFailedToParseJson, e.what());
  }
  config.configKey = ConfigKeyOf(bytes);
  return config;
}

void CompleteEngineArgs(Config& config) {
  if (!config.noDefaultCefArgs) {
    config.cefArgs["disable-gpu-shader-disk-cache"] = "";
    config.cefArgs["enable-media-stream"] = "";
  }
  if (config.headless) config.cefArgs["headless"] = "";
}

void CompleteDownloadDirs(Config& config, const std::string& user_downloads_dir) {
  if (config.downloadDir.empty()) config.downloadDir = user_downloads_dir;
  if (config.downloadCmdDir.empty()) config.downloadCmdDir = config.downloadDir;
}

}  // namespace opl
