/*
 * Checks how DecideInstallMode and DecideBaseFolder pick the install mode, scope, registry root,
 * base folder and shortcut locations from the account state that the bench's Windows reports. They
 * also check how a refusal ends the run with an exit code and either a notice or the silent error
 * file. The fixture fills SetupState with English text and Windows 10 folders, and each test then
 * sets up an account: administrator, run-as for a standard user, standard user or unelevated
 * administrator. RunToEnd gives -1 when the code returns without ending Setup. DecideAll runs the
 * base-folder step after the mode step because it reads what that step set.
 */
#include "control/install_mode.h"

#include <gtest/gtest.h>

#include "core/impersonation.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

// Registry path under HKEY_LOCAL_MACHINE where the tests set EnableLUA through the 32-bit view, so
// GetUacState sees UAC as on or off.
constexpr char16_t kUacKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Gives a shortcut a fixed target, so a test can watch the mode decision rewrite only its
// Location, for example DESKTOPUSER into DESKTOPALL.
LinkItem LinkAt(const ustring& location) {
  LinkItem link;
  link.Target = u"C:\\Program Files (x86)\\Demo\\demo.exe";
  link.Location = location;
  link.Name = u"Demo";
  return link;
}

class InstallModeTest : public ::testing::Test {
 protected:
  // Loads the real English language file so that LangText(s, n) gives the same text the code
  // shows. The folders are the ones the base-folder and temp-file checks read, and the BaseFolder
  // expectations compare against ProgramFilesFolder and LocalAppDataFolder.
  void SetUp() override {
    bench.UseRealLanguageFile();
    LoadLanguage(bench.ctx, u"ENGLISH");
    s.OsMajor = 10;
    s.ProgramFilesFolder = u"C:\\Program Files (x86)";
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.WindowsFolder = u"C:\\Windows";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.LocalAppDataFolder = u"C:\\Users\\admin\\AppData\\Local";
    s.SetupFolderTrimmed = u"C:\\Dist";
  }
  // An administrator started from a standard user's session ("run as").
  void AdminActingForStandardUser() {
    // Only the interactive user differs from the process account (PC\\admin, as
    // AdministratorForHimselfIsANormalInstall shows), so the process token stays an
    // administrator's.
    w.interactiveUser = u"PC\\user";
    w.netUsers[u"PC\\user"] = {0, 1};
  }
  // Makes the token a non-administrator's, uses the same account for the SAM name and the
  // interactive user, and makes Program Files read-only. The account test and the default base
  // folder then both point to a standard user.
  void StandardUser() {
    w.tokenIsAdmin = false;
    w.samUserName = u"PC\\user";
    w.interactiveUser = u"PC\\user";
    w.netUsers[u"PC\\user"] = {0, 1};
    w.shellIsUserAnAdmin = 0;
    w.readOnlyFolders.insert(u"C:\\Program Files (x86)");
  }
  // Runs only the mode decision, for tests that check a refusal or mode fields that do not depend
  // on the base folder.
  int Decide() { return bench.RunToEnd([&] { DecideInstallMode(bench.ctx); }); }
  int DecideAll() {
    return bench.RunToEnd([&] {
      DecideInstallMode(bench.ctx);
      DecideBaseFolder(bench.ctx);
    });
  }

