#include "install/files/file_installation.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/files/fonts.h"
#include "install/files/in_use.h"
#include "install/files/restart_operations.h"
#include "install/files/shared_dlls.h"
#include "journal/reversal.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;

TEST(FileInstallationPlan, ElevenStepsSpreadOverItemsAndFolders) {
  // Three items: each gives a step and eight are left over.
  ProgressPlan three = PlanProgress(3);
  EXPECT_EQ(three.stepAtItem, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(three.leftovers, 8);
  // The leftovers go to every second of 20 folders: 1, 3, ..., 15 counted from 1.
  EXPECT_EQ(SpreadLeftovers(8, 20), (std::vector<size_t>{0, 2, 4, 6, 8, 10, 12, 14}));
  // More leftovers than folders: one step per folder, the rest after the loop.
  EXPECT_EQ(SpreadLeftovers(8, 3), (std::vector<size_t>{0, 1, 2}));

  // 25 items: width 2, the first eleven of 1, 3, 5, ... give steps; nothing left.
  ProgressPlan many = PlanProgress(25);
  EXPECT_EQ(many.leftovers, 0);
  int steps = 0;
  for (size_t i = 0; i < many.stepAtItem.size(); ++i)
    if (many.stepAtItem[i]) {
      EXPECT_EQ(i % 2, 0u) << i;
      ++steps;
    }
  EXPECT_EQ(steps, kFileInstallationSteps);
}

class FileInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = u"C:\\Users\\admin\\AppData\\Local\\Temp";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.InstallFolder = u"C:\\Program Files (x86)\\Tool Box";
    w.folders.insert(u"C:\\Program Files (x86)");
    w.folders.insert(s.InstallFolder);
    w.folders.insert(u"C:\\Dist");
    w.folders.insert(u"C:\\Dist\\data");
    w.folders.insert(u"C:\\Dist\\data\\deep");
    w.AddFile(u"C:\\Dist\\tool.exe", "tool");
    w.AddFile(u"C:\\Dist\\data\\a.txt", "a");
    w.AddFile(u"C:\\Dist\\data\\deep\\b.txt", "b");
  }
  void Item(const ustring& source, const ustring& target, int16_t errorMode = 1, int16_t registerMode = 0) {
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.SourceErrorMode = item.TargetErrorMode = errorMode;
    item.RegisterMode = registerMode;
    s.InstallItems.push_back(item);
  }
  // 64-bit Windows with both regsvr32 programs, a DLL to install and a
  // shared folder outside the install folder.
  void PrepareDlls() {
    s.WindowsFolder = u"C:\\Windows";
    s.SysWow64Folder = u"C:\\Windows\\SysWOW64";
    s.Is64BitOs = true;
    w.folders.insert(u"C:\\Windows");
    w.folders.insert(s.SystemFolder);
    w.folders.insert(s.SysWow64Folder);
    w.AddFile(s.SystemFolder + u"\\regsvr32.exe", "regsvr32");
    w.AddFile(s.SysWow64Folder + u"\\regsvr32.exe", "regsvr32");
    w.folders.insert(kShared);
    w.AddFile(u"C:\\Dist\\lib.dll", "lib");
  }
  // The shared count of `path` in `view`; nullopt when there is none.
  std::optional<uint64_t> Count(const ustring& path, RegistryView view) {
    auto value = w.QueryValue(RootKey::LocalMachine, kSharedDllsKey, path, view);
    return value ? std::optional<uint64_t>(value->number) : std::nullopt;
  }
  // How often `path` was registered: in process (a file of this program's
  // bitness) or through regsvr32 (the other bitness).
  int Registrations(const ustring& path, const char* entry = "DllRegisterServer") const {
    int n = 0;
    for (const auto& call : w.libraryExports) n += EqualsNoCase(call.path, path) && call.entry == entry;
    ustring arguments = ustring(std::string_view(entry) == "DllRegisterServer" ? u"/s " : u"/u /s ") + u"\"" +
                        path + u"\"";
    for (const auto& start : w.starts) n += start.commandLine.ends_with(u"regsvr32.exe\" " + arguments);
    return n;
  }

  // Another program holds the files open, letting others read them: they
  // can be copied (backed up) but not removed.
  void HoldForReading(std::vector<ustring> paths) {
    w.fileFault = [paths](std::string_view call, const ustring& path) {
      bool held = std::any_of(paths.begin(), paths.end(), [&](const ustring& p) { return EqualsNoCase(p, path); });
      return call == "DeleteFile" && held ? 32u : 0u;
    };
  }

  // Takes a folder and everything in it off the fake disk.
  void Forget(const ustring& folder) {
    std::erase_if(w.files, [&](const auto& file) { return StartsWithNoCase(file.first, folder + u"\\"); });
    std::erase_if(w.folders, [&](const ustring& f) { return EqualsNoCase(f, folder) || StartsWithNoCase(f, folder + u"\\"); });
  }
  static ustring NameOf(const ustring& path) { return path.substr(path.rfind(u'\\') + 1); }

  static constexpr char16_t kShared[] = u"C:\\Shared";
  // As the driver runs it: whatever does not finish is taken back.
  static int InstallAndReverse(Bench& b, FileInstallOutcome& result) {
    return b.RunToEnd([&] {
      try {
        result = InstallFiles(b.ctx);
      } catch (const SetupRefused&) {
        ReverseInstallation(b.ctx);
        throw;
      }
      if (result == FileInstallOutcome::OverwriteRefused) ReverseInstallation(b.ctx);
    });
  }
  int Install() { return InstallAndReverse(bench, outcome); }

  Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  FileInstallOutcome outcome = FileInstallOutcome::Done;
};

TEST_F(FileInstallationTest, FilesAndATreeAreInstalledAndRecorded) {
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
  Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(outcome, FileInstallOutcome::Done);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\bin\\tool.exe"), "tool");
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\data\\a.txt"), "a");
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\data\\deep\\b.txt"), "b");
  EXPECT_EQ(s.Journal.InstalledFiles(),
            (std::vector<ustring>{s.InstallFolder + u"\\bin\\tool.exe", s.InstallFolder + u"\\data\\deep\\b.txt",
                                  s.InstallFolder + u"\\data\\a.txt"}));
  EXPECT_EQ(s.Journal.CreatedFolders(),
            (std::vector<ustring>{s.InstallFolder + u"\\bin", s.InstallFolder + u"\\data",
                                  s.InstallFolder + u"\\data\\deep"}));
}

