// The files a page may be handed for an upload: only what the exam put in its
// download folders, never a path the candidate types or a link out of them.
// Plain file-system work; reentrant, any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace opl {

struct UploadFile {
  std::string name;  // as listed in its folder
  std::string path;  // the real path: no symbolic link left in it
};

// The regular files directly in the given folders whose real path lies
// directly in one of those folders (a symbolic link is followed and must stay
// there), without hidden files and unfinished downloads, each real file once,
// ordered by name. accepts (when set) is the page's type filter. Folders that
// do not exist contribute nothing.
std::vector<UploadFile> ListUploadFiles(const std::vector<std::string>& folders,
                                        const std::function<bool(const UploadFile&)>& accepts);

// Checks a listed file again just before it is handed over: true when path is
// still a regular file directly in one of the folders, with no link in between.
bool IsUploadFile(const std::vector<std::string>& folders, const std::string& path);

}  // namespace opl
