// Quit password check: the configuration holds only the SHA-256 of the password.
#include <glib.h>

#include "logic/processor.h"

namespace opl {

bool Processor::CheckQuitPassword(const std::string& password) const {
  // An empty hash means no password is configured: nothing matches it.
  if (config_.quitPasswordHash.empty()) return false;
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  if (checksum == nullptr) return false;
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(password.data()),
                    static_cast<gssize>(password.size()));
  // Lowercase hexadecimal, 64 digits; compared byte for byte.
  const bool match = config_.quitPasswordHash == g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return match;
}

}  // namespace opl