// A folder that cannot be created fails its item as the item's error mode
// says: skipped when errors may be skipped, fatal (3) in mode 1; the silent
// error file then names the file and the system's reason.
TEST_F(FileInstallationTest, AFolderThatCannotBeMadeFollowsTheErrorMode) {
  w.fileFault = [](std::string_view call, const ustring& path) -> uint32_t {
    return call == "CreateFolder" && path.ends_with(u"\\locked") ? 5 : 0;
  };
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\locked\\tool.exe", 0);
  Item(u"C:\\Dist\\data\\a.txt", s.InstallFolder + u"\\a.txt", 0);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\a.txt"), "a") << "the next item still runs";

  fake::Bench fatal;
  fatal.state = s;
  fatal.state.InstallItems.clear();
  fatal.state.Journal.Clear();
  fatal.state.Quiet = QuietMode::Silent;
  fatal.windows.folders = w.folders;
  fatal.windows.files = w.files;
  fatal.windows.fileFault = w.fileFault;
  InstallItem item = s.InstallItems[0];
  item.SourceErrorMode = item.TargetErrorMode = 1;
  fatal.state.InstallItems.push_back(item);
  FileInstallOutcome fatalOutcome{};
  EXPECT_EQ(InstallAndReverse(fatal, fatalOutcome), 3);
  std::string error = fatal.windows.FileText(s.TempFolder + u"\\qelreturnerror.dat");
  EXPECT_NE(error.find("C:\\Dist\\tool.exe <TO> " + ToUtf8(s.InstallFolder) + "\\locked\\tool.exe"),
            std::string::npos) << error;
  EXPECT_NE(error.find("could not be created"), std::string::npos) << error;
}

// A missing payload file in a silent run: the silent error file says which
// and why, not only that something went wrong.
TEST_F(FileInstallationTest, ASilentFailureNamesTheFileAndTheReason) {
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Install(), 3);
  std::string error = w.FileText(s.TempFolder + u"\\qelreturnerror.dat");
  EXPECT_TRUE(error.starts_with("An error occurred while trying to install.")) << error;
  EXPECT_NE(error.find("C:\\Dist\\missing.txt <TO> "), std::string::npos) << error;
  EXPECT_NE(error.find("could not be copied"), std::string::npos) << error;
  EXPECT_NE(error.find("The system cannot find the file specified."), std::string::npos) << error;
}

// The uninstall data can name 30,000 folders made by one run: a folder
// beyond that would survive the uninstall, so it is not made and its item
// fails (fatal in error mode 1).
TEST_F(FileInstallationTest, TheFolderAfterThe30000thFailsItsItem) {
  std::vector<ustring> earlier;
  for (int i = 0; i < 29999; ++i) earlier.push_back(u"C:\\Made\\f" + ToText(static_cast<long long>(i)));
  s.Journal.RecordCreatedFolders(earlier);
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\one\\two\\tool.exe");
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Install(), 3);
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\one\\two")) << "the unrecorded folder is gone";
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\one")) << "the reversal took the recorded one";
  EXPECT_NE(w.FileText(s.TempFolder + u"\\qelreturnerror.dat").find("Too many folders encountered"), std::string::npos);
}

// A fatal error takes back everything the run did, and nothing it did not.
TEST_F(FileInstallationTest, AFatalErrorReversesTheRunExactly) {
  w.AddFile(s.InstallFolder + u"\\user-notes.txt", "mine");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
  Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
  Item(u"C:\\Dist\\missing.dll.txt", s.InstallFolder + u"\\missing.txt");
  s.Quiet = QuietMode::Silent;
  EXPECT_EQ(Install(), 3);
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\bin"));
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\data"));
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\user-notes.txt"), "mine");
  EXPECT_TRUE(w.FolderExists(s.InstallFolder));
  EXPECT_TRUE(s.Journal.Empty());
  EXPECT_TRUE(w.FileText(s.TempFolder + u"\\qelreturnerror.dat").starts_with("An error occurred while trying to install."));
}

// In error mode 2 a failing file is skipped: it is neither reported as
// installed nor does it stop the others.
TEST_F(FileInstallationTest, ErrorModeTwoSkipsTheFailingFileOnly) {
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt", 0);
  // A folder that refuses new files: the copy cannot come about.
  w.folders.insert(s.InstallFolder + u"\\locked");
  w.readOnlyFolders.insert(s.InstallFolder + u"\\locked");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\locked\\tool.exe", 0);
  Item(u"C:\\Dist\\data\\a.txt", s.InstallFolder + u"\\a.txt", 0);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{s.InstallFolder + u"\\a.txt"});
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\missing.txt"));
}

// A copy the disk cannot take (full) leaves nothing behind: the part
// written goes at once, and the file is not listed as installed.
TEST_F(FileInstallationTest, AFullDiskLeavesNoPartOfTheFile) {
  w.AddFile(u"C:\\Dist\\big.bin", std::string(100000, 'x'));
  Item(u"C:\\Dist\\big.bin", s.InstallFolder + u"\\big.bin", 0);
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe", 0);
  w.fileFault = [&](std::string_view call, const ustring& path) -> uint32_t {
    // The file is made, its bytes find the disk full.
    if (call == "CopyFile" && path.ends_with(u"big.bin")) return 112;  // ERROR_DISK_FULL
    return call == "Write" && path.ends_with(u"Tool Box\\big.bin") ? 112 : 0;
  };
  EXPECT_EQ(Install(), -1);
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\big.bin"));
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{s.InstallFolder + u"\\tool.exe"});
}

