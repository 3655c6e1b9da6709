// The resource store as the toolbar and the WLAN code read it, and every image in
// it as wxWidgets decodes it. The image tests need a display (scripts/test-env).
#include "util/resources.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "toolbar/images.h"
#include "util/error.h"

// The GUI toolkit only starts with an application object; this one does nothing.
class ResourcesTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};
// Registers the class for wxWidgets to create at start-up but defines no main, which would clash
// with the one of the test program.
wxIMPLEMENT_APP_NO_MAIN(ResourcesTestApp);

namespace opl {
namespace {

namespace fs = std::filesystem;

// Edge lengths in pixels, which also build file names such as logo16.png. 24 must stay out of this
// list: the tests below use it as a size that has no image.
const int kIconSizes[] = {16, 32, 48, 64};
// The icon bundle is expected to hold one icon for each of these, so its count of 6 below changes
// with this list.
const int kAppIconSizes[] = {16, 32, 48, 64, 128, 256};

// The checkout the program was built from (set by ctest).
fs::path SourceDir() {
  // Unset gives an empty path, which the first store test turns into a failure with a hint.
  const char* dir = std::getenv("OPL_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length is passed explicitly, since image data contains zero bytes that would end a C string
// early.
std::string Bytes(const ResourceEntry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.begin), entry.size());
}

// Expects `call` to throw the store's ENOENT error with `path` as its text.
template <typename Call>
void ExpectEnoent(const std::string& path, Call call) {
  // The call hands back the Error as its result. The detail must carry the path just as the caller
  // spelled it, so "/res/toolbar/" keeps both outer slashes in the message.
  const Error error = call();
  EXPECT_EQ(error.code, Error::kFailedToOpenFile) << path;
  EXPECT_EQ(error.detail, path + ": No such file or directory");
}

// ---------------------------------------------------------------------------
// The store

TEST(ResourceStoreTest, HoldsEveryFileUnderResWithItsBytes) {
  // What the checkout has under res/ is what the program carries: a file added
  // there shows up after the next build.
  ASSERT_FALSE(SourceDir().empty()) << "OPL_SOURCE_DIR is not set; run through ctest";
  const fs::path res = SourceDir() / "res";
  ASSERT_TRUE(fs::is_directory(res)) << res;
  // Starts with the root, whose path is the empty string. Directories are added only as parents of
  // files, so an empty directory in the checkout is not expected in the store.
  std::set<std::string> expected = {""};
  for (const auto& item : fs::recursive_directory_iterator(res)) {
    if (!item.is_regular_file()) continue;
    // Relative to the checkout, not to res, so the paths begin with "res/" like the store's own.
    std::string path = fs::relative(item.path(), SourceDir()).generic_string();
    if (item.path().filename().string().starts_with(".") || path.starts_with("res/src/")) continue;
    expected.insert(path);
    // Adds each parent directory by cutting at the slashes from the right: res/toolbar/logo16.png
    // gives res/toolbar, then res.
    for (size_t slash = path.rfind('/'); slash != std::string::npos;
         slash = path.rfind('/', slash - 1)) {
      expected.insert(path.substr(0, slash));
      // At position 0, slash - 1 would wrap round to npos and the search would start again from
      // the end, without ever finishing.
      if (slash == 0) break;
    }
    const ResourceEntry* entry = GetResourceFileSystem().Find(path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_FALSE(entry->is_directory) << path;
    EXPECT_EQ(Bytes(*entry), ReadFile(item.path())) << path;
  }

  // The other direction: comparing whole sets also catches entries in the store that have no file
  // in the checkout.
  std::set<std::string> actual;
  for (const auto& [path, entry] : GetResourceFileSystem().index()) actual.insert(path);
  EXPECT_EQ(actual, expected);
  // Without these the comparison above could pass on a nearly empty tree, with both sets equally
  // small.
  for (const char* dir : {"", "res", "res/toolbar", "res/icons"}) {
    EXPECT_TRUE(expected.count(dir)) << dir;
  }
}

TEST(ResourceStoreTest, DirectoriesHoldTheirChildrenByName) {
  const auto& index = GetResourceFileSystem().index();
  for (const auto& [path, entry] : index) {
    if (!entry->is_directory) {
      EXPECT_TRUE(entry->children.empty()) << path;
      continue;
    }
    EXPECT_EQ(entry->size(), 0u) << path;
    // Every child is the entry registered under the joined path, and every
    // registered entry one level below is a child.
    std::set<std::string> names;
    for (const auto& [name, child] : entry->children) {
      // Children of the root get no leading slash: "res", not "/res", which is how the index
      // spells them.
      std::string full = path.empty() ? name : path + "/" + name;
      ASSERT_TRUE(index.count(full)) << full;
      // Compares pointers, so the tree and the index must lead to the same entry and not to two
      // equal ones.
      EXPECT_EQ(child, index.at(full)) << full;
      names.insert(name);
    }
    for (const auto& [other, unused] : index) {
      // The trailing slash keeps a mere name prefix from matching: "res/toolbar2" would not count
      // as lying under "res/toolbar". For "res", the path "res/toolbar" leaves "toolbar", a direct
      // child, while "res/toolbar/logo16.png" leaves a rest with a slash and is passed over.
      std::string prefix = path.empty() ? "" : path + "/";
      if (other == path || !other.starts_with(prefix)) continue;
      std::string rest = other.substr(prefix.size());
      if (rest.find('/') == std::string::npos) {
        EXPECT_TRUE(names.count(rest)) << other;
      }
    }
  }
  const ResourceEntry* root = GetResourceFileSystem().Find("");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children.size(), 1u);
  EXPECT_TRUE(root->children.count("res"));
  const ResourceEntry* toolbar = GetResourceFileSystem().Find("res/toolbar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(toolbar->children.count("loading32.gif"));
}

// Only slashes are normalised. Dot segments, letter case and backslashes are taken literally, so
// such paths find nothing, and neither does a path without its extension or its leading "res".
TEST(ResourceStoreTest, FindIgnoresOuterAndDoubledSlashesOnly) {
  struct Case {
    const char* path;
    const char* finds;  // registered path, or nullptr for none
  };
  const Case cases[] = {
      {"res/toolbar/loading32.gif", "res/toolbar/loading32.gif"},
      {"/res/toolbar/loading32.gif", "res/toolbar/loading32.gif"},
      {"///res/toolbar/loading32.gif", "res/toolbar/loading32.gif"},
      {"res/toolbar/loading32.gif/", "res/toolbar/loading32.gif"},
      {"res//toolbar///loading32.gif", "res/toolbar/loading32.gif"},
      {"//res//toolbar//loading32.gif//", "res/toolbar/loading32.gif"},
      {"/res/toolbar/", "res/toolbar"},
      {"res", "res"},
      {"", ""},
      {"/", ""},
      {"////", ""},
      {"res/./toolbar/loading32.gif", nullptr},
      {"./res/toolbar/loading32.gif", nullptr},
      {"res/icons/../toolbar/loading32.gif", nullptr},
      {"Res/toolbar/loading32.gif", nullptr},
      {"res/toolbar/LOADING32.GIF", nullptr},
      {"res\\toolbar\\loading32.gif", nullptr},
      {"res/toolbar/loading32", nullptr},
      {"res/toolbar/logo24.png", nullptr},
      {"toolbar/loading32.gif", nullptr},
  };
  const ResourceFileSystem& store = GetResourceFileSystem();
  for (const Case& c : cases) {
    const ResourceEntry* found = store.Find(c.path);
    if (c.finds == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      // Checks the table itself first, since at() would throw on a path that is not registered.
      ASSERT_TRUE(store.index().count(c.finds)) << c.finds;
      EXPECT_EQ(found, store.index().at(c.finds)) << c.path;
    }
  }
}

TEST(ResourceStoreTest, OpenGivesTheFileBytes) {
  const fs::path file = SourceDir() / "res/toolbar/loading32.gif";
  for (const char* path : {"res/toolbar/loading32.gif", "//res/toolbar//loading32.gif/"}) {
    // The pair is a half-open byte range, so end - begin is the length.
    auto [begin, end] = GetResourceFileSystem().Open(path).value();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(begin), end - begin), ReadFile(file))
        << path;
  }
}

// Find returns an entry for a directory, but Open does not accept one and reports it just like a
// missing file.
TEST(ResourceStoreTest, OpenOfADirectoryOrAMissingFileFailsWithEnoent) {
  for (const char* path : {"res/toolbar", "/res/toolbar/", "res", "", "/", "res/toolbar/logo24.png",
                           "res/toolbar/Logo16.png", "res/./toolbar/logo16.png"}) {
    ExpectEnoent(path, [&] { return GetResourceFileSystem().Open(path).error(); });
  }
}

// ---------------------------------------------------------------------------
// The images, decoded by wxWidgets as the toolbar and the windows decode them

class ResourceImagesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A function-local static is initialised once per process, so when the suite is set up again,
    // as with repeated runs, the toolkit is not started twice and no second PNG handler is added.
    static bool ready = [] {
      if (!wxInitialize()) return false;
      // wxImage takes ownership of the handler and deletes it at clean-up.
      wxImage::AddHandler(new wxPNGHandler);
      return true;
    }();
    ready_ = ready;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no image code runs without
    // a started toolkit.
    ASSERT_TRUE(ready_) << "wxWidgets did not start: run under scripts/test-env (needs a display)";
  }

  static bool ready_;
};

