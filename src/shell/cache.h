// The engine's per-user cache folder; only its "Local Storage" survives a clean
// end (see page_storage.h for what a start after a crash keeps).
#pragma once

#include <wx/filename.h>

#include <string>

namespace opl {

wxFileName GetCacheDir();
// The cache folder, or the entry of that name in it, as a UTF-8 path.
std::string CachePath(const char* entry = nullptr);
// The engine's local storage folder in the cache folder, the one entry a
// clean end keeps.
inline constexpr char kLocalStorageEntry[] = "Local Storage";

// What a clean-up leaves in the cache folder.
enum class CacheKeeps { kLocalStorage, kNothing };

// Removes everything in the cache folder but "Local Storage" (unless told
// otherwise); entries that stay in use are tried again a few times, then
// named in the log.
void CleanCache(CacheKeeps keeps = CacheKeeps::kLocalStorage);
// At exit, after CleanCache: cleans the folder once more when the engine's
// network process has ended, from a helper that outlives this process (see
// cache.cc). Returns at once.
void CleanCacheAfterEngine();

}  // namespace opl
