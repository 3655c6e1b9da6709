/*
 * Turns a configuration file or a typed password into lines on standard output and an exit status.
 * The check prints what CheckConfig collected and derives its status from the same result; the
 * hash command reads two entries and hashes them only once they agree. Neither function keeps
 * state between calls, apart from the logger's colour setting.
 */
#include "logic/admin_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "logic/config_check.h"
#include "logic/quit_password.h"
#include "util/log.h"
#include "util/password_prompt.h"
#include "util/text.h"

namespace opl {

int RunConfigCheck(const std::string& path, CheckWarnings warnings) {
  // Configuration management reads the report from a pipe or a file, where
  // colour codes are noise in the middle of the text.
  if (isatty(STDERR_FILENO) == 0) g_logger.SetColored(false);
  const ConfigCheck check = CheckConfig(path);
  for (const ConfigNote& warning : check.warnings) {
    std::printf("warning: %s: %s\n", Printable(warning.pointer).c_str(),
                Printable(warning.text).c_str());
  }
  for (const ConfigNote& note : check.notes) {
    std::printf("note: %s: %s\n", Printable(note.pointer).c_str(), Printable(note.text).c_str());
  }
  if (!check.error_pointer.empty()) {
    std::printf("error: %s: %s\n", Printable(check.error_pointer).c_str(),
                Printable(check.error_reason).c_str());
  }
  // Standard output is block-buffered on a pipe, so without this flush the fatal line could come
  // before the findings that explain it.
  std::fflush(stdout);
  if (!check.error.ok()) LogFatal("%s", ToString(check.error).c_str());
  if (check.config_key) std::printf("config key: %s\n", check.config_key->c_str());
  std::fflush(stdout);
  // An error outranks the strict status: a file with both an error and warnings returns the
  // error's code, not kWarningsStatus.
  if (!check.error.ok()) return check.error.code;
  if (warnings == CheckWarnings::kFail && !check.warnings.empty()) return kWarningsStatus;
  return 0;
}

int RunHashPassword() {
  std::optional<SecretLine> first = ReadSecretLine("Quit password: ");
  // A failed first read skips the second prompt.
  std::optional<SecretLine> second =
      first ? ReadSecretLine("Repeat the quit password: ") : std::nullopt;
  if (!first || !second) {
    std::fprintf(stderr, "error: the password must be given twice\n");
    return 1;
  }
  // Two empty entries would pass the comparison below, so emptiness is tested first.
  if (first->text().empty()) {
    std::fprintf(stderr, "error: the password is empty\n");
    return 1;
  }
  if (first->text() != second->text()) {
    std::fprintf(stderr, "error: the two passwords differ\n");
    return 1;
  }
  const Result<std::string> hash = MakeQuitPasswordHash(first->text());
  if (!hash.ok()) {
    std::fprintf(stderr, "error: %s\n", hash.error().detail.c_str());
    return 1;
  }
  std::printf("%s\n", hash.value().c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace opl