  // s and w are references into bench, so bench must stay declared before them: members are built
  // in declaration order.
  Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// AdminByNonAdmin comes in as 1 and leaves as 2 when the interactive user is the process account
// itself. The result is an ordinary all-users install under HKLM with Program Files as its base
// folder.
TEST_F(InstallModeTest, AdministratorForHimselfIsANormalInstall) {
  s.AdminByNonAdmin = 1;
  EXPECT_EQ(DecideAll(), -1);
  EXPECT_TRUE(s.IsAdmin);
  EXPECT_EQ(s.AdminByNonAdmin, 2);
  EXPECT_EQ(s.UsedInstallMode, kModeAdmin);
  EXPECT_EQ(s.InstallScope, kScopeAllUsers);
  EXPECT_EQ(s.ScopeRootKey, RootKey::LocalMachine);
  EXPECT_EQ(s.BaseFolder, u"C:\\Program Files (x86)");
  EXPECT_EQ(s.ProcessUserAccount, u"PC\\admin");
}

// Run-as with AdminByNonAdmin 0 and AllowNonAdmin set ends with 37. AllowNonAdmin is cleared to 0
// and exactly one notice is shown, language text 26.
TEST_F(InstallModeTest, RunAsAdminWithAllowNonAdminAndModeZeroIsRefusedWith37) {
  AdminActingForStandardUser();
  s.AllowNonAdmin = 1;
  s.AdminByNonAdmin = 0;
  EXPECT_EQ(Decide(), 37);
  EXPECT_EQ(s.AllowNonAdmin, 0);
  ASSERT_EQ(bench.fakeUi.notices.size(), 1u);
  EXPECT_EQ(bench.fakeUi.notices[0], LangText(s, 26));
}

// The same account state without AllowNonAdmin ends with 30 and shows text 27 instead.
TEST_F(InstallModeTest, RunAsAdminWithModeZeroWithoutAllowNonAdminIsRefusedWith30) {
  AdminActingForStandardUser();
  s.AdminByNonAdmin = 0;
  EXPECT_EQ(Decide(), 30);
  EXPECT_EQ(bench.fakeUi.notices.at(0), LangText(s, 27));
}

// With this user token the administrator does not act as the user. AdminByNonAdmin goes from 1 to
// 3, nothing is impersonated, and the scope becomes all users.
TEST_F(InstallModeTest, NoShellOfTheUserFallsBackToAllUsersShortcuts) {
  AdminActingForStandardUser();
  s.AllowNonAdmin = 1;
  s.AdminByNonAdmin = 1;
  w.userToken = {0, false, u""};
  s.ShowLinkChangeOption = true;
  // The second link shows that a literal path under C:\\Users\\admin is also rewritten, to
  // C:\\Users\\Public, and not only the keyword locations.
  s.Links = {LinkAt(u"DESKTOPUSER"), LinkAt(u"C:\\Users\\admin\\Desktop\\Tools")};
  EXPECT_EQ(DecideAll(), -1);
  EXPECT_EQ(s.AdminByNonAdmin, 3);
  EXPECT_FALSE(s.ImpersonateUser);
  EXPECT_EQ(s.UsedInstallMode, kModeAdminForUserAllUsersLinks);
  EXPECT_EQ(s.InstallScope, kScopeAllUsers);
  // Every link goes to all users, and the wizard offers no switch.
  EXPECT_EQ(s.Links[0].Location, u"DESKTOPALL");
  EXPECT_EQ(s.Links[1].Location, u"C:\\Users\\Public\\Desktop\\Tools");
  EXPECT_FALSE(s.ShowLinkChangeOption);
}

TEST_F(InstallModeTest, UserTokenTakenMeansImpersonation) {
  AdminActingForStandardUser();
  s.AdminByNonAdmin = 1;
  EXPECT_EQ(Decide(), -1);
  EXPECT_TRUE(s.ImpersonateUser);
  EXPECT_EQ(s.AdminByNonAdmin, 1);
  EXPECT_EQ(s.UsedInstallMode, kModeAdminForUserUserProfile);
  EXPECT_EQ(s.UserTempFolder, u"C:\\Users\\user\\AppData\\Local\\Temp");
}

// Variant 0 uses a user token whose last field is a single space, and variant 1 makes enabling the
// privilege fail. Both fall back to the admin-profile mode without impersonation. Each variant
// gets a fresh Bench so the first one's settings cannot leak into the second.
TEST_F(InstallModeTest, UserTokenWithoutTempFolderOrDebugPrivilegeFallsBack) {
  for (int variant = 0; variant < 2; ++variant) {
    Bench b;
    b.UseRealLanguageFile();
    b.state.OsMajor = 10;
    b.windows.interactiveUser = u"PC\\user";
    b.windows.netUsers[u"PC\\user"] = {0, 1};
    if (variant == 0) b.windows.userToken = {1, true, u" "};
    if (variant == 1) b.windows.enablePrivilegeWorks = false;
    // Here the run-as state comes only through AdminByNonAdminBackup, while AdminByNonAdmin keeps
    // the bench's default.
    b.state.AdminByNonAdminBackup = 2;
    EXPECT_EQ(b.RunToEnd([&] { DecideInstallMode(b.ctx); }), -1);
    EXPECT_FALSE(b.state.ImpersonateUser) << variant;
    EXPECT_EQ(b.state.UsedInstallMode, kModeAdminForUserAdminProfile) << variant;
  }
}

// A token probe that cannot revert, in a silent run with last error 5, ends with 30. The silent
// error file then holds the revert reason on its first line, the language name, a blank line and a
// message that carries the error number.
TEST_F(InstallModeTest, TokenProbeThatCannotRevertIsRefused) {
  AdminActingForStandardUser();
  s.AdminByNonAdmin = 1;
  w.userToken = {2, false, u""};
  w.lastError = 5;
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Decide(), 30);
  // FileText gives the file's text as UTF-8, so narrow strings can be searched even though the
  // file is UTF-16.
  std::string file = w.FileText(s.TempFolder + u"\\qelreturnerror.dat");
  EXPECT_NE(file.find("Administrator account required to install this. (Revert error under non-admin account)\r\n"
                      "ENGLISH\r\n\r\nERROR: An unexpected error"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("(Revert error: 5)"), std::string::npos);
}

// A standard user without AllowNonAdmin is refused with 30 and shown text 64.
TEST_F(InstallModeTest, StandardUserNeedsAllowNonAdmin) {
  StandardUser();
  EXPECT_EQ(Decide(), 30);
  EXPECT_EQ(bench.fakeUi.notices.at(0), LangText(s, 64));
}

// In a silent run the same refusal shows no notice. The file holds a fixed English first line, the
// language name, a blank line and the localized message, each ending in CRLF.
TEST_F(InstallModeTest, SilentRefusalWritesTheSilentErrorFile) {
  StandardUser();
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Decide(), 30);
  EXPECT_TRUE(bench.fakeUi.notices.empty());
  EXPECT_EQ(w.FileText(s.TempFolder + u"\\qelreturnerror.dat"),
            "Administrator account required to install this.\r\nENGLISH\r\n\r\n" + ToUtf8(LangText(s, 64)) + "\r\n");
  // UTF-16 LE with byte-order mark.
  EXPECT_EQ(w.files[s.TempFolder + u"\\qelreturnerror.dat"][0], 0xFF);
}

