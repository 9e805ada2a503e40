// The file primitives against the real file system: every encoding written
// and read back, paths beyond 260 characters, files held open by another
// process, folders, wildcards, moves, copies and the write probe.
#include "win_test_support.h"

#include <thread>

#include "install/files/deletion.h"
#include "install/files/executable_type.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/file_move.h"
#include "install/files/file_table.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/message_box.h"
#include "install/files/path_queries.h"
#include "install/files/privileges.h"
#include "install/files/write_access.h"
#include "ui/ui_context.h"
#include "ui/windowless_ui.h"

namespace qel::win32::test {
namespace {

// Names of the environment variables the parent sets and the child process inherits: the
// '|'-joined paths to hold, and the names of the "held" and "release" events.
const wchar_t kHoldVariable[] = L"QEL_TEST_HOLD_FILES";
const wchar_t kHeldEventVariable[] = L"QEL_TEST_HELD_EVENT";
const wchar_t kReleaseVariable[] = L"QEL_TEST_RELEASE_EVENT";

ustring Environment(const wchar_t* name) {
  wchar_t value[8192] = {};
  DWORD n = GetEnvironmentVariableW(name, value, 8192);
  // GetEnvironmentVariableW returns 0 when the variable is unset, and the needed size when the
  // buffer is too small, so only 0 < n < 8192 yields the value; anything else gives an empty
  // string.
  return n && n < 8192 ? U(value, n) : ustring();
}

// ---- The child that holds files open without sharing ----

TEST(FileHolder, DISABLED_HoldUntilReleased) {
  // Runs only in the child that HeldByAnotherProcess starts with this filter. Share mode 0 makes
  // every other open of these files fail, and OPEN_ALWAYS creates a file that is missing.
  std::vector<HANDLE> held;
  for (const ustring& path : Split(Environment(kHoldVariable), u'|')) {
    HANDLE file = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    // The process ends through ExitProcess with code 3 (a file could not be opened), 4 (an event
    // is missing) or 0, so gtest never reports this test.
    if (file == INVALID_HANDLE_VALUE) ExitProcess(3);
    held.push_back(file);
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, W(Environment(kHeldEventVariable)));
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, W(Environment(kReleaseVariable)));
  if (!ready || !release) ExitProcess(4);
  // Signals only once every file is open, then holds them until release is set or 60 seconds pass.
  SetEvent(ready);
  WaitForSingleObject(release, 60000);
  for (HANDLE file : held) CloseHandle(file);
  ExitProcess(0);
}

// Another process holding `paths` open until this object goes.
class HeldByAnotherProcess {
 public:
  explicit HeldByAnotherProcess(const std::vector<ustring>& paths) {
    ustring list;
    // Joins the paths with '|', the separator the child splits on; for {"a", "b"} the list is
    // "a|b".
    for (const ustring& path : paths) list += (list.empty() ? u"" : u"|") + path;
    ustring heldName = UniqueName(u"qel-held"), releaseName = UniqueName(u"qel-release");
    // Manual-reset events, initially unset, with unique names so parallel runs cannot share them.
    held_ = CreateEventW(nullptr, TRUE, FALSE, W(heldName));
    release_ = CreateEventW(nullptr, TRUE, FALSE, W(releaseName));
    // CreateProcessW below passes a null environment, so the child inherits these three variables.
    SetEnvironmentVariableW(kHoldVariable, W(list));
    SetEnvironmentVariableW(kHeldEventVariable, W(heldName));
    SetEnvironmentVariableW(kReleaseVariable, W(releaseName));
    wchar_t self[4096];
    GetModuleFileNameW(nullptr, self, 4096);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=FileHolder.DISABLED_HoldUntilReleased";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
      HANDLE both[] = {held_, process_};
      // ready_ is true only if the held event (index 0) fires first. If the child exits first, for
      // example with code 3, the wait returns WAIT_OBJECT_0 + 1; after 30 seconds it times out. In
      // both cases ready_ stays false.
      ready_ = WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
    }
  }
  // Releases the child, gives it up to 30 seconds to close its handles and exit, then closes
  // whichever handles were opened.
  ~HeldByAnotherProcess() {
    SetEvent(release_);
    if (process_) WaitForSingleObject(process_, 30000);
    for (HANDLE h : {process_, held_, release_})
      if (h) CloseHandle(h);
  }
  bool ready() const { return ready_; }

