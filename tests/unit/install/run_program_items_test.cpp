/*
 * Tests the run-program items. ParseRunProgramLine splits a definition line into the command and
 * its <NOWAIT> and <NARUNASNA> tags. The section parsers fill RunProgramItems and
 * UninstallRunLines, also when called from the definition's settings passes, and path keywords in
 * both lists are replaced once the install folder is set. ProcessRunProgramItems starts each item
 * through FakeWindows: it chooses a shell start or a start with the logged-on user's token, sets
 * the working folder, waits or not, and logs each start and its outcome.
 */
#include "install/run_program_items.h"

#include <gtest/gtest.h>

#include "checks/windows_identity.h"
#include "definition/definition_file.h"
#include "definition/path_keywords.h"
#include "definition/settings.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using fake::FakeWindows;
using StartKind = FakeWindows::StartKind;

// These executable types are given to the test's files. In the cases below, kConsolePe files log
// runmode 0 and start with show state 0, while kWindowsPe files start with show state 1.
constexpr uint32_t kConsolePe = 0x00004550, kWindowsPe = 0x040A4550;

// The cases show the parsing rules. The line is trimmed, and tags match in any case and order.
// Everything from the first tag on is cut from the command. One leading backslash is dropped, but
// not the two of a network path. A line that is only a tag leaves an empty command.
TEST(RunProgramLine, TagsAndCommand) {
  struct Case {
    const char16_t* line;
    const char16_t* command;
    bool wait, asNonAdmin;
  } cases[] = {
      {u"tool.exe /q", u"tool.exe /q", true, false},
      {u"  tool.exe /q <NOWAIT>  ", u"tool.exe /q", false, false},
      {u"tool.exe <narunasna> <nowait> trailing text", u"tool.exe", false, true},
      {u"tool.exe /x <NoWait> /y <NARUNASNA>", u"tool.exe /x", false, true},
      {u"\\tool.exe /q", u"tool.exe /q", true, false},
      {u"\\\\server\\share\\tool.exe", u"\\\\server\\share\\tool.exe", true, false},
      {u"\"C:\\My Apps\\tool.exe\" /a <NARUNASNA>", u"\"C:\\My Apps\\tool.exe\" /a", true, true},
      {u"<NOWAIT>", u"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    RunProgramItem item = ParseRunProgramLine(c.line);
    EXPECT_EQ(item.Command, c.command);
    EXPECT_EQ(item.Wait, c.wait);
    EXPECT_EQ(item.RunAsNonAdmin, c.asNonAdmin);
  }
}

class RunProgramSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.DefinitionLines = {
        u"<RUNPROGRAMS>",
        u"first.exe",
        u"   ",
        u"<UPGRADEFOLDER>\\old-cleanup.exe <NOWAIT>",
        u"  second.exe /s  ",
        u"</RUNPROGRAMS>",
        u"<UNINSTALLRUNPROGRAMS>",
        u"  <PROGRAMFOLDER>\\cleanup.exe /all <NOWAIT>  ",
        u"",
        u"</UNINSTALLRUNPROGRAMS>",
    };
  }
  std::vector<ustring> Commands() const {
    std::vector<ustring> commands;
    for (const auto& item : s.RunProgramItems) commands.push_back(item.Command);
    return commands;
  }
  Bench bench;
  SetupState& s = bench.state;
};

TEST_F(RunProgramSectionTest, OneItemPerLineThatIsNotBlank) {
  ParseRunProgramsSection(bench.ctx, 1, 6);
  EXPECT_EQ(Commands(), (std::vector<ustring>{u"first.exe", u"<UPGRADEFOLDER>\\old-cleanup.exe", u"second.exe /s"}));
  // The <UPGRADEFOLDER> item keeps that keyword and is marked not to wait.
  EXPECT_FALSE(s.RunProgramItems[1].Wait);
  EXPECT_EQ(s.ParsingLine, 0);

  // A second parse starts afresh; lines naming no longer existing upgrade
  // folders are left out.
  s.DropUpgradeFolderLines = true;
  ParseRunProgramsSection(bench.ctx, 1, 6);
  EXPECT_EQ(Commands(), (std::vector<ustring>{u"first.exe", u"second.exe /s"}));

  // Zero lines mean no section, and the list is emptied.
  ParseRunProgramsSection(bench.ctx, 0, 0);
  EXPECT_TRUE(s.RunProgramItems.empty());
}

