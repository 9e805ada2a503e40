#include "control/end_of_run.h"

#include <gtest/gtest.h>

#include "common/paths.h"
#include "companions/companions.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

constexpr char16_t kTemp[] = u"C:\\Users\\admin\\AppData\\Local\\Temp";

class EndOfRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.TempFolder = kTemp;
    s.WindowsFolder = u"C:\\Windows";
    s.UninstallerFileName = u"Uninstall-ToolBox.exe";
    for (const char16_t* name : {u"QELIU.EXE", u"QELTEMP.GIF", u"S-Uninstall-ToolBox.exe", u"qelun-if.dat",
                                 u"qeliuinterproc.dat", u"keep-me.txt"})
      w.AddFile(ustring(kTemp) + u"\\" + name, "x");
  }
  // The Notepad starts of the clean-up.
  std::vector<ustring> NotepadRuns() {
    std::vector<ustring> runs;
    for (const auto& run : w.runs)
      if (ContainsNoCase(run.commandLine, u"notepad.exe")) runs.push_back(run.commandLine);
    return runs;
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// Setup's support files go whether or not a log was ever made.
TEST_F(EndOfRunTest, SupportFilesGoEvenWithoutALog) {
  w.resources[{10, u"5"}] = {'M', 'Z'};
  ustring staged = StageUninstaller(bench.ctx, u"Uninstall-ToolBox.exe");
  ASSERT_FALSE(staged.empty());
  s.UninstallerTempPath = staged;
  CleanUpAtEnd(bench.ctx);
  for (const char16_t* name : {u"QELTEMP.GIF", u"qelun-if.dat", u"qeliuinterproc.dat"})
    EXPECT_FALSE(w.FileExists(ustring(kTemp) + u"\\" + name)) << ToUtf8(name);
  EXPECT_FALSE(w.FileExists(staged));
  EXPECT_FALSE(w.FolderExists(FolderOf(staged))) << "Setup's own temp folder goes as a whole";
  // Files of the same names Setup did not write stay where they are.
  for (const char16_t* name : {u"QELIU.EXE", u"S-Uninstall-ToolBox.exe", u"keep-me.txt"})
    EXPECT_TRUE(w.FileExists(ustring(kTemp) + u"\\" + name)) << ToUtf8(name);
  EXPECT_TRUE(NotepadRuns().empty());
}

TEST_F(EndOfRunTest, TheLogIsShownWhenAskedAndThereIsOne) {
  struct Case {
    const char16_t* commandLine;
    bool showLogAtEnd;
    const char16_t* logPath;
    bool shown;
  } cases[] = {
      {u"/SILENT /SHOWLOG", false, u"C:\\Apps\\Tool\\QELLastInstallLog.txt", true},
      {u"", true, u"C:\\Apps\\Tool\\QELLastInstallLog.txt", true},
      {u"/SHOWLOG", false, u"", false},
      {u"/SILENT", false, u"C:\\Apps\\Tool\\QELLastInstallLog.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.commandLine));
    w.runs.clear();
    s.CommandLine = c.commandLine;
    s.ShowLogAtEnd = c.showLogAtEnd;
    s.LogFilePath = c.logPath;
    CleanUpAtEnd(bench.ctx);
    std::vector<ustring> runs = NotepadRuns();
    if (!c.shown) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], u"\"C:\\Windows\\notepad.exe\" \"" + ustring(c.logPath) + u"\"");
  }
}

TEST_F(EndOfRunTest, ThePrivateTempFolderGoesWithItsContent) {
  ustring folder = ustring(kTemp) + u"\\QELTF1-1";
  w.folders.insert(folder);
  w.AddFile(folder + u"\\unpacked.dll", "x");
  s.CleanupFolderAtExit = folder;
  CleanUpAtEnd(bench.ctx);
  EXPECT_FALSE(w.FolderExists(folder));
  EXPECT_TRUE(s.CleanupFolderAtExit.empty());
}

}  // namespace
}  // namespace qel