 private:
  HANDLE held_ = nullptr, release_ = nullptr, process_ = nullptr;
  bool ready_ = false;
};

// ---- Tests ----

using SilentUi = WindowlessUi;

class FilePrimitivesTest : public ::testing::Test {
 protected:
  // The code a step fails with (0: none) and its description.
  static int32_t ErrorOf(const std::function<void()>& step, ustring* description = nullptr) {
    // Only FileError is caught; any other exception propagates. `description` is left untouched
    // when the step throws nothing.
    try {
      step();
    } catch (const FileError& e) {
      if (description) *description = e.description;
      return e.code;
    }
    return 0;
  }
  // Writes the bytes as they are through binary output, with no encoding or line ending added.
  void WriteText(const ustring& path, const std::string& bytes) {
    int slot = FreeFileU(state_);
    uint64_t written = 0;
    OpenForBinaryOutput(ctx_, path, slot);
    PutBytesU(ctx_, slot, std::vector<uint8_t>(bytes.begin(), bytes.end()), written);
    CloseU(ctx_, slot);
  }
  // Reads until LineInputU reports no more lines; the line from that final call is pushed as well.
  // `detected` receives the encoding OpenForInput chose.
  std::vector<ustring> ReadLines(const ustring& path, int requested, int& detected) {
    int slot = FreeFileU(state_);
    bool bom = false;
    OpenForInput(ctx_, path, slot, detected, requested, bom);
    std::vector<ustring> lines;
    ustring line;
    bool more = true;
    while (more) {
      more = LineInputU(ctx_, slot, line);
      lines.push_back(line);
    }
    EXPECT_TRUE(CloseU(ctx_, slot));
    return lines;
  }
  static bool ExistsOnDisk(const ustring& path) {
    return GetFileAttributesW(W(u"\\\\?\\" + path)) != INVALID_FILE_ATTRIBUTES;
  }

  std::unique_ptr<Win32Platform> windows_ = CreateWin32Platform();
  SilentUi silent_;
  SetupUi ui_{silent_, silent_, silent_};
  SetupState state_;
  // Declared after state_ and silent_, so both exist when ctx_ is built from them.
  UiContext ctx_{{state_, windows_->platform()}, ui_};
  TempFolder folder_;
};

// Each case writes two lines in one code page, with or without a mark, reads them back and checks
// the detected code page. A requested value of -1 leaves the choice to detection; the 1251 case
// passes its code page explicitly.
TEST_F(FilePrimitivesTest, EveryEncodingRoundTrips) {
  const ustring unicode = u"Gr\u00fc\u00dfe \u2713 \u4e2d";
  struct Case {
    int codePage;
    ustring text;
    bool bom;
    int requested, detected;
  } cases[] = {
      {0, u"B\u00f8 caf\u00e9", false, -1, 0},  // Wine's ANSI code page is 1252
      {65001, unicode, true, -1, 65001},       {65001, unicode, false, -1, 65001},
      {1200, unicode, true, -1, 1200},         {1200, unicode, false, -1, 1200},
      {1201, unicode, true, -1, 1201},         {1201, unicode, false, -1, 1201},
      {1251, u"\u041f\u0440\u0438\u0432\u0435\u0442", false, 1251, 1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + (c.bom ? " with mark" : ""));
    ustring path = folder_ / u"text \u2713.txt";
    int slot = FreeFileU(state_);
    OpenForOutput(ctx_, path, slot, c.codePage, c.bom);
    PrintU(ctx_, slot, c.text);
    PrintU(ctx_, slot, u"second");
    ASSERT_TRUE(CloseU(ctx_, slot));

    // Starts at -5 so the check below proves ReadLines overwrote it.
    int detected = -5;
    EXPECT_EQ(ReadLines(path, c.requested, detected), (std::vector<ustring>{c.text, u"second"}));
    EXPECT_EQ(detected, c.detected);

    // More text goes on in the file's own encoding, whatever is asked for.
    OpenForAppend(ctx_, path, slot, c.codePage == 65001 ? 1200 : 65001, true);
    // The append asks for an encoding other than the one written (1200 for UTF-8, 65001 for all
    // others), so reading all three lines back proves the file's own encoding was kept.
    PrintU(ctx_, slot, u"third");
    CloseU(ctx_, slot);
    EXPECT_EQ(ReadLines(path, c.requested, detected), (std::vector<ustring>{c.text, u"second", u"third"}));
  }
}

