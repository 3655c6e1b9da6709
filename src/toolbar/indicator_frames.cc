/*
 * Greys the first frame once, at construction, then hands out a picture only on a change.
 */
#include "toolbar/indicator_frames.h"

#include <wx/image.h>

#include <utility>

namespace opl {

// unknown_ reads frames_, which is declared before it and so already filled.
IndicatorFrames::IndicatorFrames(std::vector<wxBitmap> frames)
    : frames_(std::move(frames)),
      unknown_(wxBitmap(frames_.front().ConvertToImage().ConvertToDisabled())) {}

const wxBitmap* IndicatorFrames::Change(int frame) {
  if (frame == shown_) return nullptr;
  shown_ = frame;
  return frame == kUnknown ? &unknown_ : &frames_[static_cast<size_t>(frame)];
}

}  // namespace opl
