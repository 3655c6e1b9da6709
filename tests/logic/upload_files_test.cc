// What the upload picker offers, on real folders: the files the exam put there,
// and nothing a link, a subfolder or an unfinished download would add.
#include "logic/upload_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace opl {
namespace {

namespace fs = std::filesystem;

class UploadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs the writable buffer of a std::string, which
    // afterwards holds the real name.
    std::string pattern = (fs::temp_directory_path() / "opl-upload-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The temporary folder may itself be reached through a link. Offered paths are real paths, so
    // the root has to be resolved too, or the relative paths in Offered would not come out as
    // expected.
    root_ = fs::canonical(pattern);
    fs::create_directories(root_ / "downloads");
    fs::create_directories(root_ / "opened");
    fs::create_directories(root_ / "outside");
  }
  // remove_all deletes links themselves and does not follow them, so the links made by the tests
  // need no separate handling.
  void TearDown() override { fs::remove_all(root_); }

  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the folder is listed. The parent folder has to exist already.
  void Write(const fs::path& path) { std::ofstream(root_ / path) << "content"; }
  std::string Folder(const char* name) const { return (root_ / name).string(); }

  // "name=real path relative to the root" per offered file.
  std::vector<std::string> Offered(const std::vector<std::string>& folders,
                                   const std::function<bool(const UploadFile&)>& accepts = {}) {
    std::vector<std::string> shown;
    for (const UploadFile& file : ListUploadFiles(folders, accepts)) {
      // This works on the text of the path alone. A file outside the root would show up with "../"
      // instead of being hidden.
      shown.push_back(file.name + "=" + fs::path(file.path).lexically_relative(root_).string());
    }
    return shown;
  }

  fs::path root_;
};

TEST_F(UploadFilesTest, OffersRegularFilesDirectlyInTheFoldersByRealPath) {
  Write("downloads/task.txt");
  Write("downloads/answer.odt");
  Write("opened/edited.odt");
  Write("outside/quit-password.json");
  fs::create_directories(root_ / "downloads/sub");
  Write("downloads/sub/nested.txt");
  Write("downloads/.hidden");
  Write("downloads/partial.pdf.download");
  fs::create_symlink(root_ / "outside/quit-password.json", root_ / "downloads/config.json");
  fs::create_symlink(root_ / "outside", root_ / "downloads/outside-folder");
  fs::create_symlink(root_ / "downloads/sub/nested.txt", root_ / "downloads/into-sub.txt");
  // This link stays within the offered folders, yet it adds no entry of its own: task.txt appears
  // once, under its real name.
  fs::create_symlink(root_ / "downloads/task.txt", root_ / "opened/task-link.txt");
  fs::create_symlink(root_ / "downloads/missing", root_ / "downloads/dangling");

  // Files from both folders come back as one list sorted by name, not folder by folder: edited.odt
  // from "opened" stands between the two downloads.
  EXPECT_EQ(
      Offered({Folder("downloads"), Folder("opened")}),
      (std::vector<std::string>{"answer.odt=downloads/answer.odt", "edited.odt=opened/edited.odt",
                                "task.txt=downloads/task.txt"}));
  // The same folder twice, or reached through a link, lists each file once.
  fs::create_symlink(root_ / "downloads", root_ / "downloads-link");
  // A link given as the folder itself is followed, unlike links found inside a folder. Its files
  // resolve to the same real paths, which is how the duplicates are recognised.
  EXPECT_EQ(
      Offered({Folder("downloads"), Folder("downloads-link")}),
      (std::vector<std::string>{"answer.odt=downloads/answer.odt", "task.txt=downloads/task.txt"}));
}

TEST_F(UploadFilesTest, TheTypeFilterAndMissingFoldersLeaveOnlyWhatFits) {
  Write("downloads/a.txt");
  Write("downloads/b.pdf");
  // A folder that does not exist and an empty folder name contribute nothing and do not stop the
  // listing of the others.
  EXPECT_EQ(
      Offered({Folder("downloads"), Folder("nowhere"), ""},
              [](const UploadFile& file) { return fs::path(file.name).extension() == ".pdf"; }),
      (std::vector<std::string>{"b.pdf=downloads/b.pdf"}));
  EXPECT_TRUE(Offered({Folder("nowhere")}).empty());
}

TEST_F(UploadFilesTest, AFileIsCheckedAgainBeforeItIsHandedOver) {
  Write("downloads/a.txt");
  Write("outside/secret.txt");
  const std::vector<std::string> folders{Folder("downloads")};
  // The check takes the folders and a path, not an earlier list, and looks at the disk when it is
  // called. The identical path is therefore accepted here and refused once a link has taken the
  // file's place.
  EXPECT_TRUE(IsUploadFile(folders, (root_ / "downloads/a.txt").string()));
  // Replaced by a link out after it was listed.
  fs::remove(root_ / "downloads/a.txt");
  fs::create_symlink(root_ / "outside/secret.txt", root_ / "downloads/a.txt");
  EXPECT_FALSE(IsUploadFile(folders, (root_ / "downloads/a.txt").string()));
  // A regular file is refused as well when it does not lie in one of the given folders.
  EXPECT_FALSE(IsUploadFile(folders, (root_ / "outside/secret.txt").string()));
}

}  // namespace
}  // namespace opl
