/*
 * Tests the shortcut pipeline. ParseLinkLine turns a definition line with <LOCATION>, <NAME> and
 * optional tags into a LinkItem. ConvertLinkLocations and CheckLinkLocationMix rewrite and vet
 * locations between all-users and current-user scopes. ProcessLinks resolves each location to a
 * folder, writes .lnk or .url files through the fake Windows, journals them for undo and logs each
 * step. ProcessLinksTest prepares a bench whose special folders, target and uninstaller all exist,
 * so each test only adds link lines and inspects links, files, log buffer and journal.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "install/links/link_lines.h"
#include "install/links/link_locations.h"
#include "install/links/link_processing.h"
#include "journal/undo.h"
#include "run_to_end.h"

namespace qel {
namespace {

// Target of most links; the fixtures create it as a file so ProcessLinks accepts it.
constexpr char16_t kTool[] = u"C:\\Program Files (x86)\\Demo\\demo.exe";
// Per-user and all-users Programs folders as the fake reports them; expected link paths are built
// from them.
constexpr char16_t kUserPrograms[] = u"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
constexpr char16_t kCommonPrograms[] = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

// Each case is one line and the fields it must yield. Tags match in any case, fields are trimmed,
// and the window state maps to a show command. A missing or normal state gives 5, Maximized gives
// 3 and min gives 7.
TEST(LinkLines, LinesBecomeLinks) {
  struct Case {
    const char16_t* line;
    const char16_t* target;
    const char16_t* location;
    const char16_t* name;
    const char16_t* arguments;
    bool hasIcon;
    const char16_t* iconFile;
    const char16_t* iconIndex;
    int windowState;
    bool noConsent;
  } cases[] = {
      {u" C:\\App\\a.exe <LOCATION> DesktopUser <NAME> App ", u"C:\\App\\a.exe", u"DesktopUser", u"App", u"", false,
       u"", u"", 5, false},
      {u"C:\\App\\a.exe<location>ProgramsALL\\Tools<name>App<arguments> /x \"y z\" <icon>C:\\App\\a.ico, 2 "
       u"<windowstate>Maximized<NOUAC>",
       u"C:\\App\\a.exe", u"ProgramsALL\\Tools", u"App", u"/x \"y z\"", true, u"C:\\App\\a.ico", u"2", 3, true},
      // Fields in another order: the icon ends at the next tag of any kind.
      {u"C:\\App\\a.exe<LOCATION>C:\\Links<NAME>App<WINDOWSTATE>min<ICON>C:\\App\\b.ico<ARGUMENTS>-q",
       u"C:\\App\\a.exe", u"C:\\Links", u"App", u"-q", true, u"C:\\App\\b.ico", u"", 7, false},
      {u"www.example.com<LOCATION>DESKTOPALL<NAME>Site<WINDOWSTATE>normal", u"www.example.com", u"DESKTOPALL",
       u"Site", u"", false, u"", u"", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    // ParseLinkLine returns no value for a line without a usable location and name, so the
    // assertion stops a case before any dereference.
    std::optional<LinkItem> link = ParseLinkLine(c.line);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Target, c.target);
    EXPECT_EQ(link->Location, c.location);
    EXPECT_EQ(link->Name, c.name);
    EXPECT_EQ(link->Arguments, c.arguments);
    EXPECT_EQ(link->HasIcon, c.hasIcon);
    EXPECT_EQ(link->IconFile, c.iconFile);
    EXPECT_EQ(link->IconIndex, c.iconIndex);
    EXPECT_EQ(link->WindowState, c.windowState);
    EXPECT_EQ(link->NoConsent, c.noConsent);
  }
  // Without a location, or a name after it, a line is no link.
  EXPECT_FALSE(ParseLinkLine(u"C:\\App\\a.exe<NAME>App"));
  EXPECT_FALSE(ParseLinkLine(u"C:\\App\\a.exe<NAME>App<LOCATION>DesktopUser"));
}

// Direction 1 moves all-users locations to the current user's, and 2 does the reverse. Keywords
// come back upper case with any subfolder kept. Full paths under one folder of a known pair move
// to the matching folder of the other.
TEST(LinkLocations, SwitchBetweenAllUsersAndCurrentUser) {
  fake::Bench bench;
  SetupState& s = bench.state;
  // Converts a single link and returns its new location, so each expectation checks one input
  // alone.
  auto convert = [&](const ustring& location, int direction) {
    LinkItem link;
    link.Location = location;
    s.Links = {link};
    ConvertLinkLocations(bench.ctx, direction);
    return s.Links[0].Location;
  };
  EXPECT_EQ(convert(u"DesktopALL\\Tools", 1), u"DESKTOPUSER\\Tools");
  EXPECT_EQ(convert(u"x programsall", 1), u"PROGRAMSUSER");  // text before the keyword is dropped
  EXPECT_EQ(convert(u"STARTUPUSER", 2), u"STARTUPALL");
  EXPECT_EQ(convert(u"StartMenuUser\\Sub", 1), u"StartMenuUser\\Sub");  // already the user's
  EXPECT_EQ(convert(u"C:\\Users\\Public\\Desktop\\Tools", 1), u"C:\\Users\\admin\\Desktop\\Tools");
  EXPECT_EQ(convert(ustring(kUserPrograms) + u"\\Demo", 2), ustring(kCommonPrograms) + u"\\Demo");
  EXPECT_EQ(convert(u"C:\\ProgramData\\Demo", 1), u"C:\\Users\\admin\\AppData\\Roaming\\Demo");
  // A pair takes part only when both of its folders exist.
  bench.windows.specialFolders.erase(0x1A);
  // With special folder 0x1A, the roaming AppData folder, removed, the ProgramData pair no longer
  // applies and the path stays.
  EXPECT_EQ(convert(u"C:\\ProgramData\\Demo", 1), u"C:\\ProgramData\\Demo");
}

// The scope becomes ALL or USER from the keyword locations, and stays empty with plain paths only.
// A mix of all-users and user keywords, or no keyword at all, ends the run with 2, but only when
// ShowLinkChangeOption is set.
TEST(LinkLocations, MixCheckSetsTheScopeAndRefusesWhatTheSwitchCannotServe) {
  struct Case {
    std::vector<const char16_t*> locations;
    const char16_t* scope;
    bool refusedWithOption;
  } cases[] = {
      {{u"DESKTOPALL", u"C:\\Links"}, u"ALL", false},
      {{u"PROGRAMSUSER\\Demo"}, u"USER", false},
      {{u"DESKTOPALL", u"STARTUPUSER"}, u"USER", true},
      {{u"C:\\Links"}, u"", true},
  };
  for (const Case& c : cases) {
    // Every case runs with the option off and on, each on a fresh bench, so no scope carries over.
    for (bool option : {false, true}) {
      fake::Bench bench;
      for (const char16_t* location : c.locations) {
        LinkItem link;
        link.Location = location;
        bench.state.Links.push_back(link);
      }
      bench.state.ShowLinkChangeOption = option;
      int exit = bench.RunToEnd([&] { CheckLinkLocationMix(bench.ctx); });
      EXPECT_EQ(exit, option && c.refusedWithOption ? 2 : -1) << ToUtf8(c.locations[0]) << option;
      EXPECT_EQ(bench.state.LinkScope, c.scope);
    }
  }
}

// The Desktop box is hidden so it never vetoes a link. Every special folder the fake knows is
// created so keyword locations resolve.
class ProcessLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.LogOpen = true;  // no file: the lines stay in the buffer
    s.ProgramName = u"Demo";
    s.ProgramVersion = u" 2.0";
    s.WindowsFolder = u"C:\\Windows";
    s.DesktopCheckVisible = false;
    s.UninstallerTargetPath = u"C:\\Program Files (x86)\\Demo\\Uninstall-Demo.exe";
    s.UninstallFilePath = u"C:\\Program Files (x86)\\Demo\\QELun.dat";
    w.folders.insert(u"C:\\Program Files (x86)\\Demo");
    s.TempFolder = w.environment[u"TEMP"];
    w.folders.insert(s.TempFolder);
    w.AddFile(kTool, "MZ");
    w.AddFile(s.UninstallerTargetPath, "MZ");
    for (const auto& [csidl, folder] : w.specialFolders) w.folders.insert(folder);
  }
  void AddLink(const ustring& line) { s.Links.push_back(*ParseLinkLine(line)); }
  // Fails the test unless RunToEnd returns -1.
  void Process() { ASSERT_EQ(bench.RunToEnd([&] { ProcessLinks(bench.ctx); }), -1); }
  bool Logged(const ustring& line) const { return s.LogBuffer.find(line) != ustring::npos; }
  // Returns null when no shell link was written at that path, so tests assert existence before
  // reading fields.
  const ShellLink* LinkAt(const ustring& file) const {
    auto it = w.shellLinks.find(file);
    return it == w.shellLinks.end() ? nullptr : &it->second;
  }

  fake::Bench bench;
  fake::FakeWindows& w = bench.windows;
  SetupState& s = bench.state;
};

// A subfolder in the location is created and journaled, the working folder is the target's folder,
// and the description is the link name.
TEST_F(ProcessLinksTest, ShortcutCarriesEveryFieldAndIsListedForUninstall) {
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser\\Demo Tools<NAME>Demo Tool<ARGUMENTS>/open \"a b\"<ICON>" +
          kTool + u",1<WINDOWSTATE>MAX");
  AddLink(ustring(kTool) + u"<LOCATION>StartupALL<NAME>Demo at logon");
  Process();
  ustring file = u"C:\\Users\\admin\\Desktop\\Demo Tools\\Demo Tool.lnk";
  const ShellLink* link = LinkAt(file);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, kTool);
  EXPECT_EQ(link->workingFolder, u"C:\\Program Files (x86)\\Demo");
  EXPECT_EQ(link->arguments, u"/open \"a b\"");
  EXPECT_EQ(link->iconFile, kTool);
  EXPECT_EQ(link->iconIndex, 1);
  // 3 is the maximized show command, from WINDOWSTATE MAX.
  EXPECT_EQ(link->showCommand, 3);
  EXPECT_EQ(link->description, u"Demo Tool");
  // Without <ICON> a shortcut shows its target's first icon, normally.
  ustring startup = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Demo at logon.lnk";
  ASSERT_TRUE(LinkAt(startup));
  EXPECT_EQ(LinkAt(startup)->iconFile, kTool);
  EXPECT_EQ(LinkAt(startup)->iconIndex, 0);
  // 5, the normal show command, when no window state is given.
  EXPECT_EQ(LinkAt(startup)->showCommand, 5);

  // Links are listed in creation order. Only the folder the run made is recorded, not folders that
  // already existed.
  EXPECT_EQ(s.Journal.Links(), (std::vector<ustring>{file, startup}));
  EXPECT_EQ(s.Journal.CreatedFolders(), std::vector<ustring>{u"C:\\Users\\admin\\Desktop\\Demo Tools"});
  EXPECT_TRUE(Logged(u" - Folder does not exist so creating it: C:\\Users\\admin\\Desktop\\Demo Tools"));
  EXPECT_TRUE(Logged(u" - Link is for DesktopUser"));
  EXPECT_TRUE(Logged(u" - Link arguments: /open \"a b\""));
  EXPECT_TRUE(Logged(u" - Link created successfully"));
  EXPECT_TRUE(s.PendingNotices.empty());
}

// A lone Programs link goes straight into the Programs folder. Two or more with the same keyword
// share a group named after the program.
TEST_F(ProcessLinksTest, ProgramsLinksShareAGroupOnlyWhenThereAreSeveral) {
  AddLink(ustring(kTool) + u"<LOCATION>ProgramsUser<NAME>Demo");
  AddLink(ustring(kTool) + u"<LOCATION>ProgramsUser<NAME>Demo Help");
  AddLink(ustring(kTool) + u"<LOCATION>ProgramsALL<NAME>Demo for all");
  Process();
  EXPECT_TRUE(LinkAt(ustring(kUserPrograms) + u"\\Demo\\Demo.lnk"));
  EXPECT_TRUE(LinkAt(ustring(kUserPrograms) + u"\\Demo\\Demo Help.lnk"));
  EXPECT_TRUE(LinkAt(ustring(kCommonPrograms) + u"\\Demo for all.lnk"));

  // With several versions side by side the group carries the version.
  s.Links.clear();
  // The group name is ProgramName joined to ProgramVersion, whose leading space gives "Demo 2.0".
  s.AllowMultipleVersions = true;
  AddLink(ustring(kTool) + u"<LOCATION>ProgramsALL<NAME>Demo A");
  AddLink(ustring(kTool) + u"<LOCATION>ProgramsALL<NAME>Demo B");
  Process();
  EXPECT_TRUE(LinkAt(ustring(kCommonPrograms) + u"\\Demo 2.0\\Demo A.lnk"));
}

// User links named Readme and Notes are kept and ours is numbered. A link whose name contains the
// program name is overwritten. Undo restores both cases.
TEST_F(ProcessLinksTest, NameClashes) {
  ustring desktop = u"C:\\Users\\admin\\Desktop";
  w.AddFile(desktop + u"\\Notes.lnk", "user's own");
  w.AddFile(desktop + u"\\Notes (2).lnk", "user's own");
  w.AddFile(desktop + u"\\Demo Tool.lnk", "an older Demo");
  w.AddFile(desktop + u"\\Readme.lnk", "user's own");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Readme");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Notes");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Demo Tool");
  Process();
  // The user's links stay; ours takes the first free number.
  EXPECT_TRUE(LinkAt(desktop + u"\\Readme (2).lnk"));
  EXPECT_EQ(w.FileText(desktop + u"\\Notes.lnk"), "user's own");
  EXPECT_EQ(w.FileText(desktop + u"\\Notes (2).lnk"), "user's own");
  // Notes and Notes (2) are taken, so the search settles on (3), and the description follows the
  // new name.
  ASSERT_TRUE(LinkAt(desktop + u"\\Notes (3).lnk"));
  EXPECT_EQ(LinkAt(desktop + u"\\Notes (3).lnk")->description, u"Notes (3)");
  EXPECT_TRUE(Logged(u" - Link already exists so this one has been renamed to: Notes (3)"));
  // A link whose name holds the product's name is this product's: replaced.
  EXPECT_TRUE(LinkAt(desktop + u"\\Demo Tool.lnk"));
  EXPECT_TRUE(Logged(u" - Link already exists but it contains the program name so it will be overwritten"));
  // Taken back, the run leaves the older link as it found it, and the user's.
  UndoChanges(bench.ctx, s.Journal.Effective(), UndoPurpose::Reversal);
  EXPECT_EQ(w.FileText(desktop + u"\\Demo Tool.lnk"), "an older Demo");
  EXPECT_EQ(w.FileText(desktop + u"\\Notes.lnk"), "user's own");
  EXPECT_FALSE(w.FileExists(desktop + u"\\Notes (3).lnk"));
  // Clearing the journal keeps the next Process from adding to the undone run's entries.
  s.Journal.Clear();

  // Every number taken: no link, an error.
  s.Links.clear();
  s.LogBuffer.clear();
  // Fills every number from 2 to 500, so no free name is left for Notes.
  for (int n = 2; n <= 500; ++n) w.AddFile(desktop + u"\\Notes (" + ToText(n) + u").lnk", "taken");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Notes");
  Process();
  EXPECT_TRUE(Logged(u" - Link cannot be created because a link with the same name already exists"));
  // The failure queues one notice, text 38 of the language table.
  EXPECT_EQ(s.PendingNotices, std::vector<ustring>{LangText(s, 38)});
}

// Targets that start with a web scheme or www become Internet Shortcut files. IconIndex and
// IconFile lines appear only when <ICON> is given.
TEST_F(ProcessLinksTest, WebLinksAreUrlFilesWithIconLinesOnlyWhenGiven) {
  // Code page 0 writes the .url files as single-byte text, so FileText compares plain strings.
  s.DefaultTextCodePage = 0;
  AddLink(u"https://example.com/help<LOCATION>C:\\Users\\admin\\Documents<NAME>Demo Help");
  AddLink(u"WWW.example.com<LOCATION>C:\\Users\\admin\\Documents<NAME>Demo Site<ICON>C:\\Demo\\site.ico,3");
  s.ForceShellUpdate = false;
  Process();
  EXPECT_EQ(w.FileText(u"C:\\Users\\admin\\Documents\\Demo Help.url"),
            "[InternetShortcut]\r\nURL=https://example.com/help\r\n");
  EXPECT_EQ(w.FileText(u"C:\\Users\\admin\\Documents\\Demo Site.url"),
            "[InternetShortcut]\r\nURL=WWW.example.com\r\nIconIndex=3\r\nIconFile=C:\\Demo\\site.ico\r\n");
  // Writing .url files sets ForceShellUpdate again after the test cleared it.
  EXPECT_TRUE(s.ForceShellUpdate);
  EXPECT_EQ(s.Journal.Links().size(), 2u);
}

// <UNINSTALLPROGRAM> as target or icon stands for UninstallerTargetPath. The quoted uninstall data
// file becomes the argument.
TEST_F(ProcessLinksTest, UninstallLinkStartsTheUninstallerWithItsDefinition) {
  AddLink(u"<UNINSTALLPROGRAM><LOCATION>DesktopUser<NAME>Remove Demo<ICON><UNINSTALLPROGRAM><WINDOWSTATE>MIN");
  Process();
  const ShellLink* link = LinkAt(u"C:\\Users\\admin\\Desktop\\Remove Demo.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, s.UninstallerTargetPath);
  EXPECT_EQ(link->arguments, u"\"C:\\Program Files (x86)\\Demo\\QELun.dat\"");
  EXPECT_EQ(link->iconFile, s.UninstallerTargetPath);
  // The test expects the normal show command 5 even though the line asks for MIN.
  EXPECT_EQ(link->showCommand, 5);
  EXPECT_TRUE(Logged(u" - Link item points to the Uninstall program"));
}

// Seven links meet different obstacles. Each failure is logged, one notice is queued for all of
// them, and processing reaches the last link.
TEST_F(ProcessLinksTest, FailuresAreCountedAndTheOtherLinksStillMade) {
  s.UninstallerTargetPath.clear();
  s.DesktopCheckVisible = true;
  s.DesktopCheckValue = false;  // the user cleared the Desktop box
  s.Links.clear();
  AddLink(u"<UNINSTALLPROGRAM><LOCATION>StartupUser<NAME>Remove Demo");
  AddLink(u"C:\\Missing\\gone.exe<LOCATION>StartupUser<NAME>Gone");
  // <FOLDERNOTFOUND> marks a special folder that could not be resolved, and it is logged as such.
  AddLink(ustring(kTool) + u"<LOCATION><FOLDERNOTFOUND>\\Tools<NAME>Nowhere");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Skipped");
  // A full path inside the Desktop answers to the cleared Desktop box, so it is skipped and its
  // folder never made.
  AddLink(ustring(kTool) + u"<LOCATION>C:\\Users\\admin\\Desktop\\Tools<NAME>Skipped too");
  AddLink(ustring(kTool) + u"<LOCATION>C:\\Tools<NAME>Refused");
  AddLink(ustring(kTool) + u"<LOCATION>StartupUser<NAME>Made");
  // The fault fails only CreateShellLink for this one path, with a nonzero code, so the link is
  // refused.
  w.fileFault = [](std::string_view call, const ustring& path) -> uint32_t {
    return call == "CreateShellLink" && path == u"C:\\Tools\\Refused.lnk" ? 5 : 0;
  };
  Process();
  EXPECT_TRUE(Logged(u" - Uninstall support is not enabled so we can't create this link"));
  EXPECT_TRUE(Logged(u" - ERROR: Link path is not valid - link not created"));
  EXPECT_TRUE(Logged(u" - Link not created because the special folder code (i.e. <&Hx> ) location couldn't be "
                     u"located on this computer"));
  EXPECT_TRUE(Logged(u" - Link not created because the user chose not to allow links to this location"));
  EXPECT_TRUE(Logged(u" - ERROR: The link was supposed to be created, but an error occurred and it was not. Full "
                     u"link path: C:\\Tools\\Refused.lnk"));
  EXPECT_TRUE(Logged(u" - An error occurred trying to set one or more links so show message to user and then "
                     u"continue"));
  // Only the last link exists and is listed; a skipped link is no error.
  EXPECT_EQ(w.shellLinks.size(), 1u);
  EXPECT_EQ(s.Journal.Links().size(), 1u);
  EXPECT_EQ(w.folders.count(u"C:\\Users\\admin\\Desktop\\Tools"), 0u);
  EXPECT_EQ(s.PendingNotices, std::vector<ustring>{LangText(s, 38)});

  // A silent run leaves the notice out; the log says it all.
  s.PendingNotices.clear();
  s.Quiet = QuietMode::Silent;
  Process();
  EXPECT_TRUE(s.PendingNotices.empty());
}

// A cleared box vetoes only when visible. Desktop locations answer to the Desktop box. Programs
// locations answer to the Start Menu and Programs boxes. The Start Menu, by keyword or path,
// answers only to its own box, and Startup to none.
TEST_F(ProcessLinksTest, UserChoicesOnlyCountForVisibleBoxes) {
  struct Case {
    const char16_t* location;
    bool desktop, startMenu, programs;  // boxes visible and cleared
    bool made;
  } cases[] = {
      {u"DesktopALL", true, false, false, false},
      {u"ProgramsUser\\Demo", false, true, false, false},
      {u"ProgramsUser\\Demo", false, false, true, false},
      {u"StartMenuUser", false, false, true, true},
      {u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu", false, true, false, false},
      {u"StartupUser", true, true, true, true},
      {u"DesktopALL", false, false, false, true},
  };
  // Each case gets a fresh bench; ProcessLinks is called directly, since only the count of links
  // made is checked.
  for (const Case& c : cases) {
    fake::Bench b;
    for (const auto& [csidl, folder] : b.windows.specialFolders) b.windows.folders.insert(folder);
    b.windows.AddFile(kTool, "MZ");
    b.state.ProgramName = u"Demo";
    b.state.DesktopCheckVisible = c.desktop;
    b.state.DesktopCheckValue = false;
    b.state.StartMenuCheckVisible = c.startMenu;
    b.state.StartMenuCheckValue = false;
    b.state.ProgramsCheckVisible = c.programs;
    b.state.ProgramsCheckValue = false;
    b.state.Links = {*ParseLinkLine(ustring(kTool) + u"<LOCATION>" + c.location + u"<NAME>Tool")};
    ProcessLinks(b.ctx);
    EXPECT_EQ(b.windows.shellLinks.size(), c.made ? 1u : 0u) << ToUtf8(c.location);
  }
}

// With ImpersonateUser, keyword folders come from the fake's per-user table, where 0x00 is the
// desktop. Impersonation has ended by the time ProcessLinks returns.
TEST_F(ProcessLinksTest, KeywordFoldersAreTheLoggedOnUsersWhenInstallingForHim) {
  s.ImpersonateUser = true;
  w.userSpecialFolders[0x00] = u"C:\\Users\\standard\\Desktop";
  w.folders.insert(u"C:\\Users\\standard\\Desktop");
  AddLink(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Demo");
  Process();
  EXPECT_TRUE(LinkAt(u"C:\\Users\\standard\\Desktop\\Demo.lnk"));
  EXPECT_FALSE(w.impersonating);
  EXPECT_TRUE(Logged(u" - Starting Impersonation"));
  EXPECT_TRUE(Logged(u" - Ending Impersonation"));
}

// Windows whose shell fails in an unexpected way.
class BrokenShell : public fake::FakeWindows {
 public:
  // Each special-folder lookup throws, standing for an unexpected shell error rather than a
  // reported failure.
  ustring GetSpecialFolder(int) override { throw std::runtime_error("shell gone"); }
};

// ProcessLinks catches the exception. It logs a major error with its text, stops processing links
// and queues notice 39, and the run still reaches its end.
TEST(ProcessLinksFailure, UnexpectedErrorSuspendsTheLinksAndTheInstallGoesOn) {
  BrokenShell windows;
  fake::FakeUi ui;
  Platform os = windows.platform();
  SetupUi setupUi = ui.ui();
  SetupState state;
  // Built by hand rather than through a Bench, so that the throwing subclass backs the platform.
  UiContext ctx{{state, os}, setupUi};
  state.LogOpen = true;
  windows.AddFile(kTool, "MZ");
  state.Links = {*ParseLinkLine(ustring(kTool) + u"<LOCATION>DesktopUser<NAME>Demo")};
  EXPECT_EQ(test::RunToEnd([&] { ProcessLinks(ctx); }), -1);
  EXPECT_NE(state.LogBuffer.find(u"**MAJOR LINK ERROR ENCOUNTERED!**"), ustring::npos);
  EXPECT_NE(state.LogBuffer.find(u"ERROR DESCRIPTION: shell gone"), ustring::npos);
  EXPECT_NE(state.LogBuffer.find(u" - Link processing suspended - Installation will now continue."), ustring::npos);
  EXPECT_EQ(state.PendingNotices, std::vector<ustring>{LangText(state, 39)});
}

// A patch gets an uninstall link only when the patched program's all-users group exists. The group
// is named by FoundVersionText, and the link goes into its Installed Updates subfolder.
TEST_F(ProcessLinksTest, PatchUninstallLinkGoesIntoThePatchedProgramsGroup) {
  s.InstallType = s.DefinedInstallType = u"Patch";
  s.FoundVersionText = u"Demo 1.0";
  s.ProgramName = u"Demo Patch";
  // No group of the patched program: no link.
  AddPatchUninstallLink(bench.ctx);
  EXPECT_TRUE(s.Links.empty());

  w.folders.insert(ustring(kCommonPrograms) + u"\\Demo 1.0");
  AddPatchUninstallLink(bench.ctx);
  ASSERT_EQ(s.Links.size(), 1u);
  EXPECT_EQ(s.Links[0].Location, u"ProgramsALL");
  // The name is a fixed prefix, ProgramName and the fixture's version " 2.0".
  EXPECT_EQ(s.Links[0].Name, u"Uninstall Update - Demo Patch 2.0");
  Process();
  const ShellLink* link =
      LinkAt(ustring(kCommonPrograms) + u"\\Demo 1.0\\Installed Updates\\Uninstall Update - Demo Patch 2.0.lnk");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, s.UninstallerTargetPath);

  s.Links.clear();
  // PatchNoUninstallLink suppresses the link even though the group now exists.
  s.PatchNoUninstallLink = true;
  AddPatchUninstallLink(bench.ctx);
  EXPECT_TRUE(s.Links.empty());
}

}  // namespace
}  // namespace qel
