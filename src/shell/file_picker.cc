/*
 * Answers a page's file chooser request with files from the download folders. Offer holds the
 * request and posts Answer to the event loop; Answer lists the files the page's filter accepts,
 * lets the candidate choose in a modal list, and gives the engine the chosen paths. Each way
 * through Answer ends in one cancel or one select call. The session is checked before the list
 * opens and again after it closes, because it may begin to end in between.
 */
#include "shell/file_picker.h"

#include <gio/gio.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "logic/upload_files.h"
#include "shell/notices.h"
#include "shell/session_end.h"
#include "toolbar/accessibility.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

namespace {

// The page's type filter (its accept attribute) applied to one file, by name
// and by the content type its name suggests.
bool Accepts(GtkFileFilter* filter, const UploadFile& file) {
  if (filter == nullptr) return true;
  gchar* content_type = g_content_type_guess(file.name.c_str(), nullptr, 0, nullptr);
  gchar* mime_type = content_type != nullptr ? g_content_type_get_mime_type(content_type) : nullptr;
  GtkFileFilterInfo info{};
  // A filter rule is tried only if the fields it needs are flagged here, so the MIME flag is left
  // out when no type was found.
  info.contains =
      static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME |
                                      (mime_type != nullptr ? GTK_FILE_FILTER_MIME_TYPE : 0));
  info.filename = file.path.c_str();
  info.display_name = file.name.c_str();
  info.mime_type = mime_type;
  const bool accepted = gtk_file_filter_filter(filter, &info);
  // Freed only now because info borrows the string during the filter call; g_free accepts null.
  g_free(mime_type);
  g_free(content_type);
  return accepted;
}

// Indices of the chosen files, empty when the candidate cancelled.
std::vector<size_t> AskForFiles(const std::vector<UploadFile>& files, bool multiple) {
  wxDialog dialog(
      nullptr, wxID_ANY,
      wxString::FromUTF8(multiple ? Tr("Choose Files to Upload") : Tr("Choose a File to Upload")),
      wxDefaultPosition, wxDefaultSize, wxCAPTION | wxDIALOG_NO_PARENT);
  wxArrayString names;
  for (const UploadFile& file : files) names.Add(wxString::FromUTF8(file.name));
  auto* list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxSize(360, 220), names,
                             multiple ? wxLB_EXTENDED : wxLB_SINGLE);
  // Needs at least one entry, which Answer ensures by returning early on an empty list. OK pressed
  // at once therefore takes the first file.
  list->SetSelection(0);
  SetAccessibleName(*list, Tr("Files in the download folders"));
  list->Bind(wxEVT_LISTBOX_DCLICK, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND | wxALL, 10);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             10);
  dialog.SetSizerAndFit(sizer);
  dialog.CentreOnScreen();
  list->SetFocus();
  std::vector<size_t> chosen;
  if (dialog.ShowModal() != wxID_OK) return chosen;
  wxArrayInt selections;
  list->GetSelections(selections);
  for (const int index : selections) {
    // The names were added in the order of files and the list is not sorted, so row 2 is files[2].
    if (index >= 0 && static_cast<size_t>(index) < files.size()) chosen.push_back(index);
  }
  return chosen;
}

}  // namespace

void UploadPicker::Answer(WebKitFileChooserRequest* request,
                          const std::vector<std::string>& folders) {
  // The filter belongs to the request, so it is not released here.
  GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request);
  const std::vector<UploadFile> files =
      ListUploadFiles(folders, [filter](const UploadFile& file) { return Accepts(filter, file); });
  if (files.empty() || session_.IsEnding()) {
    LogInfo("no file to offer for upload, request cancelled");
    // Cancelled before the notice, whose modal box would otherwise keep the page waiting for its
    // answer.
    webkit_file_chooser_request_cancel(request);
    // A click that does nothing leaves the candidate guessing.
    if (files.empty()) notices_.Show(Tr("There is no file to upload. Download the file first."));
    return;
  }
  std::string listed;
  for (const UploadFile& file : files)
    listed += (listed.empty() ? "" : ", ") + Printable(file.name);
  LogDebug("offering for upload: %s", listed.c_str());

  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  std::vector<std::string> paths;
  for (const size_t index : AskForFiles(files, multiple)) {
    // The folder may have changed while the list was up.
    if (IsUploadFile(folders, files[index].path)) paths.push_back(files[index].path);
  }
  // Empty after Cancel, after OK with nothing selected, or when no chosen file passed the second
  // check.
  if (paths.empty() || session_.IsEnding()) {
    LogInfo("upload cancelled");
    webkit_file_chooser_request_cancel(request);
    return;
  }
  // Holds pointers into paths, which must not change until the select call; two files give three
  // entries, the last one null.
  std::vector<const gchar*> argv;
  for (const std::string& path : paths) {
    LogInfo("uploading file %s", Printable(path).c_str());
    argv.push_back(path.c_str());
  }
  argv.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, argv.data());
}

void UploadPicker::Offer(WebKitFileChooserRequest* request) {
  std::vector<std::string> folders{config_.downloadDir, config_.downloadCmdDir};
  // Paired with the unref after Answer, so an early return there cannot skip the release.
  g_object_ref(request);
  // Not inside the engine's signal: the list runs a modal loop of its own.
  CallAfter([this, request, folders = std::move(folders)] {
    Answer(request, folders);
    g_object_unref(request);
  });
}

}  // namespace opl
