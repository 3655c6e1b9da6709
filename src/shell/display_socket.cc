/*
 * Cuts the display number out of DISPLAY and probes the matching socket path with stat, reading
 * both afresh on each call.
 */
#include "shell/display_socket.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace opl {

std::string MissingDisplaySocket() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return {};
  const std::string text = display;
  // ":N", ":N.S" and "unix:N" are local; a host name means TCP.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {};
  const std::string host = text.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  size_t end = colon + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
  if (end == colon + 1) return {};
  // For "unix:10.0", colon is 4 and end is 7, giving X10 without the screen suffix.
  std::string path = "/tmp/.X11-unix/X" + text.substr(colon + 1, end - colon - 1);
  struct stat info {};
  // Any stat failure counts as missing, not only an absent file.
  if (stat(path.c_str(), &info) == 0) return {};
  return path;
}

}  // namespace opl