bool ResourceImagesTest::ready_ = false;

// Describes one image file for all icon sizes. An entry with 0 frames is checked for its size but
// never cut: logo is 6 icons wide, 96 by 16 pixels at size 16, yet counts as one picture.
struct ImageShape {
  const char* name;
  int width_in_icons;  // image width / icon size
  int frames;          // frames of an icon strip; 0 for a single image
};

const ImageShape kToolbarPngs[] = {
    {"logo", 6, 0}, {"network", 6, 6}, {"power", 6, 6}, {"volume", 5, 5}, {"quit", 2, 0},
};

// How many pixels of a frame stand out on the toolbar's grey (the unlit grey
// parts of a level indicator included).
int VisiblePixels(const wxImage& image) {
  int visible = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // An image without an alpha channel counts as fully opaque.
      int alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
      // Integer brightness with weights 3, 6 and 1 out of 10, so a grey of 236 yields 236 again. A
      // pixel must differ from that by 40, which only darker ones can: 196 or less counts, white
      // at 255 is just 19 away. Pure red gives 765 / 10 = 76 and counts.
      int lum = (image.GetRed(x, y) * 3 + image.GetGreen(x, y) * 6 + image.GetBlue(x, y)) / 10;
      if (alpha >= 128 && std::abs(lum - 236) >= 40) ++visible;
    }
  }
  return visible;
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  // Must come first: equal sizes and equal alpha presence are what make the lengths given to
  // memcmp valid for both images.
  if (a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha()) return false;
  const size_t pixels = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
  // wxImage keeps colour as 3 bytes per pixel and alpha in a separate plane of 1 byte per pixel.
  // Colour hidden under full transparency is compared too.
  if (memcmp(a.GetData(), b.GetData(), pixels * 3) != 0) return false;
  return !a.HasAlpha() || memcmp(a.GetAlpha(), b.GetAlpha(), pixels) == 0;
}

