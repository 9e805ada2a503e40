/*
 * Tests RedirectedPath, which maps a path to where a 32-bit process on 64-bit Windows would reach
 * it, given the Windows folder. System32 paths map to SysWOW64, except for exempt subfolders. A
 * Sysnative path maps back to System32. Regedit in the Windows folder maps to its SysWOW64 copy.
 * Matching ignores letter case, while the mapped part takes the casing of the given Windows
 * folder. Paths on another drive or outside the folder come back unchanged.
 */
#include "platform/bitness.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(RedirectedPath, SystemFolderPathsReachThe32BitFolderExceptTheExemptOnes) {
  struct Case {
    const char16_t* path;
    const char16_t* expected;
  } cases[] = {
      {u"C:\\Windows\\System32\\x.dll", u"C:\\Windows\\SysWOW64\\x.dll"},
      {u"c:\\windows\\system32", u"C:\\Windows\\SysWOW64"},
      {u"C:\\Windows\\System32\\drivers\\x.sys", u"C:\\Windows\\SysWOW64\\drivers\\x.sys"},
      {u"C:\\Windows\\System32\\catrootX\\a", u"C:\\Windows\\SysWOW64\\catrootX\\a"},
      {u"\\\\?\\C:\\Windows\\System32\\a.dll", u"\\\\?\\C:\\Windows\\SysWOW64\\a.dll"},
      {u"C:\\Windows\\lastgood\\System32\\a", u"C:\\Windows\\lastgood\\SysWOW64\\a"},
      {u"C:\\WINDOWS\\REGEDIT.EXE", u"C:\\Windows\\SysWOW64\\regedit.exe"},
      // The way to the 64-bit folder while redirection is on.
      {u"C:\\Windows\\Sysnative\\cmd.exe", u"C:\\Windows\\System32\\cmd.exe"},
      // Exempt subfolders and everything outside the system folder.
      {u"C:\\Windows\\System32\\drivers\\etc\\hosts", nullptr},
      {u"C:\\Windows\\System32\\catroot\\a.cat", nullptr},
      {u"C:\\Windows\\System32\\CatRoot2", nullptr},
      {u"C:\\Windows\\System32\\DriverStore\\FileRepository", nullptr},
      {u"C:\\Windows\\System32\\LogFiles\\x.log", nullptr},
      {u"C:\\Windows\\System32\\spool\\drivers", nullptr},
      {u"C:\\Windows\\System32x\\a", nullptr},
      {u"C:\\Windows\\regedit.exe.bak", nullptr},
      {u"C:\\Windows\\notepad.exe", nullptr},
      {u"D:\\Windows\\System32\\a", nullptr},
      {u"C:\\Program Files\\App\\System32\\a", nullptr},
  };
  for (const Case& c : cases) {
    // A null expectation means RedirectedPath must return the path unchanged, so the input itself
    // is the expected result.
    ustring expected = c.expected ? c.expected : c.path;
    EXPECT_EQ(ToUtf8(RedirectedPath(c.path, u"C:\\Windows")), ToUtf8(expected)) << ToUtf8(c.path);
  }
}

}  // namespace
}  // namespace qel