TEST_F(FilePrimitivesTest, Utf32IsReadAsAWholeAndTheBufferDecoderAgrees) {
  ustring path = folder_ / u"utf32.txt";
  // Twenty bytes: five four-byte units, a mark followed by the four characters that DecodeBuffer
  // returns below.
  WriteText(path, std::string("\xFF\xFE\0\0A\0\0\0\x13\x27\0\0\r\0\0\0\n\0\0\0", 20));
  int slot = FreeFileU(state_), detected = 0;
  bool bom = false;
  OpenForInput(ctx_, path, slot, detected, -1, bom);
  EXPECT_EQ(detected, 12000);
  EXPECT_TRUE(bom);
  ustring line = u"x";
  // For UTF-32 the open succeeds but line input returns false at once and clears the line.
  EXPECT_FALSE(LineInputU(ctx_, slot, line)) << "UTF-32 is not read by lines";
  EXPECT_EQ(line, u"");
  CloseU(ctx_, slot);
  OpenForBinaryInput(ctx_, path, slot);
  Bytes bytes = GetBytesU(ctx_, slot);
  CloseU(ctx_, slot);
  // Read in binary, the same bytes decode correctly once the buffer decoder detects the encoding.
  // The second call has no mark and decodes as ANSI.
  EXPECT_EQ(DecodeBuffer(ctx_.os.system, bytes, -1), u"A\u2713\r\n");
  EXPECT_EQ(DecodeBuffer(ctx_.os.system, {'B', 0xF8}, -1), u"B\u00f8");
}

