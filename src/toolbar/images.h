// Turning the embedded resources into wxWidgets images: the toolbar's bitmaps,
// icon strips and loading animation, and the browser windows' icon bundle.
// User-interface thread only (wxWidgets bitmaps). PNG decoding needs the PNG
// handler: the caller registers it first with wxImage::AddHandler(new wxPNGHandler).
#pragma once

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>

#include <memory>
#include <string>
#include <vector>

namespace opl {

// A stream over "res/toolbar/<name><icon_size>.<extension>". A missing file throws
// the store's std::system_error (ENOENT, the path as its text).
std::unique_ptr<wxMemoryInputStream> OpenResourceStream(const std::string& name, int icon_size,
                                                        const std::string& extension);

// The PNG "<name><icon_size>.png" as a bitmap of the screen's depth; an invalid
// bitmap when the bytes do not decode.
wxBitmap LoadResourceBitmap(const std::string& name, int icon_size);

// The PNG cut into square frames of icon_size, left to right; empty when it
// does not decode.
std::vector<wxBitmap> LoadIconStrip(const std::string& name, int icon_size);

// Decodes "loading<icon_size>.gif" into the animation; false when it does not
// decode. For the generic control pass an animation made by
// wxGenericAnimationCtrl::CreateCompatibleAnimation(): a default-constructed one
// is the GTK control's kind, which plays but reports no frames or delays.
bool LoadAnimation(int icon_size, wxAnimation& animation);

// The application icon at every size under res/icons, for the windows' title
// bars and task switchers.
wxIconBundle LoadAppIcons();

}  // namespace opl
