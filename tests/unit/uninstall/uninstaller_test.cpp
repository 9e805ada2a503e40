#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/files/file_installation.h"
#include "install/files/fonts.h"
#include "install/files/shared_dlls.h"
#include "install/uninstall/uninstall_data.h"
#include "run_to_end.h"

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
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.SourceErrorMode = item.TargetErrorMode = 1;
    item.OverwriteMode = overwrite;
    s.InstallItems.push_back(item);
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
    w.AddFile(s.UninstallerTargetPath, "uninstaller");
    ASSERT_TRUE(GetUninstallFilePath(bench.ctx));
    PutUninstallInfo(bench.ctx);
    WriteUninstallInfoFile(bench.ctx);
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
  bool Entry() {
    return w.KeyExists(RootKey::LocalMachine, UninstallEntryKey(s), RegistryView::Bits32);
  }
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
  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  std::map<ustring, std::string> before;
  int questions = 0;
  ustring lastQuestion;
};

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

}  // namespace
}  // namespace qel
