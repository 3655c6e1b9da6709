/*
 * Copies text byte by byte, writing control bytes as hexadecimal escapes.
 */
#include "util/text.h"

namespace opl {

std::string Printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because UTF-8 bytes from 0x80 up could otherwise be negative and count as below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(c);
      continue;
    }
    shown += "\\x";
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 0xF]);
  }
  return shown;
}

}  // namespace opl
