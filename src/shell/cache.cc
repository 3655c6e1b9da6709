// The cache folder and its clean-up at exit.
#include "shell/cache.h"

#include <wx/utils.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "util/clock.h"
#include "util/log.h"

namespace opl {

wxFileName GetCacheDir() {
  // Per user, never the shared /tmp, where another user could plant the folder.
  wxString base;
  if (!wxGetEnv("XDG_CACHE_HOME", &base) || base.empty() || !wxIsAbsolutePath(base)) {
    base = wxGetHomeDir() + "/.cache";
  }
  wxFileName dir = wxFileName::DirName(base);
  dir.AppendDir("orvanta-pallock-cache");
  return dir;
}

void CleanCache() {
  const std::filesystem::path cache = GetCacheDir().GetPath().utf8_string();
  std::set<std::string> failed;
  for (int pass = 0; pass < 3; ++pass) {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(cache, error), end; !error && it != end;
         it.increment(error)) {
      entries.push_back(it->path());
    }
    bool pass_failed = false;
    for (const auto& entry : entries) {
      const std::string name = entry.filename().string();
      if (name == "Local Storage") continue;
      std::error_code remove_error;
      // remove_all does not follow symbolic links out of the folder.
      std::filesystem::remove_all(entry, remove_error);
      if (remove_error) {
        failed.insert(name);
        pass_failed = true;
      } else {
        failed.erase(name);
      }
    }
    if (!pass_failed) break;
    SleepNanos(1'000'000'000);
  }
  for (const std::string& name : failed)
    LogWarning("failed to remove cache entry '%s'", name.c_str());
}

}  // namespace opl
