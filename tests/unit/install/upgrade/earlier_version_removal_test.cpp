// The removal of the earlier version around the file copy: its files to
// keep saved first, its uninstaller run and waited for, and the way back
// when it cannot be removed.
#include "install/upgrade/earlier_version_removal.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "install/files/path_queries.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_paths.h"
#include "journal/undo.h"

namespace qel {
namespace {

using fake::Bench;
using fake::FakeWindows;

constexpr char16_t kEarlier[] = u"C:\\Program Files\\Box 1.0";
constexpr char16_t kNew[] = u"C:\\Program Files\\Box";
constexpr char16_t kUninstallMutex[] = u"QELUNINSTALL";

ustring Earlier(const ustring& name) { return ustring(kEarlier) + u"\\" + name; }
ustring New(const ustring& name) { return ustring(kNew) + u"\\" + name; }

TEST(EarlierUninstallWaitTest, TheLimitFollowsTheDataFileAndTheListedApplications) {
  struct Case {
    int64_t bytes;
    int applications, seconds;
  } cases[] = {
      {-1, 0, 135},     {40000, 0, 135},  {70000, 0, 155}, {100000, 0, 180}, {150000, 0, 230}, {300000, 0, 320},
      {35000, 0, 120},  {12000, 0, 95},   {8000, 0, 75},   {8000, 1, 110},   {7000, 0, 60},    {0, 2, 130},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EarlierUninstallWaitSeconds(c.bytes, c.applications), c.seconds) << c.bytes << " " << c.applications;
}

// Box 1.0 with the user's database, and the setup of Box 2.0 that keeps it.
class EarlierVersionRemovalTest : public ::testing::Test {
 protected:
  Bench b;
  SetupState& s = b.state;
  FakeWindows& w = b.windows;

  EarlierVersionRemovalTest() {
    b.UseRealLanguageFile();
    LoadLanguage(b.ctx, u"");
    s.ProgramName = u"Box";
    s.ProgramVersion = u" 2.0";
    s.DefinedInstallType = u"ApplicationWithUpgradeSupport";
    s.InstallType = u"Patch";
    s.TempFolder = u"C:\\Temp";
    s.InstallFolder = kNew;
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.OsMajor = 10;
    s.IsAdmin = true;
    s.FoundVersionText = u"Box 1.0";
    s.FoundVersionFolder = kEarlier;
    s.FoundUninstallFilePath = Earlier(u"QELun.dat");
    s.FoundUninstallerPath = Earlier(u"Uninstall-Box.exe");
    s.FoundCreatedProgramFolder = true;
    for (const char16_t* folder : {u"C:\\Temp", u"C:\\ProgramData", u"C:\\Program Files", kEarlier, kNew})
      w.folders.insert(folder);
    w.AddFile(Earlier(u"QELun.dat"), std::string(8000, ' '));
    w.AddFile(Earlier(u"Uninstall-Box.exe"), "MZ");
    w.AddFile(Earlier(u"box.exe"), "MZ 1.0");
    w.AddFile(Earlier(u"box.db"), "the user's data");
    s.UpgradeFilesLines = {u"box.db<TO>box.db"};
    ParseUpgradeItems(b.ctx);
    CompleteUpgradePaths(b.ctx);
  }

  // The earlier uninstaller as it behaves when it works: it takes its files
  // and its data file, and it has let go of its mutex by the first look.
  void UninstallerRemovesVersion() {
    w.onStart = [this](const FakeWindows::StartRecord& start) {
      dataAtStart = w.FileExists(Earlier(u"box.db"));
      started.push_back(start);
      for (const char16_t* name : {u"QELun.dat", u"Uninstall-Box.exe", u"box.exe", u"box.db"})
        w.files.erase(Earlier(name));
      return FakeWindows::FakeProcess{};
    };
  }

  int Preinstall() {
    return b.RunToEnd([&] { PreinstallUpgradeProcessing(b.ctx); });
  }
  std::string SilentError() { return w.FileText(u"C:\\Temp\\qelreturnerror.dat"); }

