#include "util/i18n.h"

#include <dirent.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace opl {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether folder holds LANG/LC_MESSAGES/<domain>.mo for some LANG.
bool HoldsCatalog(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string catalog =
        folder + "/" + entry->d_name + "/LC_MESSAGES/" + kTextDomain + ".mo";
    if (IsRegularFile(catalog)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string ExecutablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

bool IsCLocale(const char* value) {
  return value == nullptr || *value == '\0' || std::strcmp(value, "C") == 0 ||
         std::strcmp(value, "POSIX") == 0;
}

// The locale the environment names for the messages (LC_ALL, LC_MESSAGES,
// LANG, the first that is set).
const char* MessagesLocaleOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// gettext ignores LANGUAGE while the messages' locale is C, so a session in the
// plain C locale gets C.UTF-8 for its messages (always there since glibc 2.35);
// every other category stays as the session has it.
void LeaveCLocaleForMessages() {
  if (!IsCLocale(MessagesLocaleOfEnvironment())) return;
  const char* all = std::getenv("LC_ALL");
  if (all != nullptr && *all != '\0') {
    // LC_ALL would override the messages' category; it becomes the default.
    setenv("LANG", all, 1);
    unsetenv("LC_ALL");
  }
  setenv("LC_MESSAGES", "C.UTF-8", 1);
}

}  // namespace

std::string FindCatalogFolder(const std::string& executable_path) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(executable_path).parent_path();
  const fs::path candidates[] = {
      bin / "locale",
      bin.parent_path() / "locale",
      bin.parent_path() / "share" / "locale",
      bin.parent_path().parent_path() / "share" / "locale",
  };
  for (const fs::path& candidate : candidates) {
    if (!HoldsCatalog(candidate.string())) continue;
    std::error_code error;
    const fs::path normal = fs::weakly_canonical(candidate, error);
    return (error ? candidate : normal).string();
  }
  return "";
}

std::string LanguageOfLocale(const std::string& locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  for (const char c : locale) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '@' || c == '-';
    if (!fits) return "";
  }
  const size_t at = locale.find('@');
  const std::string name = locale.substr(0, at);
  const std::string modifier = at == std::string::npos ? "" : locale.substr(at);
  const std::string language = name.substr(0, name.find('.'));
  if (language.empty()) return "";
  return language + modifier;
}

void SetUpTranslations(const std::string& language) {
  // The executable's own path, never the environment: the catalogs are part
  // of the installation.
  const std::string folder = FindCatalogFolder(ExecutablePath());
  if (!folder.empty()) bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  const std::string chosen = LanguageOfLocale(language);
  if (!chosen.empty()) {
    setenv("LANGUAGE", chosen.c_str(), 1);
    LeaveCLocaleForMessages();
  }
  // The toolkit sets only the character type from the environment; gettext
  // reads the messages' category.
  if (setlocale(LC_MESSAGES, "") != nullptr) return;
  // A session locale this machine lacks (de_DE.UTF-8 not generated): its
  // language still chooses the texts.
  const char* wanted = MessagesLocaleOfEnvironment();
  const std::string session_language = wanted != nullptr ? LanguageOfLocale(wanted) : "";
  const char* set = std::getenv("LANGUAGE");
  if (!session_language.empty() && (set == nullptr || *set == '\0')) {
    setenv("LANGUAGE", session_language.c_str(), 1);
  }
  setlocale(LC_MESSAGES, "C.UTF-8");
}

bool HasCatalogFor(const std::string& language) {
  if (language == "en" || language.rfind("en_", 0) == 0 || language.rfind("en@", 0) == 0)
    return true;
  std::string folder = FindCatalogFolder(ExecutablePath());
  if (folder.empty()) folder = "/usr/share/locale";
  const std::string file = std::string("/LC_MESSAGES/") + kTextDomain + ".mo";
  const std::string base = language.substr(0, language.find_first_of("_@"));
  return IsRegularFile(folder + "/" + language + file) || IsRegularFile(folder + "/" + base + file);
}

std::string CatalogLanguage() {
  // The catalog's header is the translation of the empty msgid; without a
  // catalog gettext hands back "" itself.
  const std::string header = dgettext(kTextDomain, "");
  const std::string field = "Language:";
  size_t at = header.find(field);
  if (at == std::string::npos) return "";
  at += field.size();
  while (at < header.size() && header[at] == ' ') ++at;
  const size_t end = header.find('\n', at);
  return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool IsRightToLeft(const std::string& language) {
  static constexpr const char* kRightToLeft[] = {"ar", "arc", "ckb", "dv", "fa", "he", "iw",
                                                 "ks", "ps",  "sd",  "ug", "ur", "yi"};
  const std::string base = language.substr(0, language.find_first_of("_@.-"));
  for (const char* rtl : kRightToLeft) {
    if (base == rtl) return true;
  }
  return false;
}

}  // namespace opl
