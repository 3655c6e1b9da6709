// Download policy: where a file goes, the refusal of files that exist, the
// temporary name while it arrives and the program that opens it.
#include "logic/downloads.h"

#include <string>
#include <vector>

#include "logic/match.h"
#include "logic/processor.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

constexpr char kTemporarySuffix[] = ".download";
constexpr size_t kTemporarySuffixLength = sizeof(kTemporarySuffix) - 1;
constexpr char kFilePlaceholder[] = "$FILE";
constexpr char kFallbackName[] = "download";
// The longest name a Linux file system stores is 255 bytes; the temporary name
// adds the suffix while the file arrives.
constexpr size_t kMaxNameBytes = 255 - kTemporarySuffixLength;
// A longer tail after the last dot is part of the name, not an extension.
constexpr size_t kMaxExtensionBytes = 32;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The last component of a path; trailing separators are ignored.
std::string LastComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
  return path.substr(begin, end - begin);
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first bytes of text, at most max, never ending inside a UTF-8 character.
std::string Utf8Prefix(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && IsUtf8Continuation(text[end])) --end;
  return text.substr(0, end);
}

// A name too long for the file system would fail the download: the part
// before the extension is shortened so that the file still opens with its
// program.
std::string FitName(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    extension = name.substr(dot);
  }
  const std::string stem = name.substr(0, name.size() - extension.size());
  return Utf8Prefix(stem, kMaxNameBytes - extension.size()) + extension;
}

// The suggested name comes from the web server. Only a plain name in the
// download folder is acceptable: no folder part, no "." or "..", no NUL (which
// would cut the path short), never empty, never hidden from the candidate (a
// leading dot), and short enough for the file system.
std::string SafeFileName(const std::string& suggested) {
  std::string name = LastComponent(suggested);
  for (char& c : name) {
    if (c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") return kFallbackName;
  if (name.front() == '.') name.front() = '_';
  return FitName(name);
}

}  // namespace

std::vector<std::string> Processor::FindDownloadCmd(const std::string& name) const {
  const auto exact = config_.downloadCmds.find(name);
  if (exact != config_.downloadCmds.end()) return exact->second;
  for (const auto& [pattern, command] : config_.downloadRegexpCmds) {
    if (MatchRegexp(name, pattern)) return command;
  }
  return {};
}

std::string Processor::MakeDownloadPath(const std::string& name) const {
  std::string folder = FindDownloadCmd(name).empty() ? config_.downloadDir : config_.downloadCmdDir;
  if (folder.empty()) folder = ".";
  return folder + "/" + name;
}

bool Processor::LaunchDownloadCmd(const std::string& name) {
  const std::vector<std::string> command = FindDownloadCmd(name);
  if (command.empty()) return false;

  ProgramStart start{command.front(), {command.begin() + 1, command.end()}};
  const std::string path = MakeDownloadPath(name);
  for (auto& argument : start.arguments) {
    if (argument == kFilePlaceholder) argument = path;
  }
  if (config_.keepAppOnTop && !launched_.empty()) {
    ReplacePrograms(std::move(start));
  } else {
    StartProgram(start);
  }
  return true;
}

void Processor::StartProgram(const ProgramStart& start) {
  Result<long> pid = adapter_->OpenApp(start.program, start.arguments);
  if (!pid.ok()) {
    LogError("failed to launch '%s': %s", start.program.c_str(), ToString(pid.error()).c_str());
    adapter_->ShowMessageBox("Failed to launch the third party application.");
    return;
  }
  launched_.insert(pid.value());
  if (config_.keepAppOnTop) ArmKeepOnTop();
}

// The running program may hold unsaved work: it is asked to close the way the
// window manager asks, and kept in front meanwhile so that its own question
// is seen; the new file's program starts when it has gone.
void Processor::ReplacePrograms(ProgramStart next) {
  if (replacement_) {
    replacement_->next = std::move(next);
    return;
  }
  replacement_ = Replacement{launched_, std::move(next), 0};
  LogInfo("replacing the program kept on top: asked to close, ended after %d s if still running",
          static_cast<int>(kReplaceGrace / 1'000'000'000));
  adapter_->ShowMessageBox(
      Tr("The program that is open closes now so that the new file can open. Save your work "
         "if it asks."));
  for (const long pid : replacement_->closing) {
    const Error asked = adapter_->AskAppToClose(pid);
    if (asked.ok()) continue;
    LogInfo("program with pid %ld cannot be asked to close (%s); ending it", pid,
            ToString(asked).c_str());
    CloseApp(pid);
  }
  replacement_->grace = adapter_->StartTimer(kReplaceGrace, [this] { EndReplacedPrograms(); });
}

void Processor::EndReplacedPrograms() {
  if (!replacement_) return;
  replacement_->grace = 0;
  for (const long pid : replacement_->closing) {
    LogInfo("program with pid %ld did not close within %d s; ending it", pid,
            static_cast<int>(kReplaceGrace / 1'000'000'000));
    CloseApp(pid);
  }
}

Processor::DownloadStart Processor::OnBeforeDownload(const std::string& suggested_name) {
  DownloadStart start;
  start.name = SafeFileName(suggested_name);
  start.path = MakeDownloadPath(start.name);
  // Renaming a path onto itself succeeds exactly when the file exists.
  if (!adapter_->RenameFile(start.path, start.path).ok()) {
    start.path += kTemporarySuffix;
    start.proceed = true;
    return start;
  }
  start.program_tried = LaunchDownloadCmd(start.name);
  if (!start.program_tried) adapter_->ShowMessageBox("The file is already downloaded.");
  return start;
}

bool Processor::OnDownloadComplete(const std::string& full_path) {
  const std::string final_path =
      full_path.size() < kTemporarySuffixLength
          ? full_path
          : full_path.substr(0, full_path.size() - kTemporarySuffixLength);
  const Error error = adapter_->RenameFile(full_path, final_path);
  if (!error.ok()) {
    LogError("failed to rename downloaded file: %s", ToString(error).c_str());
    adapter_->ShowMessageBox("Failed to download file.");
    return false;
  }
  const std::string printable = Printable(final_path);
  const bool launched = LaunchDownloadCmd(LastComponent(final_path));
  if (launched) {
    // Counted like any download; its program's start is the line to read.
    LogDebug(LogEvent("download").File(printable), "downloaded file %s, handed to its program",
             printable.c_str());
  } else {
    LogInfo(LogEvent("download").File(printable), "downloaded file %s", printable.c_str());
    adapter_->ShowMessageBox("The download is complete.");
  }
  return launched;
}

}  // namespace opl
