/*
 * Drives the ACL tool end to end against the in-memory Windows fake. Each test turns a command
 * line into a request with SplitArguments and ParseAclToolArguments, runs it with RunAclTool, and
 * then checks one of three things: the exit code, the last report line, or the security descriptor
 * text the fake now holds for a folder, file or registry key. The fixture's report vector is
 * emptied before each run, so report.back() always comes from the latest command. Listing into a
 * backup file and restoring from it are checked as a round trip. RunAclToolProgram is checked for
 * writing the same report into its log file.
 */
#include "security/acl_tool.h"

#include <gtest/gtest.h>

#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "security/saved_security.h"

namespace qel {
namespace {

// Converts to UTF-8 so that failures and SCOPED_TRACE print readable text.
std::string U8(const ustring& s) { return ToUtf8(s); }

// The tool against the in-memory Windows: a folder, a file in it, and a key
// in both registry views.
class AclToolTest : public ::testing::Test {
 protected:
  // Builds the starting world: two folders, one file, and a stored descriptor for C:\Data only.
  // SOFTWARE\Box exists with its Inner subkey in the 32-bit view, but only Box exists in the
  // 64-bit view.
  void SetUp() override {
    w.folders.insert(u"C:\\Data");
    w.folders.insert(u"C:\\Data\\Sub");
    w.files[u"C:\\Data\\a.txt"] = {};
    w.securityDescriptors[u"FILE:C:\\Data"] = u"O:BAD:PAI(A;OICI;FA;;;BA)";
    w.CreateKey(RootKey::LocalMachine, u"SOFTWARE\\Box", RegistryView::Bits32);
    w.CreateKey(RootKey::LocalMachine, u"SOFTWARE\\Box\\Inner", RegistryView::Bits32);
    w.CreateKey(RootKey::LocalMachine, u"SOFTWARE\\Box", RegistryView::Bits64);
  }
  // Returns -1 when parsing fails, before anything runs, so a parse error leaves the report empty.
  // Otherwise it returns the tool's own exit code.
  int Run(const ustring& commandLine) {
    report.clear();
    std::optional<AclToolRequest> request = ParseAclToolArguments(SplitArguments(commandLine));
    if (!request) return -1;
    return RunAclTool(os, *request, report);
  }
  // Reads through the fake's own read path, so an object without a stored entry gives whatever
  // descriptor the fake reports for it.
  ustring Sddl(const SecuredObject& object) { return w.ReadSecurity(object, 0xF).sddl; }
  static SecuredObject Folder(const ustring& path) { return {SecuredObject::Kind::File, path}; }
  // Registry objects here are always under LocalMachine; only the path and the view vary.
  static SecuredObject Key(const ustring& path, RegistryView view) {
    return {SecuredObject::Kind::RegistryKey, path, RootKey::LocalMachine, view};
  }

  fake::FakeWindows w;
  Platform os = w.platform();
  std::vector<ustring> report;
};

// Each case shows how mode, object type and view shape the entry. Grant and set append an allow
// entry after the existing one, deny goes in front of it, and revoking S-1-5-32-544 leaves an
// empty DACL. A file gets no OICI flags, list_folder gives CI, i:so,np gives OI alone, and keys
// get CI. The name Users resolves to S-1-5-32-545, and -view 64 writes the 64-bit copy of
// SOFTWARE\Box.
TEST_F(AclToolTest, EntriesFollowModeObjectTypeAndView) {
  struct Case {
    const char16_t* command;
    SecuredObject object;
    const char* sddl;
  } cases[] = {
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:read_ex;m:grant;s:y;w:dacl")", Folder(u"C:\\Data"),
       "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-32-545)"},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:change;m:set;s:n;w:dacl")", Folder(u"C:\\Data"),
       "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;S-1-5-32-545)"},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-1-0;p:write;m:deny;s:y;w:dacl")", Folder(u"C:\\Data"),
       "O:BAD:PAI(D;OICI;0x120116;;;S-1-1-0)(A;OICI;FA;;;BA)"},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-544;m:revoke;s:y")", Folder(u"C:\\Data"),
       "O:BAD:PAI"},
      {uR"(-on "C:\Data\a.txt" -ot file -actn ace -ace "n:S-1-5-32-545;p:full;m:grant;s:y")",
       Folder(u"C:\\Data\\a.txt"), "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;;0x1f01ff;;;S-1-5-32-545)"},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:list_folder;m:grant;s:y")", Folder(u"C:\\Data"),
       "O:BAD:PAI(A;OICI;FA;;;BA)(A;CI;0x1200a9;;;S-1-5-32-545)"},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:read,write;m:grant;s:y;i:so,np")",
       Folder(u"C:\\Data"), "O:BAD:PAI(A;OICI;FA;;;BA)(A;OI;0x12019f;;;S-1-5-32-545)"},
      {uR"(-on "HKEY_LOCAL_MACHINE\SOFTWARE\Box" -ot reg -actn ace -ace "n:S-1-5-32-545;p:full;m:grant;s:y")",
       Key(u"SOFTWARE\\Box", RegistryView::Bits32),
       "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;CI;0xf003f;;;S-1-5-32-545)"},
      {uR"(-on "HKLM\SOFTWARE\Box" -ot reg -actn ace -ace "n:S-1-5-32-545;p:read;m:grant;s:y" -view 64)",
       Key(u"SOFTWARE\\Box", RegistryView::Bits64),
       "O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;CI;0x20019;;;S-1-5-32-545)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.command));
    // SetUp runs again because one fixture serves every case. Clearing the descriptor table and
    // putting back the C:\Data entry drops whatever the previous case wrote, so every case starts
    // from "O:BAD:PAI(A;OICI;FA;;;BA)".
    SetUp();
    w.securityDescriptors.clear();
    w.securityDescriptors[u"FILE:C:\\Data"] = u"O:BAD:PAI(A;OICI;FA;;;BA)";
    // On failure this prints the last report line, which holds the tool's error text.
    ASSERT_EQ(Run(c.command), kAclToolOk) << (report.empty() ? "" : U8(report.back()));
    EXPECT_EQ(U8(Sddl(c.object)), c.sddl);
  }
}