// Files already in a folder that does not name the program are not replaced:
// the run is refused before anything is written.
TEST_F(FileInstallationTest, FilesOfAnotherFolderAreNotOverwritten) {
  s.InstallFolder = u"C:\\Apps";
  w.folders.insert(s.InstallFolder);
  w.AddFile(u"C:\\Apps\\tool.exe", "someone else's");
  Item(u"C:\\Dist\\data\\a.txt", u"C:\\Apps\\a.txt");
  Item(u"C:\\Dist\\tool.exe", u"C:\\Apps\\tool.exe");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(outcome, FileInstallOutcome::OverwriteRefused);
  EXPECT_TRUE(s.FileInstallFailed);
  EXPECT_EQ(w.FileText(u"C:\\Apps\\tool.exe"), "someone else's");
  EXPECT_FALSE(w.FileExists(u"C:\\Apps\\a.txt"));
}

// A file the user had in the program's folder is backed up, with its index
// line, before it is replaced.
TEST_F(FileInstallationTest, ReplacedFilesAreBackedUpFirst) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "tool");
  ustring backups = s.InstallFolder + u"\\OverwriteFileBackups\\1";
  EXPECT_EQ(w.FileText(backups + u"\\tool.exe"), "old tool");
  EXPECT_NE(w.FileText(backups + u"\\ovindex.dat").find("tool.exe<TO>" + ToUtf8(s.InstallFolder) + "\\tool.exe"),
            std::string::npos);
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{s.InstallFolder + u"\\tool.exe"});
}

// With a later fatal error the same run is reversed: the user's file is
// back, read-only and hidden as it was.
TEST_F(FileInstallationTest, AReversalPutsReplacedFilesBack) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  w.attributes[s.InstallFolder + u"\\tool.exe"] = 0x23;
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe");
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "old tool");
  EXPECT_EQ(w.attributes[s.InstallFolder + u"\\tool.exe"], 0x23u);
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\OverwriteFileBackups"));
}

// A patch replaces the product's files whatever their overwrite mode, and
// the new file takes the attributes of the one it replaced, single or
// matched by a pattern, unless the item leaves attributes alone.
TEST_F(FileInstallationTest, APatchsFileTakesTheReplacedFilesAttributes) {
  struct Case {
    const char16_t* folder;  // below the install folder and C:\Dist
    bool pattern;
    int16_t attributes;
    uint32_t expected;
  } cases[] = {{u"single", false, 0, 0x23}, {u"pattern", true, 1, 0x23}, {u"asis", false, -1, 0x20}};
  s.InstallType = s.DefinedInstallType = u"Patch";
  s.LogOpen = true;  // no file: the lines stay in the buffer
  for (const Case& c : cases) {
    const ustring source = u"C:\\Dist\\" + ustring(c.folder), target = s.InstallFolder + u"\\" + c.folder;
    w.folders.insert(source);
    w.folders.insert(target);
    w.AddFile(source + u"\\tool.exe", "new tool");
    w.AddFile(target + u"\\tool.exe", "old tool");
    w.attributes[target + u"\\tool.exe"] = 0x23;
    Item(c.pattern ? source + u"\\*.exe" : source + u"\\tool.exe", c.pattern ? target : target + u"\\tool.exe");
    s.InstallItems.back().Attributes = c.attributes;
    s.InstallItems.back().OverwriteMode = 0;
  }
  ASSERT_EQ(Install(), -1);
  for (const Case& c : cases) {
    const ustring target = s.InstallFolder + u"\\" + c.folder + u"\\tool.exe";
    EXPECT_EQ(w.FileText(target), "new tool") << ToUtf8(c.folder);
    EXPECT_EQ(w.attributes.count(target) ? w.attributes[target] : 0x20u, c.expected) << ToUtf8(c.folder);
  }
  // Two files took the attributes; the third kept what its copy gave it.
  size_t set = 0;
  for (size_t at = s.LogBuffer.find(u" - File attributes to set: 35\r\n"); at != ustring::npos;
       at = s.LogBuffer.find(u" - File attributes to set: 35\r\n", at + 1))
    ++set;
  EXPECT_EQ(set, 2u) << ToUtf8(s.LogBuffer);
  EXPECT_NE(s.LogBuffer.find(u" - Attributes set\r\n"), ustring::npos);
}

// A backup that cannot be made stops the replacement: the user's file stays.
TEST_F(FileInstallationTest, AFailedBackupLeavesTheOriginal) {
  w.AddFile(s.InstallFolder + u"\\tool.exe", "old tool");
  w.fileFault = [](std::string_view call, const ustring& path) {
    return call == "CreateFolder" && ContainsNoCase(path, u"OverwriteFileBackups") ? 5u : 0u;
  };
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe", 0);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\tool.exe"), "old tool");
  EXPECT_TRUE(s.Journal.InstalledFiles().empty());
}

