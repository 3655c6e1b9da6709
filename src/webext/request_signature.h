// The value of the configuration-key header of one request. Reentrant; any thread.
#pragma once

#include <string>
#include <string_view>

namespace opl::webext {

// True for http: and https: addresses (the scheme in any letter case).
bool IsHttpUrl(std::string_view url);

// The address up to, not including, its first '#'.
std::string_view WithoutFragment(std::string_view url);

// Lowercase hex SHA-256 of the address without its fragment followed directly
// by the configuration key.
std::string ConfigKeyHash(std::string_view url, std::string_view config_key);

}  // namespace opl::webext
