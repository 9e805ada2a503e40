#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/files/file_installation.h"
#include "install/files/fonts.h"
#include "install/files/shared_dlls.h"
#include "install/registry/registry_statements.h"
#include "install/tasks/task_passes.h"
#include "install/uninstall/uninstall_data.h"
#include "install_items.h"
#include "run_to_end.h"
#include "uninstall/path_checks.h"
#include "acl_tool_simulation.h"
#include "security/account_rights.h"
#include "security/permissions_step.h"

namespace qel {
namespace {

TEST(UninstallArguments, PathsQuotedOrNotAndSwitches) {
  struct Case {
    const char16_t* commandLine;
    const char16_t* path;
    bool automatic, noMessages, skipRegistry;
    int fileNumber;
  } cases[] = {
      {u"\"C:\\P F\\Uninstall-X.exe\" \"C:\\P F\\QELun.dat\" /AUTO", u"C:\\P F\\QELun.dat", true, false, false, -1},
      {u"\"C:\\P F\\Uninstall-X.exe\" C:\\P F\\QELun2.dat /auto /NS /NR /Z:2", u"C:\\P F\\QELun2.dat", true, true,
       true, 2},
      {u"C:\\App\\Uninstall-X.exe C:\\App\\QELun.dat", u"C:\\App\\QELun.dat", false, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.commandLine));
    UninstallOptions options = ParseUninstallCommandLine(c.commandLine);
    EXPECT_EQ(options.definitionPath, c.path);
    EXPECT_EQ(options.automatic, c.automatic);
    EXPECT_EQ(options.noMessages, c.noMessages);
    EXPECT_EQ(options.skipRegistry, c.skipRegistry);
    EXPECT_EQ(options.fileNumber, c.fileNumber);
  }
}

// An installation in the fake computer, then its uninstall.
class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 1.0";
    s.SetupFolder = s.SetupFolderTrimmed = u"C:\\Dist";
    s.TempFolder = w.environment[u"TEMP"];
    s.SystemFolder = w.systemFolder;
    s.InstallFolder = u"C:\\Program Files\\Tool Box";
    s.UninstallerFileName = u"Uninstall-ToolBox.exe";
    s.UninstallerTargetPath = s.InstallFolder + u"\\Uninstall-ToolBox.exe";
    s.ScopeRootKey = RootKey::LocalMachine;
    for (const ustring& folder : {s.TempFolder, ustring(u"C:\\Program Files"), ustring(u"C:\\Dist"),
                                  ustring(u"C:\\Dist\\data"), ustring(u"C:\\Shared")})
      w.folders.insert(folder);
    w.AddFile(u"C:\\Dist\\tool.exe", "tool");
    w.AddFile(u"C:\\Dist\\settings.ini", "settings");
    w.AddFile(u"C:\\Dist\\data\\a.txt", "a");
    w.AddFile(u"C:\\Dist\\lib.dll", "lib");
    w.AddFile(u"C:\\Dist\\readme.txt", "new readme");
    w.AddFile(kSharedReadme, "the user's readme");
    w.AddFile(w.systemFolder + u"\\regsvr32.exe", "regsvr32");
    w.AddFile(w.sysWow64Folder + u"\\regsvr32.exe", "regsvr32");
    bench.UseRealLanguageFile();
    before = Snapshot();
  }
  void Item(const ustring& source, const ustring& target, int16_t overwrite = 0) {
    s.InstallItems.push_back(FatalItem(source, target, overwrite));
  }
  // What an installation leaves: the product's files (with a tree, a shared
  // DLL, a file that replaced the user's), the uninstaller, its data and
  // the installed-programs entry.
  void Install() {
    w.folders.insert(s.InstallFolder);
    s.Journal.RecordCreatedFolders({s.InstallFolder});
    s.InstallFolderCreatedBySetup = true;
    Item(u"C:\\Dist\\tool.exe", s.InstallFolder + u"\\bin\\tool.exe");
    Item(u"C:\\Dist\\settings.ini", s.InstallFolder + u"\\settings.ini");
    Item(u"C:\\Dist\\data\\*.*<RECURSIVE>", s.InstallFolder + u"\\data");
    Item(u"C:\\Dist\\lib.dll", u"C:\\Shared\\lib.dll");
    Item(u"C:\\Dist\\readme.txt", kSharedReadme, 1);
    s.KeptFiles = {s.InstallFolder + u"\\settings.ini"};
    ASSERT_EQ(bench.RunToEnd([&] { InstallFiles(bench.ctx); }), -1);
    if (!registryStatements.empty()) {
      s.DefinitionLines = {u"<REGISTRY>"};
      s.DefinitionLines.insert(s.DefinitionLines.end(), registryStatements.begin(), registryStatements.end());
      s.DefinitionLines.push_back(u"</REGISTRY>");
      ParseRegistrySection(bench.ctx, 1, int(s.DefinitionLines.size()));
      ProcessRegistryStatements(bench.ctx);
    }
    if (!taskItems.empty()) {
      s.OsMajor = 10;
      s.TaskSchedulerItems = taskItems;
      ProcessTaskItems(bench.ctx);
    }
    w.AddFile(s.UninstallerTargetPath, "uninstaller");
    if (beforeUninstallData) beforeUninstallData();
    ASSERT_TRUE(GetUninstallFilePath(bench.ctx));
    WriteUninstallInfoFile(bench.ctx);
    PutUninstallInfo(bench.ctx);
    ASSERT_TRUE(w.FileExists(s.UninstallFilePath));
    ASSERT_TRUE(Entry());
  }
  int Uninstall(const ustring& switches, bool answer = true) {
    w.modulePath = s.UninstallerTargetPath;
    SetupState state;
    SetupContext ctx{state, bench.os};
    UninstallOptions options = ParseUninstallArguments(u"\"" + s.UninstallFilePath + u"\" " + switches);
    return RunUninstall(ctx, options, [&](const ustring& question, const ustring&) {
      ++questions;
      lastQuestion = question;
      return answer;
    });
  }
  // Runs the uninstall the way the installed-programs entry's quiet command
  // starts it: that program must be there.
  int UninstallFromEntry() {
    std::optional<RegistryValue> command =
        w.QueryValue(s.ScopeRootKey, UninstallEntryKey(s), u"QuietUninstallString", RegistryView::Bits32);
    if (!command) return -3;
    ustring text = command->text;
    size_t close = text.find(u'"', 1);
    ustring program = text.substr(1, close - 1);
    EXPECT_TRUE(w.FileExists(program)) << "the entry starts " << ToUtf8(program) << ", which is gone";
    if (!w.FileExists(program)) return -4;
    w.modulePath = program;
    SetupState state;
    SetupContext ctx{state, bench.os};
    return RunUninstall(ctx, ParseUninstallArguments(text.substr(close + 1)),
                        [](const ustring&, const ustring&) { return true; });
  }
  bool Entry() { return w.KeyExists(s.ScopeRootKey, UninstallEntryKey(s), RegistryView::Bits32); }
  std::optional<RegistryValue> EntryHash() {
    return w.QueryValue(s.ScopeRootKey, UninstallEntryKey(s), kUninstallFileHashValue, RegistryView::Bits32);
  }
  std::string Data() { return w.FileText(s.UninstallFilePath); }
  void SetData(const std::string& text) { w.files[s.UninstallFilePath] = std::vector<uint8_t>(text.begin(), text.end()); }
  std::string UninstallLog() { return w.FileText(s.TempFolder + u"\\Uninstall Log-ToolBox.txt"); }
  // Every file with its content and every folder, outside the temp folder.
  std::map<ustring, std::string> Snapshot() {
    std::map<ustring, std::string> all;
    for (const auto& [path, bytes] : w.files)
      if (!StartsWithNoCase(path, s.TempFolder + u"\\")) all[ToUpper(path)] = std::string(bytes.begin(), bytes.end());
    for (const ustring& folder : w.folders)
      if (!StartsWithNoCase(folder, s.TempFolder)) all[ToUpper(folder)] = "<folder>";
    return all;
  }

  static constexpr char16_t kSharedReadme[] = u"C:\\Shared\\readme.txt";
  std::vector<ustring> registryStatements;  // the definition's REGISTRY section
  std::function<void()> beforeUninstallData;  // steps between the files and the uninstall data
  std::vector<TaskSchedulerItem> taskItems;  // the definition's TASKSCHEDULERITEM blocks
  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  std::map<ustring, std::string> before;
  int questions = 0;
  ustring lastQuestion;
};