// A file in use is staged in the run's in-use folder and replaces its
// target at the restart: the original stays until then, its backup stays for
// the uninstaller, and the uninstaller removes the new file. A reversal
// takes the pending move out of Windows' list and leaves nothing behind.
TEST_F(FileInstallationTest, AFileInUseReplacesItsTargetAtTheRestartAndAReversalCancelsIt) {
  const ustring target = s.InstallFolder + u"\\tool.exe";
  s.LogOpen = true;  // no file: the lines stay in the buffer
  s.CommonAppDataFolder = u"C:\\ProgramData";
  s.InstallScope = kScopeAllUsers;
  w.folders.insert(s.CommonAppDataFolder);
  w.AddFile(target, "old tool");
  w.attributes[target] = 0x22;
  HoldForReading({target});
  Item(u"C:\\Dist\\tool.exe", target, 1);
  EXPECT_EQ(Install(), -1);
  const ustring platform = s.CommonAppDataFolder + u"\\QEL Setup Installer Platform";
  const ustring folder = platform + u"\\InUseProcessing\\1";
  const ustring staged = folder + u"\\qelprocren1.dat";
  EXPECT_EQ(w.FileText(target), "old tool");
  EXPECT_EQ(w.attributes[target], 0x22u);
  EXPECT_EQ(w.FileText(staged), "tool");
  EXPECT_EQ(PendingRestartOperations(bench.ctx), (std::vector<std::pair<ustring, ustring>>{{staged, u"!" + target}}));
  EXPECT_TRUE(s.RestartRequired);
  EXPECT_EQ(s.InUseFolderNumber, 1);
  EXPECT_EQ(s.InUseFoldersCreated, 2);
  EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{target});
  EXPECT_TRUE(w.FileExists(s.InstallFolder + u"\\OverwriteFileBackups\\1\\tool.exe"));
  for (const char* line : {" - File is IN USE!  Will set to overwrite on reboot.", " - Created folder: ",
                           " - Reboot move op: ", " - Done processing this file"})
    EXPECT_NE(ToUtf8(s.LogBuffer).find(line), std::string::npos) << line;

  // Nothing waits for registration: the folders go at the restart, after
  // the move, innermost first.
  ScheduleInUseFolderRemoval(bench.ctx);
  EXPECT_EQ(PendingRestartOperations(bench.ctx),
            (std::vector<std::pair<ustring, ustring>>{{staged, u"!" + target},
                                                      {folder, u""},
                                                      {platform + u"\\InUseProcessing", u""},
                                                      {platform, u""}}));

  // Undone twice (a reversal, then a recovery that finds it done): the
  // original and nothing else.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<Change> changes = s.Journal.Effective();
    EXPECT_TRUE(ReverseInstallation(bench.ctx));
    EXPECT_TRUE(PendingRestartOperations(bench.ctx).empty());
    EXPECT_FALSE(w.FolderExists(platform));
    EXPECT_EQ(w.FileText(target), "old tool");
    EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\OverwriteFileBackups"));
    EXPECT_EQ(s.InUseFolderNumber, 0);
    for (const Change& change : changes) s.Journal.Record(change);
  }
}

// Files in use of one run share its folder, numbered on; a run finds the
// first free folder number.
TEST_F(FileInstallationTest, FilesInUseShareTheRunsFolderAndARunTakesTheFirstFreeNumber) {
  s.CommonAppDataFolder = u"C:\\ProgramData";
  const ustring processing = s.CommonAppDataFolder + u"\\QEL Setup Installer Platform\\InUseProcessing";
  for (const ustring& f : {s.CommonAppDataFolder, processing.substr(0, processing.rfind(u'\\')), processing,
                           processing + u"\\1", processing + u"\\2"})
    w.folders.insert(f);
  for (const char16_t* name : {u"a.txt", u"tool.exe"}) w.AddFile(s.InstallFolder + u"\\" + name, "old");
  HoldForReading({s.InstallFolder + u"\\a.txt", s.InstallFolder + u"\\tool.exe"});
  Item(u"C:\\Dist\\data\\*.*", s.InstallFolder, 1);
  Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\tool.exe", 1);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(s.InUseFolderNumber, 3);
  EXPECT_EQ(s.InUseFoldersCreated, 0);
  EXPECT_EQ(w.FileText(processing + u"\\3\\qelprocren1.dat"), "a");
  EXPECT_EQ(w.FileText(processing + u"\\3\\qelprocren2.dat"), "tool");
  EXPECT_EQ(PendingRestartOperations(bench.ctx).size(), 2u);
  // Folders the run did not make stay at the restart.
  ScheduleInUseFolderRemoval(bench.ctx);
  EXPECT_EQ(PendingRestartOperations(bench.ctx).back(), std::make_pair(processing + u"\\3", ustring()));
}

// A system DLL in use waits for its registration after the restart: it is
// listed for the helper, which is placed once and started by two logon
// tasks, or by a RunOnce value where the Task Scheduler cannot be had. It
// gets no shared count and is not the uninstaller's to remove.
TEST_F(FileInstallationTest, ASystemDllInUseIsListedForTheHelperAfterTheRestart) {
  for (bool scheduler : {true, false}) {
    SCOPED_TRACE(scheduler);
    Forget(u"C:\\ProgramData\\QEL Setup Installer Platform");
    w.DeleteValue(RootKey::LocalMachine, kSessionManagerKey, kPendingRenamesValue, RegistryView::Bits64);
    PrepareDlls();
    s.OsMajor = 10;
    s.CommonAppDataFolder = u"C:\\ProgramData";
    s.CompactProgramName = u"ToolBox";
    s.ProcessUserAccount = u"PC\\admin";
    s.InstallAs64Bit = s.FsRedirectionOff = true;
    s.InUseFolderNumber = 0;
    s.InUseHelperScheduled = false;
    s.RegistryLines.clear();
    s.InstallItems.clear();
    s.Journal.Clear();
    w.taskSchedulerAvailable = scheduler;
    w.tasks.clear();
    w.folders.insert(s.CommonAppDataFolder);
    w.resources[{10, u"5"}] = {'u', 'n'};  // the uninstaller Setup carries
    w.AddFile(u"C:\\Dist\\core.dll", "new core");
    w.AddFile(u"C:\\Dist\\more.dll", "new more");
    for (const char16_t* name : {u"core.dll", u"more.dll"}) {
      w.AddFile(s.SystemFolder + u"\\" + name, "old");
      w.fileVersions[s.SystemFolder + u"\\" + name] = {1, 0, 0, 0};
    }
    HoldForReading({s.SystemFolder + u"\\core.dll", s.SystemFolder + u"\\more.dll"});
    w.fileVersions[u"C:\\Dist\\core.dll"] = w.fileVersions[u"C:\\Dist\\more.dll"] = {2, 0, 0, 0};
    Item(u"C:\\Dist\\core.dll", s.SystemFolder + u"\\core.dll", 1, 0);
    Item(u"C:\\Dist\\more.dll", s.SystemFolder + u"\\more.dll", 1, 1);
    EXPECT_EQ(Install(), -1);
    const ustring folder = s.CommonAppDataFolder + u"\\QEL Setup Installer Platform\\InUseProcessing\\1";
    EXPECT_EQ(w.FileText(folder + u"\\QELregisf.dat"),
              ToUtf8(s.CommonAppDataFolder + u"\r\nToolBox\r\n" + s.SystemFolder + u"\\core.dll<64BIT><YESREG>\r\n" +
                     s.SystemFolder + u"\\more.dll<64BIT><NOREG>\r\n"));
    EXPECT_EQ(w.FileText(folder + u"\\QELExtraProc.exe"), "un");
    EXPECT_EQ(PendingRestartOperations(bench.ctx),
              (std::vector<std::pair<ustring, ustring>>{{folder + u"\\qelprocren1.dat", u"!" + s.SystemFolder + u"\\core.dll"},
                                                        {folder + u"\\qelprocren2.dat", u"!" + s.SystemFolder + u"\\more.dll"}}));
    EXPECT_TRUE(s.InUseRegistration);
    // Counted by the helper after the restart: listed with their marks, so
    // that the uninstaller lowers the counts again.
    EXPECT_EQ(s.Journal.InstalledFiles(), (std::vector<ustring>{s.SystemFolder + u"\\core.dll<64BIT><YESREG>",
                                                                s.SystemFolder + u"\\more.dll<64BIT><NOREG>"}));
    EXPECT_FALSE(Count(s.SystemFolder + u"\\core.dll", RegistryView::Bits64));
    if (scheduler) {
      EXPECT_EQ(w.tasks.size(), 2u);
      EXPECT_TRUE(w.tasks.count(u"\\QEL Setup Installer Helper for ToolBox-1"));
      EXPECT_TRUE(w.tasks.count(u"\\QEL Setup Installer Helper for ToolBox-2"));
      EXPECT_TRUE(s.RegistryLines.empty());
    } else {
      EXPECT_TRUE(w.tasks.empty());
      ASSERT_EQ(s.RegistryLines.size(), 1u);
      EXPECT_NE(s.RegistryLines[0].find(u"RUNONCE<VALUE>QELRegModToolBox<TO>\"" + folder +
                                        u"\\QELExtraProc.exe\" /PROCREG:" + folder),
                ustring::npos);
    }
    // The helper's registration needs the folder: it is not deleted at the restart.
    ScheduleInUseFolderRemoval(bench.ctx);
    EXPECT_EQ(PendingRestartOperations(bench.ctx).size(), 2u);
  }
}

