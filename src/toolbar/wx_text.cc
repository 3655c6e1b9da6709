#include "toolbar/wx_text.h"

namespace opl {

std::string ToUtf8(const wxString& text) {
  // The buffer may point into the string's own conversion cache, so the
  // string must outlive it: callers pass a named string or a temporary that
  // lives until the end of their full expression.
  const wxScopedCharBuffer buffer = text.utf8_str();
  return buffer.data() != nullptr ? std::string(buffer.data(), buffer.length()) : std::string();
}

}  // namespace opl
