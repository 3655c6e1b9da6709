#include "toolbar/images.h"

#include <wx/icon.h>
#include <wx/image.h>

#include "util/common.h"
#include "util/resources.h"

namespace opl {
namespace {

constexpr int kAppIconSizes[] = {16, 32, 48, 64, 128, 256};

std::unique_ptr<wxMemoryInputStream> OpenStream(const std::string& path) {
  auto [begin, end] = GetResourceFileSystem().Open(path);
  return std::make_unique<wxMemoryInputStream>(begin, static_cast<size_t>(end - begin));
}

wxBitmap DecodePng(wxInputStream& stream) {
  wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
  if (!image.IsOk()) return wxBitmap();
  return wxBitmap(image, -1);  // -1: the screen's depth
}

}  // namespace

std::unique_ptr<wxMemoryInputStream> OpenResourceStream(const std::string& name, int icon_size,
                                                        const std::string& extension) {
  return OpenStream(
      StringFormat("res/toolbar/%s%d.%s", name.c_str(), icon_size, extension.c_str()));
}

wxBitmap LoadResourceBitmap(const std::string& name, int icon_size) {
  auto stream = OpenResourceStream(name, icon_size, "png");
  return DecodePng(*stream);
}

std::vector<wxBitmap> LoadIconStrip(const std::string& name, int icon_size) {
  wxBitmap strip = LoadResourceBitmap(name, icon_size);
  std::vector<wxBitmap> frames;
  if (!strip.IsOk() || icon_size <= 0) return frames;
  for (int i = 0; i < strip.GetWidth() / icon_size; ++i) {
    frames.push_back(strip.GetSubBitmap(wxRect(i * icon_size, 0, icon_size, icon_size)));
  }
  return frames;
}

bool LoadAnimation(int icon_size, wxAnimation& animation) {
  auto stream = OpenResourceStream("loading", icon_size, "gif");
  return animation.Load(*stream, wxANIMATION_TYPE_ANY);
}

wxIconBundle LoadAppIcons() {
  wxIconBundle bundle;
  for (int size : kAppIconSizes) {
    auto stream = OpenStream(StringFormat("res/icons/app%d.png", size));
    wxBitmap bitmap = DecodePng(*stream);
    if (!bitmap.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    bundle.AddIcon(icon);
  }
  return bundle;
}

}  // namespace opl
