// Security descriptors and account rights against the real Windows API, and
// the ACL tool on a real key and folder. The probe reports what this
// Windows keeps (Wine keeps a key's DACL; a folder's only on a file system
// with extended attributes; LSA rights are accepted, not stored).
#include "win_test_support.h"

#include <cstdio>

#include "core/text_codec.h"
#include "security/acl_tool.h"
#include "security/saved_security.h"
#include "security/sddl_text.h"

namespace qel::win32::test {
namespace {

// Reads ask for the owner and the DACL together, so every SDDL compared in these tests holds both
// parts.
constexpr uint32_t kAll = kOwnerPart | kDaclPart;
// The SID of the built-in Users group; AccountsAndSidsTranslateBothWays checks that it maps to a
// name ending in "\Users" and back.
constexpr char16_t kUsers[] = u"S-1-5-32-545";

// Each test gets its own per-user key under HKCU\Software and its own temporary folder, both
// reached through one platform made by CreateWin32Platform.
class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UniqueName gives each test a key that no other test has changed, so its descriptor starts as
    // Windows makes it.
    key_ = u"Software\\" + UniqueName(u"QELAcl");
    HKEY handle = nullptr;
    // Created in the 64-bit view to match Key(); the result is not checked and the handle is
    // closed at once, since only the key's existence is needed.
    RegCreateKeyExW(HKEY_CURRENT_USER, W(key_), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &handle,
                    nullptr);
    RegCloseKey(handle);
  }
  // RegDeleteTreeW removes the key with any subkeys after each test, taking its changed DACL with
  // it.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, W(key_)); }
  SecuredObject Key() const { return {SecuredObject::Kind::RegistryKey, key_, RootKey::CurrentUser, RegistryView::Bits64}; }
  SecuredObject Folder() const { return {SecuredObject::Kind::File, folder_.path()}; }
  // A failed read records a test failure but does not stop the test, and returns whatever SDDL the
  // result holds.
  ustring Sddl(const SecuredObject& object) {
    SecurityText text = os_.security.ReadSecurity(object, kAll);
    EXPECT_EQ(text.error, 0u);
    return text.sddl;
  }
  // Grants Users full control and reads the descriptor back: whether the
  // entry is there.
  bool KeepsAnEntry(const SecuredObject& object) {
    uint32_t error = os_.security.ApplyEntry(object, {kUsers, true, 0x1F01FF, AccessEntry::Mode::Grant, 3});
    EXPECT_EQ(error, 0u);
    // The Users group can appear in the SDDL either as the alias BU, which closes an ACE as
    // ";BU)", or as its numeric SID, so either form counts as the entry being kept.
    return Sddl(object).find(u";BU)") != ustring::npos || Sddl(object).find(kUsers) != ustring::npos;
  }
  // Parses the command line with the tool's own argument parser, runs it on the real platform, and
  // echoes each report line; gives -1, with a recorded failure, when the arguments do not parse.
  int Tool(const ustring& commandLine) {
    std::vector<ustring> report;
    std::optional<AclToolRequest> request = ParseAclToolArguments(SplitArguments(commandLine));
    EXPECT_TRUE(request) << ToUtf8(commandLine);
    if (!request) return -1;
    int code = RunAclTool(os_, *request, report);
    for (const ustring& line : report) std::printf("  tool: %s\n", ToUtf8(line).c_str());
    return code;
  }

  // owner_ must be declared before os_, because os_ is a reference bound to the platform that
  // owner_ has already made.
  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  Platform& os_ = owner_->platform();
  TempFolder folder_;
  ustring key_;
};

TEST_F(SecurityTest, ProbeWhatThisWindowsKeeps) {
  // These readings are the baseline for both the owner comparison and the restore check below, so
  // they come before any change.
  ustring keyBefore = Sddl(Key()), folderBefore = Sddl(Folder());
  std::printf("  key SDDL: %s\n  folder SDDL: %s\n", ToUtf8(keyBefore).c_str(), ToUtf8(folderBefore).c_str());
  bool keyKept = KeepsAnEntry(Key());
  const ustring keyChanged = Sddl(Key());
  bool folderKept = KeepsAnEntry(Folder());
  std::printf("  key SDDL with the entry: %s\n", ToUtf8(keyChanged).c_str());
  std::printf("  PROBE: writing a key's DACL alone kept its owner: %s\n",
              SplitSddl(keyChanged).owner == SplitSddl(keyBefore).owner ? "yes" : "no");
  // Writes the saved SDDL back; the exact string comparison that follows shows whether Windows
  // keeps it unchanged.
  EXPECT_EQ(RestoreSavedSecurity(os_.security, {Key(), keyBefore}), 0u);
  const ustring keyBack = Sddl(Key());
  bool keyRestored = keyBack == keyBefore;
  if (!keyRestored) std::printf("  key SDDL written back: %s\n", ToUtf8(keyBack).c_str());
  // The batch logon right is listed, added for Users, and listed again; it counts as stored only
  // if the later list includes the Users SID.
  RightHolders before = os_.security.AccountsWithRight(u"SeBatchLogonRight");
  uint32_t added = os_.security.ChangeAccountRight(kUsers, u"SeBatchLogonRight", true);
  RightHolders after = os_.security.AccountsWithRight(u"SeBatchLogonRight");
  bool rightStored = after.status == 0 && std::count(after.sids.begin(), after.sids.end(), ustring(kUsers)) > 0;
  // The add is undone only when it reported success (status 0).
  if (added == 0) os_.security.ChangeAccountRight(kUsers, u"SeBatchLogonRight", false);
  std::printf("  PROBE: a key's DACL entry kept: %s; written back exactly: %s\n", keyKept ? "yes" : "no",
              keyRestored ? "yes" : "no");
  std::printf("  PROBE: a folder's DACL entry kept: %s\n", folderKept ? "yes" : "no");
  std::printf("  PROBE: LSA list status 0x%08x, add status 0x%08x, the right stored: %s\n", unsigned(before.status),
              unsigned(added), rightStored ? "yes" : "no");
  // Prints the name of this process's user SID, or "?" when it has no name.
  std::printf("  PROBE: this account %s (%s)\n", ToUtf8(os_.security.AccountOfSid(os_.security.OwnUserSid()).value_or(u"?")).c_str(),
              ToUtf8(os_.security.OwnUserSid()).c_str());
  // What the permissions of registry items rely on.
  EXPECT_TRUE(keyKept);
  // Only the key results are expectations; the folder and LSA results are printed, because what
  // this Windows keeps for them varies.
  EXPECT_TRUE(keyRestored);
}