// With AllowNonAdmin set, a standard user gets a current-user install under HKCU with LocalAppData
// as its base folder. PROGRAMSALL\\Tools becomes PROGRAMSUSER\\Tools, keeping the subfolder.
TEST_F(InstallModeTest, StandardUserInstallsForHimself) {
  StandardUser();
  s.AllowNonAdmin = 1;
  s.Links = {LinkAt(u"PROGRAMSALL\\Tools")};
  EXPECT_EQ(DecideAll(), -1);
  EXPECT_EQ(s.UsedInstallMode, kModeNonAdmin);
  EXPECT_EQ(s.InstallScope, kScopeCurrentUser);
  EXPECT_EQ(s.ScopeRootKey, RootKey::CurrentUser);
  EXPECT_EQ(s.BaseFolder, u"C:\\Users\\admin\\AppData\\Local");
  EXPECT_EQ(s.Links[0].Location, u"PROGRAMSUSER\\Tools");
}

// A registry statement on HKEY_LOCAL_MACHINE gets a standard user refused with 30 and text 64,
// while NaBypassChecks lets the same definition run to its end.
TEST_F(InstallModeTest, StandardUserWithMachineRegistryStatementIsRefusedUnlessBypassed) {
  for (bool bypass : {false, true}) {
    Bench b;
    b.UseRealLanguageFile();
    b.state.OsMajor = 10;
    b.state.ProgramFilesFolder = u"C:\\Program Files (x86)";
    b.state.LocalAppDataFolder = u"C:\\Users\\admin\\AppData\\Local";
    b.windows.tokenIsAdmin = false;
    b.windows.samUserName = u"PC\\user";
    b.windows.interactiveUser = u"PC\\user";
    b.windows.readOnlyFolders.insert(u"C:\\Program Files (x86)");
    b.state.AllowNonAdmin = 1;
    b.state.NaBypassChecks = bypass;
    b.state.RegistryStatementKeys = {u"HKEY_CURRENT_USER\\Software\\Tool", u"HKEY_LOCAL_MACHINE\\Software\\Tool"};
    int code = b.RunToEnd([&] {
      DecideInstallMode(b.ctx);
      DecideBaseFolder(b.ctx);
    });
    EXPECT_EQ(code, bypass ? -1 : 30);
    if (!bypass) {
      EXPECT_EQ(b.fakeUi.notices.at(0), LangText(b.state, 64));
    }
  }
}

