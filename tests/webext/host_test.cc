// Where the browser looks for its extension, for the layouts it runs from: the
// build tree and the installed program.
#include "webext/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "webext/protocol.h"

namespace opl {
namespace {

namespace fs = std::filesystem;

class ExtensionFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/opl-webext-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A library file at root/folder; returns the folder's path.
  std::string PlaceLibrary(const std::string& folder) {
    const fs::path path = root_ / folder;
    fs::create_directories(path);
    std::ofstream(path / webext::kLibraryName) << "library";
    return path.string();
  }

  fs::path root_;
};

TEST_F(ExtensionFolders, TheBuildTreeKeepsItBesideTheExecutable) {
  const std::string folder = PlaceLibrary("build/web-extensions");
  EXPECT_EQ(WebExtensionHost::FindDirectory((root_ / "build/orvanta-pallock").string()), folder);
}

TEST_F(ExtensionFolders, AnInstalledProgramFindsItInTheLibraryFolders) {
  // Each layout in a prefix of its own.
  const char* folders[] = {"lib/orvanta-pallock/web-extensions",
#ifdef OPL_TEST_MULTIARCH
                           "lib/" OPL_TEST_MULTIARCH "/orvanta-pallock/web-extensions",
#endif
                           "bin/web-extensions"};
  int prefix = 0;
  for (const char* folder : folders) {
    const std::string usr = "usr" + std::to_string(++prefix) + "/";
    const std::string expected = PlaceLibrary(usr + folder);
    EXPECT_EQ(WebExtensionHost::FindDirectory((root_ / usr / "bin/orvanta-pallock").string()),
              expected)
        << folder;
  }
}

TEST_F(ExtensionFolders, AFolderWithoutTheLibraryIsNotTaken) {
  fs::create_directories(root_ / "usr/bin/web-extensions");
  fs::create_directories(root_ / "usr/lib/orvanta-pallock/web-extensions" / webext::kLibraryName);
  EXPECT_EQ(WebExtensionHost::FindDirectory((root_ / "usr/bin/orvanta-pallock").string()), "");
}

}  // namespace
}  // namespace opl