// A current-user install cannot have Windows replace a file at the restart:
// a file in use is fatal there, and the run is taken back.
TEST_F(FileInstallationTest, AFileInUseIsFatalInACurrentUserInstall) {
  const ustring target = s.InstallFolder + u"\\tool.exe";
  s.CommonAppDataFolder = u"C:\\ProgramData";
  s.InstallScope = kScopeCurrentUser;
  w.folders.insert(s.CommonAppDataFolder);
  w.AddFile(target, "old tool");
  HoldForReading({target});
  Item(u"C:\\Dist\\tool.exe", target, 0);
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(w.FileText(target), "old tool");
  EXPECT_TRUE(PendingRestartOperations(bench.ctx).empty());
  EXPECT_FALSE(w.FolderExists(s.CommonAppDataFolder + u"\\QEL Setup Installer Platform"));
}

// Windows' list that cannot be written back keeps the pending move: its
// staged file stays with it (a move of a deleted file would be lost), and
// the reversal says what it could not undo.
TEST_F(FileInstallationTest, APendingMoveThatCannotBeCancelledKeepsItsStagedFile) {
  const ustring target = s.InstallFolder + u"\\tool.exe";
  s.CommonAppDataFolder = u"C:\\ProgramData";
  w.folders.insert(s.CommonAppDataFolder);
  w.AddFile(target, "old tool");
  HoldForReading({target});
  Item(u"C:\\Dist\\tool.exe", target, 1);
  EXPECT_EQ(Install(), -1);
  w.registryFault = [](std::string_view call, const ustring& key) {
    return (call == "SetValue" || call == "DeleteValue") && ContainsNoCase(key, u"Session Manager") ? 5u : 0u;
  };
  EXPECT_FALSE(ReverseInstallation(bench.ctx));
  const ustring staged = s.CommonAppDataFolder + u"\\QEL Setup Installer Platform\\InUseProcessing\\1\\qelprocren1.dat";
  EXPECT_EQ(w.FileText(staged), "tool");
  EXPECT_EQ(PendingRestartOperations(bench.ctx).size(), 1u);
  EXPECT_EQ(w.FileText(target), "old tool");
}

// A new DLL/OCX: where it goes and its registration mode decide its marks,
// whether it is counted (and in which registry view) and whether it is
// registered.
TEST_F(FileInstallationTest, NewDllsAreMarkedCountedAndRegisteredByTheirPlace) {
  PrepareDlls();
  struct Case {
    const char* what;
    bool inside, installAs64Bit, multiple;
    int16_t registerMode;
    const char16_t* marks;
    bool counted, registered;
  } cases[] = {
      {"inside, default", true, false, false, 0, u"<32BIT><NOREG>", false, false},
      {"inside, default, 64-bit product", true, true, false, 0, u"<64BIT><NOREG>", false, false},
      {"inside, register 32-bit", true, true, false, 2, u"<32BIT><YESREG>", false, true},
      {"inside, register", true, true, false, 4, u"<64BIT><YESREG>", false, true},
      {"outside, default", false, false, false, 0, u"<32BIT><YESREG>", true, true},
      {"outside, default, 64-bit product", false, true, false, 0, u"<64BIT><YESREG>", true, true},
      {"outside, no registration", false, true, false, 1, u"<64BIT><NOREG>", true, false},
      {"outside, register 64-bit", false, false, false, 3, u"<64BIT><YESREG>", true, true},
      {"outside, register 32-bit", false, true, false, 2, u"<32BIT><YESREG>", true, true},
      {"inside, in a multiple-file item", true, false, true, 0, u"<32BIT><NOREG>", false, false},
      {"inside, in a multiple-file item, register", true, false, true, 3, u"<64BIT><YESREG>", false, true},
      {"outside, in a multiple-file item", false, true, true, 0, u"<64BIT><YESREG>", true, true},
      {"outside, in a multiple-file item, no registration", false, false, true, 1, u"<32BIT><NOREG>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ustring folder = c.inside ? s.InstallFolder : ustring(kShared);
    ustring target = folder + u"\\lib.dll";
    w.files.erase(target);
    w.libraryExports.clear();
    w.starts.clear();
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
      w.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, target, view);
    s.Journal.Clear();
    s.InstallItems.clear();
    s.InstallAs64Bit = c.installAs64Bit;
    if (c.multiple)
      Item(u"C:\\Dist\\*.dll", folder, 1, c.registerMode);
    else
      Item(u"C:\\Dist\\lib.dll", target, 1, c.registerMode);

    ASSERT_EQ(Install(), -1);
    EXPECT_EQ(w.FileText(target), "lib");
    EXPECT_EQ(s.Journal.InstalledFiles(), std::vector<ustring>{target + c.marks});
    bool is64Bit = ustring(c.marks).starts_with(u"<64BIT>");
    RegistryView view = is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
    RegistryView other = is64Bit ? RegistryView::Bits32 : RegistryView::Bits64;
    EXPECT_EQ(Count(target, view), c.counted ? std::optional<uint64_t>(1) : std::nullopt);
    EXPECT_EQ(Count(target, other), std::nullopt);
    EXPECT_EQ(Registrations(target), c.registered ? 1 : 0);
  }
}