  std::vector<FakeWindows::StartRecord> started;
  bool dataAtStart = true;
};

// The database is out of the way before the uninstaller runs, and in the new
// folder after the copy; the uninstaller gets its own data file, no more.
TEST_F(EarlierVersionRemovalTest, AnUpgradeKeepsTheDataAndRemovesTheEarlierVersion) {
  UninstallerRemovesVersion();
  ASSERT_EQ(Preinstall(), -1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(dataAtStart);
  EXPECT_EQ(started[0].file, Earlier(u"Uninstall-Box.exe"));
  EXPECT_EQ(started[0].parameters, u"\"" + Earlier(u"QELun.dat") + u"\" /AUTO /NS");
  EXPECT_FALSE(w.folders.count(kEarlier));  // it made its folder, and it is empty now

  PostcopyUpgradeProcessing(b.ctx);
  EXPECT_EQ(w.FileText(New(u"box.db")), "the user's data");
  std::vector<ustring> files = s.Journal.InstalledFiles();
  EXPECT_NE(std::find(files.begin(), files.end(), New(u"box.db")), files.end());
}

TEST_F(EarlierVersionRemovalTest, KeepingTheEarlierRegistryAddsItsLinesAndTellsTheUninstaller) {
  s.UpgradeLeaveOldRegistry = true;
  w.files.erase(Earlier(u"QELun.dat"));
  w.AddFile(Earlier(u"QELun.dat"),
            "<REGISTRY>\r\nDELETEVALUE:HKEY_CURRENT_USER\\Software\\Box<VALUE>Mode\r\n</REGISTRY>\r\n");
  UninstallerRemovesVersion();
  ASSERT_EQ(Preinstall(), -1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].parameters.ends_with(u" /AUTO /NS /NR"));
  ASSERT_FALSE(s.UninstallRegistryStatements.empty());
  EXPECT_NE(s.UninstallRegistryStatements[0].find(u"Software\\Box"), ustring::npos);
}

TEST_F(EarlierVersionRemovalTest, LeavingTheEarlierVersionRunsNoUninstallerButRemakesASharedFolder) {
  s.UpgradeLeaveOld = true;
  s.InstallFolder = kEarlier;
  UninstallerRemovesVersion();
  ASSERT_EQ(Preinstall(), -1);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(w.FileText(Earlier(u"box.exe")), "MZ 1.0");
  EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");  // copied, not moved
}

// Every way the removal can fail puts the database back where it was and
// ends Setup with its code; a silent run's error file says how the way
// back went (its last word).
TEST_F(EarlierVersionRemovalTest, AFailedRemovalPutsTheDataBackAndEndsSetup) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int exitCode;
    std::string silentText;
    uint64_t pausedMs;
  } cases[] = {
      {"exit code 2",
       [this] {
         w.onStart = [](const FakeWindows::StartRecord&) { return FakeWindows::FakeProcess{true, 0, 2}; };
       },
       9, "apparent uninstaller crash, but attempted upgrade reversal completed successfully.", 0},
      {"not started",
       [this] {
         w.onStart = [](const FakeWindows::StartRecord&) { return FakeWindows::FakeProcess{false}; };
       },
       9, "apparent uninstaller crash, but attempted upgrade reversal completed successfully.", 0},
      // An 8,000-byte data file: 75 seconds after the first one.
      {"never finishes", [this] { w.mutexes.insert(kUninstallMutex); }, 10,
       "apparent uninstaller crash (timeout), but attempted upgrade reversal completed successfully.", (1 + 75) * 1000},
      {"data file left", [] {}, 10,
       "apparent uninstaller crash, but attempted upgrade reversal completed successfully.", 2 * 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.mutexes.clear();
    w.pausedMilliseconds = 0;
    w.files.erase(u"C:\\Temp\\qelreturnerror.dat");
    s.Quiet = QuietMode::Silent;
    c.arrange();
    EXPECT_EQ(Preinstall(), c.exitCode);
    EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");
    EXPECT_NE(SilentError().find(c.silentText), std::string::npos) << SilentError();
    EXPECT_EQ(w.pausedMilliseconds, c.pausedMs);
    EXPECT_TRUE(b.fakeUi.notices.empty());
    w.onStart = nullptr;
  }
}

// Interactive: the user reads that the uninstaller seems stuck; it finishes
// meanwhile, and the install goes on.
TEST_F(EarlierVersionRemovalTest, AnUninstallerThatFinishesWhileTheUserReadsLetsTheInstallGoOn) {
  UninstallerRemovesVersion();
  w.mutexes.insert(kUninstallMutex);
  b.fakeUi.onNotice = [&](const ustring&) { w.mutexes.clear(); };
  ASSERT_EQ(Preinstall(), -1);
  ASSERT_EQ(b.fakeUi.notices.size(), 2u);
  EXPECT_NE(b.fakeUi.notices[0].find(u"appears to have crashed"), ustring::npos);
  EXPECT_NE(b.fakeUi.notices[1].find(u"one last check was done"), ustring::npos);
}

// A database that cannot be saved (another program holds it) would go with
// the earlier version: the uninstaller is not run at all.
TEST_F(EarlierVersionRemovalTest, ADataFileThatCannotBeSavedKeepsTheEarlierVersion) {
  s.Quiet = QuietMode::Silent;
  w.heldElsewhere.insert(Earlier(u"box.db"));
  UninstallerRemovesVersion();
  EXPECT_EQ(Preinstall(), 9);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");
  EXPECT_TRUE(w.FileExists(Earlier(u"box.exe")));
}

// Should the upgrade not stand after the earlier version went (a later
// failure, or the next run after Setup died), the journal brings it back:
// its files, its registry value and its installed-programs entry.
TEST_F(EarlierVersionRemovalTest, AReversalAfterTheRemovalPutsTheEarlierVersionBack) {
  const ustring entry = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Box 1.0";
  s.FoundEntryKeyName = u"Box 1.0";
  w.files.erase(Earlier(u"QELun.dat"));
  w.AddFile(Earlier(u"QELun.dat"), "<UNINSTALLFILES>\r\n" + ToUtf8(Earlier(u"box.exe")) + "\r\n" +
                                       ToUtf8(Earlier(u"common.dll")) + "<32BIT><NOREG>\r\n"
                                       "</UNINSTALLFILES>\r\n<REGISTRY>\r\n"
                                       "DELETEVALUE:[32BIT]HKEY_CURRENT_USER\\Software\\Box<VALUE>Mode\r\n"
                                       "</REGISTRY>\r\n");
  w.SetValue(RootKey::CurrentUser, u"Software\\Box", u"Mode", RegistryValue::String(u"expert"), RegistryView::Bits32);
  // A shared file two other products use as well.
  const ustring sharedDlls = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  w.AddFile(Earlier(u"common.dll"), "MZ common");
  w.SetValue(RootKey::LocalMachine, sharedDlls, Earlier(u"common.dll"), RegistryValue::Dword(3), RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, entry, u"DisplayName", RegistryValue::String(u"Box 1.0"), RegistryView::Bits32);
  w.SetValue(RootKey::LocalMachine, entry, u"EstimatedSize", RegistryValue::Dword(42), RegistryView::Bits32);
  UninstallerRemovesVersion();
  auto onStart = w.onStart;
  w.onStart = [&](const FakeWindows::StartRecord& start) {
    w.DeleteKey(RootKey::LocalMachine, entry, RegistryView::Bits32);
    w.DeleteValue(RootKey::CurrentUser, u"Software\\Box", u"Mode", RegistryView::Bits32);
    w.SetValue(RootKey::LocalMachine, sharedDlls, Earlier(u"common.dll"), RegistryValue::Dword(2),
               RegistryView::Bits32);
    w.files.erase(Earlier(u"common.dll"));
    return onStart(start);
  };
  ASSERT_EQ(Preinstall(), -1);
  ASSERT_FALSE(w.FileExists(Earlier(u"box.exe")));

  UndoOutcome undo = UndoChanges(b.ctx, s.Journal.Changes(), UndoPurpose::Reversal);
  EXPECT_TRUE(undo.ok()) << (undo.failures.empty() ? "" : ToUtf8(undo.failures[0]));
  EXPECT_EQ(w.FileText(Earlier(u"box.exe")), "MZ 1.0");
  EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");
  EXPECT_TRUE(w.FileExists(Earlier(u"QELun.dat")));
  EXPECT_TRUE(w.FileExists(Earlier(u"Uninstall-Box.exe")));
  std::optional<RegistryValue> mode = w.QueryValue(RootKey::CurrentUser, u"Software\\Box", u"Mode", RegistryView::Bits32);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->text, u"expert");
  std::optional<RegistryValue> size = w.QueryValue(RootKey::LocalMachine, entry, u"EstimatedSize", RegistryView::Bits32);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->type, RegistryValue::Type::Dword);
  EXPECT_EQ(size->number, 42u);
  std::optional<RegistryValue> count =
      w.QueryValue(RootKey::LocalMachine, sharedDlls, Earlier(u"common.dll"), RegistryView::Bits32);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->number, 3u);
  EXPECT_EQ(w.FileText(Earlier(u"common.dll")), "MZ common");

  // Undone again (a recovery after a reversal that was itself cut off):
  // nothing moves, nothing fails.
  UndoOutcome again = UndoChanges(b.ctx, s.Journal.Changes(), UndoPurpose::Recovery);
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(w.FileText(Earlier(u"box.exe")), "MZ 1.0");
  EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");
  EXPECT_TRUE(w.QueryValue(RootKey::LocalMachine, entry, u"DisplayName", RegistryView::Bits32).has_value());
}

