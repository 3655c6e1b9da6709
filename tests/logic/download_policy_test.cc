// Downloads as the candidate sees them: where the file lands (the recording
// Adapter's file system), which program opens it, and every message box.
#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

class DownloadTest : public ProcessorTest {
 protected:
  void SetUp() override {
    config_.downloadDir = "/home/candidate/Downloads";
    config_.downloadCmdDir = "/srv/opened";
    config_.downloadRegexpCmds[".*\\.pdf"] = {"viewer", "$FILE"};
  }

  // The shell's part: ask, let the engine write the temporary file, complete.
  struct Outcome {
    bool started = false;
    std::string path;
    bool launched_before = false;
    bool launched_after = false;
  };
  Outcome Download(const std::string& suggested) {
    const DownloadStart start = processor_->downloads().OnBeforeDownload(suggested);
    Outcome outcome{start.proceed, start.path, start.program_tried, false};
    if (outcome.started) {
      adapter_.AddFile(outcome.path);
      outcome.launched_after = processor_->downloads().OnDownloadComplete(outcome.path);
    }
    return outcome;
  }
};

TEST_F(DownloadTest, AFileWithACommandIsStoredThenHandedToItsProgram) {
  Start();
  const Outcome outcome = Download("task.pdf");
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.path, "/srv/opened/task.pdf.download");
  EXPECT_FALSE(outcome.launched_before);
  EXPECT_TRUE(outcome.launched_after);
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/srv/opened/task.pdf"});
  EXPECT_EQ(adapter_.Args("OpenApp"), Strings{"viewer, /srv/opened/task.pdf"});
  EXPECT_EQ(adapter_.Count("ShowMessageBox"), 0u);
}

TEST_F(DownloadTest, AFileWithoutCommandIsAnnounced) {
  config_.downloadCmds["task.pdf"] = {};  // exact entry wins, and empty means no program
  Start();
  const Outcome outcome = Download("task.pdf");
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.path, "/home/candidate/Downloads/task.pdf.download");
  EXPECT_FALSE(outcome.launched_after);
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/home/candidate/Downloads/task.pdf"});
  EXPECT_EQ(adapter_.Count("OpenApp"), 0u);
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"The download is complete."});
  EXPECT_TRUE(log_.Contains("Info: downloaded file /home/candidate/Downloads/task.pdf\n"));
}

TEST_F(DownloadTest, CommandsComeFromTheExactNameThenTheFirstMatchingPattern) {
  config_.downloadCmds["data.csv"] = {"calc", "--file=$FILE", "$FILE", "$FILE2", "x$FILE"};
  config_.downloadRegexpCmds["[a-z]+\\.pdf"] = {"first", "$FILE"};
  config_.downloadRegexpCmds["notes\\..*"] = {};
  Start();
  Download("data.csv");
  Download("sheet.pdf");
  Download("Sheet.pdf");
  Download("notes.pdf");
  EXPECT_EQ(adapter_.Args("OpenApp"),
            (Strings{"calc, --file=$FILE, /srv/opened/data.csv, $FILE2, x$FILE",
                     "viewer, /srv/opened/sheet.pdf", "viewer, /srv/opened/Sheet.pdf",
                     "viewer, /srv/opened/notes.pdf"}));
  // ".*\.pdf" sorts before "[a-z]+\.pdf" and "notes\..*": those are never reached.
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{});
}

TEST_F(DownloadTest, AnEmptyCommandIsNoCommand) {
  config_.downloadRegexpCmds.clear();
  config_.downloadRegexpCmds["notes\\..*"] = {};
  Start();
  const Outcome outcome = Download("notes.txt");
  EXPECT_EQ(outcome.path, "/home/candidate/Downloads/notes.txt.download");
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"The download is complete."});
}

