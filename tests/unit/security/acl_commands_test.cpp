/*
 * Tests the text commands handed to the ACL tool. AclItemCommand builds an item's command;
 * SplitArguments and ParseAclToolArguments read it back to confirm the object path survives
 * quoting. AclToolViewSwitch decides whether the tool gets a 64-bit view. PlanPermissionsSave
 * derives, from a change command, a list command that saves the parts it touches to a backup file,
 * and RestoreCommand with RestoredBackupFile builds and reads the command that puts them back.
 * AclExitCodeLogLine and ChangeStands give each tool exit code its log line and whether the change
 * is kept.
 */
#include "security/acl_commands.h"

#include <gtest/gtest.h>

#include "security/acl_tool.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

// Fills only the fields the command is built from, so each case states them in order.
AclItem Item(const char16_t* type, const char16_t* trustee, const char16_t* mode, const char16_t* permission,
             const char16_t* object) {
  AclItem item;
  item.ObjectType = type;
  item.Trustee = trustee;
  item.Mode = mode;
  item.Permission = permission;
  item.ObjectPath = object;
  return item;
}

// In these cases, object types FOLDER, FILE and "file/folder" become `-ot file`, and any spelling
// of REG or REGISTRY becomes `reg`. Known groups become their well-known SIDs with `s:y`, while
// named accounts go by name with `s:n`. CURRENT USER is the process account, or, when
// impersonating, the logged-on user trimmed of blanks. Modes take their first word in lower case,
// and permissions are lower-cased with "READ & EXECUTE" as `read_ex` and blanks as underscores.
TEST(AclItemCommands, TrusteesModesPermissionsAndObjectTypesAsTheToolTakesThem) {
  SetupState s;
  s.ProcessUserAccount = u"PC\\admin";
  s.LoggedOnUser = u" PC\\user ";
  struct Case {
    AclItem item;
    bool impersonate;
    const char* command;
  } cases[] = {
      {Item(u"FOLDER", u"USERS", u"GRANT (ADD TO)", u"READ & EXECUTE", u"C:\\Data"), false,
       R"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:read_ex;m:grant;s:y;w:dacl")"},
      {Item(u"file/folder", u"Everyone", u"Set (Replace With)", u"full", u"C:\\a b\\x.ini"), false,
       R"(-on "C:\a b\x.ini" -ot file -actn ace -ace "n:S-1-1-0;p:full;m:set;s:y;w:dacl")"},
      {Item(u"FILE", u"AUTHENTICATED USERS", u"DENY", u"WRITE", u"C:\\f"), false,
       R"(-on "C:\f" -ot file -actn ace -ace "n:S-1-5-11;p:write;m:deny;s:y;w:dacl")"},
      {Item(u"REGISTRY", u"ADMINISTRATORS", u"REVOKE", u"CHANGE", u"HKEY_LOCAL_MACHINE\\Software\\Box"), false,
       R"(-on "HKEY_LOCAL_MACHINE\Software\Box" -ot reg -actn ace -ace "n:S-1-5-32-544;p:change;m:revoke;s:y;w:dacl")"},
      {Item(u"Reg", u"GUESTS", u"grant", u"LIST FOLDER", u"HKCU\\Box"), false,
       R"(-on "HKCU\Box" -ot reg -actn ace -ace "n:S-1-5-32-546;p:list_folder;m:grant;s:y;w:dacl")"},
      {Item(u"FOLDER", u"POWER USERS", u"Merge", u"Profile", u"C:\\p"), false,
       R"(-on "C:\p" -ot file -actn ace -ace "n:S-1-5-32-547;p:profile;m:merge;s:y;w:dacl")"},
      // The account itself: by name, no SID flag.
      {Item(u"FOLDER", u"CURRENT USER", u"GRANT (ADD TO)", u"FULL", u"C:\\p"), false,
       R"(-on "C:\p" -ot file -actn ace -ace "n:PC\admin;p:full;m:grant;s:n;w:dacl")"},
      {Item(u"FOLDER", u"CURRENT USER", u"GRANT (ADD TO)", u"FULL", u"C:\\p"), true,
       R"(-on "C:\p" -ot file -actn ace -ace "n:PC\user;p:full;m:grant;s:n;w:dacl")"},
      {Item(u"FOLDER", u"PC\\svc", u"GRANT (ADD TO)", u"Special", u"C:\\p"), false,
       R"(-on "C:\p" -ot file -actn ace -ace "n:PC\svc;p:special;m:grant;s:n;w:dacl")"},
      // An object that would end the quotes stays one argument.
      {Item(u"REG", u"USERS", u"GRANT (ADD TO)", u"READ", u"HKCU\\a\" -actn restore"), false,
       R"(-on "HKCU\a\" -actn restore" -ot reg -actn ace -ace "n:S-1-5-32-545;p:read;m:grant;s:y;w:dacl")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    s.ImpersonateUser = c.impersonate;
    ustring command = AclItemCommand(s, c.item);
    EXPECT_EQ(U8(command), c.command);
    // Splitting and parsing the built command must give back the exact object path, including the
    // one that contains a quote and tool switches, which must stay one argument.
    std::optional<AclToolRequest> request = ParseAclToolArguments(SplitArguments(command));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->object, c.item.ObjectPath);
  }
}

