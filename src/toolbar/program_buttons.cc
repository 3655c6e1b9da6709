/*
 * Builds the program buttons once, from the list the host returns at that moment. Each entry gets
 * its icon, or its title when LoadIcon gives back a null bitmap, and a press hands the entry's
 * index to the host.
 */
#include "toolbar/program_buttons.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "toolbar/accessibility.h"
#include "toolbar/toolbar_host.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

namespace {

// The image at the file scaled to the strip's icons; null when it cannot be read.
wxBitmap LoadIcon(const std::string& path, int icon_size) {
  if (path.empty()) return wxNullBitmap;
  // LoadFile can only decode formats with a registered handler; the test avoids adding a second
  // one for PNG, and wxImage takes ownership of the new handler.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  {
    const wxLogNull quiet;  // the failure is logged below, once
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY) || !image.IsOk()) {
      LogWarning("toolbar program icon %s cannot be read; the button shows its title",
                 Printable(path).c_str());
      return wxNullBitmap;
    }
  }
  return wxBitmap(image.Rescale(icon_size, icon_size, wxIMAGE_QUALITY_HIGH));
}

}  // namespace

void AddProgramButtons(wxWindow& strip, wxSizer& sizer, int icon_size, ToolbarHost& host) {
  const std::vector<ToolbarProgramButton> programs = host.ProgramButtons();
  for (size_t i = 0; i < programs.size(); ++i) {
    const wxString title = wxString::FromUTF8(programs[i].title);
    const wxBitmap icon = LoadIcon(programs[i].icon, icon_size);
    wxButton* button = nullptr;
    if (icon.IsOk()) {
      button = new wxBitmapButton(&strip, wxID_ANY, icon);
      // The gap grows with the icons: at 32 pixels it is 32 / 2 - 4 = 12.
      sizer.Add(button, 0, wxLEFT | wxTOP, icon_size / 2 - 4);
    } else {
      button = new wxButton(&strip, wxID_ANY, title);
      sizer.Add(button, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, icon_size / 2 - 4);
    }
    button->SetToolTip(title);
    SetAccessibleName(*button, programs[i].title);
    // The handler keeps a reference to host and a copy of i, so the host must outlive the buttons
    // and keep its programs in the same order.
    button->Bind(wxEVT_BUTTON, [&host, i](wxCommandEvent&) { host.OpenProgram(i); });
  }
}

}  // namespace opl
