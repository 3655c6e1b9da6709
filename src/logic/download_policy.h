// DownloadPolicy: where a downloaded file goes, the refusal of files that are
// there already, the temporary name while it arrives, its own name once it is
// whole, the notice of a failure, and the program that opens it. The Processor
// owns it; the shell's download signals call it.
//
// With keepAppOnTop a new file's program replaces the running one, which may
// hold unsaved work: it is asked to close the way the window manager asks (and
// stays in front meanwhile, so that its own question is seen), and the new one
// starts once it has ended, or was ended after kReplaceGrace.
//
// Threads: everything runs on the user-interface thread, where the engine's
// download signals and the Adapter's timers arrive, the thread that made the
// policy; the download operations check it, in every build.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logic/adapter.h"
#include "logic/config.h"
#include "util/thread_check.h"

namespace opl {

// OnBeforeDownload's decision: the download proceeds to `path` (a temporary
// name) or is cancelled because the file exists.
struct DownloadStart {
  bool proceed = false;
  std::string name;  // the plain file name made from the suggested one
  std::string path;  // where the download arrives when it proceeds
  // The file has a program in downloadCmds and its start was tried: the
  // program runs, or the candidate was told it could not be started. Either
  // way the file is dealt with, and a window that only carried the download
  // can go.
  bool program_tried = false;
};

// What became of the program for a file.
enum class LaunchResult {
  kNoProgram,  // none is configured for the file
  kStarted,
  kFailed,  // configured, but it could not start; the candidate was told
};

class DownloadPolicy {
 public:
  // The engine writes a download into the destination's name followed by
  // this while it arrives; the final name, the temporary suffix and it must
  // fit in one file name together.
  static constexpr char kEngineSuffix[] = ".wkdownload";
  static constexpr char kTemporarySuffix[] = ".download";

  // How long a program being replaced may take to close (asking the candidate
  // to save included) before it is ended.
  static constexpr int64_t kReplaceGrace = 60'000'000'000;  // 60 s

  // on_started runs after each program start (the Processor keeps it on top).
  DownloadPolicy(const Config& config, DownloadAdapter& adapter,
                 std::function<void()> on_started = {});
  ~DownloadPolicy();

  DownloadPolicy(const DownloadPolicy&) = delete;
  DownloadPolicy& operator=(const DownloadPolicy&) = delete;

  // Decides where a download goes; for a file that exists, its program may
  // be started. A second download of a file that is still arriving is
  // refused as a failed download.
  DownloadStart OnBeforeDownload(const std::string& suggested_name);
  // The engine has the whole file at full_path (a path OnBeforeDownload
  // handed out): gives it its own name and opens or announces it. True when
  // the file's program was tried.
  bool OnDownloadComplete(const std::string& full_path);
  // The download to full_path ended without a whole file: the reason goes to
  // the log, the temporary file goes, the candidate is told. Once per
  // download; a download that is not arriving any more is ignored.
  void OnDownloadFailed(const std::string& full_path, const std::string& reason);

  // The programs started for files, until they end or are closed. A
  // replacement waiting for the program that ended starts.
  void OnAppExited(long pid);
  // Takes them all (the session ends): a replacement under way is dropped.
  std::set<long> TakeLaunched();
  std::optional<long> FirstLaunched() const;

 private:
  std::vector<std::string> FindDownloadCmd(const std::string& name) const;
  std::string MakeDownloadPath(const std::string& name) const;
  // A program's start: the command of a file with its path filled in.
  struct ProgramStart {
    std::string program;
    std::vector<std::string> arguments;
  };
  struct Replacement {
    std::set<long> closing;
    ProgramStart next;  // the newest file's program
    TimerId grace = 0;
  };

  LaunchResult LaunchDownloadCmd(const std::string& name);
  LaunchResult StartProgram(const ProgramStart& start);
  void ReplacePrograms(ProgramStart next);
  void EndReplacedPrograms();
  void CloseApp(long pid);
  // The temporary file and the engine's own beside it.
  void RemovePartialFiles(const std::string& temporary);

  const ThreadChecker ui_thread_;
  const Config& config_;
  DownloadAdapter& adapter_;
  // The temporary paths of the downloads that are arriving.
  std::set<std::string> arriving_;
  std::function<void()> on_started_;
  std::set<long> launched_;
  std::optional<Replacement> replacement_;
};

}  // namespace opl
