#include "toolbar/spinner.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "util/error.h"

namespace opl {

namespace {

// A frame with no delay would spin the timer; GIF viewers treat it alike.
constexpr int kShortestDelayMs = 20;

}  // namespace

Spinner::Spinner(wxWindow* parent, std::vector<AnimationFrame> frames)
    : frames_(std::move(frames)), timer_(this) {
  OPL_CHECK_MSG(!frames_.empty(), "an animation needs a frame");
  Create(parent, wxID_ANY, wxDefaultPosition, frames_[0].bitmap.GetSize(), wxBORDER_NONE);
  SetMinSize(frames_[0].bitmap.GetSize());
  // Every pixel comes from a frame: no background to erase first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &Spinner::OnPaint, this);
  Bind(wxEVT_TIMER, &Spinner::OnTimer, this, timer_.GetId());
}

void Spinner::Play() {
  current_ = 0;
  Refresh();
  timer_.StartOnce(std::max(frames_[0].delay_ms, kShortestDelayMs));
}

void Spinner::Stop() { timer_.Stop(); }

void Spinner::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(frames_[current_].bitmap, 0, 0);
}

void Spinner::OnTimer(wxTimerEvent&) {
  current_ = (current_ + 1) % frames_.size();
  Refresh();
  timer_.StartOnce(std::max(frames_[current_].delay_ms, kShortestDelayMs));
}

}  // namespace opl
