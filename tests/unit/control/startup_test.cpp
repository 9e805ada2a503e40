/*
 * Drives Startup::FormLoad from a command line and a definition set on the bench, and checks what
 * the start-up path decides. That covers help, refusals with their codes, notices and the silent
 * error file, and which front end starts and whether unattended. It also covers the welcome window
 * and its timers, language choice, where the definition is found, and putting back a cut-off
 * upgrade from its journal. Start puts the quoted Setup path in front of the arguments and returns
 * RunToEnd's result: -1 when FormLoad returns with something still running, otherwise the exit
 * code. Tests that need other settings build their own Bench and Startup.
 */
#include "control/startup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "journal/journal_format.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

// Name and version together make the program folder Tool Box 2.1 under Program Files.
constexpr char kDefinition[] =
    "<PROGRAMINFO>\r\nNAME:Tool Box\r\nVERSION:2.1\r\n</PROGRAMINFO>\r\n"
    "<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n";

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.UseRealLanguageFile();
    bench.SetDefinition(kDefinition);
  }
  int Start(const char16_t* arguments) {
    w.commandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + arguments;
    return RunToEnd([&] { startup.FormLoad(); });
  }
  // The silent runs here write their error file to this path: the bench's temp folder plus
  // qelreturnerror.dat.
  std::string SilentErrorFile() { return w.FileText(u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat"); }

  Bench bench;
  fake::FakeWindows& w = bench.windows;
  fake::FakeUi& ui = bench.fakeUi;
  SetupState& s = bench.state;
  // Declared after bench, so it is built from a context that already exists.
  Startup startup{bench.ctx};
};

// Each of /?, /help and /Help /SILENT shows exactly one help box and ends with 0. The switch is
// matched in any letter case and overrides /SILENT.
TEST_F(StartupTest, HelpInAnyLetterCaseShowsTheHelpAndEndsWithZero) {
  for (const char16_t* args : {u"/?", u"/help", u"/Help /SILENT"}) {
    Bench b;
    b.UseRealLanguageFile();
    b.windows.commandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + args;
    Startup st{b.ctx};
    EXPECT_EQ(RunToEnd([&] { st.FormLoad(); }), 0);
    ASSERT_EQ(b.windows.messageBoxes.size(), 1u) << ToUtf8(args);
    EXPECT_EQ(b.windows.messageBoxes[0].caption, u"Installer Command-Line Help");
    EXPECT_TRUE(b.windows.messageBoxes[0].text.starts_with(u"This installer was created with QEL Setup"));
  }
}

// A plain run starts one wizard, not unattended. Its program folder is built from Program Files,
// the name and the version.
TEST_F(StartupTest, PlainRunReachesTheWizardWithItsFolders) {
  EXPECT_EQ(Start(u""), -1);
  ASSERT_EQ(ui.frontEnds.size(), 1u);
  EXPECT_EQ(ui.frontEnds[0].first, FrontEndForm::Wizard);
  EXPECT_FALSE(ui.frontEnds[0].second);
  EXPECT_TRUE(startup.FormLoaded());
  EXPECT_EQ(s.ProgramFolder, u"C:\\Program Files (x86)\\Tool Box 2.1");
  EXPECT_EQ(s.UsedInstallMode, kModeAdmin);
  EXPECT_EQ(s.RuntimeVersionText, u"8.2");
}

// /D= with a quoted folder that holds a space becomes the program folder, and /NORESTART after it
// does not disturb the parsing.
TEST_F(StartupTest, PassiveAndSilentRunsStartTheWizardUnattended) {
  EXPECT_EQ(Start(u"/PASSIVE /D=\"D:\\My Tools\" /NORESTART"), -1);
  ASSERT_EQ(ui.frontEnds.size(), 1u);
  EXPECT_TRUE(ui.frontEnds[0].second);
  EXPECT_TRUE(ui.welcomeUnloaded);
  EXPECT_EQ(s.Quiet, QuietMode::Passive);
  EXPECT_EQ(s.ProgramFolder, u"D:\\My Tools");
}

TEST_F(StartupTest, NoFrontEndEndsWithZero) {
  ui.formsAvailable = false;
  EXPECT_EQ(Start(u""), 0);
}

// With no files at all the definition is missing. Even a passive run then shows one notice, text
// 34, and ends with 1.
TEST_F(StartupTest, MissingDefinitionEndsWithTextThirtyFourAndOne) {
  w.files.clear();
  EXPECT_EQ(Start(u"/PASSIVE"), 1);
  ASSERT_EQ(ui.notices.size(), 1u);
  EXPECT_EQ(ui.notices[0], LangText(s, 34));
}

// Refused before the settings are read, a silent run still waits on nothing:
// the message goes to the silent error file.
TEST_F(StartupTest, DefinitionWithoutInstallSectionEndsWithTwo) {
  bench.SetDefinition("<PROGRAMINFO>\r\nNAME:Tool\r\n</PROGRAMINFO>\r\n");
  EXPECT_EQ(Start(u"/SILENT"), 2);
  EXPECT_TRUE(ui.notices.empty());
  EXPECT_TRUE(SilentErrorFile().starts_with("Setup Error: The Setup definition file is missing the <PROGRAMINFO>"))
      << SilentErrorFile();

  // The same definition in an interactive run shows the message as a single notice.
  EXPECT_EQ(Start(u""), 2);
  ASSERT_EQ(ui.notices.size(), 1u);
  EXPECT_TRUE(ui.notices[0].starts_with(u"Setup Error: The Setup definition file is missing the <PROGRAMINFO>"));
}

// An upgrade-only definition with no earlier install ends a silent run with 20. The file holds a
// fixed English line, the language name, a blank line and text 52.
TEST_F(StartupTest, UpgradeOnlyWithoutEarlierVersionSilentlyEndsWithTwenty) {
  bench.SetDefinition(
      "<PROGRAMINFO>\r\nNAME:Tool\r\nTYPE:UPGRADEONLY\r\n</PROGRAMINFO>\r\n<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n");
  EXPECT_EQ(Start(u"/SILENT"), 20);
  EXPECT_TRUE(ui.notices.empty());
  EXPECT_EQ(SilentErrorFile(),
            "Error: No previous installation could be found to upgrade. This installation is an upgrade for prior "
            "versions and no such version could be found.\r\nENGLISH\r\n\r\n" +
                ToUtf8(LangText(s, 52)) + "\r\n");
}

// /UO turns an app-with-upgrade definition into upgrade-only, so it is refused the same way. A
// passive run still shows the notice.
TEST_F(StartupTest, AppWithUpgradeBecomesUpgradeOnlyWithUo) {
  bench.SetDefinition(
      "<PROGRAMINFO>\r\nNAME:Tool\r\nTYPE:APPWITHUPGRADE\r\n</PROGRAMINFO>\r\n<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n");
  EXPECT_EQ(Start(u"/UO /PASSIVE"), 20);
  EXPECT_EQ(ui.notices.at(0), LangText(s, 52));
}

// A patch definition goes to the patch front end: shown in interactive
// runs, started unattended (with the welcome window gone) in quiet ones.
TEST_F(StartupTest, APatchDefinitionGoesToThePatchFrontEnd) {
  for (const char16_t* arguments : {u"", u"/PASSIVE", u"/SILENT"}) {
    Bench b;
    b.UseRealLanguageFile();
    b.SetDefinition(
        "<PROGRAMINFO>\r\nNAME:Tool\r\nVERSION:Tool Fix 1\r\nTYPE:PATCH\r\nPATCHTHIS:Tool 1.0\r\n</PROGRAMINFO>\r\n"
        "<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n");
    b.windows.commandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + arguments;
    Startup st{b.ctx};
    // Each argument tried here is a quiet switch, so a non-empty list means an unattended start.
    bool quiet = !ustring(arguments).empty();
    // A run with the welcome window shows its front end once that is done.
    EXPECT_EQ(RunToEnd([&] {
                st.FormLoad();
                if (b.fakeUi.welcomeShown) st.OnStartTick();
              }),
              -1)
        << ToUtf8(arguments);
    ASSERT_EQ(b.fakeUi.frontEnds.size(), 1u) << ToUtf8(arguments);
    EXPECT_EQ(b.fakeUi.frontEnds[0].first, FrontEndForm::Patch);
    EXPECT_EQ(b.fakeUi.frontEnds[0].second, quiet);
    EXPECT_EQ(b.fakeUi.welcomeUnloaded, quiet);
    EXPECT_EQ(b.state.ProgramName, u"Tool Fix 1");  // a patch is named by its VERSION:
  }
}

// An unknown GUI type would show no window at all and end with 0: the
// default stands instead, and the log's header says so.
TEST_F(StartupTest, AnUnknownGuiTypeGetsTheDefaultWizard) {
  bench.SetDefinition(
      "<PROGRAMINFO>\r\nNAME:Tool\r\n</PROGRAMINFO>\r\n<GUI>\r\nGUITYPE:MODERN\r\n</GUI>\r\n<INSTALL>\r\ntool.exe "
      "<TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n");
  EXPECT_EQ(Start(u""), -1);
  // The stored type is WIZARD3 even though the note names the default AUTO.
  EXPECT_EQ(s.GuiType, u"WIZARD3");
  ASSERT_EQ(ui.frontEnds.size(), 1u);
  EXPECT_EQ(ui.frontEnds[0].first, FrontEndForm::Wizard);
  EXPECT_EQ(s.StartupNotes, std::vector<ustring>{u"GUITYPE:MODERN is not a GUI type; the default (AUTO) is used"});
}

// Versions above 11.9 (12.0 and 11.10) end a silent run with 29 and write the error file, while
// 11.9 and 10.0 go on. 11.10 shows that the minor version is compared as a number, not as text.
// /BYPASSCHECKS or NOLIMITOS:1 lets 12.0 through.
TEST_F(StartupTest, WindowsNewerThanElevenNineIsRefusedUnlessAllowed) {
  struct Case {
    int major, minor;
    const char16_t* args;
    const char* extraSetting;
    int expected;
  } cases[] = {
      {12, 0, u"/SILENT", "", 29},   {11, 10, u"/SILENT", "", 29},          {11, 9, u"/SILENT", "", -1},
      {10, 0, u"/SILENT", "", -1},   {12, 0, u"/SILENT /BYPASSCHECKS", "", -1},
      {12, 0, u"/SILENT", "<PREREQUISITES>\r\nNOLIMITOS:1\r\n</PREREQUISITES>\r\n", -1},
  };
  for (const auto& c : cases) {
    Bench b;
    b.UseRealLanguageFile();
    // The extra PREREQUISITES section comes after INSTALL and still takes effect.
    b.SetDefinition(std::string(kDefinition) + c.extraSetting);
    b.windows.os.major = c.major;
    b.windows.os.minor = c.minor;
    b.windows.commandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + c.args;
    Startup st{b.ctx};
    EXPECT_EQ(RunToEnd([&] { st.FormLoad(); }), c.expected) << c.major << "." << c.minor << " " << ToUtf8(c.args);
    if (c.expected == 29) {
      EXPECT_NE(b.windows.FileText(u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat")
                    .find("Your version of Windows is not supported.\r\nENGLISH\r\n"),
                std::string::npos);
    }
  }
}

TEST_F(StartupTest, WelcomePathWaitsForTheTimersAndPassiveSkipsIt) {
  // SHOWWELCOME:1 makes an interactive run show the welcome window and start the fade timer
  // instead of a front end. The caption puts the name and version on a second line.
  bench.SetDefinition(std::string(kDefinition) + "<GUI>\r\nSHOWWELCOME:1\r\nWELCOMEVERSION:1\r\n</GUI>\r\n");
  EXPECT_EQ(Start(u""), -1);
  EXPECT_TRUE(ui.welcomeShown);
  EXPECT_TRUE(ui.fadeTimer);
  EXPECT_TRUE(ui.frontEnds.empty());
  EXPECT_EQ(ui.welcomeCaption, u"Welcome to \r\nTool Box 2.1");

  // The fade runs to its end colour, then the start timer takes over.
  int ticks = 0;
  // The cap of 100 stops a fade that never ends from hanging the test. Here the fade stops after
  // 11 ticks.
  while (ui.fadeTimer && ticks < 100) {
    startup.OnFadeTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 11);
  EXPECT_EQ(ui.backgrounds.front(), std::make_tuple(216, 218, 217));
  EXPECT_LE(startup.Red(), 110);
  EXPECT_LT(startup.Green(), 160);
  EXPECT_GT(startup.Blue(), 236);
  EXPECT_TRUE(ui.startTimer);
  // The start tick stops its own timer and then opens the single front end.
  EXPECT_EQ(RunToEnd([&] { startup.OnStartTick(); }), -1);
  EXPECT_FALSE(ui.startTimer);
  ASSERT_EQ(ui.frontEnds.size(), 1u);

  // Passive skips the welcome window even when the definition asks for it, and starts the front
  // end unattended.
  Bench passive;
  passive.UseRealLanguageFile();
  passive.SetDefinition(std::string(kDefinition) + "<GUI>\r\nSHOWWELCOME:1\r\n</GUI>\r\n");
  passive.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" /PASSIVE";
  Startup st{passive.ctx};
  EXPECT_EQ(RunToEnd([&] { st.FormLoad(); }), -1);
  EXPECT_FALSE(passive.fakeUi.welcomeShown);
  EXPECT_TRUE(passive.fakeUi.frontEnds.at(0).second);
}

// The size follows the second line's length: 4 characters give 24, 24 give 20, 28 give 18 and 32
// give 16.
TEST_F(StartupTest, WelcomeCaptionShrinksForLongLines) {
  EXPECT_EQ(WelcomeCaptionPointSize(u"Welcome to\r\nTool"), 24);
  EXPECT_EQ(WelcomeCaptionPointSize(u"Welcome to\r\n" + ustring(24, u'x')), 20);
  EXPECT_EQ(WelcomeCaptionPointSize(u"Welcome to\r\n" + ustring(28, u'x')), 18);
  EXPECT_EQ(WelcomeCaptionPointSize(u"Welcome to\r\n" + ustring(32, u'x')), 16);
}

// The title comes from FileDescription. It falls back to Setup for this 46-character description,
// for one containing qel setup, and for a blank one.
TEST_F(StartupTest, ApplicationTitleFromFileDescription) {
  struct Case {
    const char16_t* description;
    const char16_t* expected;
  } cases[] = {
      {u"Tool Box Installer", u"Tool Box Installer"},
      {u"An installer whose description has forty chars", u"Setup"},
      {u"made with qel setup", u"Setup"},
      {u"  ", u"Setup"},
  };
  for (const auto& c : cases) {
    Bench b;
    b.UseRealLanguageFile();
    b.windows.versionStrings[u"C:\\Dist\\Setup.exe"][u"FileDescription"] = c.description;
    b.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" /?";
    Startup st{b.ctx};
    // /? ends the run once the title is set, so the exit code is not checked.
    RunToEnd([&] { st.FormLoad(); });
    EXPECT_EQ(b.state.ApplicationTitle, ustring(c.expected)) << ToUtf8(c.description);
  }
}

// A file version with major 0 makes the runtime version come from Comments2: v9.4b gives 9.4B. The
// revision, 7, is the fourth part of the file version.
TEST_F(StartupTest, RuntimeVersionFromCommentsWhenMajorIsZero) {
  w.fileVersions[u"C:\\Dist\\Setup.exe"] = {0, 5, 0, 7};
  w.versionStrings[u"C:\\Dist\\Setup.exe"][u"Comments2"] = u"Built by qel setup v9.4b rc";
  EXPECT_EQ(Start(u""), -1);
  EXPECT_EQ(s.OwnVersionRevision, 7);
  EXPECT_EQ(s.RuntimeVersionText, u"9.4B");
}

TEST_F(StartupTest, LanguageForcedByNameOrByTheDefinition) {
  // /LANGFORCE:german is upper-cased to GERMAN both for the language and for the forced name.
  // USELANGUAGE:French in the GUI section does the same without any switch.
  EXPECT_EQ(Start(u"/LANGFORCE:german /PASSIVE"), -1);
  EXPECT_EQ(s.LanguageName, u"GERMAN");
  EXPECT_FALSE(s.LanguageIsEnglish);
  EXPECT_EQ(s.LangForceName, u"GERMAN");

  Bench b;
  b.UseRealLanguageFile();
  b.SetDefinition(std::string(kDefinition) + "<GUI>\r\nUSELANGUAGE:French\r\n</GUI>\r\n");
  Startup st{b.ctx};
  EXPECT_EQ(RunToEnd([&] { st.FormLoad(); }), -1);
  EXPECT_EQ(b.state.LanguageName, u"FRENCH");
}

// A definition path as the first argument moves SetupFolder and the current folder to its folder.
// It is also dropped from CommandLine, leaving /PASSIVE, which still takes effect. The default
// definition is erased so it cannot be read instead.
TEST_F(StartupTest, DefinitionNamedOnTheCommandLine) {
  w.folders.insert(u"D:\\Products\\Tool");
  w.AddFile(u"D:\\Products\\Tool\\QELset.dat", kDefinition);
  w.AddFile(u"D:\\Products\\Tool\\bp-qelsetflag.dat", "");
  w.files.erase(u"C:\\Dist\\QELset.dat");
  EXPECT_EQ(Start(u"D:\\Products\\Tool\\QELset.dat /PASSIVE"), -1);
  EXPECT_EQ(s.SetupFolder, u"D:\\Products\\Tool");
  EXPECT_EQ(w.currentFolder, u"D:\\Products\\Tool");
  EXPECT_EQ(s.CommandLine, u"/PASSIVE");
  EXPECT_EQ(s.Quiet, QuietMode::Passive);
}

// A definition named by a relative path lies relative to the folder Setup
// was started in.
TEST_F(StartupTest, DefinitionNamedByARelativePath) {
  w.folders.insert(u"C:\\Dist\\upgonly");
  w.AddFile(u"C:\\Dist\\upgonly\\QELset.dat", kDefinition);
  w.AddFile(u"C:\\Dist\\upgonly\\bp-qelsetflag.dat", "");
  w.files.erase(u"C:\\Dist\\QELset.dat");
  EXPECT_EQ(Start(u"upgonly\\QELset.dat /SILENT"), -1);
  EXPECT_EQ(s.SetupFolder, u"C:\\Dist\\upgonly");
  EXPECT_EQ(w.currentFolder, u"C:\\Dist\\upgonly");
  EXPECT_EQ(s.ProgramName, u"Tool Box");

  Bench b;
  b.UseRealLanguageFile();
  // The relative path resolves against the current folder, C:\\Work\\sub, not against Setup.exe's
  // folder, so ..\\Other gives C:\\Work\\Other.
  b.windows.currentFolder = u"C:\\Work\\sub";
  b.windows.folders.insert(u"C:\\Work\\Other");
  b.windows.AddFile(u"C:\\Work\\Other\\QELset.dat", kDefinition);
  b.windows.AddFile(u"C:\\Work\\Other\\bp-qelsetflag.dat", "");
  b.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" ..\\Other\\QELset.dat";
  Startup st{b.ctx};
  EXPECT_EQ(RunToEnd([&] { st.FormLoad(); }), -1);
  EXPECT_EQ(b.state.SetupFolder, u"C:\\Work\\Other");
}

// Setup.exe inside the temp folder sets RunningFromTempFolder, and cdflag.dat next to it sets
// CdFlagPresent.
TEST_F(StartupTest, RunningFromTempFolderAndCdFlag) {
  ustring temp = u"C:\\Users\\admin\\AppData\\Local\\Temp\\sfx1";
  w.folders.insert(temp);
  w.modulePath = temp + u"\\Setup.exe";
  w.AddFile(temp + u"\\QELset.dat", kDefinition);
  w.AddFile(temp + u"\\bp-qelsetflag.dat", "");
  w.AddFile(temp + u"\\cdflag.dat", "");
  w.commandLine = u"\"" + temp + u"\\Setup.exe\"";
  EXPECT_EQ(RunToEnd([&] { startup.FormLoad(); }), -1);
  EXPECT_TRUE(s.RunningFromTempFolder);
  EXPECT_TRUE(s.CdFlagPresent);
}

// A fixed-name upgrade folder in the temp folder may have been made by
// anyone who can write there: its list is never followed. Setup goes on,
// moves nothing, and notes the folder for the log.
TEST_F(StartupTest, AnUpgradeFolderInTheTempFolderIsOnlyReported) {
  // The list maps the folder's 1.dat to C:\\Windows\\x.dll with an original source. Afterwards
  // 1.dat is unchanged, neither target exists, and no notice is shown.
  ustring folder = u"C:\\Users\\admin\\AppData\\Local\\Temp\\QELUpgradeTemp";
  w.folders.insert(folder);
  w.AddFile(folder + u"\\upgfilelist.dat",
            "Tool Box 2.1\r\n" + ToUtf8(folder) + "\\1.dat<TO>C:\\Windows\\x.dll<ORIGSOURCE>C:\\x\\a.txt\r\n");
  w.AddFile(folder + u"\\1.dat", "saved");
  EXPECT_EQ(Start(u""), -1);
  EXPECT_EQ(w.FileText(folder + u"\\1.dat"), "saved");
  EXPECT_FALSE(w.FileExists(u"C:\\x\\a.txt"));
  EXPECT_FALSE(w.FileExists(u"C:\\Windows\\x.dll"));
  EXPECT_TRUE(ui.notices.empty());
  bool noted = std::any_of(s.StartupNotes.begin(), s.StartupNotes.end(), [&](const ustring& note) {
    return note.find(u"left as it is") != ustring::npos && note.find(folder) != ustring::npos;
  });
  EXPECT_TRUE(noted);
}

// The journal of an upgrade that was cut off puts its saved files back
// first, with the messages users know from a failed upgrade; when a file
// cannot go back, Setup stops and says where it is (never exit code 0).
TEST_F(StartupTest, ACutOffUpgradeGetsItsSavedFilesBackFromItsJournal) {
  const ustring saving = u"C:\\Users\\admin\\AppData\\Local\\Temp\\QELUpgradeTemp-0123456789abcdef";
  const ustring journals = u"C:\\ProgramData\\QELSetup Journals";
  // Writes a journal header followed by three records: the install began, saving into the temp
  // folder started, and one file staged with 1.dat as its backup. source is that file's original
  // place.
  auto cutOff = [&](const ustring& source) {
    w.folders.insert(u"C:\\ProgramData");
    w.folders.insert(journals);
    w.folders.insert(saving);
    w.AddFile(saving + u"\\1.dat", "the database");
    Change staged{ChangeKind::UpgradeStaged, source};
    staged.backupPath = saving + u"\\1.dat";
    JournalBytes bytes = JournalHeader();
    for (const Change& change : {Change{ChangeKind::Began, u"C:\\Program Files\\Tool Box"},
                                 Change{ChangeKind::UpgradeStaging, saving}, staged}) {
      JournalBytes frame = EncodeRecord(change);
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    w.files[journals + u"\\cut.qeljournal"] = bytes;
  };

  // Into a writable folder the saved file goes back to its source and the run goes on, with the
  // second of two notices reporting the reversal.
  cutOff(u"C:\\Program Files\\Tool Box 1\\data\\data.db");
  EXPECT_EQ(Start(u""), -1);
  EXPECT_EQ(w.FileText(u"C:\\Program Files\\Tool Box 1\\data\\data.db"), "the database");
  ASSERT_EQ(ui.notices.size(), 2u);
  EXPECT_EQ(ui.notices[1],
            u"The attempted upgrade reversal has completed successfully. When you click OK, Setup will continue.");

  ui.notices.clear();
  // This second Start reuses the fixture's bench and Startup. With the source folder read-only the
  // file cannot go back: a silent run ends with 21, the saved copy stays, and the error file names
  // the saving folder.
  w.readOnlyFolders.insert(u"C:\\Locked");
  w.folders.insert(u"C:\\Locked");
  cutOff(u"C:\\Locked\\data\\data.db");
  EXPECT_EQ(Start(u"/SILENT"), 21);
  EXPECT_EQ(w.FileText(saving + u"\\1.dat"), "the database");
  std::string file = SilentErrorFile();
  EXPECT_TRUE(file.starts_with("Important: A previous upgrade installation failed")) << file;
  EXPECT_NE(file.find(ToUtf8(saving) + ". Inside that folder"), std::string::npos) << file;
}

TEST_F(StartupTest, LanguageDiagnosticWritesTheLanguageFile) {
  // /LANGDIAG writes the translations file next to Setup, and the /? with it still ends the run
  // with 0.
  EXPECT_EQ(Start(u"/LANGDIAG /?"), 0);
  std::string text = w.FileText(u"C:\\Dist\\QELSetup-SetupTranslations.txt");
  EXPECT_TRUE(text.starts_with("ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000\r\n"));
  EXPECT_NE(text.find("[BEGINSERIES:12000]"), std::string::npos);
}

TEST_F(StartupTest, AuthoringToolKeyClearsTheLastLogPath) {
  // This value marks the authoring tool key as present and is emptied by the run. The read-back
  // uses other letter case and still finds the key.
  w.SetValue(RootKey::LocalMachine, u"SOFTWARE\\QEL Setup", u"LastInstallLogPath",
             RegistryValue::String(u"C:\\old.txt"), RegistryView::Bits32);
  EXPECT_EQ(Start(u""), -1);
  EXPECT_TRUE(s.AuthoringToolKeyPresent);
  EXPECT_EQ(w.QueryValue(RootKey::LocalMachine, u"SOFTWARE\\QEL SETUP", u"LastInstallLogPath", RegistryView::Bits32)
                ->text,
            u"");
}

TEST_F(StartupTest, WindowsSevenWithoutServicePackMarksTheCompatibilityAssistant) {
  // With this OS record (6.1, build 7600), the run writes a value named by Setup's path under the
  // Compatibility Assistant's Persisted key in HKCU.
  w.os = {6, 1, 7600, 2, 0, 0, 0, 1, u""};
  EXPECT_EQ(Start(u""), -1);
  EXPECT_TRUE(w.ValueExists(RootKey::CurrentUser,
                            u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY "
                            u"ASSISTANT\\PERSISTED",
                            u"C:\\Dist\\Setup.exe", RegistryView::Bits32));
}

TEST_F(StartupTest, WindowsBefore2000IsTurnedAway) {
  // Windows 4.0 is turned away with one Error message box and ends with 0.
  w.os = {4, 0, 1381, 2, 6, 0, 0, 1, u""};
  EXPECT_EQ(Start(u""), 0);
  ASSERT_EQ(w.messageBoxes.size(), 1u);
  EXPECT_EQ(w.messageBoxes[0].caption, u"Error");
  EXPECT_NE(w.messageBoxes[0].text.find(u"This installer is not able to run on "), ustring::npos);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A standard user's diagnostic run gets past the refusals and writes the log next to Setup, named
// from Tool Box without its space. The log is marked at its start and end and shows the
// not-allowed mode. Notepad from the system folder opens it, and the run ends with 0 and no
// notice.
TEST(StartupDiagnosticRun, WritesTheFullHeaderAndOpensItInNotepad) {
  fake::Bench b;
  b.UseRealLanguageFile();
  b.SetDefinition(
      "<PROGRAMINFO>\r\nNAME:Tool Box\r\n</PROGRAMINFO>\r\n<PREREQUISITES>\r\nALLOWNONADMIN:0\r\n"
      "</PREREQUISITES>\r\n<INSTALL>\r\ntool.exe <TO> <PROGRAMFOLDER>\\tool.exe\r\n</INSTALL>\r\n");
  b.windows.AddFile(u"C:\\Windows\\system32\\notepad.exe", "MZ");
  // A standard user: the refusals are skipped in a diagnostic run.
  b.windows.tokenIsAdmin = false;
  b.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" /diag";
  Startup st{b.ctx};
  EXPECT_EQ(test::RunToEnd([&] { st.FormLoad(); }), 0);
  std::string log = b.windows.FileText(u"C:\\Dist\\Install Log-ToolBox.txt");
  EXPECT_TRUE(log.starts_with("INSTALLATION LOG FILE FOR Tool Box\r\n***DIAGNOSTIC MODE***\r\n")) << log;
  EXPECT_NE(log.find("Installation Mode: Install not allowed (if you see this, there's a bug!)"), std::string::npos);
  EXPECT_TRUE(log.ends_with("END DIAGNOSTIC MODE LOG FILE\r\n"));
  ASSERT_EQ(b.windows.runs.size(), 1u);
  EXPECT_EQ(b.windows.runs[0].commandLine,
            u"\"C:\\Windows\\system32\\notepad.exe\" \"C:\\Dist\\Install Log-ToolBox.txt\"");
  EXPECT_TRUE(b.fakeUi.notices.empty());
}

}  // namespace
}  // namespace qel