TEST_F(DownloadTest, AnExistingFileIsNotDownloadedAgain) {
  config_.downloadRegexpCmds.clear();
  Start();
  adapter_.AddFile("/home/candidate/Downloads/task.pdf");
  const Outcome outcome = Download("task.pdf");
  EXPECT_FALSE(outcome.started);
  EXPECT_FALSE(outcome.launched_before);
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"The file is already downloaded."});
  EXPECT_EQ(adapter_.Args("FileExists"), Strings{"/home/candidate/Downloads/task.pdf"});
  EXPECT_EQ(adapter_.Count("RenameFile"), 0u);
  EXPECT_EQ(adapter_.Count("OpenApp"), 0u);
}

TEST_F(DownloadTest, AnExistingFileWithACommandIsOpenedAgain) {
  Start();
  adapter_.AddFile("/srv/opened/task.pdf");
  const Outcome outcome = Download("task.pdf");
  EXPECT_FALSE(outcome.started);
  EXPECT_TRUE(outcome.launched_before);
  EXPECT_EQ(adapter_.Args("OpenApp"), Strings{"viewer, /srv/opened/task.pdf"});
  EXPECT_EQ(adapter_.Count("ShowMessageBox"), 0u);
}

TEST_F(DownloadTest, AProgramThatCannotStartIsReported) {
  adapter_.FailOpenApp("viewer");
  Start();
  // On a file that is there already.
  adapter_.AddFile("/srv/opened/old.pdf");
  Outcome outcome = Download("old.pdf");
  EXPECT_FALSE(outcome.started);
  EXPECT_TRUE(outcome.launched_before);
  // After a completed download.
  outcome = Download("new.pdf");
  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.launched_after);
  EXPECT_TRUE(adapter_.HasFile("/srv/opened/new.pdf"));
  EXPECT_EQ(adapter_.Args("ShowMessageBox"),
            (Strings{"Failed to launch the third party application.",
                     "Failed to launch the third party application."}));
  EXPECT_EQ(log_.Count("Error: failed to launch 'viewer': failed to open an app\n"), 2u);
}

TEST_F(DownloadTest, ATemporaryFileOfAnEarlierDownloadDoesNotCount) {
  Start();
  adapter_.AddFile("/srv/opened/task.pdf.download");
  const DownloadStart start = processor_->downloads().OnBeforeDownload("task.pdf");
  EXPECT_TRUE(start.proceed);
  EXPECT_EQ(start.path, "/srv/opened/task.pdf.download");
  EXPECT_FALSE(start.program_tried);
  // What it left goes, so that the engine can write the names afresh.
  EXPECT_EQ(adapter_.Args("RemoveFile"),
            (Strings{"/srv/opened/task.pdf.download", "/srv/opened/task.pdf.download.wkdownload"}));
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{});
}

TEST_F(DownloadTest, AFailedDownloadIsToldOnceAndLeavesNoPartOfTheFile) {
  Start();
  const DownloadStart start = processor_->downloads().OnBeforeDownload("task.pdf");
  ASSERT_TRUE(start.proceed);
  adapter_.AddFile(start.path);
  adapter_.AddFile(start.path + ".wkdownload");
  adapter_.ClearCalls();
  processor_->downloads().OnDownloadFailed(start.path, "No space left on device");
  processor_->downloads().OnDownloadFailed(start.path, "No space left on device");
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"Failed to download file."});
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{});
  EXPECT_EQ(adapter_.Count("OpenApp"), 0u);
  EXPECT_EQ(log_.Count("Warning: download failed: No space left on device "
                       "(/srv/opened/task.pdf.download)\n"),
            1u);
  // A new try of the same file goes ahead and arrives.
  const Outcome again = Download("task.pdf");
  EXPECT_TRUE(again.started);
  EXPECT_TRUE(again.launched_after);
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/srv/opened/task.pdf"});
}

