/*
 * Tests how definition lines have their path keywords replaced, mostly through correctfolders and
 * also through programpaths, OwnTempFolder and CleanUpAtEnd. The fixture sets up a fake 64-bit
 * Windows 10 machine with an administrator account and a fixed clock. It resolves the system and
 * program-files folders and picks the 32-bit registry view, so each expected path is fixed in
 * advance. Most tests pass one line through Resolve, which wraps it in an INSTALL section and
 * reads back the changed line. Other tests set several sections or state flags directly, call
 * correctfolders, and then check UsesSystemFolders, CleanupFolderAtExit or the fake's folders.
 */
#include "definition/path_keywords.h"
#include "core/own_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "control/end_of_run.h"
#include "ui/refusal_presenter.h"
#include "core/registry_view.h"
#include "definition/folders.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using test::RunToEnd;

// The text left in place of a keyword that cannot be resolved; the cases compare against this one
// constant.
constexpr char16_t kFolderNotFoundText[] = u"<FOLDERNOTFOUND>";

class PathKeywordsTest : public ::testing::Test {
 protected:
  // Every expected string below depends on these values, so tests that change one of them change
  // it after SetUp has run.
  void SetUp() override {
    s.OsMajor = 10;
    s.Is64BitOs = true;
    s.IsAdmin = true;
    // The fields run year, month, day, hour, minute, second; this is why the DATE and TIME cases
    // expect 03-07-2026, 2026-03-07 and 09:05:02.
    w.localTime = LocalTime{2026, 3, 7, 9, 5, 2};
    // These fill in the state's system and program-files folders from the fake, and must run
    // before any line is resolved. Expected values such as C:\Windows\system32 and C:\Program
    // Files (x86) come from them.
    ResolveSystemFolders(b.ctx);
    ResolveProgramFilesFolders(b.ctx);
    // In the 32-bit view the value written only to the 64-bit view is not found, until
    // RegistryView 64 is chosen at the end of RegistryValues.
    UseRegistryView32(s);
    // These are the values that SETUPFOLDER, CURRENTUSER and LOUSER must produce.
    s.SetupFolder = u"C:\\Dist";
    s.ProcessUserAccount = u"PC\\admin";
    s.LoggedOnUser = u"PC\\user";
  }

  // The line after correctfolders, as an INSTALL line.
  ustring Resolve(const ustring& line) {
    // The line is placed in an INSTALL section because correctfolders treats lines by their
    // section. The UsesSystemFolders and LOCATION tests show it.
    s.DefinitionLines = {u"<INSTALL>", line, u"</INSTALL>"};
    correctfolders(b.ctx);
    return s.DefinitionLines[1];
  }

  // A non-administrator who is allowed to install; this is the case in which shortcut lines switch
  // to the per-user folders.
  void CurrentUserInstall() {
    s.IsAdmin = false;
    s.AllowNonAdmin = 1;
  }

  // The bench owns the state and the fake Windows, and s and w are references into it. The bench
  // must be declared before them so that it exists when they are bound.
  fake::Bench b;
  SetupState& s = b.state;
  fake::FakeWindows& w = b.windows;
};

