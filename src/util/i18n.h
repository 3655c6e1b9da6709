// Texts a candidate reads go through Tr(), so that the catalog of the
// session's language can replace them. Without a catalog (or in English)
// gettext hands back the msgid itself, so Tr() of a text is that text.
// Reentrant; any thread. The log, the command line and --check stay English
// and never use it.
#pragma once

#include <libintl.h>

namespace opl {

inline constexpr const char kTextDomain[] = "orvanta-pallock";

inline const char* Tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

// Marks a text for the catalog where it is translated later (a table entry).
#define OPL_N_(text) text

}  // namespace opl
