// The 64-bit file-system redirection switch: the x86-64 build gives the
// engine the file-system view of a 32-bit program on 64-bit Windows. Wine
// without its 32-bit part has no SysWOW64 folder; the cases run in copies of
// this program, before and after the test makes one.
#include "win_test_support.h"

#include <thread>

#include "platform/win32/fs_redirection.h"

namespace qel::win32::test {
namespace {

ustring WindowsFolderU() {
  wchar_t folder[MAX_PATH + 1];
  UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  return U(folder, n);
}

bool ReallyExists(const ustring& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

class FsRedirectionChild : public ::testing::Test {
 protected:
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  FileSystem& files_ = owner_->platform().files;
  ustring windows_ = WindowsFolderU();
  ustring system32_ = windows_ + u"\\system32";
  ustring syswow64_ = windows_ + u"\\SysWOW64";
  ustring name_ = UniqueName(u"qelredirect") + u".txt";
};

// ---- Children ----

TEST_F(FsRedirectionChild, DISABLED_WithoutThirtyTwoBitSystemFolderNothingIsRedirected) {
  ASSERT_FALSE(ReallyExists(syswow64_));
  ustring path = system32_ + u"\\" + name_;
  EXPECT_EQ(FileSystemPath(path), path);
  ASSERT_TRUE(files_.WriteFile(path, {'6', '4'}));
  EXPECT_TRUE(ReallyExists(path));
  EXPECT_TRUE(files_.DeleteFile(path));
}

TEST_F(FsRedirectionChild, DISABLED_SystemFolderReachesTheThirtyTwoBitOneWhileOn) {
  ustring path = system32_ + u"\\" + name_;
  ASSERT_TRUE(files_.WriteFile(path, {'3', '2'}));
  EXPECT_TRUE(ReallyExists(syswow64_ + u"\\" + name_));
  EXPECT_FALSE(ReallyExists(path));
  EXPECT_TRUE(files_.FileExists(path));
  // The 64-bit system folder's own files are out of sight, except through
  // Sysnative.
  EXPECT_FALSE(files_.FileExists(system32_ + u"\\kernel32.dll"));
  EXPECT_TRUE(files_.FileExists(windows_ + u"\\Sysnative\\kernel32.dll"));
  EXPECT_TRUE(files_.DeleteFile(path));
  EXPECT_FALSE(ReallyExists(syswow64_ + u"\\" + name_));
}

TEST_F(FsRedirectionChild, DISABLED_SwitchedOffTheSystemFolderIsItself) {
  ASSERT_TRUE(files_.DisableFsRedirection());
  ustring path = system32_ + u"\\" + name_;
  ASSERT_TRUE(files_.WriteFile(path, {'6', '4'}));
  EXPECT_TRUE(ReallyExists(path));
  EXPECT_FALSE(ReallyExists(syswow64_ + u"\\" + name_));
  EXPECT_TRUE(files_.FileExists(system32_ + u"\\kernel32.dll"));
  ASSERT_TRUE(files_.RevertFsRedirection());
  EXPECT_FALSE(files_.FileExists(path));
  EXPECT_TRUE(DeleteFileW(W(path)));
}

TEST_F(FsRedirectionChild, DISABLED_ExemptFoldersAreNeverRedirected) {
  ustring etc = system32_ + u"\\drivers\\etc";
  ASSERT_TRUE(ReallyExists(etc));
  ustring path = etc + u"\\" + name_;
  ASSERT_TRUE(files_.WriteFile(path, {'e'}));
  EXPECT_TRUE(ReallyExists(path));
  EXPECT_TRUE(files_.DeleteFile(path));
}

TEST_F(FsRedirectionChild, DISABLED_TheSwitchBelongsToTheThread) {
  ustring path = system32_ + u"\\" + name_;
  ASSERT_TRUE(files_.DisableFsRedirection());
  ustring otherThread;
  std::thread([&] { otherThread = FileSystemPath(path); }).join();
  EXPECT_EQ(FileSystemPath(path), path);
  EXPECT_TRUE(EqualsNoCase(otherThread, syswow64_ + u"\\" + name_)) << ToUtf8(otherThread);
  ASSERT_TRUE(files_.RevertFsRedirection());
}

// ---- The cases, each group in a fresh copy of this program ----

TEST(FsRedirection, EmulatedInTheSixtyFourBitBuild) {
  ustring syswow64 = WindowsFolderU() + u"\\SysWOW64";
  if (ReallyExists(syswow64)) GTEST_SKIP() << "this Wine has a 32-bit system folder of its own";
  EXPECT_TRUE(ChildTestsPass("FsRedirectionChild.DISABLED_WithoutThirtyTwoBitSystemFolderNothingIsRedirected", 1));
  ASSERT_TRUE(CreateDirectoryW(W(syswow64), nullptr));
  EXPECT_TRUE(ChildTestsPass(
      "FsRedirectionChild.DISABLED_S*:FsRedirectionChild.DISABLED_E*:FsRedirectionChild.DISABLED_T*", 4));
  EXPECT_TRUE(RemoveDirectoryW(W(syswow64))) << "left behind in the 32-bit system folder";
}

}  // namespace
}  // namespace qel::win32::test