// Permissions the installation changed come back exactly as they were
// saved, rights it gave go again, and the changes it handed over are made.
TEST_F(RoundTripTest, PermissionsAndRightsComeBackAsTheyWere) {
  test::SimulateAclTool(w, bench.os);
  const ustring shared = u"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
  w.securityDescriptors[u"FILE:C:\\Shared"] = shared;
  w.CreateKey(RootKey::LocalMachine, u"SOFTWARE\\Box", RegistryView::Bits32);
  const SecuredObject key{SecuredObject::Kind::RegistryKey, u"SOFTWARE\\Box", RootKey::LocalMachine, RegistryView::Bits32};
  const ustring keyBefore = w.ReadSecurity(key, 0xF).sddl;
  s.AclItems = {{u"FOLDER", u"", u"USERS", u"GRANT (ADD TO)", u"CHANGE", u"C:\\Shared", u""},
                {u"REGISTRY", u"", u"USERS", u"GRANT (ADD TO)", u"FULL", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Box", u""},
                {u"FOLDER", u"UNINSTALL", u"GUESTS", u"DENY", u"WRITE", u"C:\\Shared", u""}};
  s.ModifyRightsItems = {{u"Users", true, u"SeBatchLogonRight", false}};
  s.OsMajor = 10;
  beforeUninstallData = [&] {
    ApplyAclItems(bench.ctx);
    ProcessModifyRights(bench.ctx);
  };
  Install();
  ASSERT_NE(w.securityDescriptors[u"FILE:C:\\Shared"], shared);
  ASSERT_NE(w.ReadSecurity(key, 0xF).sddl, keyBefore);
  ASSERT_EQ(w.accountRights[u"SeBatchLogonRight"].count(u"S-1-5-32-545"), 1u);
  EXPECT_NE(Data().find("MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight"), std::string::npos);

  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone) << UninstallLog();
  EXPECT_EQ(ToUtf8(w.securityDescriptors[u"FILE:C:\\Shared"]),
            "O:BAD:PAI(D;OICI;0x120116;;;S-1-5-32-546)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
  EXPECT_EQ(ToUtf8(w.ReadSecurity(key, 0xF).sddl), ToUtf8(keyBefore));
  EXPECT_EQ(w.accountRights[u"SeBatchLogonRight"].count(u"S-1-5-32-545"), 0u);
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\UninstData"));
}

// The computer comes back as it was, except what the user made and what
// the author keeps (and the folders holding them).
TEST_F(RoundTripTest, AnUninstallPutsTheComputerBack) {
  Install();
  w.AddFile(s.InstallFolder + u"\\bin\\notes.txt", "mine");
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_EQ(questions, 0);

  std::map<ustring, std::string> expected = before;
  for (const ustring& folder : {s.InstallFolder, s.InstallFolder + u"\\bin"}) expected[ToUpper(folder)] = "<folder>";
  expected[ToUpper(s.InstallFolder + u"\\bin\\notes.txt")] = "mine";
  expected[ToUpper(s.InstallFolder + u"\\settings.ini")] = "settings";
  EXPECT_EQ(Snapshot(), expected);
  EXPECT_EQ(w.FileText(kSharedReadme), "the user's readme");
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(w.QueryValue(RootKey::LocalMachine, kSharedDllsKey, u"C:\\Shared\\lib.dll", RegistryView::Bits32));
  int unregistrations = 0;
  for (const auto& start : w.starts) unregistrations += start.commandLine.ends_with(u"/u /s \"C:\\Shared\\lib.dll\"");
  for (const auto& call : w.libraryExports) unregistrations += call.entry == "DllUnregisterServer";
  EXPECT_EQ(unregistrations, 1);
  // The uninstaller left the program folder for the temp folder, to be
  // deleted at the next restart.
  ASSERT_EQ(w.deleteAtRestart.size(), 1u);
  EXPECT_EQ(w.FileText(w.deleteAtRestart[0]), "uninstaller");
}

TaskSchedulerItem TaskItem(const ustring& kind, const ustring& lines) {
  TaskSchedulerItem item;
  item.Kind = kind;
  item.Text = u"\r\n" + lines;
  return item;
}

// The tasks the installation made go; the author's items for the uninstall
// are carried out.
TEST_F(RoundTripTest, ScheduledTasksGoAndTheUninstallItemsAreCarriedOut) {
  for (const char16_t* folder : {u"\\Vendor", u"\\Vendor\\Old"}) w.taskFolders.insert(folder);
  for (const char16_t* task : {u"\\Cleanup", u"\\Vendor\\Old\\A", u"\\Vendor\\Old\\B", u"\\Kept"}) w.tasks[task] = {};
  taskItems = {
      TaskItem(u"CREATE", u"TaskName:Nightly\r\nTaskFolder:\\Tool Box\\Jobs\r\nTriggerType:2"),
      TaskItem(u"UNINSTALLRUN", u"TaskName:Cleanup"),
      TaskItem(u"UNINSTALLCREATE", u"TaskName:After\r\nTriggerType:8"),
      TaskItem(u"UNINSTALLDELETE", u"TaskName:*.*<RECURSIVE>\r\nTaskFolder:\\Vendor"),
  };
  Install();
  ASSERT_EQ(w.tasks.count(u"\\Tool Box\\Jobs\\Nightly"), 1u);
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  std::vector<ustring> left;
  for (const auto& [path, task] : w.tasks) left.push_back(path);
  EXPECT_EQ(left, (std::vector<ustring>{u"\\After", u"\\Cleanup", u"\\Kept"}));
  EXPECT_EQ(w.taskFolders, (std::set<ustring, fake::NoCaseLess>{u"\\"}));
  ASSERT_EQ(w.taskRuns.size(), 1u);
  EXPECT_EQ(w.taskRuns[0].name, u"Cleanup");
  EXPECT_NE(UninstallLog().find(" - Deleted the scheduled task \\Tool Box\\Jobs\\Nightly"), std::string::npos);
}

// A created task the uninstaller cannot delete keeps the uninstall data for another run.
TEST_F(RoundTripTest, ATaskThatCannotBeDeletedKeepsTheUninstallData) {
  taskItems = {TaskItem(u"CREATE", u"TaskName:Nightly")};
  Install();
  w.taskFault = [](std::string_view call, const ustring&) { return call == "DeleteTask"; };
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallFailed);
  EXPECT_TRUE(w.FileExists(s.UninstallFilePath));
  w.taskFault = nullptr;
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_TRUE(w.tasks.empty());
}

