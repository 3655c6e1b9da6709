// The toolbar's volume button: the level's icon frame (greyed while the sound
// server does not answer), what it says to assistive technology, and its
// pop-up, the volume slider, which opens on the latest reading and follows
// the next one unless the candidate moves it first.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/bmpbuttn.h>

#include <functional>
#include <optional>
#include <vector>

#include "toolbar/indicator_frames.h"
#include "toolbar/popups.h"

namespace opl {

class VolumeIndicator : public wxBitmapButton {
 public:
  struct Callbacks {
    std::function<void(int level)> set_level;  // the candidate moved the slider (0..100)
    std::function<void()> read_level;          // a fresh reading is wanted
  };
  // frames: the volume strip (five frames).
  VolumeIndicator(wxWindow* parent, std::vector<wxBitmap> frames, bool kiosk_mode,
                  Callbacks callbacks);

  // A reading of the sound server; empty: it did not answer. An open slider
  // waiting for a fresh reading moves to it.
  void SetReading(std::optional<int> volume);
  // The sound server is overdue: greyed, "Volume unknown"; the slider stays.
  void ShowUnknown() { SetLevel(std::nullopt); }

  SliderPopup& popup() { return *popup_; }

 private:
  void OnClick(wxCommandEvent& event);
  void OnChosen(int level);
  void SetLevel(std::optional<int> volume);
  void SetSlider(int level);

  IndicatorFrames frames_;
  const Callbacks callbacks_;
  SliderPopup* popup_ = nullptr;  // a child of the button
  std::optional<int> level_;      // the latest reading; empty: unknown
  bool sync_slider_ = false;      // the open slider waits for a fresh reading
};

}  // namespace opl