TEST_F(DownloadTest, ASecondDownloadOfAFileStillArrivingFailsAndLeavesTheFirstAlone) {
  config_.downloadRegexpCmds.clear();
  Start();
  const DownloadStart first = processor_->downloads().OnBeforeDownload("task.pdf");
  ASSERT_TRUE(first.proceed);
  adapter_.AddFile(first.path);
  adapter_.ClearCalls();
  const DownloadStart second = processor_->downloads().OnBeforeDownload("task.pdf");
  EXPECT_FALSE(second.proceed);
  EXPECT_FALSE(second.program_tried);
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"Failed to download file."});
  EXPECT_EQ(adapter_.Count("RemoveFile"), 0u);
  EXPECT_TRUE(
      log_.Contains("Warning: download failed: /home/candidate/Downloads/task.pdf is "
                    "already being downloaded\n"));
  EXPECT_FALSE(processor_->downloads().OnDownloadComplete(first.path));
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/home/candidate/Downloads/task.pdf"});
  EXPECT_EQ(adapter_.Args("ShowMessageBox"),
            (Strings{"Failed to download file.", "The download is complete."}));
}

TEST_F(DownloadTest, AFileThatCannotBeRenamedIsReported) {
  Start();
  const DownloadStart start = processor_->downloads().OnBeforeDownload("task.pdf");
  ASSERT_TRUE(start.proceed);
  adapter_.AddFile(start.path);
  adapter_.FailNextRename();
  EXPECT_FALSE(processor_->downloads().OnDownloadComplete(start.path));
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/srv/opened/task.pdf.download"});
  EXPECT_EQ(adapter_.Args("ShowMessageBox"), Strings{"Failed to download file."});
  EXPECT_EQ(adapter_.Count("OpenApp"), 0u);
  EXPECT_TRUE(log_.Contains(
      "Error: failed to rename downloaded file: failed to rename file (Permission denied (13))\n"));
}

TEST_F(DownloadTest, KeepAppOnTopAsksTheRunningProgramToCloseBeforeTheNewOneStarts) {
  config_.keepAppOnTop = true;
  Start();
  Download("one.pdf");
  adapter_.ClearCalls();
  EXPECT_TRUE(Download("two.pdf").launched_after) << "its program is dealt with";
  EXPECT_EQ(adapter_.Args("AskAppToClose"), Strings{"100"});
  EXPECT_EQ(adapter_.Count("OpenApp"), 0u) << "not while the first may still ask to save";
  EXPECT_EQ(adapter_.Count("CloseApp"), 0u);
  EXPECT_EQ(adapter_.Args("ShowMessageBox"),
            Strings{"The program that is open closes now so that the new file can open. Save "
                    "your work if it asks."});
  // A third file meanwhile: the newest one's program is the one that follows.
  Download("three.pdf");
  EXPECT_EQ(adapter_.Count("AskAppToClose"), 1u);
  EXPECT_EQ(adapter_.Count("ShowMessageBox"), 1u);

  processor_->OnAppExited(100);
  EXPECT_EQ(adapter_.Args("OpenApp"), Strings{"viewer, /srv/opened/three.pdf"});
  EXPECT_EQ(adapter_.Count("CloseApp"), 0u) << "it closed by itself";
  processor_->CloseAll();
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"101"}) << "only the newest is still tracked";
}

TEST_F(DownloadTest, AProgramThatDoesNotCloseInTimeIsEnded) {
  config_.keepAppOnTop = true;
  Start();
  Download("one.pdf");
  Download("two.pdf");
  adapter_.Advance(DownloadPolicy::kReplaceGrace - 1);
  EXPECT_EQ(adapter_.Count("CloseApp"), 0u) << "the candidate may still be saving";
  adapter_.Advance(1);
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
  EXPECT_TRUE(log_.Contains("Info: program with pid 100 did not close within 60 s; ending it\n"));
  EXPECT_EQ(adapter_.Count("OpenApp"), 1u) << "the new one waits for the end";
  processor_->OnAppExited(100);
  EXPECT_EQ(adapter_.Args("OpenApp"),
            (Strings{"viewer, /srv/opened/one.pdf", "viewer, /srv/opened/two.pdf"}));
}