TEST_F(FilePrimitivesTest, PathsBeyond260Characters) {
  // Lets the primitives work on paths longer than 260 characters.
  state_.LongPathInstall = true;
  ustring top = folder_ / u"Lang \u2713 " + ustring(40, u'a');
  ustring deep = top;
  // Each level adds 50 characters ("\\Ordner ", a digit, a space and 40 'b'), so six levels add
  // 300 on top of `top`.
  for (int i = 0; i < 6; ++i) deep += u"\\Ordner " + ToText(i) + u" " + ustring(40, u'b');
  ASSERT_GT(deep.size(), 300u);
  FolderPathOutcome made = CreateFolderPath(ctx_, deep);
  ASSERT_TRUE(made.ok);
  // Seven created folders: `top` plus the six levels, listed down to `deep` itself.
  EXPECT_EQ(made.created.size(), 7u);
  EXPECT_EQ(made.created.back(), deep);
  EXPECT_TRUE(FolderExistsU(ctx_, deep));

  ustring file = deep + u"\\Datei \u00e4.txt";
  int slot = FreeFileU(state_), detected = 0;
  OpenForOutput(ctx_, file, slot, 1200, true);
  PrintU(ctx_, slot, u"lang \u2713");
  CloseU(ctx_, slot);
  EXPECT_TRUE(FileExistsU(ctx_, file));
  // 18 bytes: a 2-byte mark, then "lang ✓" (6 units) plus CR LF (2 units), each unit 2 bytes in
  // UTF-16.
  EXPECT_EQ(FileLenU(ctx_, file), 2 + 2 * 8);
  EXPECT_EQ(ReadLines(file, -1, detected), std::vector<ustring>{u"lang \u2713"});

  CopyRequest copy{file, deep + u"\\Kopie.txt", true, false, -1, 0};
  EXPECT_TRUE(BestFileCopy(ctx_, copy));
  EXPECT_EQ(FileLenU(ctx_, copy.target), FileLenU(ctx_, file));
  // The copy adds its 18 bytes to the installed total as 18/1024 kilobytes.
  EXPECT_DOUBLE_EQ(state_.InstalledKilobytes, 18.0 / 1024);

  MoveOutcome moved = NameU(ctx_, copy.target, deep + u"\\Verschoben.txt");
  EXPECT_TRUE(moved.moved);
  // A long-path move goes through MoveFileExW; the short-path test below expects SHFileOperationW.
  EXPECT_EQ(moved.method, u"MoveFileExW");
  EXPECT_FALSE(ExistsOnDisk(copy.target));
  EXPECT_TRUE(ExistsOnDisk(deep + u"\\Verschoben.txt"));
  ustring renamed = deep + u" renamed";
  // Renames the deepest folder itself, with its files inside.
  EXPECT_TRUE(NameU(ctx_, deep, renamed).moved);
  EXPECT_TRUE(ExistsOnDisk(renamed + u"\\Verschoben.txt"));

  ScanResult files = ScanFolder(ctx_, {.folder = top, .kind = kScanFiles, .recurse = true, .maximumFiles = 100});
  EXPECT_TRUE(files.listed);
  std::sort(files.paths.begin(), files.paths.end());
  EXPECT_EQ(files.paths, (std::vector<ustring>{renamed + u"\\Datei \u00e4.txt", renamed + u"\\Verschoben.txt"}));
  // Two files of 18 bytes each.
  EXPECT_EQ(files.totalBytes, 36);
  ScanResult folders = ScanFolder(ctx_, {.folder = top, .kind = kScanFolders, .recurse = true, .maximumFolders = 100});
  // The six levels below `top`, the renamed last one included.
  EXPECT_EQ(folders.paths.size(), 6u);

  EXPECT_TRUE(UniRemoveFile(ctx_, renamed + u"\\*.txt"));
  EXPECT_FALSE(ExistsOnDisk(renamed + u"\\Verschoben.txt"));
  // Puts a file back so RemoveFolderTree has to remove a tree that is not empty.
  OpenForOutput(ctx_, renamed + u"\\again.txt", slot, 0, false);
  CloseU(ctx_, slot);
  EXPECT_TRUE(RemoveFolderTree(ctx_, top));
  EXPECT_FALSE(ExistsOnDisk(top));
}