// EnableLUA 1 and a shell admin result of 0 give UacState 3. With TreatAdminAsNonAdmin and
// AllowNonAdmin the run becomes a current-user install in the treated mode, and IsAdmin turns
// false.
TEST_F(InstallModeTest, UnelevatedAdministratorTreatedAsStandardUser) {
  w.shellIsUserAnAdmin = 0;
  w.SetValue(RootKey::LocalMachine, kUacKey, u"EnableLUA", RegistryValue::Dword(1), RegistryView::Bits32);
  s.AllowNonAdmin = 1;
  s.TreatAdminAsNonAdmin = true;
  EXPECT_EQ(DecideAll(), -1);
  EXPECT_EQ(s.UacState, 3);
  EXPECT_FALSE(s.IsAdmin);
  EXPECT_TRUE(s.AdminTreatedAsNonAdmin);
  EXPECT_EQ(s.UsedInstallMode, kModeNonAdminTreated);
  EXPECT_EQ(s.InstallScope, kScopeCurrentUser);
}

// With the shell admin result left at the bench's default, UacState is 4 and the request is
// dropped: TreatAdminAsNonAdmin becomes false and the mode stays admin.
TEST_F(InstallModeTest, ElevatedAdministratorIsNotTreatedAsStandardUser) {
  w.SetValue(RootKey::LocalMachine, kUacKey, u"EnableLUA", RegistryValue::Dword(1), RegistryView::Bits32);
  s.AllowNonAdmin = 1;
  s.TreatAdminAsNonAdmin = true;
  EXPECT_EQ(Decide(), -1);
  EXPECT_EQ(s.UacState, 4);
  EXPECT_TRUE(s.IsAdmin);
  EXPECT_FALSE(s.TreatAdminAsNonAdmin);
  EXPECT_EQ(s.UsedInstallMode, kModeAdmin);
}

// The switch is matched in lower case too. No account is read afterwards, so ProcessUserAccount
// stays empty while the run counts as admin, all users, even for a standard user.
TEST_F(InstallModeTest, BypassAdminCheckSkipsEveryAccountTest) {
  StandardUser();
  s.CommandLine = u"/bypassadmincheck";
  EXPECT_EQ(Decide(), -1);
  EXPECT_TRUE(s.BypassAdminCheck);
  EXPECT_TRUE(s.IsAdmin);
  EXPECT_EQ(s.InstallScope, kScopeAllUsers);
  EXPECT_EQ(s.ProcessUserAccount, u"");  // no account was looked at
}