// Without the user's files the program folder goes too.
TEST_F(RoundTripTest, AnEmptyProgramFolderGoes) {
  Install();
  w.files.erase(s.InstallFolder + u"\\settings.ini");  // the kept file, removed by the user
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_EQ(Snapshot(), before);
}

// Two products in one folder, each with its own uninstall data: removing
// one leaves the other's files, uninstaller and data, and the folder.
TEST_F(RoundTripTest, AnotherProductInTheFolderStays) {
  // The other product's installation, already there.
  w.folders.insert(s.InstallFolder);
  w.AddFile(s.InstallFolder + u"\\other.exe", "other product");
  w.AddFile(s.InstallFolder + u"\\Uninstall-Other.exe", "other uninstaller");
  w.AddFile(s.InstallFolder + u"\\QELun.dat", "the other product's uninstall data");
  std::map<ustring, std::string> others = Snapshot();
  s.KeptFiles.clear();
  Install();
  EXPECT_EQ(s.UninstallFilePath, s.InstallFolder + u"\\QELun1.dat");
  w.files.erase(s.InstallFolder + u"\\settings.ini");  // kept; the user removes it
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_EQ(Snapshot(), others);
}

// A shared DLL another installation counts too stays, its count one lower.
TEST_F(RoundTripTest, ASharedDllOthersCountStays) {
  const ustring lib = u"C:\\Shared\\lib.dll";
  Install();
  // Another product installs it too.
  w.SetValue(RootKey::LocalMachine, kSharedDllsKey, lib, RegistryValue::Dword(2), RegistryView::Bits32);
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  std::optional<RegistryValue> count = w.QueryValue(RootKey::LocalMachine, kSharedDllsKey, lib, RegistryView::Bits32);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->number, 1u);
  EXPECT_EQ(w.FileText(lib), "lib");
  EXPECT_NE(UninstallLog().find("Kept C:\\Shared\\lib.dll: other installations still use it (shared count now 1)"),
            std::string::npos)
      << UninstallLog();
}

