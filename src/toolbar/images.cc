/*
 * Decodes embedded PNG and GIF files into bitmaps, frame lists and an icon bundle. Each loader
 * builds a path, opens it as a memory stream through OpenStream and decodes from there, with
 * DecodePng shared by the PNG loaders. A file that is missing or does not decode gives an invalid
 * bitmap or an empty list, or is left out of the icon bundle, so callers must test what they get.
 */
#include "toolbar/images.h"

#include <wx/dcmemory.h>
#include <wx/gifdecod.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "util/error.h"
#include "util/resources.h"

namespace opl {
namespace {

constexpr int kAppIconSizes[] = {16, 32, 48, 64, 128, 256};

// The stream reads the store's bytes in place rather than copying them, so they must outlive it.
Result<std::unique_ptr<wxMemoryInputStream>> OpenStream(const std::string& path) {
  Result<ResourceFileSystem::Bytes> bytes = GetResourceFileSystem().Open(path);
  if (!bytes.ok()) return bytes.error();
  auto [begin, end] = *bytes;
  return std::make_unique<wxMemoryInputStream>(begin, static_cast<size_t>(end - begin));
}

wxBitmap DecodePng(wxInputStream& stream) {
  wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
  if (!image.IsOk()) return wxBitmap();
  return wxBitmap(image, -1);  // -1: the screen's depth
}

}  // namespace

Result<std::unique_ptr<wxMemoryInputStream>> OpenResourceStream(const std::string& name,
                                                                int icon_size,
                                                                const std::string& extension) {
  return OpenStream(
      StringFormat("res/toolbar/%s%d.%s", name.c_str(), icon_size, extension.c_str()));
}

wxBitmap LoadResourceBitmap(const std::string& name, int icon_size) {
  auto stream = OpenResourceStream(name, icon_size, "png");
  if (!stream.ok()) return wxBitmap();
  return DecodePng(**stream);
}

std::vector<wxBitmap> LoadIconStrip(const std::string& name, int icon_size) {
  wxBitmap strip = LoadResourceBitmap(name, icon_size);
  std::vector<wxBitmap> frames;
  // The size test also keeps the division below from dividing by zero.
  if (!strip.IsOk() || icon_size <= 0) return frames;
  // Whole frames only: a strip 100 pixels wide at size 24 gives 4 frames, and the last 4 pixels
  // are dropped.
  for (int i = 0; i < strip.GetWidth() / icon_size; ++i) {
    frames.push_back(strip.GetSubBitmap(wxRect(i * icon_size, 0, icon_size, icon_size)));
  }
  return frames;
}

// Keeps a canvas holding what the next GIF frame is drawn over. Each round copies it, draws the
// frame's part on the copy, stores the copy and then sets the canvas by the frame's disposal
// method.
std::vector<AnimationFrame> LoadAnimation(int icon_size, const wxColour& background) {
  auto stream = OpenResourceStream("loading", icon_size, "gif");
  wxGIFDecoder decoder;
  std::vector<AnimationFrame> frames;
  if (!stream.ok() || decoder.LoadGIF(**stream) != wxGIF_OK) return frames;
  const wxSize size = decoder.GetAnimationSize();
  wxBitmap canvas(size);
  {
    // The block ends the DC, which releases the canvas before it is copied from; the drawing
    // blocks below do the same.
    wxMemoryDC dc(canvas);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
  }
  for (unsigned i = 0; i < decoder.GetFrameCount(); ++i) {
    wxImage part;
    // One bad frame discards the whole animation, so callers never get a shortened one.
    if (!decoder.ConvertToImage(i, &part)) return {};
    const wxPoint at = decoder.GetFramePosition(i);
    // A copy: the canvas is only ever drawn on after a copy, so frames handed
    // out never change.
    wxBitmap frame = canvas.GetSubBitmap(wxRect(size));
    {
      wxMemoryDC dc(frame);
      dc.DrawBitmap(wxBitmap(part), at, true);  // the transparent index stays background
    }
    frames.push_back({frame, static_cast<int>(decoder.GetDelay(i))});
    // What the next frame is drawn over.
    switch (decoder.GetDisposalMethod(i)) {
      case wxANIM_TOPREVIOUS:  // the canvas as it was
        break;
      case wxANIM_TOBACKGROUND: {  // this frame with its part cleared
        // A real copy, since the canvas is drawn on at once: plain assignment shares the pixels
        // and could clear the part in the frame already stored.
        canvas = frame.GetSubBitmap(wxRect(size));
        wxMemoryDC dc(canvas);
        dc.SetBrush(wxBrush(background));
        // Without a transparent pen the rectangle would get an outline in the pen's colour.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(wxRect(at, part.GetSize()));
        break;
      }
      default:  // this frame
        canvas = frame;
        break;
    }
  }
  return frames;
}

wxIconBundle LoadAppIcons() {
  wxIconBundle bundle;
  for (int size : kAppIconSizes) {
    auto stream = OpenStream(StringFormat("res/icons/app%d.png", size));
    // A missing size is skipped and the others still load; the bundle is empty only when none
    // does.
    if (!stream.ok()) continue;
    wxBitmap bitmap = DecodePng(**stream);
    if (!bitmap.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    bundle.AddIcon(icon);
  }
  return bundle;
}

}  // namespace opl
