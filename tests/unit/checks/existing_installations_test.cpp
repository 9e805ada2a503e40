/*
 * Tests how Setup finds an earlier install of the same program and what it then does. The fixture
 * registers a fake install of "Box": a program folder with QELun.dat and an uninstaller, plus a
 * 32-bit uninstall entry. It then runs DetectExistingInstallations to its end and reads back the
 * exit code (-1 when Setup goes on) and the Found* fields of SetupState. The version table covers
 * blocking, upgrades and patches. Further tests cover uninstalling the same version through the
 * fake UI and start hooks, splitting uninstall commands, the uninstaller wait limit and a full
 * upgrade-only startup.
 */
#include "checks/existing_installations.h"

#include <gtest/gtest.h>

#include "control/startup.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"

namespace qel {
namespace {

using fake::Bench;
using fake::FakeWindows;

// Uninstall entries live under this prefix followed by the entry's name, for example "Box 1.0";
// Install and the tests that edit or delete entries build their keys the same way, always in the
// 32-bit registry view.
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// An earlier install of "Box" made by this tool, as Setup leaves it: its
// program folder with QELun.dat and the uninstaller, and its entry.
struct Installed {
  ustring version = u"1.0";
  RootKey root = RootKey::LocalMachine;
  // Written as the QELSetupInstallMode DWORD; the table test changes it to 1 for its UserOwnEntry
  // cases and otherwise keeps 100.
  int installMode = 100;
  // Written as QELSetupInstallLOUser; it equals the fixture's LoggedOnUser unless a case records
  // another user, which turns the entry into someone else's.
  ustring loggedOnUser = u"PC\\admin";

  // Name is both the last part of the entry key and its DisplayName, and the folder derives from
  // it, so version 1.0 gives C:\Program Files\Box 1.0.
  ustring Name() const { return u"Box " + version; }
  ustring Folder() const { return u"C:\\Program Files\\" + Name(); }
  ustring UninstallFile() const { return Folder() + u"\\QELun.dat"; }
  ustring Uninstaller() const { return Folder() + u"\\Uninstall-Box.exe"; }
};

class ExistingInstallationsTest : public ::testing::Test {
 protected:
  Bench b;
  SetupState& s = b.state;

  // The fixture runs as an administrator on a 64-bit system, and LoggedOnUser is the same account
  // that Install records as installer, so an entry matches the current user unless a case changes
  // it. The temp folder is created in the fake file system because silent runs write
  // qelreturnerror.dat there.
  ExistingInstallationsTest() {
    b.UseRealLanguageFile();
    LoadLanguage(b.ctx, u"");
    s.ProgramName = u"Box";
    s.ProgramVersion = u" 2.0";
    s.Is64BitOs = true;
    s.IsAdmin = true;
    s.UsedInstallMode = kModeAdmin;
    s.ProcessUserAccount = s.LoggedOnUser = u"PC\\admin";
    s.TempFolder = u"C:\\Temp";
    b.windows.folders.insert(u"C:\\Temp");
  }

  void Install(const Installed& e) {
    // The folder, uninstall file and uninstaller all have to exist. The file's NAME and
    // REMPROGFOLDER come back as FoundProgramName and FoundCreatedProgramFolder, and a rewritten
    // file without a readable NAME ends Setup with exit code 8.
    b.windows.folders.insert(e.Folder());
    b.windows.AddFile(e.UninstallFile(), "<PROGRAMINFO>\r\nNAME:Box\r\nVERSION:" + ToUtf8(e.version) +
                                             "\r\nREMPROGFOLDER:1\r\n</PROGRAMINFO>\r\n");
    b.windows.AddFile(e.Uninstaller(), "MZ");
    ustring key = kUninstallKey + e.Name();
    auto text = [&](const ustring& name, const ustring& value) {
      b.windows.SetValue(e.root, key, name, RegistryValue::String(value), RegistryView::Bits32);
    };
    // Both paths are quoted, the form the OwnUninstallCommand test's first case splits. The quiet
    // form only appends /AUTO, and FoundQuietUninstallCommand gives exactly that back.
    ustring command = u"\"" + e.Uninstaller() + u"\" \"" + e.UninstallFile() + u"\"";
    text(u"DisplayName", e.Name());
    text(u"DisplayVersion", e.version);
    text(u"UninstallString", command);
    text(u"QuietUninstallString", command + u" /AUTO");
    text(u"InstallLocation", e.Folder() + u"\\");
    text(u"QELSetupInstallUser", u"PC\\admin");
    text(u"QELSetupInstallLOUser", e.loggedOnUser);
    b.windows.SetValue(e.root, key, u"QELSetupInstallMode", RegistryValue::Dword(uint32_t(e.installMode)),
                       RegistryView::Bits32);
  }