// A "*." line removes the matching files there are at uninstall; a KEEP:
// line keeps its file whatever other line names it.
TEST_F(RoundTripTest, PatternLinesAndKeptFiles) {
  const ustring logs = s.InstallFolder + u"\\logs";
  s.ExtraUninstallFiles = {logs + u"\\*.log", u"KEEP:" + logs + u"\\audit.log",
                           u"KEEP:" + s.InstallFolder + u"\\bin\\tool.exe"};
  Install();
  w.folders.insert(logs);
  for (const char16_t* name : {u"a.log", u"b.log", u"audit.log", u"notes.txt"}) w.AddFile(logs + u"\\" + name, "x");
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_FALSE(w.FileExists(logs + u"\\a.log")) << UninstallLog();
  EXPECT_FALSE(w.FileExists(logs + u"\\b.log"));
  EXPECT_TRUE(w.FileExists(logs + u"\\audit.log"));
  EXPECT_TRUE(w.FileExists(logs + u"\\notes.txt"));
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\bin\\tool.exe"), "tool");
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\data\\a.txt"));
}

// A font leaves the font table and the Fonts key with its file.
TEST_F(RoundTripTest, FontsLeaveTheFontTable) {
  s.FontsFolder = u"C:\\Windows\\Fonts";
  w.folders.insert(u"C:\\Windows");
  w.folders.insert(s.FontsFolder);
  w.AddFile(u"C:\\Dist\\box.ttf", "font");
  const ustring font = s.FontsFolder + u"\\box.ttf";
  w.fontFiles[font] = {u"Box Sans", 1};
  before = Snapshot();
  Item(u"C:\\Dist\\box.ttf", font);
  Install();
  ASSERT_TRUE(w.loadedFonts.count(font));
  w.files.erase(s.InstallFolder + u"\\settings.ini");
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_FALSE(w.loadedFonts.count(font));
  EXPECT_FALSE(w.QueryValue(RootKey::LocalMachine, kFontsKey, u"Box Sans (TrueType)", RegistryView::Bits32));
  EXPECT_EQ(Snapshot(), before);
}

