/*
 * Lists the files in a set of folders that may be offered for upload, and checks one such path
 * again later. Both entry points reduce folders and files to canonical paths and compare a file's
 * parent with the folder set, so a link counts by where it leads. No state is kept between calls;
 * each reads the file system afresh.
 */
#include "logic/upload_files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace opl {

namespace fs = std::filesystem;

namespace {

// Where a download is written until it is complete (downloads.cc).
constexpr std::string_view kUnfinishedSuffix = ".download";

std::set<fs::path> RealFolders(const std::vector<std::string>& folders) {
  std::set<fs::path> real;
  for (const std::string& folder : folders) {
    // An empty name or a folder that cannot be resolved is skipped, not reported; the set merges
    // two spellings of one folder.
    if (folder.empty()) continue;
    std::error_code error;
    const fs::path path = fs::canonical(folder, error);
    if (!error && fs::is_directory(path, error)) real.insert(path);
  }
  return real;
}

bool Offerable(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  // A name no longer than the suffix cannot be a stem plus suffix; this test also keeps the
  // subtraction below from wrapping around.
  return name.size() <= kUnfinishedSuffix.size() ||
         name.compare(name.size() - kUnfinishedSuffix.size(), kUnfinishedSuffix.size(),
                      kUnfinishedSuffix) != 0;
}

// The real path of path when it is a regular file directly in one of folders.
bool RealFileIn(const std::set<fs::path>& folders, const fs::path& path, fs::path& real) {
  std::error_code error;
  real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error) || error) return false;
  return folders.count(real.parent_path()) != 0;
}

}  // namespace

std::vector<UploadFile> ListUploadFiles(const std::vector<std::string>& folders,
                                        const std::function<bool(const UploadFile&)>& accepts) {
  const std::set<fs::path> real_folders = RealFolders(folders);
  std::vector<UploadFile> files;
  std::set<fs::path> seen;
  for (const fs::path& folder : real_folders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      fs::path real;
      if (!Offerable(name) || !RealFileIn(real_folders, it->path(), real)) continue;
      // A link beside its target resolves to the same path, so only the first one met is kept.
      if (!seen.insert(real).second) continue;
      UploadFile file{name, real.string()};
      if (accepts && !accepts(file)) continue;
      files.push_back(std::move(file));
    }
  }
  std::sort(files.begin(), files.end(), [](const UploadFile& a, const UploadFile& b) {
    // Equal names from different folders are ordered by path, which keeps the result independent
    // of directory order.
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  return files;
}

bool IsUploadFile(const std::vector<std::string>& folders, const std::string& path) {
  fs::path real;
  // Listed paths are already canonical, so a difference here means that some component is now a
  // link.
  return RealFileIn(RealFolders(folders), path, real) && real == fs::path(path);
}

}  // namespace opl
