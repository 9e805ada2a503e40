// A whole installation in the fake computer, killed after each of its
// journal records in turn: what the journal holds on the disk must be
// enough to put the computer back exactly, and undoing it twice must
// change nothing more.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fakes/fake_windows.h"
#include "install/install_driver.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/recovery.h"
#include "journal/undo.h"
#include "install_items.h"
#include "run_to_end.h"
#include "uninstall/uninstaller.h"
#include "install/uninstall/uninstall_data.h"

namespace qel {
namespace {

constexpr char16_t kUserReadme[] = u"C:\\Shared\\readme.txt";
constexpr char16_t kJournals[] = u"C:\\ProgramData\\QELSetup Journals";
constexpr char16_t kBoxKey[] = u"Software\\Box";

using Snapshot = std::map<ustring, std::string>;

// What differs between two snapshots, one line each ("-" only before, "+"
// only after, "~" changed).
std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : before) {
    auto it = after.find(key);
    if (it == after.end()) lines.push_back("- " + ToUtf8(key));
    else if (it->second != value) lines.push_back("~ " + ToUtf8(key) + ": " + it->second);
  }
  for (const auto& [key, value] : after)
    if (!before.count(key)) lines.push_back("+ " + ToUtf8(key));
  return lines;
}

// One computer with one product to install on it.
struct Computer {
  Computer() {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 1.0";
    s.CompactProgramName = u"ToolBox";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = w.environment[u"TEMP"];
    s.ProgramFolder = s.InstallFolder = u"C:\\Program Files\\Tool Box";
    s.SystemFolder = w.systemFolder;
    s.SysWow64Folder = w.sysWow64Folder;
    s.Is64BitOs = w.is64BitOs;
    s.OsMajor = 10;
    s.Quiet = QuietMode::Silent;
    s.ScopeRootKey = RootKey::LocalMachine;
    s.UninstallerFileName = u"Uninstall-ToolBox.exe";
    for (const ustring& folder : {s.TempFolder, ustring(u"C:\\Dist"), ustring(u"C:\\Dist\\data"),
                                  ustring(u"C:\\Dist\\data\\deep"), ustring(u"C:\\Program Files"),
                                  ustring(u"C:\\Shared"), ustring(u"C:\\ProgramData")})
      w.folders.insert(folder);
    for (const auto& [csidl, folder] : w.specialFolders) w.folders.insert(folder);
    w.AddFile(u"C:\\Dist\\tool.exe", "tool");
    w.AddFile(u"C:\\Dist\\data\\a.txt", "a");
    w.AddFile(u"C:\\Dist\\data\\deep\\b.txt", "b");
    w.AddFile(u"C:\\Dist\\lib.dll", "lib");
    w.AddFile(u"C:\\Dist\\readme.txt", "new readme");
    w.AddFile(kUserReadme, "the user's readme");
    w.AddFile(w.systemFolder + u"\\regsvr32.exe", "regsvr32");
    w.AddFile(w.sysWow64Folder + u"\\regsvr32.exe", "regsvr32");
    w.resources[{10, u"5"}] = {'u', 'n'};  // the uninstaller Setup carries
    // Keys every Windows has.
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
      for (const char16_t* key : {u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                                  u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"})
        w.CreateKey(RootKey::LocalMachine, key, view);
    w.SetValue(RootKey::LocalMachine, kBoxKey, u"Kept", RegistryValue::String(u"old"), RegistryView::Bits32);
    w.SetValue(RootKey::LocalMachine, kBoxKey, u"Gone", RegistryValue::Dword(7), RegistryView::Bits32);
    bench.UseRealLanguageFile();
    s.UninstallerItemIndex = 1;
    Item(u"", u"");  // the uninstaller, staged by the driver
    Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
    Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
    Item(u"C:\\Dist\\lib.dll", u"C:\\Shared\\lib.dll");
    Item(u"C:\\Dist\\readme.txt", kUserReadme, 1);
    s.RegistryLines = {u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box\\New<VALUE>Size<TO>3<TYPE>DWORD",
                       u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Kept<TO>new",
                       u"DELETEVALUE:HKEY_LOCAL_MACHINE\\Software\\Box<VALUE>Gone"};
    LinkItem link;
    link.Target = u"<PROGRAMFOLDER>\\bin\\tool.exe";
    link.Location = u"DesktopUser";
    link.Name = u"Tool Box";
    s.Links = {link};
  }
  void Item(const ustring& source, const ustring& target, int16_t overwrite = 0) {
    s.InstallItems.push_back(FatalItem(source, target, overwrite));
  }
  // Files, folders and registry as a user would find them (Setup's temp
  // folder, its log and its journals aside).
  Snapshot Take() {
    Snapshot all;
    auto skipped = [&](const ustring& path) {
      return StartsWithNoCase(path, s.TempFolder) || StartsWithNoCase(path, kJournals) ||
             ContainsNoCase(path, u"Install Log");
    };
    for (const auto& [path, bytes] : w.files)
      if (!skipped(path)) all[ToUpper(path)] = std::string(bytes.begin(), bytes.end());
    for (const ustring& folder : w.folders)
      if (!skipped(folder)) all[ToUpper(folder)] = "<folder>";
    for (const auto& [key, values] : w.registryKeys) {
      all[u"REG " + ToUpper(key)] = "<key>";
      for (const auto& [name, value] : values)
        all[u"REG " + ToUpper(key) + u"<" + ToUpper(name)] =
            ToUtf8(value.text) + "/" + std::to_string(value.number) + "/" + std::to_string(int(value.type));
    }
    return all;
  }
  // Runs the installation; the exit code, or -1 when it finished, or -2
  // when the process was ended abruptly.
  int Install() {
    try {
      return bench.RunToEnd([&] {
        RunJournaledInstallation(bench.ctx, [&] {
          s.InstallSucceeded = true;
          return true;
        });
      });
    } catch (const fake::ProcessEnded&) {
      return -2;
    }
  }
  std::vector<ustring> JournalFiles() {
    std::vector<ustring> found;
    for (const auto& [path, bytes] : w.files)
      if (StartsWithNoCase(path, ustring(kJournals) + u"\\")) found.push_back(path);
    return found;
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

// The next run: a new Setup on the same computer.
struct NextRun {
  explicit NextRun(fake::FakeWindows& w) : os(w.platform()) {
    s.TempFolder = w.environment[u"TEMP"];
    s.SystemFolder = w.systemFolder;
    s.SysWow64Folder = w.sysWow64Folder;
    s.Is64BitOs = w.is64BitOs;
  }
  Platform os;
  SetupState s;
  SetupContext ctx{s, os};
};

int CrashAt(Computer& c, const char16_t* variable, int n) {
  c.w.environment[variable] = ToText(n);
  return c.Install();
}

TEST(CrashRecovery, TheFixtureInstallsCompletelyAndLeavesNoJournal) {
  Computer c;
  ASSERT_EQ(c.Install(), -1);
  EXPECT_EQ(c.w.FileText(kUserReadme), "new readme");
  EXPECT_TRUE(c.w.FileExists(c.s.InstallFolder + u"\\QELun.dat"));
  EXPECT_TRUE(c.w.FileExists(u"C:\\Users\\admin\\Desktop\\Tool Box.lnk"));
  EXPECT_TRUE(c.JournalFiles().empty());
  EXPECT_FALSE(c.w.NamedMutexExists(kInstallationMutex));
}

// For every record N of the run: killed right after it, the journal on
// disk is undone (twice) and the computer is as it was before the run,
// the user's replaced file intact. Killed after the commit record, the
// installation stands.
TEST(CrashRecovery, EveryCrashPointIsUndoneExactly) {
  int points = 0;
  for (int n = 1; n < 2000; ++n) {
    SCOPED_TRACE(n);
    Computer c;
    const auto before = c.Take();
    int result = CrashAt(c, kCrashAfterRecordVariable, n);
    if (result == -1) break;  // the run ended before record n
    ASSERT_EQ(result, -2);
    ++points;
    std::vector<ustring> journals = c.JournalFiles();
    ASSERT_EQ(journals.size(), 1u);
    DecodedJournal journal = DecodeJournal(c.w.files[journals[0]]);
    ASSERT_EQ(journal.records.size(), size_t(n));
    bool committed = journal.records.back().kind == ChangeKind::Committed;
    NextRun next(c.w);
    std::vector<Change> changes = EffectiveChanges(journal.records);
    if (committed) {
      EXPECT_EQ(c.w.FileText(kUserReadme), "new readme");
      continue;
    }
    UndoOutcome first = UndoChanges(next.ctx, changes, UndoPurpose::Recovery);
    EXPECT_TRUE(first.ok()) << (first.failures.empty() ? "" : ToUtf8(first.failures[0]));
    EXPECT_EQ(Differences(before, c.Take()), std::vector<std::string>{});
    EXPECT_EQ(c.w.FileText(kUserReadme), "the user's readme");
    UndoChanges(next.ctx, changes, UndoPurpose::Recovery);
    EXPECT_EQ(Differences(before, c.Take()), std::vector<std::string>{}) << "after a second undo";
  }
  EXPECT_GT(points, 30);
}

// Killed in the middle of writing a record (a power loss before its
// flush): the torn record is ignored, and what it announced was not done.
TEST(CrashRecovery, ATornRecordIsIgnoredAndTheRestUndone) {
  for (int n = 2; n < 2000; n += 7) {
    SCOPED_TRACE(n);
    Computer c;
    const auto before = c.Take();
    int result = CrashAt(c, kCrashInRecordVariable, n);
    if (result == -1) break;
    ASSERT_EQ(result, -2);
    NextRun next(c.w);
    std::vector<UnfinishedJournal> found = FindUnfinishedJournals(next.ctx);
    ASSERT_EQ(found.size(), 1u);
    RecoveryReport report = RecoverUnfinishedRuns(next.ctx, found);
    EXPECT_TRUE(report.ok());
    EXPECT_NE(report.lines.front().find(u"the last one torn"), ustring::npos);
    EXPECT_EQ(Differences(before, c.Take()), std::vector<std::string>{});
    EXPECT_TRUE(c.JournalFiles().empty()) << "the journal goes once it is undone";
  }
}

// The next Setup reverses the dead run's journal and removes it, but never
// touches the journal of a run that is still alive; an installation that
// runs meanwhile is refused with 1618.
TEST(CrashRecovery, RecoveryLeavesLiveRunsAloneAndOneInstallationRunsAtATime) {
  Computer c;
  const auto before = c.Take();
  ASSERT_EQ(CrashAt(c, kCrashAfterRecordVariable, 30), -2);
  ustring journal = c.JournalFiles().at(0);

  c.w.heldElsewhere.insert(journal);  // its run is alive after all
  NextRun alive(c.w);
  EXPECT_TRUE(FindUnfinishedJournals(alive.ctx).empty());

  c.w.mutexesElsewhere.insert(kInstallationMutex);
  Computer other;
  other.w.mutexesElsewhere.insert(kInstallationMutex);
  EXPECT_EQ(other.Install(), kInstallationInProgressExitCode);
  EXPECT_FALSE(other.w.FolderExists(other.s.InstallFolder + u"\\bin"));

  c.w.heldElsewhere.clear();
  NextRun next(c.w);
  RecoveryReport report = RecoverUnfinishedRuns(next.ctx, FindUnfinishedJournals(next.ctx));
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(Differences(before, c.Take()), std::vector<std::string>{});
  EXPECT_FALSE(c.w.FileExists(journal));
}

// A journal folder for all users that someone else made (a standard user
// can create folders in the common application data folder) holds nothing
// to carry out, and no journal is written there.
TEST(CrashRecovery, AForeignMachineJournalFolderIsNotTrusted) {
  Computer c;
  c.w.folders.insert(kJournals);
  c.w.foreignOwnedFolders.insert(kJournals);
  Change planted{ChangeKind::InstalledFile, u"C:\\Windows\\win.ini"};
  c.w.AddFile(u"C:\\Windows\\win.ini", "the system's");
  JournalBytes bytes = JournalHeader();
  JournalBytes frame = EncodeRecord(planted);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  c.w.files[ustring(kJournals) + u"\\planted.qeljournal"] = bytes;
  NextRun next(c.w);
  EXPECT_TRUE(FindUnfinishedJournals(next.ctx).empty());
  EXPECT_TRUE(c.w.FileExists(u"C:\\Windows\\win.ini"));
  ASSERT_EQ(c.Install(), -1);
  EXPECT_EQ(c.JournalFiles().size(), 1u) << "only the planted file";
}

// Killed after its entry was written but before its changes were
// committed, the installation shows in the installed programs: its
// uninstaller takes it back from the journal.
TEST(CrashRecovery, TheUninstallerTakesBackAnInstallationThatWasCutOff) {
  int points = 0;
  for (int n = 1; n < 2000; ++n) {
    Computer c;
    const auto before = c.Take();
    int result = CrashAt(c, kCrashAfterRecordVariable, n);
    if (result == -1) break;
    const ustring entry = UninstallEntryKey(c.s);
    // Only an entry with its command can start the uninstaller.
    if (!c.w.ValueExists(RootKey::LocalMachine, entry, u"UninstallString", RegistryView::Bits32)) continue;
    DecodedJournal journal = DecodeJournal(c.w.files[c.JournalFiles().at(0)]);
    // Killed after its commit, the installation stands: the uninstall is the
    // ordinary one, which removes it all the same.
    SCOPED_TRACE(n);
    ++points;
    NextRun next(c.w);
    c.w.modulePath = c.s.UninstallerTargetPath;
    UninstallOptions options = ParseUninstallArguments(u"\"" + c.s.UninstallFilePath + u"\" /AUTO");
    EXPECT_EQ(RunUninstall(next.ctx, options, [](const ustring&, const ustring&) { return true; }), kUninstallDone)
        << c.w.FileText(next.s.TempFolder + u"\\Uninstall Log-ToolBox.txt");
    if (journal.records.back().kind == ChangeKind::Committed) {
      EXPECT_FALSE(c.w.FileExists(c.s.InstallFolder + u"\\bin\\tool.exe"));
      EXPECT_EQ(c.w.FileText(kUserReadme), "the user's readme");
      EXPECT_FALSE(c.w.KeyExists(RootKey::LocalMachine, entry, RegistryView::Bits32));
      continue;
    }
    EXPECT_EQ(Differences(before, c.Take()), std::vector<std::string>{});
    EXPECT_TRUE(c.JournalFiles().empty());
  }
  EXPECT_GT(points, 3);
}

// A run that ends before it changed anything, with its journal in memory
// only, still frees the installation for the next (a wizard whose first
// folder was refused installs into the next one).
TEST(CrashRecovery, ARunThatChangedNothingFreesTheInstallation) {
  Computer c;
  c.w.foreignOwnedFolders.insert(kJournals);
  c.w.folders.insert(kJournals);
  EXPECT_FALSE(RunJournaledInstallation(c.bench.ctx, [] { return false; }));
  EXPECT_FALSE(c.w.NamedMutexExists(kInstallationMutex));
}

}  // namespace
}  // namespace qel
