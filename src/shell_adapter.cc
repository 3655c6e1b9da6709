// The shell's side of the Adapter: windows, dialogs, clock, files and programs.
// Operations that touch a window post their work to the user-interface thread;
// posted work looks the window up again, since it may be gone by then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "first_page.h"
#include "platform/other_windows.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_math.h"
#include "util/log.h"
#include "web_view.h"

namespace opl {

namespace {

Error RenameError(int number) {
  return Error(Error::kFailedToRenameFile,
               StringFormat("failed to rename file: %s (%s))", std::strerror(number),
                            std::to_string(number).c_str()));
}

}  // namespace

void App::Finalize() {
  CallAfter([this] {
    toolbar_dropped_ = true;  // a toolbar still to be built is not built
    if (toolbar_ == nullptr) return;
    // Cleared first, so nothing posted later reaches the destroyed window.
    Toolbar* toolbar = toolbar_;
    toolbar_ = nullptr;
    toolbar->Destroy();
  });
}

Result<void*> App::CreateView(const std::string& url, const ViewOptions& options) {
  OPL_CHECK(config_.ok());
  WebKitWebView* engine_view = engine_app_->NewView();
  if (engine_view == nullptr) return Error(Error::kFailedToCreateBrowser);
  auto* view = new WebView(GetDisplayArea(), GetScreenHeight(), options, engine_view);
  engine_client_->AttachView(engine_view);
  if (config_->headless) {
    // Never shown, but realized and sized, so the page lays out and paints.
    gtk_widget_realize(view->GetHandle());
    GtkAllocation allocation{0, 0, options.width, options.height};
    gtk_widget_size_allocate(GTK_WIDGET(engine_view), &allocation);
  } else {
    view->ShowAtPlace();
  }
  WatchFirstPage(engine_view);
  webkit_web_view_load_uri(engine_view, url.c_str());
  LogDebug("window created for %s", url.c_str());
  return static_cast<void*>(view);
}

void App::CloseView(void* view) {
  CallAfter([view] {
    if (WebView::IsAlive(view)) static_cast<WebView*>(view)->Destroy();
  });
}

void App::ReloadView(void* view) {
  CallAfter([this, view] {
    if (!WebView::IsAlive(view)) return;
    wxMessageDialog dialog(nullptr,
                           "There's a problem loading your test due to connectivity issues. Do you "
                           "want to retry the loading?\n\nPress OK to retry or Cancel to quit the "
                           "test session.",
                           "Failed to Load the Test", wxOK | wxCANCEL | wxDIALOG_NO_PARENT);
    LogInfo("offering to retry loading the test");
    const int answer = dialog.ShowModal();
    if (answer != wxID_OK) {
      Quit(false);
      return;
    }
    // The window may have gone while the dialog was up.
    if (WebView::IsAlive(view)) webkit_web_view_reload(static_cast<WebView*>(view)->engine_view());
  });
}

int64_t App::GetTime() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void App::Sleep(int64_t ns) {
  if (ns <= 0) return;
  timespec remaining{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// Never replaces an existing file: a finished download must not be overwritten.
Error App::RenameFile(const std::string& from, const std::string& to) {
  if (from == to) {
    struct stat info {};
    if (lstat(from.c_str(), &info) != 0) return RenameError(errno);
    return Error(Error::kOk);
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Error(Error::kOk);
  }
  if (errno != EINVAL) return RenameError(errno);
  // File systems without the no-replace flag: a hard link fails on an existing target.
  if (link(from.c_str(), to.c_str()) != 0) return RenameError(errno);
  unlink(from.c_str());
  return Error(Error::kOk);
}

void App::ShowMessageBox(const std::string& text) {
  CallAfter([text] {
    LogInfo("message box: %s", text.c_str());
    wxMessageDialog dialog(nullptr, wxString(text.c_str(), *wxConvCurrent), "Orvanta Browser",
                           wxOK | wxICON_INFORMATION | wxDIALOG_NO_PARENT);
    dialog.ShowModal();
  });
}

long ExecuteProgram(const std::string& program, const std::vector<std::string>& args, int flags,
                    wxProcess* process) {
  // A bare name is found on PATH by the launcher itself.
  std::vector<wxString> strings;
  strings.push_back(wxString::FromUTF8(program));
  for (const std::string& arg : args) strings.push_back(wxString::FromUTF8(arg));
  std::vector<const wchar_t*> argv;
  for (const wxString& s : strings) argv.push_back(s.wc_str());
  argv.push_back(nullptr);
  return wxExecute(argv.data(), flags, process);
}

Result<long> App::OpenApp(const std::string& program, const std::vector<std::string>& args) {
  auto* process = new wxProcess(this, wxID_ANY);
  const long pid = ExecuteProgram(program, args, wxEXEC_ASYNC, process);
  if (pid <= 0) {
    delete process;
    return Error(Error::kFailedToOpenApp);
  }
  LogInfo("started '%s' (pid %ld)", program.c_str(), pid);
  return pid;
}

Error App::BringAppToTop(long pid) { return BringProcessWindowsToTop(pid); }

Error App::CloseApp(long pid) {
  const wxKillError result = wxProcess::Kill(static_cast<int>(pid), wxSIGTERM, wxKILL_NOCHILDREN);
  if (result != wxKILL_OK) {
    return Error(Error::kFailedToCloseApp,
                 StringFormat("wxKill returned %d", static_cast<int>(result)));
  }
  return Error(Error::kOk);
}

void App::ToggleLoading(bool on) {
  CallAfter([this, on] {
    // The loading animation lives on the toolbar; a toolbar built later starts
    // in the state kept here.
    loading_ = on;
    if (toolbar_ != nullptr) toolbar_->ToggleLoading(on);
  });
}

int App::GetScreenWidth() { return GetDisplayArea().width; }

int App::GetScreenHeight() {
  // A toolbar takes a strip of twice its icon size at the bottom; the strip is
  // kept free before the toolbar is built, too.
  const int height = GetDisplayArea().height;
  if (GetConfig().noToolbar) return height;
  return height - 2 * IconSizeForDisplayHeight(wxDisplay(0u).GetGeometry().GetHeight());
}

void App::OnProcessEnd(wxProcessEvent& event) {
  OPL_CHECK(processor_.ok());
  LogDebug("program with pid %d ended", event.GetPid());
  processor_.value()->OnAppExited(event.GetPid());
  event.Skip();  // lets wxWidgets delete the process object
}

}  // namespace opl