TEST_F(PathKeywordsTest, FirstStageKeywords) {
  struct Case {
    const char16_t *line, *expected;
  } cases[] = {
      {u"<WINDOWSFOLDER>\\x.dll", u"C:\\Windows\\x.dll"},
      {u"a <systemfolder> b <SystemFolder>", u"a C:\\Windows\\system32 b C:\\Windows\\system32"},
      {u"<SETUPFOLDER>\\readme.txt", u"C:\\Dist\\readme.txt"},
      {u"<TEMPFOLDER>\\x", u"C:\\Users\\admin\\AppData\\Local\\Temp\\x"},
      {u"<FUNCTION:DATE>|<FUNCTION:DATESTD>", u"03-07-2026|2026-03-07"},
      {u"<FUNCTION:TIME>|<FUNCTION:TIMESTD>|<FUNCTION:TIMESTD2>", u"09:05:02|09:05:02|09.05.02"},
      {u"<CURRENTUSER>;<LOUSER>", u"PC\\admin;PC\\user"},
      {u"X=<ROOTDRIVE>", u"X=C:\\"},
      {u"X=<ROOTDRIVE>  ", u"X=C:\\  "},
      {u"<ROOTDRIVE>\\Data", u"C:\\Data"},
      {u"<&H1A>\\Vendor", u"C:\\Users\\admin\\AppData\\Roaming\\Vendor"},
      {u"<&h26>", u"C:\\Program Files (x86)"},
      {u"<&H1234>", kFolderNotFoundText},
      {u"<&HZZ>", kFolderNotFoundText},
      {u"<%SystemRoot%>\\a;<&H%SystemRoot%>\\b", u"C:\\Windows\\a;C:\\Windows\\b"},
      {u"<%NoSuchVariable%>\\a", u"<FOLDERNOTFOUND>\\a"},
      {u"<&H%TEMP%><&H19>", u"C:\\Users\\admin\\AppData\\Local\\TempC:\\Users\\Public\\Desktop"},
      // Left for the installation: late keywords, and text that is no keyword.
      {u"<SYSTEMFOLDER64BIT>\\a.dll <TO> <PROGRAMFOLDER>", u"<SYSTEMFOLDER64BIT>\\a.dll <TO> <PROGRAMFOLDER>"},
      {u"<%PATH and <REGVAL:HKEY_CURRENT_USER\\x and <&H1A", u"<%PATH and <REGVAL:HKEY_CURRENT_USER\\x and <&H1A"},
  };
  // The streamed line names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.line), c.expected) << ToUtf8(c.line);
}

// The values are put in as they are and not scanned again; if LOOP were rescanned, its own keyword
// would come back each time and never end.
TEST_F(PathKeywordsTest, ValuesThatHoldKeywordsAreNotResolvedAgain) {
  w.environment[u"LOOP"] = u"<%LOOP%>";
  w.environment[u"SystemRoot"] = u"<WINDOWSFOLDER>";
  EXPECT_EQ(Resolve(u"<%LOOP%>|<%SystemRoot%>"), u"<%LOOP%>|<WINDOWSFOLDER>");
}

