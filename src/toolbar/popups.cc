/*
 * Shows one control in a borderless frame above a toolbar button and hides it by timer. The
 * derived classes create the control and hand it to SetContent in their constructors, which has to
 * happen before the first Show, since Show measures it. One timer drives the hiding: Show and a
 * leaving pointer start it, an entering pointer, FocusContent and Destroy stop it. What the user
 * picks or drags travels as a command event from the control up to the frame, whose handler runs
 * the callback.
 */
#include "toolbar/popups.h"

#include <wx/choice.h>
#include <wx/slider.h>

#include "toolbar/accessibility.h"
#include "toolbar/toolbar_math.h"
#include "toolbar/window_place.h"
#include "toolbar/wx_text.h"

namespace opl {
namespace {

constexpr int kAutoHideMs = 5000;

}  // namespace

// The button becomes the frame's parent, which is how Show finds it again through GetParent().
Popup::Popup(wxWindow* button, bool kiosk_mode) {
  // Like the strip, borderless: the placement over the button is the frame's
  // outer edge, which a window manager's frame would shift.
  Create(button, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(0, 0),
         wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxBORDER_NONE |
             (kiosk_mode ? wxSTAY_ON_TOP : 0),
         "frame");
  timer_.SetOwner(this);
  Bind(wxEVT_TIMER, &Popup::OnTimer, this, timer_.GetId());
}

void Popup::SetContent(wxWindow* window) {
  window->Bind(wxEVT_ENTER_WINDOW, &Popup::OnEnter, this);
  window->Bind(wxEVT_LEAVE_WINDOW, &Popup::OnLeave, this);
  // GTK's combo box reports no crossing events of its own; the frame, which
  // is exactly the control's size, does. Either one counts as the control.
  Bind(wxEVT_ENTER_WINDOW, &Popup::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &Popup::OnLeave, this);
  content_ = window;
}

// The place is worked out afresh on each call, so it follows a moved button or a control that has
// changed size. With the button's top at y = 1000 and a control 40 high, the frame starts at 960
// and its lower edge meets the button.
bool Popup::Show(bool show) {
  const wxSize size = content_->GetBestSize();
  const wxRect button = ScreenRectOf(*GetParent());
  const wxPoint button_position = button.GetPosition();
  const wxSize button_size = button.GetSize();
  SetSize(PopupX(button_position.x, button_size.x, size.x), button_position.y - size.y, size.x,
          size.y);
  timer_.Start(kAutoHideMs);
  return wxFrame::Show(show);
}

bool Popup::Destroy() {
  // wxWidgets deletes a destroyed frame later, from the event loop; a tick in between would call
  // Show on it.
  timer_.Stop();
  return wxFrame::Destroy();
}

void Popup::FocusContent() {
  timer_.Stop();
  MoveFocusTo(*this, content_);
}

void Popup::OnTimer(wxTimerEvent&) { Show(false); }

void Popup::OnEnter(wxMouseEvent& event) {
  timer_.Stop();
  // Skipping lets the control handle the crossing itself as well, for instance to highlight.
  event.Skip();
}

void Popup::OnLeave(wxMouseEvent& event) {
  timer_.Start(kAutoHideMs);
  event.Skip();
}

ChoicePopup::ChoicePopup(wxWindow* button, bool kiosk_mode, Callback callback)
    : Popup(button, kiosk_mode), callback_(std::move(callback)) {
  auto* choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                              wxDefaultValidator, "choice");
  SetContent(choice);
  Bind(wxEVT_CHOICE, &ChoicePopup::OnChoice, this);
}

void ChoicePopup::OnChoice(wxCommandEvent&) {
  const auto* choice = static_cast<wxChoice*>(GetContent());
  callback_(ToUtf8(choice->GetString(choice->GetSelection())));
}

void ChoicePopup::SetChoices(const std::vector<std::string>& entries, int selection) {
  auto* choice = static_cast<wxChoice*>(GetContent());
  wxArrayString strings;
  for (const std::string& entry : entries) strings.Add(wxString::FromUTF8(entry));
  choice->Clear();
  if (!strings.empty()) choice->Append(strings);
  // SetSelection sends no wxEVT_CHOICE, so refreshing the list does not run callback_ as if the
  // user had picked an entry.
  choice->SetSelection(selection);
  choice->SetSize(choice->GetBestSize());
  // The frame has to stay exactly as large as the control, because its own crossing events stand
  // in for the control's.
  Fit();
}

SliderPopup::SliderPopup(wxWindow* button, bool kiosk_mode, Callback callback, int minimum,
                         int maximum)
    : Popup(button, kiosk_mode), callback_(std::move(callback)) {
  auto* slider = new wxSlider(this, wxID_ANY, minimum, minimum, maximum, wxDefaultPosition,
                              wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");
  SetContent(slider);
  Bind(wxEVT_SLIDER, &SliderPopup::OnSlider, this);
}

void SliderPopup::OnSlider(wxCommandEvent& event) { callback_(event.GetInt()); }

}  // namespace opl
