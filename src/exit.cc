// The exit routine and the cache clean-up.
#include <unistd.h>
#include <wx/dir.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include "app.h"
#include "util/log.h"

namespace opl {

wxFileName GetCacheDir() {
  // Per user, never the shared /tmp, where another user could plant the folder.
  wxString base;
  // An unset, empty or relative value falls back to .cache in the home folder.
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
  // Up to three passes, a second apart, give entries that are still in use time to become
  // removable. A missing folder yields no entries and ends the loop at once.
  for (int pass = 0; pass < 3; ++pass) {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    // Names are gathered first, so nothing is deleted from the folder while it is being iterated.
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
        // An entry that failed in an earlier pass but went now is not reported.
        failed.erase(name);
      }
    }
    if (!pass_failed) break;
    ::sleep(1);
  }
  for (const std::string& name : failed) LogWarning("failed to remove cache entry '%s'", name.c_str());
}

Error PlatformInit() { return Error(Error::kOk); }

void PlatformShutdown() {}

// The engine is shut down before its cache is removed. _exit skips exit handlers and stream
// flushing, hence the explicit flushes.
void ExitWithError(const Error& error) {
  ShutdownEngine();
  PlatformShutdown();
  // The cast makes negative codes large, so they are logged too; 0 and 1 are not.
  if (static_cast<uint32_t>(error.code) > 1) LogFatal("%s", ToString(error).c_str());
  CleanCache();
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(error.code);
}

}  // namespace opl
