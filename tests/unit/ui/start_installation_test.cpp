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

}  // namespace
}  // namespace qel
