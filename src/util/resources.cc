#include "util/resources.h"

#include <cerrno>
#include <cstring>

#include "util/embedded_files.h"

namespace opl {
namespace {

std::string Normalize(std::string path) {
  size_t start = path.find_first_not_of('/');
  if (start == std::string::npos) return {};  // only slashes: the root
  path.erase(0, start);
  path.erase(path.find_last_not_of('/') + 1);
  // Collapsing each run of "/" to one gives what removing one "/" of the first
  // "//" until none is left gives, in one pass.
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

// Entries are allocated once and never freed, like the store that points to
// them: a thread still reading a resource while the process exits keeps valid data.
class IndexBuilder {
 public:
  IndexBuilder() { Directory(""); }

  void AddFile(const internal::EmbeddedFile& file) {
    auto* entry = new ResourceEntry;
    entry->begin = file.begin;
    entry->end = file.end;
    Attach(file.path, entry);
  }

  std::map<std::string, const ResourceEntry*> Finish() const {
    return {entries_.begin(), entries_.end()};
  }

 private:
  // The directory registered under `path`, created with its parents when new.
  ResourceEntry* Directory(const std::string& path) {
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    auto* entry = new ResourceEntry;
    entry->is_directory = true;
    if (path.empty()) {
      entries_.emplace(path, entry);
    } else {
      Attach(path, entry);
    }
    return entry;
  }

  void Attach(const std::string& path, ResourceEntry* entry) {
    entries_.emplace(path, entry);
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Directory(parent)->children.emplace(name, entry);
  }

  std::map<std::string, ResourceEntry*> entries_;
};

}  // namespace

const ResourceEntry* ResourceFileSystem::Find(const std::string& path) const {
  auto found = index_.find(Normalize(path));
  return found == index_.end() ? nullptr : found->second;
}

Result<ResourceFileSystem::Bytes> ResourceFileSystem::Open(const std::string& path) const {
  const ResourceEntry* entry = Find(path);
  if (entry == nullptr || entry->is_directory) {
    return Error(Error::kFailedToOpenFile, path + ": " + std::strerror(ENOENT));
  }
  return Bytes{entry->begin, entry->end};
}

const ResourceFileSystem& GetResourceFileSystem() {
  // A function-local static: built once, thread-safe, and never destroyed.
  static const ResourceFileSystem* const store = [] {
    IndexBuilder builder;
    for (size_t i = 0; i < internal::kEmbeddedFileCount; ++i) {
      builder.AddFile(internal::kEmbeddedFiles[i]);
    }
    auto* fs = new ResourceFileSystem;
    fs->index_ = builder.Finish();
    return fs;
  }();
  return *store;
}

}  // namespace opl
