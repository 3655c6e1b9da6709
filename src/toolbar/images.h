// Turning the embedded resources into wxWidgets images: the toolbar's bitmaps,
// icon strips and loading animation, and the browser windows' icon bundle.
// User-interface thread only (wxWidgets bitmaps). PNG decoding needs the PNG
// handler: the caller registers it first with wxImage::AddHandler(new wxPNGHandler).
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>

#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace opl {

// A stream over "res/toolbar/<name><icon_size>.<extension>"; the store's
// error (kFailedToOpenFile, the path first) for a missing file.
Result<std::unique_ptr<wxMemoryInputStream>> OpenResourceStream(const std::string& name,
                                                                int icon_size,
                                                                const std::string& extension);

// The PNG "<name><icon_size>.png" as a bitmap of the screen's depth; an invalid
// bitmap when the file is missing or its bytes do not decode.
wxBitmap LoadResourceBitmap(const std::string& name, int icon_size);

// The PNG cut into square frames of icon_size, left to right; empty when it
// is missing or does not decode.
std::vector<wxBitmap> LoadIconStrip(const std::string& name, int icon_size);

// One picture of an animation, whole, and how long it stays.
struct AnimationFrame {
  wxBitmap bitmap;
  int delay_ms = 0;
};

// Decodes "loading<icon_size>.gif" into whole frames over the background
// colour (each GIF frame placed where it belongs and disposed of as the file
// says); empty when it is missing or does not decode.
std::vector<AnimationFrame> LoadAnimation(int icon_size, const wxColour& background);

// The application icon at every size under res/icons, for the windows' title
// bars and task switchers.
wxIconBundle LoadAppIcons();

}  // namespace opl
