#include "install/uninstall/uninstall_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_windows.h"
#include "install/uninstall/uninstall_sections.h"
#include "run_to_end.h"

namespace qel {
namespace {

class UninstallDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 2.1";
    s.InstallFolder = u"C:\\Program Files\\Tool Box";
    s.UninstallerFileName = u"Uninstall-ToolBox.exe";
    s.UninstallerTargetPath = s.InstallFolder + u"\\Uninstall-ToolBox.exe";
    s.ScopeRootKey = RootKey::LocalMachine;
    w.folders.insert(u"C:\\Program Files");
    w.folders.insert(s.InstallFolder);
  }
  std::vector<ustring> Lines() { return UninstallFileLines(bench.ctx); }
  // The lines between `open` and `close`.
  std::vector<ustring> Section(const ustring& open, const ustring& close) {
    std::vector<ustring> lines = Lines(), inside;
    auto from = std::find(lines.begin(), lines.end(), open), to = std::find(lines.begin(), lines.end(), close);
    if (from != lines.end() && to != lines.end()) inside.assign(from + 1, to);
    return inside;
  }
  std::optional<RegistryValue> EntryValue(const ustring& name) {
    return w.QueryValue(RootKey::LocalMachine, UninstallEntryKey(s), name, RegistryView::Bits32);
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// Each product in a shared folder gets its own file; none is written over.
TEST_F(UninstallDataTest, TheFirstFreeNameIsTaken) {
  ASSERT_TRUE(GetUninstallFilePath(bench.ctx));
  EXPECT_EQ(s.UninstallFilePath, s.InstallFolder + u"\\QELun.dat");
  EXPECT_EQ(s.UninstallFileNumber, 0);
  w.AddFile(s.InstallFolder + u"\\QELun.dat", "other");
  w.AddFile(s.InstallFolder + u"\\QELun1.dat", "other");
  ASSERT_TRUE(GetUninstallFilePath(bench.ctx));
  EXPECT_EQ(s.UninstallFilePath, s.InstallFolder + u"\\QELun2.dat");
  EXPECT_EQ(s.UninstallFileNumber, 2);
}

// The comment box keeps its width for long names, and an empty version
// leaves VERSION: empty and the entry named by NAME alone.
TEST_F(UninstallDataTest, TheCommentBoxAndTheProgramInfo) {
  s.ProgramName = ustring(70, u'N');
  s.ProgramVersion.clear();
  std::vector<ustring> lines = Lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], ustring(64, u'*'));
  EXPECT_EQ(lines[1].size(), 64u);
  EXPECT_EQ(lines[2], u"*For " + s.ProgramName + u" *");
  EXPECT_TRUE(lines[3].starts_with(u"*(Created with QEL Setup 8.2 - ")) << ToUtf8(lines[3]);
  EXPECT_EQ(lines[5], u"");
  s.ProgramName = u"Tool Box";
  EXPECT_EQ(Lines()[2], u"*For Tool Box" + ustring(50, u' ') + u"*");
  std::vector<ustring> info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
  EXPECT_EQ(info[0], u"NAME:Tool Box");
  EXPECT_EQ(info[1], u"VERSION:");
  EXPECT_EQ(UninstallEntryKey(s), u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Tool Box");
  EXPECT_EQ(Lines().back(), u"*****END OF UNINSTALL DEFINITION FILE FOR Tool Box*****");
}

// Installed files last first, the uninstaller, the author's extra files and
// the kept log; kept files are left out (and logged); the folders Setup
// made follow the flag line, last made first.
// ADMINREQ: says whether uninstalling needs an administrator: when Setup ran
// as one, or as one treated as a standard user who installed below Program
// Files.
TEST_F(UninstallDataTest, AdministratorRequirement) {
  struct Case {
    bool admin, treatedAsUser;
    const char16_t* base;
    const char16_t* line;
  } cases[] = {
      {true, false, u"C:\\Program Files", u"ADMINREQ:1"},
      {false, false, u"C:\\Users\\u\\AppData\\Local", u"ADMINREQ:0"},
      {false, true, u"C:\\Program Files\\", u"ADMINREQ:1"},
      {false, true, u"C:\\Users\\u\\AppData\\Local", u"ADMINREQ:0"},
  };
  s.ProgramFilesFolder = u"C:\\Program Files";
  for (const Case& c : cases) {
    s.IsAdmin = c.admin;
    s.AdminTreatedAsNonAdmin = c.treatedAsUser;
    s.BaseFolder = c.base;
    std::vector<ustring> info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
    EXPECT_NE(std::find(info.begin(), info.end(), ustring(c.line)), info.end()) << ToUtf8(c.line) << ToUtf8(c.base);
  }
}

TEST_F(UninstallDataTest, TheFilesToRemove) {
  s.LogOpen = true;
  s.Journal.RecordCreatedFolders({s.InstallFolder, s.InstallFolder + u"\\bin", s.InstallFolder + u"\\bin\\x"});
  s.InstallFolderCreatedBySetup = true;
  s.Journal.Record({ChangeKind::InstalledFile, s.InstallFolder + u"\\bin\\a.exe"});
  s.Journal.Record({ChangeKind::InstalledFile, s.InstallFolder + u"\\settings.ini"});
  Change dll{ChangeKind::InstalledFile, u"C:\\Shared\\lib.dll"};
  dll.marked = dll.register_ = true;
  s.Journal.Record(dll);
  s.ExtraUninstallFiles = {s.InstallFolder + u"\\cache.db"};
  s.KeptFiles = {s.InstallFolder + u"\\SETTINGS.INI "};
  EXPECT_EQ(Section(u"<UNINSTALLFILES>", u"</UNINSTALLFILES>"),
            (std::vector<ustring>{u"C:\\Shared\\lib.dll<32BIT><YESREG>", s.InstallFolder + u"\\bin\\a.exe",
                                  s.UninstallerTargetPath, s.InstallFolder + u"\\cache.db",
                                  s.InstallFolder + u"\\QELLastInstallLog.txt", u"--SETUPCREATEDFOLDERSFLAG--",
                                  s.InstallFolder + u"\\bin\\x", s.InstallFolder + u"\\bin"}));
  EXPECT_NE(s.LogBuffer.find(u"will not be added to be uninstalled: " + s.InstallFolder + u"\\settings.ini"),
            ustring::npos);
  std::vector<ustring> info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
  EXPECT_NE(std::find(info.begin(), info.end(), u"REMPROGFOLDER:1"), info.end());
}

// An upgrade into the folder of the version it removed owns the folder, and
// says so; into another folder it does not.
TEST_F(UninstallDataTest, AnUpgradeIntoTheEarlierFolderOwnsIt) {
  s.DefinedInstallType = u"ApplicationWithUpgradeSupport";
  s.InstallType = u"Patch";
  for (bool same : {true, false}) {
    s.FoundVersionFolder = same ? s.InstallFolder + u"\\" : u"C:\\Program Files\\Other";
    std::vector<ustring> info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
    auto has = [&](const char16_t* line) { return std::find(info.begin(), info.end(), line) != info.end(); };
    EXPECT_EQ(has(u"REMPROGFOLDER:1"), same);
    EXPECT_EQ(has(u"OLDREMOVEDSAMEFOLDER:1"), same);
  }
}

// The Office versions given first-run values come before the folder, for
// an upgrade to add them again; none, no line.
TEST_F(UninstallDataTest, OfficeFirstRunVersions) {
  std::vector<ustring> info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
  EXPECT_TRUE(std::none_of(info.begin(), info.end(),
                           [](const ustring& l) { return l.starts_with(u"ACCESSOFFICEFIRSTRUNADDED:"); }));
  s.OfficeFirstRunAdded = u"14.0,16.0,";
  info = Section(u"<PROGRAMINFO>", u"</PROGRAMINFO>");
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(info[info.size() - 2], u"ACCESSOFFICEFIRSTRUNADDED:14.0,16.0,");
  EXPECT_TRUE(info.back().starts_with(u"INSTALLEDPATH:"));
}

// The entry's values, with both paths of the uninstall command quoted and
// a quiet form for deployment tools; its removal line is recorded.
TEST_F(UninstallDataTest, TheInstalledProgramsEntry) {
  s.UninstallFilePath = s.InstallFolder + u"\\QELun.dat";
  s.PublisherUrl = u"example.org";  // not a web address
  s.SupportUrl = u"https://help.example.org";
  s.ArpIcon = u"%ProgramFiles%\\Tool Box\\tool.ico";
  w.AddFile(s.InstallFolder + u"\\big.bin", std::string(3000, 'x'));
  s.Journal.Record({ChangeKind::InstalledFile, s.InstallFolder + u"\\big.bin"});
  WriteUninstallInfoFile(bench.ctx);
  PutUninstallInfo(bench.ctx);
  const ustring command = u"\"" + s.UninstallerTargetPath + u"\" \"" + s.UninstallFilePath + u"\"";
  EXPECT_EQ(EntryValue(u"DisplayName")->text, u"Tool Box 2.1");
  EXPECT_EQ(EntryValue(u"DisplayVersion")->text, u"2.1");
  EXPECT_EQ(EntryValue(u"UninstallString")->text, command);
  EXPECT_EQ(EntryValue(u"QuietUninstallString")->text, command + u" /AUTO");
  EXPECT_EQ(EntryValue(u"DisplayIcon")->type, RegistryValue::Type::ExpandString);
  EXPECT_FALSE(EntryValue(u"URLInfoAbout"));
  EXPECT_EQ(EntryValue(u"HelpLink")->text, u"https://help.example.org");
  EXPECT_EQ(EntryValue(u"EstimatedSize")->number, 3u);
  EXPECT_EQ(EntryValue(u"InstallLocation")->text, s.InstallFolder + u"\\");
  // The entry's values are undone only by a reversal; the uninstaller removes the whole entry.
  EXPECT_EQ(s.Journal.RegistryUndoLines(),
            std::vector<ustring>{u"DELETEKEY:HKEY_LOCAL_MACHINE\\" + UninstallEntryKey(s)});
}

// More than ten KEEP: lines, or a wildcard in one, refuses the definition.
TEST_F(UninstallDataTest, KeepLinesAreLimited) {
  auto parse = [&](const std::vector<ustring>& body) {
    s.DefinitionLines = {u"<UNINSTALLFILES>"};
    s.DefinitionLines.insert(s.DefinitionLines.end(), body.begin(), body.end());
    s.DefinitionLines.push_back(u"</UNINSTALLFILES>");
    return bench.RunToEnd([&] { ParseUninstallFilesSection(bench.ctx, 1, int(s.DefinitionLines.size())); });
  };
  EXPECT_EQ(parse({u"keep: C:\\a.txt", u" C:\\extra.txt ", u""}), -1);
  EXPECT_EQ(s.KeptFiles, std::vector<ustring>{u"C:\\a.txt"});
  EXPECT_EQ(s.ExtraUninstallFiles, std::vector<ustring>{u"C:\\extra.txt"});
  EXPECT_EQ(parse({u"KEEP:C:\\*.txt"}), 2);
  EXPECT_EQ(parse(std::vector<ustring>(11, u"KEEP:C:\\a.txt")), 2);
  EXPECT_EQ(parse(std::vector<ustring>(10, u"KEEP:C:\\a.txt")), -1);
}

}  // namespace
}  // namespace qel
