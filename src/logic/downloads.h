// What the download policy (Processor's download operations, downloads.cc)
// tells the shell when a download starts. Plain data; any thread.
#pragma once

#include <string>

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

}  // namespace opl