TEST_F(DownloadTest, AProgramWithoutAWindowToAskIsEndedAtOnce) {
  config_.keepAppOnTop = true;
  adapter_.FailAskAppToClose(100);
  adapter_.FailCloseApp(100);
  Start();
  Download("one.pdf");
  Download("two.pdf");
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
  EXPECT_EQ(log_.Count("Warning: failed to close app: failed to close app (no such process)\n"),
            1u);
  processor_->OnAppExited(100);
  EXPECT_EQ(adapter_.Count("OpenApp"), 2u);
  EXPECT_EQ(adapter_.PendingTimers(), 1u) << "the grace timer is gone; keep-on-top runs";
}

TEST_F(DownloadTest, TheSessionEndDropsAReplacementUnderWay) {
  config_.keepAppOnTop = true;
  Start();
  Download("one.pdf");
  Download("two.pdf");
  processor_->CloseAll();
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
  EXPECT_EQ(adapter_.PendingTimers(), 0u);
  processor_->OnAppExited(100);
  EXPECT_EQ(adapter_.Count("OpenApp"), 1u) << "nothing starts once the session ends";
}

TEST_F(DownloadTest, WithoutKeepAppOnTopEveryProgramStaysTracked) {
  Start();
  Download("one.pdf");
  Download("two.pdf");
  Download("three.pdf");
  processor_->OnAppExited(101);
  EXPECT_EQ(adapter_.Count("CloseApp"), 0u);
  processor_->CloseAll();
  EXPECT_EQ(adapter_.Args("CloseApp"), (Strings{"100", "102"}));
}

TEST_F(DownloadTest, FoldersAreUsedAsGiven) {
  config_.downloadDir = "/home/candidate/Downloads/";
  config_.downloadCmdDir = "";
  Start();
  Outcome outcome = Download("notes.txt");
  EXPECT_EQ(outcome.path, "/home/candidate/Downloads//notes.txt.download");
  EXPECT_TRUE(adapter_.HasFile("/home/candidate/Downloads//notes.txt"));
  outcome = Download("task.pdf");
  EXPECT_EQ(outcome.path, "./task.pdf.download") << "an empty folder is the working folder";
  EXPECT_EQ(adapter_.Args("OpenApp"), Strings{"viewer, ./task.pdf"});
}

TEST_F(DownloadTest, AServerCannotChooseTheFolder) {
  Start();
  struct Case {
    std::string suggested;
    std::string path;
  };
  const Case cases[] = {
      {"../../x", "/home/candidate/Downloads/x.download"},
      {"/etc/passwd", "/home/candidate/Downloads/passwd.download"},
      {"..", "/home/candidate/Downloads/download.download"},
      {".", "/home/candidate/Downloads/download.download"},
      {"", "/home/candidate/Downloads/download.download"},
      {"/", "/home/candidate/Downloads/download.download"},
      {"a/..", "/home/candidate/Downloads/download.download"},
      {"..\\..\\evil.sh", "/home/candidate/Downloads/evil.sh.download"},
      {"notes/", "/home/candidate/Downloads/notes.download"},
      {std::string("a\0/b", 4), "/home/candidate/Downloads/b.download"},
      {std::string("x.txt\0.pdf", 10), "/srv/opened/x.txt_.pdf.download"},
      {"...", "/home/candidate/Downloads/_...download"},
  };
  for (const auto& c : cases) {
    const DownloadStart start = processor_->downloads().OnBeforeDownload(c.suggested);
    EXPECT_TRUE(start.proceed) << c.suggested;
    EXPECT_EQ(start.path, c.path) << c.suggested;
    EXPECT_EQ(start.path.find('\0'), std::string::npos);
    EXPECT_EQ(c.path.substr(c.path.rfind('/') + 1), start.name + ".download") << c.suggested;
    processor_->downloads().OnDownloadFailed(start.path, "dropped");  // the name is free again
  }
  // The program receives the same safe path.
  const Outcome outcome = Download("../../../tmp/evil.pdf");
  EXPECT_EQ(outcome.path, "/srv/opened/evil.pdf.download");
  EXPECT_EQ(adapter_.Args("OpenApp"), Strings{"viewer, /srv/opened/evil.pdf"});
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/srv/opened/evil.pdf"});
}