// Setting both flags in the definition ends with 2 and exactly one notice, which names the clash.
TEST_F(InstallModeTest, BypassWithAllowNonAdminIsADefinitionError) {
  s.BypassAdminCheck = true;
  s.AllowNonAdmin = 1;
  s.CommandLine = u"/DIAG";  // not one of the refusals a diagnostic run skips
  EXPECT_EQ(Decide(), 2);
  ASSERT_EQ(bench.fakeUi.notices.size(), 1u);
  EXPECT_TRUE(bench.fakeUi.notices[0].starts_with(u"QELSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1"));
}

// The bypass still records an admin mode and the all-users scope, so later steps that read
// UsedInstallMode see a real mode.
TEST_F(InstallModeTest, BypassRecordsTheAdministratorModeItUses) {
  s.BypassAdminCheck = true;
  EXPECT_EQ(Decide(), -1);
  EXPECT_EQ(s.UsedInstallMode, kModeAdmin);
  EXPECT_EQ(s.InstallScope, kScopeAllUsers);
}

// /DIAG lets a refused standard user through with kModeNotAllowed. DecideBaseFolder, run on its
// own afterwards, still ends with 30 and text 8 while Program Files is read-only.
TEST_F(InstallModeTest, DiagnosticRunSkipsRefusalsButNotTheBaseFolderTest) {
  StandardUser();
  s.CommandLine = u"/DIAG";
  EXPECT_EQ(Decide(), -1);
  EXPECT_EQ(s.UsedInstallMode, kModeNotAllowed);

  w.readOnlyFolders.insert(u"C:\\Program Files (x86)");
  EXPECT_EQ(bench.RunToEnd([&] { DecideBaseFolder(bench.ctx); }), 30);
  EXPECT_EQ(bench.fakeUi.notices.back(), LangText(s, 8));
}

// An InitialBasePath that exists among the bench's folders becomes BaseFolder. One that does not
// exist is dropped for the Program Files default, checked on a new Bench so nothing from the first
// run carries over.
TEST_F(InstallModeTest, InitialBasePathRules) {
  w.folders.insert(u"D:\\Apps");
  s.InitialBasePath = u"D:\\Apps";
  EXPECT_EQ(DecideAll(), -1);
  EXPECT_EQ(s.BaseFolder, u"D:\\Apps");

  Bench b;
  b.UseRealLanguageFile();
  b.state.OsMajor = 10;
  b.state.ProgramFilesFolder = u"C:\\Program Files (x86)";
  b.state.InitialBasePath = u"D:\\Missing";
  EXPECT_EQ(b.RunToEnd([&] {
              DecideInstallMode(b.ctx);
              DecideBaseFolder(b.ctx);
            }),
            -1);
  EXPECT_EQ(b.state.BaseFolder, u"C:\\Program Files (x86)");
}

// For a standard user, an initial base path inside the Windows folder ends the run with 30.
TEST_F(InstallModeTest, StandardUserBasePathInsideWindowsIsRefused) {
  StandardUser();
  s.AllowNonAdmin = 1;
  s.InitialBasePath = u"C:\\Windows\\Tools";
  EXPECT_EQ(DecideAll(), 30);
}

// In an admin, all-users run with no switch, links stay as defined. /CURRENTUSER moves the
// all-users desktop link to the user, and /ALLUSERS moves the user startup link to all users. With
// both switches, /ALLUSERS comes last and wins.
TEST(InstallModeLinks, ShortcutSwitchesForAllUsersInstalls) {
  struct Case {
    const char16_t* commandLine;
    const char16_t* desktop;
    const char16_t* startup;
  } cases[] = {
      {u"", u"DESKTOPALL", u"STARTUPUSER"},
      {u"/CURRENTUSER", u"DESKTOPUSER", u"STARTUPUSER"},
      {u"/ALLUSERS", u"DESKTOPALL", u"STARTUPALL"},
      {u"/CURRENTUSER /ALLUSERS", u"DESKTOPALL", u"STARTUPALL"},  // applied in that order
  };
  for (const Case& c : cases) {
    Bench b;
    b.state.CommandLine = c.commandLine;
    b.state.ProgramFilesFolder = u"C:\\Program Files (x86)";
    b.state.Links = {LinkAt(u"DESKTOPALL"), LinkAt(u"STARTUPUSER")};
    EXPECT_EQ(b.RunToEnd([&] {
                DecideInstallMode(b.ctx);
                DecideBaseFolder(b.ctx);
              }),
              -1);
    EXPECT_EQ(b.state.Links[0].Location, c.desktop) << ToUtf8(c.commandLine);
    EXPECT_EQ(b.state.Links[1].Location, c.startup) << ToUtf8(c.commandLine);
  }
}