  // Only these two fields change, so tests that switch users must set them back, as the table loop
  // does before each case.
  void AsStandardUser() {
    s.IsAdmin = false;
    s.UsedInstallMode = kModeNonAdmin;
  }

  // Returns the code RunToEnd reports for the detection, which is -1 when Setup goes on.
  int Detect() {
    return b.RunToEnd([&] { DetectExistingInstallations(b.ctx); });
  }
};

// What an earlier version makes of this install (version 2.0 of Box): the
// table runs over the install type, the version found, where it is, whom it
// counts for and the switches that lift the version blocks.
TEST_F(ExistingInstallationsTest, TheEarlierVersionDecidesTheRun) {
  // Admin keeps the fixture's administrator. The other two switch to a standard user and then
  // either mark the entry as made for that user (installMode 1) or record another logged-on user
  // on it.
  enum Who { Admin, UserOwnEntry, UserOthersEntry };
  const struct Case {
    const char16_t* type;
    const char16_t* found;  // installed version of Box
    RootKey root;
    Who who;
    const char16_t* switches;
    bool multipleVersions;
    int exitCode;           // -1: Setup goes on
    const char16_t* chosen; // FoundVersionText
  } cases[] = {
      // A plain application: another version blocks unless allowed.
      {u"Application", u"1.0", RootKey::LocalMachine, Admin, u"", false, 36, u""},
      {u"Application", u"3.0", RootKey::LocalMachine, Admin, u"", false, 36, u""},
      {u"Application", u"2.0", RootKey::LocalMachine, Admin, u"", false, 12, u""},
      {u"Application", u"2.0", RootKey::CurrentUser, UserOthersEntry, u"", false, 12, u""},
      {u"Application", u"1.0", RootKey::LocalMachine, Admin, u"", true, -1, u""},
      {u"Application", u"3.0", RootKey::LocalMachine, Admin, u"/NOVERSBLOCK", false, -1, u""},
      {u"Application", u"1.0", RootKey::LocalMachine, Admin, u"/BYPASSCHECKS", false, -1, u""},
      {u"Application", u"1.0", RootKey::LocalMachine, UserOthersEntry, u"", false, -1, u""},
      {u"Application", u"2.0", RootKey::LocalMachine, UserOthersEntry, u"", false, -1, u""},
      // An upgrade takes the version it names, wherever it is installed.
      {u"ApplicationWithUpgradeSupport", u"1.0", RootKey::LocalMachine, Admin, u"", false, -1, u"Box 1.0"},
      {u"ApplicationWithUpgradeSupport", u"1.0", RootKey::CurrentUser, Admin, u"", false, -1, u"Box 1.0"},
      {u"UpgradeOnly", u"1.0", RootKey::LocalMachine, Admin, u"", false, -1, u"Box 1.0"},
      {u"ApplicationWithUpgradeSupport", u"3.0", RootKey::LocalMachine, Admin, u"", false, 36, u""},
      {u"ApplicationWithUpgradeSupport", u"3.0", RootKey::LocalMachine, Admin, u"/NOVERSBLOCK", false, -1, u""},
      {u"ApplicationWithUpgradeSupport", u"2.0", RootKey::LocalMachine, Admin, u"", false, 12, u""},
      // A standard user cannot upgrade a per-machine install made for them,
      // and leaves one made for someone else alone.
      {u"ApplicationWithUpgradeSupport", u"1.0", RootKey::LocalMachine, UserOwnEntry, u"", false, 30, u""},
      {u"ApplicationWithUpgradeSupport", u"1.0", RootKey::LocalMachine, UserOthersEntry, u"", false, -1, u""},
      {u"ApplicationWithUpgradeSupport", u"1.0", RootKey::CurrentUser, UserOwnEntry, u"", false, -1, u"Box 1.0"},
      // A patch takes the entry its PATCHTHIS: names; an administrator does
      // not patch a standard user's own install.
      {u"Patch", u"1.0", RootKey::LocalMachine, Admin, u"", false, -1, u"Box 1.0"},
      {u"Patch", u"1.0", RootKey::CurrentUser, Admin, u"", false, 37, u""},
      {u"Patch", u"3.0", RootKey::LocalMachine, Admin, u"", false, -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(ustring(c.type) + u" finds " + c.found + (c.root == RootKey::CurrentUser ? u" HKCU " : u" HKLM ") +
                        u"who " + ToText(c.who) + u" " + c.switches));
    Bench fresh;
    // Only the registry is swapped for a fresh Bench's empty one, so no entry from an earlier case
    // is found again. Files and folders carry over, and Install adds this case's own.
    std::swap(b.windows.registryKeys, fresh.windows.registryKeys);
    s.DefinedInstallType = s.InstallType = c.type;
    s.UpgradeThisNames = {u"Box 1.0"};
    // One run path per name, index-aligned with UpgradeThisNames.
    s.UpgradeThisRunPaths = {u""};
    s.CommandLine = ustring(u"\"C:\\Dist\\Setup.exe\" ") + c.switches;
    s.AllowMultipleVersions = c.multipleVersions;
    // Reset before each case because AsStandardUser in an earlier case leaves IsAdmin false and
    // the non-admin mode behind.
    s.IsAdmin = true;
    s.UsedInstallMode = kModeAdmin;
    // Aggregate initialisation sets only version and root; the user fields keep their defaults
    // until the Who adjustments below.
    Installed e{c.found, c.root};
    if (c.who != Admin) AsStandardUser();
    if (c.who == UserOwnEntry) e.installMode = 1;
    if (c.who == UserOthersEntry) e.loggedOnUser = u"PC\\someone";
    Install(e);

    EXPECT_EQ(Detect(), c.exitCode);
    // FoundVersionText is checked only when Setup goes on; blocked runs are judged by the exit
    // code alone.
    if (c.exitCode == -1) {
      EXPECT_EQ(s.FoundVersionText, c.chosen);
    }
  }
}

TEST_F(ExistingInstallationsTest, TheChosenVersionIsKeptWithWhatItsRemovalNeeds) {
  s.DefinedInstallType = u"ApplicationWithUpgradeSupport";
  // The installed Box 1.0 is the second name, so the second run path, tools\migrate.exe, must come
  // back as FoundUpgradeProgram.
  s.UpgradeThisNames = {u"Box 0.9", u"Box 1.0"};
  s.UpgradeThisRunPaths = {u"", u"tools\\migrate.exe"};
  Installed e;
  Install(e);

  ASSERT_EQ(Detect(), -1);
  EXPECT_EQ(s.FoundVersionText, u"Box 1.0");
  EXPECT_EQ(s.FoundVersionFolder, e.Folder());
  EXPECT_EQ(s.FoundUninstallerPath, e.Uninstaller());
  EXPECT_EQ(s.FoundUninstallFilePath, e.UninstallFile());
  // The quiet command is the entry's QuietUninstallString, which Install wrote as the quoted
  // command plus /AUTO.
  EXPECT_EQ(s.FoundQuietUninstallCommand, u"\"" + e.Uninstaller() + u"\" \"" + e.UninstallFile() + u"\" /AUTO");
  EXPECT_EQ(s.FoundProgramName, u"Box");
  EXPECT_TRUE(s.FoundCreatedProgramFolder);
  EXPECT_EQ(s.FoundUpgradeProgram, u"tools\\migrate.exe");
}

// A patch takes the installation whose entry its PATCHTHIS: lines name
// exactly (the first found), never a patch's own entry, and never more
// than a name's start.
TEST_F(ExistingInstallationsTest, APatchTakesTheEntryItNamesExactly) {
  // The second case shows that matching ignores case, since "box 1.0" takes the entry named "Box
  // 1.0". "Box" names only the start of a name, and "Box Fix 1" names the patch's own entry, so
  // both of these find nothing.
  const struct Case {
    std::vector<ustring> names;
    const char16_t* chosen;
  } cases[] = {
      {{u"Box 1.0"}, u"Box 1.0"},
      {{u"Box 0.9", u"box 1.0"}, u"Box 1.0"},
      {{u"Box"}, u""},
      {{u"Box Fix 1"}, u""},
  };
  s.DefinedInstallType = s.InstallType = u"Patch";
  Installed e;
  Install(e);
  // An earlier patch of Box 1.0, as its Setup registered it.
  const ustring patchKey = ustring(kUninstallKey) + u"Box Fix 1";
  for (const auto& [name, value] :
       {std::pair<const char16_t*, ustring>{u"DisplayName", u"Box 1.0 - Update: Box Fix 1"},
        {u"UninstallString", u"\"" + e.Uninstaller() + u"\" \"" + e.Folder() + u"\\QELun1.dat\""},
        {u"InstallLocation", e.Folder() + u"\\"}})
    b.windows.SetValue(RootKey::LocalMachine, patchKey, name, RegistryValue::String(value), RegistryView::Bits32);
  b.windows.AddFile(e.Folder() + u"\\QELun1.dat", "<PROGRAMINFO>\r\nNAME:Box Fix 1\r\n</PROGRAMINFO>\r\n");
  // All cases run Detect on the same bench. The empty expectations after the first two cases
  // therefore also show that a run finding nothing clears the FoundVersionText and
  // FoundUninstallFilePath left by the previous run.
  for (const Case& c : cases) {
    s.UpgradeThisNames = c.names;
    s.UpgradeThisRunPaths.assign(c.names.size(), u"");
    EXPECT_EQ(Detect(), -1);
    EXPECT_EQ(s.FoundVersionText, c.chosen) << ToUtf8(c.names.back());
    // A non-empty chosen text means the main install was taken, so the expected file is its
    // QELun.dat and not the patch's QELun1.dat.
    EXPECT_EQ(s.FoundUninstallFilePath, *c.chosen ? e.UninstallFile() : u"") << ToUtf8(c.names.back());
  }
}

TEST_F(ExistingInstallationsTest, AnUnreadableEarlierUninstallFileStopsTheUpgrade) {
  s.DefinedInstallType = u"ApplicationWithUpgradeSupport";
  s.UpgradeThisNames = {u"Box 1.0"};
  Installed e;
  Install(e);
  // Rewrites the uninstall file so that NAME appears only after the closing tag and the
  // PROGRAMINFO block lacks it; Setup must then stop with exit code 8 and the access message.
  b.windows.AddFile(e.UninstallFile(), "<PROGRAMINFO>\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\nNAME:late\r\n");

  EXPECT_EQ(Detect(), 8);
  EXPECT_NE(s.MessageText.find(u"uninstall information could not be accessed"), ustring::npos);
}

// Setup writes the uninstall command with both paths quoted; entries of
// older installs have them bare. Either way the two paths come out whole.
TEST(OwnUninstallCommandTest, TheCommandSplitsIntoUninstallerAndDefinitionFile) {
  const struct Case {
    const char16_t *command, *uninstaller, *file;
  } cases[] = {
      {u"\"C:\\Program Files\\Box\\Uninstall-Box.exe\" \"C:\\Program Files\\Box\\QELun.dat\"",
       u"C:\\Program Files\\Box\\Uninstall-Box.exe", u"C:\\Program Files\\Box\\QELun.dat"},
      {u"C:\\Program Files\\Box\\Uninstall-Box.EXE C:\\Program Files\\Box\\QELun3.dat",
       u"C:\\Program Files\\Box\\Uninstall-Box.EXE", u"C:\\Program Files\\Box\\QELun3.dat"},
      {u"  \"C:\\Box\\Uninstall-Box.exe\"   \"C:\\Box\\qelun.dat\"  ", u"C:\\Box\\Uninstall-Box.exe",
       u"C:\\Box\\qelun.dat"},
      {u"\"C:\\Box\\Uninstall-Box.exe\" C:\\Box\\QELun.dat", u"C:\\Box\\Uninstall-Box.exe", u"C:\\Box\\QELun.dat"},
  };
  // The cases cover quoted paths, bare paths that themselves contain spaces (with an upper-case
  // .EXE), extra blanks around and between the parts, and a quoted uninstaller with a bare file.
  // An MsiExec command is not one of Setup's own.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    EXPECT_TRUE(IsOwnUninstallCommand(c.command));
    OwnUninstallCommand parts = SplitOwnUninstallCommand(c.command);
    EXPECT_EQ(parts.uninstallerPath, c.uninstaller);
    EXPECT_EQ(parts.uninstallFilePath, c.file);
  }
  EXPECT_FALSE(IsOwnUninstallCommand(u"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}"));
}

TEST(UninstallWaitLimitTest, TheLimitGrowsWithTheUninstallFile) {
  const struct Case {
    uint64_t bytes;
    int seconds;
  } cases[] = {
      {0, 240},       {7000, 240},    {7001, 255},    {10000, 255},   {10001, 275},
      {15000, 275},   {15001, 300},   {35000, 300},   {35001, 315},   {69999, 315},
      {70000, 335},   {99999, 335},   {100000, 360},  {149999, 360},  {150000, 410},
      {299999, 410},  {300000, 500},  {5000000, 500},
  };
  // The table fixes the steps and their edges. Up to 7000 bytes gives 240 s and 7001 gives 255.
  // The limit is 335 from 70000 bytes, and 300000 bytes or more give 500.
  for (const Case& c : cases) EXPECT_EQ(UninstallWaitLimitSeconds(c.bytes), c.seconds) << c.bytes;
}

class SameVersionTest : public ExistingInstallationsTest {
 protected:
  // The same version as the Setup being run (2.0), installed per machine for the admin; with type
  // Application, Setup either asks to uninstall it or ends with code 12.
  Installed same{u"2.0"};
  SameVersionTest() {
    s.DefinedInstallType = u"Application";
    Install(same);
  }
};

// The user agrees to remove the installed same version: its uninstaller
// runs with its definition file, and the search that follows finds nothing.
TEST_F(SameVersionTest, YesRunsTheUninstallerAndSearchesAgain) {
  b.fakeUi.answer = kAnswerYes;
  // The start hook acts as the uninstaller. It deletes the entry and the uninstall file, so the
  // search Detect repeats afterwards finds nothing and Setup goes on.
  b.windows.onStart = [&](const FakeWindows::StartRecord&) {
    b.windows.DeleteKey(RootKey::LocalMachine, kUninstallKey + same.Name(), RegistryView::Bits32);
    b.windows.files.erase(same.UninstallFile());
    return FakeWindows::FakeProcess{};
  };

  EXPECT_EQ(Detect(), -1);
  // Exactly one start is expected: the uninstaller, opened with the quoted uninstall file as its
  // only parameter.
  ASSERT_EQ(b.windows.starts.size(), 1u);
  EXPECT_EQ(b.windows.starts[0].verb, u"open");
  EXPECT_EQ(b.windows.starts[0].file, same.Uninstaller());
  EXPECT_EQ(b.windows.starts[0].parameters, u"\"" + same.UninstallFile() + u"\"");
  ASSERT_EQ(b.fakeUi.notices.size(), 1u);
  EXPECT_NE(b.fakeUi.notices[0].find(u"Would you like to uninstall Box 2.0 now?"), ustring::npos);
  EXPECT_TRUE(s.FoundVersionText.empty());
}

TEST_F(SameVersionTest, AnyOtherAnswerEndsSetupWithoutUninstalling) {
  b.fakeUi.answer = kAnswerNo;
  EXPECT_EQ(Detect(), 12);
  EXPECT_TRUE(b.windows.starts.empty());
}

// Silent runs ask nothing, and the reason goes to qelreturnerror.dat in the TempFolder the fixture
// prepared.
TEST_F(SameVersionTest, ASilentRunNeverAsksAndSaysWhyInTheErrorFile) {
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Detect(), 12);
  EXPECT_TRUE(b.fakeUi.notices.empty());
  EXPECT_NE(b.windows.FileText(u"C:\\Temp\\qelreturnerror.dat")
                .find("This appears to already have been installed on your computer."),
            std::string::npos);
}