// A patch of 1.0 removed with it, and the originals 1.0 backed up: its
// uninstall would put them back, but here it left its backup folder behind.
// The folder goes (the default), and a reversal brings back the patch's
// file and every backup, so that 1.0's uninstall can still restore them.
TEST_F(EarlierVersionRemovalTest, LeftBehindBackupsGoAndComeBackWithTheEarlierVersion) {
  const ustring backups = Earlier(u"OverwriteFileBackups");
  const ustring patchData = Earlier(u"QELun-patch1.dat");
  w.files.erase(Earlier(u"QELun.dat"));
  w.AddFile(Earlier(u"QELun.dat"), "<PROGRAMINFO>\r\nINSTALLEDPATH:" + ToUtf8(kEarlier) +
                                       "\r\nOVFOLDERNUM:1\r\n</PROGRAMINFO>\r\n<RUNPROGRAMS>\r\n\"" +
                                       ToUtf8(Earlier(u"Uninstall-Box.exe")) + "\" \"" + ToUtf8(patchData) +
                                       "\" /AUTO\r\n</RUNPROGRAMS>\r\n");
  w.AddFile(patchData, "<UNINSTALLFILES>\r\n" + ToUtf8(Earlier(u"fix.dll")) + "\r\n</UNINSTALLFILES>\r\n");
  w.AddFile(Earlier(u"fix.dll"), "MZ fix");
  w.folders.insert(backups);
  w.folders.insert(backups + u"\\1");
  w.AddFile(backups + u"\\1\\ovindex.dat", "C:\\Windows\\shared.dll<TO>shared.dll");
  w.AddFile(backups + u"\\1\\shared.dll", "the user's shared.dll");
  w.SetAttributes(backups + u"\\1\\ovindex.dat", kAttributeReadOnly);
  UninstallerRemovesVersion();
  auto onStart = w.onStart;
  w.onStart = [&](const FakeWindows::StartRecord& start) {
    w.files.erase(Earlier(u"fix.dll"));
    w.files.erase(patchData);
    return onStart(start);
  };
  ASSERT_EQ(Preinstall(), -1);
  EXPECT_FALSE(w.FileExists(backups + u"\\1\\shared.dll"));
  EXPECT_FALSE(w.folders.count(backups + u"\\1"));
  EXPECT_FALSE(w.folders.count(backups));

  UndoOutcome undo = UndoChanges(b.ctx, s.Journal.Changes(), UndoPurpose::Reversal);
  EXPECT_TRUE(undo.ok()) << (undo.failures.empty() ? "" : ToUtf8(undo.failures[0]));
  EXPECT_EQ(w.FileText(backups + u"\\1\\shared.dll"), "the user's shared.dll");
  EXPECT_TRUE(w.FileExists(backups + u"\\1\\ovindex.dat"));
  EXPECT_EQ(w.FileText(Earlier(u"fix.dll")), "MZ fix");
  EXPECT_TRUE(w.FileExists(patchData));

  // Undone again by a recovery: everything stays where it came back to.
  EXPECT_TRUE(UndoChanges(b.ctx, s.Journal.Changes(), UndoPurpose::Recovery).ok());
  EXPECT_EQ(w.FileText(backups + u"\\1\\shared.dll"), "the user's shared.dll");
  EXPECT_EQ(w.FileText(Earlier(u"fix.dll")), "MZ fix");
}