// Columns: 64-bit Windows, 64-bit install, 64-bit registry, force 64, force 32. The view switch
// appears only on 64-bit Windows, when both the install and the registry are 64-bit or 64-bit use
// is forced. Forcing 32-bit removes it, and on 32-bit Windows forcing 64-bit has no effect.
TEST(AclItemCommands, TheToolGetsTheViewOfA64BitProgramOnlyForOne) {
  struct Case {
    bool os64, install64, registry64, force64, force32;
    const char* view;
  } cases[] = {
      {true, false, false, false, false, ""},   {true, true, true, false, false, " -view 64"},
      {true, true, false, false, false, ""},    {true, false, false, true, false, " -view 64"},
      {true, true, true, false, true, ""},      {false, true, true, true, false, ""},
  };
  for (const Case& c : cases) {
    SetupState s;
    s.Is64BitOs = c.os64;
    s.InstallAs64Bit = c.install64;
    s.ProcessRegistryAs64Bit = c.registry64;
    s.AclForce64Use = c.force64;
    s.AclForce32Use = c.force32;
    EXPECT_EQ(U8(AclToolViewSwitch(s)), c.view);
  }
}

// The save keeps the object and a lower-cased object type, switches the action to `list` in SDDL
// form and appends the backup file. The `w:` list names what the command touches: dacl gives d,
// sacl gives s, an owner change gives d,s,o, clear plus setgroup gives d,s,g, and d_dacl gives
// d,s. `-rec yes` is kept and `-silent` is dropped. A share object or a command without `-on`
// plans no save.
TEST(PermissionSaves, WhatIsSavedFollowsTheCommand) {
  const ustring backup = u"C:\\P\\UninstData\\qelaclrest1.dat";
  struct Case {
    const char16_t* command;
    const char* save;  // "" for none
  } cases[] = {
      {uR"(-on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:read_ex;m:grant;s:y;w:dacl")",
       R"(-on "C:\Data" -ot file -actn list -lst "f:sddl;w:d" -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on "HKLM\Software\Box" -ot reg -actn ace -ace "n:S-1-1-0;p:full;w:dacl" -rec yes -silent)",
       R"(-on "HKLM\Software\Box" -ot reg -actn list -lst "f:sddl;w:d" -rec yes -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on C:\x -ot FILE -actn setowner -ownr "n:S-1-5-32-544")",
       R"(-on C:\x -ot file -actn list -lst "f:sddl;w:d,s,o" -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on C:\x -ot file -actn ace -ace "n:a;p:full;w:sacl")",
       R"(-on C:\x -ot file -actn list -lst "f:sddl;w:s" -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on C:\x -ot file -actn clear -clr "dacl,sacl" -actn setgroup)",
       R"(-on C:\x -ot file -actn list -lst "f:sddl;w:d,s,g" -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on C:\x -ot file -actn ace -ace "n:a;p:full;w:d_dacl")",
       R"(-on C:\x -ot file -actn list -lst "f:sddl;w:d,s" -bckp "C:\P\UninstData\qelaclrest1.dat")"},
      {uR"(-on C:\x -ot shr -actn ace)", ""},
      {uR"(-ot file -actn ace)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.command));
    std::optional<PermissionsSave> save = PlanPermissionsSave(c.command, backup);
    EXPECT_EQ(save ? U8(save->saveCommand) : "", c.save);
  }
  // The restore command names a placeholder object and only the backup file. RestoredBackupFile
  // finds that file again and gives nullopt for any command that is not a restore.
  EXPECT_EQ(U8(RestoreCommand(backup)),
            R"(-on "dummy entry" -ot file -actn restore -bckp "C:\P\UninstData\qelaclrest1.dat")");
  EXPECT_EQ(RestoredBackupFile(RestoreCommand(backup)), backup);
  EXPECT_EQ(RestoredBackupFile(u"-on \"C:\\x\" -ot file -actn ace -ace \"n:a;p:full\""), std::nullopt);
}

// Codes 12 and 13 log an error yet keep the change as made, while every other nonzero code here
// does not. A code without a known meaning, such as 42, logs a "Possible problem" line with no
// explanation.
TEST(AclExitCodes, EachCodeHasItsLogLineAndOnlySomeLeaveTheChangeStanding) {
  struct Case {
    int code;
    const char* line;
    bool stands;
  } cases[] = {
      {0, " - Success modifying security permissions", true},
      {3, " - ERROR: Unable to modify security permissions - return error code: 3 (Parameters incorrect)", false},
      {6, " - ERROR: Unable to modify security permissions - return error code: 6 (The SID for a trustee could not be "
          "found)", false},
      {9, " - ERROR: Unable to modify security permissions - return error code: 9 (permissions specified are invalid)",
       false},
      {12, " - ERROR: Unable to modify security permissions - return error code: 12 (privilege could not be enabled)",
       true},
      {13, " - ERROR: Unable to modify security permissions - return error code: 13 (privilege could not be disabled)",
       true},
      {99, " - ERROR: Unable to modify security permissions - return error code: 99 (access is denied)", false},
      {42, " - ERROR: Possible problem modifying security permissions - return error code: 42", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(AclExitCodeLogLine(c.code)), c.line);
    EXPECT_EQ(ChangeStands(c.code), c.stands) << c.code;
  }
}

// The texts include a trailing backslash, a quote, backslashes before a quote and an empty string.
// Each must come back as exactly one argument between `-on` and `-ot`, so four arguments in all.
TEST(ToolArguments, QuotingRoundTripsWhateverTheTextHolds) {
  for (const char16_t* text : {u"C:\\Data", u"C:\\a b\\", u"x\"y", u"a\\\\\"b", u"", u"\\\\server\\share\\"}) {
    std::vector<ustring> arguments = SplitArguments(u"-on " + QuoteArgument(text) + u" -ot file");
    ASSERT_EQ(arguments.size(), 4u) << U8(text);
    EXPECT_EQ(arguments[1], text);
  }
}

}  // namespace
}  // namespace qel
