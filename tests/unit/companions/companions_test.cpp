/*
 * These tests cover the helpers that name, stage and place Setup's companion programs and build
 * the command lines they are started with. The fixture's Bench holds the state s and the fake
 * Windows layer w, and SetUp gives fixed own-exe, temp and system folders. Each test seeds w with
 * resources, files or a run hook, calls through bench.ctx, then inspects the files, runs and state
 * fields left behind. Copying s into a second Bench repeats the same settings against an empty
 * Windows layer.
 */
#include "companions/companions.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;

class CompanionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.OwnExeFolder = u"C:\\Dist";
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.SystemFolder = u"C:\\Windows\\system32";
  }
  Bench bench;
  // s and w are references into bench, so they must be declared after it: members are initialised
  // in declaration order.
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// The NUL row is built with an explicit length of 12 so the embedded NUL and the characters after
// it are really part of the input. UninstallerFileName wraps the compact name as
// "Uninstall-<name>.exe".
TEST_F(CompanionsTest, CompactNameDropsBlanksPunctuationAndBrackets) {
  struct Case {
    ustring name, compact;
  } cases[] = {
      {u" My Tool (v2.1) [beta]!@#$%^&*;:,?/\\'+~`\"<>{}x", u"MyToolv21betax"},
      {u"Tool Box", u"ToolBox"},
      {u"Café Über", u"CaféÜber"},
      // What Windows refuses in a file name goes too: the bar and the
      // control characters, a tab or a line break among them.
      {u"Pipe|Box", u"PipeBox"},
      {u"Tab\tName", u"TabName"},
      {u"Two\r\nLines", u"TwoLines"},
      {ustring(u"Nul\0Inside\x1F\x01", 12), u"NulInside"},
      // Everything else stays, also what merely looks unusual.
      {u"A-B_C=D\x7F\u00A0\u2014E", u"A-B_C=D\x7F\u00A0\u2014E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(MakeCompactName(c.name), c.compact);
  }
  EXPECT_EQ(UninstallerFileName(MakeCompactName(u"Tool Box")), u"Uninstall-ToolBox.exe");
  EXPECT_EQ(UninstallerFileName(MakeCompactName(u"Pipe|Box\t")), u"Uninstall-PipeBox.exe");
}

// The compact name goes into the names of the install log and the
// uninstaller, so no character Windows forbids in a file name may remain.
TEST_F(CompanionsTest, CompactNameKeepsNoCharacterForbiddenInFileNames) {
  // The set tried is the nine reserved punctuation characters plus every code unit below 0x20.
  // Each one is placed between A and B and must disappear.
  ustring forbidden = u"\\/:*?\"<>|";
  for (char16_t c = 0; c < 0x20; ++c) forbidden += c;
  for (char16_t c : forbidden) {
    ustring name = u"A";
    name += c;
    name += u"B";
    EXPECT_EQ(MakeCompactName(name), u"AB") << "character " << int(c);
  }
}

// The staged copy goes into a fresh "QELTF1-" folder inside temp, not onto the fixed temp name
// where the planted file waits. That folder becomes CleanupFolderAtExit.
TEST_F(CompanionsTest, UninstallerIsStagedAsANewFileInSetupsOwnTempFolder) {
  w.resources[{10, u"5"}] = {'M', 'Z', 1};
  // A file someone left at a predictable name is not what gets installed.
  w.AddFile(s.TempFolder + u"\\S-Uninstall-Tool.exe", "planted");
  ustring staged = StageUninstaller(bench.ctx, u"Uninstall-Tool.exe");
  ASSERT_TRUE(staged.starts_with(s.TempFolder + u"\\QELTF1-")) << ToUtf8(staged);
  EXPECT_TRUE(staged.ends_with(u"\\S-Uninstall-Tool.exe"));
  EXPECT_EQ(w.FileText(staged), std::string("MZ\x01"));
  EXPECT_EQ(s.CleanupFolderAtExit + u"\\S-Uninstall-Tool.exe", staged) << "removed with Setup's folder at the end";

  // A write that fails is a failure, whatever exists afterwards.
  w.fileFault = [](std::string_view call, const ustring&) -> uint32_t { return call == "WriteFile" ? 112 : 0; };
  EXPECT_EQ(StageUninstaller(bench.ctx, u"Uninstall-Tool.exe"), u"");
  w.fileFault = nullptr;

  fake::Bench none;
  none.state = s;
  EXPECT_EQ(StageUninstaller(none.ctx, u"Uninstall-Tool.exe"), u"") << "no resource";
}

// Files beside Setup are used only when CarriesDefinition is false. A packed Setup takes the
// carried resource, leaves UpdateModulePath empty, starts no helper, and notes each ignored
// companion in order. AnimationOff and StartupNotes are reset each round because the previous
// round may have changed them.
TEST_F(CompanionsTest, OnlyAnUnpackedSetupTakesCompanionProgramsFromBesideIt) {
  w.resources[{10, u"5"}] = {'M', 'Z', 1};
  w.AddFile(u"C:\\Dist\\QELUninstaller.exe", "beside");
  w.AddFile(u"C:\\Dist\\QELInternetUpdater.exe", "beside");
  w.AddFile(u"C:\\Dist\\QELAnimSupport.exe", "beside");
  s.AnimationOff = false;
  struct Case {
    bool packed;
    std::string staged;
  } cases[] = {{false, "beside"}, {true, std::string("MZ\x01")}};
  for (const Case& c : cases) {
    w.runs.clear();
    s.AnimationOff = false;
    s.CarriesDefinition = c.packed;
    s.StartupNotes.clear();
    EXPECT_EQ(w.FileText(StageUninstaller(bench.ctx, u"Uninstall-Tool.exe")), c.staged) << c.packed;
    PlaceInternetUpdater(bench.ctx);
    EXPECT_EQ(s.UpdateModulePath.empty(), c.packed) << "a packed Setup carries no update module here";
    PrepareAnimation(bench.ctx);
    EXPECT_EQ(w.runs.size(), c.packed ? 0u : 1u) << "no helper is carried here";
    if (c.packed) {
      EXPECT_EQ(s.StartupNotes,
                (std::vector<ustring>{IgnoredSideFileLine(u"QELUninstaller.exe"),
                                      IgnoredSideFileLine(u"QELInternetUpdater.exe"),
                                      IgnoredSideFileLine(u"QELAnimSupport.exe")}));
    }
  }
}

// UninstallEarlierVersionCommand appends to the stored command unchanged, adding /NR when its flag
// is true. A download name containing " /DL:" switches to /RMODE and gives one /DL: per name.
TEST_F(CompanionsTest, CommandLinesForTheUninstaller) {
  EXPECT_EQ(UninstallAfterCancelCommand(u"C:\\P\\Uninstall-T.exe", u"C:\\P\\QELun.dat"),
            u"\"C:\\P\\Uninstall-T.exe\" C:\\P\\QELun.dat /AUTO");
  EXPECT_EQ(UninstallEarlierVersionCommand(u"\"C:\\Old\\Uninstall-T.exe\" C:\\Old\\QELun.dat", false),
            u"\"C:\\Old\\Uninstall-T.exe\" C:\\Old\\QELun.dat /AUTO /NS");
  EXPECT_EQ(UninstallEarlierVersionCommand(u"x", true), u"x /AUTO /NS /NR");
  EXPECT_EQ(GetAclToolCommand(u"C:\\T\\S-U.exe", u"C:\\T\\QELTF1-00"), u"\"C:\\T\\S-U.exe\" /GETSETACL \"C:\\T\\QELTF1-00\"");
  EXPECT_EQ(ProcessRegistrationCommand(u"C:\\T\\QELExtraProc.exe", u"C:\\P"),
            u"\"C:\\T\\QELExtraProc.exe\" /PROCREG:C:\\P");
  EXPECT_EQ(DownloaderArguments(u"https://x/y", u"pkg.exe"), u"/URL:https://x/y /DL:pkg.exe");
  EXPECT_EQ(DownloaderArguments(u"https://x/y", u"a /DL:b"), u"/URL:https://x/y /RMODE /DL:a /DL:b");
}

TEST_F(CompanionsTest, IntermediaryReplacesAnEarlierCopy) {
  w.folders.insert(u"C:\\P");
  w.AddFile(u"C:\\P\\QELIntermediary.exe", "old");
  w.resources[{-1, u"INTERMEDIARY#12"}] = {'n', 'e', 'w'};
  EXPECT_TRUE(PlaceIntermediary(bench.ctx, u"C:\\P"));
  EXPECT_EQ(w.FileText(u"C:\\P\\QELIntermediary.exe"), "new");
}

// The updater beside Setup is copied into CleanupFolderAtExit as QELIU.exe, and a carried resource
// replaces it on a later call. Either /PS or InstallIu false stops the install rule.
TEST_F(CompanionsTest, InternetUpdaterPlacementAndInstallRule) {
  w.AddFile(u"C:\\Dist\\QELInternetUpdater.exe", "iu");
  PlaceInternetUpdater(bench.ctx);
  EXPECT_EQ(s.UpdateModulePath, s.CleanupFolderAtExit + u"\\QELIU.exe");
  EXPECT_EQ(w.FileText(s.UpdateModulePath), "iu");
  w.resources[{10, u"16"}] = {'c', 'a', 'r', 'r', 'i', 'e', 'd'};
  PlaceInternetUpdater(bench.ctx);
  EXPECT_EQ(w.FileText(s.UpdateModulePath), "carried") << "the carried module wins";
  EXPECT_TRUE(ShouldInstallInternetUpdater(s));
  s.CommandLine = u"/PS";
  EXPECT_FALSE(ShouldInstallInternetUpdater(s));
  s.CommandLine.clear();
  s.InstallIu = false;
  EXPECT_FALSE(ShouldInstallInternetUpdater(s));
}

// onRun creates the DLL and the GIF as the helper would, so the run counts as having worked. A
// Bench with no helper anywhere sets both AnimationUnavailable and AnimationOff.
TEST_F(CompanionsTest, AnimationNeedsItsHelperAndBothFiles) {
  s.AnimationOff = false;
  w.AddFile(u"C:\\Dist\\QELAnimSupport.exe", "helper");
  w.onRun = [&](const ustring&) {
    w.folders.insert(s.SystemFolder);
    w.AddFile(s.SystemFolder + u"\\Gif89.dll", "dll");
    w.AddFile(s.TempFolder + u"\\QELTEMP.GIF", "gif");
    return ProcessResult{true, 0};
  };
  PrepareAnimation(bench.ctx);
  ASSERT_EQ(w.runs.size(), 1u);
  EXPECT_EQ(w.runs[0].commandLine, u"\"C:\\Dist\\QELAnimSupport.exe\" \"C:\\Windows\\system32\"");
  EXPECT_TRUE(w.runs[0].hidden);
  EXPECT_TRUE(w.runs[0].wait);
  EXPECT_FALSE(s.AnimationUnavailable);

  Bench missing;
  missing.state = s;
  PrepareAnimation(missing.ctx);  // no helper anywhere
  EXPECT_TRUE(missing.state.AnimationUnavailable);
  EXPECT_TRUE(missing.state.AnimationOff);
}

// /IBS selects QELIUBSreturn.dat even when /BS is also given, and a command line with neither
// switch gives no return file.
TEST_F(CompanionsTest, LauncherReturnFiles) {
  s.CommandLine = u"/BS";
  WriteLauncherReturnFile(bench.ctx, u"\"C:\\P\\tool.exe\"");
  EXPECT_EQ(w.FileText(s.TempFolder + u"\\QELBSreturn.dat"), "\"C:\\P\\tool.exe\"\r\n");
  s.CommandLine = u"/IU /IBS";
  EXPECT_EQ(LauncherReturnFile(s), s.TempFolder + u"\\QELIUBSreturn.dat");
  s.CommandLine = u"/IBS /BS";  // the update module's launcher decides on its own
  EXPECT_EQ(LauncherReturnFile(s), s.TempFolder + u"\\QELIUBSreturn.dat");
  s.CommandLine = u"/SILENT";
  EXPECT_EQ(LauncherReturnFile(s), u"");
}

}  // namespace
}  // namespace qel
