/*
 * These tests cover CleanUpAtEnd, the last step of a run. It deletes Setup's support files and
 * private temp folder, opens the log when asked, and writes the copy requested by /LOG=. SetUp
 * fills temp with files named as Setup names them plus one unrelated file, so each test can see
 * what went and what stayed. NotepadRuns keeps only the recorded runs that start notepad.exe.
 */
#include "control/end_of_run.h"

#include <gtest/gtest.h>

#include "common/paths.h"
#include "control/install_log.h"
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
  // Staging for real creates the private temp folder, and UninstallerTempPath points into it. The
  // same-named files lying directly in temp must survive, because only the copies Setup placed
  // count.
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
  // runs is cleared each round because the bench and its recorded runs are shared. The log opens
  // on /SHOWLOG or ShowLogAtEnd, but only with a non-empty LogFilePath.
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

// Notepad with the log never gets Setup's administrator rights: it opens as
// the logged-on user, or at medium integrity, and not at all when Setup runs
// with another person's administrator account and neither works.
TEST_F(EndOfRunTest, TheLogOpensWithoutSetupsRights) {
  using Kind = fake::FakeWindows::StartKind;
  // A standard user gets only a plain run. An elevated user tries medium integrity and falls back
  // to a plain run if it fails. When the process account differs from the logged-on user, a held
  // token is used; if that is missing and medium integrity fails, nothing opens.
  struct Case {
    const char* name;
    bool admin, userToken;
    const char16_t* processUser;
    bool mediumWorks;
    std::vector<Kind> starts;  // what was tried, in order
    bool plainRun;
  } cases[] = {
      {"standard user", false, false, u"PC\\ann", true, {}, true},
      {"elevated user", true, false, u"PC\\ann", true, {Kind::MediumIntegrity}, false},
      {"elevated, no medium integrity", true, false, u"PC\\ann", false, {Kind::MediumIntegrity}, true},
      {"admin for the user, token", true, true, u"PC\\admin", true, {Kind::AsUser}, false},
      {"admin for the user, nothing works", true, false, u"PC\\admin", false, {Kind::MediumIntegrity}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Bench run;
    run.state.WindowsFolder = u"C:\\Windows";
    run.state.CommandLine = u"/SHOWLOG";
    run.state.LogFilePath = u"C:\\Apps\\Tool\\QELLastInstallLog.txt";
    run.state.IsAdmin = c.admin;
    run.state.OsMajor = 10;
    run.state.UserTokenReady = c.userToken;
    run.windows.userTokenHeld = c.userToken;
    run.state.LoggedOnUser = u"PC\\ann";
    run.state.ProcessUserAccount = c.processUser;
    // Only a medium-integrity start can fail, and only when the row says it does not work.
    run.windows.onStart = [&](const fake::FakeWindows::StartRecord& r) {
      return fake::FakeWindows::FakeProcess{r.kind != Kind::MediumIntegrity || c.mediumWorks};
    };
    CleanUpAtEnd(run.ctx);
    std::vector<Kind> kinds;
    for (const auto& start : run.windows.starts) kinds.push_back(start.kind);
    EXPECT_EQ(kinds, c.starts);
    bool plain = false;
    for (const auto& r : run.windows.runs) plain = plain || ContainsNoCase(r.commandLine, u"notepad.exe");
    EXPECT_EQ(plain, c.plainRun);
  }
}

// The cleared field leaves a later call nothing to delete.
TEST_F(EndOfRunTest, ThePrivateTempFolderGoesWithItsContent) {
  ustring folder = ustring(kTemp) + u"\\QELTF1-1";
  w.folders.insert(folder);
  w.AddFile(folder + u"\\unpacked.dll", "x");
  s.CleanupFolderAtExit = folder;
  CleanUpAtEnd(bench.ctx);
  EXPECT_FALSE(w.FolderExists(folder));
  EXPECT_TRUE(s.CleanupFolderAtExit.empty());
}

// "/LOG=" gets the install log whatever becomes of the log itself, and a
// short note when Setup ended before making one; either way with the exit
// code.
TEST_F(EndOfRunTest, TheRequestedLogCopyIsWrittenOnEveryWayOut) {
  s.RequestedLogPath = u"C:\\Logs\\setup.log";
  w.folders.insert(u"C:\\Logs");
  s.ProgramName = u"Tool Box";
  // The version carries its own leading blank, so the heading reads "Tool Box 2.1".
  s.ProgramVersion = u" 2.1";
  s.MessageText = u"Setup cannot install into C:\\Windows: it is the Windows folder.";
  s.ExitCode = 28;
  CleanUpAtEnd(bench.ctx);
  std::string note = w.FileText(s.RequestedLogPath);
  EXPECT_NE(note.find("INSTALLATION LOG FILE FOR Tool Box 2.1"), std::string::npos) << note;
  EXPECT_NE(note.find("it is the Windows folder."), std::string::npos) << note;
  EXPECT_TRUE(note.ends_with("Setup ended with exit code 28\r\n")) << note;

  // A log that was made and then discarded (a refused overwrite) still
  // reaches the copy in full.
  fake::Bench run;
  run.state.RequestedLogPath = u"C:\\Logs\\setup.log";
  run.windows.folders.insert(u"C:\\Logs");
  run.state.TempFolder = kTemp;
  run.windows.folders.insert(kTemp);
  run.state.LogFilePath = ustring(kTemp) + u"\\Install Log-ToolBox.txt";
  run.windows.AddFile(run.state.LogFilePath, "INSTALLATION LOG FILE FOR Tool Box 2.1\r\n - File already exists\r\n");
  run.state.ExitCode = 35;
  // DiscardLog deletes the file, yet the copy written afterwards still holds its full text. The
  // log's content must therefore outlive the deletion, and the exit-code line is appended last.
  DiscardLog(run.ctx);
  EXPECT_FALSE(run.windows.FileExists(ustring(kTemp) + u"\\Install Log-ToolBox.txt"));
  CleanUpAtEnd(run.ctx);
  EXPECT_EQ(run.windows.FileText(u"C:\\Logs\\setup.log"),
            "INSTALLATION LOG FILE FOR Tool Box 2.1\r\n - File already exists\r\nSetup ended with exit code 35\r\n");
}

}  // namespace
}  // namespace qel
