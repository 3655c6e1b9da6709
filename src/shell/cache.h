// The engine's per-user cache folder; only its "Local Storage" survives an exit.
#pragma once

#include <wx/filename.h>

#include <string>

namespace opl {

wxFileName GetCacheDir();
// The cache folder, or the entry of that name in it, as a UTF-8 path.
std::string CachePath(const char* entry = nullptr);
// Removes everything in the cache folder but "Local Storage"; entries that
// stay in use are tried again a few times, then named in the log.
void CleanCache();
// At exit, after CleanCache: cleans the folder once more when the engine's
// network process has ended, from a helper that outlives this process (see
// cache.cc). Returns at once.
void CleanCacheAfterEngine();

}  // namespace opl
