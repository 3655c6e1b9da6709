// The read-only file system of resources compiled into the executable (toolbar
// images, animations, the application icon, the WLAN profile template). Built
// once on first use; immutable afterwards and readable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "util/error.h"

namespace opl {

struct ResourceEntry {
  bool is_directory = false;
  // File bytes [begin, end); not NUL-terminated.
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  // Directory children by their own name.
  std::map<std::string, const ResourceEntry*> children;

  size_t size() const { return static_cast<size_t>(end - begin); }
};

class ResourceFileSystem {
 public:
  using Bytes = std::pair<const uint8_t*, const uint8_t*>;

  // Leading, trailing and doubled "/" are ignored; "" is the root. nullptr when absent.
  const ResourceEntry* Find(const std::string& path) const;

  // The bytes of a file; kFailedToOpenFile, "<path>: No such file or directory",
  // for a missing path or a directory.
  Result<Bytes> Open(const std::string& path) const;

  // Every registered full path, in path order.
  const std::map<std::string, const ResourceEntry*>& index() const { return index_; }

 private:
  friend const ResourceFileSystem& GetResourceFileSystem();
  ResourceFileSystem() = default;

  std::map<std::string, const ResourceEntry*> index_;
};

const ResourceFileSystem& GetResourceFileSystem();

}  // namespace opl
