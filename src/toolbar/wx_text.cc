#include "toolbar/wx_text.h"

#include <gtk/gtk.h>

#include "util/i18n.h"

namespace opl {

std::string ToUtf8(const wxString& text) {
  // The buffer may point into the string's own conversion cache, so the
  // string must outlive it: callers pass a named string or a temporary that
  // lives until the end of their full expression.
  const wxScopedCharBuffer buffer = text.utf8_str();
  return buffer.data() != nullptr ? std::string(buffer.data(), buffer.length()) : std::string();
}

std::string UseDirectionOfTexts() {
  std::string language = CatalogLanguage();
  // GTK takes its own direction from its catalog, which may be there for a
  // language ours lacks: the strip follows the texts it shows.
  gtk_widget_set_default_direction(IsRightToLeft(language) ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  return language;
}

}  // namespace opl