// The log tells each step of a new DLL, in order, as support staff read it.
TEST_F(FileInstallationTest, NewDllStepsAreLoggedInOrder) {
  PrepareDlls();
  s.InstallAs64Bit = true;
  s.LogOpen = true;  // no file: the lines stay in the buffer
  const ustring shared = ustring(kShared) + u"\\lib.dll";
  Item(u"C:\\Dist\\lib.dll", shared);
  Item(u"C:\\Dist\\*.dll", s.InstallFolder);
  ASSERT_EQ(Install(), -1);
  const std::vector<ustring> expected = {
      u" - File is a DLL/OCX that's not going to system folder",
      u" - File does not already exist",
      u" - Copying file",
      u" - File copied successfully",
      u" - Creating/Modifying DLL reference counter",
      u" - Success in creating/modifying DLL reference counter",
      u" - Register the file (64-bit)",
      u" - File registration succeeded",
      u" - Done processing this file",
      u" - Copy file: C:\\Dist\\lib.dll<TO>" + s.InstallFolder + u"\\lib.dll (DLL/OCX file)",
      u" - Skipping registration of file since Registration Mode is not enabled",
  };
  size_t at = 0;
  for (const ustring& line : expected) {
    size_t found = s.LogBuffer.find(line + u"\r\n", at);
    ASSERT_NE(found, ustring::npos) << ToUtf8(line);
    at = found + line.size();
  }
  // The item inside the install folder is neither counted nor registered.
  EXPECT_EQ(s.LogBuffer.find(u"reference counter", at), ustring::npos);
}

// A shared count another product already keeps is raised, not replaced.
TEST_F(FileInstallationTest, ANewDllRaisesAnExistingCount) {
  PrepareDlls();
  const ustring target = ustring(kShared) + u"\\lib.dll";
  w.SetValue(RootKey::LocalMachine, kSharedDllsKey, target, RegistryValue::Dword(3), RegistryView::Bits32);
  Item(u"C:\\Dist\\lib.dll", target);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Count(target, RegistryView::Bits32), 4u);
}

// A count that cannot be written leaves the file unlisted: the uninstaller
// would otherwise remove a file it does not count.
TEST_F(FileInstallationTest, AnUncountedSharedDllIsNotListed) {
  PrepareDlls();
  const ustring target = ustring(kShared) + u"\\lib.dll";
  w.registryFault = [](std::string_view call, const ustring&) { return call == "SetValue" ? 5u : 0u; };
  Item(u"C:\\Dist\\lib.dll", target);
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(target), "lib");
  EXPECT_TRUE(s.Journal.InstalledFiles().empty());
  EXPECT_EQ(Registrations(target), 1);
}

// A DLL that cannot be copied is an item error: skipped in error mode 2
// with nothing counted, listed or registered; fatal in mode 1.
TEST_F(FileInstallationTest, AFailedDllCopyIsAnItemError) {
  PrepareDlls();
  w.readOnlyFolders.insert(kShared);
  const ustring target = ustring(kShared) + u"\\lib.dll";
  for (int16_t errorMode : {0, 1}) {
    SCOPED_TRACE(errorMode);
    s.InstallItems.clear();
    Item(u"C:\\Dist\\lib.dll", target, errorMode);
    EXPECT_EQ(Install(), errorMode ? 3 : -1);
    EXPECT_FALSE(w.FileExists(target));
    EXPECT_TRUE(s.Journal.InstalledFiles().empty());
    EXPECT_EQ(Count(target, RegistryView::Bits32), std::nullopt);
    EXPECT_EQ(Registrations(target), 0);
  }
}

