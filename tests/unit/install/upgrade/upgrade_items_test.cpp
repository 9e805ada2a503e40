// The upgrade section's lines as items, and where their paths lead.
#include "install/upgrade/upgrade_items.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/upgrade/upgrade_paths.h"

namespace qel {
namespace {

// kEarlier is the folder where the earlier version was found and kNew is the install folder.
// Relative sources complete under the first, and relative destinations under the second.
constexpr char16_t kEarlier[] = u"C:\\Program Files\\Tool Box 1";
constexpr char16_t kNew[] = u"C:\\Program Files\\Tool Box";

// One upgrade line and the single item it must parse into.
struct ItemCase {
  const char16_t* line;
  const char16_t *source, *destination;
  bool recursive, wildcard;
};

TEST(UpgradeItems, LinesBecomeItems) {
  // Spaces around each part are trimmed and the markers match in any case. One leading backslash
  // is dropped from each side, so "\\\\server" keeps a single backslash. Wildcard follows a '*' in
  // the source, and Recursive follows the <RECURSIVE> marker.
  const ItemCase cases[] = {
      {u"data.db<TO>data.db", u"data.db", u"data.db", false, false},
      {u"  \\settings\\user.ini <to> \\settings\\user.ini  ", u"settings\\user.ini", u"settings\\user.ini", false,
       false},
      {u"Logs\\*.*<RECURSIVE><TO>Logs", u"Logs\\*.*", u"Logs", true, true},
      {u"Profiles <Recursive> <TO> Profiles", u"Profiles", u"Profiles", true, false},
      {u"Reports\\*.txt<TO>C:\\Archive", u"Reports\\*.txt", u"C:\\Archive", false, true},
      {u"\\\\server\\share\\a.txt<TO>a.txt", u"\\server\\share\\a.txt", u"a.txt", false, false},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    // A fresh bench for each case, so that exactly one item can be expected.
    fake::Bench bench;
    bench.state.UpgradeFilesLines = {c.line};
    ParseUpgradeItems(bench.ctx);
    ASSERT_EQ(bench.state.UpgradeItems.size(), 1u);
    const UpgradeItem& item = bench.state.UpgradeItems[0];
    EXPECT_EQ(item.Source, c.source);
    EXPECT_EQ(item.Destination, c.destination);
    EXPECT_EQ(item.Recursive, c.recursive);
    EXPECT_EQ(item.Wildcard, c.wildcard);
    // No line here sets a mode, so every item keeps 0.
    EXPECT_EQ(item.Mode, 0);
  }
}

TEST(UpgradeItems, LinesWithoutATargetAndUnusedUpgradeFolderLinesAreLeftOut) {
  fake::Bench bench;
  // The empty line and "just text" have no <TO> and are dropped. The <UPGRADEFOLDER> line goes
  // only because DropUpgradeFolderLines is set, which leaves b.txt alone.
  bench.state.UpgradeFilesLines = {u"", u"just text", u"<UPGRADEFOLDER>\\a.txt<TO>a.txt", u"b.txt<TO>b.txt"};
  bench.state.DropUpgradeFolderLines = true;
  ParseUpgradeItems(bench.ctx);
  ASSERT_EQ(bench.state.UpgradeItems.size(), 1u);
  EXPECT_EQ(bench.state.UpgradeItems[0].Source, u"b.txt");
}

// A pattern's files cannot go into the system folder (in any spelling); one
// named file can.
TEST(UpgradeItems, APatternIntoTheSystemFolderIsADefinitionError) {
  // exitCode 2 means the parse ends the run as a definition error, and -1 means it ran to the end.
  const struct {
    const char16_t* line;
    int exitCode;
  } cases[] = {
      {u"*.dll<TO>C:\\Windows\\system32", 2},
      {u"lib\\*.*<TO>C:\\Windows\\.\\System32\\lib", 2},
      {u"*.dll<TO><SYSTEMFOLDER32BIT>", 2},
      {u"*.dll<TO><systemfolder64bit>\\x", 2},
      {u"one.dll<TO>C:\\Windows\\system32\\one.dll", -1},
      {u"*.dll<TO>C:\\Program Files\\Tool Box", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    fake::Bench bench;
    // The fake's system folder is what the lines are compared against, so ".\\" steps, case and
    // both system-folder markers still match it.
    bench.state.SystemFolder = bench.windows.systemFolder;
    bench.state.UpgradeFilesLines = {c.line};
    EXPECT_EQ(bench.RunToEnd([&] { ParseUpgradeItems(bench.ctx); }), c.exitCode);
    // A run that finished shows no notice, so only refused lines check the message.
    if (c.exitCode == -1) continue;
    ASSERT_EQ(bench.fakeUi.notices.size(), 1u);
    EXPECT_EQ(bench.fakeUi.notices[0],
              u"QELset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System "
              u"folder.  You must list any System files one by one.");
  }
}

// A file, with every folder above it.
void Put(fake::FakeWindows& w, const ustring& path, const std::string& text) {
  // The search starts at index 3, past "C:\\", so the drive itself is never added. For
  // "C:\\a\\b.txt" only "C:\\a" is inserted.
  for (size_t at = path.find(u'\\', 3); at != ustring::npos; at = path.find(u'\\', at + 1))
    w.folders.insert(path.substr(0, at));
  w.AddFile(path, text);
}

// An upgrade from kEarlier into kNew on OS major version 10.
struct PathsBench {
  PathsBench() {
    s.FoundVersionFolder = kEarlier;
    s.InstallFolder = kNew;
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.OsMajor = 10;
  }
  // Replaces the items with this one, never recursive, and returns it as CompleteUpgradePaths left
  // it.
  UpgradeItem Complete(const ustring& source, const ustring& destination, bool wildcard = false) {
    s.UpgradeItems = {UpgradeItem{source, destination, false, wildcard}};
    CompleteUpgradePaths(bench.ctx);
    return s.UpgradeItems[0];
  }
  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST(UpgradePaths, RelativePathsLandInTheEarlierAndTheNewProgramFolder) {
  const struct {
    // A leading backslash still counts as relative. UNC and drive paths stay as they are, and a
    // source naming the earlier folder in any case or position is kept unchanged.
    const char16_t *source, *destination, *completedSource, *completedDestination;
  } cases[] = {
      {u"data.db", u"data\\data.db", u"C:\\Program Files\\Tool Box 1\\data.db",
       u"C:\\Program Files\\Tool Box\\data\\data.db"},
      {u"\\sub\\a.ini", u"\\a.ini", u"C:\\Program Files\\Tool Box 1\\sub\\a.ini", u"C:\\Program Files\\Tool Box\\a.ini"},
      {u"\\\\server\\share\\a.ini", u"D:\\Keep\\a.ini", u"\\\\server\\share\\a.ini", u"D:\\Keep\\a.ini"},
      {u"c:\\program files\\tool box 1\\x.ini", u"x.ini", u"c:\\program files\\tool box 1\\x.ini",
       u"C:\\Program Files\\Tool Box\\x.ini"},
      // Naming the earlier folder is enough to stay as it is.
      {u"old\\C:\\Program Files\\Tool Box 1", u"y", u"old\\C:\\Program Files\\Tool Box 1",
       u"C:\\Program Files\\Tool Box\\y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.source));
    PathsBench b;
    UpgradeItem item = b.Complete(c.source, c.destination);
    EXPECT_EQ(item.Source, c.completedSource);
    EXPECT_EQ(item.Destination, c.completedDestination);
  }
}

// Files the earlier version wrote into Program Files without the right to
// are in the logged-on user's VirtualStore: they are the ones upgraded.
TEST(UpgradePaths, SourcesRedirectedIntoTheUsersVirtualStoreAreTakenFromThere) {
  // The VirtualStore mirrors for the plain Program Files folder and for its x86 twin.
  const ustring store = u"C:\\Users\\standard\\AppData\\Local\\VirtualStore\\Program Files";
  const ustring storeX86 = u"C:\\Users\\standard\\AppData\\Local\\VirtualStore\\Program Files (x86)";
  const struct {
    const char16_t* name;
    ustring source;
    bool wildcard, noVirtualStore;
    int osMajor;
    bool programFilesStore;  // else only the x86 store is there
    ustring expected;
  } cases[] = {
      {u"file in the store", u"data\\a.db", false, false, 10, true, store + u"\\Tool Box 1\\data\\a.db"},
      {u"pattern whose folder is in the store", u"data\\*.db", true, false, 10, true,
       store + u"\\Tool Box 1\\data\\*.db"},
      {u"file only in the program folder", u"data\\b.db", false, false, 10, true,
       ustring(kEarlier) + u"\\data\\b.db"},
      {u"file in the x86 store", u"data\\a.db", false, false, 10, false, storeX86 + u"\\Tool Box 1\\data\\a.db"},
      {u"NOVIRTUALSTOREPROCESS:", u"data\\a.db", false, true, 10, true, ustring(kEarlier) + u"\\data\\a.db"},
      {u"Windows XP", u"data\\a.db", false, false, 5, true, ustring(kEarlier) + u"\\data\\a.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    PathsBench b;
    // Impersonation lets the lookup use the logged-on user's folders rather than Setup's own.
    b.s.ImpersonateUser = true;
    b.s.NoVirtualStoreProcess = c.noVirtualStore;
    b.s.OsMajor = c.osMajor;
    // The store is found under this user folder in userSpecialFolders.
    b.w.userSpecialFolders[0x1C] = u"C:\\Users\\standard\\AppData\\Local";
    // Only a.db is placed in a store, so b.db falls back to the earlier program folder.
    Put(b.w, (c.programFilesStore ? store : storeX86) + u"\\Tool Box 1\\data\\a.db", "virtual a");
    UpgradeItem item = b.Complete(c.source, u"a.db", c.wildcard);
    EXPECT_EQ(item.Source, c.expected);
    // Completion must end the impersonation it began.
    EXPECT_FALSE(b.w.impersonating) << "Setup is itself again";
  }
}

}  // namespace
}  // namespace qel
