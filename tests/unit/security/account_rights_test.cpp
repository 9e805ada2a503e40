/*
 * Tests ProcessModifyRights against a fake Windows that keeps, per right name, the set of SIDs
 * holding it. The fake records each rights change and each policy refresh. Each item is logged to
 * `LogBuffer`. A change that took effect is journaled, RightUninstallLines turns it into the
 * opposite MODIFYRIGHTS line for the uninstaller, and UndoChanges reverts it. Tests reset the log,
 * journal and fake records before each case because the fixture is shared across table rows.
 */
#include "security/account_rights.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "journal/undo.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

// The status the fake returns when listing the holders of a right, used only for the unknown
// "SeFlyingRight" case.
constexpr uint32_t kNoSuchPrivilege = 0xC0000060;

class AccountRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.OsMajor = 10;
    s.ProcessUserAccount = u"PC\\admin";
    s.LogOpen = true;
    w.accountRights = {{u"SeServiceLogonRight", {u"S-1-5-21-1000-1001"}}};
  }
  // Matching the whole line including CR LF keeps a shorter line from matching the start of a
  // longer one.
  bool Logged(const ustring& line) const { return s.LogBuffer.find(line + u"\r\n") != ustring::npos; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const ustring& line : RightUninstallLines(s)) lines.push_back(U8(line));
    return lines;
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(AccountRightsTest, ChangesAreMadeLoggedAndLeftForTheUninstallerAsTheirUndo) {
  struct Case {
    ModifyRightsItem item;
    const char* log;  // the line after the first
    const char* uninstallLine;  // "" for none
    bool changed;
  } cases[] = {
      {{u"Users", true, u"sebatchlogonright", false}, " - Success adding right",
       "MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight", true},
      {{u"PC\\user", false, u"SeServiceLogonRight", false}, " - Success removing right",
       "MODIFYRIGHTS:PC\\user<TYPE>ADD<RIGHT>SeServiceLogonRight", true},
      {{u"S-1-5-21-1000-1001", true, u"SeServiceLogonRight", false},
       " - User/group already has right.  No modifications made.", "", false},
      {{u"Guests", false, u"SeBatchLogonRight", false},
       " - User/group already does not have this right.  No modifications made.", "", false},
      {{u"Users", true, u"SeBatchLogonRight", true}, " - Success adding right", "", true},
      {{u"S-1-5-21-9-9", true, u"SeBatchLogonRight", false},
       " - ERROR: An error occurred checking to see what users/groups have this right, therefore for the protection "
       "of the user/group, the modification will not be made.", "", false},
      {{u"Users", true, u"SeFlyingRight", false},
       " - ERROR: An error occurred checking to see what users/groups have this right, therefore for the protection "
       "of the user/group, the modification will not be made.", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.item.Account + u" " + c.item.Right));
    // Calling SetUp again restores the rights map, which the previous case may have changed.
    SetUp();
    s.LogBuffer.clear();
    s.Journal.Clear();
    w.rightChanges.clear();
    w.policyRefreshes.clear();
    // Only the unknown right makes listing fail; every other case lists successfully.
    w.listRightsStatus = c.item.Right == u"SeFlyingRight" ? kNoSuchPrivilege : 0;
    s.ModifyRightsItems = {c.item};
    ProcessModifyRights(bench.ctx);
    EXPECT_TRUE(Logged(FromUtf8(c.log))) << U8(s.LogBuffer);
    EXPECT_EQ(Lines(), c.uninstallLine[0] ? std::vector<std::string>{c.uninstallLine} : std::vector<std::string>{});
    EXPECT_EQ(w.rightChanges.size(), c.changed ? 1u : 0u);
    // Each change that takes effect is followed by exactly two policy refreshes, with the flag
    // false and then true; no change means no refresh.
    EXPECT_EQ(w.policyRefreshes, c.changed ? (std::vector<bool>{false, true}) : std::vector<bool>());
  }
}

