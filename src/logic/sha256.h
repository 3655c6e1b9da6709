// SHA-256 as the configuration uses it: the quit-password hash, and the key that
// identifies a configuration file to exam servers. Reentrant; any thread.
#pragma once

#include <string>
#include <string_view>

namespace opl {

// 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The configuration key: the SHA-256 of the configuration file's bytes exactly
// as they were read (BOM, comments-free JSON and trailing text included).
inline std::string ConfigKeyOf(std::string_view file_bytes) { return Sha256Hex(file_bytes); }

}  // namespace opl
