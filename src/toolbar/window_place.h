// Placing top-level windows: centred on an area, and kept where the program put them.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/gdicmn.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>

namespace opl {

// Moves a window to the middle of area, keeping its size (its minimum size
// when its layout set one).
void CentreOn(wxTopLevelWindow& window, const wxRect& area);

// Asks the window manager once more, each time the window is mapped, to put it
// at *place (read then, so it may change until; it must live as long as the
// window). Window managers place a new window themselves despite its requested
// position, but honour a move of the mapped window, and answer it with a
// configure notice even when the window is already there, so the toolkit's own
// idea of the position (which places pop-ups) follows too.
void MoveToPlaceWhenMapped(wxTopLevelWindow& window, const wxPoint* place);

// Keeps a window where the program put it: once it is mapped at *place, a
// move, a resize, an unmap, an iconification, a maximisation or full screen
// that another client caused is undone within a second (the window's own
// Hide is no such change), with the info line "put the window <name> back in
// its place after another program <what>" (event window-restored). The
// window destroyed by another client calls destroyed, which does not return
// to the toolkit (it ends the session).
void KeepInPlace(wxTopLevelWindow& window, const wxPoint* place, std::string name,
                 std::function<void()> destroyed);

// Where a control is on the screen, as a person sees it. wxWidgets reports the
// mirrored position of a control in a right-to-left window; GTK's is the real one.
wxRect ScreenRectOf(wxWindow& control);

}  // namespace opl