TEST_F(RunProgramSectionTest, UninstallLinesAreKeptAsWritten) {
  ParseUninstallRunProgramsSection(bench.ctx, 7, 10);
  // Uninstall lines are trimmed but keep their tags, and the empty line gives none.
  EXPECT_EQ(s.UninstallRunLines, (std::vector<ustring>{u"<PROGRAMFOLDER>\\cleanup.exe /all <NOWAIT>"}));
  // An end of 0 means no closing marker, which clears the list.
  ParseUninstallRunProgramsSection(bench.ctx, 7, 0);  // no end marker: no section
  EXPECT_TRUE(s.UninstallRunLines.empty());
}

TEST(RunProgramSections, TheDefinitionsSecondPassReadsThem) {
  Bench bench;
  bench.UseRealLanguageFile();
  // Windows is identified before the definition bytes are read.
  IdentifyWindows(bench.ctx);
  std::string text =
      "<PROGRAMINFO>\r\nNAME:Tool\r\nVERSION:1\r\n</PROGRAMINFO>\r\n"
      "<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n"
      "<RUNPROGRAMS>\r\n<PROGRAMFOLDER>\\tool.exe /setup <NOWAIT>\r\n</RUNPROGRAMS>\r\n"
      "<UNINSTALLRUNPROGRAMS>\r\n<PROGRAMFOLDER>\\tool.exe /remove\r\n</UNINSTALLRUNPROGRAMS>\r\n";
  ReadDefinitionBytes(bench.ctx, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(bench.RunToEnd([&] {
              // Locating the sections and running both settings passes fills the two lists checked
              // below.
              LocateSections(bench.ctx);
              ParseSettings(bench.ctx, 1);
              ParseSettings(bench.ctx, 2);
            }),
            -1);
  const SetupState& s = bench.state;
  ASSERT_EQ(s.RunProgramItems.size(), 1u);
  EXPECT_EQ(s.RunProgramItems[0].Command, u"<PROGRAMFOLDER>\\tool.exe /setup");
  EXPECT_FALSE(s.RunProgramItems[0].Wait);
  EXPECT_EQ(s.UninstallRunLines, (std::vector<ustring>{u"<PROGRAMFOLDER>\\tool.exe /remove"}));

  // Once the install folder is chosen, both name it.
  bench.state.InstallFolder = u"C:\\Program Files\\Tool";
  // The install-folder stage replaces <PROGRAMFOLDER> in both the items and the uninstall lines.
  programpaths(bench.ctx, ProgramPathsStage::InstallFolder);
  EXPECT_EQ(s.RunProgramItems[0].Command, u"C:\\Program Files\\Tool\\tool.exe /setup");
  EXPECT_EQ(s.UninstallRunLines[0], u"C:\\Program Files\\Tool\\tool.exe /remove");
}

// ---- Running the items

class RunProgramItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative commands are resolved against this folder, as the logged full paths show.
    s.SetupFolderTrimmed = u"C:\\Dist";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.OsMajor = 10;
    s.LogOpen = true;  // lines gather in LogBuffer (no file path)
    // sub exists as a folder. gui.exe and the two cli.exe files get executable types, while
    // pkg.exe, missing.exe and manual.pdf get none.
    w.folders.insert(u"C:\\Dist\\sub");
    w.executableTypes[u"C:\\Dist\\gui.exe"] = kWindowsPe;
    w.executableTypes[u"C:\\Dist\\cli.exe"] = kConsolePe;
    w.executableTypes[u"C:\\Dist\\sub\\cli.exe"] = kConsolePe;
  }
  void Items(std::initializer_list<const char16_t*> lines) {
    s.RunProgramItems.clear();
    for (const char16_t* line : lines) s.RunProgramItems.push_back(ParseRunProgramLine(line));
  }
  ustring Log() const { return s.LogBuffer; }

  Bench bench;
  SetupState& s = bench.state;
  FakeWindows& w = bench.windows;
};

