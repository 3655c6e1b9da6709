// The download policy (see download_policy.h).
#include "logic/download_policy.h"

#include <string>
#include <vector>

#include "logic/match.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {
namespace {

constexpr size_t kTemporarySuffixLength = sizeof(DownloadPolicy::kTemporarySuffix) - 1;
constexpr size_t kEngineSuffixLength = sizeof(DownloadPolicy::kEngineSuffix) - 1;
constexpr char kFilePlaceholder[] = "$FILE";
constexpr char kFallbackName[] = "download";
// The longest name a Linux file system stores is 255 bytes; while the file
// arrives, the engine writes NAME.download.wkdownload.
constexpr size_t kMaxNameBytes = 255 - kTemporarySuffixLength - kEngineSuffixLength;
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

DownloadPolicy::DownloadPolicy(const Config& config, DownloadAdapter& adapter,
                               std::function<void()> on_started)
    : config_(config), adapter_(adapter), on_started_(std::move(on_started)) {}

// The grace timer would call into a policy that is gone.
DownloadPolicy::~DownloadPolicy() {
  if (replacement_) adapter_.CancelTimer(replacement_->grace);
}

std::vector<std::string> DownloadPolicy::FindDownloadCmd(const std::string& name) const {
  const auto exact = config_.downloadCmds.find(name);
  if (exact != config_.downloadCmds.end()) return exact->second;
  for (const auto& [pattern, command] : config_.downloadRegexpCmds) {
    if (MatchRegexp(name, pattern)) return command;
  }
  return {};
}

std::string DownloadPolicy::MakeDownloadPath(const std::string& name) const {
  const std::string& folder =
      FindDownloadCmd(name).empty() ? config_.downloadDir : config_.downloadCmdDir;
  return (folder.empty() ? std::string(".") : folder) + "/" + name;
}

LaunchResult DownloadPolicy::LaunchDownloadCmd(const std::string& name) {
  const std::vector<std::string> command = FindDownloadCmd(name);
  if (command.empty()) return LaunchResult::kNoProgram;

  ProgramStart start{command.front(), {command.begin() + 1, command.end()}};
  const std::string path = MakeDownloadPath(name);
  for (auto& argument : start.arguments) {
    if (argument == kFilePlaceholder) argument = path;
  }
  if (config_.keepAppOnTop && !launched_.empty()) {
    ReplacePrograms(std::move(start));
    return LaunchResult::kStarted;  // once the running one has gone
  }
  return StartProgram(start);
}

LaunchResult DownloadPolicy::StartProgram(const ProgramStart& start) {
  Result<long> pid = adapter_.OpenApp(start.program, start.arguments);
  if (!pid.ok()) {
    LogError("failed to launch '%s': %s", start.program.c_str(), ToString(pid.error()).c_str());
    adapter_.ShowMessageBox(OPL_N_("Failed to launch the third party application."));
    return LaunchResult::kFailed;
  }
  launched_.insert(pid.value());
  if (on_started_) on_started_();
  return LaunchResult::kStarted;
}

void DownloadPolicy::ReplacePrograms(ProgramStart next) {
  if (replacement_) {
    replacement_->next = std::move(next);
    return;
  }
  replacement_ = Replacement{launched_, std::move(next), 0};
  LogInfo("replacing the program kept on top: asked to close, ended after %d s if still running",
          static_cast<int>(kReplaceGrace / 1'000'000'000));
  adapter_.ShowMessageBox(
      OPL_N_("The program that is open closes now so that the new file can open. Save your work "
             "if it asks."));
  for (const long pid : replacement_->closing) {
    const Error asked = adapter_.AskAppToClose(pid);
    if (asked.ok()) continue;
    LogInfo("program with pid %ld cannot be asked to close (%s); ending it", pid,
            ToString(asked).c_str());
    CloseApp(pid);
  }
  replacement_->grace = adapter_.StartTimer(kReplaceGrace, [this] { EndReplacedPrograms(); });
}

void DownloadPolicy::EndReplacedPrograms() {
  if (!replacement_) return;
  replacement_->grace = 0;
  for (const long pid : replacement_->closing) {
    LogInfo("program with pid %ld did not close within %d s; ending it", pid,
            static_cast<int>(kReplaceGrace / 1'000'000'000));
    CloseApp(pid);
  }
}

void DownloadPolicy::CloseApp(long pid) {
  const Error error = adapter_.CloseApp(pid);
  if (!error.ok()) LogWarning("failed to close app: %s", ToString(error).c_str());
}

void DownloadPolicy::RemovePartialFiles(const std::string& temporary) {
  for (const std::string& partial : {temporary, temporary + kEngineSuffix}) {
    const Error removed = adapter_.RemoveFile(partial);
    if (!removed.ok()) {
      LogWarning("cannot remove %s: %s", Printable(partial).c_str(), removed.detail.c_str());
    }
  }
}

DownloadStart DownloadPolicy::OnBeforeDownload(const std::string& suggested_name) {
  OPL_CHECK_THREAD(ui_thread_, "DownloadPolicy");
  DownloadStart start;
  start.name = SafeFileName(suggested_name);
  start.path = MakeDownloadPath(start.name);
  if (!adapter_.FileExists(start.path)) {
    const std::string temporary = start.path + kTemporarySuffix;
    if (arriving_.count(temporary) != 0) {
      // Both would write the same temporary file, and the second would fail
      // the first or fail itself.
      const std::string printable = Printable(start.path);
      LogWarning(LogEvent("download-failed").File(printable).Reason("already arriving"),
                 "download failed: %s is already being downloaded", printable.c_str());
      adapter_.ShowMessageBox(OPL_N_("Failed to download file."));
      return start;
    }
    // What an earlier, interrupted download left is no file of the
    // candidate's, and the engine would not write over it.
    RemovePartialFiles(temporary);
    arriving_.insert(temporary);
    start.path = temporary;
    start.proceed = true;
    return start;
  }
  const LaunchResult launched = LaunchDownloadCmd(start.name);
  start.program_tried = launched != LaunchResult::kNoProgram;
  if (launched == LaunchResult::kNoProgram) {
    adapter_.ShowMessageBox(OPL_N_("The file is already downloaded."));
  }
  return start;
}

bool DownloadPolicy::OnDownloadComplete(const std::string& full_path) {
  OPL_CHECK_THREAD(ui_thread_, "DownloadPolicy");
  arriving_.erase(full_path);
  const std::string final_path =
      full_path.size() < kTemporarySuffixLength
          ? full_path
          : full_path.substr(0, full_path.size() - kTemporarySuffixLength);
  const Error error = adapter_.RenameFile(full_path, final_path);
  if (!error.ok()) {
    LogError("failed to rename downloaded file: %s", ToString(error).c_str());
    adapter_.ShowMessageBox(OPL_N_("Failed to download file."));
    return false;
  }
  const std::string printable = Printable(final_path);
  const LaunchResult launched = LaunchDownloadCmd(LastComponent(final_path));
  if (launched != LaunchResult::kNoProgram) {
    // Counted like any download; its program's start is the line to read.
    LogDebug(LogEvent("download").File(printable), "downloaded file %s, handed to its program",
             printable.c_str());
    return true;
  }
  LogInfo(LogEvent("download").File(printable), "downloaded file %s", printable.c_str());
  adapter_.ShowMessageBox(OPL_N_("The download is complete."));
  return false;
}

void DownloadPolicy::OnDownloadFailed(const std::string& full_path, const std::string& reason) {
  OPL_CHECK_THREAD(ui_thread_, "DownloadPolicy");
  if (arriving_.erase(full_path) == 0) return;
  const std::string printable = Printable(full_path);
  LogWarning(LogEvent("download-failed").File(printable).Reason(reason), "download failed: %s (%s)",
             reason.c_str(), printable.c_str());
  // A part of a file is of no use to the candidate, and a new try of the
  // same file must find its names free.
  RemovePartialFiles(full_path);
  adapter_.ShowMessageBox(OPL_N_("Failed to download file."));
}

void DownloadPolicy::OnAppExited(long pid) {
  launched_.erase(pid);
  if (!replacement_ || replacement_->closing.erase(pid) == 0 || !replacement_->closing.empty()) {
    return;
  }
  adapter_.CancelTimer(replacement_->grace);
  const ProgramStart next = std::move(replacement_->next);
  replacement_.reset();
  StartProgram(next);
}

std::set<long> DownloadPolicy::TakeLaunched() {
  if (replacement_) adapter_.CancelTimer(replacement_->grace);
  replacement_.reset();
  std::set<long> taken;
  taken.swap(launched_);
  return taken;
}

std::optional<long> DownloadPolicy::FirstLaunched() const {
  if (launched_.empty()) return std::nullopt;
  return *launched_.begin();
}

}  // namespace opl