// Only the first machine part is stripped, so PC\\pc\\admin gives pc\\admin. With no interactive
// user the call returns false and clears LoggedOnUser.
TEST_F(InstallModeTest, LoggedOnUserNameWithRepeatedComputerName) {
  w.interactiveUser = u"PC\\pc\\admin";
  ASSERT_TRUE(GetLoggedOnUser(bench.ctx));
  EXPECT_EQ(s.LoggedOnUser, u"pc\\admin");
  w.interactiveUser = std::nullopt;
  EXPECT_FALSE(GetLoggedOnUser(bench.ctx));
  EXPECT_EQ(s.LoggedOnUser, u"");
}

// Each row gives the OS major version, EnableLUA (none means the value is absent), the shell admin
// result, whether Program Files is writable, and the expected state. Major 5 gives -1. With
// EnableLUA 1 and a shell result of 2, the state is 5 or 4 depending only on whether Program Files
// is writable.
TEST_F(InstallModeTest, UacStateTable) {
  struct Case {
    int osMajor;
    std::optional<uint32_t> enableLua;
    int shellAdmin;
    bool programFilesWritable;
    int expected;
  } cases[] = {
      {5, 1, 1, true, -1},   {10, 1, 0, true, 3},  {10, 1, 1, true, 4},          {10, 1, 2, false, 5},
      {10, 1, 2, true, 4},   {10, 0, 1, true, 1},  {10, std::nullopt, 0, true, 6}, {10, std::nullopt, 2, false, -1},
  };
  for (const auto& c : cases) {
    Bench b;
    b.state.OsMajor = c.osMajor;
    b.state.ProgramFilesFolder = u"C:\\Program Files (x86)";
    if (c.enableLua)
      b.windows.SetValue(RootKey::LocalMachine, kUacKey, u"EnableLUA", RegistryValue::Dword(*c.enableLua),
                         RegistryView::Bits32);
    b.windows.shellIsUserAnAdmin = c.shellAdmin;
    if (!c.programFilesWritable) b.windows.readOnlyFolders.insert(u"C:\\Program Files (x86)");
    EXPECT_EQ(GetUacState(b.ctx), c.expected) << c.osMajor << " " << c.shellAdmin;
  }
}

// When impersonation fails, Setup ends with 30 before the callback runs, and the notice carries
// last error 1314.
TEST_F(InstallModeTest, ImpersonationFailureEndsSetup) {
  s.ImpersonateUser = true;
  w.impersonateWorks = false;
  w.lastError = 1314;
  bool ran = false;
  EXPECT_EQ(bench.RunToEnd([&] { AsLoggedOnUser(bench.ctx, [&] { ran = true; }); }), 30);
  EXPECT_FALSE(ran);
  EXPECT_NE(bench.fakeUi.notices.at(0).find(u"(Impersonate error: 1314)"), ustring::npos);

  // When impersonation works, the callback runs and impersonation is inactive again afterwards.
  // The single revert comes from this run, since the failed one made none.
  w.impersonateWorks = true;
  bench.fakeUi.notices.clear();
  EXPECT_EQ(bench.RunToEnd([&] { AsLoggedOnUser(bench.ctx, [&] { ran = true; }); }), -1);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(s.ImpersonationActive);
  EXPECT_EQ(w.reverts, 1);
}

}  // namespace
}  // namespace qel
