// The toolbar's power indicator: the battery's icon frame, greyed while the
// power service does not answer, its name for assistive technology, and the
// log line of each change.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/statbmp.h>

#include <optional>
#include <vector>

#include "platform/desktop.h"
#include "toolbar/indicator_frames.h"

namespace opl {

class PowerIndicator : public wxStaticBitmap {
 public:
  // frames: the power strip (six frames); shows frame 0, "No battery".
  PowerIndicator(wxWindow* parent, std::vector<wxBitmap> frames);

  // Empty: the power service did not answer, the state is unknown.
  void SetState(std::optional<PowerState> power);

 private:
  IndicatorFrames frames_;
  PowerState logged_;  // the state last logged; nothing is logged for "no battery" at first
};

}  // namespace opl