// A file already in place is kept or replaced by version: a newer one
// replaces it after a backup (unregistered first, registered after); the
// same or an older one leaves it and registers it again. A system DLL or a
// shared one is counted either way (an absent count counts the earlier user
// too) and listed with its marks; the product's own DLL is neither.
TEST_F(FileInstallationTest, ExistingFilesAreKeptOrReplacedByVersion) {
  PrepareDlls();
  const ustring system = s.SystemFolder + u"\\lib.dll", shared = ustring(kShared) + u"\\lib.dll";
  const ustring inside = s.InstallFolder + u"\\lib.dll", systemExe = s.SystemFolder + u"\\tool.exe";
  struct Case {
    const char* what;
    ustring target;
    FileVersion source, existing;
    bool noVersions = false, alwaysRegisterOff = false, diagnostic = false;
    bool replaced;
    int registrations, unregistrations;
    std::optional<uint64_t> count;
    bool listed;
  } cases[] = {
      {"system DLL, same version", system, {1, 2}, {1, 2}, false, false, false, false, 1, 0, 2, true},
      {"system DLL, same, ALWAYSREGISTER:0", system, {1, 2}, {1, 2}, false, true, false, false, 0, 0, 2, true},
      {"system DLL, older", system, {1, 2}, {1, 10}, false, false, false, false, 1, 0, 2, true},
      {"system DLL, newer", system, {1, 10}, {1, 2}, false, false, false, true, 1, 1, 2, true},
      {"system DLL, no versions", system, {}, {}, true, false, false, false, 0, 0, std::nullopt, false},
      {"system DLL, no versions, INSTDIAG", system, {}, {}, true, false, true, true, 1, 1, 2, true},
      {"system program, newer", systemExe, {2, 0}, {1, 0}, false, false, false, true, 1, 1, std::nullopt, false},
      {"shared DLL, newer", shared, {2, 0}, {1, 0}, false, false, false, true, 1, 1, 2, true},
      {"shared DLL, older", shared, {1, 0}, {2, 0}, false, false, false, false, 1, 0, 2, true},
      {"own DLL, newer", inside, {2, 0}, {1, 0}, false, false, false, true, 0, 0, std::nullopt, false},
      {"own DLL, same", inside, {1, 0}, {1, 0}, false, false, false, false, 0, 0, std::nullopt, false},
  };
  w.AddFile(u"C:\\Dist\\tool.exe", "tool");
  // 32-bit Windows: the system folder is the only one.
  s.Is64BitOs = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ustring source = c.target == systemExe ? u"C:\\Dist\\tool.exe" : u"C:\\Dist\\lib.dll";
    w.AddFile(c.target, "theirs");
    w.fileVersions.clear();
    if (!c.noVersions) {
      w.fileVersions[source] = c.source;
      w.fileVersions[c.target] = c.existing;
    }
    w.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, c.target, RegistryView::Bits32);
    w.libraryExports.clear();
    w.starts.clear();
    Forget(s.InstallFolder + u"\\SystemFileBackups");
    s.Journal.Clear();
    s.InstallItems.clear();
    s.AlwaysRegisterOff = c.alwaysRegisterOff;
    s.InstDiagSysFile = c.diagnostic;
    Item(source, c.target);

    ASSERT_EQ(Install(), -1);
    EXPECT_EQ(w.FileText(c.target), !c.replaced ? "theirs" : c.target == systemExe ? "tool" : "lib");
    EXPECT_EQ(Registrations(c.target), c.registrations);
    EXPECT_EQ(Registrations(c.target, "DllUnregisterServer"), c.unregistrations);
    EXPECT_EQ(Count(c.target, RegistryView::Bits32), c.count);
    EXPECT_EQ(s.Journal.InstalledFiles(),
              c.listed ? std::vector<ustring>{c.target + u"<32BIT><YESREG>"} : std::vector<ustring>{});
    ustring backups = s.InstallFolder + u"\\SystemFileBackups\\1";
    EXPECT_EQ(w.FileText(backups + u"\\" + NameOf(c.target)), c.replaced ? "theirs" : "");
    if (c.replaced) {
      EXPECT_NE(w.FileText(backups + u"\\ovindex.dat").find(ToUtf8(NameOf(c.target) + u"<TO>" + c.target)),
                std::string::npos);
    }
  }
}

// The new file of a registered original fails to register: the original
// comes back from its backup (which then goes, with its folder), and the
// user hears of it when it cannot be registered again either.
TEST_F(FileInstallationTest, AReplacementThatCannotRegisterGivesWayToTheOriginal) {
  PrepareDlls();
  s.InstallAs64Bit = true;  // registered in this process
  const ustring target = ustring(kShared) + u"\\lib.dll";
  w.AddFile(target, "theirs");
  w.fileVersions[u"C:\\Dist\\lib.dll"] = {2, 0};
  w.fileVersions[target] = {1, 0};
  int registrations = 0;
  bool registerAgain = true;
  w.onLibraryExport = [&](const fake::FakeWindows::LibraryExportRecord& call) -> LibraryCallResult {
    if (call.entry == "DllUnregisterServer") return {LibraryCallStatus::Ran, 0, 0};
    bool ok = ++registrations > 1 && registerAgain;  // the new file never registers
    return ok ? LibraryCallResult{LibraryCallStatus::Ran, 0, 0} : LibraryCallResult{LibraryCallStatus::NotLoaded, 0, 126};
  };
  Item(u"C:\\Dist\\lib.dll", target);
  ASSERT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(target), "theirs");
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\SystemFileBackups"));
  EXPECT_EQ(registrations, 2);
  EXPECT_TRUE(s.PendingNotices.empty());

  // Neither registers: the notice waits for the installation's window.
  w.files.erase(s.InstallFolder + u"\\SystemFileBackups\\1\\ovindex.dat");
  registrations = 0;
  registerAgain = false;
  s.Journal.Clear();
  ASSERT_EQ(Install(), -1);
  EXPECT_EQ(w.FileText(target), "theirs");
  ASSERT_EQ(s.PendingNotices.size(), 1u);
  EXPECT_EQ(s.PendingNotices[0], u"ERROR: A serious problem occurred!  The file: " + target +
                                     u" may be corrupted! Installation will now continue!");
}

// A fatal error later in the run puts a replaced system file back (and
// registers it again), removes its backup folder, and takes the count the
// run raised back to what it was (none).
TEST_F(FileInstallationTest, AReversalPutsReplacedSystemFilesBack) {
  PrepareDlls();
  s.InstallAs64Bit = true;
  const ustring target = s.SystemFolder + u"\\lib.dll";
  w.AddFile(target, "theirs");
  w.fileVersions[u"C:\\Dist\\lib.dll"] = {2, 0};
  w.fileVersions[target] = {1, 0};
  Item(u"C:\\Dist\\lib.dll", target);
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(w.FileText(target), "theirs");
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\SystemFileBackups"));
  EXPECT_EQ(Count(target, RegistryView::Bits64), std::nullopt);
  // Registered: the original, then the new file; unregistered: the original, then the new file.
  EXPECT_EQ(Registrations(target), 2);
  EXPECT_EQ(Registrations(target, "DllUnregisterServer"), 2);
}

