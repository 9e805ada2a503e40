// Files and folders against the real Windows file system.
#include "win_test_support.h"

namespace qel::win32::test {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  FileSystem& files_ = owner_->platform().files;
  SystemInfo& system_ = owner_->platform().system;
  TempFolder folder_;
};

size_t EntriesIn(const ustring& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(W(folder)))) ++n;
  return n;
}

TEST_F(FileSystemTest, WriteReadReplaceCopyDelete) {
  // A name outside any ANSI code page.
  ustring original = folder_ / u"Gr\u00fc\u00dfe \u2713.bin";
  ustring copy = folder_ / u"copy \u4e2d.bin";
  std::vector<uint8_t> bytes = {0x00, 0x01, 'Q', 'E', 'L', 0xFF, 0x00};

  ASSERT_TRUE(files_.WriteFile(original, bytes));
  EXPECT_TRUE(files_.FileExists(original));
  EXPECT_EQ(files_.ReadFile(original), bytes);

  std::vector<uint8_t> shorter = {'x'};
  ASSERT_TRUE(files_.WriteFile(original, shorter));
  EXPECT_EQ(files_.ReadFile(original), shorter);

  ASSERT_TRUE(files_.CopyFile(original, copy));
  EXPECT_EQ(files_.ReadFile(copy), shorter);

  EXPECT_TRUE(files_.DeleteFile(original));
  EXPECT_FALSE(files_.FileExists(original));
  EXPECT_EQ(files_.ReadFile(original), std::nullopt);
  EXPECT_EQ(system_.LastError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(files_.DeleteFile(original));
  EXPECT_FALSE(files_.CopyFile(original, copy));
}

TEST_F(FileSystemTest, EmptyFile) {
  ustring path = folder_ / u"empty";
  ASSERT_TRUE(files_.WriteFile(path, {}));
  EXPECT_EQ(files_.ReadFile(path), std::vector<uint8_t>{});
}

TEST_F(FileSystemTest, WriteReplacesAHiddenFile) {
  ustring path = folder_ / u"hidden.dat";
  ASSERT_TRUE(files_.WriteFile(path, {'o', 'l', 'd'}));
  ASSERT_TRUE(SetFileAttributesW(W(path), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(files_.WriteFile(path, {'n'}));
  EXPECT_EQ(files_.ReadFile(path), std::vector<uint8_t>{'n'});
}

TEST_F(FileSystemTest, WriteNeverWritesThroughALinkSomeoneElseMade) {
  // A file planted in a shared folder as a hard link to a file the writer
  // may change (an elevated Setup in C:\Windows\Temp): writing replaces the
  // link, the linked file keeps its content.
  ustring victim = folder_ / u"victim.txt";
  ustring planted = folder_ / u"qelreturnerror.dat";
  ASSERT_TRUE(files_.WriteFile(victim, {'k', 'e', 'e', 'p'}));
  ASSERT_TRUE(CreateHardLinkW(W(planted), W(victim), nullptr));
  ASSERT_TRUE(files_.WriteFile(planted, {'n', 'e', 'w'}));
  EXPECT_EQ(files_.ReadFile(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(files_.ReadFile(planted), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(FileSystemTest, OwnFolderIsAlwaysNew) {
  ustring own = folder_ / u"QELTF1-own";
  ASSERT_TRUE(files_.CreateOwnFolder(own, false));
  EXPECT_TRUE(files_.FolderExists(own));
  // A folder that exists already, whoever made it, is refused.
  EXPECT_FALSE(files_.CreateOwnFolder(own, false));
  EXPECT_EQ(system_.LastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  // Kept to its owners: still a folder this account can use.
  ustring restricted = folder_ / u"QELTF1-restricted";
  ASSERT_TRUE(files_.CreateOwnFolder(restricted, true));
  EXPECT_TRUE(files_.WriteFile(restricted + u"\\a.txt", {'a'}));
  EXPECT_FALSE(files_.CreateOwnFolder(restricted, true));
}

TEST_F(FileSystemTest, FilesAndFoldersAreTold) {
  ustring file = folder_ / u"a.txt";
  ASSERT_TRUE(files_.WriteFile(file, {'a'}));
  struct Case {
    ustring path;
    bool file, folder;
  } cases[] = {
      {file, true, false},
      {folder_.path(), false, true},
      {folder_.path() + u"\\", false, true},
      {folder_ / u"missing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(files_.FileExists(c.path), c.file);
    EXPECT_EQ(files_.FolderExists(c.path), c.folder);
  }
}

TEST_F(FileSystemTest, CreateFolderMakesOneLevel) {
  ustring sub = folder_ / u"sub";
  EXPECT_TRUE(files_.CreateFolder(sub));
  EXPECT_TRUE(files_.FolderExists(sub));
  EXPECT_FALSE(files_.CreateFolder(sub));
  EXPECT_EQ(system_.LastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(files_.CreateFolder(folder_ / u"x\\y"));
}

TEST_F(FileSystemTest, CanWriteInFolderLeavesNothingBehind) {
  struct Case {
    ustring folder;
    bool writable;
  } cases[] = {
      {folder_.path(), true},
      {folder_.path() + u"\\", true},
      {folder_ / u"missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.folder));
    EXPECT_EQ(files_.CanWriteInFolder(c.folder), c.writable);
    EXPECT_EQ(EntriesIn(folder_.path()), 0u);
  }
}

// A file renamed over another takes its place in one step, also over a
// hidden file; the file it came from is gone.
TEST_F(FileSystemTest, ReplaceFileTakesTheOthersPlace) {
  ustring target = folder_ / u"QELun.dat", fresh = folder_ / u"QELun.dat.new";
  ASSERT_TRUE(files_.WriteFile(target, {'o', 'l', 'd'}));
  ASSERT_TRUE(SetFileAttributesW(W(target), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(files_.WriteFile(fresh, {'n', 'e', 'w'}));
  ASSERT_TRUE(files_.ReplaceFile(fresh, target)) << system_.LastError();
  EXPECT_EQ(files_.ReadFile(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_FALSE(files_.FileExists(fresh));
  EXPECT_FALSE(files_.ReplaceFile(fresh, target));
}

// A symbolic link to a folder is told apart from a folder: its attributes
// carry FILE_ATTRIBUTE_REPARSE_POINT, which the uninstaller reads before it
// goes through a folder.
TEST_F(FileSystemTest, ALinkedFolderIsAReparsePoint) {
  ustring real = folder_ / u"real", link = folder_ / u"link";
  ASSERT_TRUE(files_.CreateFolder(real));
  using CreateSymbolicLinkWFn = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  auto createLink = reinterpret_cast<CreateSymbolicLinkWFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
  ASSERT_TRUE(createLink);
  if (!createLink(W(link), W(real), SYMBOLIC_LINK_FLAG_DIRECTORY))
    GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError() << ")";
  // Wine 8 reports success and makes nothing.
  if (GetFileAttributesW(W(link)) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "CreateSymbolicLinkW made no link (error " << GetLastError() << ")";
  std::optional<FileFacts> facts = files_.GetFacts(link);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->attributes & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << facts->attributes;
  EXPECT_FALSE(files_.GetFacts(real)->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  RemoveDirectoryW(W(link));
}

}  // namespace
}  // namespace qel::win32::test
