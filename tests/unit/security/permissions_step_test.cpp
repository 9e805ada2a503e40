/*
 * Tests the install step that applies the setup's ACL items by starting the simulated ACL tool
 * through the fake Windows. Before an install-time item changes anything, its object is backed up
 * to a numbered qelaclrest file under UninstData. On success the item is marked RESTORE, its
 * backup joins the uninstaller's extra files, and a restore command joins the lines handed to the
 * uninstaller. Items meant for uninstall only become command lines. The journal keeps the saved
 * descriptor so UndoChanges can put it back, and a failure is logged, may queue a notice, and
 * leaves nothing to restore.
 */
#include "security/permissions_step.h"

#include <gtest/gtest.h>

#include "acl_tool_simulation.h"
#include "journal/undo.h"
#include "security/acl_items.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

constexpr char16_t kData[] = u"C:\\Data";
constexpr char16_t kDataSddl[] = u"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-32-545)";

class PermissionsStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.TempFolder = u"C:\\Temp";
    s.InstallFolder = u"C:\\Program Files (x86)\\Box";
    s.ProgramFilesFolder = u"C:\\Program Files (x86)";
    s.WindowsFolder = u"C:\\Windows";
    s.UninstallerFileName = u"Uninstall-Box.exe";
    s.UninstallerTargetPath = s.InstallFolder + u"\\Uninstall-Box.exe";
    s.ProcessUserAccount = u"PC\\admin";
    // Only these three folders exist at the start. UninstData is created by the step itself and is
    // journaled as CreatedFolder.
    for (const ustring& folder : {s.TempFolder, s.InstallFolder, ustring(kData)}) w.folders.insert(folder);
    w.securityDescriptors[u"FILE:C:\\Data"] = kDataSddl;
    w.CreateKey(RootKey::LocalMachine, u"SOFTWARE\\Box", RegistryView::Bits32);
    s.LogOpen = true;  // lines gather in LogBuffer
    // The tests below treat w.onStart as the tool: one wraps it and another clears it so the tool
    // cannot start.
    test::SimulateAclTool(w, bench.os);
  }
  // The arguments follow the AclItems fields in order: type, when, trustee, mode, permission,
  // object, custom command.
  void Add(const char16_t* type, const char16_t* when, const char16_t* trustee, const char16_t* mode,
           const char16_t* permission, const char16_t* object, const char16_t* custom = u"") {
    s.AclItems.push_back({type, when, trustee, mode, permission, object, custom});
  }
  // The CRLF that ends each log line is required, so text that merely begins a longer line does
  // not match.
  bool Logged(const ustring& line) const { return s.LogBuffer.find(line + u"\r\n") != ustring::npos; }
  // Backups are numbered from 1, in the order the install-time items are processed.
  ustring Backup(int n) const { return s.InstallFolder + u"\\UninstData\\qelaclrest" + ToText(n) + u".dat"; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const ustring& line : AclUninstallLines(s)) lines.push_back(U8(line));
    return lines;
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(PermissionsStepTest, AChangeIsSavedFirstAndItsUndoPutsTheSavedFormBack) {
  Add(u"FOLDER", u"", u"USERS", u"GRANT (ADD TO)", u"FULL", kData);
  ApplyAclItems(bench.ctx);
  // The backup lists only the DACL (w:d) of the item's object, and it is taken before any change
  // is made.
  EXPECT_TRUE(Logged(uR"( - Attempting to back up security permissions using these settings: -on "C:\Data" -ot file -actn list -lst "f:sddl;w:d" -bckp ")" +
                     Backup(1) + u"\""))
      << U8(s.LogBuffer);
  EXPECT_TRUE(Logged(u" - Success backing up security permissions"));
  // The USERS trustee reaches the tool as S-1-5-32-545, with full permission, grant mode and
  // w:dacl.
  EXPECT_TRUE(Logged(uR"( - Attempting to modify security permissions with these settings: -on "C:\Data" -ot file -actn ace -ace "n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl")"));
  EXPECT_TRUE(Logged(u" - Success modifying security permissions"));
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data"]), U8(kDataSddl) + "(A;OICI;0x1f01ff;;;S-1-5-32-545)");
  EXPECT_EQ(U8(s.AclItems[0].When), "RESTORE");
  EXPECT_EQ(s.ExtraUninstallFiles, std::vector<ustring>{Backup(1)});
  EXPECT_EQ(Lines(), std::vector<std::string>{"ACLCUSTOMLINE:" + U8(RestoreCommand(Backup(1)))});
  ASSERT_TRUE(w.FileExists(Backup(1)));
  // The journal holds the saved form itself: the undo needs no backup file.
  std::vector<Change> changes = s.Journal.Effective();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, ChangeKind::CreatedFolder);
  EXPECT_EQ(changes[1].kind, ChangeKind::PermissionsChanged);
  EXPECT_EQ(U8(changes[1].text), "file|" + U8(kDataSddl) + "|C:\\Data\r\n");
  // Removing the backup shows the undo relies on the journal text alone. The undo also removes the
  // UninstData folder it created.
  w.files.erase(Backup(1));
  EXPECT_TRUE(UndoChanges(bench.ctx, changes, UndoPurpose::Reversal).ok());
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data"]), U8(kDataSddl));
  EXPECT_FALSE(w.FolderExists(s.InstallFolder + u"\\UninstData"));
}

