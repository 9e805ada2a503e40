/*
 * Tests ParseInstallSection, which turns each "source <TO> target" line of the INSTALL section
 * into an InstallItem in SetupState.InstallItems. OVERWRITE: and ERRORGENERATE: lines set modes
 * for the items after them, tags and <FLAGS> set per-item fields, and definition errors end Setup
 * with exit code 2. Parse wraps the lines in a fixed frame and starts at index 3, the first line
 * after <INSTALL>; CanInstallAsNonAdmin then judges the parsed targets.
 */
#include "definition/install_lines.h"

#include <gtest/gtest.h>

#include "control/install_mode.h"
#include "fakes/fake_windows.h"
#include "run_to_end.h"

namespace qel {
namespace {

using test::RunToEnd;

// The exact refusal texts the error cases must carry.
constexpr char16_t kMissingValues[] =
    u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";
constexpr char16_t kSystemWildcard[] =
    u"QELset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
    u"You must list any System files one by one.";

class InstallLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative sources are joined to SetupFolderTrimmed; SystemFolder is what wildcard targets are
    // compared with.
    s.SetupFolderTrimmed = u"C:\\Dist";
    s.SystemFolder = u"C:\\Windows\\system32";
  }

  // Parses `lines` as the whole INSTALL section; the exit code when Setup ends, else -1.
  int Parse(const std::vector<ustring>& lines) {
    // Indexes 0 to 2 are the frame, so the INSTALL lines start at 3; the end passed is the vector
    // size, one past </INSTALL>.
    s.DefinitionLines = {u"<PROGRAMINFO>", u"</PROGRAMINFO>", u"<INSTALL>"};
    s.DefinitionLines.insert(s.DefinitionLines.end(), lines.begin(), lines.end());
    s.DefinitionLines.push_back(u"</INSTALL>");
    return b.RunToEnd([&] { ParseInstallSection(b.ctx, 3, int(s.DefinitionLines.size())); });
  }

  // at() throws rather than reading past the end when no item was made.
  const InstallItem& Only() {
    EXPECT_EQ(s.InstallItems.size(), 1u);
    return s.InstallItems.at(0);
  }

  fake::Bench b;
  SetupState& s = b.state;
};

// A leading backslash in the source is absorbed; a target folder gets the source file name or
// pattern appended, a target with its own name or pattern is kept, <RECURSIVE> stays only in the
// source, and tags and <FLAGS> are cut from the target.
TEST_F(InstallLinesTest, SourceAndTargetPaths) {
  struct Case {
    const char16_t *line, *source, *target;
  } cases[] = {
      {u"app.exe <TO> <PROGRAMFOLDER>", u"C:\\Dist\\app.exe", u"<PROGRAMFOLDER>\\app.exe"},
      {u"  bin\\tool.dll   <to>   <PROGRAMFOLDER>  ", u"C:\\Dist\\bin\\tool.dll", u"<PROGRAMFOLDER>\\tool.dll"},
      {u"\\bin\\tool.dll <TO> <PROGRAMFOLDER>\\lib\\renamed.dll", u"C:\\Dist\\bin\\tool.dll",
       u"<PROGRAMFOLDER>\\lib\\renamed.dll"},
      {u"docs\\*.txt <TO> <PROGRAMFOLDER>\\Docs", u"C:\\Dist\\docs\\*.txt", u"<PROGRAMFOLDER>\\Docs\\*.txt"},
      {u"docs\\*.txt <TO> <PROGRAMFOLDER>\\Docs\\", u"C:\\Dist\\docs\\*.txt", u"<PROGRAMFOLDER>\\Docs\\*.txt"},
      {u"docs\\*.txt <TO> <PROGRAMFOLDER>\\Docs\\*.doc", u"C:\\Dist\\docs\\*.txt", u"<PROGRAMFOLDER>\\Docs\\*.doc"},
      {u"data\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\Data", u"C:\\Dist\\data\\*.*<RECURSIVE>",
       u"<PROGRAMFOLDER>\\Data\\*.*"},
      {u"a.txt <TO> D:\\Shared\\a.txt", u"C:\\Dist\\a.txt", u"D:\\Shared\\a.txt"},
      {u"a.dll <TO> <PROGRAMFOLDER>\\a.dll <NOREG>", u"C:\\Dist\\a.dll", u"<PROGRAMFOLDER>\\a.dll"},
      {u"a.dll <TO> <PROGRAMFOLDER> <FLAGS>overwrite", u"C:\\Dist\\a.dll", u"<PROGRAMFOLDER>\\a.dll"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse({c.line}), -1) << ToUtf8(c.line);
    EXPECT_EQ(Only().SourcePath, c.source) << ToUtf8(c.line);
    EXPECT_EQ(Only().TargetPath, c.target) << ToUtf8(c.line);
  }
}