TEST_F(ResourceImagesTest, EveryToolbarImageDecodesAtItsSize) {
  for (int size : kIconSizes) {
    for (const ImageShape& shape : kToolbarPngs) {
      SCOPED_TRACE(StringFormat("%s%d.png", shape.name, size));
      wxBitmap bitmap = LoadResourceBitmap(shape.name, size);
      ASSERT_TRUE(bitmap.IsOk());
      // For volume at size 48 this is 5 * 48 = 240 pixels.
      EXPECT_EQ(bitmap.GetWidth(), shape.width_in_icons * size);
      EXPECT_EQ(bitmap.GetHeight(), size);
      EXPECT_GE(VisiblePixels(bitmap.ConvertToImage()), size);
    }
  }
}

TEST_F(ResourceImagesTest, StripsCutIntoDistinctSquareFrames) {
  for (int size : kIconSizes) {
    for (const ImageShape& shape : kToolbarPngs) {
      if (shape.frames == 0) continue;
      SCOPED_TRACE(StringFormat("%s%d.png", shape.name, size));
      std::vector<wxBitmap> frames = LoadIconStrip(shape.name, size);
      ASSERT_EQ(static_cast<int>(frames.size()), shape.frames);
      std::vector<wxImage> images;
      for (const wxBitmap& frame : frames) {
        ASSERT_TRUE(frame.IsOk());
        EXPECT_EQ(frame.GetSize(), wxSize(size, size));
        images.push_back(frame.ConvertToImage());
        // Each state draws something a candidate can see.
        EXPECT_GE(VisiblePixels(images.back()), size) << "frame " << images.size() - 1;
      }
      // No two states look alike.
      for (size_t i = 0; i < images.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a frame with itself: 15 pairs for 6
        // frames.
        for (size_t j = i + 1; j < images.size(); ++j) {
          EXPECT_FALSE(SamePixels(images[i], images[j])) << "frames " << i << " and " << j;
        }
      }
    }
  }
}

