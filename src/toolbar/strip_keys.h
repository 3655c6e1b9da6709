// The toolbar's keys and keyboard focus: F6 from a page hands the focus to
// the strip; F6 in the strip or one of its pop-ups hands it on (+1 forward,
// with Shift -1 back); Escape in a pop-up closes it and returns to its
// button, in the strip it returns to the page the keyboard came from. The
// keys move the focus only among our own windows; none of them reaches the
// page or leaves the session (quitting still goes through the quit dialog).
// The focus ring is drawn only once the keyboard has been used in a window.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <functional>
#include <vector>

#include "toolbar/popups.h"

namespace opl {

class StripKeys {
 public:
  using LeaveCallback = std::function<void(int direction)>;
  struct PopupOf {
    Popup* popup;
    wxWindow* button;
  };

  // first: the control that takes the focus; popups: the strip's pop-ups and
  // the buttons that open them. Every window here must outlive this object.
  StripKeys(wxTopLevelWindow& strip, wxWindow& first, std::vector<PopupOf> popups);
  StripKeys(const StripKeys&) = delete;
  StripKeys& operator=(const StripKeys&) = delete;

  void SetLeaveCallback(LeaveCallback leave) { leave_ = std::move(leave); }
  // from: the page's window, where Escape returns; null keeps the last one.
  void TakeFocus(wxTopLevelWindow* from);

 private:
  bool OnStripKey(const GdkEventKey& key);
  bool OnPopupKey(const PopupOf& popup, const GdkEventKey& key);
  void Leave(int direction);

  wxTopLevelWindow& strip_;
  wxWindow& first_;
  const std::vector<PopupOf> popups_;
  LeaveCallback leave_;
  wxWeakRef<wxTopLevelWindow> return_to_;
};

}  // namespace opl