TEST_F(EarlierVersionRemovalTest, LeftBehindBackupsStayWhenTheDefinitionSaysSo) {
  s.UpgradeRemoveOfb = false;
  const ustring backups = Earlier(u"OverwriteFileBackups\\1");
  w.files.erase(Earlier(u"QELun.dat"));
  w.AddFile(Earlier(u"QELun.dat"), "<PROGRAMINFO>\r\nINSTALLEDPATH:" + ToUtf8(kEarlier) +
                                       "\r\nOVFOLDERNUM:1\r\n</PROGRAMINFO>\r\n");
  w.folders.insert(Earlier(u"OverwriteFileBackups"));
  w.folders.insert(backups);
  w.AddFile(backups + u"\\shared.dll", "the user's shared.dll");
  UninstallerRemovesVersion();
  ASSERT_EQ(Preinstall(), -1);
  EXPECT_EQ(w.FileText(backups + u"\\shared.dll"), "the user's shared.dll");
}

// A file of the earlier version that can be neither linked nor copied
// could not come back: the earlier version is not removed.
TEST_F(EarlierVersionRemovalTest, AnEarlierVersionThatCannotBeKeptIsNotRemoved) {
  s.Quiet = QuietMode::Silent;
  w.files.erase(Earlier(u"QELun.dat"));
  w.AddFile(Earlier(u"QELun.dat"), "<UNINSTALLFILES>\r\n" + ToUtf8(Earlier(u"box.exe")) + "\r\n</UNINSTALLFILES>\r\n");
  w.fileFault = [](std::string_view call, const ustring& path) -> uint32_t {
    return (call == "CreateHardLink" || call == "CopyFile") && path.ends_with(u"box.exe") ? 5 : 0;
  };
  UninstallerRemovesVersion();
  EXPECT_EQ(Preinstall(), 9);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(w.FileText(Earlier(u"box.db")), "the user's data");
}

TEST_F(EarlierVersionRemovalTest, AnExternalUpgradeProgramRunsFirst) {
  s.FoundUpgradeProgram = u"C:\\Dist\\convert.exe";
  s.RunProgramItems.push_back({u"C:\\Dist\\after.exe", true, false});
  PostcopyUpgradeProcessing(b.ctx);
  ASSERT_EQ(s.RunProgramItems.size(), 2u);
  EXPECT_EQ(s.RunProgramItems[0].Command, u"C:\\Dist\\convert.exe " + ustring(kNew));
  EXPECT_TRUE(s.RunProgramItems[0].Wait);
  EXPECT_EQ(s.RunProgramItems[1].Command, u"C:\\Dist\\after.exe");
}

}  // namespace
}  // namespace qel
