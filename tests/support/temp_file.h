// TempFile and TempDir: a file or folder with a name of its own in the
// temporary directory ($TMPDIR, else /tmp), removed on destruction. The names
// come from mkstemp/mkdtemp, so test executables that run side by side (ctest
// -j, two checkouts on one machine) never write into each other's files.
// Creation failures throw std::system_error, which fails the test that asked.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace opl::testing {

namespace internal {

// "<temporary directory>/<prefix>-XXXXXX" as a writable template.
inline std::vector<char> NameTemplate(const std::string& prefix) {
  std::error_code ignored;
  std::filesystem::path directory = std::filesystem::temp_directory_path(ignored);
  if (directory.empty()) directory = "/tmp";
  const std::string name = (directory / (prefix + "-XXXXXX")).string();
  return std::vector<char>(name.c_str(), name.c_str() + name.size() + 1);
}

}  // namespace internal

class TempFile {
 public:
  // An empty file, or one holding `content`.
  explicit TempFile(const std::string& prefix = "opl-test", const std::string& content = "") {
    std::vector<char> name = internal::NameTemplate(prefix);
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp");
    close(fd);
    path_ = name.data();
    if (!content.empty()) Write(content);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the content.
  void Write(const std::string& content) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  }

  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "opl-test") {
    std::vector<char> name = internal::NameTemplate(prefix);
    if (mkdtemp(name.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = name.data();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry inside the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace opl::testing
