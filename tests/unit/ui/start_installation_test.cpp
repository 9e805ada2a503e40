#include "ui/unattended_front_end.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "i18n/language.h"

namespace qel {
namespace {

// An upgrade that keeps the old version cannot go into the old version's
// folder: an interactive run says so and lets the user choose again, a quiet
// one ends with 27.
TEST(StartInstallation, AnUpgradeKeepingTheOldVersionIsRefusedItsFolder) {
  for (QuietMode quiet : {QuietMode::Interactive, QuietMode::Silent}) {
    fake::Bench bench;
    bench.UseRealLanguageFile();
    SetupState& s = bench.state;
    LoadLanguage(bench.ctx, u"ENGLISH");
    s.Quiet = quiet;
    s.TempFolder = u"C:\\Temp";
    bench.windows.folders.insert(s.TempFolder);
    bench.windows.folders.insert(u"C:\\Old\\Box");
    s.ProgramFolder = u"C:\\Old\\Box\\";
    s.FoundVersionFolder = u"C:\\Old\\Box";
    s.InstallType = u"Patch";
    s.DefinedInstallType = u"ApplicationWithUpgradeSupport";
    s.UpgradeLeaveOld = true;
    s.UpgradeFolderMode = 1;
    bool started = true;
    int exit = bench.RunToEnd([&] { started = StartInstallation(bench.ctx); });
    if (quiet == QuietMode::Interactive) {
      EXPECT_EQ(exit, -1);
      EXPECT_FALSE(started);
      ASSERT_EQ(bench.fakeUi.notices.size(), 1u);
      EXPECT_EQ(bench.fakeUi.notices[0], u"Error: A previous version already exists in folder location C:\\Old\\Box.");
    } else {
      EXPECT_EQ(exit, 27);
      EXPECT_NE(bench.windows.FileText(u"C:\\Temp\\qelreturnerror.dat").find("Folder location is: C:\\Old\\Box"),
                std::string::npos);
    }
    EXPECT_FALSE(s.InstallRunning);
  }
}

// The Windows folder, its system folders, a drive's root and Program Files
// itself are never program folders: a quiet run ends with 28 and says why,
// an interactive one lets the user choose again; nothing is made.
TEST(StartInstallation, WindowsAndRootFoldersAreRefused) {
  struct Case {
    const char16_t* folder;
    const char* why;
  } cases[] = {
      {u"C:\\Windows", "it is the Windows folder"},
      {u"c:\\windows\\System32\\", "it is a system folder of Windows"},
      {u"C:\\Apps\\..\\Windows\\SysWOW64", "it is a system folder of Windows"},
      {u"C:\\", "it is the root of a drive"},
      {u"D:", "it is the root of a drive"},
      {u"\\\\server\\share", "it is the root of a drive"},
      {u"C:\\Program Files", "it is the Program Files folder itself"},
  };
  for (QuietMode quiet : {QuietMode::Interactive, QuietMode::Silent}) {
    for (const Case& c : cases) {
      fake::Bench bench;
      SetupState& s = bench.state;
      s.Quiet = quiet;
      s.TempFolder = u"C:\\Temp";
      bench.windows.folders.insert(s.TempFolder);
      s.WindowsFolder = u"C:\\Windows";
      s.SystemFolder = u"C:\\Windows\\system32";
      s.SysWow64Folder = u"C:\\Windows\\SysWOW64";
      s.ProgramFilesFolder = u"C:\\Program Files (x86)";  // the other view's comes from the environment
      bench.windows.environment[u"ProgramW6432"] = u"C:\\Program Files";
      s.ProgramFolder = c.folder;
      size_t foldersBefore = bench.windows.folders.size();
      bool started = true;
      int exit = bench.RunToEnd([&] { started = StartInstallation(bench.ctx); });
      std::string label = ToUtf8(c.folder) + (quiet == QuietMode::Silent ? " silent" : " interactive");
      if (quiet == QuietMode::Interactive) {
        EXPECT_EQ(exit, -1) << label;
        EXPECT_FALSE(started) << label;
        ASSERT_EQ(bench.fakeUi.notices.size(), 1u) << label;
        EXPECT_NE(ToUtf8(bench.fakeUi.notices[0]).find(c.why), std::string::npos) << label;
      } else {
        EXPECT_EQ(exit, 28) << label;
        EXPECT_NE(bench.windows.FileText(u"C:\\Temp\\qelreturnerror.dat").find(c.why), std::string::npos) << label;
      }
      EXPECT_EQ(bench.windows.folders.size(), foldersBefore) << label;
      EXPECT_FALSE(s.InstallRunning) << label;
    }
  }
}

}  // namespace
}  // namespace qel