// Killed after each change it undid, the uninstaller started again from
// the installed-programs entry finishes the work: the computer as before.
// The entry goes last, also after the uninstall data (a run cut off in
// between finds only the entry, and removes it).
TEST_F(RoundTripTest, EveryCrashOfTheUninstallerIsFinishedByItsNextRun) {
  Install();
  w.files.erase(s.InstallFolder + u"\\settings.ini");
  // Another product counts the shared DLL too: its count must end one
  // lower, however often the uninstall is started.
  const ustring lib = u"C:\\Shared\\lib.dll";
  w.SetValue(RootKey::LocalMachine, kSharedDllsKey, lib, RegistryValue::Dword(2), RegistryView::Bits32);
  before = Snapshot();  // with the product, to compare the points with each other
  const fake::FakeWindows installed = w;
  int points = 0;
  for (int n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    w = installed;
    w.environment[u"QELTEST_CRASH_AFTER_UNDO"] = ToText(n);
    int result = -1;
    try {
      result = Uninstall(u"/AUTO");
    } catch (const fake::ProcessEnded&) {
      result = -2;
    }
    w.environment.erase(u"QELTEST_CRASH_AFTER_UNDO");
    if (result != -2) {
      EXPECT_EQ(result, kUninstallDone);
      break;
    }
    ++points;
    EXPECT_TRUE(Entry()) << "the entry stays until the end";
    EXPECT_EQ(UninstallFromEntry(), kUninstallDone) << UninstallLog();
    EXPECT_FALSE(Entry());
    EXPECT_FALSE(w.FolderExists(s.InstallFolder));
    std::optional<RegistryValue> count = w.QueryValue(RootKey::LocalMachine, kSharedDllsKey, lib, RegistryView::Bits32);
    EXPECT_EQ(count ? int64_t(count->number) : -1, 1);
    EXPECT_EQ(w.FileText(lib), "lib");
    // What stays until the next restart is in the temp folder, or goes then.
    for (const auto& [path, bytes] : w.files)
      EXPECT_TRUE(StartsWithNoCase(path, s.TempFolder + u"\\") || !ContainsNoCase(path, u"QELUn-") ||
                  std::count(w.deleteAtRestart.begin(), w.deleteAtRestart.end(), path) > 0)
          << ToUtf8(path);
    EXPECT_EQ(w.FileText(kSharedReadme), "the user's readme") << UninstallLog();
  }
  EXPECT_GT(points, 5);
}

