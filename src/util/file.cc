/*
 * Each File holds either one open stdio stream or none, and closing, moving from and destroying
 * all lead to the same closed state: null stream, empty name, EBADF.
 */
#include "util/file.h"

#include <cerrno>

#include "util/error.h"

namespace opl {

File::File(int descriptor, const char* mode) {
  OPL_CHECK(descriptor != 0);
  OPL_CHECK(descriptor != 1);
  OPL_CHECK(descriptor != 2);
  // The member defaults already describe a closed File.
  if (descriptor == -1) return;
  errno = 0;
  stream_ = fdopen(descriptor, mode);
  error_ = errno;
}

File::File(const std::string& name, const char* mode) : name_(name) {
  errno = 0;
  stream_ = std::fopen(name.c_str(), mode);
  error_ = errno;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : stream_(other.stream_), name_(std::move(other.name_)), error_(other.error_) {
  // Ownership has passed on; a pointer left here would be closed a second time by the other
  // destructor.
  other.stream_ = nullptr;
  other.name_.clear();
  other.error_ = EBADF;
}

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  // The stream held so far would leak if it were overwritten.
  Close();
  stream_ = other.stream_;
  name_ = std::move(other.name_);
  error_ = other.error_;
  other.stream_ = nullptr;
  other.name_.clear();
  other.error_ = EBADF;
  return *this;
}

void File::Close() {
  if (stream_ != nullptr) {
    std::fflush(stream_);
    std::fclose(stream_);
  }
  stream_ = nullptr;
  name_.clear();
  error_ = EBADF;
}

}  // namespace opl