// Four sizes of five PNGs and one GIF make 24 names. A new toolbar image must be added to
// kToolbarPngs or this comparison fails.
TEST_F(ResourceImagesTest, TheToolbarImagesAreExactlyTheExpectedFiles) {
  std::set<std::string> expected;
  for (int size : kIconSizes) {
    for (const ImageShape& shape : kToolbarPngs) {
      expected.insert(StringFormat("%s%d.png", shape.name, size));
    }
    expected.insert(StringFormat("loading%d.gif", size));
  }
  std::set<std::string> actual;
  const ResourceEntry* toolbar = GetResourceFileSystem().Find("res/toolbar");
  ASSERT_NE(toolbar, nullptr);
  for (const auto& [name, entry] : toolbar->children) actual.insert(name);
  EXPECT_EQ(actual, expected);
}

TEST_F(ResourceImagesTest, LoadingAnimationHasThirtyFramesAndLoopsForever) {
  for (int size : kIconSizes) {
    SCOPED_TRACE(StringFormat("loading%d.gif", size));
    // Whole frames over the toolbar's grey: the spinner's dots and nothing of
    // the previous frame (each one is disposed of to the background).
    const std::vector<AnimationFrame> frames = LoadAnimation(size, wxColour(236, 236, 236));
    ASSERT_EQ(frames.size(), 30u);
    wxImage previous;
    for (unsigned i = 0; i < frames.size(); ++i) {
      // With 30 frames of 30 to 40 ms, one turn of the spinner takes 0.9 to 1.2 seconds.
      EXPECT_GE(frames[i].delay_ms, 30) << "frame " << i;
      EXPECT_LE(frames[i].delay_ms, 40) << "frame " << i;
      EXPECT_EQ(frames[i].bitmap.GetSize(), wxSize(size, size));
      wxImage frame = frames[i].bitmap.ConvertToImage();
      ASSERT_TRUE(frame.IsOk()) << "frame " << i;
      EXPECT_GT(VisiblePixels(frame), 0) << "frame " << i;
      // An upper bound as well: at size 16 fewer than 128 of the 256 pixels may stand out, which
      // dots piling up from earlier frames could exceed.
      EXPECT_LT(VisiblePixels(frame), size * size / 2) << "frame " << i;
      // previous is still invalid at frame 0, so comparing starts with frame 1.
      if (previous.IsOk()) {
        EXPECT_FALSE(SamePixels(frame, previous)) << "frame " << i;
      }
      previous = frame;
    }
    // The looping extension with a count of 0 (forever), which every viewer
    // and wxAnimationCtrl's looped play honour.
    auto [begin, end] =
        GetResourceFileSystem().Open(StringFormat("res/toolbar/loading%d.gif", size)).value();
    const std::string bytes(reinterpret_cast<const char*>(begin), end - begin);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    const size_t app = bytes.find("NETSCAPE2.0");
    ASSERT_NE(app, std::string::npos);
    // The 11 characters of the identifier are skipped. What follows is the sub-block length 3, its
    // id 1, a two-byte loop count of 0 and the terminator. The explicit length 5 is needed because
    // the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(app + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
  }
}

TEST_F(ResourceImagesTest, MissingSizesFailWithTheStoresErrorAndLoadNothing) {
  ExpectEnoent("res/toolbar/logo24.png",
               [] { return OpenResourceStream("logo", 24, "png").error(); });
  // Size 16 exists for logo, but only as a PNG, so the extension alone makes this one fail.
  ExpectEnoent("res/toolbar/logo16.gif",
               [] { return OpenResourceStream("logo", 16, "gif").error(); });
  // The loaders pass no error on: a missing image shows only as an invalid bitmap or an empty
  // list, which callers have to check for.
  EXPECT_FALSE(LoadResourceBitmap("logo", 24).IsOk());
  EXPECT_TRUE(LoadIconStrip("volume", 24).empty());
  EXPECT_TRUE(LoadAnimation(24, *wxWHITE).empty());
}

TEST_F(ResourceImagesTest, AppIconsDecodeAtEverySize) {
  for (int size : kAppIconSizes) {
    SCOPED_TRACE(size);
    auto [begin, end] =
        GetResourceFileSystem().Open(StringFormat("res/icons/app%d.png", size)).value();
    // The stream reads the given memory in place without copying it, so the bytes must outlive it.
    wxMemoryInputStream stream(begin, end - begin);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(size, size));
    EXPECT_GE(VisiblePixels(image), size * size / 2);
  }
  wxIconBundle bundle = LoadAppIcons();
  EXPECT_EQ(bundle.GetIconCount(), 6u);
  for (int size : kAppIconSizes) {
    // FALLBACK_NONE accepts only an exact match; otherwise the bundle could answer with an icon of
    // another size and hide a missing one.
    wxIcon icon = bundle.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk()) << size;
    EXPECT_EQ(icon.GetWidth(), size);
  }
}

}  // namespace
}  // namespace opl