TEST_F(PermissionsStepTest, RestoresComeLastFirstThenTheCommandsForTheUninstaller) {
  Add(u"FOLDER", u"UNINSTALL", u"EVERYONE", u"DENY", u"WRITE", kData);
  Add(u"FOLDER", u"", u"USERS", u"GRANT (ADD TO)", u"READ", kData);
  Add(u"CUSTOM", u"uninstall", u"", u"", u"", u"", u"-on \"C:\\Data\" -ot file -actn ace -ace \"n:Guests;p:read\"");
  Add(u"REGISTRY", u"", u"USERS", u"GRANT (ADD TO)", u"FULL", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Box");
  ApplyAclItems(bench.ctx);
  // Restore commands come newest backup first, so the registry item's Backup(2) is undone before
  // the folder's Backup(1). The uninstall items follow in item order: the DENY item becomes a
  // command with EVERYONE as S-1-1-0, and the custom line is passed as written. The lowercase
  // "uninstall" acts like "UNINSTALL".
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "ACLCUSTOMLINE:" + U8(RestoreCommand(Backup(2))),
                         "ACLCUSTOMLINE:" + U8(RestoreCommand(Backup(1))),
                         R"(ACLCUSTOMLINE:-on "C:\Data" -ot file -actn ace -ace "n:S-1-1-0;p:write;m:deny;s:y;w:dacl")",
                         R"(ACLCUSTOMLINE:-on "C:\Data" -ot file -actn ace -ace "n:Guests;p:read")",
                     }));
  // Nothing of the uninstall items ran: no deny entry, no guests.
  EXPECT_EQ(w.securityDescriptors[u"FILE:C:\\Data"].find(u"(D;"), ustring::npos);
  EXPECT_EQ(w.securityDescriptors[u"FILE:C:\\Data"].find(u"S-1-5-32-546"), ustring::npos);
}

