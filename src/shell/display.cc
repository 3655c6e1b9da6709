/*
 * Picks the layout rectangle from the display with index 0.
 */
#include "shell/display.h"

#include <wx/display.h>

namespace opl {

wxRect GetDisplayArea(bool kiosk_mode) {
  const wxDisplay display(0u);
  return kiosk_mode ? display.GetGeometry() : display.GetClientArea();
}

}  // namespace opl