// The bracket in the log line lists, in this order, Run as Non-Admin, NO WAIT, and runmode 0 or
// CmdExecute. It is left out when none of these apply.
TEST_F(RunProgramItemsTest, EachCaseHasItsLogLineAndItsStart) {
  struct Case {
    const char16_t* line;
    bool forUser;  // an administrator installing for the logged-on standard user
    const char16_t* log;
    StartKind kind;
    const char16_t* started;  // file of a shell start, else the command line
    int show;
    bool waited;
  } cases[] = {
      {u"cli.exe /a <NARUNASNA>", true, u" - RUN PROGRAM (Run as Non-Admin, runmode 0): C:\\Dist\\cli.exe /a",
       StartKind::AsUser, u"C:\\Dist\\cli.exe /a", 0, true},
      {u"gui.exe <NARUNASNA>", true, u" - RUN PROGRAM (Run as Non-Admin): C:\\Dist\\gui.exe", StartKind::AsUser,
       u"C:\\Dist\\gui.exe", 1, true},
      {u"cli.exe /a", false, u" - RUN PROGRAM (runmode 0): C:\\Dist\\cli.exe /a", StartKind::Shell,
       u"C:\\Dist\\cli.exe", 0, true},
      {u"gui.exe", false, u" - RUN PROGRAM: C:\\Dist\\gui.exe", StartKind::Shell, u"C:\\Dist\\gui.exe", 1, true},
      {u"cli.exe <NOWAIT><NARUNASNA>", true, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, runmode 0): C:\\Dist\\cli.exe",
       StartKind::AsUser, u"C:\\Dist\\cli.exe", 0, false},
      {u"gui.exe <NOWAIT><NARUNASNA>", true, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT): C:\\Dist\\gui.exe",
       StartKind::AsUser, u"C:\\Dist\\gui.exe", 1, false},
      {u"cli.exe <NOWAIT>", false, u" - RUN PROGRAM (NO WAIT, runmode 0): C:\\Dist\\cli.exe", StartKind::Shell,
       u"C:\\Dist\\cli.exe", 0, false},
      {u"gui.exe /q <NOWAIT>", false, u" - RUN PROGRAM (NO WAIT): C:\\Dist\\gui.exe /q", StartKind::Shell,
       u"C:\\Dist\\gui.exe", 1, false},
      // A document for the user goes through the command interpreter, hidden.
      {u"docs\\manual.pdf <NARUNASNA> <NOWAIT>", true,
       u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): C:\\Dist\\docs\\manual.pdf", StartKind::AsUser,
       u"\"C:\\Windows\\system32\\cmd.exe\" /D /S /C \"\"C:\\Dist\\docs\\manual.pdf\"\"", 0, false},
      {u"docs\\manual.pdf <NOWAIT>", false, u" - RUN PROGRAM (NO WAIT): C:\\Dist\\docs\\manual.pdf", StartKind::Shell,
       u"C:\\Dist\\docs\\manual.pdf", 1, false},
      // The tag only matters when the install is made for the user.
      {u"gui.exe <NARUNASNA>", false, u" - RUN PROGRAM: C:\\Dist\\gui.exe", StartKind::Shell, u"C:\\Dist\\gui.exe", 1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    // forUser sets ImpersonateUser, and the log and the records of starts and waits are emptied
    // for each case.
    s.ImpersonateUser = c.forUser;
    s.LogBuffer.clear();
    w.starts.clear();
    w.waits.clear();
    Items({c.line});
    ProcessRunProgramItems(bench.ctx);
    // Each item logs its command line with the full path, then its success, both prefixed with the
    // bench's time.
    EXPECT_EQ(Log(), w.now + c.log + u"\r\n" + w.now + u" - RUN PROGRAM SUCCESSFUL\r\n");
    ASSERT_EQ(w.starts.size(), 1u);
    const auto& start = w.starts[0];
    EXPECT_EQ(start.kind, c.kind);
    // A shell start records the file apart from its parameters; a start as the user records the
    // whole command line.
    EXPECT_EQ(start.kind == StartKind::Shell ? start.file : start.commandLine, c.started);
    EXPECT_EQ(start.showState, c.show);
    // A wait is recorded only for items without <NOWAIT>.
    EXPECT_EQ(!w.waits.empty(), c.waited);
  }
}

TEST_F(RunProgramItemsTest, TheUsersTokenIsOnlyUsedFromWindowsVistaOn) {
  s.ImpersonateUser = true;
  // Below major version 6, the item is started through the shell even with the tag and
  // ImpersonateUser set.
  s.OsMajor = 5;
  Items({u"gui.exe <NARUNASNA>"});
  ProcessRunProgramItems(bench.ctx);
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].kind, StartKind::Shell);
}