TEST_F(PermissionsStepTest, AChangeThatDoesNotStandLeavesNothingToRestore) {
  // The unknown account makes the tool exit with 6. The item's When stays empty instead of
  // becoming RESTORE, and no restore line is left.
  Add(u"FOLDER", u"", u"PC\\nobody", u"GRANT (ADD TO)", u"FULL", kData);
  s.AclShowError = true;
  ApplyAclItems(bench.ctx);
  EXPECT_TRUE(Logged(u" - ERROR: Unable to modify security permissions - return error code: 6 (The SID for a trustee "
                     u"could not be found)"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(U8(s.AclItems[0].When), "");
  EXPECT_EQ(s.PendingNotices.size(), 1u);
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data"]), U8(kDataSddl));
}

TEST_F(PermissionsStepTest, AccessDeniedInTheOutputMakesASuccessAFailure) {
  Add(u"FOLDER", u"", u"USERS", u"GRANT (ADD TO)", u"FULL", kData);
  auto tool = w.onStart;
  // Runs the simulated tool, then, for ace actions, fills the file named by the last argument with
  // an error text in mixed case. The step must therefore find "access is denied" regardless of
  // case, even though the tool itself succeeded.
  w.onStart = [&, tool](const fake::FakeWindows::StartRecord& record) {
    fake::FakeWindows::FakeProcess process = tool(record);
    std::vector<ustring> arguments = SplitArguments(record.parameters);
    if (ContainsNoCase(record.parameters, u"-actn ace"))
      w.files[arguments.back()] = {'E', 'R', 'R', ':', ' ', 'a', 'C', 'C', 'E', 's', 'S', ' ', 'i', 'S', ' ', 'd', 'E',
                                   'n', 'I', 'e', 'D'};
    return process;
  };
  // With AclShowError false, the failure is logged as code 99 but no notice is queued.
  s.AclShowError = false;
  ApplyAclItems(bench.ctx);
  EXPECT_TRUE(Logged(u" - ERROR: Unable to modify security permissions - return error code: 99 (access is denied)"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(s.PendingNotices.empty());
}

TEST_F(PermissionsStepTest, WithoutTheToolNothingIsChangedOrLeftForTheUninstaller) {
  // With no start handler the tool cannot be started. The step logs the extraction error, drops
  // every ACL item and queues one notice.
  w.onStart = nullptr;
  Add(u"FOLDER", u"", u"USERS", u"GRANT (ADD TO)", u"FULL", kData);
  ApplyAclItems(bench.ctx);
  EXPECT_TRUE(Logged(u" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the "
                     u"QEL-SetACL.exe program to the temp folder.  Further ACLITEM processing suspended."));
  EXPECT_TRUE(s.AclItems.empty());
  EXPECT_EQ(s.PendingNotices.size(), 1u);
  EXPECT_EQ(U8(w.securityDescriptors[u"FILE:C:\\Data"]), U8(kDataSddl));
}

// Among these objects, the install folder, the program files folder, the Windows folder and a
// drive root draw the warning when users or everyone get write-capable access. Read, deny,
// administrators, C:\Data and a subfolder of the install folder draw none.
TEST_F(PermissionsStepTest, WriteAccessForEveryUserToAFolderOfProgramsIsMadeAndWarnedOf) {
  struct Case {
    const char16_t *trustee, *mode, *permission, *object;
    bool warned;
  } cases[] = {
      {u"USERS", u"GRANT (ADD TO)", u"FULL", u"C:\\Program Files (x86)\\Box", true},
      {u"EVERYONE", u"SET (REPLACE WITH)", u"CHANGE", u"C:\\Program Files (x86)", true},
      {u"Users", u"GRANT (ADD TO)", u"WRITE", u"C:\\Windows\\System32", false},  // not this computer's system folder
      {u"USERS", u"GRANT (ADD TO)", u"WRITE", u"C:\\Windows", true},
      {u"USERS", u"GRANT (ADD TO)", u"WRITE", u"C:\\", true},
      {u"USERS", u"GRANT (ADD TO)", u"READ", u"C:\\Program Files (x86)\\Box", false},
      {u"USERS", u"DENY", u"FULL", u"C:\\Program Files (x86)\\Box", false},
      {u"ADMINISTRATORS", u"GRANT (ADD TO)", u"FULL", u"C:\\Program Files (x86)\\Box", false},
      {u"USERS", u"GRANT (ADD TO)", u"FULL", u"C:\\Data", false},
      {u"USERS", u"GRANT (ADD TO)", u"FULL", u"C:\\Program Files (x86)\\Box\\Data", false},
  };
  // Moves the system folder elsewhere, so C:\Windows\System32 is not treated as this computer's
  // system folder.
  s.SystemFolder = u"C:\\Win\\system32";
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.object));
    // Items and log are cleared for each case, so each warning is judged on that case's item
    // alone.
    s.AclItems.clear();
    s.LogBuffer.clear();
    Add(u"FOLDER", u"", c.trustee, c.mode, c.permission, c.object);
    ApplyAclItems(bench.ctx);
    EXPECT_EQ(s.LogBuffer.find(u" - WARNING: This gives ") != ustring::npos, c.warned) << U8(s.LogBuffer);
    // Made as written all the same.
    EXPECT_NE(s.LogBuffer.find(u" - Attempting to modify security permissions with these settings: "), ustring::npos);
  }
}

}  // namespace
}  // namespace qel
