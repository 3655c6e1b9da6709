// Errors as values: Error, Result<T>, WrapError, the fatal consistency checks and
// StringFormat. Everything here is reentrant and may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace opl {

// [[nodiscard]]: an Error that nobody looks at is a failure that nobody
// hears of; where ignoring one is right, the caller says so with (void).
class [[nodiscard]] Error {
 public:
  enum Code : int32_t {
    kUninitialized = -1,
    kOk = 0,
    kBadCliArguments = 1,
    kFailedToLoadEngine = 2,
    kFailedToInitializeEngine = 3,
    kFailedToCreateBrowser = 4,
    kFailedToParseJson = 5,
    kFailedToOpenFile = 6,
    kInconsistentConfiguration = 7,
    kFailedToLockDownDisplay = 8,
    kFailedToMonitorWifi = 9,
    kApplicationAborted = 10,
    kFailedToConnectToWlan = 11,
    kFailedToRenameFile = 12,
    kFailedToOpenApp = 13,
    kFailedToCloseApp = 14,
    kFailedToBringAppToTop = 15,
    kSessionAlreadyRunning = 16,
    kFailedToHashPassword = 17,
    kDisplayConnectionLost = 18,
    kExamWindowDestroyed = 19,
    kSessionLockFolderUnusable = 20,
  };

  Error() = default;
  // Success, spelt one way.
  static Error Ok() { return Error(kOk); }
  Error(Code code, std::string detail = {}) : code(code), detail(std::move(detail)) {}

  bool ok() const { return code == kOk; }
  // The error at the bottom of the chain: what went wrong first, before any
  // layer added its context; this error itself when nothing was added.
  const Error& Root() const { return cause ? cause->Root() : *this; }

  Code code = kOk;
  // Everything after the message in the text form: the contexts from the
  // outermost in, then the detail of the root, joined by ": ".
  std::string detail;
  // The error this one adds context to (see WrapError), or null.
  std::shared_ptr<const Error> cause;
};

// The fixed message of a code; an unknown code is a fatal consistency failure.
std::string ErrorMessage(Error::Code code);

// "message" or "message (detail)".
std::string ToString(const Error& error);

// Adds the context of a higher layer: the same code, the detail prefixed with
// the context and ": " (or the context alone), and the error as its cause. An
// ok error, an empty context, and a context that would repeat words already
// there (the code's message, or the start of the detail) leave the error as
// it is, so no layer says again what the layer below said.
Error WrapError(const Error& error, const std::string& context);

// Prints the fatal report to stderr and terminates. Never returns.
[[noreturn]] void ReportFatal(const char* file, unsigned line, const char* message);

#define OPL_CHECK(condition)                                           \
  do {                                                                 \
    if (!(condition)) ::opl::ReportFatal(__FILE__, __LINE__, nullptr); \
  } while (false)

#define OPL_CHECK_MSG(condition, message)                              \
  do {                                                                 \
    if (!(condition)) ::opl::ReportFatal(__FILE__, __LINE__, message); \
  } while (false)

// A value of T when the error is kOk; otherwise only the error means anything.
// [[nodiscard]] for the same reason as Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result() : error_(Error::kUninitialized) {}
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error)) { OPL_CHECK(!error_.ok()); }

  Result(Result&&) noexcept = default;
  Result& operator=(Result&& other) noexcept {
    if (this == &other) return *this;
    // The old value goes before the new one arrives.
    this->~Result();
    new (this) Result(std::move(other));
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool ok() const { return error_.ok(); }
  Error::Code code() const { return error_.code; }
  const Error& error() const { return error_; }

  T& value() {
    OPL_CHECK(error_.ok());
    return *value_;
  }
  const T& value() const {
    OPL_CHECK(error_.ok());
    return *value_;
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

 private:
  std::optional<T> value_;
  Error error_;
};

// printf-style formatting into a new string.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace opl
