/*
 * Checks the folder primitives against the fake Windows: case-blind containment matching of name
 * patterns, ScanFolder's listing order, kinds, limits, appending and junction handling,
 * CreateFolderPath and its partial results, single folder and file creation and removal with their
 * FileError codes, and the two tree deleters. The fixture builds one small tree on demand and
 * wraps ScanFolder so that a test only names the limits it cares about. Each test gets a fresh
 * bench, so the fake's files, folders, attributes and fault hooks never carry over between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "file_test_bench.h"
#include "install/files/deletion.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"

namespace qel {
namespace {

using test::FilesBench;

// Tree() is called only by the tests that need it, so tests such as the folder-creation ones start
// from the fake's default disk.
class FolderPrimitivesTest : public ::testing::Test {
 protected:
  // C:\P\a.txt, C:\P\b.TXT.bak, C:\P\c.dat, C:\P\Sub\d.txt, C:\P\Sub\Deep\e.txt,
  // C:\P\DISTRIBUTIONS\f.txt
  void Tree() {
    // Folders live in their own set in the fake, apart from the file map, so every level is
    // inserted before the files placed in it.
    for (const char16_t* f : {u"C:\\P", u"C:\\P\\Sub", u"C:\\P\\Sub\\Deep", u"C:\\P\\DISTRIBUTIONS"})
      w.folders.insert(f);
    // Sizes double from file to file (10, 20, 40, 80, 160, 320), so each byte total names exactly
    // which files were counted: 590 is every file but c.dat.
    bench.AddBytes(u"C:\\P\\a.txt", 10);
    bench.AddBytes(u"C:\\P\\b.TXT.bak", 20);
    bench.AddBytes(u"C:\\P\\c.dat", 40);
    bench.AddBytes(u"C:\\P\\Sub\\d.txt", 80);
    bench.AddBytes(u"C:\\P\\Sub\\Deep\\e.txt", 160);
    bench.AddBytes(u"C:\\P\\DISTRIBUTIONS\\f.txt", 320);
  }
  // A zero maximum becomes 1000 so a test that sets one limit is not cut short by the other;
  // earlier entries are handed on as the list the scan appends to.
  ScanResult Scan(ScanRequest r, std::vector<ustring> earlier = {}) {
    if (r.maximumFiles == 0) r.maximumFiles = 1000;
    if (r.maximumFolders == 0) r.maximumFolders = 1000;
    return ScanFolder(ctx, r, std::move(earlier));
  }

  // bench is declared first because members are built in declaration order, and the three
  // references below bind into it.
  FilesBench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

// Matching ignores case and is by containment: "*.txt" takes "a.txt.bak". The part before the star
// is anchored at the start ("xab.txt" fails), the star may match nothing ("ab.txt"), "ab*.*" needs
// no dot, and a semicolon list, with or without spaces, matches if any one pattern does.
TEST(NamePatternsTest, ContainmentMatching) {
  struct Case {
    ustring patterns, name;
    bool matches;
  } cases[] = {
      {u"*.txt", u"a.txt", true},         {u"*.txt", u"A.TXT", true},        {u"*.txt", u"a.txt.bak", true},
      {u"*.txt", u"a.dat", false},        {u"ab*.txt", u"abc.txt", true},    {u"ab*.txt", u"xab.txt", false},
      {u"ab*.*", u"abc", true},           {u"ab*.*", u"b", false},           {u"*.*", u"anything", true},
      {u"*.dat; *.txt", u"a.txt", true},  {u"*.dat;*.exe", u"a.txt", false}, {u"ab*.txt", u"ab.txt", true},
  };
  // The failure message names the pattern and the name, so a failing row can be found in the
  // table.
  for (const Case& c : cases)
    EXPECT_EQ(NamePatterns(c.patterns).Matches(c.name), c.matches) << ToUtf8(c.patterns) << " " << ToUtf8(c.name);
}

TEST_F(FolderPrimitivesTest, ScanKinds) {
  Tree();
  // Each folder's own files come first, then its subfolders in name order, each fully before the
  // next; c.dat is the one file that does not match.
  ScanResult files = Scan({.folder = u"C:\\P", .patterns = u"*.txt", .kind = kScanFiles, .recurse = true});
  EXPECT_TRUE(files.listed);
  EXPECT_EQ(files.paths, (std::vector<ustring>{u"C:\\P\\a.txt", u"C:\\P\\b.TXT.bak", u"C:\\P\\DISTRIBUTIONS\\f.txt",
                                               u"C:\\P\\Sub\\d.txt", u"C:\\P\\Sub\\Deep\\e.txt"}));
  EXPECT_EQ(files.totalBytes, 10 + 20 + 320 + 160 + 80);
  // A trailing backslash on the folder is accepted, and without recursion only the root's three
  // files are listed.
  EXPECT_EQ(Scan({.folder = u"C:\\P\\", .patterns = u"*.*", .kind = kScanFiles}).paths,
            (std::vector<ustring>{u"C:\\P\\a.txt", u"C:\\P\\b.TXT.bak", u"C:\\P\\c.dat"}));
  // Subfolders are listed before their content; special folders are listed
  // but not entered. Only the files count toward the bytes.
  ScanResult both = Scan({.folder = u"C:\\P", .patterns = u"*.txt", .kind = kScanFilesAndFolders, .recurse = true,
                          .skipSpecial = true});
  // DISTRIBUTIONS is listed but skipSpecial keeps its f.txt out, and each folder precedes its
  // content. The bytes, 270, therefore leave out both f.txt (320) and the unmatched c.dat (40).
  EXPECT_EQ(both.paths, (std::vector<ustring>{u"C:\\P\\a.txt", u"C:\\P\\b.TXT.bak", u"C:\\P\\DISTRIBUTIONS",
                                              u"C:\\P\\Sub", u"C:\\P\\Sub\\d.txt", u"C:\\P\\Sub\\Deep",
                                              u"C:\\P\\Sub\\Deep\\e.txt"}));
  EXPECT_EQ(both.totalBytes, 10 + 20 + 80 + 160);
  // With includeRoot the root comes last, after every descendant, and a scan of folders alone adds
  // no bytes.
  ScanResult folders = Scan({.folder = u"C:\\P", .kind = kScanFolders, .recurse = true, .includeRoot = true});
  EXPECT_EQ(folders.paths,
            (std::vector<ustring>{u"C:\\P\\DISTRIBUTIONS", u"C:\\P\\Sub", u"C:\\P\\Sub\\Deep", u"C:\\P"}));
  EXPECT_EQ(folders.totalBytes, 0);
}

TEST_F(FolderPrimitivesTest, ScanLimitsAppendAndLinks) {
  Tree();
  // A non-recursive file scan is limited by the folder maximum.
  ScanResult limited = Scan({.folder = u"C:\\P", .kind = kScanFiles, .maximumFiles = 100, .maximumFolders = 2});
  EXPECT_EQ(limited.paths.size(), 2u);
  EXPECT_EQ(limited.totalBytes, 30);
  // Only the file maximum is set here; Scan raises the folder maximum to 1000.
  ScanResult first = Scan({.folder = u"C:\\P", .kind = kScanFiles, .recurse = true, .maximumFiles = 4});
  EXPECT_EQ(first.paths.size(), 4u);
  // Appending: the earlier entries count toward the maximum; the bytes are
  // this scan's.
  ScanResult appended = Scan({.folder = u"C:\\P\\Sub", .kind = kScanFiles, .maximumFolders = 5}, first.paths);
  // The four earlier paths count toward the maximum of five, so the flat scan of Sub adds only
  // d.txt, and the bytes are d.txt's 80 alone.
  ASSERT_EQ(appended.paths.size(), 5u);
  EXPECT_TRUE(std::equal(first.paths.begin(), first.paths.end(), appended.paths.begin()));
  EXPECT_EQ(appended.paths.back(), u"C:\\P\\Sub\\d.txt");
  EXPECT_EQ(appended.totalBytes, 80);
  // With four earlier entries and a maximum of four there is no room, and the earlier list comes
  // back unchanged.
  EXPECT_EQ(Scan({.folder = u"C:\\P\\Sub", .kind = kScanFiles, .maximumFolders = 4}, first.paths).paths, first.paths)
      << "already full";
  // Junctions lead out of the tree and are neither listed nor entered.
  w.attributes[u"C:\\P\\Sub"] = kAttributeDirectory | kAttributeReparsePoint;
  // With Sub marked as a reparse point, neither Sub nor anything under it appears; the five are
  // the three root files, DISTRIBUTIONS and its f.txt.
  EXPECT_EQ(Scan({.folder = u"C:\\P", .kind = kScanFilesAndFolders, .recurse = true}).paths.size(), 5u);
  // A missing folder yields listed false and no paths rather than a thrown FileError.
  ScanResult missing = ScanFolder(ctx, {.folder = u"C:\\Missing", .maximumFiles = 9, .maximumFolders = 9});
  EXPECT_FALSE(missing.listed);
  EXPECT_TRUE(missing.paths.empty());
}

TEST_F(FolderPrimitivesTest, LongScansLetTheWindowsBreathe) {
  w.folders.insert(u"C:\\Many");
  // 250 empty files named f0 to f249 in one folder.
  for (int i = 0; i < 250; ++i) w.files[u"C:\\Many\\f" + ToText(i)] = {};
  EXPECT_EQ(Scan({.folder = u"C:\\Many", .kind = kScanFiles, .maximumFolders = 1000}).paths.size(), 250u);
  // The count of message runs depends on the directory entries read, and the fake's listing
  // includes "." and "..".
  EXPECT_EQ(w.pendingMessageRuns, 2);  // 252 entries with "." and ".."
}

TEST_F(FolderPrimitivesTest, CreateFolderPathMakesTheMissingLevels) {
  // C:\Dist is present in the fake from the start, as the created list begins below it. The true
  // and the attribute ask for each new level to be given that attribute.
  FolderPathOutcome made = CreateFolderPath(ctx, u"C:\\Dist\\a\\b\\c", true, kAttributeHidden);
  EXPECT_TRUE(made.ok);
  EXPECT_EQ(made.created, (std::vector<ustring>{u"C:\\Dist\\a", u"C:\\Dist\\a\\b", u"C:\\Dist\\a\\b\\c"}));
  // The level holds exactly the requested attribute, with no directory bit added.
  EXPECT_EQ(w.attributes[u"C:\\Dist\\a\\b"], kAttributeHidden);
  // A path that already exists, even with a trailing backslash, succeeds and reports nothing
  // created.
  made = CreateFolderPath(ctx, u"C:\\Dist\\a\\b\\c\\");
  EXPECT_TRUE(made.ok);
  EXPECT_TRUE(made.created.empty());

  // With the fifth argument true, only the first missing level is made and the deeper ones are
  // left out.
  made = CreateFolderPath(ctx, u"C:\\Dist\\x\\y\\z", false, 0, true);
  EXPECT_TRUE(made.ok);
  EXPECT_EQ(made.created, std::vector<ustring>{u"C:\\Dist\\x"});
  EXPECT_FALSE(FolderExistsU(ctx, u"C:\\Dist\\x\\y"));

  // The fake refuses to make anything inside a read-only folder, so the first level fails, and
  // nothing is reported since nothing was made.
  w.readOnlyFolders.insert(u"C:\\Locked");
  w.folders.insert(u"C:\\Locked");
  made = CreateFolderPath(ctx, u"C:\\Locked\\a\\b");
  EXPECT_FALSE(made.ok);
  EXPECT_TRUE(made.created.empty());
  // Seventy-five "\d" levels below C:; the path is refused before any level is made, as C:\d stays
  // absent.
  ustring deep = u"C:";
  for (int i = 0; i < 75; ++i) deep += u"\\d";
  EXPECT_FALSE(CreateFolderPath(ctx, deep).ok) << "more than 75 levels";
  EXPECT_FALSE(FolderExistsU(ctx, u"C:\\d"));
}

// The levels made before a failure exist on disk: the caller must learn of
// them to record them (and to undo them).
TEST_F(FolderPrimitivesTest, CreateFolderPathListsWhatItMadeBeforeFailing) {
  // In the first case the create of a\b fails, so only a exists. In the second, a\b is made but
  // refuses its attributes; it is on disk and must be listed too.
  struct Case {
    const char* label;
    const char* call;
    bool setAttributes;
  } cases[] = {{"a level cannot be made", "CreateFolder", false}, {"a level refuses its attributes", "SetAttributes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh bench per case, so folders made in one case cannot satisfy the next one.
    FilesBench fresh;
    std::string refused = c.call;
    // The hook fails only the named call, and only for a\b, matched without case, with error 5;
    // every other call succeeds.
    fresh.windows.fileFault = [refused](std::string_view call, const ustring& path) {
      return call == refused && EqualsNoCase(path, u"C:\\Dist\\a\\b") ? 5u : 0u;
    };
    FolderPathOutcome made = CreateFolderPath(fresh.ctx, u"C:\\Dist\\a\\b\\c", c.setAttributes, kAttributeHidden);
    EXPECT_FALSE(made.ok);
    std::vector<ustring> expected{u"C:\\Dist\\a"};
    if (c.setAttributes) expected.push_back(u"C:\\Dist\\a\\b");
    EXPECT_EQ(made.created, expected);
    for (const ustring& folder : expected) EXPECT_TRUE(fresh.windows.FolderExists(folder)) << ToUtf8(folder);
    EXPECT_FALSE(fresh.windows.FolderExists(u"C:\\Dist\\a\\b\\c"));
  }
}

// The journal is the run's record (the reversal and the uninstall data
// read it): making folders neither clears it nor adds to it by itself.
TEST_F(FolderPrimitivesTest, CreateFolderPathLeavesTheRecordToItsCaller) {
  // The journal is seeded so that any clearing or appending by CreateFolderPath would show as a
  // change.
  s.Journal.RecordCreatedFolders({u"C:\\Dist\\Earlier", u"C:\\Dist\\Earlier\\Deeper"});
  const auto record = s.Journal.CreatedFolders();
  FolderPathOutcome made = CreateFolderPath(ctx, u"C:\\Dist\\New\\Sub");
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(s.Journal.CreatedFolders(), record);
  // The second call finds every level present, makes nothing and still succeeds.
  EXPECT_TRUE(CreateFolderPath(ctx, u"C:\\Dist\\New\\Sub").ok) << "nothing left to make";
  EXPECT_EQ(s.Journal.CreatedFolders(), record);
}

TEST_F(FolderPrimitivesTest, OneFolderCreatedAndRemoved) {
  EXPECT_TRUE(UniCreateFolder(ctx, u"C:\\Dist\\one"));
  // Each failure reaches the caller as a thrown FileError whose code ErrorOf returns: an existing
  // folder, or a missing parent.
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniCreateFolder(ctx, u"C:\\Dist\\one"); }), kErrFileAlreadyExists);
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniCreateFolder(ctx, u"C:\\Nowhere\\one"); }), kErrFileNotFound);
  bench.AddBytes(u"C:\\Dist\\one\\f", 1);
  ustring description;
  // Removing a folder that still holds a file throws the generic primitive failure, and its
  // description carries the Windows error, 145.
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveEmptyFolder(ctx, u"C:\\Dist\\one"); }, &description),
            kErrPrimitiveFailure);
  EXPECT_EQ(description, u"UniRemoveEmptyFolder error 145");
  // Clearing every file empties the folder, so the next removal can succeed.
  w.files.clear();
  EXPECT_TRUE(UniRemoveEmptyFolder(ctx, u"C:\\Dist\\one"));
  // A second removal finds nothing and reports not found.
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveEmptyFolder(ctx, u"C:\\Dist\\one"); }), kErrFileNotFound);
}

TEST_F(FolderPrimitivesTest, WildcardDeletion) {
  Tree();
  w.attributes[u"C:\\P\\a.txt"] = kAttributeReadOnly;
  // The wildcard form clears the read-only bit's obstacle itself, unlike the single-file form
  // below.
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\P\\*.txt"));
  EXPECT_FALSE(w.FileExists(u"C:\\P\\a.txt")) << "read-only files go too";
  EXPECT_FALSE(w.FileExists(u"C:\\P\\b.TXT.bak")) << "matching is by containment";
  EXPECT_TRUE(w.FileExists(u"C:\\P\\c.dat"));
  EXPECT_TRUE(w.FileExists(u"C:\\P\\Sub\\d.txt")) << "not recursive";
  // A pattern that matches nothing in an existing folder still succeeds; only a missing folder
  // throws.
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\P\\*.tmp")) << "nothing to match is fine";
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveFile(ctx, u"C:\\Missing\\*.tmp"); }), kErrFileNotFound);

  // A file held open elsewhere fails the whole call with the Windows sharing error, 32, in the
  // description.
  w.heldElsewhere.insert(u"C:\\P\\c.dat");
  ustring description;
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveFile(ctx, u"C:\\P\\*.dat"); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"UniRemoveFile error 32");
}

TEST_F(FolderPrimitivesTest, SingleFileDeletion) {
  Tree();
  EXPECT_TRUE(UniRemoveFile(ctx, u"C:\\P\\c.dat"));
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveFile(ctx, u"C:\\P\\c.dat"); }), kErrFileNotFound);
  // A folder path given to UniRemoveFile is not treated as a file, and reports not found.
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveFile(ctx, u"C:\\P\\Sub"); }), kErrFileNotFound) << "a folder";
  w.attributes[u"C:\\P\\a.txt"] = kAttributeReadOnly;
  // A single read-only file is refused with permission denied rather than removed.
  EXPECT_EQ(FilesBench::ErrorOf([&] { UniRemoveFile(ctx, u"C:\\P\\a.txt"); }), kErrPermissionDenied);
}

TEST_F(FolderPrimitivesTest, DeleteMatchingFilesKeepsExclusionsAndTheirFolders) {
  Tree();
  // A missing folder returns false rather than throwing.
  EXPECT_FALSE(DeleteMatchingFiles(ctx, u"C:\\Missing", true, false, u"*.*"));
  // The exclusion "D.T" matches d.txt by case-blind containment, so that file and its folders are
  // kept; files-only leaves the emptied Deep folder in place.
  EXPECT_TRUE(DeleteMatchingFiles(ctx, u"C:\\P", true, true, u"*.txt", u"D.T"));
  EXPECT_FALSE(w.FileExists(u"C:\\P\\Sub\\Deep\\e.txt"));
  EXPECT_TRUE(w.FileExists(u"C:\\P\\Sub\\d.txt")) << "excluded";
  EXPECT_TRUE(w.FolderExists(u"C:\\P\\Sub\\Deep")) << "files only";
  // No pause is taken when only files are deleted.
  EXPECT_EQ(w.pausedMilliseconds, 0u);

  // Not files-only: emptied folders go; a folder that keeps a file stays.
  EXPECT_FALSE(DeleteMatchingFiles(ctx, u"C:\\P", true, false, u"*.txt"));
  // Without the exclusion, d.txt goes too, and Sub with it once empty.
  EXPECT_FALSE(w.FolderExists(u"C:\\P\\Sub"));
  // c.dat does not match "*.txt", so the root keeps a file and survives.
  EXPECT_TRUE(w.FolderExists(u"C:\\P")) << "c.dat stays";
  // The pass that removes folders pauses, 1000 ms in all in the fake.
  EXPECT_EQ(w.pausedMilliseconds, 1000u);
}

TEST_F(FolderPrimitivesTest, RemoveFolderTreeBothWays) {
  for (bool walker : {false, true}) {
    SCOPED_TRACE(walker);
    // The tree is rebuilt on each pass because the previous pass removed all of it.
    Tree();
    // Read-only and hidden bits on both a file and a folder must not stop the removal.
    w.attributes[u"C:\\P\\Sub\\d.txt"] = kAttributeReadOnly | kAttributeHidden;
    w.attributes[u"C:\\P\\Sub\\Deep"] = kAttributeDirectory | kAttributeReadOnly;
    // A trailing backslash on the root is accepted.
    EXPECT_TRUE(RemoveFolderTree(ctx, u"C:\\P\\", true, walker));
    EXPECT_FALSE(w.FolderExists(u"C:\\P"));
    EXPECT_TRUE(w.files.empty());
  }
}

TEST_F(FolderPrimitivesTest, RemoveFolderTreeGoesOnPastAFailure) {
  Tree();
  w.heldElsewhere.insert(u"C:\\P\\Sub\\d.txt");
  // One file held elsewhere makes the call return false, yet every other part of the tree is still
  // removed.
  EXPECT_FALSE(RemoveFolderTree(ctx, u"C:\\P"));
  EXPECT_FALSE(w.FolderExists(u"C:\\P\\Sub\\Deep"));
  EXPECT_FALSE(w.FileExists(u"C:\\P\\a.txt"));
  // The held file stays, and with it Sub and the root that contain it.
  EXPECT_TRUE(w.FileExists(u"C:\\P\\Sub\\d.txt"));
}

}  // namespace
}  // namespace qel