TEST_F(FilePrimitivesTest, AFileHeldByAnotherProcess) {
  state_.LongPathInstall = true;
  // Two 150-character names make the long file's path pass 300 characters.
  ustring deep = folder_ / ustring(150, u'l') + u"\\" + ustring(150, u'm');
  ASSERT_TRUE(CreateFolderPath(ctx_, deep).ok);
  ustring shortFile = folder_ / u"held.txt", longFile = deep + u"\\held.txt";
  WriteText(shortFile, "held");
  WriteText(longFile, "held");
  HeldByAnotherProcess holder({shortFile, u"\\\\?\\" + longFile});
  ASSERT_TRUE(holder.ready());

  for (const ustring& file : {shortFile, longFile}) {
    // The path length tells the short and long iterations apart in failure messages.
    SCOPED_TRACE(file.size());
    ustring description;
    int slot = FreeFileU(state_), detected = 0;
    bool bom = false;
    EXPECT_TRUE(FileExistsU(ctx_, file));
    EXPECT_EQ(FileLenU(ctx_, file), 4);
    EXPECT_EQ(ErrorOf([&] { OpenForOutput(ctx_, file, slot); }, &description), kErrPrimitiveFailure);
    // 32 is ERROR_SHARING_VIOLATION. Each primitive reports kErrPrimitiveFailure with its own name
    // and the system error in the description.
    EXPECT_EQ(description, u"OpenForOutput error 32");
    EXPECT_EQ(ErrorOf([&] { OpenForInput(ctx_, file, slot, detected, -1, bom); }, &description),
              kErrPrimitiveFailure);
    EXPECT_EQ(description, u"OpenForInput error 32");
    EXPECT_EQ(ErrorOf([&] { UniRemoveFile(ctx_, file); }, &description), kErrPrimitiveFailure);
    EXPECT_EQ(description, u"UniRemoveFile error 32");

    CopyRequest copy{file, file + u".copy", true, false, -1, 0};
    EXPECT_FALSE(BestFileCopy(ctx_, copy));
    EXPECT_FALSE(copy.verify) << "no target came about";
    EXPECT_FALSE(ExistsOnDisk(copy.target));
  }
  // Moving it is refused: "permission denied", from Windows' sharing violation.
  EXPECT_EQ(ErrorOf([&] { NameU(ctx_, longFile, deep + u"\\moved.txt"); }), kErrPermissionDenied);
  // UniMoveFile does not throw here; it reports the refusal with the raw system error.
  MoveOutcome refused = UniMoveFile(ctx_, longFile, deep + u"\\moved.txt");
  EXPECT_FALSE(refused.moved);
  EXPECT_EQ(refused.error, 32u);
  // Wine's shell reports such a move as done; the copy that follows is refused.
  EXPECT_EQ(ErrorOf([&] { NameU(ctx_, shortFile, folder_ / u"moved.txt"); }), kErrPermissionDenied);
  // The refused move leaves the source where it was and creates no target.
  EXPECT_TRUE(ExistsOnDisk(shortFile));
  EXPECT_FALSE(ExistsOnDisk(folder_ / u"moved.txt"));
}

