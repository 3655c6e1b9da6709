// A finished download moves to its name, and a file already there is never
// replaced: with the system's no-replace rename and with the hard-link
// fallback of file systems that do not know the flag.
#include "shell/rename_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace opl {
namespace {

namespace fs = std::filesystem;

// Moves nothing and fails with EINVAL, as the system call does where the flag is not supported;
// that sends RenameWithoutReplace to its hard-link fallback.
int RenameWithoutTheFlag(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

struct Way {
  const char* name;
  RenameNoReplaceFunction rename;
};
// Every test below loops over both ways and expects the same results and the same error texts from
// them.
const Way kWays[] = {{"renameat2", SystemRenameNoReplace}, {"hard link", RenameWithoutTheFlag}};

class RenameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the directory's real name over the X's, so the string has to be modifiable.
    std::string pattern = (fs::temp_directory_path() / "opl-rename-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  // A missing file reads as empty text, so tests that care about absence ask fs::exists instead.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(RenameFileTest, AFreeNameGetsTheFile) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const std::string from = Write("part.crdownload", "answers");
    EXPECT_TRUE(RenameWithoutReplace(from, Path("answers.pdf"), way.rename).ok());
    EXPECT_EQ(Read("answers.pdf"), "answers");
    // The fallback has to remove the old name itself, since a hard link leaves both names in
    // place.
    EXPECT_FALSE(fs::exists(from));
    // Frees the name again for the next way.
    fs::remove(Path("answers.pdf"));
  }
}

TEST_F(RenameFileTest, ATakenNameIsNeverReplaced) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const std::string from = Write("part.crdownload", "new");
    const std::string to = Write("answers.pdf", "old");
    const Error error = RenameWithoutReplace(from, to, way.rename);
    EXPECT_EQ(error.code, Error::kFailedToRenameFile);
    // 17 is EEXIST: the fallback must report why the link failed, not the EINVAL that led to it.
    EXPECT_EQ(ToString(error),
              "failed to rename file ('" + from + "' to '" + to + "': File exists (17))");
    EXPECT_EQ(Read("answers.pdf"), "old");
    EXPECT_EQ(Read("part.crdownload"), "new");
  }
}

TEST_F(RenameFileTest, MissingSourceAndTheSameName) {
  // Written once, before the loop, so the second way also depends on the first having left the
  // file alone.
  const std::string kept = Write("answers.pdf", "answers");
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    // A name is taken by the file itself, too: no existence test in disguise.
    EXPECT_EQ(RenameWithoutReplace(kept, kept, way.rename).code, Error::kFailedToRenameFile);
    EXPECT_EQ(Read("answers.pdf"), "answers");
    const Error error = RenameWithoutReplace(Path("gone"), Path("new.pdf"), way.rename);
    // 2 is ENOENT, and the check after it makes sure the failed move left nothing at the new name.
    EXPECT_EQ(ToString(error), "failed to rename file ('" + Path("gone") + "' to '" +
                                   Path("new.pdf") + "': No such file or directory (2))");
    EXPECT_FALSE(fs::exists(Path("new.pdf")));
  }
}

}  // namespace
}  // namespace opl
