// The displays of the desktop and the one the exam uses. Windows are laid out
// on the exam's display: its whole area in kiosk mode, else its work area
// (without panels and docks). The exam's display is the one the configuration
// names (by index or output name) when it is connected, else the primary one.
// User-interface thread.
#pragma once

#include <wx/gdicmn.h>

#include <string>
#include <vector>

#include "logic/config.h"

namespace opl {

struct Monitor {
  int index = 0;
  std::string name;  // the output's name ("HDMI-1"); may be empty
  wxRect geometry;
  wxRect work_area;
  bool primary = false;
};

// The connected displays, in the desktop's order.
std::vector<Monitor> ListMonitors();

// The index into monitors of the exam's display (0 when there is none at all).
size_t FindExamMonitor(const std::vector<Monitor>& monitors, const DisplayChoice& choice);

wxRect GetDisplayArea(const Config& config);

// "0 'HDMI-1' 1920x1080+0+0 primary"
std::string DescribeMonitor(const Monitor& monitor);

}  // namespace opl