// Asked and declined: nothing changes. A file that cannot be removed makes
// the uninstall incomplete: exit code 2, and the uninstall data and the
// entry stay so that it can be run again, which then finishes the job.
TEST_F(RoundTripTest, DeclinedAndIncompleteUninstalls) {
  Install();
  std::map<ustring, std::string> installed = Snapshot();
  EXPECT_EQ(Uninstall(u"", false), kUninstallDeclined);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(lastQuestion, u"Would you like to uninstall Tool Box 1.0 now?");
  EXPECT_EQ(Snapshot(), installed);

  w.heldElsewhere.insert(s.InstallFolder + u"\\bin\\tool.exe");
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallFailed);
  EXPECT_TRUE(w.FileExists(s.UninstallFilePath));
  EXPECT_TRUE(Entry());
  EXPECT_TRUE(w.FileExists(s.UninstallerTargetPath));

  EXPECT_EQ(w.FileText(kSharedReadme), "the user's readme");

  w.heldElsewhere.clear();
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_FALSE(w.FileExists(s.UninstallFilePath));
  EXPECT_FALSE(Entry());
  // The first run put the user's file back; the second leaves it there.
  EXPECT_EQ(w.FileText(kSharedReadme), "the user's readme");
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\OverwriteFileBackups"));
}

// Setup keeps the SHA-256 of the uninstall data in the entry; the file is
// written beside its place and renamed over it, so no half file is read.
TEST_F(RoundTripTest, TheEntryKeepsTheChecksumOfTheUninstallData) {
  Install();
  std::optional<RegistryValue> hash = EntryHash();
  ASSERT_TRUE(hash);
  std::string data = Data();
  std::optional<std::array<uint8_t, 32>> digest = w.Sha256(std::vector<uint8_t>(data.begin(), data.end()));
  ustring hex;
  for (uint8_t b : *digest) hex += {u"0123456789abcdef"[b >> 4], u"0123456789abcdef"[b & 15]};
  EXPECT_EQ(hash->text, hex);
  EXPECT_FALSE(w.FileExists(s.UninstallFilePath + u".new"));
  EXPECT_NE(std::find(w.fileCalls.begin(), w.fileCalls.end(), "ReplaceFile " + ToUtf8(s.UninstallFilePath) + ".new"),
            w.fileCalls.end());
}

