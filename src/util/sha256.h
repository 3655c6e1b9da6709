// SHA-256 (GLib's): the quit-password hash, the key that identifies a
// configuration file to exam servers, and the request signature of the web
// process extension. Reentrant; any thread.
#pragma once

#include <string>
#include <string_view>

namespace opl {

// 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace opl