TEST_F(SameVersionTest, AFailedUninstallEndsSetup) {
  b.fakeUi.answer = kAnswerYes;
  // The process this hook reports makes Setup treat the uninstall as failed, which ends with code
  // 12 and the message below.
  b.windows.onStart = [](const FakeWindows::StartRecord&) { return FakeWindows::FakeProcess{true, 0, 2}; };
  EXPECT_EQ(Detect(), 12);
  EXPECT_EQ(s.MessageText, u"Error: The uninstall could not be started or at least partially failed.");
}

// The uninstaller holds its mutex while it works; one that never lets go is
// given up after the limit for its file's size (a small file: 240 s).
TEST_F(SameVersionTest, AnUninstallerThatNeverFinishesIsGivenUp) {
  b.fakeUi.answer = kAnswerYes;
  // A QELUNINSTALL mutex that is never released keeps Setup waiting. The uninstall file here is
  // under 7000 bytes, so the limit is 240 s and the expected total pause is (1 + 240) * 1000 =
  // 241000 ms.
  b.windows.mutexes.insert(u"QELUNINSTALL");
  EXPECT_EQ(Detect(), 12);
  EXPECT_EQ(s.MessageText, u"Error: The uninstall seems to be taking a long time and may have crashed.");
  EXPECT_EQ(b.windows.pausedMilliseconds, (1 + 240) * 1000u);
}