// An uninstall data file that is not the one Setup wrote is not carried out
// at all: edited to list a system file or to lead out of the program
// folder, or cut short. Exit code 2, nothing removed, the reason in the log
// and, unless the run is quiet, in a message.
TEST_F(RoundTripTest, AChangedOrCutUninstallDataRemovesNothing) {
  w.folders.insert(u"C:\\Windows");
  w.folders.insert(u"C:\\users\\Public\\Evil");
  w.AddFile(u"C:\\Windows\\win.ini", "the system's");
  w.AddFile(u"C:\\Windows\\victim.txt", "the victim");
  Install();
  const std::string written = Data();
  auto listing = [&](const std::string& line) {
    std::string text = written;
    text.insert(text.find("<UNINSTALLFILES>\r\n") + 18, line + "\r\n");
    return text;
  };
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"a system file added", listing("C:\\Windows\\win.ini"), "it was changed after Setup wrote it"},
      {"a way out", listing("C:\\users\\Public\\Evil\\..\\..\\..\\windows\\victim.txt"), "it was changed"},
      {"cut in half", written.substr(0, written.size() / 2), "its end line is missing"},
  };
  for (const Case& c : cases) {
    for (const char16_t* switches : {u"/AUTO", u""}) {
      SCOPED_TRACE(std::string(c.what) + " " + ToUtf8(switches));
      SetData(c.data);
      std::map<ustring, std::string> installed = Snapshot();
      size_t boxes = w.messageBoxes.size();
      EXPECT_EQ(Uninstall(switches), kUninstallFailed);
      EXPECT_EQ(Snapshot(), installed);
      EXPECT_TRUE(Entry());
      EXPECT_EQ(questions, 0);
      EXPECT_NE(UninstallLog().find(c.reason), std::string::npos) << UninstallLog();
      EXPECT_NE(UninstallLog().find("nothing was removed"), std::string::npos);
      if (*switches) {
        EXPECT_EQ(w.messageBoxes.size(), boxes);
      } else {
        ASSERT_EQ(w.messageBoxes.size(), boxes + 1);
        EXPECT_NE(ToUtf8(w.messageBoxes.back().text).find(c.reason), std::string::npos);
      }
    }
  }
  // Put back as Setup wrote it, the data serves again.
  SetData(written);
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_EQ(w.FileText(u"C:\\Windows\\win.ini"), "the system's");
}

// Data without a checksum in its entry (written before Setup kept one) is
// still carried out, but only on full, canonical paths: a line that leads
// out of its folder is refused and logged, and the rest goes on.
TEST_F(RoundTripTest, WithoutAChecksumOnlyCanonicalPathsAreActedOn) {
  w.folders.insert(u"C:\\Windows");
  w.folders.insert(u"C:\\users\\Public\\Evil");
  w.AddFile(u"C:\\Windows\\victim.txt", "the victim");
  Install();
  w.DeleteValue(s.ScopeRootKey, UninstallEntryKey(s), kUninstallFileHashValue, RegistryView::Bits32);
  std::string data = Data();
  const std::string victim = "C:\\users\\Public\\Evil\\..\\..\\..\\windows\\victim.txt";
  data.insert(data.find("<UNINSTALLFILES>\r\n") + 18, victim + "\r\ndocs\\relative.txt\r\n");
  SetData(data);
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_EQ(w.FileText(u"C:\\Windows\\victim.txt"), "the victim");
  EXPECT_NE(UninstallLog().find("REFUSED: " + victim + " (a \"..\" segment"), std::string::npos) << UninstallLog();
  EXPECT_NE(UninstallLog().find("REFUSED: docs\\relative.txt (not a full path"), std::string::npos);
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\bin\\tool.exe"));
  EXPECT_FALSE(Entry());
}

// A folder of the installation that became a junction (or a symbolic link)
// is not followed: what lies behind it stays, and the log says why.
TEST_F(RoundTripTest, AJunctionOnTheWayIsNotFollowed) {
  Install();
  w.attributes[s.InstallFolder + u"\\data"] = 0x10 | kReparsePointAttribute;
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_TRUE(w.FileExists(s.InstallFolder + u"\\data\\a.txt"));
  EXPECT_FALSE(w.FileExists(s.InstallFolder + u"\\bin\\tool.exe"));
  EXPECT_NE(UninstallLog().find("REFUSED: " + ToUtf8(s.InstallFolder) + "\\data\\a.txt (the folder " +
                                ToUtf8(s.InstallFolder) + "\\data on the way is a junction or symbolic link"),
            std::string::npos)
      << UninstallLog();
}

