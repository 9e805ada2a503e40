#include "install/install_driver.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "install/restore_point.h"
#include "run_to_end.h"

namespace qel {
namespace {

class InstallDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 1.0";
    s.CompactProgramName = u"ToolBox";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = u"C:\\Temp";
    s.InstallFolder = u"C:\\Program Files\\Tool Box";
    s.OsMajor = 10;
    s.Quiet = QuietMode::Silent;
    for (const char16_t* folder : {u"C:\\Dist", u"C:\\Temp", u"C:\\Program Files", u"C:\\Program Files\\Tool Box"})
      w.folders.insert(folder);
    w.AddFile(u"C:\\Dist\\tool.exe", "tool");
    Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe");
  }
  void Item(const ustring& source, const ustring& target) {
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.SourceErrorMode = item.TargetErrorMode = 1;
    s.InstallItems.push_back(item);
  }
  int Install() {
    return bench.RunToEnd([&] {
      RunJournaledInstallation(bench.ctx, [&] {
        s.InstallSucceeded = true;
        return true;
      });
    });
  }
  ustring Log() const { return FromUtf8(w.FileText(u"C:\\Dist\\Install Log-ToolBox.txt")); }
  // Whether `lines` stand in the log in this order.
  void ExpectInOrder(const std::vector<ustring>& lines) {
    ustring log = Log();
    size_t at = 0;
    for (const ustring& line : lines) {
      size_t found = log.find(line, at);
      ASSERT_NE(found, ustring::npos) << ToUtf8(line) << "\n" << ToUtf8(log);
      at = found + line.size();
    }
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// The restore point is begun before anything is installed and ended once
// the installation is complete, each step framed in the log.
TEST_F(InstallDriverTest, ARestorePointFramesTheInstallation) {
  ASSERT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "tool");
  EXPECT_EQ(w.restorePointsBegun, std::vector<ustring>{u"Installed Tool Box 1.0"});
  EXPECT_EQ(w.restorePointsEnded, std::vector<int64_t>{101});
  EXPECT_EQ(s.RestorePointSequence, 0);
  ExpectInOrder({u" - BEGIN inserting the user chosen program path into the QELset.dat file",
                 u" - Create Restore Point: Installed Tool Box 1.0", u" - Restore Point created successfully",
                 u" - Note: On Windows 8 or greater OS's", u" - BEGIN Copying Files", u" - END Copying Files",
                 u" - BEGIN Processing Registry", u" - BEGIN Processing Registry SetKeyValue Statements",
                 u" - END Processing Registry", u" - BEGIN Putting Uninstall info in Add/Remove Programs",
                 u" - END Putting Uninstall info in Add/Remove Programs",
                 u" - Finalize Restore Point: Tool Box 1.0 Install", u" - Restore Point finalization succeeded",
                 u" - END Program Installation", u"**PROGRAM INSTALLATION COMPLETE!**"});
}

// The links are made between the scheduled tasks and the registry, with the
// install folder in their fields; the programs run once the uninstall data
// is written.
TEST_F(InstallDriverTest, LinksAndProgramsInTheirPlaces) {
  for (const auto& [csidl, folder] : w.specialFolders) w.folders.insert(folder);
  s.ProgramFolder = s.InstallFolder;
  LinkItem link;
  link.Target = u"<PROGRAMFOLDER>\\tool.exe";
  link.Location = u"DesktopUser";
  link.Name = u"Tool Box";
  s.Links = {link};
  RunProgramItem program;
  program.Command = u"C:\\Dist\\tool.exe /first-run";
  s.RunProgramItems = {program};
  ASSERT_EQ(Install(), -1);
  ASSERT_EQ(w.shellLinks.count(u"C:\\Users\\admin\\Desktop\\Tool Box.lnk"), 1u);
  EXPECT_EQ(w.shellLinks[u"C:\\Users\\admin\\Desktop\\Tool Box.lnk"].target, s.InstallFolder + u"\\tool.exe");
  ExpectInOrder({u" - END Copying Files", u" - BEGIN Processing Links", u" - Link created successfully",
                 u" - END Processing Links", u" - BEGIN Processing Registry",
                 u" - BEGIN Writing Uninstall Info File", u" - BEGIN Processing Run Program items",
                 u" - RUN PROGRAM SUCCESSFUL", u" - END Processing Run Program items",
                 u"**PROGRAM INSTALLATION COMPLETE!**"});
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_NE((w.starts[0].parameters + w.starts[0].commandLine).find(u"/first-run"), ustring::npos);
}

// The end refreshes the shell (file types, icons) unless the definition
// says not to; a program to open whose manifest asks for administrator
// rights is marked to be opened elevated, and the log says so.
TEST_F(InstallDriverTest, TheEndRefreshesTheShellAndTheOpenProgramsLevelIsRead) {
  s.OpenProgram = s.InstallFolder + u"\\tool.exe /start";
  w.AddFile(u"C:\\Dist\\tool.exe.manifest",
            "<requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\"/></requestedPrivileges>");
  Item(u"C:\\Dist\\tool.exe.manifest", s.InstallFolder + u"\\tool.exe.manifest");
  ASSERT_EQ(Install(), -1);
  EXPECT_EQ(w.shellNotifications, 1);
  EXPECT_TRUE(s.RequiresElevatedAdmin);
  ExpectInOrder({u" - BEGIN OpenProgram requestedExecutionLevel Processing",
                 u" - OpenProgram's detected requestedExecutionLevel: requireAdministrator",
                 u" - Because the requestedExecutionLevel specifies needing admin or highestavailable",
                 u" - END OpenProgram requestedExecutionLevel Processing", u" - BEGIN Writing Uninstall Info File"});

  fake::Bench quiet;
  quiet.state = s;
  quiet.state.ForceShellUpdate = false;
  quiet.state.OpenProgram.clear();
  quiet.windows.folders = w.folders;
  quiet.windows.files = w.files;
  ASSERT_EQ(quiet.RunToEnd([&] { RunInstallation(quiet.ctx); }), -1);
  EXPECT_EQ(quiet.windows.shellNotifications, 0);
}

// A setup program is kept as qelexec.dat only when larger than 200 KB; one
// of exactly 200 KB is not small either, so the copy beside a definition
// named on the command line is not taken instead.
TEST_F(InstallDriverTest, SetupProgramCopyThreshold) {
  s.DefinitionRedirectFolder = u"C:\\Tools";
  w.folders.insert(u"C:\\Tools");
  w.files[u"C:\\Tools\\Setup.exe"] = std::vector<uint8_t>(300 * 1024, 'r');
  struct Case {
    size_t bytes;
    const char* kept;  // what qelexec.dat holds, "" for nothing
  } cases[] = {{201 * 1024, "own"}, {200 * 1024, ""}, {199 * 1024, "redirected"}};
  for (const Case& c : cases) {
    fake::Bench run;
    run.state = s;
    run.windows.folders = w.folders;
    run.windows.files = w.files;
    run.windows.files[u"C:\\Dist\\Setup.exe"] = std::vector<uint8_t>(c.bytes, 'o');
    ASSERT_EQ(run.RunToEnd([&] { RunInstallation(run.ctx); }), -1) << c.bytes;
    ustring copy = s.InstallFolder + u"\\qelexec.dat";
    std::string kept = !run.windows.FileExists(copy) ? "" : run.windows.files[copy][0] == 'o' ? "own" : "redirected";
    EXPECT_EQ(kept, c.kept) << c.bytes;
  }
}

// While Windows makes the restore point the wizard says so and hides its
// progress displays; then it shows the installing title again.
TEST(RestorePointInTheWizard, TheTitleSaysWhatIsGoingOn) {
  struct Recorder : ProgressSteps {
    void UpdateProgBar(SetupState&) override {}
    void ShowWaiting(const ustring& title, bool waiting) override { shown.emplace_back(title, waiting); }
    std::vector<std::pair<ustring, bool>> shown;
  } recorder;
  fake::Bench bench;
  bench.UseRealLanguageFile();
  LoadLanguage(bench.ctx, u"ENGLISH");
  SetupState& s = bench.state;
  s.ProgramName = u"Tool Box";
  s.OsMajor = 10;
  s.GuiType = u"WIZARD2";
  bench.ctx.progress = &recorder;
  CreateInstallRestorePoint(bench.ctx);
  ASSERT_EQ(recorder.shown.size(), 2u);
  EXPECT_EQ(recorder.shown[0], std::make_pair(LangText(s, 7) + u"\r\n" + LangText(s, 21), true));
  EXPECT_EQ(recorder.shown[1].first, u"Installing Tool Box.\r\n" + LangText(s, 21));
  EXPECT_FALSE(recorder.shown[1].second);
}

// NOSYSTEMRESTORE:, "/SRN" and the authoring tool's key switch the point
// off, "/SRY" on again; Windows 2000 has no System Restore.
TEST_F(InstallDriverTest, TheRestorePointDecision) {
  struct Case {
    const char* what;
    bool setting, authoringKey;
    const char16_t* commandLine;
    int osMajor, osMinor;
    bool made;
  } cases[] = {
      {"default", false, false, u"/SILENT", 10, 0, true},
      {"/SRN", false, false, u"/SILENT /SRN", 10, 0, false},
      {"/SRN and /SRY", false, false, u"/SRN /SRY", 10, 0, true},
      {"NOSYSTEMRESTORE:1", true, false, u"", 10, 0, false},
      {"NOSYSTEMRESTORE:1 and /SRY", true, false, u"/SRY", 10, 0, true},
      {"authoring tool", false, true, u"", 10, 0, false},
      {"Windows 2000 with /SRY", false, false, u"/SRY", 5, 0, false},
      {"Windows XP", false, false, u"", 5, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupState state;
    state.NoSystemRestore = c.setting;
    state.AuthoringToolKeyPresent = c.authoringKey;
    state.CommandLine = c.commandLine;
    state.OsMajor = c.osMajor;
    state.OsMinor = c.osMinor;
    EXPECT_EQ(DecideRestorePoint(state), c.made);
  }
}

// A run that is taken back removes its restore point; a point that cannot
// be made is logged and the installation goes on.
TEST_F(InstallDriverTest, RestorePointsOfFailedRunsAndFailedPoints) {
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(w.restorePointsRemoved, std::vector<int64_t>{101});
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\tool.exe"));

  s.InstallItems.pop_back();
  w.restorePointsWork = false;
  ASSERT_EQ(Install(), -1);
  EXPECT_TRUE(w.FileExists(s.InstallFolder + u"\\tool.exe"));
  ExpectInOrder({u" - Restore Point creation failed (okay for non-Admins)",
                 u" - Restore Point finalization failed (okay for non-Admins)", u" - END Program Installation"});

  s.CommandLine = u"/SILENT /SRN";
  ASSERT_EQ(Install(), -1);
  ExpectInOrder({u" - Restore Point not created for this install.", u" - END Program Installation"});
  EXPECT_EQ(Log().find(u"Finalize Restore Point"), ustring::npos);
}

}  // namespace
}  // namespace qel