// Defaults are overwrite 0, error mode 1, register 0, no upgrade 0, attributes -1 and access 0;
// register modes are 1 for <NOREG>, 2 for 32, 3 for 64 and 4 for plain register, and the last
// register flag wins. Attribute bits add up, readonly 1 and hidden 2 giving 3, attribnormal resets
// them to 0; flags split on commas without trimming each item, and unknown ones are ignored.
TEST_F(InstallLinesTest, TagsAndFlags) {
  struct Case {
    const char16_t* tail;  // after "a.dll <TO> <PROGRAMFOLDER>\a.dll "
    int overwrite, errorMode, registerMode, noUpgrade, attributes, accessBits;
  } cases[] = {
      {u"", 0, 1, 0, 0, -1, 0},
      {u"<NOREG>", 0, 1, 1, 0, -1, 0},
      {u"<REG32>", 0, 1, 2, 0, -1, 0},
      {u"<reg64>", 0, 1, 3, 0, -1, 0},
      {u"<NOUPGRADE>", 0, 1, 0, 1, -1, 0},
      {u"<FLAGS>overwrite,attribreadonly,attribhidden", 1, 1, 0, 0, 3, 0},
      {u"<FLAGS>attribreadonly,attribreadonly", 0, 1, 0, 0, 1, 0},
      {u"<FLAGS>attribreadonly,attribnormal", 0, 1, 0, 0, 0, 0},
      {u"<FLAGS>errorignore", 0, 0, 0, 0, -1, 0},
      {u"<FLAGS>overwrite, errorignore", 1, 1, 0, 0, -1, 0},  // " errorignore" is no flag
      {u"<FLAGS> Register32 ", 0, 1, 2, 0, -1, 0},          // the flags text is trimmed
      {u"<FLAGS>register,acc64,noupgrade,bogus", 0, 1, 4, 1, -1, 64},
      {u"<FLAGS>registernone,acc32", 0, 1, 1, 0, -1, 32},
      {u"<FLAGS>register64,register", 0, 1, 4, 0, -1, 0},
      {u"<NOUPGRADE> <FLAGS>overwrite", 0, 1, 0, 1, -1, 0},  // the flags are cut with the tag
      {u"<FLAGS>overwrite <NOREG>", 1, 1, 1, 0, -1, 0},      // a tag examined earlier survives
  };
  for (const Case& c : cases) {
    // Every case shares this prefix; the tail alone changes.
    ustring line = u"a.dll <TO> <PROGRAMFOLDER>\\a.dll " + ustring(c.tail);
    ASSERT_EQ(Parse({line}), -1) << ToUtf8(line);
    const InstallItem& item = Only();
    EXPECT_EQ(item.TargetPath, u"<PROGRAMFOLDER>\\a.dll") << ToUtf8(line);
    EXPECT_EQ(item.OverwriteMode, c.overwrite) << ToUtf8(line);
    EXPECT_EQ(item.SourceErrorMode, c.errorMode) << ToUtf8(line);
    EXPECT_EQ(item.TargetErrorMode, c.errorMode) << ToUtf8(line);
    EXPECT_EQ(item.RegisterMode, c.registerMode) << ToUtf8(line);
    EXPECT_EQ(item.NoUpgrade, c.noUpgrade) << ToUtf8(line);
    EXPECT_EQ(item.Attributes, c.attributes) << ToUtf8(line);
    EXPECT_EQ(item.AccessBits, c.accessBits) << ToUtf8(line);
  }
}