// A key the installation made goes with the values it wrote there, but
// stays while it holds a value another program added; that value stays too.
TEST_F(RoundTripTest, KeysKeepWhatOtherProgramsAdded) {
  registryStatements = {u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Tool Box\\Options<VALUE>Size<TO>3<TYPE>DWORD",
                        u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Tool Box<VALUE>Path<TO>C:\\Tool Box"};
  Install();
  ASSERT_TRUE(w.QueryValue(RootKey::LocalMachine, u"Software\\Tool Box\\Options", u"Size", RegistryView::Bits32));
  w.SetValue(RootKey::LocalMachine, u"Software\\Tool Box", u"Plugin", RegistryValue::String(u"another program's"),
             RegistryView::Bits32);
  EXPECT_EQ(Uninstall(u"/AUTO"), kUninstallDone);
  EXPECT_FALSE(w.KeyExists(RootKey::LocalMachine, u"Software\\Tool Box\\Options", RegistryView::Bits32));
  EXPECT_FALSE(w.QueryValue(RootKey::LocalMachine, u"Software\\Tool Box", u"Path", RegistryView::Bits32));
  std::optional<RegistryValue> plugin =
      w.QueryValue(RootKey::LocalMachine, u"Software\\Tool Box", u"Plugin", RegistryView::Bits32);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->text, u"another program's");
  EXPECT_FALSE(Entry());
}

// An installation for all users is removed with administrator rights: an
// uninstaller without them starts itself again through the elevation
// prompt and hands on that run's exit code. One user's installation is never
// removed with more rights than that user has.
struct RightsCase {
  const char* what;
  RootKey scope;
  int administrator;  // what ShellIsUserAnAdmin answers
  const char16_t* switches;
  bool promptAnswered;
  int exitCode;
  bool prompted, removed;
};

class RightsTest : public RoundTripTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(RightsTest, RightsFollowWhoseInstallationItIs) {
  const RightsCase& c = GetParam();
  s.ScopeRootKey = c.scope;
  Install();
  std::map<ustring, std::string> installed = Snapshot();
  w.shellIsUserAnAdmin = c.administrator;
  w.onStart = [&](const fake::FakeWindows::StartRecord&) {
    fake::FakeWindows::FakeProcess process;
    process.exitCode = 7;  // what the elevated run ends with
    process.started = c.promptAnswered;
    if (!c.promptAnswered) w.lastError = 1223;  // ERROR_CANCELLED
    return process;
  };
  EXPECT_EQ(Uninstall(c.switches), c.exitCode);
  std::vector<fake::FakeWindows::StartRecord> elevations;
  for (const auto& start : w.starts)
    if (start.verb == u"runas") elevations.push_back(start);
  if (c.prompted) {
    ASSERT_EQ(elevations.size(), 1u);
    EXPECT_EQ(elevations[0].file, s.UninstallerTargetPath);
    EXPECT_EQ(elevations[0].parameters, u"\"" + s.UninstallFilePath + u"\" " + c.switches + u" /ELEVATED");
  } else {
    EXPECT_TRUE(elevations.empty());
  }
  EXPECT_EQ(!Entry(), c.removed);
  if (!c.removed) {
    EXPECT_EQ(Snapshot(), installed);
  }
  if (c.exitCode == kUninstallFailed) {
    EXPECT_NE(UninstallLog().find("with no more rights than that user has"), std::string::npos) << UninstallLog();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, RightsTest,
    ::testing::Values(
        RightsCase{"AllUsersAdministrator", RootKey::LocalMachine, 1, u"/AUTO", true, kUninstallDone, false, true},
        RightsCase{"AllUsersNotElevated", RootKey::LocalMachine, 0, u"/AUTO /NS", true, 7, true, false},
        RightsCase{"AllUsersPromptDeclined", RootKey::LocalMachine, 0, u"/AUTO", false, kUninstallDeclined, true,
                   false},
        RightsCase{"AllUsersStartedElevated", RootKey::LocalMachine, 0, u"/AUTO /ELEVATED", true, kUninstallDone,
                   false, true},
        RightsCase{"OneUserThatUser", RootKey::CurrentUser, 0, u"/AUTO", true, kUninstallDone, false, true},
        RightsCase{"OneUserAdministrator", RootKey::CurrentUser, 1, u"/AUTO", true, kUninstallFailed, false, false}),
    [](const ::testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qel