TEST_F(RunProgramItemsTest, ItemsRunInOrderFromTheirFolderAndAnyExitCodeIsSuccess) {
  std::vector<ustring> folders;
  // Records the working folder at each start. sub\cli.exe gets exit code 3010, every other program
  // 1.
  w.onStart = [&](const FakeWindows::StartRecord& r) {
    folders.push_back(w.currentFolder);
    FakeWindows::FakeProcess p;
    p.exitCode = r.file == u"C:\\Dist\\sub\\cli.exe" ? 3010 : 1;
    p.runsForSlices = 1;
    return p;
  };
  Items({u"gui.exe", u"sub\\cli.exe -x"});
  ProcessRunProgramItems(bench.ctx);
  // Each program starts in its own folder, and the folder is C:\Dist again after the items.
  EXPECT_EQ(folders, (std::vector<ustring>{u"C:\\Dist", u"C:\\Dist\\sub"}));
  EXPECT_EQ(w.currentFolder, u"C:\\Dist");
  EXPECT_EQ(Log(), w.now + u" - RUN PROGRAM: C:\\Dist\\gui.exe\r\n" + w.now + u" - RUN PROGRAM SUCCESSFUL\r\n" + w.now +
                       u" - RUN PROGRAM (runmode 0): C:\\Dist\\sub\\cli.exe -x\r\n" + w.now +
                       u" - RUN PROGRAM SUCCESSFUL\r\n");
  // RestartRequired is set after the 3010 exit, and both exits are logged as success.
  EXPECT_TRUE(s.RestartRequired);
  // After running, the item's command holds the resolved full path.
  EXPECT_EQ(s.RunProgramItems[1].Command, u"C:\\Dist\\sub\\cli.exe -x");
}

// The dot and blank in the folder name do not split the path: the program is the file in that
// folder, and 7 is its parameter.
TEST_F(RunProgramItemsTest, AnItemInADottedFolderWithABlankRunsThatProgram) {
  w.folders.insert(u"C:\\Dist\\My.Dir v2");
  ustring folder;
  w.onStart = [&](const FakeWindows::StartRecord&) {
    folder = w.currentFolder;
    return FakeWindows::FakeProcess{};
  };
  Items({u"My.Dir v2\\tool.exe 7"});
  ProcessRunProgramItems(bench.ctx);
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].file, u"C:\\Dist\\My.Dir v2\\tool.exe");
  EXPECT_EQ(w.starts[0].parameters, u"7");
  EXPECT_EQ(folder, u"C:\\Dist\\My.Dir v2");
}

TEST_F(RunProgramItemsTest, AStartThatFailsIsLoggedAndTheNextItemStillRuns) {
  w.onStart = [](const FakeWindows::StartRecord& r) {
    // Every start succeeds except that of missing.exe.
    return FakeWindows::FakeProcess{r.file != u"C:\\Dist\\missing.exe"};
  };
  Items({u"missing.exe", u"gui.exe <NOWAIT>"});
  ProcessRunProgramItems(bench.ctx);
  // The failure is logged, and the second item still runs.
  EXPECT_EQ(Log(), w.now + u" - RUN PROGRAM: C:\\Dist\\missing.exe\r\n" + w.now + u" - RUN PROGRAM FAILED!\r\n" +
                       w.now + u" - RUN PROGRAM (NO WAIT): C:\\Dist\\gui.exe\r\n" + w.now +
                       u" - RUN PROGRAM SUCCESSFUL\r\n");
  s.ImpersonateUser = true;
  w.userTokenHeld = false;  // the user's token is gone: the start fails
  s.LogBuffer.clear();
  Items({u"gui.exe <NARUNASNA>"});
  ProcessRunProgramItems(bench.ctx);
  EXPECT_NE(Log().find(u" - RUN PROGRAM FAILED!"), ustring::npos);
}

TEST_F(RunProgramItemsTest, ThePackageMarkerOfAnUnwaitedItemReachesTheProgram) {
  // Without waiting, the marker is passed on to the program as its parameter.
  Items({u"pkg.exe *MS-SFX-SILENT* <NOWAIT>"});
  ProcessRunProgramItems(bench.ctx);
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].file, u"C:\\Dist\\pkg.exe");
  EXPECT_EQ(w.starts[0].parameters, u"*MS-SFX-SILENT*");
}

TEST_F(RunProgramItemsTest, APackageWithoutSetupFailsTheItemAndLeavesNoFolder) {
  const ustring temp = u"C:\\Users\\admin\\AppData\\Local\\Temp";
  Items({u"pkg.exe *MS-SFX-SILENT*"});  // extracts nothing: no setup.exe
  ProcessRunProgramItems(bench.ctx);
  EXPECT_NE(Log().find(u" - RUN PROGRAM FAILED!"), ustring::npos);
  // Handling the waited package made exactly one folder, under the user's Temp with the QELTFT1-
  // prefix. With no setup.exe the item fails, and that folder is gone afterwards.
  ASSERT_EQ(w.ownFolders.size(), 1u);
  EXPECT_TRUE(w.ownFolders.begin()->first.starts_with(temp + u"\\QELTFT1-"));
  EXPECT_FALSE(w.FolderExists(w.ownFolders.begin()->first));
}

}  // namespace
}  // namespace qel
