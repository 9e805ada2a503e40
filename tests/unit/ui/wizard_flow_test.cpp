#include "ui/wizard/wizard_flow.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "i18n/language.h"

namespace qel {
namespace {

TEST(WizardFlow, ScreensFollowTheTextsThereAre) {
  using S = WizardScreen;
  struct Case {
    S from;
    bool info, settings;
    S next, back;
  } cases[] = {
      {S::Folder, false, false, S::Installing, S::Folder},
      {S::Folder, true, false, S::Information, S::Folder},
      {S::Folder, false, true, S::Settings, S::Folder},
      {S::Information, true, false, S::Installing, S::Folder},
      {S::Information, true, true, S::Settings, S::Folder},
      {S::Settings, true, true, S::Installing, S::Information},
      {S::Settings, false, true, S::Installing, S::Folder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextScreen(c.from, c.info, c.settings), c.next) << int(c.from) << c.info << c.settings;
    EXPECT_EQ(BackScreen(c.from, c.info), c.back) << int(c.from) << c.info;
  }
}

TEST(WizardFlow, ScaleForTheScreen) {
  struct Case {
    int setting, osMajor, width, height;
    bool scopeBox, allBoxes;
    int scale;
    bool bold, hidePrograms;
  } cases[] = {
      {1, 10, 1920, 1080, false, false, 2, false, false},
      {1, 10, 2560, 1440, false, false, 3, false, false},
      {1, 10, 1280, 1200, false, false, 3, false, false},  // taller than 1080
      {1, 5, 1600, 1200, false, false, 3, false, false},   // before 6.0: by width only
      {1, 5, 1280, 1200, false, false, 2, false, false},
      {4, 10, 1280, 1024, false, false, 3, true, false},
      {3, 10, 1000, 700, false, false, 0, false, false},  // narrower than 1024
      {0, 10, 1920, 1080, true, true, 2, false, false},   // four boxes: enlarged
      {0, 10, 1920, 1080, true, false, 0, false, false},
      {1, 10, 800, 600, true, true, 2, false, false},
      {1, 10, 640, 480, true, true, 0, false, true},
  };
  for (const Case& c : cases) {
    WizardScale got = DecideWizardScale(c.setting, c.osMajor, c.width, c.height, c.scopeBox, c.allBoxes);
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.width << "x" << c.height);
    EXPECT_EQ(got.scale, c.scale);
    EXPECT_EQ(got.boldOptions, c.bold);
    EXPECT_EQ(got.hideProgramsBox, c.hidePrograms);
  }
}

TEST(WizardFlow, ButtonsWidenForLongerLanguages) {
  EXPECT_EQ(ButtonWidening(u"ENGLISH", 0), 0);
  EXPECT_EQ(ButtonWidening(u"English", 2), 200);
  EXPECT_EQ(ButtonWidening(u"GERMAN", 0), 200);
  EXPECT_EQ(ButtonWidening(u"GERMAN", 3), 400);
  EXPECT_EQ(ButtonWidening(u"JAPANESE", 2), 600);
  EXPECT_EQ(ButtonWidening(u"JAPANESE", 3), 800);
  EXPECT_EQ(ButtonWidening(u"RUSSIAN", 3), 400);
  EXPECT_EQ(ButtonWidening(u"CHINESE (SIMPLIFIED)", 0), 400);
  EXPECT_EQ(ButtonWidening(u"SWEDISH", 0), 400);
  EXPECT_EQ(ButtonWidening(u"SWEDISH", 3), 600);
}

TEST(WizardFlow, LongFoldersAreShortenedForTheLabel) {
  const ustring folder = u"C:\\Program Files (x86)\\A Very Long Vendor Name For Tests\\Product 20261";
  ASSERT_EQ(folder.size(), 70u);
  ustring shown = ShortenFolderLabel(folder, 0, 0);
  EXPECT_LE(shown.size(), 52u);
  EXPECT_NE(shown.find(u"..."), ustring::npos);
  EXPECT_TRUE(StartsWithNoCase(shown, u"C:\\Program Files (x86)\\A Very"));
  EXPECT_TRUE(shown.size() >= 13 && shown.substr(shown.size() - 13) == u"Product 20261");
  // Narrower limits for the wide fonts; short folders as they are.
  EXPECT_LE(ShortenFolderLabel(folder, 1, 0).size(), 44u);
  EXPECT_EQ(ShortenFolderLabel(u"C:\\Program Files\\Box", 0, 0), u"C:\\Program Files\\Box");
}

TEST(WizardFlow, TheBrowsersChoice) {
  const ustring program = u"C:\\Program Files\\Box";
  struct Case {
    const char16_t* chosen;
    bool exists;
    const char16_t* folder;
    bool ask;
  } cases[] = {
      {u"", false, u"C:\\Program Files\\Box", false},            // nothing chosen: the program folder
      {u"D:\\Tools\\", true, u"D:\\Tools", false},               // an existing folder
      {u" D:\\New Place ", false, u"D:\\New Place", true},          // a new one: asked first
      {u"c:\\program files\\box", false, u"c:\\program files\\box", false},  // the program folder itself
  };
  for (const Case& c : cases) {
    FolderChoice choice = ChooseFolder(c.chosen, program, c.exists);
    EXPECT_EQ(choice.folder, c.folder) << ToUtf8(c.chosen);
    EXPECT_EQ(choice.askToCreate, c.ask) << ToUtf8(c.chosen);
  }
}

TEST(WizardFlow, CancelDependsOnThePhase) {
  SetupState s;
  EXPECT_EQ(DecideCancel(s, WizardScreen::Folder, false), CancelAction::EndSetup);
  s.InstallRunning = true;
  s.CancelAllowed = true;
  EXPECT_EQ(DecideCancel(s, WizardScreen::Installing, false), CancelAction::Reverse);
  s.CancelAllowed = false;
  EXPECT_EQ(DecideCancel(s, WizardScreen::Installing, false), CancelAction::Ignore);
  s.CancelAllowed = true;
  s.UninstallDataWritten = true;
  EXPECT_EQ(DecideCancel(s, WizardScreen::Installing, false), CancelAction::RunUninstaller);
  s.InstallRunning = false;
  s.InstallSucceeded = true;
  EXPECT_EQ(DecideCancel(s, WizardScreen::Installing, false), CancelAction::CloseFinished);
  s.UninstallerTargetPath = u"C:\\Box\\Uninstall-Box.exe";
  s.UninstallFilePath = u"C:\\Box\\QELun.dat";
  EXPECT_EQ(CancelUninstallCommand(s), u"\"C:\\Box\\Uninstall-Box.exe\" \"C:\\Box\\QELun.dat\" /AUTO");
}

TEST(WizardFlow, HiddenKeys) {
  SetupState s;
  s.ProgramName = u"Box";
  s.KeepLogFile = false;
  EXPECT_NE(PressHiddenKey(s, HiddenKey::KeepLog).find(u"QELLastInstallLog.txt"), ustring::npos);
  EXPECT_TRUE(s.KeepLogFile && s.ShowLogAtEnd);
  s.InstallType = s.DefinedInstallType = u"Patch";
  EXPECT_NE(PressHiddenKey(s, HiddenKey::KeepLog).find(u"QELLastInstallLog-Patch.txt"), ustring::npos);

  struct Case {
    int major, minor;
    const char16_t* start;
    bool requested, off;
  } cases[] = {
      {10, 0, u"An attempt will be made to create a System Restore point prior to install, but note", true, false},
      {6, 1, u"An attempt will be made to create a System Restore point prior to install.", true, false},
      {5, 1, u"An attempt will be made", true, false},
      {5, 0, u"Your version of Windows does not support System Restore.", false, true},
  };
  for (const Case& c : cases) {
    SetupState t;
    t.OsMajor = c.major;
    t.OsMinor = c.minor;
    ustring message = PressHiddenKey(t, HiddenKey::RestorePoint);
    EXPECT_TRUE(StartsWithNoCase(message, c.start)) << c.major << "." << c.minor;
    EXPECT_EQ(t.RestorePointRequested, c.requested);
    EXPECT_EQ(t.NoSystemRestore, c.off);
  }
}

TEST(WizardFlow, ScreenTexts) {
  fake::Bench bench;
  bench.UseRealLanguageFile();
  SetupState& s = bench.state;
  LoadLanguage(bench.ctx, u"ENGLISH");
  s.ProgramName = u"Box";
  s.ProgramVersion = u" 2.0";
  EXPECT_EQ(WizardCaption(s), u"Box Install");
  EXPECT_EQ(WelcomeTitle(s), u"Welcome to the install wizard for Box 2.0");
  s.DisplayVersion = 0;
  EXPECT_EQ(WelcomeTitle(s), u"Welcome to the install wizard for Box");
  EXPECT_EQ(FolderInstructions(s), u"This will install Box on your computer in the following folder:");
  EXPECT_EQ(InformationTitle(s), u"Box\r\nLicense Agreement");
  s.DisclaimerTextType = 1;
  EXPECT_EQ(InformationTitle(s), u"Box\r\nInformation");
  EXPECT_EQ(InstallingTitle(s), u"Installing Box.\r\nPlease wait...");
  EXPECT_EQ(FinishedTitle(s), u"Box has been successfully installed on your computer!");
  s.ProgramName = u"A Product With A Rather Long Name";
  EXPECT_EQ(InformationTitle(s), u"A Product With A Rather Long Name Information");
  EXPECT_EQ(SettingsTitle(s), u"A Product With A Rather Long Name Additional Settings");
  s.RuntimeVersionText = u"9.1";
  EXPECT_NE(AboutText(s).find(u"9.1"), ustring::npos);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The licence file is found beside Setup even when Setup was started from
// another folder.
TEST(WizardFlowInformation, TheLicenceFileLiesBesideSetup) {
  SetupState s;
  s.SetupFolderTrimmed = u"D:\\Dist";
  struct Case {
    const char16_t* file;
    const char16_t* path;
  } cases[] = {{u"licence.txt", u"D:\\Dist\\licence.txt"},
               {u"\\docs\\licence.txt", u"D:\\Dist\\docs\\licence.txt"},
               {u" docs\\eula.rtf ", u"D:\\Dist\\docs\\eula.rtf"},
               {u"C:\\Shared\\eula.txt", u"C:\\Shared\\eula.txt"}};
  for (const Case& c : cases) {
    s.DisclaimerFile = c.file;
    EXPECT_EQ(InformationFilePath(s), c.path) << ToUtf8(c.file);
  }
}

}  // namespace
}  // namespace qel
