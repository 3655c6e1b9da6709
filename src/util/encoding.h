// UTF-8 <-> UTF-16 at the edges of the system. Failures are logged and give an
// empty string.
#pragma once

#include <string>

namespace opl {

// The whole byte string (embedded NULs included); ill-formed UTF-8 fails.
std::u16string Utf8ToUtf16(const std::string& text);

// Stops at the first NUL of the input; unpaired surrogates become U+FFFD. The
// result carries no terminating NUL.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace opl
