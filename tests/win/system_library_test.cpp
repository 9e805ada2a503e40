// System DLLs are loaded from the system folder only, never from the current
// folder where a downloaded installer's neighbours lie.
#include "platform/win32/system_library.h"

#include "win_test_support.h"

namespace qel::win32::test {
namespace {

ustring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH + 1);
  return U(path, n);
}

TEST(SystemLibraryTest, LoadsFromTheSystemFolder) {
  HMODULE version = LoadSystemLibrary(L"version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(EqualsNoCase(ModulePath(version), SystemFolderU() + u"\\version.dll")) << ToUtf8(ModulePath(version));
  FreeLibrary(version);
}

TEST(SystemLibraryTest, IgnoresALibraryPlantedInTheCurrentFolder) {
  TempFolder folder;
  ustring planted = folder / u"qelplanted.dll";
  ASSERT_TRUE(CopyFileW(W(SystemFolderU() + u"\\version.dll"), W(planted), FALSE));
  wchar_t before[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(SetCurrentDirectoryW(W(folder.path())));

  // The plain search order finds it in the current folder...
  HMODULE bySearch = LoadLibraryW(L"qelplanted.dll");
  EXPECT_NE(bySearch, nullptr);
  if (bySearch) FreeLibrary(bySearch);
  // ...the system-folder load does not.
  HMODULE bySystemPath = LoadSystemLibrary(L"qelplanted.dll");
  EXPECT_EQ(bySystemPath, nullptr);
  if (bySystemPath) FreeLibrary(bySystemPath);

  SetCurrentDirectoryW(before);
}

}  // namespace
}  // namespace qel::win32::test
