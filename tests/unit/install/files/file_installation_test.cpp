#include "install/files/file_installation.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;

TEST(FileInstallationPlan, ElevenStepsSpreadOverItemsAndFolders) {
  // Three items: each gives a step and eight are left over.
  ProgressPlan three = PlanProgress(3);
  EXPECT_EQ(three.stepAtItem, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(three.leftovers, 8);
  // The leftovers go to every second of 20 folders: 1, 3, ..., 15 counted from 1.
  EXPECT_EQ(SpreadLeftovers(8, 20), (std::vector<size_t>{0, 2, 4, 6, 8, 10, 12, 14}));
  // More leftovers than folders: one step per folder, the rest after the loop.
  EXPECT_EQ(SpreadLeftovers(8, 3), (std::vector<size_t>{0, 1, 2}));

  // 25 items: width 2, the first eleven of 1, 3, 5, ... give steps; nothing left.
  ProgressPlan many = PlanProgress(25);
  EXPECT_EQ(many.leftovers, 0);
  int steps = 0;
  for (size_t i = 0; i < many.stepAtItem.size(); ++i)
    if (many.stepAtItem[i]) {
      EXPECT_EQ(i % 2, 0u) << i;
      ++steps;
    }
  EXPECT_EQ(steps, kFileInstallationSteps);
}

class FileInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.InstallFolder = u"C:\\Program Files (x86)\\Tool Box";
    w.folders.insert(u"C:\\Program Files (x86)");
    w.folders.insert(s.InstallFolder);
    w.folders.insert(u"C:\\Dist");
    w.folders.insert(u"C:\\Dist\\data");
    w.folders.insert(u"C:\\Dist\\data\\deep");
    w.AddFile(u"C:\\Dist\\tool.exe", "tool");
    w.AddFile(u"C:\\Dist\\data\\a.txt", "a");
    w.AddFile(u"C:\\Dist\\data\\deep\\b.txt", "b");
  }
  void Item(const ustring& source, const ustring& target, int16_t errorMode = 1) {
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.SourceErrorMode = item.TargetErrorMode = errorMode;
    s.InstallItems.push_back(item);
  }
  int Install() {
    return bench.RunToEnd([&] { outcome = InstallFiles(bench.ctx); });
  }

  Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  FileInstallOutcome outcome = FileInstallOutcome::Done;
};

TEST_F(FileInstallationTest, FilesAndATreeAreInstalledAndRecorded) {
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
  Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(outcome, FileInstallOutcome::Done);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\bin\\tool.exe"), "tool");
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\data\\a.txt"), "a");
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\data\\deep\\b.txt"), "b");
  EXPECT_EQ(s.Journal.InstalledFiles(),
            (std::vector<ustring>{s.InstallFolder + u"\\bin\\tool.exe", s.InstallFolder + u"\\data\\deep\\b.txt",
                                  s.InstallFolder + u"\\data\\a.txt"}));
  EXPECT_EQ(s.Journal.CreatedFolders(),
            (std::vector<ustring>{s.InstallFolder + u"\\bin", s.InstallFolder + u"\\data",
                                  s.InstallFolder + u"\\data\\deep"}));
}

// A fatal error takes back everything the run did, and nothing it did not.
TEST_F(FileInstallationTest, AFatalErrorReversesTheRunExactly) {
  w.AddFile(s.InstallFolder + u"\\user-notes.txt", "mine");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
  Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
  Item(u"C:\\Dist\\missing.dll.txt", s.InstallFolder + u"\\missing.txt");
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Install(), 3);
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\bin"));
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\data"));
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\user-notes.txt"), "mine");
  EXPECT_TRUE(w.FolderExists(s.InstallFolder));
  EXPECT_TRUE(s.Journal.Empty());
  EXPECT_TRUE(w.FileText(s.TempFolder + u"\\qelreturnerror.dat").starts_with("An error occurred while trying to install."));
}

// In error mode 2 a failing file is skipped: it is neither reported as
// installed nor does it stop the others.
TEST_F(FileInstallationTest, ErrorModeTwoSkipsTheFailingFileOnly) {
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt", 0);
  // A folder that refuses new files: the copy cannot come about.
  w.folders.insert(s.InstallFolder + u"\\locked");
  w.readOnlyFolders.insert(s.InstallFolder + u"\\locked");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\locked\\tool.exe", 0);
  Item(u"C:\\Dist\\data\\a.txt", s.InstallFolder + u"\\a.txt", 0);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{s.InstallFolder + u"\\a.txt"});
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\missing.txt"));
}

// Files already in a folder that does not name the program are not replaced:
// the run is refused before anything is written.
TEST_F(FileInstallationTest, FilesOfAnotherFolderAreNotOverwritten) {
  s.InstallFolder = u"C:\\Apps";
  w.folders.insert(s.InstallFolder);
  w.AddFile(u"C:\\Apps\\tool.exe", "someone else's");
  Item(u"C:\\Dist\\data\\a.txt", u"C:\\Apps\\a.txt");
  Item(u"C:\\Dist\\tool.exe", u"C:\\Apps\\tool.exe");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(outcome, FileInstallOutcome::OverwriteRefused);
  EXPECT_TRUE(s.FileInstallFailed);
  EXPECT_EQ(w.FileText(u"C:\\Apps\\tool.exe"), "someone else's");
  EXPECT_FALSE(w.FileExists(u"C:\\Apps\\a.txt"));
}

// A file the user had in the program's folder is backed up, with its index
// line, before it is replaced.
TEST_F(FileInstallationTest, ReplacedFilesAreBackedUpFirst) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "tool");
  ustring backups = s.InstallFolder + u"\\OverwriteFileBackups\\1";
  EXPECT_EQ(w.FileText(backups + u"\\tool.exe"), "old tool");
  EXPECT_NE(w.FileText(backups + u"\\ovindex.dat").find("tool.exe<TO>" + ToUtf8(s.InstallFolder) + "\\tool.exe"),
            std::string::npos);
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{s.InstallFolder + u"\\tool.exe"});
}

// With a later fatal error the same run is reversed: the user's file is back.
TEST_F(FileInstallationTest, AReversalPutsReplacedFilesBack) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe");
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "old tool");
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\OverwriteFileBackups"));
}

// A backup that cannot be made stops the replacement: the user's file stays.
TEST_F(FileInstallationTest, AFailedBackupLeavesTheOriginal) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  w.fileFault = [](std::string_view call, const ustring& path) {
    return call == "CreateFolder" && ContainsNoCase(path, u"OverwriteFileBackups") ? 5u : 0u;
  };
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe", 0);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "old tool");
  EXPECT_TRUE(s.Journal.InstalledFiles().empty());
}

TEST_F(FileInstallationTest, AnotherProductsUninstallDataForbidsOverwriting) {
  EXPECT_TRUE(IsOverwriteAllowed(bench.ctx));
  w.AddFile(s.InstallFolder + u"\\QELun.dat", "x");
  EXPECT_FALSE(IsOverwriteAllowed(bench.ctx));
  s.DefinedInstallType = u"Patch";
  EXPECT_TRUE(IsOverwriteAllowed(bench.ctx));
}

}  // namespace
}  // namespace qel
