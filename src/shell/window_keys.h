// The keys of a browser window that are the shell's rather than the page's.
// F6 (and Ctrl+F6; with Shift, backwards) moves the keyboard to the next pane:
// the next browser window, and the toolbar after the last one. When the exam
// allows zoom, Ctrl+plus (or Ctrl+=), Ctrl+minus and Ctrl+0 zoom the window's
// page within range. Every other key reaches the page as before; none of these
// opens anything.
//
// Threads: user-interface thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "logic/config.h"

class wxTopLevelWindow;

namespace opl {

class Toolbar;
class BrowserWindow;
class WindowRegistry;

// The toolbar as it is now (null before it is built and after it is gone).
using ToolbarSource = std::function<Toolbar*()>;

// Filters the window's keys; config and windows outlive the window.
void AttachWindowKeys(BrowserWindow& window, const Config& config, WindowRegistry& windows,
                      ToolbarSource toolbar);

// Sets the zoom the exam configures on a new view.
void ApplyPageZoom(WebKitWebView* engine_view, const Config& config);

// Moves the keyboard from one pane (a browser window of windows, or the
// toolbar) to the next (direction +1) or previous (-1) one.
void MovePane(WindowRegistry& windows, wxTopLevelWindow* from, int direction, Toolbar* toolbar);

}  // namespace opl
