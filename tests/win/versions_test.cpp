// File versions read from real version resources, and compared the way the
// file installation compares them.
#include "install/files/versions.h"

#include "install_files_support.h"

namespace qel::win32::test {
namespace {

using VersionsOnWindows = EngineOnWindows;

TEST_F(VersionsOnWindows, TheFixedVersionOfAVersionResource) {
  // This program's version block says 1,2,3,4 (test_resources.rc).
  FileVersionInfo self = GetFileVersion(ctx_, OwnProgramPath());
  ASSERT_TRUE(self.found);
  EXPECT_EQ(self.Text(), u"1.2.3.4");

  struct Case {
    ustring other;
    int result;
  } cases[] = {
      {u"1.2.3.4", kVersionSame},
      {u"1.2.3.10", kVersionSourceOlder},
      {u"1.2.3", kVersionSourceNewer},
      {u"1.2.3.4 beta", kVersionSourceNewer},
      {u"01.02.03.04", kVersionSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.other));
    EXPECT_EQ(CompareVersions(ctx_, self.Text(), c.other, true).result, c.result);
  }

  // A system library has a version too, and it is newer than 1.0.
  FileVersionInfo kernel = GetFileVersion(ctx_, state_.SystemFolder + u"\\kernel32.dll");
  ASSERT_TRUE(kernel.found);
  EXPECT_EQ(CompareVersions(ctx_, kernel.Text(), u"1.0", true).result, kVersionSourceNewer) << ToUtf8(kernel.Text());
}

TEST_F(VersionsOnWindows, FilesWithoutVersionResourceHaveNone) {
  TempFolder temp;
  ustring text = temp / u"readme.txt";
  ASSERT_TRUE(os_.files.WriteFile(text, {'h', 'i'}));
  // The self-registering test DLL is built without a version block.
  ustring dll = BesideOwnProgram(u"qel_selfreg_test.dll");
  ASSERT_TRUE(os_.files.FileExists(dll));
  for (const ustring& path : {text, dll, temp / u"missing.dll"}) {
    SCOPED_TRACE(ToUtf8(path));
    FileVersionInfo none = GetFileVersion(ctx_, path);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.Text(), u"0.0.0.0");
  }
}

}  // namespace
}  // namespace qel::win32::test
