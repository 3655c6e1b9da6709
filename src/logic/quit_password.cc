// Quit password check. The configuration holds only a hash of the password.
#include "logic/quit_password.h"

#include <crypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "logic/processor.h"
#include "util/sha256.h"

namespace opl {
namespace {

// The accepted schemes, and how many "$" a complete hash of each has
// ("$6$salt$hash", "$y$params$salt$hash").
struct CryptScheme {
  const char* prefix;
  size_t dollars;
};
constexpr CryptScheme kCryptSchemes[] = {
    {"$y$", 4}, {"$gy$", 4}, {"$7$", 3}, {"$6$", 3}, {"$5$", 3}};

// Equal length and bytes, in a time that depends only on the length (which is
// not secret: it is the same for every hash of a scheme).
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// One of the accepted schemes with its salt and a hash after it; a bare
// setting such as "$6$salt$" would be a hash no password ever matches.
bool IsCompleteCryptString(std::string_view hash) {
  if (hash.empty() || hash.back() == '$') return false;
  for (const CryptScheme& scheme : kCryptSchemes) {
    if (hash.substr(0, std::strlen(scheme.prefix)) != scheme.prefix) continue;
    return static_cast<size_t>(std::count(hash.begin(), hash.end(), '$')) >= scheme.dollars;
  }
  return false;
}

}  // namespace

bool IsSha256Hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (const char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsCryptHash(std::string_view hash) {
  if (!IsCompleteCryptString(hash) || hash.find('\0') != std::string_view::npos) return false;
  // SHA-256 crypt counts as a legacy method to libcrypt, but it is still sound.
  const int status = crypt_checksalt(std::string(hash).c_str());
  return status == CRYPT_SALT_OK || status == CRYPT_SALT_METHOD_LEGACY;
}

bool VerifyQuitPassword(const std::string& hash, const std::string& password) {
  if (hash.empty()) return false;
  if (!IsCryptHash(hash)) return ConstantTimeEquals(hash, Sha256Hex(password));
  // crypt(3) reads the password up to its first NUL byte; a password with one
  // inside would be checked as its beginning only.
  if (password.find('\0') != std::string::npos) return false;
  // struct crypt_data is some 32 KiB: too large for a thread's stack.
  const auto data = std::make_unique<crypt_data>();
  const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
  const bool match = computed != nullptr && ConstantTimeEquals(hash, computed);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return match;
}

Result<std::string> MakeQuitPasswordHash(const std::string& password) {
  if (password.find('\0') != std::string::npos) {
    return Error(Error::kFailedToHashPassword, "the password contains a NUL byte");
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libcrypt takes them from the system's random source.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return Error(Error::kFailedToHashPassword,
                 StringFormat("crypt_gensalt: %s", std::strerror(errno)));
  }
  const auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), setting, data.get(), sizeof(crypt_data));
  if (hash == nullptr)
    return Error(Error::kFailedToHashPassword, StringFormat("crypt: %s", std::strerror(errno)));
  std::string result = hash;
  explicit_bzero(data.get(), sizeof(crypt_data));
  return result;
}

bool Processor::CheckQuitPassword(const std::string& password) const {
  OPL_CHECK_THREAD(ui_thread_, "Processor");
  return VerifyQuitPassword(config_.quitPasswordHash, password);
}

}  // namespace opl