// Exit codes follow the kind of fault. An unknown trustee or malformed SID gives NoSid, and an
// unknown permission or read_ex on a key gives BadPermission. A missing trustee, or an unknown
// mode, target, object type, action or recursion value, gives BadParameters, as does an absent
// backup file. An unknown root gives BadRegistryPath. A missing path gives KeyNotOpened for keys,
// but NotSet or NotRead for files, depending on whether the action writes or lists.
TEST_F(AclToolTest, FailuresGiveTheirExitCodes) {
  struct Case {
    const char16_t* command;
    int code;
  } cases[] = {
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Nobody;p:full;m:grant;s:n")", kAclToolNoSid},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:x-1;p:full;m:grant;s:y")", kAclToolNoSid},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:fly;m:grant")", kAclToolBadPermission},
      {uR"(-on "HKLM\SOFTWARE\Box" -ot reg -actn ace -ace "n:Users;p:read_ex;m:grant")", kAclToolBadPermission},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:full;m:merge")", kAclToolBadParameters},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "p:full;m:grant")", kAclToolBadParameters},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:full;w:sacl")", kAclToolBadParameters},
      {uR"(-on "C:\Data" -ot shr -actn ace -ace "n:Users;p:full")", kAclToolBadParameters},
      {uR"(-on "C:\Data" -ot file -actn trustee)", kAclToolBadParameters},
      {uR"(-on "HKXX\Box" -ot reg -actn ace -ace "n:Users;p:read")", kAclToolBadRegistryPath},
      {uR"(-on "HKLM\SOFTWARE\Missing" -ot reg -actn ace -ace "n:Users;p:read")", kAclToolKeyNotOpened},
      {uR"(-on "HKLM\SOFTWARE\Missing" -ot reg -actn list -lst "f:sddl;w:d")", kAclToolKeyNotOpened},
      {uR"(-on "C:\Missing" -ot file -actn ace -ace "n:Users;p:read")", kAclToolNotSet},
      {uR"(-on "C:\Missing" -ot file -actn list -lst "f:sddl;w:d")", kAclToolNotRead},
      {uR"(-on x -ot file -actn restore -bckp "C:\none.dat")", kAclToolBadParameters},
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:read" -rec sideways)", kAclToolBadParameters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.command));
    EXPECT_EQ(Run(c.command), c.code);
    // Every failure of the tool itself must leave an "ERROR: " line as the last report entry.
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(report.back().starts_with(u"ERROR: "));
  }
  // A missing value after -ot and an unknown switch both fail in ParseAclToolArguments, so Run
  // returns -1 rather than a tool code.
  EXPECT_EQ(Run(u"-on C:\\Data -ot"), -1);
  EXPECT_EQ(Run(u"-on C:\\Data -silent yes"), -1);
}

TEST_F(AclToolTest, AccessDeniedIsReportedInWindowsOwnWords) {
  // The hook fails only the ApplyEntry call, with code 5. The expected message is the fake's text
  // for that same code, matched without regard to case.
  w.securityFault = [](std::string_view call, const ustring&) { return call == "ApplyEntry" ? 5u : 0u; };
  EXPECT_EQ(Run(uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:read")"), kAclToolNotRead);
  EXPECT_TRUE(ContainsNoCase(report.back(), w.ErrorText(5)));
}