TEST_F(FilePrimitivesTest, FoldersAttributesAndWildcards) {
  ustring top = folder_ / u"W";
  ASSERT_TRUE(UniCreateFolder(ctx_, top));
  // Creating an existing folder throws kErrFileAlreadyExists. UniCreateFolder makes one level
  // only, so a missing parent throws kErrFileNotFound.
  EXPECT_EQ(ErrorOf([&] { UniCreateFolder(ctx_, top); }), kErrFileAlreadyExists);
  EXPECT_EQ(ErrorOf([&] { UniCreateFolder(ctx_, folder_ / u"none\\x"); }), kErrFileNotFound);
  ASSERT_TRUE(CreateFolderPath(ctx_, top + u"\\Sub\\Deep").ok);
  for (const char16_t* name : {u"a.txt", u"b.TXT.bak", u"c.dat", u"Sub\\d.txt", u"Sub\\Deep\\e.txt"})
    WriteText(top + u"\\" + name, "x");

  EXPECT_TRUE(SetAttrU(ctx_, top + u"\\a.txt", kAttributeReadOnly | kAttributeHidden));
  // The low byte is masked; 0x20 is the archive bit that writing the file set.
  EXPECT_EQ(GetAttr(ctx_, top + u"\\a.txt") & 0xFF, kAttributeReadOnly | kAttributeHidden | 0x20) << "and archive";
  EXPECT_TRUE(SetAttrU(ctx_, top + u"\\c.dat", kAttributeReadOnly));
  EXPECT_TRUE(SetAttrU(ctx_, top + u"\\c.dat", 0));
  // Windows then reads "normal" (0 here); Wine keeps the archive bit.
  EXPECT_EQ(GetAttr(ctx_, top + u"\\c.dat") & ~0x20u, 0u);
  EXPECT_TRUE(GetAttr(ctx_, top) & kAttributeDirectory);
  EXPECT_EQ(ErrorOf([&] { GetAttr(ctx_, top + u"\\none"); }), kErrFileNotFound);
  // A trailing backslash is accepted, and a file is not taken for a folder.
  EXPECT_TRUE(FolderExistsU(ctx_, top + u"\\"));
  EXPECT_FALSE(FolderExistsU(ctx_, top + u"\\c.dat"));

  ustring description;
  // Sub still holds d.txt and Deep; 145 is ERROR_DIR_NOT_EMPTY.
  EXPECT_EQ(ErrorOf([&] { UniRemoveEmptyFolder(ctx_, top + u"\\Sub"); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"UniRemoveEmptyFolder error 145");

  EXPECT_TRUE(UniRemoveFile(ctx_, top + u"\\*.txt"));
  EXPECT_FALSE(FileExistsU(ctx_, top + u"\\a.txt")) << "read-only and hidden, deleted all the same";
  EXPECT_FALSE(FileExistsU(ctx_, top + u"\\b.TXT.bak"));
  EXPECT_TRUE(FileExistsU(ctx_, top + u"\\c.dat"));
  EXPECT_TRUE(FileExistsU(ctx_, top + u"\\Sub\\d.txt"));
  // A pattern that matches nothing succeeds; one in a missing folder, or a missing single file,
  // throws kErrFileNotFound.
  EXPECT_TRUE(UniRemoveFile(ctx_, top + u"\\*.tmp"));
  EXPECT_EQ(ErrorOf([&] { UniRemoveFile(ctx_, folder_ / u"none\\*.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { UniRemoveFile(ctx_, top + u"\\none.txt"); }), kErrFileNotFound);

  // With these arguments Sub\d.txt is removed while Sub\Deep\e.txt is kept.
  EXPECT_TRUE(DeleteMatchingFiles(ctx_, top, true, true, u"*.txt", u"e.t"));
  EXPECT_FALSE(FileExistsU(ctx_, top + u"\\Sub\\d.txt"));
  EXPECT_TRUE(FileExistsU(ctx_, top + u"\\Sub\\Deep\\e.txt"));
  // Removes the tree with c.dat and e.txt still inside.
  EXPECT_TRUE(RemoveFolderTree(ctx_, top, true, true));
  EXPECT_FALSE(FolderExistsU(ctx_, top));
}

TEST_F(FilePrimitivesTest, ShortMovesGoThroughTheShell) {
  ustring a = folder_ / u"a \u2713.txt", b = folder_ / u"b.txt";
  WriteText(a, "a");
  WriteText(b, "bb");
  // The target exists, so the move throws and both files keep their lengths (1 and 2 bytes).
  EXPECT_EQ(ErrorOf([&] { NameU(ctx_, a, b); }), kErrFileAlreadyExists);
  EXPECT_EQ(FileLenU(ctx_, a), 1);
  EXPECT_EQ(FileLenU(ctx_, b), 2);
  MoveOutcome moved = NameU(ctx_, a, folder_ / u"c.txt");
  EXPECT_TRUE(moved.moved);
  EXPECT_EQ(moved.method, u"SHFileOperationW");
  EXPECT_FALSE(FileExistsU(ctx_, a));
  EXPECT_TRUE(UniCreateFolder(ctx_, folder_ / u"F"));
  EXPECT_TRUE(NameU(ctx_, b, folder_ / u"F\\b.txt").moved);
  // Folders move too, here named with trailing backslashes.
  EXPECT_TRUE(NameU(ctx_, folder_ / u"F\\", folder_ / u"G\\").moved);
  EXPECT_TRUE(FileExistsU(ctx_, folder_ / u"G\\b.txt"));
  EXPECT_EQ(ErrorOf([&] { NameU(ctx_, folder_ / u"none", folder_ / u"x"); }), kErrFileNotFound);

  EXPECT_TRUE(UniMoveFile(ctx_, folder_ / u"c.txt", folder_ / u"G\\c.txt", true, true, true).moved);
  EXPECT_TRUE(FileExistsU(ctx_, folder_ / u"G\\c.txt"));
}

TEST_F(FilePrimitivesTest, LargeFilesAreMovedInsteadOfCopied) {
  ustring big = folder_ / u"big.bin";
  // 3 MiB, above the 2 MiB limit (2 << 20) given as the request's last field.
  WriteText(big, std::string(3 << 20, 'x'));
  state_.LogOpen = true;
  CopyRequest r{big, folder_ / u"moved.bin", true, false, -1, 2 << 20};
  EXPECT_TRUE(BestFileCopy(ctx_, r));
  EXPECT_FALSE(FileExistsU(ctx_, big));
  EXPECT_EQ(FileLenU(ctx_, r.target), 3 << 20);
  // LogOpen lets the step's note reach LogBuffer. The source is gone, so the file was moved rather
  // than copied.
  EXPECT_NE(state_.LogBuffer.find(u" - File is > 2MB; Move performed instead and it succeeded."), ustring::npos);
}

TEST_F(FilePrimitivesTest, WriteProbeLeavesNothingBehind) {
  // Each mode must succeed and leave the folder empty.
  for (int mode : {0, 1, 2, 3}) {
    EXPECT_TRUE(TestWriteAccess(ctx_, folder_.path(), mode)) << mode;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(W(folder_.path()))),
                            std::filesystem::directory_iterator()),
              0);
  }
  state_.Journal.RecordCreatedFolders({folder_ / u"made"});
  // Probing a folder that does not exist creates nothing and adds nothing to the journal of
  // created folders.
  EXPECT_TRUE(TestWriteAccess(ctx_, folder_ / u"new\\deeper", 3));
  EXPECT_FALSE(FolderExistsU(ctx_, folder_ / u"new"));
  EXPECT_EQ(state_.Journal.CreatedFolders(), std::vector<ustring>{folder_ / u"made"}) << "a probe records nothing";
  EXPECT_TRUE(TestWriteAccess(ctx_, u"C:\\", 3));
  EXPECT_FALSE(FileExistsU(ctx_, u"C:\\1928283Test"));
}

TEST_F(FilePrimitivesTest, MachineTypeOfExecutables) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  // The running test executable is expected to be an x64 build.
  EXPECT_EQ(GetExeMachineType(ctx_, U(self)), u"AMD64");
  ustring small = folder_ / u"small.exe";
  // A 500-byte file that starts with "MZ", and a missing file, both give "Unknown" rather than an
  // error.
  WriteText(small, "MZ" + std::string(498, '\0'));
  EXPECT_EQ(GetExeMachineType(ctx_, small), u"Unknown");
  EXPECT_EQ(GetExeMachineType(ctx_, folder_ / u"none.exe"), u"Unknown");
}

TEST_F(FilePrimitivesTest, PrivilegesOnAndOff) {
  // Switching a privilege the token holds on and off both succeed; an unknown name returns false.
  EXPECT_TRUE(EnablePrivilege(ctx_, true, u"SeRestorePrivilege"));
  EXPECT_TRUE(EnablePrivilege(ctx_, false, u"SeRestorePrivilege"));
  EXPECT_FALSE(EnablePrivilege(ctx_, true, u"SeNoSuchPrivilege"));
}

TEST_F(FilePrimitivesTest, MessageBoxAnswersAndShowsTheProgramsIcon) {
  ustring caption = UniqueName(u"QEL MsgBoxU \u2713");
  bool iconShown = false, found = false;
  // Started before MsgBoxU, which blocks until the box is answered.
  std::thread closer([&] {
    for (int i = 0; i < 300 && !found; ++i) {
      HWND box = FindWindowW(L"#32770", W(caption));
      if (!box) {
        Sleep(50);
        continue;
      }
      found = true;
      // Walks the box's direct children and notes any icon control that holds an icon handle.
      for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && SendMessageW(child, STM_GETICON, 0, 0))
          iconShown = true;
      // Posting IDNO answers the box; MsgBoxU must return that answer.
      PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
  });
  int answer = MsgBoxU(ctx_, u"Frage \u00e4?", MB_YESNO | MB_ICONERROR, caption, u"QELTESTICON", 0, kTaskModal);
  closer.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(iconShown);
}

}  // namespace
}  // namespace qel::win32::test
