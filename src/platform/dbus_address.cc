/*
 * Cuts a D-Bus address into entries at ';' and each unix entry into pairs at ',', and collects the
 * decoded path values.
 */
#include "platform/dbus_address.h"

#include <cstdlib>
#include <sstream>

namespace opl {
namespace {

// D-Bus escapes a value's bytes as %XX.
std::string Unescape(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two characters after it stays as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      result += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

std::vector<std::string> UnixSocketsOfAddress(const std::string& address) {
  std::vector<std::string> sockets;
  std::istringstream entries(address);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    if (entry.rfind("unix:", 0) != 0) continue;
    std::istringstream keys(entry.substr(5));
    std::string pair;
    while (std::getline(keys, pair, ',')) {
      // Decoded only after the cutting, so an escaped comma stays in its path: /tmp/a%2Cb gives
      // /tmp/a,b.
      if (pair.rfind("path=", 0) == 0) sockets.push_back(Unescape(pair.substr(5)));
    }
  }
  return sockets;
}

}  // namespace opl
