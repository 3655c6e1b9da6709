// The keyboard layout on the toolbar: the active layout's short name ("de"),
// named for assistive technology after the layout ("Keyboard layout:
// German"). A click, Enter or Space switches to the next layout; Alt+Shift
// does the same anywhere, and the indicator follows whoever switched. Shown
// only while the keyboard has two layouts or more. User-interface thread.
#pragma once

#include <wx/button.h>

#include <memory>

#include "platform/keyboard.h"

namespace opl {

class LayoutIndicator : public wxButton {
 public:
  LayoutIndicator(wxWindow* parent, int icon_size);

  // Reads the keyboard again and shows what it has.
  void ShowActiveLayout();

 private:
  void OnClick(wxCommandEvent& event);

  std::unique_ptr<LayoutWatch> watch_;
  ServerLayouts layouts_;
};

}  // namespace opl
