// Reading a secret from standard input: on a terminal with a prompt on standard
// error and without echo, otherwise one line as it comes. Main thread only (it
// changes the terminal's settings and, while it waits, the handling of SIGINT,
// SIGTERM and SIGHUP so that an interrupted prompt gives the echo back).
#pragma once

#include <optional>
#include <string>

namespace opl {

// A line of secret text, wiped from memory when it goes.
class SecretLine {
 public:
  explicit SecretLine(std::string text) : text_(std::move(text)) {}
  ~SecretLine();
  SecretLine(SecretLine&& other) noexcept : text_(std::move(other.text_)) {}
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;
  SecretLine& operator=(SecretLine&&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// One line without its line feed; nullopt when the input ended before a line
// began or could not be read.
std::optional<SecretLine> ReadSecretLine(const char* prompt);

}  // namespace opl
