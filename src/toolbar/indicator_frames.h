// The pictures of one toolbar indicator: the frames of its icon strip, the
// greyed first frame for a state nobody reports, and which one its control
// shows now.
//
// Threads: user-interface thread only (wxWidgets bitmaps).
#pragma once

#include <wx/bitmap.h>

#include <vector>

namespace opl {

class IndicatorFrames {
 public:
  // The greyed picture's index.
  static constexpr int kUnknown = -1;

  // frames: at least one; the control starts on frame 0.
  explicit IndicatorFrames(std::vector<wxBitmap> frames);

  const wxBitmap& First() const { return frames_.front(); }
  // The picture of `frame` (kUnknown: greyed) when the control shows another
  // one, then taken as shown; null when it already shows it. GTK converts a
  // bitmap again on every set, so a refresh that changes nothing sets nothing.
  const wxBitmap* Change(int frame);

 private:
  std::vector<wxBitmap> frames_;
  wxBitmap unknown_;
  int shown_ = 0;
};

}  // namespace opl