TEST_F(InstallLinesTest, ModeLinesApplyToTheItemsAfterThem) {
  // Trace: a gets 0/1; after OVERWRITE:1 and "ERRORGENERATE: 0" (space after the colon accepted) b
  // and c get 1/0; lowercase overwrite:0 resets only overwrite, so d gets 0/0.
  ASSERT_EQ(Parse({u"a <TO> <PROGRAMFOLDER>", u"OVERWRITE:1", u"ERRORGENERATE: 0", u"b <TO> <PROGRAMFOLDER>",
                   u"c <TO> <PROGRAMFOLDER>", u"overwrite:0", u"d <TO> <PROGRAMFOLDER>"}),
            -1);
  ASSERT_EQ(s.InstallItems.size(), 4u);
  int overwrite[] = {0, 1, 1, 0}, errors[] = {1, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.InstallItems[i].OverwriteMode, overwrite[i]) << i;
    EXPECT_EQ(s.InstallItems[i].SourceErrorMode, errors[i]) << i;
  }
}

TEST_F(InstallLinesTest, NoErrorFileSwitchIgnoresErrorsOfEveryItem) {
  // /noerrorfile overrides ERRORGENERATE:1 for the source and target error modes of each item.
  s.CommandLine = u"/SILENT /noerrorfile";
  ASSERT_EQ(Parse({u"ERRORGENERATE:1", u"a <TO> <PROGRAMFOLDER>", u"b <TO> <PROGRAMFOLDER>"}), -1);
  for (const InstallItem& item : s.InstallItems) {
    EXPECT_EQ(item.SourceErrorMode, 0);
    EXPECT_EQ(item.TargetErrorMode, 0);
  }
}

TEST_F(InstallLinesTest, UninstallerSlotIsReservedBeforeTheFirstItem) {
  s.UninstallerFileName = u"Uninstall-ToolBox.exe";
  // The slot at position 0 keeps the defaults, ignoring the OVERWRITE and ERRORGENERATE lines
  // before the first item, while UninstallerItemIndex becomes 1.
  ASSERT_EQ(Parse({u"", u"OVERWRITE:1", u"ERRORGENERATE:0", u"a <TO> <PROGRAMFOLDER>"}), -1);
  ASSERT_EQ(s.InstallItems.size(), 2u);
  EXPECT_EQ(s.UninstallerItemIndex, 1);
  const InstallItem& slot = s.InstallItems[0];
  EXPECT_EQ(slot.SourcePath, u"");
  EXPECT_EQ(slot.TargetPath, u"");
  EXPECT_EQ(slot.SourceErrorMode, 1);
  EXPECT_EQ(slot.OverwriteMode, 0);
  EXPECT_EQ(slot.Attributes, -1);
  EXPECT_EQ(s.InstallItems[1].TargetPath, u"<PROGRAMFOLDER>\\a");

  s.UninstallerFileName.clear();
  // Without an uninstaller name there is no slot and the index is 0.
  ASSERT_EQ(Parse({u"a <TO> <PROGRAMFOLDER>"}), -1);
  EXPECT_EQ(s.UninstallerItemIndex, 0);
  EXPECT_EQ(s.InstallItems.size(), 1u);
}

TEST_F(InstallLinesTest, InternetUpdaterLinesAreLeftToTheInstallation) {
  // The updater line and a line without <TO> make no item, so only "a" is stored.
  ASSERT_EQ(Parse({u"QELInternetUpdater.exe <TO> <PROGRAMFOLDER>", u"a <TO> <PROGRAMFOLDER>", u"no target here"}), -1);
  EXPECT_EQ(Only().SourcePath, u"C:\\Dist\\a");
}

