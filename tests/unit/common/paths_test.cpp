/*
 * Table-driven gtest cases fix the behaviour of NormalizePath, IsAbsolutePath and ResolvePath from
 * common/paths.h. Each test loops over a local array of input and expected pairs. It streams the
 * UTF-8 form of the input into the failure message, so a failing row names itself.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Only steps made wholly of one or two dots are taken; "..." and "..a" stay as names. Worked row:
// "c:\a\.\\..\b" splits into a, ".", an empty step, "..", b. The dot and empty steps vanish, ".."
// removes a, and the result is "c:\b" with the drive letter's case kept.
TEST(NormalizePath, DotsDoubledSeparatorsAndSlashes) {
  struct Case {
    const char16_t *path, *normal;
  } cases[] = {
      {u"C:\\Windows\\System32", u"C:\\Windows\\System32"},
      {u"C:\\Windows\\.\\System32", u"C:\\Windows\\System32"},
      {u"C:\\Temp\\..\\Windows\\\\System32", u"C:\\Windows\\System32"},
      {u"C:\\Windows\\System32\\", u"C:\\Windows\\System32"},
      {u"C:\\Windows\\System32\\.", u"C:\\Windows\\System32"},
      {u"C:\\Windows\\System32\\drivers\\..", u"C:\\Windows\\System32"},
      {u"C:/Windows//System32/", u"C:\\Windows\\System32"},
      {u"c:\\a\\.\\\\..\\b", u"c:\\b"},
      {u"C:\\a\\b\\c\\..\\..\\d\\.\\e", u"C:\\a\\d\\e"},
      {u"C:\\...\\x", u"C:\\...\\x"},  // three dots are a name, not a step
      {u"C:\\..a\\x", u"C:\\..a\\x"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normal) << ToUtf8(c.path);
}

// The root is what ".." can never remove: "C:\", "\\server\share", "\\?\C:\",
// "\\?\UNC\server\share" or a lone backslash. Extra ".." steps there are dropped. A root with a
// separator keeps it, written as a backslash, while bare "C:" gets none.
TEST(NormalizePath, NeverClimbsAboveTheRoot) {
  struct Case {
    const char16_t *path, *normal;
  } cases[] = {
      {u"C:\\", u"C:\\"},
      {u"C:\\..", u"C:\\"},
      {u"C:\\..\\..\\Windows", u"C:\\Windows"},
      {u"C:/", u"C:\\"},
      {u"C:", u"C:"},
      // A network path's root is its server and share.
      {u"\\\\server\\share\\dir\\..\\x", u"\\\\server\\share\\x"},
      {u"\\\\server\\share\\..\\..\\x", u"\\\\server\\share\\x"},
      {u"//server/share/./x", u"\\\\server\\share\\x"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      // Long-path and device forms.
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\b"},
      {u"\\\\?\\C:\\..", u"\\\\?\\C:\\"},
      {u"\\\\?\\UNC\\server\\share\\..\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {u"\\\\?\\UNC\\server\\share\\a\\.\\b", u"\\\\?\\UNC\\server\\share\\a\\b"},
      {u"\\\\.\\C:\\x\\..\\y", u"\\\\.\\C:\\y"},
      // Rooted on the current drive.
      {u"\\a\\..\\..\\b", u"\\b"},
      {u"\\", u"\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normal) << ToUtf8(c.path);
}

// With no root to stop at, a ".." that has nothing left to remove is kept. For example,
// "a\..\..\b" loses a to the first ".." and keeps the second, giving "..\b".
TEST(NormalizePath, RelativePathsKeepTheStepsTheyCannotTake) {
  struct Case {
    const char16_t *path, *normal;
  } cases[] = {
      {u"a\\.\\b\\..\\c", u"a\\c"},
      {u"..\\..\\a", u"..\\..\\a"},
      {u"a\\..\\..\\b", u"..\\b"},
      {u".\\a\\", u"a"},
      // Relative to the current folder of drive C.
      {u"C:a\\..\\b", u"C:b"},
      {u"C:..\\b", u"C:..\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normal) << ToUtf8(c.path);
}

// A drive needs a letter before the colon, so "1:\x", ":\x" and "C" are relative, while "C:" alone
// is absolute. A single leading backslash is not absolute here, although NormalizePath treats it
// as a root.
TEST(IsAbsolutePath, DrivesAndNetworkPathsButNotRelativeOnes) {
  struct Case {
    const char16_t* path;
    bool absolute;
  } cases[] = {
      {u"C:\\Windows", true},
      {u"c:/windows", true},
      {u"C:", true},
      {u"\\\\server\\share\\x", true},
      {u"//server/share", true},
      {u"\\\\?\\C:\\x", true},
      {u"\\\\?\\UNC\\server\\share", true},
      {u"\\Windows", false},
      {u"Windows\\System32", false},
      {u"..\\x", false},
      {u".", false},
      {u"", false},
      {u"1:\\x", false},
      {u":\\x", false},
      {u"C", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << ToUtf8(c.path);
}

// The folder is normalized too, so its trailing separator, "." and ".." do not survive, and an
// empty path yields the folder itself. Climbing stops at the folder's root: "a\..\..\..\b" against
// "C:\Dist" ends at "C:\b".
TEST(ResolvePath, RelativePathsAgainstTheFolderAbsoluteOnesAlone) {
  struct Case {
    const char16_t *folder, *path, *resolved;
  } cases[] = {
      {u"C:\\Dist", u"sub\\a.txt", u"C:\\Dist\\sub\\a.txt"},
      {u"C:\\Dist", u"..\\a.txt", u"C:\\a.txt"},
      {u"C:\\Dist\\", u".\\a", u"C:\\Dist\\a"},
      {u"C:\\Dist", u"a\\..\\..\\..\\b", u"C:\\b"},
      {u"C:\\Dist", u"", u"C:\\Dist"},
      {u"C:\\Dist\\.\\x\\..", u"", u"C:\\Dist"},
      {u"C:\\", u"a", u"C:\\a"},
      {u"\\\\server\\share\\Dist", u"..\\..\\a", u"\\\\server\\share\\a"},
      // An absolute path ignores the folder.
      {u"C:\\Dist", u"D:\\x\\..\\y", u"D:\\y"},
      {u"C:\\Dist", u"\\\\srv\\sh\\a", u"\\\\srv\\sh\\a"},
      // A path beginning with one backslash starts at the folder's root.
      {u"C:\\Dist", u"\\Other\\a", u"C:\\Other\\a"},
      {u"\\\\server\\share\\Dist", u"\\Other", u"\\\\server\\share\\Other"},
      // No folder: the path as it stands.
      {u"", u"a\\.\\b", u"a\\b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolvePath(c.folder, c.path), c.resolved) << ToUtf8(c.folder) << " + " << ToUtf8(c.path);
}

}  // namespace
}  // namespace qel
