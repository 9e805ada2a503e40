#include "uninstall/path_checks.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

// Paths as the uninstall data may hold them: the canonical form Windows
// would act on, or a refusal that names the reason.
TEST(CanonicalPath, FullPathsOnlyWithoutWaysOut) {
  struct Case {
    const char16_t* path;
    const char16_t* canonical;  // nullptr: refused
    const char16_t* reason;     // part of the reason for a refusal
  } cases[] = {
      {u"C:\\Program Files\\Box\\bin\\tool.exe", u"C:\\Program Files\\Box\\bin\\tool.exe", nullptr},
      {u" c:/Program Files//Box\\.\\bin\\ ", u"C:\\Program Files\\Box\\bin", nullptr},
      {u"C:\\Windows.\\win.ini ", u"C:\\Windows\\win.ini", nullptr},
      {u"\\\\server\\share\\Box\\a.txt", u"\\\\server\\share\\Box\\a.txt", nullptr},
      {u"C:\\users\\Public\\Evil\\..\\..\\..\\windows\\victim.txt", nullptr, u"\"..\""},
      {u"C:\\Box\\...\\x.txt", nullptr, u"\"..\""},
      {u"C:\\Box\\. .\\x.txt", nullptr, u"\"..\""},
      {u"C:/Box/../Windows/win.ini", nullptr, u"\"..\""},
      {u"bin\\tool.exe", nullptr, u"not a full path"},
      {u"..\\Windows\\win.ini", nullptr, u"not a full path"},
      {u"C:Windows\\win.ini", nullptr, u"not a full path"},
      {u"\\Windows\\win.ini", nullptr, u"not a full path"},
      {u"", nullptr, u"not a full path"},
      {u"C:\\", nullptr, u"root"},
      {u"\\\\server\\share", nullptr, u"root"},
      {u"\\\\server", nullptr, u"not a full path"},
      {u"\\\\server\\share\\", nullptr, u"root"},
      {u"\\\\?\\C:\\Windows\\win.ini", nullptr, u"device"},
      {u"\\\\.\\C:\\Windows\\win.ini", nullptr, u"device"},
      {u"C:\\Box\\file.txt:stream", nullptr, u"characters"},
      {u"C:\\Box\\*.txt", nullptr, u"characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    ustring why;
    std::optional<ustring> canonical = CanonicalPath(c.path, why);
    if (c.canonical) {
      EXPECT_EQ(canonical, ustring(c.canonical));
    } else {
      EXPECT_FALSE(canonical) << ToUtf8(*canonical);
      EXPECT_NE(why.find(c.reason), ustring::npos) << ToUtf8(why);
    }
  }
}

// A junction or symbolic link on the way to a path is not followed, wherever
// it is between the drive and the path's own folder; the link itself (the
// path's last name) may go, which removes only the link.
TEST(PathGuard, NoLinkOnTheWay) {
  fake::FakeWindows w;
  for (const char16_t* folder : {u"C:\\Apps", u"C:\\Apps\\Box", u"C:\\Apps\\Box\\data", u"C:\\Apps\\Box\\cache"})
    w.folders.insert(folder);
  w.attributes[u"C:\\Apps\\Box\\data"] = 0x10 | kReparsePointAttribute;
  PathGuard guard(w);
  struct Case {
    const char16_t* path;
    bool admitted;
  } cases[] = {
      {u"C:\\Apps\\Box\\cache\\a.bin", true},
      {u"C:\\Apps\\Box\\data", true},
      {u"C:\\Apps\\Box\\data\\a.bin", false},
      {u"C:\\Apps\\Box\\DATA\\sub\\b.bin", false},
      {u"C:\\Apps\\Box\\missing\\c.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    ustring why;
    EXPECT_EQ(guard.Admit(c.path, why).has_value(), c.admitted);
    if (!c.admitted) {
      EXPECT_TRUE(ContainsNoCase(why, u"C:\\Apps\\Box\\data")) << ToUtf8(why);
    }
  }
}

}  // namespace
}  // namespace qel