// A wildcard into the system folder is refused in any spelling: other case, . and .. segments,
// doubled or forward slashes, a trailing backslash, the 32- and 64-bit placeholders, or a
// subfolder. Missing values covers no items, only non-item lines, only the updater line in any
// case, or an out-of-range OVERWRITE.
TEST_F(InstallLinesTest, DefinitionErrorsAreRefusedWithExitCode2) {
  struct Case {
    std::vector<ustring> lines;
    const char16_t* message;
  } cases[] = {
      {{u"lib\\*.dll <TO> c:\\windows\\SYSTEM32"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> <SystemFolder32Bit>"}, kSystemWildcard},
      {{u"a <TO> <PROGRAMFOLDER>", u"lib\\*.* <TO> <SYSTEMFOLDER64BIT>\\sub"}, kSystemWildcard},
      // Other spellings of the system folder are the system folder.
      {{u"lib\\*.dll <TO> C:\\Windows\\.\\System32"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> C:\\Windows\\\\System32\\sub"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> C:\\Windows\\Temp\\..\\System32"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> C:\\Program Files\\..\\Windows\\.\\\\system32\\ <FLAGS>overwrite"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> C:/Windows/System32"}, kSystemWildcard},
      {{u"lib\\*.dll <TO> C:\\Windows\\SysWOW64\\..\\System32\\."}, kSystemWildcard},
      {{}, kMissingValues},
      {{u"just text", u"OVERWRITE:1"}, kMissingValues},
      {{u"QELINTERNETUPDATER.EXE <TO> <PROGRAMFOLDER>"}, kMissingValues},
      {{u"OVERWRITE:99999", u"a <TO> <PROGRAMFOLDER>"}, kMissingValues},
  };
  for (const Case& c : cases) {
    // A fresh Bench with the frame cut to <INSTALL> alone, so parsing starts at index 1.
    fake::Bench bench;
    bench.state.SystemFolder = u"C:\\Windows\\system32";
    bench.state.DefinitionLines = {u"<INSTALL>"};
    for (const ustring& line : c.lines) bench.state.DefinitionLines.push_back(line);
    bench.state.DefinitionLines.push_back(u"</INSTALL>");
    int end = int(bench.state.DefinitionLines.size());
    std::optional<Refusal> refusal = test::RefusalOf([&] { ParseInstallSection(bench.ctx, 1, end); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->exitCode, 2);
    EXPECT_EQ(refusal->message, c.message);
  }
}

// One file at a time may go into the system folder, and the target is stored as written, not
// normalized.
TEST_F(InstallLinesTest, SingleSystemFilesAreAllowed) {
  EXPECT_EQ(Parse({u"lib\\x.dll <TO> C:\\Windows\\system32\\x.dll", u"y.dll <TO> <SYSTEMFOLDER32BIT>",
                   u"lib\\z.dll <TO> C:\\Windows\\.\\system32\\z.dll"}),
            -1);
  ASSERT_EQ(s.InstallItems.size(), 3u);
  EXPECT_EQ(s.InstallItems[0].TargetPath, u"C:\\Windows\\system32\\x.dll");
  EXPECT_EQ(s.InstallItems[1].TargetPath, u"<SYSTEMFOLDER32BIT>\\y.dll");
  EXPECT_EQ(s.InstallItems[2].TargetPath, u"C:\\Windows\\.\\system32\\z.dll");  // kept as written
}

TEST_F(InstallLinesTest, WildcardLinesBesideTheSystemFolderAreAllowed) {
  // System, Temp and SysWOW64 reached through .. are not the system folder, so wildcards into them
  // pass.
  EXPECT_EQ(Parse({u"lib\\*.dll <TO> C:\\Windows\\System", u"lib\\*.dll <TO> C:\\Windows\\.\\Temp",
                   u"lib\\*.dll <TO> C:\\Windows\\Temp\\..\\SysWOW64"}),
            -1);
  EXPECT_EQ(s.InstallItems.size(), 3u);
}

// After parsing, a target in the program folder or in a writable existing folder still allows a
// non-admin install; a target in a read-only folder does not.
TEST_F(InstallLinesTest, TargetsOutsideTheProgramFolderDecideACurrentUserInstall) {
  fake::FakeWindows& w = b.windows;
  s.ProgramFilesFolder = u"C:\\Program Files (x86)";
  s.LocalAppDataFolder = u"C:\\Users\\admin\\AppData\\Local";
  w.folders.insert(u"D:\\Shared");
  w.folders.insert(u"D:\\Locked");
  w.readOnlyFolders.insert(u"D:\\Locked");
  struct Case {
    const char16_t* target;
    bool feasible;
  } cases[] = {
      {u"<PROGRAMFOLDER>\\a", true},
      {u"D:\\Shared\\a", true},
      {u"D:\\Locked\\a", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse({u"a <TO> " + ustring(c.target)}), -1);
    EXPECT_EQ(CanInstallAsNonAdmin(b.ctx), c.feasible) << ToUtf8(c.target);
  }
}

}  // namespace
}  // namespace qel