TEST_F(SecurityTest, AccountsAndSidsTranslateBothWays) {
  std::optional<ustring> users = os_.security.AccountOfSid(kUsers);
  ASSERT_TRUE(users);
  EXPECT_TRUE(users->ends_with(u"\\Users")) << ToUtf8(*users);
  EXPECT_EQ(os_.security.SidOfAccount(*users), ustring(kUsers));
  // An unknown account name gives no SID rather than an empty one.
  EXPECT_EQ(os_.security.SidOfAccount(u"QELNoSuchAccount"), std::nullopt);
  EXPECT_FALSE(os_.security.ComputerName().empty());
  // Applying an entry for a name that does not resolve fails with ERROR_NONE_MAPPED before the key
  // is touched.
  EXPECT_EQ(os_.security.ApplyEntry(Key(), {u"QELNoSuchAccount", false, 0x20019, AccessEntry::Mode::Grant, 2}),
            uint32_t(ERROR_NONE_MAPPED));
}

// Saved, changed and restored by the tool: the key's SDDL is exactly as before.
TEST_F(SecurityTest, TheToolSavesChangesAndRestoresAKey) {
  const ustring before = Sddl(Key());
  const ustring backup = folder_ / u"key.dat";
  const ustring name = QuoteArgument(u"HKEY_CURRENT_USER\\" + key_);
  // The list action with -bckp saves the key's security to key.dat in the test's temporary folder;
  // "-view 64" matches the view Key() uses.
  ASSERT_EQ(Tool(u"-on " + name + u" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp " + QuoteArgument(backup) +
                 u" -view 64"),
            kAclToolOk);
  ASSERT_EQ(Tool(u"-on " + name + u" -ot reg -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\" -view 64"),
            kAclToolOk);
  // Confirms that the grant really changed the descriptor, so the restore check below is
  // meaningful.
  EXPECT_NE(Sddl(Key()), before);
  // The restored object comes from the backup, not from -on: the key is restored even though -on
  // names a file called "dummy entry".
  ASSERT_EQ(Tool(u"-on \"dummy entry\" -ot file -actn restore -bckp " + QuoteArgument(backup)), kAclToolOk);
  // Comparing as UTF-8 makes a mismatch print both SDDL strings readably.
  EXPECT_EQ(ToUtf8(Sddl(Key())), ToUtf8(before));
}

TEST_F(SecurityTest, TheToolSavesChangesAndRestoresAFolderWhereWindowsKeepsIt) {
  const ustring before = Sddl(Folder());
  const ustring backup = folder_ / u"folder.dat";
  ASSERT_EQ(Tool(u"-on " + QuoteArgument(folder_.path()) + u" -ot file -actn list -lst \"f:sddl;w:d\" -bckp " +
                 QuoteArgument(backup)),
            kAclToolOk);
  ASSERT_EQ(Tool(u"-on " + QuoteArgument(folder_.path()) + u" -ot file -actn ace -ace \"n:Users;p:change;m:grant;s:n\""),
            kAclToolOk);
  // When the grant leaves the folder's SDDL unchanged, there is nothing to restore and the rest of
  // the test cannot show anything.
  if (Sddl(Folder()) == before) GTEST_SKIP() << "this Windows does not keep a folder's permissions";
  ASSERT_EQ(Tool(u"-on \"dummy entry\" -ot file -actn restore -bckp " + QuoteArgument(backup)), kAclToolOk);
  EXPECT_EQ(ToUtf8(Sddl(Folder())), ToUtf8(before));
}

TEST_F(SecurityTest, AMissingKeyAndAnUnknownTrusteeGiveTheirExitCodes) {
  // A key that cannot be opened ends the tool with kAclToolKeyNotOpened, before any trustee is
  // looked up.
  EXPECT_EQ(Tool(u"-on \"HKCU\\Software\\QELNoSuchKey\\x\" -ot reg -actn ace -ace \"n:Users;p:read\" -view 64"),
            kAclToolKeyNotOpened);
  // The key exists here but the trustee has no SID, so the exit code is kAclToolNoSid.
  EXPECT_EQ(Tool(u"-on " + QuoteArgument(u"HKCU\\" + key_) + u" -ot reg -actn ace -ace \"n:QELNoSuchAccount;p:read\""),
            kAclToolNoSid);
}

}  // namespace
}  // namespace qel::win32::test
