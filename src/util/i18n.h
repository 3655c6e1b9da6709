// Texts a candidate reads go through Tr(), so that the catalog of the
// session's language can replace them. Without a catalog (or in English)
// gettext hands back the msgid itself, so Tr() of a text is that text.
// Reentrant; any thread. The log, the command line and --check stay English
// and never use it.
//
// A text that is made in one place and shown in another (a message box the
// policy asks for, a caption kept in a constant) is marked with OPL_N_ where it
// is written and translated with Tr() where it is shown, so the log keeps the
// English text.
#pragma once

#include <libintl.h>

#include <string>

namespace opl {

inline constexpr const char kTextDomain[] = "orvanta-pallock";

// format_arg: a printf format handed through Tr() is still checked against its
// arguments.
__attribute__((format_arg(1))) inline const char* Tr(const char* msgid) {
  return dgettext(kTextDomain, msgid);
}

// Marks a text for the catalog where it is translated later (a table entry).
#define OPL_N_(text) text

// The folder of the program's catalogs (LANG/LC_MESSAGES/orvanta-pallock.mo)
// for the executable at executable_path: "locale" beside it or one folder up
// (the build tree), else share/locale of its installation prefix (also for a
// program in libexec/orvanta-pallock). "" when none holds a catalog.
std::string FindCatalogFolder(const std::string& executable_path);

// Sets the language of the texts, before the toolkit starts and before any
// thread runs (it changes the environment): binds the text domain to the
// catalogs of this executable, as UTF-8, and, when language is not empty (a
// locale name such as "de_DE.UTF-8" or "fr"), makes it the language of the
// texts whatever the session's locale says. The pages' preferred language
// (Accept-Language) follows, since the engine reads the same environment.
void SetUpTranslations(const std::string& language);

// The locale name without its codeset, as gettext's LANGUAGE takes it:
// "de_DE.UTF-8" -> "de_DE", "sr_RS.UTF-8@latin" -> "sr_RS@latin". "" for a
// name that is no locale name (empty, "C", "POSIX", or with other characters).
std::string LanguageOfLocale(const std::string& locale);

// Whether this executable's catalogs hold one for language (a LANGUAGE entry
// such as "de_AT"; "de" serves it too, as gettext would). English needs none.
bool HasCatalogFor(const std::string& language);

// The language of the catalog the texts come from now ("de", "he"; its
// header's Language field), "" when the texts are the English originals.
std::string CatalogLanguage();

// Whether that language is written right to left: the strip and the dialogs
// are laid out mirrored then.
bool IsRightToLeft(const std::string& language);

}  // namespace opl
