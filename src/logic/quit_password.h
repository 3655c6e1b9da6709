// The quit password as the configuration holds it: either the SHA-256 of the
// password in 64 lowercase hexadecimal digits, or a crypt(3) string (yescrypt,
// gost-yescrypt, scrypt, SHA-512 or SHA-256 crypt) as Debian keeps login
// passwords. Reentrant; any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace opl {

// 64 lowercase hexadecimal digits.
bool IsSha256Hash(std::string_view hash);

// A crypt(3) string of one of the accepted schemes ($y$, $gy$, $7$, $6$, $5$)
// that libcrypt can verify against.
bool IsCryptHash(std::string_view hash);

// True when the password is the one the hash was made from. A SHA-256 hash is
// compared with the password's digest in constant time; anything that is not a
// crypt string of an accepted scheme is taken as a SHA-256 hash, so a hash in
// upper case or with spaces never matches. An empty hash matches nothing.
bool VerifyQuitPassword(const std::string& hash, const std::string& password);

// A new yescrypt hash of the password with a fresh random salt.
Result<std::string> MakeQuitPasswordHash(const std::string& password);

}  // namespace opl