std::string Repeat(const std::string& text, size_t times) {
  std::string result;
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(DownloadTest, NamesAreStoredVisiblyAndShortEnoughForTheFileSystem) {
  Start();
  struct Case {
    std::string suggested;
    std::string stored;  // in its folder, without the temporary suffix
  };
  const Case cases[] = {
      {".bashrc", "/home/candidate/Downloads/_bashrc"},
      {"..hidden.pdf", "/srv/opened/_.hidden.pdf"},
      {"dir/.profile", "/home/candidate/Downloads/_profile"},
      // 255 bytes with the temporary suffix and the engine's own
      // (".download.wkdownload"): 235 for the name, the extension kept.
      {Repeat("x", 2000) + ".pdf", "/srv/opened/" + Repeat("x", 231) + ".pdf"},
      {Repeat("x", 2000), "/home/candidate/Downloads/" + Repeat("x", 235)},
      {Repeat("y", 231) + ".csv", "/home/candidate/Downloads/" + Repeat("y", 231) + ".csv"},
      {Repeat("y", 232) + ".csv", "/home/candidate/Downloads/" + Repeat("y", 231) + ".csv"},
      // The cut falls inside a character of two, three or four bytes: the whole
      // character goes.
      {"a" + Repeat("\u00e9", 1000) + ".txt",
       "/home/candidate/Downloads/a" + Repeat("\u00e9", 115) + ".txt"},
      {"ab" + Repeat("\u20ac", 700), "/home/candidate/Downloads/ab" + Repeat("\u20ac", 77)},
      {Repeat("\U0001F600", 100) + ".pdf", "/srv/opened/" + Repeat("\U0001F600", 57) + ".pdf"},
      // A tail after a dot that long is no extension.
      {"a." + Repeat("b", 2000), "/home/candidate/Downloads/a." + Repeat("b", 233)},
  };
  for (const Case& c : cases) {
    const DownloadStart start = processor_->downloads().OnBeforeDownload(c.suggested);
    EXPECT_TRUE(start.proceed) << c.suggested;
    EXPECT_EQ(start.path, c.stored + ".download") << c.suggested;
    EXPECT_LE(start.name.size() + std::string(".download.wkdownload").size(), 255u) << c.suggested;
    processor_->downloads().OnDownloadFailed(start.path, "dropped");  // the name is free again
  }
  // A shortened file arrives and opens with the program of its extension.
  const Outcome outcome = Download(Repeat("z", 300) + ".pdf");
  EXPECT_TRUE(outcome.launched_after);
  EXPECT_EQ(adapter_.Files(), std::set<std::string>{"/srv/opened/" + Repeat("z", 231) + ".pdf"});
}

TEST_F(DownloadTest, TheSuffixIsRemovedByLength) {
  config_.downloadRegexpCmds.clear();
  Start();
  adapter_.AddFile("/x/abc.pdf.tmp12345");
  processor_->downloads().OnDownloadComplete("/x/abc.pdf.tmp12345");
  EXPECT_TRUE(adapter_.HasFile("/x/abc.pdf"));
  adapter_.AddFile("short");
  EXPECT_FALSE(processor_->downloads().OnDownloadComplete("short"));
  EXPECT_EQ(adapter_.Args("RenameFile").back(), "short, short");
}

}  // namespace
}  // namespace opl