TEST_F(ExistingInstallationsTest, ABlockingVersionIsNamedWithItsVersion) {
  s.Quiet = QuietMode::Silent;
  Installed newer{u"3.0"};
  Install(newer);
  // Renaming DisplayName shows that the message names the entry as it is listed, with its
  // DisplayVersion in brackets.
  b.windows.SetValue(RootKey::LocalMachine, kUninstallKey + newer.Name(), u"DisplayName",
                     RegistryValue::String(u"Box Deluxe"), RegistryView::Bits32);

  EXPECT_EQ(Detect(), 36);
  EXPECT_NE(s.MessageText.find(u"The installed software that was detected is: Box Deluxe [3.0]."), ustring::npos);
  EXPECT_NE(b.windows.FileText(u"C:\\Temp\\qelreturnerror.dat")
                .find("Another version of the software is already installed."),
            std::string::npos);
}

// Through the whole startup: an upgrade-only setup needs something to upgrade.
TEST(UpgradeOnlyStartupTest, NothingToUpgradeEndsSetupWith20) {
  Bench b;
  b.UseRealLanguageFile();
  b.SetDefinition(
      "<PROGRAMINFO>\r\nNAME:Box\r\nVERSION:2.0\r\nTYPE:APPWITHUPGRADE\r\nUPGRADETHIS:Box 1.0\r\n</PROGRAMINFO>\r\n"
      "<INSTALL>\r\nreadme.txt <TO> <PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n");
  // This Bench has no Box 1.0 entry, so there is nothing to upgrade. The expected
  // DefinedInstallType shows that this run becomes UpgradeOnly, and with no forms the silent run
  // shows no UI.
  b.windows.commandLine = u"\"C:\\Dist\\Setup.exe\" /UO /SILENT";
  b.fakeUi.formsAvailable = false;
  Startup startup{b.ctx};
  EXPECT_EQ(b.RunToEnd([&] { startup.FormLoad(); }), 20);
  EXPECT_EQ(b.state.DefinedInstallType, u"UpgradeOnly");
}

}  // namespace
}  // namespace qel
