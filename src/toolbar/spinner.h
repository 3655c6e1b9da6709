// Spinner: the toolbar's loading animation. Its frames are drawn only when the
// toolkit asks the control to paint itself; the timer merely asks for the next
// repaint. wxWidgets' generic animation control draws each frame straight onto
// the screen from its timer instead, which on GTK 3 sometimes landed in the
// desktop's top-left corner, outside the strip.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <vector>

#include "toolbar/images.h"

namespace opl {

class Spinner : public wxWindow {
 public:
  // frames: at least one, all of one size (the control's).
  Spinner(wxWindow* parent, std::vector<AnimationFrame> frames);

  // Plays from the first frame, looping, until Stop.
  void Play();
  void Stop();
  bool IsPlaying() const { return timer_.IsRunning(); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  std::vector<AnimationFrame> frames_;
  size_t current_ = 0;
  wxTimer timer_;
};

}  // namespace opl
