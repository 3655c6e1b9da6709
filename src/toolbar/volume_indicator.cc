/*
 * Shows the sound level on a button and lets the candidate change it with a slider in a pop-up.
 * Readings arrive through SetReading and choices through OnChosen, and both pass through SetLevel,
 * which keeps the stored level, the icon and the accessible description in step. The flag
 * sync_slider_ limits the slider to following one reading per opening: OnClick sets it, and the
 * next reading or a choice clears it.
 */
#include "toolbar/volume_indicator.h"

#include <wx/slider.h>

#include <string>
#include <utility>

#include "toolbar/accessibility.h"
#include "toolbar/toolbar_math.h"
#include "util/i18n.h"

namespace opl {

// The list of frames must not be empty. The base class reads its first bitmap before the list is
// moved into frames_.
VolumeIndicator::VolumeIndicator(wxWindow* parent, std::vector<wxBitmap> frames, bool kiosk_mode,
                                 Callbacks callbacks)
    : wxBitmapButton(parent, wxID_ANY, frames.front()),
      frames_(std::move(frames)),
      callbacks_(std::move(callbacks)) {
  popup_ = new SliderPopup(
      this, kiosk_mode, [this](int level) { OnChosen(level); }, 0, 100);
  SetAccessibleName(*this, Tr("Volume"));
  UpdateAccessibleDescription(*this, VolumeText(0));
  SetAccessibleName(*popup_, Tr("Volume"));
  if (GtkWidget* scale = FindWidget(*popup_->GetContent(), GTK_TYPE_SCALE)) {
    atk_object_set_name(gtk_widget_get_accessible(scale), Tr("Volume"));
  }
  Bind(wxEVT_BUTTON, &VolumeIndicator::OnClick, this);
}

void VolumeIndicator::SetReading(std::optional<int> volume) {
  SetLevel(volume);
  // Without a pending request a reading changes the button only, so the slider is not pulled away
  // from the candidate.
  if (!sync_slider_) return;
  sync_slider_ = false;
  if (popup_->IsShown()) SetSlider(level_.value_or(0));
}

void VolumeIndicator::SetLevel(std::optional<int> volume) {
  level_ = volume;
  if (const wxBitmap* icon =
          frames_.Change(volume ? VolumeFrame(*volume) : IndicatorFrames::kUnknown)) {
    SetBitmapLabel(*icon);
  }
  UpdateAccessibleDescription(*this,
                              volume ? VolumeText(*volume) : std::string(Tr("Volume unknown")));
}

void VolumeIndicator::SetSlider(int level) {
  static_cast<wxSlider*>(popup_->GetContent())->SetValue(level);
}

void VolumeIndicator::OnClick(wxCommandEvent&) {
  if (popup_->IsShown()) {
    popup_->Show(false);
    return;
  }
  // The latest reading at once, a fresh one as soon as the sound server answers.
  SetSlider(level_.value_or(0));
  popup_->Show(true);
  // Set before the request, so that a reading delivered during read_level itself still moves the
  // slider.
  sync_slider_ = true;
  callbacks_.read_level();
  if (HandlingKeyboardEvent()) popup_->FocusContent();
}

void VolumeIndicator::OnChosen(int level) {
  sync_slider_ = false;  // the candidate's level wins over a reading on its way
  callbacks_.set_level(level);
  SetLevel(level);
}

}  // namespace opl