// On 64-bit Windows a system file bound for the other bitness's system
// folder switches redirection for itself alone: a 32-bit product's
// 64-bit file lands in System32, a 64-bit product's 32-bit file in
// SysWOW64, each counted in its own registry view; a reversal finds both.
TEST_F(FileInstallationTest, SystemFilesOfTheOtherBitnessLandInTheirOwnFolder) {
  PrepareDlls();
  w.redirectedWindowsFolder = s.WindowsFolder;
  w.AddFile(u"C:\\Dist\\other.dll", "other");
  const ustring system64 = s.SystemFolder + u"\\lib.dll", system32 = s.SysWow64Folder + u"\\other.dll";
  for (bool product64 : {false, true}) {
    SCOPED_TRACE(product64 ? "64-bit product" : "32-bit product");
    s.InstallAs64Bit = product64;
    // Redirection as the run keeps it for the copy.
    s.FsRedirectionOff = w.fsRedirectionOff = product64;
    s.InstallItems.clear();
    s.Journal.Clear();
    Item(u"C:\\Dist\\lib.dll", u"<SYSTEMFOLDER64BIT>\\lib.dll");
    Item(u"C:\\Dist\\other.dll", u"<SYSTEMFOLDER32BIT>\\other.dll");
    ASSERT_EQ(Install(), -1);
    EXPECT_EQ(w.fsRedirectionOff, product64) << "redirection back as the run keeps it";
    EXPECT_EQ(w.FileText(system64), "lib");
    EXPECT_EQ(w.FileText(system32), "other");
    EXPECT_EQ(Count(system64, RegistryView::Bits64), 1u);
    EXPECT_EQ(Count(system32, RegistryView::Bits32), 1u);
    EXPECT_EQ(s.Journal.InstalledFiles(), (std::vector<ustring>{s.SystemFolder + u"\\lib.dll<64BIT><YESREG>",
                                                                s.SystemFolder + u"\\other.dll<32BIT><YESREG>"}));

    Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
    s.Journal.Clear();
    w.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, system64, RegistryView::Bits64);
    w.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, system32, RegistryView::Bits32);
    w.files.erase(system64);
    w.files.erase(system32);
    ASSERT_EQ(Install(), 3);
    EXPECT_FALSE(w.FileExists(system64));
    EXPECT_FALSE(w.FileExists(system32));
    EXPECT_EQ(Count(system64, RegistryView::Bits64), std::nullopt);
    EXPECT_EQ(Count(system32, RegistryView::Bits32), std::nullopt);
  }
}

// A switch that fails would put files in the wrong system folder: fatal
// even in error mode 2.
TEST_F(FileInstallationTest, ARedirectionSwitchThatFailsIsFatal) {
  PrepareDlls();
  w.disableRedirectionWorks = false;
  Item(u"C:\\Dist\\lib.dll", u"<SYSTEMFOLDER64BIT>\\lib.dll", 0);
  EXPECT_EQ(Install(), 3);
  EXPECT_FALSE(w.FileExists(s.SystemFolder + u"\\lib.dll"));
}

// Files copied into the fonts folder join the font table and the Fonts
// key; a reversal takes them out of both again.
TEST_F(FileInstallationTest, FontsJoinTheFontTableAndLeaveItOnAReversal) {
  s.FontsFolder = u"C:\\Windows\\Fonts";
  w.folders.insert(u"C:\\Windows");
  w.folders.insert(s.FontsFolder);
  w.AddFile(u"C:\\Dist\\box.ttf", "font");
  const ustring font = s.FontsFolder + u"\\box.ttf";
  w.fontFiles[font] = {u"Box Sans", 1};
  auto entry = [&] { return w.QueryValue(RootKey::LocalMachine, kFontsKey, u"Box Sans (TrueType)", RegistryView::Bits32); };
  Item(u"C:\\Dist\\box.ttf", font);
  ASSERT_EQ(Install(), -1);
  EXPECT_TRUE(w.loadedFonts.count(font));
  ASSERT_TRUE(entry());
  EXPECT_EQ(entry()->text, u"box.ttf");

  w.files.erase(font);
  w.loadedFonts.clear();
  s.Journal.Clear();
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  ASSERT_EQ(Install(), 3);
  EXPECT_FALSE(w.FileExists(font));
  EXPECT_FALSE(w.loadedFonts.count(font));
  EXPECT_FALSE(entry());
}

// A fatal error after shared DLLs were installed: each count is released,
// and a file no installation uses any more is unregistered and removed; a
// count another product keeps is only lowered back.
TEST_F(FileInstallationTest, AReversalReleasesSharedCounts) {
  PrepareDlls();
  s.InstallAs64Bit = true;
  w.AddFile(u"C:\\Dist\\other.dll", "other");
  const ustring ours = ustring(kShared) + u"\\lib.dll", shared = ustring(kShared) + u"\\other.dll";
  const ustring inside = s.InstallFolder + u"\\lib.dll";
  w.SetValue(RootKey::LocalMachine, kSharedDllsKey, shared, RegistryValue::Dword(3), RegistryView::Bits64);
  Item(u"C:\\Dist\\lib.dll", ours);
  Item(u"C:\\Dist\\other.dll", shared);
  Item(u"C:\\Dist\\lib.dll", inside, 1, 4);
  Item(u"C:\\Dist\\missing.txt", s.InstallFolder + u"\\missing.txt");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(Count(ours, RegistryView::Bits64), std::nullopt);
  EXPECT_FALSE(w.FileExists(ours));
  EXPECT_EQ(Registrations(ours, "DllUnregisterServer"), 1);
  EXPECT_EQ(Count(shared, RegistryView::Bits64), 3u);
  EXPECT_TRUE(w.FileExists(shared));
  EXPECT_EQ(Registrations(shared, "DllUnregisterServer"), 0);
  // The product's own registered DLL is unregistered before it goes.
  EXPECT_FALSE(w.FileExists(inside));
  EXPECT_EQ(Registrations(inside, "DllUnregisterServer"), 1);
  EXPECT_TRUE(s.Journal.Empty());
}

TEST_F(FileInstallationTest, AnotherProductsUninstallDataForbidsOverwriting) {
  EXPECT_TRUE(IsOverwriteAllowed(bench.ctx));
  w.AddFile(s.InstallFolder + u"\\QELun.dat", "x");
  EXPECT_FALSE(IsOverwriteAllowed(bench.ctx));
  s.DefinedInstallType = u"Patch";
  EXPECT_TRUE(IsOverwriteAllowed(bench.ctx));
}

}  // namespace
}  // namespace qel
