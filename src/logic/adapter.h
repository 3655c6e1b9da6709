// Adapter: everything the policy engine does to the outside world (windows,
// engine, clock, files, other programs) goes through this interface;
// DownloadAdapter is the part the download policy needs. The shell
// implements it; the tests use a recording fake.
//
// Threads: the Processor calls it from the user-interface thread (where the
// engine's signals arrive and its timers run), and BringAppToTop from its
// raising worker, since raising may wait on the desktop. The posted operations
// (Finalize, CloseView, ReloadView, ShowMessageBox, ToggleLoading) only queue
// work for the user-interface thread and may be called from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace opl {

// A browser window as the policy engine knows it. The shell numbers its
// windows from 1 and never reuses a number, so an id kept after its window
// has gone names no other window; 0 names none.
struct ViewId {
  uint64_t value = 0;

  // The check mistakes the defaulted comparison's zero for a null pointer.
  friend auto operator<=>(const ViewId&, const ViewId&) = default;  // NOLINT(modernize-use-nullptr)
};

// A timer started through the Adapter; 0 names none.
using TimerId = uint64_t;

// Pixels; left/top are offsets from the layout area's origin. Note height before width.
struct ViewOptions {
  int left = 0;
  int top = 0;
  int height = 0;
  int width = 0;
  std::string title;
  bool noResize = false;
  bool noTitleBar = false;
  bool noClose = false;
};

// The part of the Adapter that the download policy uses: files in the download
// folders, the candidate's notices, the programs that open files and the
// timers of the clock.
class DownloadAdapter {
 public:
  virtual ~DownloadAdapter() = default;

  virtual bool FileExists(const std::string& path) = 0;
  // Never replaces a file that is there.
  virtual Error RenameFile(const std::string& from, const std::string& to) = 0;
  // A file that is not there is no failure; the detail is the system's text.
  virtual Error RemoveFile(const std::string& path) = 0;
  // text is the English original (marked with OPL_N_), as the log has it; the
  // shell shows it in the candidate's language.
  virtual void ShowMessageBox(const std::string& text) = 0;
  virtual Result<long> OpenApp(const std::string& program,
                               const std::vector<std::string>& args) = 0;
  virtual Error CloseApp(long pid) = 0;
  // Asks the program to close its windows, as the window manager's close
  // button does, so that it can offer to save first; kFailedToCloseApp when it
  // shows no window that can be asked, and then nothing was sent.
  virtual Error AskAppToClose(long pid) = 0;
  // Runs work once on the user-interface thread when delay ns have passed on
  // the clock of GetTime. User-interface thread.
  virtual TimerId StartTimer(int64_t delay, std::function<void()> work) = 0;
  // A timer that has run, was cancelled or is 0 is ignored. User-interface thread.
  virtual void CancelTimer(TimerId timer) = 0;
};

class Adapter : public DownloadAdapter {
 public:
  // Readies the engine for the first window; the shell's engine reads its
  // settings from the configuration itself.
  virtual Error Init() = 0;
  virtual void Finalize() = 0;
  virtual Result<ViewId> CreateView(const std::string& url, const ViewOptions& options) = 0;
  virtual void CloseView(ViewId view) = 0;
  virtual void ReloadView(ViewId view) = 0;
  virtual int64_t GetTime() = 0;
  virtual void Sleep(int64_t ns) = 0;
  virtual Error BringAppToTop(long pid) = 0;
  virtual void ToggleLoading(bool on) = 0;
  virtual int GetScreenWidth() = 0;
  virtual int GetScreenHeight() = 0;
};

}  // namespace opl
