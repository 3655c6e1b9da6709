// Where windows are laid out: the whole primary display in kiosk mode, else
// its work area (without panels and docks). User-interface thread.
#pragma once

#include <wx/gdicmn.h>

namespace opl {

wxRect GetDisplayArea(bool kiosk_mode);

}  // namespace opl
