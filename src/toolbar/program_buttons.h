// The strip's buttons for permitted programs (a calculator, a dictionary): one
// per program the host names, with the program's icon or its title, and the
// title as the accessible name. Pressing one asks the host to open the program.
//
// Threads: user-interface thread only.
#pragma once

class wxSizer;
class wxWindow;

namespace opl {

class ToolbarHost;

// Adds the buttons to sizer, children of strip, at icon_size.
void AddProgramButtons(wxWindow& strip, wxSizer& sizer, int icon_size, ToolbarHost& host);

}  // namespace opl
