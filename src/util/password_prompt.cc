/*
 * Reads one line byte by byte from standard input, with echo turned off around the read when that
 * is a terminal. The terminal's settings are saved first, then the signal handlers go in, then
 * echo goes off; afterwards the settings come back before the old handlers do, so a signal in
 * between still restores the echo.
 */
#include "util/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace opl {
namespace {

termios g_saved_terminal;

// Resetting the default action and raising the signal again ends the process by that same signal,
// so its parent sees the real cause.
void RestoreTerminalAndDie(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Bytes up to a line feed or the end of the input; read() rather than stdio, so
// that nothing past the line is buffered away from the next prompt.
std::optional<std::string> ReadLine() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      explicit_bzero(line.data(), line.size());
      return std::nullopt;
    }
    if (n == 0) {
      // A last line without a line feed still counts; an input with nothing left gives nullopt.
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

SecretLine::~SecretLine() { explicit_bzero(text_.data(), text_.size()); }

std::optional<SecretLine> ReadSecretLine(const char* prompt) {
  if (!isatty(STDIN_FILENO)) {
    std::optional<std::string> line = ReadLine();
    if (!line) return std::nullopt;
    SecretLine secret(std::move(*line));
    return secret;
  }
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios quiet{};
  const bool have_terminal = tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
  struct sigaction restore {};
  struct sigaction previous[3]{};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  if (have_terminal) {
    restore.sa_handler = RestoreTerminalAndDie;
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &restore, &previous[i]);
    quiet = g_saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the line feed of the Enter key, so later output starts on a new line.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::optional<std::string> line = ReadLine();
  if (have_terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous[i], nullptr);
  }
  if (!line) return std::nullopt;
  SecretLine secret(std::move(*line));
  return secret;
}

}  // namespace opl
