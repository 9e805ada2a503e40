// A 32-bit product's system files live in the 32-bit system folder: while
// file-system redirection is on, the x86-64 build's file calls reach SysWOW64
// for System32 paths (platform/bitness.h), and version reads and in-process
// registration must find the same files there. Wine without its 32-bit part
// has no SysWOW64, so the case runs in a copy of this program after the test
// has made one.
#include "install/files/self_registration.h"
#include "install/files/versions.h"

#include "install_files_support.h"

namespace qel::win32::test {
namespace {

constexpr char16_t kTestKey[] = u"Software\\QelSelfRegTest";
constexpr wchar_t kNameVariable[] = L"QEL_REDIRECTED_TEST_NAME";

ustring TestName() {
  wchar_t name[256] = {};
  GetEnvironmentVariableW(kNameVariable, name, 256);
  return U(name);
}

ustring WindowsFolder() {
  wchar_t folder[MAX_PATH + 1];
  UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  return U(folder, n);
}

using RedirectedFilesChild = EngineOnWindows;

TEST_F(RedirectedFilesChild, DISABLED_VersionsAndLibrariesAreReadWhereRedirectionLeads) {
  StartWineDesktop();
  const ustring name = TestName();
  ASSERT_FALSE(name.empty());
  const ustring exe = state_.SystemFolder + u"\\" + name + u".exe";
  const ustring dll = state_.SystemFolder + u"\\" + name + u".dll";

  FileVersionInfo version = GetFileVersion(ctx_, exe);
  EXPECT_TRUE(version.found);
  EXPECT_EQ(version.Text(), u"1.2.3.4");
  EXPECT_TRUE(SelfRegister(ctx_, dll).ok);
  // The DLL names itself by the path it was loaded from.
  ustring loadedFrom = WindowsFolder() + u"\\SysWOW64\\" + name + u".dll";
  EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kTestKey, loadedFrom, 0)) << ToUtf8(loadedFrom);

  // Switched off, System32 is itself, and the files are not there.
  ASSERT_TRUE(os_.files.DisableFsRedirection());
  EXPECT_FALSE(GetFileVersion(ctx_, exe).found);
  EXPECT_FALSE(SelfRegister(ctx_, dll).ok);
  ASSERT_TRUE(os_.files.RevertFsRedirection());
}

TEST(RedirectedFiles, SystemFilesOfA32BitProductAreReadFromSysWow64) {
  const ustring syswow64 = WindowsFolder() + u"\\SysWOW64";
  if (GetFileAttributesW(W(syswow64)) != INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this Wine has a 32-bit system folder of its own";
  ASSERT_TRUE(CreateDirectoryW(W(syswow64), nullptr));
  const ustring name = UniqueName(u"qelredirected");
  const ustring exe = syswow64 + u"\\" + name + u".exe", dll = syswow64 + u"\\" + name + u".dll";
  EXPECT_TRUE(CopyFileW(W(OwnProgramPath()), W(exe), FALSE));
  EXPECT_TRUE(CopyFileW(W(BesideOwnProgram(u"qel_selfreg_test.dll")), W(dll), FALSE));
  SetEnvironmentVariableW(kNameVariable, W(name));

  EXPECT_TRUE(ChildTestsPass("RedirectedFilesChild.DISABLED_*", 1));

  SetEnvironmentVariableW(kNameVariable, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, W(ustring(kTestKey)));
  EXPECT_TRUE(DeleteFileW(W(exe)));
  EXPECT_TRUE(DeleteFileW(W(dll)));
  EXPECT_TRUE(RemoveDirectoryW(W(syswow64))) << "left behind in the 32-bit system folder";
}

}  // namespace
}  // namespace qel::win32::test
