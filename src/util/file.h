// File: exclusive owner of one C stdio stream.
#pragma once

#include <cstdio>
#include <string>

namespace opl {

class File {
 public:
  File() = default;
  // Opens a stream on a descriptor; 0, 1 and 2 are refused (fatal), -1 gives a closed File.
  File(int descriptor, const char* mode);
  // Opens a named file with fopen.
  File(const std::string& name, const char* mode);
  virtual ~File();

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Close();

  FILE* stream() const { return stream_; }
  const std::string& name() const { return name_; }
  int error() const { return error_; }

 private:
  FILE* stream_ = nullptr;
  std::string name_;
  int error_ = 9;  // EBADF while closed
};

}  // namespace opl
