/*
 * Builds the text a request is signed with, the address up to its fragment plus the key, and
 * hashes it.
 */
#include "webext/request_signature.h"

#include <strings.h>

#include "util/sha256.h"

namespace opl::webext {

bool IsHttpUrl(std::string_view url) {
  const auto has_scheme = [url](std::string_view scheme) {
    return url.size() > scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  return has_scheme("http://") || has_scheme("https://");
}

std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

std::string ConfigKeyHash(std::string_view url, std::string_view config_key) {
  std::string signed_text(WithoutFragment(url));
  signed_text.append(config_key);
  return Sha256Hex(signed_text);
}

}  // namespace opl::webext