TEST_F(AclToolTest, ListingSavesWhatRestoringPutsBackExactly) {
  w.securityDescriptors[u"FILE:C:\\Data\\Sub"] = u"O:S-1-5-21-1000-1001D:AI(A;OICI;FA;;;S-1-5-21-1000-1001)";
  // Listing with -rec cont saves C:\Data and Sub but not a.txt, one type|sddl|path line each,
  // ending in CRLF.
  ASSERT_EQ(Run(uR"(-on "C:\Data" -ot file -actn list -lst "f:sddl;w:d" -rec cont -bckp "C:\b.dat")"), kAclToolOk);
  ASSERT_EQ(Run(uR"(-on "HKLM\SOFTWARE\Box" -ot reg -actn list -lst "f:sddl;w:d" -rec yes -bckp "C:\k.dat")"),
            kAclToolOk);
  EXPECT_EQ(U8(DecodeText(w.files[u"C:\\b.dat"])),
            "file|O:BAD:PAI(A;OICI;FA;;;BA)|C:\\Data\r\n"
            "file|O:S-1-5-21-1000-1001D:AI(A;OICI;FA;;;S-1-5-21-1000-1001)|C:\\Data\\Sub\r\n");
  // Snapshots every stored descriptor, so the later inequality proves the set commands changed
  // something before the restores run.
  const std::map<ustring, ustring, fake::NoCaseLess> before = w.securityDescriptors;
  ASSERT_EQ(Run(uR"(-on "C:\Data" -ot file -actn ace -ace "n:Users;p:full;m:set" -rec cont_obj)"), kAclToolOk);
  ASSERT_EQ(Run(uR"(-on "HKLM\SOFTWARE\Box" -ot reg -actn ace -ace "n:Users;p:full;m:set" -rec yes)"), kAclToolOk);
  EXPECT_NE(w.securityDescriptors, before);
  // Restore takes its objects from the lines of the backup file, so the -on value plays no part.
  ASSERT_EQ(Run(uR"(-on "dummy entry" -ot file -actn restore -bckp "C:\b.dat")"), kAclToolOk);
  ASSERT_EQ(Run(uR"(-on "dummy entry" -ot file -actn restore -bckp "C:\k.dat")"), kAclToolOk);
  // The file changed with the folder's children was not saved: it keeps the change.
  EXPECT_NE(w.securityDescriptors[u"FILE:C:\\Data\\a.txt"].find(u"S-1-5-32-545"), ustring::npos);
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data"]), U8(before.at(u"FILE:C:\\Data")));
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data\\Sub"]), U8(before.at(u"FILE:C:\\Data\\Sub")));
  // Both keys were listed with -rec yes, so both return to the fake's default descriptor.
  EXPECT_EQ(U8(Sddl(Key(u"SOFTWARE\\Box", RegistryView::Bits32))), U8(w.defaultSddl));
  EXPECT_EQ(U8(Sddl(Key(u"SOFTWARE\\Box\\Inner", RegistryView::Bits32))), U8(w.defaultSddl));
}

TEST_F(AclToolTest, AKeyOfTheCurrentUserIsSavedAsTheUsersOwnHive) {
  // The key must exist under HKEY_USERS and the user's own SID as well as under CurrentUser,
  // because the saved line names the user's hive rather than HKCU.
  w.CreateKey(RootKey::Users, w.ownUserSid + u"\\Software\\Box", RegistryView::Bits32);
  w.CreateKey(RootKey::CurrentUser, u"Software\\Box", RegistryView::Bits32);
  ASSERT_EQ(Run(uR"(-on "HKCU\Software\Box" -ot reg -actn list -lst "f:sddl;w:d")"), kAclToolOk);
  ASSERT_EQ(report.size(), 1u);
  // The single report line must parse as a saved-security line, the same format a backup file
  // holds.
  std::optional<SavedSecurity> saved = ParseSavedSecurityLine(report[0]);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->object.root, RootKey::Users);
  EXPECT_EQ(U8(ObjectName(saved->object)), "HKEY_USERS\\" + U8(w.ownUserSid) + "\\Software\\Box");
}

TEST_F(AclToolTest, AuditEntriesNeedThePrivilege) {
  // With privilege enabling failing, asking for the SACL through w:d,s stops the listing with
  // PrivilegeNotEnabled.
  w.enablePrivilegeWorks = false;
  EXPECT_EQ(Run(uR"(-on "C:\Data" -ot file -actn list -lst "f:sddl;w:d,s")"), kAclToolPrivilegeNotEnabled);
}

TEST_F(AclToolTest, TheProgramWritesItsReportIntoTheLogFile) {
  // Unlike Run, RunAclToolProgram takes the split arguments directly and writes the report to the
  // -log file itself. The last log line shows that kAclToolNoSid is 6.
  int code = RunAclToolProgram(os, SplitArguments(uR"(-on "C:\Data" -ot file -actn ace -ace "n:Nobody;p:full" -log "C:\out.dat")"));
  EXPECT_EQ(code, kAclToolNoSid);
  ustring log = DecodeText(w.files[u"C:\\out.dat"]);
  EXPECT_TRUE(log.starts_with(u"ERROR: the SID of the trustee Nobody could not be found")) << U8(log);
  EXPECT_TRUE(log.ends_with(u"Exit code: 6\r\n")) << U8(log);
}

}  // namespace
}  // namespace qel