// For example, Repeated(u"<%", 3) gives "<%<%<%". The reserve keeps a megabyte of text from being
// reallocated as it grows.
ustring Repeated(ustring_view unit, size_t times) {
  ustring text;
  text.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// A definition line of a megabyte full of keywords, closed or not, is read
// in time that grows with its length: each keyword is looked at once.
TEST_F(PathKeywordsTest, HostileLongLinesResolveInLinearTime) {
  // 1 << 20 is 1048576 characters. times() divides with the remainder dropped, so "<%" is repeated
  // 524288 times and "<&H%" 262144 times, which keeps each line at about one megabyte.
  constexpr size_t kLength = size_t(1) << 20;
  auto times = [&](ustring_view unit) { return kLength / unit.size(); };
  struct Case {
    const char* what;
    ustring line, expected;
  } cases[] = {
      // Openings whose closing mark never comes stay as they are.
      {"unclosed environment", Repeated(u"<%", times(u"<%")), Repeated(u"<%", times(u"<%"))},
      {"unclosed user environment", Repeated(u"<&H%", times(u"<&H%")), Repeated(u"<&H%", times(u"<&H%"))},
      {"unclosed shell folder", Repeated(u"<&H", times(u"<&H")), Repeated(u"<&H", times(u"<&H"))},
      {"unclosed registry value", Repeated(u"<REGVAL:", times(u"<REGVAL:")),
       Repeated(u"<REGVAL:", times(u"<REGVAL:"))},
      {"unclosed, all kinds", Repeated(u"<%<&H<REGVAL:<&H%", times(u"<%<&H<REGVAL:<&H%")),
       Repeated(u"<%<&H<REGVAL:<&H%", times(u"<%<&H<REGVAL:<&H%"))},
      // One closing mark at the very end: the first opening takes it all.
      {"closed at the end", Repeated(u"<%", times(u"<%")) + u"%>", kFolderNotFoundText},
      // Many keywords, each replaced.
      {"environment values", Repeated(u"<%SystemRoot%>", times(u"<%SystemRoot%>")),
       Repeated(u"C:\\Windows", times(u"<%SystemRoot%>"))},
      {"shell folders", Repeated(u"<&H26>", times(u"<&H26>")),
       Repeated(u"C:\\Program Files (x86)", times(u"<&H26>"))},
      {"fixed keywords", Repeated(u"<LOUSER>", times(u"<LOUSER>")), Repeated(u"PC\\user", times(u"<LOUSER>"))},
      {"root drives", Repeated(u"<ROOTDRIVE>", times(u"<ROOTDRIVE>")) + u"<ROOTDRIVE>" + ustring(kLength, u' '),
       Repeated(u"C:", times(u"<ROOTDRIVE>")) + u"C:\\" + ustring(kLength, u' ')},
  };
  // In the "closed at the end" case the first "<%" takes everything up to the final "%>" as one
  // variable name, and none has that name, so the whole line becomes the not-found text. In the
  // root drives case every ROOTDRIVE followed by another gives C:, and only the last one, followed
  // by a megabyte of blanks, gives C:\. Looking ahead through the blanks once per keyword would
  // show up here as time growing faster than the length.
  for (const Case& c : cases) {
    // Names the case in any failure message, because the lines themselves are too long to print.
    SCOPED_TRACE(c.what);
    auto start = std::chrono::steady_clock::now();
    ustring resolved = Resolve(c.line);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // EXPECT_TRUE on == is used instead of EXPECT_EQ so that a failure does not print two
    // megabyte-long strings.
    EXPECT_TRUE(resolved == c.expected);
    // The one-second limit allows a single linear pass but not one rescan per keyword over a
    // megabyte.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
  }
}

TEST_F(PathKeywordsTest, RegistryValues) {
  constexpr char16_t kVendor[] = u"Software\\Vendor";
  // Each value is written in the view it is meant for; Only64 exists only in the 64-bit view, and
  // Mine only under the current user.
  w.SetValue(RootKey::LocalMachine, kVendor, u"Path", RegistryValue::String(u"D:\\Vendor"), RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, kVendor, u"Data", RegistryValue::String(u"%SystemRoot%\\Sub"),
             RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, kVendor, u"Count", RegistryValue::Dword(42), RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, kVendor, u"Only64", RegistryValue::String(u"E:\\x64"), RegistryView::Bits64);
  w.SetValue(RootKey::CurrentUser, kVendor, u"Mine", RegistryValue::String(u"F:\\Mine"), RegistryView::Bits32);
  struct Case {
    const char16_t *line, *expected;
  } cases[] = {
      {u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Path>\\bin", u"D:\\Vendor\\bin"},
      {u"<REGVAL:Software\\Vendor\\Path>", u"D:\\Vendor"},  // no root: the local machine
      {u"<regval:hkey_current_user\\Software\\Vendor\\Mine>", u"F:\\Mine"},
      {u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Data>\\x", u"C:\\Windows\\Sub\\x"},
      {u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Count>", u"42"},
      {u"<REGVAL:HKEY_CURRENT_USER\\Software\\Nope\\Dir|C:\\Default>\\a", u"C:\\Default\\a"},
      {u"<REGVAL:HKEY_CURRENT_USER\\Software\\Nope\\Dir>\\a", u"<FOLDERNOTFOUND>\\a"},
      {u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Only64>", kFolderNotFoundText},  // 32-bit view
  };
  // A path without a root key is read from the local machine. Root names match in any case, and a
  // string value's %SystemRoot% is expanded. A DWORD such as 42 gives its decimal text. Text after
  // "|" is used when the value is missing, and a missing value with no "|" gives the not-found
  // text.
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.line), c.expected) << ToUtf8(c.line);

  // Only after the view is switched can the 64-bit value be read.
  UseRegistryView64(s);
  EXPECT_EQ(Resolve(u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Only64>"), u"E:\\x64");
}

// With ImpersonateUser, %APPDATA% is read from the logged-on user's environment and not from the
// process's own environment.
TEST_F(PathKeywordsTest, EnvironmentOfTheLoggedOnUserWhenActingForHim) {
  w.environment[u"APPDATA"] = u"C:\\Users\\admin\\AppData\\Roaming";
  w.userEnvironment[u"APPDATA"] = u"C:\\Users\\user\\AppData\\Roaming";
  EXPECT_EQ(Resolve(u"<%APPDATA%>"), u"C:\\Users\\admin\\AppData\\Roaming");
  s.ImpersonateUser = true;
  EXPECT_EQ(Resolve(u"<%APPDATA%>"), u"C:\\Users\\user\\AppData\\Roaming");
}

// PUBLIC falls back to ALLUSERSPROFILE only when OsMajor is below 6: it is not found on 10, found
// on 5, and not found on 5 once ALLUSERSPROFILE is removed.
TEST_F(PathKeywordsTest, PublicFallsBackToAllUsersProfileBeforeVista) {
  w.environment[u"ALLUSERSPROFILE"] = u"C:\\Documents and Settings\\All Users";
  EXPECT_EQ(Resolve(u"<%PUBLIC%>"), kFolderNotFoundText);
  s.OsMajor = 5;
  EXPECT_EQ(Resolve(u"<%PUBLIC%>"), u"C:\\Documents and Settings\\All Users");
  w.environment.erase(u"ALLUSERSPROFILE");
  EXPECT_EQ(Resolve(u"<%PUBLIC%>"), kFolderNotFoundText);
}

// Windows and system folder keywords in INSTALL, REGISTRY and LINKS lines mark the setup as using
// system folders, but not in MISCELLANEOUS or PREREQUISITES. The last case shows that a closed
// MISCELLANEOUS section does not hide the LINKS section after it.
TEST_F(PathKeywordsTest, WindowsAndSystemFolderOutsideTheSettingsSectionsNeedAnAdministrator) {
  struct Case {
    std::vector<ustring> lines;
    bool usesSystemFolders;
  } cases[] = {
      {{u"<INSTALL>", u"a.dll <TO> <WINDOWSFOLDER>", u"</INSTALL>"}, true},
      {{u"<REGISTRY>", u"HKEY_LOCAL_MACHINE\\x|v|<SYSTEMFOLDER>\\a.dll", u"</REGISTRY>"}, true},
      {{u"<MISCELLANEOUS>", u"OPENPROGRAM:<WINDOWSFOLDER>\\notepad.exe", u"</MISCELLANEOUS>"}, false},
      {{u"<PREREQUISITES>", u"FILEEXISTS:<SYSTEMFOLDER>\\x.dll", u"</PREREQUISITES>"}, false},
      {{u"<MISCELLANEOUS>", u"</MISCELLANEOUS>", u"<LINKS>", u"<WINDOWSFOLDER>", u"</LINKS>"}, true},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a true left over from an earlier case cannot make a later one
    // pass.
    s.UsesSystemFolders = false;
    s.DefinitionLines = c.lines;
    correctfolders(b.ctx);
    EXPECT_EQ(s.UsesSystemFolders, c.usesSystemFolders) << ToUtf8(c.lines[1]);
  }
}

// A LOCATION line is a shortcut line. For an administrator it keeps the all-users folder, and for
// a current-user install it takes the per-user one.
TEST_F(PathKeywordsTest, ShortcutLinesOfACurrentUserInstallUseThePerUserFolders) {
  struct Case {
    int csidl;
    const char16_t *keyword, *perUser;
  } cases[] = {
      {kCsidlCommonDesktop, u"<&H19>", u"C:\\Users\\admin\\Desktop"},
      {kCsidlCommonPrograms, u"<&H17>", u"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {kCsidlCommonAppData, u"<&H23>", u"C:\\Users\\admin\\AppData\\Roaming"},
      {kCsidlCommonDocuments, u"<&H2E>", u"C:\\Users\\admin\\Documents"},
  };
  for (const Case& c : cases) {
    // The all-users path is whatever the fake's shell returns for this number, so the first
    // expectation follows the fake.
    const ustring keyword = c.keyword, allUsers = w.specialFolders[c.csidl];
    // Administrator, and not allowed for non-administrators: this is the all-users case, set again
    // on each pass because CurrentUserInstall changed it.
    s.IsAdmin = true;
    s.AllowNonAdmin = 0;
    EXPECT_EQ(Resolve(u"<LOCATION>" + keyword), u"<LOCATION>" + allUsers);
    CurrentUserInstall();
    EXPECT_EQ(Resolve(u"<LOCATION>" + keyword), u"<LOCATION>" + ustring(c.perUser)) << c.csidl;
    // Even in a current-user install, a line without LOCATION keeps the all-users folder.
    EXPECT_EQ(Resolve(keyword), allUsers) << "not a shortcut line";
  }
}

// With the shell returning nothing, some numbers fall back to fixed folders, but only when the
// fake reports that folder as existing.
TEST_F(PathKeywordsTest, ShellFolderFallbacks) {
  w.specialFolders.clear();
  for (const char16_t* folder : {u"C:\\Windows\\Desktop", u"C:\\Windows\\Start Menu\\Programs", u"C:\\Windows\\Fonts",
                                 u"C:\\Windows\\SysWOW64", u"C:\\My Documents"})
    w.folders.insert(folder);
  // Cleared so that no Common Files folder can be taken from the state; the folder has to exist
  // under Program Files to be found.
  s.CommonFilesFolder.clear();
  struct Case {
    const char16_t *keyword, *expected;
  } cases[] = {
      {u"<&H0>", u"C:\\Windows\\Desktop"},
      {u"<&H19>", u"C:\\Windows\\Desktop"},
      {u"<&H17>", u"C:\\Windows\\Start Menu\\Programs"},
      {u"<&HB>", kFolderNotFoundText},  // C:\Windows\Start Menu is not there
      {u"<&H14>", u"C:\\Windows\\Fonts"},
      {u"<&H2A>", u"C:\\Program Files (x86)"},
      {u"<&H2B>", kFolderNotFoundText},  // no Common Files under Program Files
      {u"<&H29>", u"C:\\Windows\\SysWOW64"},
      {u"<&H5>", u"C:\\My Documents"},
      {u"<&H2E>", kFolderNotFoundText},  // the shell's documents folder only
      {u"<&H1A>", kFolderNotFoundText},  // no fallback for this number
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.keyword), c.expected) << ToUtf8(c.keyword);

  // Once the Common Files folder exists, <&H2C> finds it.
  w.folders.insert(u"C:\\Program Files (x86)\\Common Files");
  EXPECT_EQ(Resolve(u"<&H2C>"), u"C:\\Program Files (x86)\\Common Files");
  // My Pictures is looked for under the shell's personal folder, so both the folder and that entry
  // are needed.
  w.specialFolders[kCsidlPersonal] = u"D:\\Docs";
  w.folders.insert(u"D:\\Docs\\My Pictures");
  EXPECT_EQ(Resolve(u"<&H27>"), u"D:\\Docs\\My Pictures");
}

// A per-user setup that writes into a folder it cannot write to, such as ProgramData or anything
// under Windows, is marked as needing an administrator. This does not happen when the user is an
// administrator, when checks are bypassed, outside INSTALL, or for fonts when FontNonAdmin is set.
TEST_F(PathKeywordsTest, ShellFolderACurrentUserCannotWriteToNeedsAnAdministrator) {
  w.folders.insert(u"C:\\Users\\admin\\AppData\\Roaming");
  w.folders.insert(u"C:\\ProgramData");
  w.folders.insert(u"C:\\Windows\\Fonts");
  w.readOnlyFolders.insert(u"C:\\ProgramData");
  w.readOnlyFolders.insert(u"C:\\Windows");
  struct Case {
    const char* name;
    std::vector<ustring> lines;
    bool admin, bypassChecks, fontNonAdmin, usesSystemFolders;
  } cases[] = {
      {"writable per-user folder", {u"<INSTALL>", u"a <TO> <&H1A>\\V", u"</INSTALL>"}, false, false, false, false},
      {"all-users data folder", {u"<INSTALL>", u"a <TO> <&H23>\\V", u"</INSTALL>"}, false, false, false, true},
      {"administrator", {u"<INSTALL>", u"a <TO> <&H23>\\V", u"</INSTALL>"}, true, false, false, false},
      {"checks bypassed", {u"<INSTALL>", u"a <TO> <&H23>\\V", u"</INSTALL>"}, false, true, false, false},
      {"in MISCELLANEOUS", {u"<MISCELLANEOUS>", u"X:<&H23>", u"</MISCELLANEOUS>"}, false, false, false, false},
      {"fonts", {u"<INSTALL>", u"a.ttf <TO> <&H14>", u"</INSTALL>"}, false, false, false, true},
      {"fonts allowed", {u"<INSTALL>", u"a.ttf <TO> <&H14>", u"</INSTALL>"}, false, false, true, false},
  };
  for (const Case& c : cases) {
    // Every flag is set on each pass, so no case inherits another case's flags.
    s.IsAdmin = c.admin;
    s.AllowNonAdmin = 1;
    s.NaBypassChecks = c.bypassChecks;
    s.FontNonAdmin = c.fontNonAdmin;
    s.UsesSystemFolders = false;
    s.DefinitionLines = c.lines;
    correctfolders(b.ctx);
    EXPECT_EQ(s.UsesSystemFolders, c.usesSystemFolders) << c.name;
  }
}

TEST_F(PathKeywordsTest, DesignatedTempFolderIsANewFolderOfSetupsOwnMadeOncePerRun) {
  const ustring temp = s.TempFolder;
  s.DefinitionLines = {u"<TEMPFOLDERDESIGNATED>\\a", u"x <TEMPFOLDERDESIGNATED>\\b"};
  correctfolders(b.ctx);
  // The folder made for the keyword is recorded here, so that it can be removed at the end.
  const ustring folder = s.CleanupFolderAtExit;
  // The prefix stays; the rest cannot be guessed, so nobody can prepare it.
  ASSERT_TRUE(folder.starts_with(temp + u"\\QELTF1-"));
  // 8 is the length of "\QELTF1-", and 16 more characters follow it.
  EXPECT_EQ(folder.size(), temp.size() + 8 + 16);
  EXPECT_EQ(s.DefinitionLines[0], folder + u"\\a");
  EXPECT_EQ(s.DefinitionLines[1], u"x " + folder + u"\\b");
  ASSERT_TRUE(w.ownFolders.count(folder));
  EXPECT_TRUE(w.ownFolders[folder]);  // elevated: for this account, Administrators and SYSTEM only

  // A later pass (the UPGRADEFILES lines) uses the same folder.
  s.UpgradeFilesLines = {u"<TEMPFOLDERDESIGNATED>"};
  // A later pass over the UPGRADEFILES lines must reuse the recorded folder and not make a second
  // one.
  correctfolders(b.ctx, KeywordLines::UpgradeFiles);
  EXPECT_EQ(s.UpgradeFilesLines[0], folder);

  // Another run gets another name.
  fake::Bench other;
  other.state.TempFolder = temp;
  EXPECT_NE(OwnTempFolder(other.ctx).value_or(u""), folder);
}

TEST_F(PathKeywordsTest, AnExistingFolderIsNeverTakenAsSetupsOwn) {
  // Every name is refused (as if someone had made each one first): the
  // keyword stays rather than Setup working in a folder it did not make.
  w.fileFault = [](std::string_view call, const ustring&) -> uint32_t {
    return call == "CreateFolder" ? 183 : 0;  // ERROR_ALREADY_EXISTS
  };
  s.DefinitionLines = {u"<TEMPFOLDERDESIGNATED>\\a"};
  correctfolders(b.ctx);
  EXPECT_EQ(s.DefinitionLines[0], u"<TEMPFOLDERDESIGNATED>\\a");
  EXPECT_EQ(s.CleanupFolderAtExit, u"");
}

// Cleanup deletes the folder with everything in it, subfolders included, and then clears the
// record.
TEST_F(PathKeywordsTest, DesignatedTempFolderGoesWithItsContentWhenSetupEnds) {
  ustring folder = Resolve(u"<TEMPFOLDERDESIGNATED>");
  w.folders.insert(folder + u"\\sub");
  w.AddFile(folder + u"\\sub\\a.txt", "a");
  CleanUpAtEnd(b.ctx);
  EXPECT_FALSE(w.FolderExists(folder));
  EXPECT_FALSE(w.FileExists(folder + u"\\sub\\a.txt"));
  EXPECT_EQ(s.CleanupFolderAtExit, u"");
}

TEST_F(PathKeywordsTest, DesignatedTempFolderThatCannotBeMadeLeavesTheKeyword) {
  // With the temp folder read-only nothing can be made there, so both keywords stay and nothing is
  // recorded for cleanup.
  w.readOnlyFolders.insert(s.TempFolder);
  EXPECT_EQ(Resolve(u"<TEMPFOLDERDESIGNATED>|<TEMPFOLDERDESIGNATED>"),
            u"<TEMPFOLDERDESIGNATED>|<TEMPFOLDERDESIGNATED>");
  EXPECT_EQ(s.CleanupFolderAtExit, u"");
}

// Windows whose shell fails in an unexpected way.
class BrokenShell : public fake::FakeWindows {
 public:
  // Throws for every number, so resolving <&H1A> throws out of correctfolders.
  ustring GetSpecialFolder(int) override { throw std::runtime_error("shell"); }
};

// Runs in both watched and silent modes, each with its own fake Windows, UI and state so that
// nothing carries from one mode to the other.
TEST_F(PathKeywordsTest, UnexpectedErrorEndsSetupWithExitCode4) {
  for (QuietMode quiet : {QuietMode::Interactive, QuietMode::Silent}) {
    BrokenShell windows;
    fake::FakeUi ui;
    Platform os = windows.platform();
    SetupUi setupUi = ui.ui();
    SetupState state;
    UiContext ctx{{state, os}, setupUi};
    state.Quiet = quiet;
    // A silent run writes its error file into this folder.
    state.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    // A system error number is left pending while the shell throws.
    windows.lastError = 5;
    state.DefinitionLines = {u"<&H1A>"};
    // RunToEnd returns the exit code that the run ended with; RunPresentingRefusals turns the
    // exception into a setup error.
    EXPECT_EQ(RunToEnd([&] { RunPresentingRefusals(ctx, [&] { correctfolders(ctx); }); }), 4);
    // The message names what failed, not an unrelated system error number.
    ustring message =
        u"Setup Error: An error occurred while working with the folders on your computer (correctfolders error).  "
        u"Error: shell";
    // A silent run shows nothing and writes the message, the language name and blank lines to
    // qelreturnerror.dat in the temp folder.
    if (quiet == QuietMode::Silent) {
      EXPECT_TRUE(ui.notices.empty());
      EXPECT_EQ(windows.FileText(state.TempFolder + u"\\qelreturnerror.dat"),
                "An error occurred while working with the folders on your computer (correctfolders error).\r\n"
                "ENGLISH\r\n\r\n\r\n");
    } else {
      // A watched run shows exactly one notice, with the full message.
      ASSERT_EQ(ui.notices.size(), 1u);
      EXPECT_EQ(ui.notices[0], message);
    }
  }
}

// The InstallFolder stage replaces PROGRAMFOLDER in any case in item targets, OpenProgram and
// ArpIcon. UPGRADEFOLDER is replaced only once an earlier version's folder is known. The
// AccessFolder stage fills in the Access folder and turns FUNCTION:ACCNUMBIT into AccessBitness.
TEST_F(PathKeywordsTest, ProgramPathsReplaceTheLateKeywordsInTheRecords) {
  s.InstallItems.resize(3);
  s.InstallItems[0].TargetPath = u"<programfolder>\\app.exe";
  s.InstallItems[1].TargetPath = u"<UPGRADEFOLDER>\\data.db";
  s.InstallItems[2].TargetPath = u"<ACCESSFOLDER>\\addin<FUNCTION:ACCNUMBIT>.dll";
  s.OpenProgram = u"<PROGRAMFOLDER>\\app.exe";
  s.ArpIcon = u"<PROGRAMFOLDER>\\app.ico";
  s.InstallFolder = u"C:\\Program Files (x86)\\Tool";

  programpaths(b.ctx, ProgramPathsStage::InstallFolder);
  EXPECT_EQ(s.InstallItems[0].TargetPath, u"C:\\Program Files (x86)\\Tool\\app.exe");
  EXPECT_EQ(s.InstallItems[1].TargetPath, u"<UPGRADEFOLDER>\\data.db");  // no earlier version found
  EXPECT_EQ(s.OpenProgram, u"C:\\Program Files (x86)\\Tool\\app.exe");
  EXPECT_EQ(s.ArpIcon, u"C:\\Program Files (x86)\\Tool\\app.ico");

  s.FoundVersionFolder = u"D:\\Old Tool";
  // Running the same stage again is harmless to paths already resolved, and now fills in the
  // upgrade folder.
  programpaths(b.ctx, ProgramPathsStage::InstallFolder);
  EXPECT_EQ(s.InstallItems[1].TargetPath, u"D:\\Old Tool\\data.db");

  EXPECT_EQ(s.InstallItems[2].TargetPath, u"<ACCESSFOLDER>\\addin<FUNCTION:ACCNUMBIT>.dll");
  programpaths(b.ctx, ProgramPathsStage::AccessFolder);  // Access not found: nothing to put in
  EXPECT_EQ(s.InstallItems[2].TargetPath, u"<ACCESSFOLDER>\\addin<FUNCTION:ACCNUMBIT>.dll");
  s.AccessFolder = u"C:\\Office\\Access";
  s.AccessBitness = u"64";
  programpaths(b.ctx, ProgramPathsStage::AccessFolder);
  // AccessBitness "64" replaces ACCNUMBIT, giving addin64.dll.
  EXPECT_EQ(s.InstallItems[2].TargetPath, u"C:\\Office\\Access\\addin64.dll");
}

// An uninstall file line in a system folder of a given bitness names the
// system folder and carries the bitness mark, as the installed files do.
TEST_F(PathKeywordsTest, UninstallFileLinesInASystemFolderCarryTheirBitness) {
  s.SystemFolder = u"C:\\Windows\\system32";
  s.InstallFolder = u"C:\\Tool";
  s.ExtraUninstallFiles = {u"<SYSTEMFOLDER64BIT>\\tool64.dll", u"<systemfolder32bit>\\tool32.dll",
                           u"<PROGRAMFOLDER>\\cache.db"};
  // Both the 64-bit and 32-bit keywords, in any case, become SystemFolder and add a <64BIT> or
  // <32BIT> mark at the end; PROGRAMFOLDER gets no mark.
  programpaths(b.ctx, ProgramPathsStage::InstallFolder);
  EXPECT_EQ(s.ExtraUninstallFiles, (std::vector<ustring>{u"C:\\Windows\\system32\\tool64.dll<64BIT>",
                                                         u"C:\\Windows\\system32\\tool32.dll<32BIT>",
                                                         u"C:\\Tool\\cache.db"}));
}

}  // namespace
}  // namespace qel
