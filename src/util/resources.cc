#include "util/resources.h"

#include <cerrno>
#include <system_error>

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

// The entry of a directory, created with its parents on first mention.
ResourceEntry* Directory(std::map<std::string, const ResourceEntry*>& index,
                         const std::string& path) {
  auto found = index.find(path);
  if (found != index.end()) return const_cast<ResourceEntry*>(found->second);
  auto* entry = new ResourceEntry;  // lives until the process ends, like the store
  entry->is_directory = true;
  index.emplace(path, entry);
  if (!path.empty()) {
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Directory(index, parent)->children.emplace(name, entry);
  }
  return entry;
}

}  // namespace

const ResourceEntry* ResourceFileSystem::Find(const std::string& path) const {
  auto found = index_.find(Normalize(path));
  return found == index_.end() ? nullptr : found->second;
}

ResourceFileSystem::Bytes ResourceFileSystem::Open(const std::string& path) const {
  const ResourceEntry* entry = Find(path);
  if (entry == nullptr || entry->is_directory) {
    throw std::system_error(ENOENT, std::generic_category(), path);
  }
  return {entry->begin, entry->end};
}

const ResourceFileSystem& GetResourceFileSystem() {
  // Built once, thread-safe by the rules of function-local statics. Never freed:
  // threads that still read a resource while the process exits keep valid data.
  static const ResourceFileSystem* const store = [] {
    auto* fs = new ResourceFileSystem;
    Directory(fs->index_, "");
    for (size_t i = 0; i < internal::kEmbeddedFileCount; ++i) {
      const internal::EmbeddedFile& file = internal::kEmbeddedFiles[i];
      const std::string path = file.path;
      auto* entry = new ResourceEntry;
      entry->begin = file.begin;
      entry->end = file.end;
      fs->index_.emplace(path, entry);
      size_t slash = path.rfind('/');
      std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
      Directory(fs->index_, parent)->children.emplace(path.substr(slash + 1), entry);
    }
    return fs;
  }();
  return *store;
}

}  // namespace opl
