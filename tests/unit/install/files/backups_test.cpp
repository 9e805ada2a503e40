/*
 * Tests backing up files that an install overwrites, and system files. In each run, each kind
 * takes one numbered folder below OverwriteFileBackups or SystemFileBackups in the install folder.
 * The original is copied there under a free name, and a "<name><TO><original path>" line is added
 * to that folder's ovindex.dat. BackupBench sets up a fake Windows with the folders a run needs
 * and offers helpers for the log, the index and attributes; BackupTest adds checked wrappers and
 * requires that no message box is ever shown. The tests cover numbering, naming, index encoding,
 * sealing and reopening, failures that leave the original untouched, restoring system files and
 * removing folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "file_test_bench.h"
#include "install/files/backups.h"
#include "install/files/path_queries.h"

namespace qel {
namespace {

const ustring kApp = u"C:\\Program Files\\App";
const ustring kOverwriteRoot = kApp + u"\\OverwriteFileBackups";
const ustring kSystemRoot = kApp + u"\\SystemFileBackups";
const ustring kSystem32 = u"C:\\Windows\\system32";
const ustring kSysWow64 = u"C:\\Windows\\SysWOW64";

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// UTF-16 of ASCII text, little- or big-endian.
std::vector<uint8_t> Utf16(const std::string& text, bool bigEndian) {
  std::vector<uint8_t> bytes;
  for (char c : text) {
    bytes.push_back(bigEndian ? 0 : uint8_t(c));
    bytes.push_back(bigEndian ? uint8_t(c) : 0);
  }
  return bytes;
}

// A fake computer with an install folder, a system folder and a few source
// folders; the log stays in the state's buffer.
struct BackupBench {
  // Creates every folder a backup or restore needs except the two backup roots, so each test
  // decides whether those exist.
  BackupBench() {
    for (const ustring& folder :
         std::vector<ustring>{u"C:\\Program Files", kApp, u"C:\\Windows", kSystem32, kSysWow64, u"C:\\Src"})
      w.folders.insert(folder);
    s.InstallFolder = kApp;
    // The default code page for the index; the encoding test shows that 65001 writes the
    // three-byte EF BB BF mark.
    s.DefaultTextCodePage = 65001;
  }

  // `name` in a folder of its own below C:\Src, holding `text`.
  ustring Original(const ustring& folder, const ustring& name, const std::string& text) {
    // Each original gets a folder of its own, so several originals may share a file name, as the
    // naming tests need.
    w.folders.insert(u"C:\\Src\\" + folder);
    ustring path = u"C:\\Src\\" + folder + u"\\" + name;
    w.AddFile(path, text);
    return path;
  }

  // The texts logged since the last call, without their time stamps.
  std::vector<std::string> Logged() {
    // Each logged line starts with the fake clock's stamp, which is cut off when present so tests
    // compare only the text. The buffer is cleared so the next call sees only newer lines.
    std::string all = ToUtf8(s.LogBuffer), stamp = ToUtf8(w.now);
    s.LogBuffer.clear();
    std::vector<std::string> lines;
    // Only lines ended by CRLF are kept; a trailing line with no CRLF is dropped.
    for (size_t start = 0, end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = all.substr(start, end - start);
      lines.push_back(line.starts_with(stamp) ? line.substr(stamp.size()) : line);
    }
    return lines;
  }
  bool LoggedError() {
    auto lines = Logged();
    // Consumes the log just like Logged, so a later Logged call will not see these lines again.
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(" - ERROR:"); });
  }

  // The index lines as a reader gets them (the text decoded by its mark).
  std::vector<std::string> IndexLines(const ustring& index) {
    // FileText decodes by the byte-order mark, so these lines compare the same whatever encoding
    // the index was written in.
    std::string text = w.FileText(index);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  // Files below `folder`.
  std::vector<ustring> FilesBelow(const ustring& folder) {
    std::vector<ustring> found;
    for (const auto& [path, bytes] : w.files)
      if (StartsWithNoCase(path, folder + u"\\")) found.push_back(path);
    return found;
  }

  // A path with no recorded attributes reports the fake's default value for a plain file.
  uint32_t Attributes(const ustring& path) { return w.attributes.count(path) ? w.attributes[path] : 0x20; }

  test::FilesBench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
  // Per-run state with one BackupFolder per kind, holding its number, held count and index slot;
  // every call in a test shares it.
  BackupFolders folders;
};

class BackupTest : public ::testing::Test, public BackupBench {
 protected:
  void TearDown() override {
    // Failures are returned to the caller, never shown.
    EXPECT_TRUE(w.shownBoxes.empty());
    EXPECT_TRUE(w.messageBoxes.empty());
  }

  // Fails the test on error but still returns an empty record, so the test goes on to report its
  // other checks.
  BackupRecord Overwritten(const ustring& original) {
    BackupOutcome outcome = BackupOverwrittenFile(ctx, folders, original);
    EXPECT_TRUE(outcome.ok()) << ToUtf8(original);
    return outcome.record.value_or(BackupRecord{});
  }
  BackupRecord SystemFile(const ustring& original, bool is64Bit) {
    BackupOutcome outcome = BackupSystemFile(ctx, folders, original, is64Bit);
    EXPECT_TRUE(outcome.ok()) << ToUtf8(original);
    return outcome.record.value_or(BackupRecord{});
  }
};

// ---- the numbered folder

TEST(BackupNumberingTest, TheRunTakesTheFirstFreeNumber) {
  // rootExists says whether the kind's folder exists before the run, number is the numbered folder
  // expected, and rootCreated says whether the run must make the kind's folder.
  struct Case {
    const char* what;
    std::vector<ustring> folders, files;  // below the kind's folder, which exists when any is named
    bool rootExists;
    int number;
    bool rootCreated;
  } cases[] = {
      {"no backup folder yet", {}, {}, false, 1, true},
      {"earlier installations hold 1 and 2", {u"1", u"2"}, {u"1\\ovindex.dat", u"2\\ovindex.dat"}, true, 3, false},
      {"the kind's folder is empty", {}, {}, true, 1, false},
      {"a gap is filled", {u"2"}, {u"2\\ovindex.dat"}, true, 1, false},
      {"a file named like a number blocks it", {u"1"}, {u"2"}, true, 3, false},
  };
  // Both kinds number their folders the same way. With 1 and 2 taken the run uses 3; with only 2
  // taken it fills 1; a plain file named "2" blocks 2 just as a folder does, so with folder 1 also
  // present the run uses 3.
  for (BackupKind kind : {BackupKind::Overwrite, BackupKind::SystemFile}) {
    bool overwrite = kind == BackupKind::Overwrite;
    std::string label = overwrite ? "OverwriteFileBackups" : "SystemFileBackups";
    ustring root = overwrite ? kOverwriteRoot : kSystemRoot;
    for (const Case& c : cases) {
      SCOPED_TRACE(label + ": " + c.what);
      BackupBench b;
      // Any named folder or file implies the kind's folder already exists, matching the case
      // comment.
      if (c.rootExists) b.w.folders.insert(root);
      for (const ustring& f : c.folders) b.w.folders.insert(root + u"\\" + f);
      for (const ustring& f : c.files) b.w.AddFile(root + u"\\" + f, "earlier");
      ustring original = b.Original(u"A", u"x.dll", "mine");

      BackupOutcome outcome = overwrite ? BackupOverwrittenFile(b.ctx, b.folders, original)
                                        : BackupSystemFile(b.ctx, b.folders, original, false);

      ASSERT_TRUE(outcome.ok());
      ustring numbered = root + u"\\" + ToText(c.number);
      EXPECT_EQ(outcome.record->folderNumber, c.number);
      EXPECT_EQ(outcome.record->backupPath, numbered + u"\\x.dll");
      const BackupFolder& folder = overwrite ? b.folders.overwrite : b.folders.system;
      EXPECT_EQ(folder.number, c.number);
      // The index is named ovindex.dat in both kinds' folders.
      EXPECT_EQ(folder.indexPath, numbered + u"\\ovindex.dat");
      EXPECT_EQ(b.w.FileText(numbered + u"\\x.dll"), "mine");
      EXPECT_EQ(b.w.FileText(original), "mine") << "the original stays";
      std::vector<ustring> created{numbered};
      if (c.rootCreated) created.insert(created.begin(), root);
      // createdFolders lists what the run made, in the order made: the kind's folder before the
      // numbered one when both are new.
      EXPECT_EQ(outcome.createdFolders, created);
      // Earlier installations' files below the root are left as they were.
      for (const ustring& f : c.files) EXPECT_EQ(b.w.FileText(root + u"\\" + f), "earlier");

      std::string n = std::to_string(c.number);
      // A new kind's folder logs the making of that folder without a number; an existing one logs
      // the making of the numbered folder instead.
      std::vector<std::string> expected =
          c.rootCreated ? std::vector<std::string>{" - Make " + label + " folder", " - " + label + " folder created"}
                        : std::vector<std::string>{" - Make " + label + " #" + n + " folder",
                                                   " - " + label + " #" + n + " folder created"};
      expected.push_back(" - Start " + label + " index file in folder " + n);
      expected.push_back(" - Back up original file to " + label + " folder");
      EXPECT_EQ(b.Logged(), expected);
    }
  }
}

// Backups after the first in a run reuse the folder chosen first, so the kind's folder is made and
// the index started only once.
TEST_F(BackupTest, OneFolderPerRunAndKind) {
  BackupRecord first = Overwritten(Original(u"A", u"a.txt", "1"));
  BackupRecord second = Overwritten(Original(u"B", u"b.txt", "2"));
  BackupRecord system = SystemFile(Original(u"C", u"c.dll", "3"), false);
  EXPECT_EQ(first.folderNumber, 1);
  EXPECT_EQ(second.folderNumber, 1);
  EXPECT_EQ(second.backupPath, kOverwriteRoot + u"\\1\\b.txt");
  EXPECT_EQ(system.backupPath, kSystemRoot + u"\\1\\c.dll");
  // held counts the backups currently in each kind's folder: two overwrite backups and one
  // system-file backup.
  EXPECT_EQ(folders.overwrite.held, 2);
  EXPECT_EQ(folders.system.held, 1);
  auto lines = Logged();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " - Make OverwriteFileBackups folder"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " - Start OverwriteFileBackups index file in folder 1"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " - Back up original file to OverwriteFileBackups folder"), 2);
}

// ---- backup names

TEST(BackupNamingTest, ATakenNameGetsTheSmallestFreeSuffix) {
  struct Case {
    const char* what;
    std::vector<ustring> names, backups;
  } cases[] = {
      {"the same name three times", {u"a.dll", u"a.dll", u"a.dll"}, {u"a.dll", u"a.dll1", u"a.dll2"}},
      {"names differ in case only", {u"a.txt", u"A.TXT"}, {u"a.txt", u"A.TXT1"}},
      {"a suffixed name is taken by another file", {u"a.dll1", u"a.dll", u"a.dll"}, {u"a.dll1", u"a.dll", u"a.dll2"}},
      {"a name without extension", {u"a", u"a1", u"a"}, {u"a", u"a1", u"a2"}},
      {"the index's own name", {u"ovindex.dat"}, {u"ovindex.dat1"}},
  };
  // A taken name gets a number appended after its extension, starting at 1. Names match without
  // regard to case. In the third case a.dll1 was taken by the first original, so the third a.dll
  // skips to a.dll2. ovindex.dat itself counts as taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupBench b;
    std::vector<std::string> expectedLines;
    for (size_t i = 0; i < c.names.size(); ++i) {
      std::string content = "file " + std::to_string(i);
      ustring original = b.Original(ToText(int(i)), c.names[i], content);
      BackupOutcome outcome = BackupOverwrittenFile(b.ctx, b.folders, original);
      ASSERT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.record->backupPath, kOverwriteRoot + u"\\1\\" + c.backups[i]);
      EXPECT_EQ(b.w.FileText(outcome.record->backupPath), content) << "each backup is its own original";
      auto lines = b.Logged();
      // The rename line is logged exactly when the backup name differs from the original's name.
      bool renamed = std::count(lines.begin(), lines.end(),
                                " - A file with that name already exists in the backup folder - renaming") == 1;
      EXPECT_EQ(renamed, c.backups[i] != c.names[i]);
      // Each index line names the backup by its possibly suffixed name and the original by its
      // full path, in backup order.
      expectedLines.push_back(ToUtf8(c.backups[i] + u"<TO>" + original));
    }
    // The index stays open between backups; it must be closed before its bytes are read.
    ASSERT_TRUE(b.folders.overwrite.indexSlot != 0);
    CloseBackupIndex(b.ctx, b.folders.overwrite);
    EXPECT_EQ(b.IndexLines(kOverwriteRoot + u"\\1\\ovindex.dat"), expectedLines);
  }
}

TEST_F(BackupTest, FindingAFreeNameDoesNotGrowWithTheBackupsBeforeIt) {
  // Every backup of the same name must not test all the names before it.
  auto callsFor = [&](int i) {
    ustring original = Original(ToText(i), u"same.dll", "x");
    // Counts the fake's file calls for one more backup of the same name: the 21st and the 301st
    // must cost the same, so the free suffix cannot be found by trying each earlier suffix in
    // turn.
    size_t before = w.fileCalls.size();
    Overwritten(original);
    return w.fileCalls.size() - before;
  };
  for (int i = 0; i < 20; ++i) callsFor(i);
  size_t early = callsFor(20);
  for (int i = 21; i < 300; ++i) callsFor(i);
  EXPECT_EQ(callsFor(300), early);
  // With 301 originals named same.dll, the first keeps the name and the one for i gets suffix i,
  // so the last is same.dll300.
  EXPECT_TRUE(w.FileExists(kOverwriteRoot + u"\\1\\same.dll300"));
}

// ---- the index

TEST(BackupIndexTest, WrittenInTheDefinitionsEncodingWithItsMark) {
  struct Case {
    int codePage;
    std::vector<uint8_t> mark;
    int lineEncoding;  // 0 bytes as they are, 1 UTF-16 LE, 2 UTF-16 BE
  } cases[] = {
      {0, {}, 0},
      {65001, {0xEF, 0xBB, 0xBF}, 0},
      {1200, {0xFF, 0xFE}, 1},
      {1201, {0xFE, 0xFF}, 2},
      {12000, {0xFF, 0xFE}, 1},  // UTF-32 is never written: UTF-16 takes its place
  };
  // Code page 0 writes the line's bytes with no mark; 65001 adds the three-byte mark; 1200 and
  // 12000 write UTF-16 little-endian after FF FE; 1201 writes big-endian after FE FF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    BackupBench b;
    b.s.DefaultTextCodePage = c.codePage;
    ustring original = b.Original(u"A", u"a.txt", "x");
    ASSERT_TRUE(BackupOverwrittenFile(b.ctx, b.folders, original).ok());
    CloseBackupIndex(b.ctx, b.folders.overwrite);
    std::string line = "a.txt<TO>C:\\Src\\A\\a.txt\r\n";
    std::vector<uint8_t> expected = c.mark;
    std::vector<uint8_t> text = c.lineEncoding == 0 ? BytesOf(line) : Utf16(line, c.lineEncoding == 2);
    expected.insert(expected.end(), text.begin(), text.end());
    // Compares the raw bytes, mark included, so this checks what was written and not just what a
    // reader decodes.
    EXPECT_EQ(b.w.files[kOverwriteRoot + u"\\1\\ovindex.dat"], expected);
  }
}

TEST_F(BackupTest, IndexLinesKeepNonAsciiPathsAndMarkSixtyFourBitSystemFiles) {
  // Non-ASCII characters in both the folder and the file name must survive into the index line.
  ustring wide = Original(u"Grüße", u"Größe.dll", "w");
  w.AddFile(kSystem32 + u"\\x64.dll", "64");
  w.AddFile(kSysWow64 + u"\\x86.dll", "32");
  Overwritten(wide);
  BackupRecord sixtyFour = SystemFile(kSystem32 + u"\\x64.dll", true);
  BackupRecord thirtyTwo = SystemFile(kSysWow64 + u"\\x86.dll", false);
  // is64Bit comes from the flag passed in, not from the folder, and appends "<64BIT>" after the
  // original path in the index.
  EXPECT_TRUE(sixtyFour.is64Bit);
  EXPECT_FALSE(thirtyTwo.is64Bit);
  CloseBackupIndex(ctx, folders.overwrite);
  CloseBackupIndex(ctx, folders.system);
  EXPECT_EQ(IndexLines(kOverwriteRoot + u"\\1\\ovindex.dat"),
            (std::vector<std::string>{"Größe.dll<TO>C:\\Src\\Grüße\\Größe.dll"}));
  EXPECT_EQ(IndexLines(kSystemRoot + u"\\1\\ovindex.dat"),
            (std::vector<std::string>{"x64.dll<TO>C:\\Windows\\system32\\x64.dll<64BIT>",
                                      "x86.dll<TO>C:\\Windows\\SysWOW64\\x86.dll"}));
}

// Closing the index sets its slot to 0, which is what lets sealing change its attributes.
TEST_F(BackupTest, ASealedIndexIsReopenedForAppendInItsOwnEncoding) {
  Overwritten(Original(u"A", u"a.txt", "1"));
  ASSERT_TRUE(CloseBackupIndex(ctx, folders.overwrite));
  EXPECT_EQ(folders.overwrite.indexSlot, 0);
  Logged();
  // Sealing makes the index read-only and hides both the numbered folder and the kind's folder.
  SealBackupFolder(ctx, folders.overwrite);
  SealBackupFolder(ctx, folders.system);  // no system-file backups: nothing
  EXPECT_EQ(Logged(), (std::vector<std::string>{" - Make overwrite index file read-only",
                                                " - Make OverwriteFileBackups folder hidden"}));
  const ustring index = kOverwriteRoot + u"\\1\\ovindex.dat";
  // The attribute is replaced outright rather than added to the default.
  EXPECT_EQ(Attributes(index), kAttributeReadOnly);
  EXPECT_EQ(Attributes(kOverwriteRoot + u"\\1"), kAttributeHidden);
  EXPECT_EQ(Attributes(kOverwriteRoot), kAttributeHidden);

  s.DefaultTextCodePage = 1200;  // a later definition's encoding does not change an existing index
  // A backup after sealing goes into the same folder 1 and reopens the read-only index for append;
  // no new folder is made.
  Overwritten(Original(u"B", u"b.txt", "2"));
  EXPECT_EQ(Logged(), (std::vector<std::string>{" - Open OverwriteFileBackups index file for append",
                                                " - Back up original file to OverwriteFileBackups folder"}));
  CloseBackupIndex(ctx, folders.overwrite);
  // The file keeps the UTF-8 mark of its first writing and both lines follow it, not UTF-16 as the
  // new code page would give.
  std::vector<uint8_t> expected{0xEF, 0xBB, 0xBF};
  for (std::string line : {"a.txt<TO>C:\\Src\\A\\a.txt\r\n", "b.txt<TO>C:\\Src\\B\\b.txt\r\n"})
    expected.insert(expected.end(), line.begin(), line.end());
  EXPECT_EQ(w.files[index], expected);

  // The system kind's first backup comes only after the overwrite folder was sealed; it starts its
  // own folder 1 and seals the same way.
  SystemFile(Original(u"C", u"c.dll", "3"), false);
  CloseBackupIndex(ctx, folders.system);
  Logged();
  SealBackupFolder(ctx, folders.system);
  EXPECT_EQ(Logged(), (std::vector<std::string>{" - Make SystemFileBackups index file read-only",
                                                " - Make SystemFileBackups folder hidden"}));
  EXPECT_EQ(Attributes(kSystemRoot + u"\\1\\ovindex.dat"), kAttributeReadOnly);
  EXPECT_EQ(Attributes(kSystemRoot), kAttributeHidden);
}

// A line is split at the first "<TO>", in any case; a trailing "<64BIT>", in any case, sets
// is64Bit and is removed. Everything after the first mark is the original, so "a<TO>b<TO>c" names
// "b<TO>c". No mark, or an empty line, gives no entry.
TEST(BackupIndexLineTest, ReadersSplitAtTheFirstToMark) {
  struct Case {
    ustring line;
    bool parsed;
    ustring name, original;
    bool is64Bit;
  } cases[] = {
      {u"a.dll<TO>C:\\App\\a.dll", true, u"a.dll", u"C:\\App\\a.dll", false},
      {u"a.dll1<to>C:\\App\\a.dll", true, u"a.dll1", u"C:\\App\\a.dll", false},
      {u"x.dll<TO>C:\\Windows\\system32\\x.dll<64BIT>", true, u"x.dll", u"C:\\Windows\\system32\\x.dll", true},
      {u"x.dll<TO>C:\\x.dll<64bit>", true, u"x.dll", u"C:\\x.dll", true},
      {u"a<TO>b<TO>c", true, u"a", u"b<TO>c", false},
      {u"no mark here", false, u"", u"", false},
      {u"", false, u"", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.line));
    auto entry = ParseBackupIndexLine(c.line);
    ASSERT_EQ(entry.has_value(), c.parsed);
    if (!entry) continue;
    EXPECT_EQ(entry->backupName, c.name);
    EXPECT_EQ(entry->originalPath, c.original);
    EXPECT_EQ(entry->is64Bit, c.is64Bit);
  }
  // A line built by BackupIndexLine reads back to the same three values.
  auto back = ParseBackupIndexLine(BackupIndexLine(u"a.dll2", u"C:\\App\\a.dll", true));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->backupName, u"a.dll2");
  EXPECT_EQ(back->originalPath, u"C:\\App\\a.dll");
  EXPECT_TRUE(back->is64Bit);
}

// ---- failures: the user's file is never given up

TEST(BackupFailureTest, AFailedBackupLeavesTheOriginalAndReportsIt) {
  // The original lies in the install folder and is read-only, so every failure must also leave its
  // attributes untouched.
  const ustring original = kApp + u"\\data.txt";
  struct Case {
    const char* what;
    std::function<void(BackupBench&)> fault;
  } cases[] = {
      {"the original is held open elsewhere", [&](BackupBench& b) { b.w.heldElsewhere.insert(original); }},
      {"the copy breaks off midway",
       [](BackupBench& b) {
         // CopyFile is refused, and any write to a path ending in data.txt, the backup copy
         // included, fails as disk full.
         b.w.fileFault = [](std::string_view call, const ustring& path) {
           if (call == "CopyFile") return 5u;
           return call == "Write" && path.ends_with(u"data.txt") ? 112u : 0u;  // disk full
         };
       }},
      {"the install folder is read-only", [](BackupBench& b) { b.w.readOnlyFolders.insert(kApp); }},
      {"the index cannot be made",
       [](BackupBench& b) {
         // Only the index cannot be opened, so the copy may happen but no line can name it.
         b.w.fileFault = [](std::string_view call, const ustring& path) {
           return call == "OpenFile" && path.ends_with(u"ovindex.dat") ? 5u : 0u;
         };
       }},
      {"every file slot is taken",
       [](BackupBench& b) {
         // Slot 0 is skipped; every other slot gets a fake handle, leaving none free for the
         // index.
         for (size_t i = 1; i < b.s.FileTable.size(); ++i) b.s.FileTable[i].handle = 9000 + i;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupBench b;
    b.w.AddFile(original, "user data");
    b.w.attributes[original] = kAttributeReadOnly;
    c.fault(b);

    BackupOutcome failed = BackupOverwrittenFile(b.ctx, b.folders, original);

    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error.has_value());
    EXPECT_EQ(b.w.FileText(original), "user data");
    EXPECT_EQ(b.Attributes(original), kAttributeReadOnly);
    // At most an empty index may remain: no copy and no line for the failed backup.
    for (const ustring& path : b.FilesBelow(kOverwriteRoot)) {
      EXPECT_TRUE(path.ends_with(u"\\ovindex.dat")) << "no backup left: " << ToUtf8(path);
      EXPECT_EQ(b.IndexLines(path), std::vector<std::string>{}) << "no index line";
    }
    EXPECT_TRUE(b.LoggedError());
    // A failed backup is not counted as held, so the folder can still be removed as empty.
    EXPECT_EQ(b.folders.overwrite.held, 0);

    // Once the fault is gone the same file is backed up under its own name.
    b.w.heldElsewhere.clear();
    b.w.readOnlyFolders.clear();
    b.w.fileFault = nullptr;
    // Frees only the slots the fault took, found by their handles from 9000 up.
    for (size_t i = 1; i < b.s.FileTable.size(); ++i)
      if (b.s.FileTable[i].handle >= 9000) b.s.FileTable[i].handle = 0;
    BackupOutcome retried = BackupOverwrittenFile(b.ctx, b.folders, original);
    ASSERT_TRUE(retried.ok());
    // The name has no suffix, because the failed attempt left nothing that takes it.
    EXPECT_TRUE(retried.record->backupPath.ends_with(u"\\1\\data.txt"));
    EXPECT_EQ(b.w.FileText(retried.record->backupPath), "user data");
  }
}

// The first backup succeeds; then only index writes fail, so the second backup's copy is made but
// its line cannot be written.
TEST_F(BackupTest, AnIndexLineThatCannotBeWrittenTakesItsCopyAway) {
  Overwritten(Original(u"A", u"a.txt", "kept"));
  ustring second = Original(u"B", u"b.txt", "second");
  w.fileFault = [](std::string_view call, const ustring& path) {
    return call == "Write" && path.ends_with(u"ovindex.dat") ? 112u : 0u;
  };
  BackupOutcome failed = BackupOverwrittenFile(ctx, folders, second);
  w.fileFault = nullptr;
  EXPECT_FALSE(failed.ok());
  ASSERT_TRUE(failed.error.has_value());
  // The failure is reported as a file-access error on the index path.
  EXPECT_EQ(failed.error->code, kErrPathFileAccess);
  EXPECT_FALSE(w.FileExists(kOverwriteRoot + u"\\1\\b.txt")) << "a copy no index names is no backup";
  EXPECT_EQ(w.FileText(second), "second");
  EXPECT_TRUE(LoggedError());
  // held still counts only the first backup.
  EXPECT_EQ(folders.overwrite.held, 1);
  CloseBackupIndex(ctx, folders.overwrite);
  EXPECT_EQ(IndexLines(kOverwriteRoot + u"\\1\\ovindex.dat"),
            (std::vector<std::string>{"a.txt<TO>C:\\Src\\A\\a.txt"}));
}

// ---- system files: backup and restore

TEST_F(BackupTest, ARestoredSystemFileIsBackAndTheFolderGoesWithTheLastBackup) {
  // The system file here is backed up as a 64-bit file, then restored after the caller has removed
  // its replacement.
  const ustring target = kSystem32 + u"\\x.dll";
  w.AddFile(target, "old version");
  BackupRecord record = SystemFile(target, true);
  EXPECT_EQ(record.kind, BackupKind::SystemFile);
  EXPECT_EQ(record.originalPath, target);
  // The caller replaced the file, its registration failed, and it deleted it again.
  w.files.erase(target);
  Logged();

  // The restore copies the backup back and deletes it. Since it was the last backup held in this
  // run's folder, it also closes the index and removes the numbered folder and the kind's folder,
  // which this run made.
  RestoreOutcome restored = RestoreSystemFile(ctx, folders, record);

  EXPECT_TRUE(restored.restored);
  EXPECT_TRUE(restored.backupDeleted);
  EXPECT_FALSE(restored.error.has_value());
  EXPECT_EQ(w.FileText(target), "old version");
  EXPECT_EQ(Logged(), (std::vector<std::string>{" - Restoring file from SystemFileBackups folder to original location",
                                                " - Deleting file from SystemFileBackups folder"}));
  // The removed folders are listed innermost first, the reverse of the order in which they were
  // made.
  EXPECT_EQ(restored.removedFolders, (std::vector<ustring>{kSystemRoot + u"\\1", kSystemRoot}));
  EXPECT_FALSE(w.FolderExists(kSystemRoot));
  EXPECT_EQ(folders.system.number, 0) << "nothing left for the uninstall data to name";
  EXPECT_EQ(folders.system.held, 0);
  EXPECT_EQ(folders.system.indexSlot, 0);
  EXPECT_TRUE(w.openFiles.empty()) << "the index is closed";

  // The next system-file backup of the run starts a new folder.
  w.AddFile(kSystem32 + u"\\y.dll", "y");
  // The cleared number means this backup picks a folder again, making both folders anew.
  BackupOutcome next = BackupSystemFile(ctx, folders, kSystem32 + u"\\y.dll", false);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.record->folderNumber, 1);
  EXPECT_EQ(next.createdFolders, (std::vector<ustring>{kSystemRoot, kSystemRoot + u"\\1"}));
}

// Two backups share the folder; restoring one leaves held at 1, so neither the folder nor the
// index goes.
TEST_F(BackupTest, ARestoreKeepsTheFolderWhileOtherBackupsAreHeld) {
  w.AddFile(kSystem32 + u"\\x.dll", "x 64");
  w.AddFile(kSystem32 + u"\\y.dll", "y");
  w.AddFile(kSysWow64 + u"\\x.dll", "x 32");
  BackupRecord x = SystemFile(kSystem32 + u"\\x.dll", true);
  SystemFile(kSystem32 + u"\\y.dll", true);
  w.files.erase(kSystem32 + u"\\x.dll");

  RestoreOutcome restored = RestoreSystemFile(ctx, folders, x);
  EXPECT_TRUE(restored.restored);
  EXPECT_TRUE(restored.removedFolders.empty());
  EXPECT_EQ(folders.system.held, 1);
  EXPECT_NE(folders.system.indexSlot, 0) << "the index stays open for the next backup";
  EXPECT_FALSE(w.FileExists(kSystemRoot + u"\\1\\x.dll"));

  // Another x.dll: the restored backup's line is still in the index, so its
  // name is not given to a second original.
  BackupRecord other = SystemFile(kSysWow64 + u"\\x.dll", false);
  // The name x.dll is still taken by the restored backup's index line, so the second x.dll gets
  // suffix 1.
  EXPECT_EQ(other.backupPath, kSystemRoot + u"\\1\\x.dll1");
  CloseBackupIndex(ctx, folders.system);
  EXPECT_EQ(IndexLines(kSystemRoot + u"\\1\\ovindex.dat"),
            (std::vector<std::string>{"x.dll<TO>C:\\Windows\\system32\\x.dll<64BIT>",
                                      "y.dll<TO>C:\\Windows\\system32\\y.dll<64BIT>",
                                      "x.dll1<TO>C:\\Windows\\SysWOW64\\x.dll"}));
}

// The kind's folder goes only when this run made it; earlier installations' numbered folders and
// their index files stay.
TEST(BackupRestoreTest, OnlyTheRunsOwnFoldersAreRemoved) {
  struct Case {
    const char* what;
    std::vector<ustring> earlier;  // numbered folders of earlier installations
    int number;
    bool rootRemoved;
  } cases[] = {
      {"the run made the kind's folder", {}, 1, true},
      {"an earlier installation holds 1", {u"1"}, 2, false},
      {"an earlier installation holds 2", {u"2"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupBench b;
    if (!c.earlier.empty()) {
      b.w.folders.insert(kSystemRoot);
      b.w.attributes[kSystemRoot] = kAttributeHidden;  // as earlier installations leave it
    }
    for (const ustring& f : c.earlier) {
      b.w.folders.insert(kSystemRoot + u"\\" + f);
      b.w.AddFile(kSystemRoot + u"\\" + f + u"\\ovindex.dat", "earlier");
    }
    b.w.AddFile(kSystem32 + u"\\x.dll", "old");
    // The number picked follows the numbering rules: 2 past an earlier 1, and 1 filling the gap
    // below an earlier 2.
    BackupOutcome backup = BackupSystemFile(b.ctx, b.folders, kSystem32 + u"\\x.dll", false);
    ASSERT_TRUE(backup.ok());
    EXPECT_EQ(backup.record->folderNumber, c.number);
    b.w.files.erase(kSystem32 + u"\\x.dll");

    RestoreOutcome restored = RestoreSystemFile(b.ctx, b.folders, *backup.record);

    EXPECT_TRUE(restored.restored);
    EXPECT_FALSE(b.w.FolderExists(kSystemRoot + u"\\" + ToText(c.number)));
    // The root is removed only in the case where this run created it.
    EXPECT_EQ(b.w.FolderExists(kSystemRoot), !c.rootRemoved);
    if (!c.rootRemoved) {
      EXPECT_EQ(b.Attributes(kSystemRoot), kAttributeHidden) << "other installations' folder stays hidden";
    }
    for (const ustring& f : c.earlier) EXPECT_EQ(b.w.FileText(kSystemRoot + u"\\" + f + u"\\ovindex.dat"), "earlier");
  }
}

TEST_F(BackupTest, ARestoreThatCannotCopyKeepsTheBackup) {
  const ustring target = kSystem32 + u"\\x.dll";
  w.AddFile(target, "old");
  BackupRecord record = SystemFile(target, false);
  // The target now holds a newer file that the fake marks as in use, so copying the backup over it
  // fails.
  w.files[target] = BytesOf("new");
  w.heldElsewhere.insert(target);  // the new file could not be removed: it is in use
  Logged();

  // A failed restore keeps the backup, its count and its folder, because that copy is all that is
  // left of the old file.
  RestoreOutcome failed = RestoreSystemFile(ctx, folders, record);

  EXPECT_FALSE(failed.restored);
  EXPECT_FALSE(failed.backupDeleted);
  EXPECT_TRUE(failed.error.has_value());
  EXPECT_EQ(w.FileText(record.backupPath), "old") << "all that is left of the file";
  EXPECT_EQ(folders.system.held, 1);
  EXPECT_TRUE(w.FolderExists(kSystemRoot + u"\\1"));
  EXPECT_TRUE(LoggedError());

  // A record that is no system-file backup of this run touches nothing.
  BackupRecord stranger{BackupKind::Overwrite, target, kOverwriteRoot + u"\\1\\x.dll", 1, false};
  w.heldElsewhere.clear();
  RestoreOutcome refused = RestoreSystemFile(ctx, folders, stranger);
  EXPECT_FALSE(refused.restored);
  EXPECT_TRUE(refused.error.has_value());
  EXPECT_EQ(w.FileText(target), "new");
}

// ---- attributes

TEST_F(BackupTest, ABackupKeepsTheOriginalsAttributesAndGoesEvenWhenReadOnly) {
  const ustring target = kSystem32 + u"\\ro.dll";
  w.AddFile(target, "old");
  // The original is read-only and hidden; the backup copy takes both attributes.
  w.attributes[target] = kAttributeReadOnly | kAttributeHidden;
  BackupRecord record = SystemFile(target, false);
  EXPECT_EQ(Attributes(target), kAttributeReadOnly | kAttributeHidden) << "the original is not touched";
  EXPECT_EQ(Attributes(record.backupPath), kAttributeReadOnly | kAttributeHidden);

  w.attributes.erase(target);
  w.files.erase(target);
  // The restore succeeds although the backup is read-only, brings the attributes back to the
  // target, and removes the now-empty folders.
  RestoreOutcome restored = RestoreSystemFile(ctx, folders, record);
  EXPECT_TRUE(restored.restored);
  EXPECT_TRUE(restored.backupDeleted) << "a read-only backup is deleted all the same";
  EXPECT_EQ(Attributes(target), kAttributeReadOnly | kAttributeHidden) << "the file comes back as it was";
  EXPECT_FALSE(w.FolderExists(kSystemRoot));
}

// ---- removing a backup folder

TEST_F(BackupTest, RemovingABackupFolderNeverOrphansABackup) {
  BackupRecord record = Overwritten(Original(u"A", u"a.txt", "mine"));
  // Sealing closes the index, leaving slot 0, before the removal is tried.
  SealBackupFolder(ctx, folders.overwrite);

  // Backups still there: only the index is closed.
  EXPECT_TRUE(RemoveBackupFolder(ctx, folders.overwrite).empty());
  EXPECT_EQ(folders.overwrite.indexSlot, 0);
  // The folder keeps its number while a backup remains in it.
  EXPECT_EQ(folders.overwrite.number, 1);
  EXPECT_EQ(w.FileText(record.backupPath), "mine");
  CloseBackupIndex(ctx, folders.overwrite);
  EXPECT_EQ(IndexLines(kOverwriteRoot + u"\\1\\ovindex.dat").size(), 1u);

  // Once the file is back where it came from (as a reversal does), the
  // index, the numbered folder and the kind's folder go, hidden or not.
  w.files.erase(record.backupPath);
  // With the backup gone, the index, the numbered folder and the kind's folder are removed,
  // innermost first, even though sealing hid them.
  EXPECT_EQ(RemoveBackupFolder(ctx, folders.overwrite),
            (std::vector<ustring>{kOverwriteRoot + u"\\1", kOverwriteRoot}));
  EXPECT_FALSE(w.FolderExists(kOverwriteRoot));
  // The number is cleared once the folder is gone, just as after the last restore.
  EXPECT_EQ(folders.overwrite.number, 0);
}

}  // namespace
}  // namespace qel
