/*
 * Hashes in one GLib call and copies the hex text, so GLib's own string can be freed here.
 */
#include "util/sha256.h"

#include <glib.h>

namespace opl {

std::string Sha256Hex(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result = hex != nullptr ? hex : "";
  g_free(hex);
  return result;
}

}  // namespace opl