TEST_F(AccountRightsTest, TheLogNamesTheRightAndTheAccountAsWritten) {
  // The log shows the right in canonical case and the account as written, except that "CURRENT
  // USER" is shown as "Current User". When impersonating, the logged-on user is added, trimmed of
  // its trailing blank.
  s.ModifyRightsItems = {{u"Users", true, u"sebatchlogonright", false}, {u"CURRENT USER", false, u"x", false}};
  s.ImpersonateUser = true;
  s.LoggedOnUser = u"PC\\user ";
  ProcessModifyRights(bench.ctx);
  EXPECT_TRUE(Logged(u" - ModifyRights: Add right SeBatchLogonRight for Users"));
  EXPECT_TRUE(Logged(u" - ModifyRights: Remove right x for Current User (Logged-On User: PC\\user)"));
}

TEST_F(AccountRightsTest, AnAccountUnknownToThePolicyIsNotChanged) {
  // The right exists with another holder, so listing succeeds. The adding step is what fails for
  // an account the policy cannot resolve, and it leaves no undo line and no refresh.
  w.accountRights[u"SeBatchLogonRight"] = {u"S-1-5-32-544"};
  s.ModifyRightsItems = {{u"PC\\ghost", true, u"SeBatchLogonRight", false}};
  ProcessModifyRights(bench.ctx);
  EXPECT_TRUE(Logged(u" - ERROR: Failure adding right"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(w.policyRefreshes.empty());
}

TEST_F(AccountRightsTest, OldWindowsSkipsEveryRight) {
  // Below major version 5, every item is skipped, logged once and cleared from the state, and no
  // right is touched.
  s.OsMajor = 4;
  s.ModifyRightsItems = {{u"Users", true, u"SeBatchLogonRight", false}};
  ProcessModifyRights(bench.ctx);
  EXPECT_TRUE(Logged(u" - ERROR: ModifyRights (Privileges) processing requires Windows 2000 or greater.  All "
                     u"processing skipped."));
  EXPECT_TRUE(s.ModifyRightsItems.empty());
  EXPECT_TRUE(w.rightChanges.empty());
}

// The two changes are undone twice. The first pass reverts both and reports Undone. The second
// finds them already reverted, reports WasUndone and calls the fake zero times, so each change is
// reverted only once. Finally, a change whose call fails leaves nothing in the journal to undo.
TEST_F(AccountRightsTest, TheUndoRevertsEachChangeOnceAndAFailedChangeHasNone) {
  s.ModifyRightsItems = {{u"Users", true, u"SeBatchLogonRight", false}, {u"PC\\user", false, u"SeServiceLogonRight", false}};
  ProcessModifyRights(bench.ctx);
  ASSERT_EQ(w.accountRights[u"SeBatchLogonRight"].count(u"S-1-5-32-545"), 1u);
  ASSERT_EQ(w.accountRights[u"SeServiceLogonRight"].count(u"S-1-5-21-1000-1001"), 0u);
  std::vector<Change> changes = s.Journal.Effective();
  for (int pass = 0; pass < 2; ++pass) {
    w.rightChanges.clear();
    std::vector<ChangeUndo::Result> results;
    UndoOutcome outcome = UndoChanges(bench.ctx, changes, UndoPurpose::Uninstall,
                                      [&](const Change&, const ChangeUndo& undo) { results.push_back(undo.result); });
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(w.accountRights[u"SeBatchLogonRight"].count(u"S-1-5-32-545"), 0u);
    EXPECT_EQ(w.accountRights[u"SeServiceLogonRight"].count(u"S-1-5-21-1000-1001"), 1u);
    ChangeUndo::Result expected = pass == 0 ? ChangeUndo::Result::Undone : ChangeUndo::Result::WasUndone;
    EXPECT_EQ(results, (std::vector<ChangeUndo::Result>{expected, expected}));
    EXPECT_EQ(w.rightChanges.size(), pass == 0 ? 2u : 0u);
  }
  w.changeRightStatus = 0xC0000022;
  s.Journal.Clear();
  s.ModifyRightsItems = {{u"Users", true, u"SeBatchLogonRight", false}};
  ProcessModifyRights(bench.ctx);
  EXPECT_TRUE(s.Journal.Effective().empty());
}

}  // namespace
}  // namespace qel
